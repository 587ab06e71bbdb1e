#pragma once
// A real fablewick-server process for tests: `init` into a temporary folder on `--port 0` (which
// makes its own throwaway CA), a content folder imported, `serve` until the test stops it.
//
//   fw::test::ServerProcess server({.content = fw::test::SampleContent()});
//   ASSERT_EQ(server.error(), "");
//   ASSERT_TRUE(server.Start()) << server.error();
//   // clients: base URL server.base(), CA file server.ca()
//
// Failures are reported through error() rather than the test framework, so that each caller
// decides how hard to fail (a shared server for a whole program aborts, a fixture adds a failure).
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/json_record.h"
#include "support/tls_fixture.h"

namespace fw::test {

// The fablewick-server program of this build.
std::string ServerProgram();
// The sample library the build makes (the `content` target).
std::string SampleContent();

struct CommandOutput {
  int status = -1;  // exit status; -1: did not start or ended by a signal
  std::string out;  // standard output
  std::string err;  // standard error
};
// Runs the server program with `args` and waits for it.
CommandOutput RunServer(const std::vector<std::string>& args);
// The same; `output` gets standard output followed by standard error.
int RunServerCommand(const std::vector<std::string>& args, std::string* output = nullptr);

// The database backend the tests run the server on: "postgresql" when FW_TEST_DATABASE says so
// (the cluster's address then comes from FW_TEST_POSTGRES, which scripts/test sets), else "sqlite".
std::string TestDatabaseBackend();
// "" when the backend can run; else why not (PostgreSQL wanted, no cluster named).
std::string TestDatabaseMissing();
// A fresh, empty PostgreSQL database on the test cluster: its postgresql:// address ("" and
// `error` set when it cannot be made). DropTestDatabase removes it.
std::string CreateTestDatabase(std::string& error);
void DropTestDatabase(const std::string& address);

struct ServerOptions {
  std::string content{};  // library folder imported after init ("" = none)
  // A postgresql:// address to share with other servers; "" = the test backend's own (SQLite in
  // the data folder, or a fresh PostgreSQL database dropped with the server).
  std::string database{};
  Json settings = Json::object();  // keys rewritten in server.json after init, before the import
  int64_t clock = 0;               // with "clockFile" among the settings: the first time written there
};

class ServerProcess {
 public:
  explicit ServerProcess(ServerOptions options = {});
  ~ServerProcess();  // Stop()
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // "" while everything went right; else what failed last (init, import, serve, ...).
  const std::string& error() const { return error_; }

  // Serves; true once the server says where it listens (waits for that line, a minute at most).
  bool Start();
  // SIGTERM and wait; the exit status (-1 when it was not running or ended by a signal).
  int Stop();
  // SIGKILL and wait.
  void Kill();
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  const std::string& dir() const { return dir_.path(); }
  std::string ca() const { return dir() + "/ca.pem"; }
  int port() const { return port_; }
  const std::string& base() const { return base_; }  // https://HOST:PORT of the listening line
  std::string log() const;                           // the server's standard error, all runs

  Json settings() const;  // server.json
  // Rewrites keys of server.json (read by the next Start).
  void PatchSettings(const Json& patch);
  // Writes "now" into the clock file (server.json's clockFile, relative to dir()), whole at once.
  void SetClock(int64_t unixSeconds);

  // The bytes the game's data takes on disk: the SQLite files, or PostgreSQL's tables with their
  // indexes and TOAST; -1 when it cannot be read.
  int64_t DatabaseBytes() const;

  // `fablewick-server player DIR show DEVICE` as JSON (null when it fails).
  Json PlayerRecord(const std::string& device) const;

 private:
  TempDir dir_;
  std::string ownDatabase_;  // dropped with the server
  pid_t pid_ = -1;
  int port_ = 0;
  std::string base_;
  std::string error_;
};

}  // namespace fw::test
