#pragma once
// HTTPS front of the game: routes, JSON errors, pictures, the access log.
#include <atomic>
#include <memory>
#include <string>

#include "game.h"
#include "router.h"
#include "server_settings.h"

namespace httplib {
class SSLServer;
}

namespace fw::gs {

class HttpServer {
 public:
  HttpServer(Game& game, const ServerSettings& settings);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // False (with a message) when the certificate cannot be loaded or the port cannot be bound.
  bool Bind(std::string& error);
  int port() const { return port_; }
  // https base of this server (publicBase when set).
  std::string BaseUrl() const;
  // Serves until Stop(); in-flight requests finish first.
  void Serve();
  void Stop();

 private:
  void Routes();

  Game& game_;
  ServerSettings settings_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::unique_ptr<Router> router_;
  std::atomic<bool> serving_{false};
  std::atomic<bool> stopRequested_{false};
  int port_ = 0;
};

// Worker threads for the setting (0: enough for many keep-alive connections, each holds a worker).
int WorkerThreads(const ServerSettings& settings);

}  // namespace fw::gs
