/*
 * Runs the real server program for tests, as one-shot commands or as a long-lived process. Both go
 * through Spawn, which puts standard output on a pipe and appends standard error to a file. The
 * constructor runs init, edits server.json, picks a database and then imports content; Start
 * launches serve and reads the address from its first output line. server.json in the temporary
 * folder is the state shared by test and server, so it is reread on each use. Failures of these
 * steps are left in error_, while pid_ above zero marks a process that Stop or Kill still has to
 * reap.
 */
#include "support/server_process.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace fw::test {

namespace {

// A file that cannot be opened gives "", the same as an empty one; settings() turns that into an
// empty object.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncates the file in place, so a concurrent reader may see part of the text; SetClock therefore
// goes through a temporary file. The stream is flushed and closed on return.
void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Starts the program with standard output into a pipe (its read end in `stdoutFd`) and standard
// error appended to `stderrFile`.
pid_t Spawn(const std::vector<std::string>& args, int& stdoutFd, const std::string& stderrFile) {
  stdoutFd = -1;
  int fds[2];
  // Close-on-exec on both ends: the child keeps only the copy that dup2 puts on descriptor 1, and
  // other programs started meanwhile do not inherit the write end and delay end of file.
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::vector<char*> argv;
  // The pointers borrow from `args`, which outlives the call; the list must end in a null pointer.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns an error number and leaves pid unspecified on failure, hence the reset to
  // -1. argv[0] must be a path, as PATH is not searched.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its write end, or reading the pipe would never reach end of file
  // after the child exits.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  stdoutFd = fds[0];
  return pid;
}

// Decodes a waitpid status: exit(3) gives 3, death by SIGKILL gives -1.
int ExitStatus(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

// The text of "fablewick-server: listening on https://HOST:PORT" after "on ", or "".
std::string ListeningBase(const std::string& line) {
  const std::string marker = "fablewick-server: listening on ";
  if (line.rfind(marker, 0) != 0) return "";
  std::string base = line.substr(marker.size());
  while (!base.empty() && (base.back() == '\n' || base.back() == '\r')) base.pop_back();
  return base.rfind("https://", 0) == 0 ? base : "";
}

}  // namespace

// Runs one statement on the cluster's maintenance database; "" or the error.
std::string OnCluster(const std::string& sql) {
  const char* base = std::getenv("FW_TEST_POSTGRES");
  if (!base || !*base) return "FW_TEST_POSTGRES names no PostgreSQL cluster";
  PGconn* db = PQconnectdb(base);
  std::string error;
  if (PQstatus(db) != CONNECTION_OK) {
    // The text belongs to the connection, so it is copied before PQfinish, which is needed even
    // when connecting failed.
    error = PQerrorMessage(db);
  } else {
    PGresult* r = PQexec(db, sql.c_str());
    // Only statements without a result set pass; a SELECT would end in PGRES_TUPLES_OK and count
    // as an error.
    if (PQresultStatus(r) != PGRES_COMMAND_OK) error = PQresultErrorMessage(r);
    PQclear(r);
  }
  PQfinish(db);
  return error;
}

std::string TestDatabaseBackend() {
  const char* wanted = std::getenv("FW_TEST_DATABASE");
  // The match is exact: an unset variable or a value such as "postgres" selects SQLite.
  return wanted && std::string(wanted) == "postgresql" ? "postgresql" : "sqlite";
}

std::string TestDatabaseMissing() {
  if (TestDatabaseBackend() != "postgresql") return "";
  const char* base = std::getenv("FW_TEST_POSTGRES");
  if (base && *base) return "";
  return "FW_TEST_DATABASE=postgresql, but FW_TEST_POSTGRES names no cluster (scripts/test starts one; by hand: "
         "export FW_TEST_POSTGRES=$(scripts/postgres start /tmp/fw-pg))";
}

std::string CreateTestDatabase(std::string& error) {
  static std::atomic<int> counter{0};
  // The process id keeps test programs running side by side apart, and the counter keeps databases
  // within one program apart: fw_test_4711_0, then fw_test_4711_1.
  std::string name = "fw_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  error = OnCluster("CREATE DATABASE " + name);
  if (!error.empty()) return "";
  // Cannot be null here, since OnCluster succeeded with the same variable.
  std::string base = std::getenv("FW_TEST_POSTGRES");
  auto query = base.find('?');
  std::string rest = query == std::string::npos ? "" : base.substr(query);
  std::string head = base.substr(0, query);
  auto slash = head.rfind('/');
  if (slash != std::string::npos && slash > head.find("//") + 1) head = head.substr(0, slash);
  return head + "/" + name + rest;
}

void DropTestDatabase(const std::string& address) {
  auto slash = address.rfind('/');
  std::string name = address.substr(slash + 1);
  name = name.substr(0, name.find('?'));
  // FORCE ends sessions still connected, which would otherwise make the drop fail. The result is
  // ignored, so a failed drop goes unreported.
  OnCluster("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
}

std::string ServerProgram() { return std::string(FW_BINARY_DIR) + "/bin/fablewick-server"; }

std::string SampleContent() { return std::string(FW_BINARY_DIR) + "/content"; }

CommandOutput RunServer(const std::vector<std::string>& args) {
  CommandOutput result;
  std::vector<std::string> full{ServerProgram()};
  full.insert(full.end(), args.begin(), args.end());
  std::string errFile = (std::filesystem::temp_directory_path() / "fw-server-cmd-XXXXXX").string();
  // mkstemp fills in the XXXXXX in place and creates the file; Spawn reopens it by name, so this
  // descriptor is not needed.
  int errFd = mkstemp(errFile.data());
  if (errFd < 0) return result;
  close(errFd);
  int fd = -1;
  pid_t pid = Spawn(full, fd, errFile);
  // Output is read to its end before waitpid: a child with more output than the pipe holds would
  // block on writing and never exit. Standard error goes to a file, so one pipe is all there is to
  // drain.
  if (pid > 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) result.out.append(buf, static_cast<std::size_t>(n));
    close(fd);
    int raw = 0;
    waitpid(pid, &raw, 0);
    result.status = ExitStatus(raw);
  }
  result.err = ReadAll(errFile);
  std::filesystem::remove(errFile);
  return result;
}

int RunServerCommand(const std::vector<std::string>& args, std::string* output) {
  CommandOutput r = RunServer(args);
  if (output) *output = r.out + r.err;
  return r.status;
}

// The order matters: init creates server.json, the settings must name clockFile before SetClock
// can find it, and the database must be set before import so that the content lands there. After a
// failed init or database step the rest is skipped.
ServerProcess::ServerProcess(ServerOptions options) {
  // Writing to a server that was just killed must fail the request, not end the test program.
  signal(SIGPIPE, SIG_IGN);
  // The stand-ins on, as on a development server; no limit on new tokens from loopback, where
  // every test client comes from.
  CommandOutput r = RunServer({"init", dir(), "--port", "0", "--stand-ins"});
  if (r.status != 0) {
    error_ = "init failed: " + r.out + r.err;
    return;
  }
  // A default only: the loop below runs after it, so a test can set its own limit.
  Json settings = {{"tokensPerAddressPerMinute", 0}};
  for (auto it = options.settings.begin(); it != options.settings.end(); ++it) settings[it.key()] = it.value();
  PatchSettings(settings);
  if (options.settings.contains("clockFile")) SetClock(options.clock);
  std::string database = options.database;
  if (database.empty() && TestDatabaseBackend() == "postgresql") {
    if (std::string missing = TestDatabaseMissing(); !missing.empty()) {
      error_ = missing;
      return;
    }
    std::string why;
    // Recorded as owned, so the destructor drops it; a database passed in the options is left for
    // its other users.
    database = ownDatabase_ = CreateTestDatabase(why);
    if (database.empty()) {
      error_ = "cannot make a test database: " + why;
      return;
    }
  }
  if (!database.empty()) PatchSettings({{"database", database}});
  if (!options.content.empty()) {
    r = RunServer({"import", dir(), options.content});
    if (r.status != 0) error_ = "import of " + options.content + " failed: " + r.out + r.err;
  }
}

ServerProcess::~ServerProcess() {
  Stop();
  if (!ownDatabase_.empty()) DropTestDatabase(ownDatabase_);
}

std::string ServerProcess::log() const { return ReadAll(dir() + "/server.log"); }

Json ServerProcess::settings() const {
  auto j = ParseJsonText(ReadAll(dir() + "/server.json"));
  return j ? *j : Json::object();
}

void ServerProcess::PatchSettings(const Json& patch) {
  Json s = settings();
  // Replaces whole top-level values without merging nested objects; keys outside the patch are
  // kept.
  for (auto it = patch.begin(); it != patch.end(); ++it) s[it.key()] = it.value();
  WriteAll(dir() + "/server.json", s.dump(2));
}

void ServerProcess::SetClock(int64_t unixSeconds) {
  std::string name = settings().value("clockFile", "");
  if (name.empty()) {
    error_ = "SetClock: server.json names no clockFile";
    return;
  }
  std::filesystem::path file = std::filesystem::path(dir()) / name;
  // Written whole and renamed, so that the server never reads half a number.
  std::filesystem::path temporary = file;
  temporary += ".tmp";
  WriteAll(temporary.string(), std::to_string(unixSeconds));
  std::filesystem::rename(temporary, file);
}

bool ServerProcess::Start() {
  // A second spawn would overwrite pid_, and the first process could no longer be stopped or
  // reaped.
  if (pid_ > 0) {
    error_ = "serve: already running";
    return false;
  }
  int fd = -1;
  pid_ = Spawn({ServerProgram(), "serve", dir()}, fd, dir() + "/server.log");
  if (pid_ <= 0) {
    pid_ = -1;
    error_ = "serve: cannot start " + ServerProgram();
    return false;
  }
  // The first line of standard output says where it listens; it comes once the socket is bound.
  // Waiting for another program to come up, not for the clock of the code under test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string text;
  // The line may arrive in pieces, so text is gathered until a newline, end of file or the
  // deadline. A poll that times out or is interrupted goes round again, and the time left is
  // worked out afresh.
  while (text.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;  // the program ended
    text.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  base_ = ListeningBase(text.substr(0, text.find('\n')));
  auto colon = base_.rfind(':');
  port_ = colon == std::string::npos ? 0 : std::atoi(base_.c_str() + colon + 1);
  if (port_ > 0) return true;
  // Killed and reaped first, so the log read into the message is final.
  Kill();
  error_ = "serve did not start: " + text + log();
  return false;
}

int ServerProcess::Stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int raw = 0;
  // Waits without a time limit for the server to finish its shutdown. port_ and base_ keep their
  // old values until the next Start.
  waitpid(pid_, &raw, 0);
  pid_ = -1;
  return ExitStatus(raw);
}

void ServerProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int raw = 0;
  waitpid(pid_, &raw, 0);
  pid_ = -1;
}

