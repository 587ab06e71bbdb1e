#include "platform/log.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>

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

namespace {

void WriteAll(const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

void LogStream::Write(LogType type, const std::string& message, const std::string& stackTrace) {
  std::vector<Handler> snapshot;
  std::string line;
  if (echo_) {
    static const char* kNames[] = {"error", "assert", "warning", "log", "exception"};
    const char* name = kNames[static_cast<int>(type)];
    static const char* kPriorities[] = {"<3>", "<3>", "<4>", "<6>", "<3>"};
    line.reserve(message.size() + 20);
    if (priorities_) line.append(kPriorities[static_cast<int>(type)]);
    line.append("[").append(name).append("] ").append(message).append("\n");
  }
  {
    std::unique_lock lock(mutex_);
    // One write per line: a line that fits the pipe's atomic size goes out without the lock (the
    // game server logs every request from many threads); a longer one, which a pipe may split, under it.
    if (!line.empty() && line.size() > PIPE_BUF) WriteAll(line);
    for (auto& [h, handler] : handlers_) snapshot.push_back(handler);
  }
  if (!line.empty() && line.size() <= PIPE_BUF) WriteAll(line);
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
