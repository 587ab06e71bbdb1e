#pragma once
// A real fablewick-server on loopback for tests: `init` in a temporary folder (its own CA), the
// fixture book imported, a clock file the test sets, and HTTPS clients that validate the
// certificate against that CA.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/json_record.h"
#include "support/tls_fixture.h"

namespace fw::test {

struct Answer {
  int status = 0;  // 0: no answer (connection failed)
  std::string body;
  Json json() const;
};

// Runs the server program with arguments; returns its exit code, output in `output`.
int RunServerCommand(const std::vector<std::string>& args, std::string* output = nullptr);

std::string FixtureLibrary();

class ServerHarness {
 public:
  static constexpr int64_t kStart = 19676LL * 86400 + 3600;  // 01:00 UTC of some day

  ServerHarness();
  ~ServerHarness();

  void Start();  // blocks until the server listens
  void Stop();   // SIGTERM, wait
  void Kill();   // SIGKILL, wait
  void SetNow(int64_t unixSeconds);
  int64_t now() const { return now_; }

  const std::string& dir() const { return dir_.path(); }
  std::string ca() const { return dir() + "/ca.pem"; }
  int port() const { return port_; }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  Json settings() const;  // server.json
  // Rewrites keys of server.json (before Start).
  void PatchSettings(const Json& patch);

  std::unique_ptr<httplib::SSLClient> Client() const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  int64_t now_ = kStart;
};

// One player's device talking to the server.
class Player {
 public:
  Player(const ServerHarness& server, std::string deviceId);

  Answer Token();                                              // GET gettoken and keep the token
  Answer Get(const std::string& path, bool withToken = true);  // path after the base, token appended
  Answer Post(const std::string& path, const std::string& data);
  // startserie and the session id of its answer
  int32_t Start(int32_t seriesId);
  Json PlayerData();

  std::string token;
  std::string device;

 private:
  std::unique_ptr<httplib::SSLClient> client_;
};

}  // namespace fw::test
