#include "server/live_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace fw::test {

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::cerr << "live server: " << what << '\n';
  std::abort();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& outputFile) {
  pid_t pid = fork();
  if (pid < 0) Fail("fork failed");
  if (pid == 0) {
    int fd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

}  // namespace

std::string LiveServer::Program() { return std::string(FW_BINARY_DIR) + "/bin/fablewick-server"; }

int LiveServer::Run(const std::vector<std::string>& args, std::string* output) {
  std::vector<std::string> all{Program()};
  all.insert(all.end(), args.begin(), args.end());
  char name[] = "/tmp/fw-live-server-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) Fail("mkstemp failed");
  close(fd);
  pid_t pid = Spawn(all, name);
  int status = 0;
  waitpid(pid, &status, 0);
  if (output) *output = ReadAll(name);
  std::remove(name);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

LiveServer::LiveServer() {
  std::string out;
  if (Run({"init", dir_.path() + "/srv", "--port", "0"}, &out) != 0) Fail("init: " + out);
  if (Run({"import", dir_.path() + "/srv", std::string(FW_SOURCE_DIR) + "/tests/server/fixtures/library"}, &out) != 0)
    Fail("import: " + out);
}

LiveServer::~LiveServer() { Stop(); }

void LiveServer::Start() {
  const std::string log = dir_.path() + "/serve.log";
  pid_ = Spawn({Program(), "serve", dir_.path() + "/srv"}, log);
  const std::string marker = "listening on ";
  for (int i = 0; i < 400; ++i) {
    std::string text = ReadAll(log);
    auto at = text.find(marker);
    if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
      base_ = text.substr(at + marker.size(), text.find('\n', at) - at - marker.size());
      return;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      Fail("serve ended: " + text);
    }
    // Waiting for another program to come up, not for the clock of the code under test.
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  Fail("serve did not start: " + ReadAll(log));
}

void LiveServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

Json LiveServer::Player(const std::string& device) const {
  std::string out;
  if (Run({"player", dir_.path() + "/srv", "show", device}, &out) != 0) return Json();
  auto j = ParseJsonText(out);
  return j ? *j : Json();
}

}  // namespace fw::test
