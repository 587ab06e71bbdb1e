#include "platform/log.h"

#include <cstdio>

namespace fw {

LogStream& LogStream::Instance() {
  static LogStream stream;
  return stream;
}

int LogStream::Subscribe(Handler handler) {
  std::lock_guard lock(mutex_);
  int handle = nextHandle_++;
  handlers_.emplace_back(handle, std::move(handler));
  return handle;
}

void LogStream::Unsubscribe(int handle) {
  std::lock_guard lock(mutex_);
  std::erase_if(handlers_, [handle](const auto& h) { return h.first == handle; });
}

void LogStream::Write(LogType type, const std::string& message, const std::string& stackTrace) {
  std::vector<Handler> snapshot;
  {
    std::lock_guard lock(mutex_);
    if (echo_) {
      static const char* kNames[] = {"error", "assert", "warning", "log", "exception"};
      std::fprintf(stderr, "[%s] %s\n", kNames[static_cast<int>(type)], message.c_str());
    }
    for (auto& [h, handler] : handlers_) snapshot.push_back(handler);
  }
  // Handlers run outside the lock so that one may log in turn.
  for (auto& handler : snapshot) handler(message, stackTrace, type);
}

LogCapture::LogCapture() {
  handle_ = LogStream::Instance().Subscribe(
      [this](const std::string& message, const std::string&, LogType) { lines_.push_back(message); });
}

LogCapture::~LogCapture() { LogStream::Instance().Unsubscribe(handle_); }

bool LogCapture::Contains(const std::string& fragment) const {
  for (const auto& line : lines_)
    if (line.find(fragment) != std::string::npos) return true;
  return false;
}

}  // namespace fw
