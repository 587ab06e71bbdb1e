#pragma once
// A real fablewick-server on loopback for the server's own tests (support/server_process.h) with
// the fixture book, a clock the test sets, and HTTPS clients that validate the certificate
// against the server's CA.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/json_record.h"
#include "support/server_process.h"
#include "support/tls_fixture.h"

namespace fw::test {

struct Answer {
  int status = 0;  // 0: no answer (connection failed)
  std::string body;
  httplib::Headers headers;
  Json json() const;
  std::string header(const std::string& name) const;  // "" when absent
};

std::string FixtureLibrary();

// An HTTPS client of the server that validates its certificate against the server's CA.
std::unique_ptr<httplib::SSLClient> SecureClient(const ServerProcess& server);

// The server with the fixture book, a clock file the test sets and a thread pool large enough
// for the load tests; failures become test failures.
class ServerHarness : public ServerProcess {
 public:
  static constexpr int64_t kStart = 19676LL * 86400 + 3600;  // 01:00 UTC of some day

  // `database`: a postgresql:// address shared with other servers ("" = the test backend's own).
  explicit ServerHarness(std::string database = "");
  ~ServerHarness();

  void Start();  // blocks until the server listens
  void Stop();   // SIGTERM, wait; expects a clean exit
  void SetNow(int64_t unixSeconds);
  int64_t now() const { return now_; }

  std::unique_ptr<httplib::SSLClient> Client() const;
  // The reader's settings that init wrote, and the stand-ins' private keys in them.
  Json ReaderSettings() const;
  std::string StoreKey() const { return ReaderSettings().value("storeKey", ""); }
  std::string SignInKey() const { return ReaderSettings().value("signInKey", ""); }

 private:
  int64_t now_ = kStart;
};

// One player's device talking to the server.
class Player {
 public:
  Player(const ServerProcess& server, std::string deviceId);

  Answer Token();                                              // GET gettoken and keep the token
  Answer Get(const std::string& path, bool withToken = true);  // path after the base, token appended
  // `after` follows the token in the query (e.g. "&seq=3").
  Answer Post(const std::string& path, const std::string& data, const std::string& after = "");
  // startserie and the session id of its answer
  int32_t Start(int32_t seriesId);
  Json PlayerData();

  std::string token;
  std::string device;

 private:
  std::unique_ptr<httplib::SSLClient> client_;
};

}  // namespace fw::test
