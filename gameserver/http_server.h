#pragma once
// HTTPS front of the game: our own epoll loop with OpenSSL. Sockets, TLS, strict HTTP/1.1 framing,
// limits and deadlines, the access log. What each address does is the router's business (router.h).
#include <functional>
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
  // Called from Serve()'s loop about ten times a second while it serves (the service manager's
  // watchdog is fed from here, so a loop that hangs stops feeding it).
  void OnTick(std::function<void()> tick);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The cores this process may run on (its affinity mask), at least 1.
int UsableCores();
// Worker threads of the front for the setting (0: one per usable core). Each serves many
// connections at once on its own epoll set.
int WorkerThreads(const ServerSettings& settings);
// Threads that run the game's calls (the database's work), each call waiting for its read or for
// the commit its write shares with others (0: 64, at least twice the workers). More of them make
// larger commit groups.
int HandlerThreads(const ServerSettings& settings);

}  // namespace fw::gs
