#pragma once
// The application's log stream. Every subsystem writes here; subscribers (the log
// mailer, tests, the stderr echo) receive each line with its kind.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace fw {

enum class LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

class LogStream {
 public:
  using Handler = std::function<void(const std::string& message, const std::string& stackTrace, LogType type)>;

  static LogStream& Instance();

  // Returns a handle for Unsubscribe.
  int Subscribe(Handler handler);
  void Unsubscribe(int handle);

  void Write(LogType type, const std::string& message, const std::string& stackTrace = "");

  // Echo every line to stderr (on by default for programs, off in tests).
  void SetEcho(bool echo) { echo_ = echo; }
  bool Echo() const { return echo_; }
  // Start each echoed line with its syslog priority ("<3>" error, "<4>" warning, "<6>" the rest),
  // which journald reads when stderr is its stream.
  void SetPriorityPrefix(bool on) { priorities_ = on; }

 private:
  std::mutex mutex_;  // The game server writes from its worker threads.
  std::vector<std::pair<int, Handler>> handlers_;
  int nextHandle_ = 1;
  std::atomic<bool> echo_{false};
  std::atomic<bool> priorities_{false};
};

inline void Log(const std::string& message) { LogStream::Instance().Write(LogType::Log, message); }
inline void LogWarning(const std::string& message) { LogStream::Instance().Write(LogType::Warning, message); }
inline void LogError(const std::string& message) { LogStream::Instance().Write(LogType::Error, message); }

// Collects log lines while alive; handy in tests and tools.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<std::string>& Lines() const { return lines_; }
  bool Contains(const std::string& fragment) const;
  void Clear() { lines_.clear(); }

 private:
  int handle_;
  std::vector<std::string> lines_;
};

}  // namespace fw
