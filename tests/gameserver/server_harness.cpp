#include "gameserver/server_harness.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

extern char** environ;

namespace fw::test {

namespace {

std::string ServerProgram() { return std::string(FW_BINARY_DIR) + "/bin/fablewick-server"; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Spawns the program with stdout to a pipe (returned) and stderr to a file.
pid_t Spawn(const std::vector<std::string>& args, int& stdoutFd, const std::string& stderrFile) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  stdoutFd = fds[0];
  return pid;
}

}  // namespace

Json Answer::json() const {
  auto j = ParseJsonText(body);
  return j ? *j : Json();
}

std::string FixtureLibrary() { return std::string(FW_SOURCE_DIR) + "/tests/gameserver/fixtures/library"; }

int RunServerCommand(const std::vector<std::string>& args, std::string* output) {
  std::vector<std::string> full{ServerProgram()};
  full.insert(full.end(), args.begin(), args.end());
  int fd = -1;
  std::string errFile = std::filesystem::temp_directory_path() / ("fw-cmd-" + std::to_string(getpid()) + ".err");
  std::filesystem::remove(errFile);
  pid_t pid = Spawn(full, fd, errFile);
  if (pid < 0) return -1;
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  text += ReadAll(errFile);
  std::filesystem::remove(errFile);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ServerHarness::ServerHarness() {
  // Writing to a server that was just killed must fail the request, not end the test program.
  signal(SIGPIPE, SIG_IGN);
  std::string out;
  int rc = RunServerCommand({"init", dir(), "--port", "0"}, &out);
  if (rc != 0) ADD_FAILURE() << "init failed: " << out;
  PatchSettings(Json{{"clockFile", "clock"}, {"threads", 80}});
  SetNow(kStart);
  rc = RunServerCommand({"import", dir(), FixtureLibrary()}, &out);
  if (rc != 0) ADD_FAILURE() << "import failed: " << out;
}

ServerHarness::~ServerHarness() { Stop(); }

Json ServerHarness::settings() const {
  auto j = ParseJsonText(ReadAll(dir() + "/server.json"));
  return j ? *j : Json::object();
}

void ServerHarness::PatchSettings(const Json& patch) {
  Json s = settings();
  for (auto it = patch.begin(); it != patch.end(); ++it) s[it.key()] = it.value();
  WriteAll(dir() + "/server.json", s.dump(2));
}

void ServerHarness::SetNow(int64_t unixSeconds) {
  now_ = unixSeconds;
  // Written whole and renamed, so that the server never reads half a number.
  WriteAll(dir() + "/clock.tmp", std::to_string(unixSeconds));
  std::filesystem::rename(dir() + "/clock.tmp", dir() + "/clock");
}

void ServerHarness::Start() {
  ASSERT_LT(pid_, 0) << "already running";
  int fd = -1;
  pid_ = Spawn({ServerProgram(), "serve", dir()}, fd, dir() + "/server.log");
  ASSERT_GT(pid_, 0);
  // The first line of output says where it listens; reading it waits for the bind.
  FILE* out = fdopen(fd, "r");
  char line[256] = {};
  bool got = std::fgets(line, sizeof line, out) != nullptr;
  std::fclose(out);
  ASSERT_TRUE(got) << "server did not start: " << ReadAll(dir() + "/server.log");
  std::string text(line);
  auto colon = text.rfind(':');
  port_ = std::stoi(text.substr(colon + 1));
  ASSERT_GT(port_, 0) << text;
}

void ServerHarness::Stop() {
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "server did not stop cleanly";
}

void ServerHarness::Kill() {
  if (pid_ < 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::unique_ptr<httplib::SSLClient> ServerHarness::Client() const {
  auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", port_);
  client->set_ca_cert_path(ca().c_str());
  client->enable_server_certificate_verification(true);
  client->set_keep_alive(true);
  client->set_read_timeout(30);
  return client;
}

Player::Player(const ServerHarness& server, std::string deviceId) : device(std::move(deviceId)) {
  client_ = server.Client();
}

static Answer ToAnswer(const httplib::Result& r) {
  if (!r) return {};
  return {r->status, r->body};
}

static std::string EncodePathPart(const std::string& text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Answer Player::Token() {
  Answer a = ToAnswer(client_->Get(("/api/gettoken/" + EncodePathPart(device)).c_str()));
  if (a.status == 200) token = a.json().value("token", "");
  return a;
}

Answer Player::Get(const std::string& path, bool withToken) {
  std::string full = path;
  if (withToken) full += (path.find('?') == std::string::npos ? "?api_token=" : "&api_token=") + token;
  return ToAnswer(client_->Get(full.c_str()));
}

Answer Player::Post(const std::string& path, const std::string& data) {
  httplib::Params params{{"data", data}};
  return ToAnswer(client_->Post((path + "?api_token=" + token).c_str(), params));
}

int32_t Player::Start(int32_t seriesId) {
  Answer a = Get("/api/startserie/" + std::to_string(seriesId));
  EXPECT_EQ(a.status, 200) << a.body;
  return a.json()["Session"].value("SessionId", 0);
}

Json Player::PlayerData() { return Get("/api/getplayerdata/").json()["data"]; }

}  // namespace fw::test