int64_t ServerProcess::DatabaseBytes() const {
  std::string database = settings().value("database", "");
  if (database.empty()) {
    std::error_code ec;
    int64_t bytes = 0;
    // The write-ahead log holds committed pages not yet copied into the main file, so it counts
    // too. A file that does not exist adds nothing.
    for (const char* suffix : {"", "-wal"}) {
      auto size = std::filesystem::file_size(dir() + "/fablewick.db" + suffix, ec);
      if (!ec) bytes += static_cast<int64_t>(size);
    }
    return bytes;
  }
  PGconn* db = PQconnectdb(database.c_str());
  int64_t bytes = -1;
  if (PQstatus(db) == CONNECTION_OK) {
    PGresult* r = PQexec(db,
                         "SELECT COALESCE(SUM(pg_total_relation_size(c.oid)), 0) FROM pg_class c JOIN pg_namespace n "
                         "ON n.oid = c.relnamespace WHERE n.nspname = 'public' AND c.relkind = 'r'");
    // SUM over no tables is NULL, which COALESCE turns into 0, so an empty database reads as 0 and
    // a failure as -1.
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) bytes = std::atoll(PQgetvalue(r, 0, 0));
    PQclear(r);
  }
  PQfinish(db);
  return bytes;
}

Json ServerProcess::PlayerRecord(const std::string& device) const {
  CommandOutput r = RunServer({"player", dir(), "show", device});
  if (r.status != 0) return Json();
  // Parses standard output alone, so messages on standard error cannot spoil the JSON.
  auto j = ParseJsonText(r.out);
  return j ? *j : Json();
}

}  // namespace fw::test
