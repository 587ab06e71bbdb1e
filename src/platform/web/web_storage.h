#pragma once
// The data folder in the browser: a folder of the page's file system kept in IndexedDB. The page
// loads it before the program starts (fablewick.js); from then on every change is written back
// to IndexedDB within a few seconds, when the page is hidden or left (pagehide,
// visibilitychange), and before any request that writes on the server (AfterFlush), so a line
// the outbox has journaled is stored before its report leaves.
#include <functional>
#include <vector>

namespace fw {

class WebStorage {
 public:
  static constexpr const char* kFolder = "/data";

  WebStorage();
  ~WebStorage();
  WebStorage(const WebStorage&) = delete;
  WebStorage& operator=(const WebStorage&) = delete;

  // Runs `then` once everything written so far is in IndexedDB: at once when nothing changed
  // since the last store; else after the store now running or the next one. A store that fails
  // (a full quota) is logged and `then` runs all the same: nothing better is left to keep it.
  void AfterFlush(std::function<void()> then);
  // Starts a store when something changed and none runs.
  void FlushSoon();
  bool Flushing() const { return running_; }

  // From the page's file system callbacks.
  void Stored(bool ok, const char* error);

 private:
  void StartStore();

  static constexpr int kTries = 3;
  bool running_ = false;
  int failures_ = 0;
  std::vector<std::function<void()>> current_;  // covered by the store now running
  std::vector<std::function<void()>> next_;     // wait for changes made after it began
};

}  // namespace fw
