/*
 * Prepares a server on construction and serves on Start, aborting the whole program with the
 * server's error when either fails.
 */
#include "server/live_server.h"

#include <cstdlib>
#include <iostream>

namespace fw::test {

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::cerr << "live server: " << what << '\n';
  std::abort();
}

}  // namespace

LiveServer::LiveServer() : server_({.content = std::string(FW_SOURCE_DIR) + "/tests/server/fixtures/library"}) {
  // An empty error text means the setup succeeded.
  if (!server_.error().empty()) Fail(server_.error());
}

void LiveServer::Start() {
  if (!server_.Start()) Fail(server_.error());
}

}  // namespace fw::test
