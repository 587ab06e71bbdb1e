#pragma once
// HTTPS front of the game on libmicrohttpd: sockets, TLS, limits and deadlines, the access log.
// What each address does is the router's business (router.h).
#include <memory>
#include <string>

#include "game.h"
#include "server_settings.h"

namespace fw::gs {

class HttpServer {
 public:
  HttpServer(Game& game, const ServerSettings& settings);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // False (with a message) when the certificate cannot be loaded or the port cannot be bound
  // (a port in use by another program included).
  bool Bind(std::string& error);
  int port() const;
  // https base of this server (publicBase when set).
  std::string BaseUrl() const;
  // Serves until Stop(); the requests in flight are answered first (for a second at most).
  void Serve();
  // May be called from any thread, before or during Serve().
  void Stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Worker threads of the front for the setting (0: four per core, at least 16). Each serves many
// connections at once; the database keeps one connection per worker.
int WorkerThreads(const ServerSettings& settings);
// Threads that run the writing calls, each waiting for the commit its write shares with others:
// twice the workers, at least 64. More of them make larger commit groups.
int HandlerThreads(const ServerSettings& settings);

}  // namespace fw::gs
