/*
 * Stands between a client and an upstream HTTPS server and spoils chosen requests on the way. An
 * accept thread gives each connection its own worker, which ends the client's TLS, reads a
 * request, asks Match for a rule and then answers 503, hangs up, waits, or forwards and relays the
 * reply. Rules, open descriptors and the forwarded list are shared under one mutex, and a
 * condition variable lets Clear or shutdown cut a wait short. When the lifetime runs out, the
 * proxy stops by itself.
 */
#include "support/fault_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fw::test {

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "FaultProxy: %s\n", what.c_str());
  std::abort();
}

// Seconds on the steady clock, so a change of the system time does not move the end of the
// lifetime.
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Reads one request (head and Content-Length body); false when the peer closed or stalled.
bool ReadRequest(SSL* ssl, std::string& head, std::string& body) {
  std::string in;
  char buf[16384];
  std::size_t end = std::string::npos;
  while ((end = in.find("\r\n\r\n")) == std::string::npos) {
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return false;
    in.append(buf, static_cast<std::size_t>(n));
    // A head that is still unfinished after 1 MiB is given up.
    if (in.size() > (1u << 20)) return false;
  }
  head = in.substr(0, end + 4);
  // The read that completed the head may have brought part of the body along; the loop below
  // fetches just the rest.
  body = in.substr(end + 4);
  std::size_t length = 0;
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // 17 is the length of the searched text, line break and colon included. stoul skips the space
  // after it and stops at the line end. Without the header the length stays 0.
  if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) length = std::stoul(lower.substr(at + 17));
  while (body.size() < length) {
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return false;
    body.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// The name must be given in lower case, since it is searched in a lowered copy. The value is cut
// from the original head and keeps its case. A missing header gives "".
std::string HeaderOf(const std::string& head, const std::string& name) {
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  auto at = lower.find("\r\n" + name + ":");
  if (at == std::string::npos) return "";
  at += name.size() + 3;
  auto end = head.find("\r\n", at);
  std::string v = head.substr(at, end - at);
  while (!v.empty() && v.front() == ' ') v.erase(v.begin());
  return v;
}

bool WriteAll(SSL* ssl, const std::string& out) {
  std::size_t sent = 0;
  while (sent < out.size()) {
    int n = SSL_write(ssl, out.data() + sent, static_cast<int>(out.size() - sent));
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

FaultProxy::FaultProxy(const TlsFiles& tls, std::string upstreamBase, std::string upstreamCa, double lifetimeSeconds)
    : tls_(tls), upstreamCa_(std::move(upstreamCa)), lifetime_(lifetimeSeconds) {
  // https://HOST:PORT
  std::string rest = upstreamBase.substr(upstreamBase.find("://") + 3);
  // "host:8443" splits into the host and 8443; without a colon the whole rest is the host and the
  // port is 443.
  auto colon = rest.rfind(':');
  upstreamHost_ = rest.substr(0, colon);
  upstreamPort_ = colon == std::string::npos ? 443 : std::stoi(rest.substr(colon + 1));

  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listenFd_ < 0) Fail("socket");
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) Fail("bind");
  if (::listen(listenFd_, 64) != 0) Fail("listen");
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// The order matters. The stop flag comes first, then waiting and reading workers are woken. The
// acceptor is joined before the workers because it is the thread that adds to workers_.
FaultProxy::~FaultProxy() {
  stop_ = true;
  released_.notify_all();
  CloseIdle();
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& w : workers_)
    if (w.joinable()) w.join();
  if (listenFd_ >= 0) ::close(listenFd_);
}

// Rules are tried in the order they were added. A count of 2 spoils the next two matching
// requests; a negative count never runs out.
void FaultProxy::Inject(Fault fault, const std::string& pathPart, int count, double stallSeconds) {
  std::lock_guard lock(mutex_);
  rules_.push_back(Rule{fault, pathPart, count, stallSeconds});
}

void FaultProxy::Clear() {
  {
    std::lock_guard lock(mutex_);
    rules_.clear();
  }
  // Workers in a stall or slow wait check for an empty rule list, so they go on at once.
  released_.notify_all();
}

void FaultProxy::CloseIdle() {
  std::lock_guard lock(mutex_);
  // Shut down, not closed: this ends a blocked read, while the worker remains the one that closes
  // its descriptor.
  for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
}

std::vector<std::string> FaultProxy::Forwarded() const {
  std::lock_guard lock(mutex_);
  return forwarded_;
}

// Finds the first rule with uses left whose text occurs in the target, and takes one use from it.
// It returns a copy, so the caller can read it after the lock is gone, even if Clear empties the
// list.
FaultProxy::Rule FaultProxy::Match(const std::string& target) {
  std::lock_guard lock(mutex_);
  for (auto& r : rules_)
    if (r.left != 0 && target.find(r.part) != std::string::npos) {
      if (r.left > 0) --r.left;
      ++faulted_;
      return r;
    }
  return Rule{Fault::None, "", 0, 0};
}

void FaultProxy::AcceptLoop() {
  const double until = Now() + lifetime_;
  while (!stop_ && Now() < until) {
    pollfd p{listenFd_, POLLIN, 0};
    // Waiting at most 50 ms at a time lets the loop notice the stop flag or the end of the
    // lifetime when no client comes.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    // Held until the worker is stored, so even a worker that ends at once cannot remove its
    // descriptor before it is listed.
    std::lock_guard lock(mutex_);
    open_.push_back(fd);
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
  stop_ = true;
  released_.notify_all();
  // Catches a connection accepted after the destructor had already closed the others; its worker
  // would otherwise sit in a read and hold up the join.
  CloseIdle();
}

void FaultProxy::Serve(int fd) {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(nullptr, SSL_free);
  if (ctx && SSL_CTX_use_certificate_chain_file(ctx.get(), tls_.serverCert.c_str()) == 1 &&
      SSL_CTX_use_PrivateKey_file(ctx.get(), tls_.serverKey.c_str(), SSL_FILETYPE_PEM) == 1) {
    ssl.reset(SSL_new(ctx.get()));
    SSL_set_fd(ssl.get(), fd);
  }
  httplib::SSLClient upstream(upstreamHost_, upstreamPort_);
  upstream.set_ca_cert_path(upstreamCa_.c_str());
  upstream.enable_server_certificate_verification(true);
  upstream.set_read_timeout(30, 0);
  if (ssl && SSL_accept(ssl.get()) == 1) {
    std::string head, body;
    while (!stop_ && ReadRequest(ssl.get(), head, body)) {
      const std::string line = head.substr(0, head.find("\r\n"));
      // The target lies between the first and last space: in "GET /a HTTP/1.1" these are at 3 and
      // 6, which leaves the two characters "/a".
      const auto sp1 = line.find(' '), sp2 = line.rfind(' ');
      const std::string method = line.substr(0, sp1);
      const std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
      const Rule rule = Match(target);
      if (rule.fault == Fault::Answer503) {
        if (!WriteAll(ssl.get(),
                      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
                      "Content-Length: 2\r\n\r\n{}"))
          break;
        // The upstream never sees this request, and the connection stays open for the next one.
        continue;
      }
      if (rule.fault == Fault::Drop) break;
      if (rule.fault == Fault::Stall || rule.fault == Fault::Slow) {
        std::unique_lock lock(mutex_);
        // The wait releases the mutex, so other connections carry on. Afterwards Stall hangs up,
        // while Slow forwards the request late unless the proxy is stopping.
        released_.wait_for(lock, std::chrono::duration<double>(rule.stallSeconds),
                           [this] { return stop_.load() || rules_.empty(); });
        if (rule.fault == Fault::Stall || stop_) break;
      }
      httplib::Headers headers;
      httplib::Result r = method == "POST" ? upstream.Post(target, headers, body, HeaderOf(head, "content-type"))
                                           : upstream.Get(target, headers);
      if (!r) break;
      // The upstream has already handled the request, but the client gets no reply, and the target
      // is not listed as forwarded.
      if (rule.fault == Fault::DropAfterUpstream) break;
      {
        std::lock_guard lock(mutex_);
        forwarded_.push_back(target);
      }
      // Only status, content type and body are passed on. The length is counted from the body
      // received.
      std::string out = "HTTP/1.1 " + std::to_string(r->status) +
                        " X\r\nContent-Type: " + r->get_header_value("Content-Type") +
                        "\r\nContent-Length: " + std::to_string(r->body.size()) + "\r\n\r\n" + r->body;
      if (!WriteAll(ssl.get(), out)) break;
    }
    SSL_shutdown(ssl.get());
  }
  {
    // Taken off the list before the close, so CloseIdle cannot hit a descriptor number that has
    // been reused.
    std::lock_guard lock(mutex_);
    std::erase(open_, fd);
  }
  ::close(fd);
}

}  // namespace fw::test
