#pragma once
// A scripted HTTP transport for the server client's tests: answers come from handlers chosen by
// a part of the address, and every request is recorded with the clock time it was sent at.
// Answers are delivered on the next Poll (the frame after the request), like a real transfer.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/http.h"
#include "platform/runtime.h"

namespace fw::test {

inline HttpResponse Answer(std::string body, long status = 200) {
  HttpResponse r;
  r.status = status;
  r.httpError = status >= 400;
  if (r.httpError) r.error = "HTTP " + std::to_string(status);
  r.body.assign(body.begin(), body.end());
  return r;
}

inline HttpResponse NoNetwork() {
  HttpResponse r;
  r.networkError = true;
  r.error = "Could not resolve host";
  return r;
}

class ScriptedHttpFake : public Http {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  struct Sent {
    HttpRequest request;
    double time = 0;
  };

  // A request goes to the route with the longest part its address contains; a route set again
  // for the same part replaces it. Unrouted requests meet a network failure.
  void On(const std::string& urlPart, Handler handler) {
    for (auto& route : routes_)
      if (route.first == urlPart) {
        route.second = std::move(handler);
        return;
      }
    routes_.emplace_back(urlPart, std::move(handler));
  }
  void On(const std::string& urlPart, HttpResponse fixed) {
    On(urlPart, [fixed](const HttpRequest&) { return fixed; });
  }
  // Answers in turn; the last one repeats.
  void Script(const std::string& urlPart, std::vector<HttpResponse> answers) {
    auto list = std::make_shared<std::vector<HttpResponse>>(std::move(answers));
    auto next = std::make_shared<std::size_t>(0);
    On(urlPart, [list, next](const HttpRequest&) {
      HttpResponse r = (*list)[std::min(*next, list->size() - 1)];
      ++*next;
      return r;
    });
  }
  // Every request fails at the network level while set.
  bool offline = false;

  Async<HttpResponse> Send(HttpRequest request) override {
    double now = Runtime::HasCurrent() ? Runtime::Current().Time() : 0;
    sent.push_back({request, now});
    Async<HttpResponse> result;
    pending_.emplace_back(result.State(), std::move(request));
    return result;
  }

  void Poll() override {
    auto due = std::move(pending_);
    pending_.clear();
    for (auto& [state, request] : due) state->Complete(Route(request));
  }

  std::size_t InFlight() const override { return pending_.size(); }

  // Requests whose address contains `part`, in the order sent.
  std::vector<Sent> To(const std::string& part) const {
    std::vector<Sent> out;
    for (const auto& s : sent)
      if (s.request.url.find(part) != std::string::npos) out.push_back(s);
    return out;
  }
  std::size_t Count(const std::string& part) const { return To(part).size(); }

  std::vector<Sent> sent;

 private:
  HttpResponse Route(const HttpRequest& request) {
    if (offline) return NoNetwork();
    Handler* best = nullptr;
    std::size_t bestLength = 0;
    for (auto& [part, handler] : routes_)
      if (request.url.find(part) != std::string::npos && (!best || part.size() > bestLength)) {
        best = &handler;
        bestLength = part.size();
      }
    return best ? (*best)(request) : NoNetwork();
  }

  std::vector<std::pair<std::string, Handler>> routes_;
  std::vector<std::pair<std::shared_ptr<AsyncState<HttpResponse>>, HttpRequest>> pending_;
};

}  // namespace fw::test
