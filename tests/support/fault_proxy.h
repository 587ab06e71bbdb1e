#pragma once
// Test support: a fault-making HTTPS proxy on loopback in front of a real server. It ends TLS with
// the throwaway CA's leaf (tls_fixture.h), so clients validate it as usual, and speaks HTTPS to the
// upstream server, validating it with the server's CA. Requests whose path holds a chosen part can
// be answered 503, have their connection dropped before or after the upstream took them, or be
// held (a stalled upstream, or a slow link that answers late). Bounded: it stops by itself after `lifetimeSeconds`.
//
//   fw::test::FaultProxy proxy(tls, server.base(), server.ca());
//   proxy.Inject(FaultProxy::Fault::Answer503, "/api/savedata", 5);
//   // client: CA file tls.caCert, base URL proxy.BaseUrl()
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/tls_fixture.h"

namespace fw::test {

class FaultProxy {
 public:
  enum class Fault {
    None,
    Answer503,          // "503 Service Unavailable", nothing sent upstream
    Drop,               // the connection is closed, nothing sent upstream
    DropAfterUpstream,  // sent upstream, then the connection is closed: the answer is lost
    Stall,              // held without an answer until Release or the stall's seconds have passed
    Slow,               // held for the stall's seconds (or until Clear), then forwarded as usual
  };

  FaultProxy(const TlsFiles& tls, std::string upstreamBase, std::string upstreamCa, double lifetimeSeconds = 180);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // The next `count` requests whose path (with query) holds `pathPart` meet `fault`; count < 0:
  // every one until Clear.
  void Inject(Fault fault, const std::string& pathPart, int count, double stallSeconds = 30);
  void Clear();
  // Closes every connection the proxy holds open (as a server closing idle keep-alive ones).
  void CloseIdle();
  int Faulted() const { return faulted_; }
  // Paths (with query) forwarded upstream and answered, in order.
  std::vector<std::string> Forwarded() const;

 private:
  struct Rule {
    Fault fault;
    std::string part;
    int left;
    double stallSeconds;
  };
  void AcceptLoop();
  void Serve(int fd);
  Rule Match(const std::string& target);

  TlsFiles tls_;
  std::string upstreamHost_;
  int upstreamPort_ = 0;
  std::string upstreamCa_;
  int listenFd_ = -1;
  int port_ = 0;
  double lifetime_;
  std::atomic<bool> stop_{false};
  std::atomic<int> faulted_{0};
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::vector<Rule> rules_;
  std::vector<std::string> forwarded_;
  std::vector<int> open_;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

}  // namespace fw::test
