#pragma once
// A real fablewick-server for the client's integration tests (support/server_process.h) with the
// walk fixture book imported. A failure to set it up or start it ends the test program: every
// test of the program shares this one server.
#include <string>

#include "platform/json_record.h"
#include "support/server_process.h"

namespace fw::test {

class LiveServer {
 public:
  LiveServer();  // init and import; fails the test program on an error
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  void Start();  // serves; returns once the server listens
  void Stop() { server_.Stop(); }

  const std::string& base() const { return server_.base(); }  // https://127.0.0.1:PORT
  std::string ca() const { return server_.ca(); }
  // `fablewick-server player DIR show DEVICE` as JSON.
  Json Player(const std::string& device) const { return server_.PlayerRecord(device); }
  // `fablewick-server player DIR grant DEVICE --coins N` (a negative N debits); false on failure.
  bool GrantCoins(const std::string& device, int coins) const {
    return RunServerCommand({"player", server_.dir(), "grant", device, "--coins", std::to_string(coins)}) == 0;
  }

 private:
  ServerProcess server_;
};

}  // namespace fw::test
