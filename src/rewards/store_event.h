#pragma once
// A list of handlers that can be subscribed to and unsubscribed from.
#include <functional>
#include <utility>
#include <vector>

namespace fw {

template <class... Args>
class StoreEvent {
 public:
  using Handler = std::function<void(Args...)>;
  int Subscribe(Handler handler) {
    handlers_.emplace_back(nextHandle_, std::move(handler));
    return nextHandle_++;
  }
  void Unsubscribe(int handle) {
    std::erase_if(handlers_, [handle](const auto& h) { return h.first == handle; });
  }
  bool HasSubscribers() const { return !handlers_.empty(); }
  // Calls a snapshot, so a handler may unsubscribe.
  void Raise(Args... args) const {
    auto snapshot = handlers_;
    for (auto& [handle, handler] : snapshot) handler(args...);
  }

 private:
  std::vector<std::pair<int, Handler>> handlers_;
  int nextHandle_ = 1;
};

}  // namespace fw
