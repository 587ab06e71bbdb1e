#include "http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "addresses.h"
#include "metrics.h"
#include "platform/log.h"
#include "router.h"

namespace fw::gs {

namespace {

using Steady = std::chrono::steady_clock;

// The request target alone is capped at 8 KB, the request line and headers together at 16 KB.
constexpr std::size_t kMaxTarget = 8192;
constexpr std::size_t kMaxHead = 16 * 1024;
constexpr std::size_t kMaxHeaders = 100;
constexpr std::size_t kMaxChunkLine = 1024;
constexpr std::size_t kMaxTrailer = 4096;
// A connection closed after a refusal is first shut for writing, and what the client still sends
// is read and dropped (undecrypted, up to these bounds): closing a socket with unread bytes
// would send a reset that can destroy the answer before the client reads it.
constexpr uint64_t kLingerBytes = 2 * kMaxBody;
constexpr int64_t kLingerMs = 2000;
// A stop lets the requests in flight finish for this long, then closes what is left.
constexpr auto kStopGrace = std::chrono::milliseconds(800);
constexpr int64_t kSweepMs = 100;
// Calls waiting for a handler beyond this are answered 503 at once: a stalled database fills the
// queue, and the front must go on answering (pictures, refusals) rather than pile up work.
constexpr std::size_t kMaxQueued = 2048;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now().time_since_epoch()).count();
}

const char* Reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 422:
      return "Unprocessable Content";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return status < 400 ? "OK" : "Error";
  }
}

// RFC 9110 token characters (method and header names).
bool IsTokenChar(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view TrimOws(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "Sun, 03 Jan 2027 15:40:00 GMT", made once a second per thread.
const std::string& HttpDate() {
  thread_local std::time_t last = 0;
  thread_local std::string text;
  std::time_t now = std::time(nullptr);
  if (now != last) {
    last = now;
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    text = buffer;
  }
  return text;
}

// "2027-01-03T15:40:00.123Z" for the access log.
std::string IsoTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  gmtime_r(&ts.tv_sec, &tm);
  char buffer[48];
  std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &tm);
  std::snprintf(buffer + n, sizeof buffer - n, ".%03ldZ", ts.tv_nsec / 1000000);
  return buffer;
}

std::string PeerText(const sockaddr_storage& a) {
  char text[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
  } else if (a.ss_family == AF_INET6) {
    const auto& six = reinterpret_cast<const sockaddr_in6&>(a);
    if (IN6_IS_ADDR_V4MAPPED(&six.sin6_addr))
      inet_ntop(AF_INET, reinterpret_cast<const uint8_t*>(&six.sin6_addr) + 12, text, sizeof text);
    else
      inet_ntop(AF_INET6, &six.sin6_addr, text, sizeof text);
  }
  return text;
}

void DropErrors() { ERR_clear_error(); }

}  // namespace

struct HttpServer::Impl {
  struct Worker;

  enum class State { Handshake, ReadHead, ReadBody, Waiting, Writing, Linger };
  enum class Job { None, CheckToken, Route, Ops };
  enum class Body { None, Length, Chunked };
  enum class Chunk { Size, Data, DataEnd, Trailer };

  // One connection, owned by its worker's thread; while Waiting it belongs to the handler that
  // runs its job, and neither closes it nor touches it then.
  struct Conn {
    Worker* worker = nullptr;
    int fd = -1;
    SSL* ssl = nullptr;
    std::string peer;
    bool counted = false;  // holds a place in perAddress (a trusted proxy does not)
    State state = State::Handshake;
    bool closed = false;
    bool registered = false;
    bool tlsBroken = false;
    uint32_t interest = 0;
    int64_t deadline = 0;   // the handshake and the request must be done by then
    int64_t idleUntil = 0;  // no byte either way since idleSeconds: closed
    std::string in;         // bytes read and not yet consumed
    std::size_t scanned = 0;

    // The exchange in progress.
    bool inFlight = false;  // headers in, answer not yet sent
    Steady::time_point start;
    Request request;
    bool keepAlive = true;
    bool headOnly = false;
    bool expectContinue = false;
    Body body = Body::None;
    bool discardBody = false;
    uint64_t bodyLeft = 0;
    uint64_t bodyTotal = 0;
    Chunk chunk = Chunk::Size;
    uint64_t chunkLeft = 0;
    std::size_t trailerBytes = 0;
    std::size_t reserved = 0;  // of the body budget
    Job job = Job::None;
    int tokenStatus = 0;  // the handler's verdict on the token: 0 good, else the refusal's status
    Response response;
    int status = 0;
    std::string logPath;
    std::string client;          // the peer, or the client a trusted proxy names
    bool countedClient = false;  // holds a place in perClient
    bool ops = false;            // /healthz, /readyz or /metrics

    // The answer on its way out.
    std::string out;
    std::size_t outPos = 0;
    int fileFd = -1;
    uint64_t fileOffset = 0, fileLeft = 0;
    std::string fileBuffer;
    std::size_t fileBufferPos = 0;
    bool closeAfter = false;
    uint64_t lingered = 0;
  };

  struct Worker {
    int epoll = -1;
    int wake = -1;
    std::thread thread;
    std::mutex doneMutex;
    std::vector<Conn*> done;  // connections whose job a handler finished
    std::unordered_set<Conn*> conns;
    std::vector<Conn*> graveyard;
    bool listening = false;
    bool acceptPaused = false;  // out of descriptors: listening again at the next sweep
    std::atomic<int64_t> lastSweep{0};
  };

  Impl(Game& game, const ServerSettings& s)
      : game(game), settings(s), router(game, s.contentFolder), readsHere(s.database.empty()) {
    for (const auto& a : s.trustedProxies)
      if (auto r = ParseAddressRange(a)) trusted.push_back(*r);
    for (const auto& a : s.opsAllowed)
      if (auto r = ParseAddressRange(a)) opsAllowed.push_back(*r);
  }

  Game& game;
  ServerSettings settings;
  Router router;
  const bool readsHere;  // SQLite: reads run on the I/O threads
  SSL_CTX* tls = nullptr;
  int listenFd = -1;
  int port = 0;
  std::size_t bodyBudget = 0;
  int maxConnections = 0;

  std::vector<std::unique_ptr<Worker>> workers;
  std::atomic<bool> stopping{false};
  std::atomic<bool> exiting{false};
  std::atomic<int> inFlight{0};
  std::atomic<int> connectionCount{0};
  std::atomic<std::size_t> bodyReserved{0};
  std::atomic<int> listenReleased{0};

  std::mutex stopMutex;
  std::condition_variable stopCv;
  bool stopRequested = false;

  // connectionsPerAddress: open connections by peer (trusted proxies not counted), and requests in
  // flight by the client a trusted proxy names (its connections are shared by many clients).
  std::mutex addressMutex;
  std::unordered_map<std::string, int> perAddress, perClient;
  std::vector<AddressRange> trusted, opsAllowed;
  std::function<void()> tick;

  std::mutex tasksMutex;
  std::condition_variable tasksCv;
  std::deque<Conn*> tasks;
  bool handlersStop = false;
  std::vector<std::thread> handlers;

  static inline char kListenTag = 0;
  static inline char kWakeTag = 0;

  // ---- handlers ----------------------------------------------------------------------------

  void Handle() {
    for (;;) {
      Conn* c = nullptr;
      {
        std::unique_lock lock(tasksMutex);
        tasksCv.wait(lock, [this] { return handlersStop || !tasks.empty(); });
        if (tasks.empty()) return;  // stopping, and every task taken
        c = tasks.front();
        tasks.pop_front();
      }
      if (c->job == Job::CheckToken) {
        c->tokenStatus = TokenStatus(c->request);
      } else if (c->job == Job::Ops) {
        c->response = Ops(c->request);
      } else {
        c->response = router.Route(c->request);
      }
      Worker& w = *c->worker;
      {
        std::lock_guard lock(w.doneMutex);
        w.done.push_back(c);
      }
      uint64_t one = 1;
      [[maybe_unused]] ssize_t n = write(w.wake, &one, sizeof one);
    }
  }

  // 0 for a token the server honours, else the status of the refusal.
  int TokenStatus(const Request& request) {
    try {
      return game.TokenValid(request.Arg("api_token")) ? 0 : 401;
    } catch (const std::exception& e) {
      LogError("token check failed: " + LogEscape(e.what()));
      return 503;
    }
  }

  // False when the queue is full (the caller answers 503).
  bool Enqueue(Conn& c, Job job) {
    {
      std::lock_guard lock(tasksMutex);
      if (handlersStop || tasks.size() >= kMaxQueued) return false;
      c.job = job;
      c.state = State::Waiting;
      Unregister(c);
      tasks.push_back(&c);
    }
    tasksCv.notify_one();
    return true;
  }

  void StopHandlers() {
    {
      std::lock_guard lock(tasksMutex);
      handlersStop = true;
    }
    tasksCv.notify_all();
    for (auto& t : handlers) t.join();
    handlers.clear();
  }

  // ---- the operator's endpoints and the client behind a proxy --------------------------------

  static bool IsOps(const std::string& path) { return path == "/healthz" || path == "/readyz" || path == "/metrics"; }

  // The process serves, the database answers, the counters.
  Response Ops(const Request& request) {
    Response r;
    r.contentType = "text/plain; charset=utf-8";
    if (request.path == "/metrics") {
      r.contentType = "text/plain; version=0.0.4; charset=utf-8";
      r.body = metrics::PrometheusText();
    } else if (request.path == "/readyz" && !game.DatabaseReady()) {
      r.status = 503;
      r.body = "the database is not answering\n";
      r.headers = {{"Retry-After", "2"}};
    } else {
      r.body = "ok\n";
    }
    return r;
  }

  // One more request in flight for a client behind a trusted proxy; false when over the limit.
  bool HoldClient(Conn& c) {
    if (settings.connectionsPerAddress <= 0) return true;
    std::lock_guard lock(addressMutex);
    int& n = perClient[c.client];
    if (n >= settings.connectionsPerAddress) {
      if (n == 0) perClient.erase(c.client);
      return false;
    }
    ++n;
    c.countedClient = true;
    return true;
  }

  void ReleaseClient(Conn& c) {
    if (!c.countedClient) return;
    std::lock_guard lock(addressMutex);
    auto it = perClient.find(c.client);
    if (it != perClient.end() && --it->second <= 0) perClient.erase(it);
    c.countedClient = false;
  }

  // The watchdog is fed only while every worker's loop comes round.
  bool WorkersAlive() const {
    int64_t now = NowMs();
    for (const auto& w : workers)
      if (now - w->lastSweep.load() > 10 * kSweepMs + 5000) return false;
    return true;
  }

  // ---- epoll bookkeeping -------------------------------------------------------------------

  void SetInterest(Conn& c, uint32_t events) {
    if (c.closed) return;
    if (!c.registered) {
      epoll_event e{};
      e.events = events;
      e.data.ptr = &c;
      if (epoll_ctl(c.worker->epoll, EPOLL_CTL_ADD, c.fd, &e) == 0) {
        c.registered = true;
        c.interest = events;
      }
      return;
    }
    if (c.interest == events) return;
    epoll_event e{};
    e.events = events;
    e.data.ptr = &c;
    epoll_ctl(c.worker->epoll, EPOLL_CTL_MOD, c.fd, &e);
    c.interest = events;
  }

  // While a handler has the connection, the socket leaves the epoll set: a client that hangs up
  // meanwhile would otherwise report its hangup again and again.
  void Unregister(Conn& c) {
    if (!c.registered) return;
    epoll_ctl(c.worker->epoll, EPOLL_CTL_DEL, c.fd, nullptr);
    c.registered = false;
  }

  int64_t FreshDeadline() const {
    return NowMs() + 1000LL * (std::max(1, settings.idleSeconds) + std::max(1, settings.requestSeconds));
  }
  int64_t FreshIdle() const { return NowMs() + 1000LL * std::max(1, settings.idleSeconds); }

  // ---- connections -------------------------------------------------------------------------

  void Accept(Worker& w) {
    for (int i = 0; i < 64; ++i) {
      sockaddr_storage address{};
      socklen_t size = sizeof address;
      int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&address), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        // Out of descriptors: the pending connection stays ready, so the socket would wake this
        // thread again at once. It is left alone until the next sweep.
        if ((errno == EMFILE || errno == ENFILE) && w.listening && !stopping) {
          epoll_ctl(w.epoll, EPOLL_CTL_DEL, listenFd, nullptr);
          w.listening = false;
          w.acceptPaused = true;
        }
        return;
      }
      // Past the limits a connection is closed at once rather than left to wait.
      if (connectionCount.fetch_add(1) >= maxConnections) {
        --connectionCount;
        close(fd);
        metrics::CountRefusal("connection_limit");
        continue;
      }
      std::string peer = PeerText(address);
      // Counted by peer, except a trusted proxy's: its connections carry many clients.
      bool counted = settings.connectionsPerAddress > 0 && !InRanges(trusted, peer);
      if (counted) {
        std::lock_guard lock(addressMutex);
        int& count = perAddress[peer];
        if (count >= settings.connectionsPerAddress) {
          if (count == 0) perAddress.erase(peer);
          --connectionCount;
          close(fd);
          metrics::CountRefusal("connection_limit");
          continue;
        }
        ++count;
      }
      metrics::ConnectionOpened();
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto* c = new Conn;
      c->worker = &w;
      c->fd = fd;
      c->peer = std::move(peer);
      c->counted = counted;
      c->deadline = FreshDeadline();
      c->idleUntil = FreshIdle();
      w.conns.insert(c);
      SetInterest(*c, EPOLLIN);
      if (stopping) Close(*c);
    }
  }

  void Close(Conn& c) {
    if (c.closed) return;
    if (c.inFlight) {
      c.status = 0;
      LogExchange(c);
      EndFlight(c);
    }
    if (c.ssl) {
      // A close_notify where the session is sound; never waits for the client's.
      if (!c.tlsBroken && SSL_is_init_finished(c.ssl)) {
        DropErrors();
        SSL_shutdown(c.ssl);
      }
      DropErrors();
      SSL_free(c.ssl);
      c.ssl = nullptr;
    }
    Unregister(c);
    close(c.fd);
    if (c.fileFd >= 0) close(c.fileFd);
    c.fileFd = -1;
    ReleaseBudget(c);
    if (c.counted) {
      std::lock_guard lock(addressMutex);
      auto it = perAddress.find(c.peer);
      if (it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
    }
    metrics::ConnectionClosed();
    --connectionCount;
    c.closed = true;
    c.worker->conns.erase(&c);
    c.worker->graveyard.push_back(&c);
  }

  void ReleaseBudget(Conn& c) {
    if (c.reserved) bodyReserved -= c.reserved;
    c.reserved = 0;
  }

  void StartFlight(Conn& c) {
    c.start = Steady::now();
    c.inFlight = true;
    ++inFlight;
  }

  void EndFlight(Conn& c) {
    c.inFlight = false;
    ReleaseClient(c);
    if (--inFlight == 0 && stopping) {
      std::lock_guard lock(stopMutex);
      stopCv.notify_all();
    }
  }

  void LogExchange(const Conn& c) {
    double ms = std::chrono::duration<double, std::milli>(Steady::now() - c.start).count();
    char tail[48];
    if (c.status)
      std::snprintf(tail, sizeof tail, " %d %.2fms ", c.status, ms);
    else
      std::snprintf(tail, sizeof tail, " closed %.2fms ", ms);
    std::string path = c.logPath.empty() ? LogEscape(c.request.path) : c.logPath;
    Log("access " + LogEscape(c.request.method, 16) + " " + path + tail + (c.client.empty() ? c.peer : c.client) + " " +
        IsoTime());
    if (!c.status) return;
    metrics::CountRequest(metrics::EndpointOf(c.request.path), c.status, ms / 1000);
    switch (c.status) {
      case 413:
        metrics::CountRefusal("body_too_large");
        break;
      case 414:
        metrics::CountRefusal("target_too_long");
        break;
      case 429:
        metrics::CountRefusal("rate_limit");
        break;
      case 503:
        metrics::CountRefusal("unavailable");
        break;
      default:
        break;
    }
  }

  // ---- reading -----------------------------------------------------------------------------

  // SSL_read into `in`: >0 bytes came, 0 nothing now (interest set), -1 the connection is over.
  int ReadSome(Conn& c) {
    char buffer[16384];
    DropErrors();
    int n = SSL_read(c.ssl, buffer, sizeof buffer);
    if (n > 0) {
      c.in.append(buffer, static_cast<std::size_t>(n));
      c.idleUntil = FreshIdle();
      return n;
    }
    int error = SSL_get_error(c.ssl, n);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      SetInterest(c,
                  uint32_t{error == SSL_ERROR_WANT_READ ? EPOLLIN : EPOLLOUT} | (Pending(c) ? uint32_t{EPOLLOUT} : 0u));
      return 0;
    }
    if (error != SSL_ERROR_ZERO_RETURN) c.tlsBroken = true;
    return -1;
  }

  bool Pending(const Conn& c) const { return c.outPos < c.out.size() || c.fileLeft > 0; }

  // Writes what is queued: true once all of it is out; false when the socket is full (interest
  // set) or the connection closed.
  bool Flush(Conn& c) {
    for (;;) {
      if (c.outPos == c.out.size() && c.fileLeft > 0 && c.fileBufferPos == c.fileBuffer.size()) {
        std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(c.fileLeft, 16384));
        c.fileBuffer.resize(want);
        ssize_t n = pread(c.fileFd, c.fileBuffer.data(), want, static_cast<off_t>(c.fileOffset));
        if (n <= 0) {
          Close(c);  // the file shrank under us: the length promised cannot be kept
          return false;
        }
        c.fileBuffer.resize(static_cast<std::size_t>(n));
        c.fileBufferPos = 0;
        c.fileOffset += static_cast<uint64_t>(n);
        c.fileLeft -= static_cast<uint64_t>(n);
      }
      const std::string& source = c.outPos < c.out.size() ? c.out : c.fileBuffer;
      std::size_t& pos = c.outPos < c.out.size() ? c.outPos : c.fileBufferPos;
      if (pos >= source.size()) break;
      DropErrors();
      int n =
          SSL_write(c.ssl, source.data() + pos, static_cast<int>(std::min<std::size_t>(source.size() - pos, 1 << 20)));
      if (n > 0) {
        pos += static_cast<std::size_t>(n);
        c.idleUntil = FreshIdle();
        continue;
      }
      int error = SSL_get_error(c.ssl, n);
      if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) {
        SetInterest(c, error == SSL_ERROR_WANT_WRITE ? EPOLLOUT : EPOLLIN);
        return false;
      }
      c.tlsBroken = true;
      Close(c);
      return false;
    }
    if (c.outPos == c.out.size() && c.fileLeft == 0) {
      c.out.clear();
      c.outPos = 0;
      if (c.fileFd >= 0) close(c.fileFd);
      c.fileFd = -1;
      std::string().swap(c.fileBuffer);
      c.fileBufferPos = 0;
      return true;
    }
    return false;
  }

  // ---- the exchange ------------------------------------------------------------------------

  void ResetExchange(Conn& c) {
    c.request = Request{};
    c.keepAlive = true;
    c.headOnly = false;
    c.expectContinue = false;
    c.body = Body::None;
    c.discardBody = false;
    c.bodyLeft = c.bodyTotal = 0;
    c.chunk = Chunk::Size;
    c.chunkLeft = 0;
    c.trailerBytes = 0;
    c.job = Job::None;
    c.tokenStatus = 0;
    c.response = Response{};
    c.status = 0;
    c.logPath.clear();
    c.client.clear();
    c.ops = false;
    c.closeAfter = false;
    c.scanned = 0;
  }

  // Queues the answer; the connection writes it next. `closeAfter` for refusals made before the
  // body was read or that leave the connection's framing in doubt.
  void Respond(Conn& c, Response r, bool closeAfter = false) {
    if (!r.file.empty()) {
      int fd = open(r.file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        c.fileFd = fd;
        c.fileOffset = r.fileOffset;
      } else {
        std::string logPath = r.logPath;
        r = ErrorResponse(404);
        r.logPath = logPath;
      }
    }
    const bool noBody = r.status == 304 || r.status == 204 || r.status < 200;
    const uint64_t length = c.fileFd >= 0 ? r.fileLength : r.body.size();
    c.closeAfter = closeAfter || !c.keepAlive || stopping;
    std::string& out = c.out;
    out.clear();
    out.reserve(256 + (c.headOnly || c.fileFd >= 0 ? 0 : r.body.size()));
    out.append("HTTP/1.1 ").append(std::to_string(r.status)).append(" ").append(Reason(r.status)).append("\r\n");
    out.append("Date: ").append(HttpDate()).append("\r\n");
    if (!r.contentType.empty() && !noBody) out.append("Content-Type: ").append(r.contentType).append("\r\n");
    for (const auto& [name, value] : r.headers) out.append(name).append(": ").append(value).append("\r\n");
    // A 304 says its length (none) too: some clients read to the end of the stream otherwise.
    if (!noBody || r.status == 304)
      out.append("Content-Length: ").append(noBody ? "0" : std::to_string(length)).append("\r\n");
    if (c.closeAfter) out.append("Connection: close\r\n");
    out.append("\r\n");
    if (c.headOnly || noBody) {
      if (c.fileFd >= 0) close(c.fileFd);
      c.fileFd = -1;
    } else if (c.fileFd >= 0) {
      c.fileLeft = length;
    } else {
      out.append(r.body);
    }
    c.outPos = 0;
    c.status = r.status;
    c.logPath = r.logPath.empty() ? LogEscape(c.request.path) : std::move(r.logPath);
    // The body read is no longer needed: its memory and its share of the budget go back.
    std::string().swap(c.request.body);
    ReleaseBudget(c);
    c.state = State::Writing;
  }

  void Refuse(Conn& c, int status) {
    Response r = ErrorResponse(status);
    if (status == 503) r.headers.emplace_back("Retry-After", "1");
    if (status == 414) r.logPath = "(too long)";
    Respond(c, std::move(r), true);
  }

  // The request line and headers (`head` without its final empty line): 0 when sound, else the
  // status of the refusal. Nothing lenient: a request a proxy could read differently is refused.
  int ParseHead(Conn& c, std::string_view head, std::string& target) {
    std::size_t lineEnd = head.find("\r\n");
    std::string_view line = head.substr(0, lineEnd);
    std::size_t sp1 = line.find(' ');
    std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos) return line.size() > kMaxTarget ? 414 : 400;
    std::string_view method = line.substr(0, sp1);
    std::string_view uri = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view version = line.substr(sp2 + 1);
    if (method.empty() || !std::all_of(method.begin(), method.end(), [](char ch) { return IsTokenChar(ch); }))
      return 400;
    if (uri.size() > kMaxTarget) return 414;
    if (uri.empty() || uri.front() != '/') return 400;
    for (unsigned char ch : uri)
      if (ch <= 0x20 || ch == 0x7f) return 400;
    bool http11 = version == "HTTP/1.1";
    if (!http11 && version != "HTTP/1.0") {
      bool shaped = version.size() == 8 && version.substr(0, 5) == "HTTP/" && std::isdigit(version[5]) &&
                    version[6] == '.' && std::isdigit(version[7]);
      return shaped ? 505 : 400;
    }
    c.request.method = std::string(method);
    c.headOnly = method == "HEAD";
    target = std::string(uri);

    int hosts = 0, lengths = 0, encodings = 0;
    std::string connection, encoding, expect;
    std::size_t count = 0;
    std::size_t pos = lineEnd == std::string_view::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      std::size_t end = head.find("\r\n", pos);
      if (end == std::string_view::npos) end = head.size();
      std::string_view field = head.substr(pos, end - pos);
      pos = end + 2;
      if (++count > kMaxHeaders) return 431;
      if (field.empty()) return 400;
      if (field.front() == ' ' || field.front() == '\t') return 400;  // obs-fold
      std::size_t colon = field.find(':');
      if (colon == std::string_view::npos || colon == 0) return 400;
      std::string_view name = field.substr(0, colon);
      if (!std::all_of(name.begin(), name.end(), [](char ch) { return IsTokenChar(ch); })) return 400;
      std::string_view value = TrimOws(field.substr(colon + 1));
      for (unsigned char ch : value)
        if ((ch < 0x20 && ch != '\t') || ch == 0x7f) return 400;  // NUL, CR, LF and other controls
      std::string key = Lower(name);
      if (key == "host") ++hosts;
      if (key == "content-length") ++lengths;
      if (key == "transfer-encoding") {
        ++encodings;
        encoding = Lower(value);
      }
      if (key == "connection") connection = Lower(value);
      if (key == "expect") expect = Lower(value);
      auto [it, fresh] = c.request.headers.emplace(std::move(key), std::string(value));
      if (!fresh) it->second.append(", ").append(value);
    }
    if (http11 ? hosts != 1 : hosts > 1) return 400;
    if (lengths > 1 || encodings > 1 || (lengths && encodings)) return 400;
    if (lengths) {
      const std::string& text = c.request.headers["content-length"];
      if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return 400;
      c.body = Body::Length;
      c.bodyLeft = std::stoull(text);
    }
    if (encodings) {
      if (!http11) return 400;
      // Only chunked, and only as the last coding: anything else leaves the body's end unknown.
      std::string_view list = encoding;
      std::size_t comma = list.rfind(',');
      std::string_view last = TrimOws(comma == std::string_view::npos ? list : list.substr(comma + 1));
      if (last != "chunked") return 400;
      if (comma != std::string_view::npos) return 501;
      c.body = Body::Chunked;
    }
    auto hasToken = [](const std::string& list, std::string_view token) {
      std::string_view rest = list;
      while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        if (TrimOws(rest.substr(0, comma)) == token) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
      return false;
    };
    c.keepAlive = http11 ? !hasToken(connection, "close") : hasToken(connection, "keep-alive");
    if (!expect.empty()) {
      if (expect != "100-continue") return 417;
      c.expectContinue = http11;
    }
    return 0;
  }

  // After the headers: the refusals that need no body, then the token, then the body.
  void OnHead(Conn& c, std::size_t headLength) {
    std::string_view head(c.in.data(), headLength - 4);
    std::string target;
    StartFlight(c);
    int refused = ParseHead(c, head, target);
    c.in.erase(0, headLength);
    if (refused) {
      if (c.request.method.empty()) c.request.method = "-";
      return Refuse(c, refused);
    }
    ParseTarget(target, c.request);
    c.client = ClientAddress(trusted, c.peer, c.request.Header("x-forwarded-for"));
    c.request.peer = c.client;
    if (IsOps(c.request.path)) {
      if (!InRanges(opsAllowed, c.client)) return Respond(c, ErrorResponse(404), c.body != Body::None);
      c.ops = true;
      return StartBody(c);
    }
    if (c.client != c.peer && !HoldClient(c)) {
      Response r = ErrorResponse(429);
      r.headers.emplace_back("Retry-After", "1");
      metrics::CountRefusal("connection_limit");
      return Respond(c, std::move(r), c.body != Body::None);
    }
    if (auto refusal = router.Precheck(c.request)) return Respond(c, std::move(*refusal), c.body != Body::None);
    if (c.request.method == "POST") {
      // The token is verified before a byte of the body is read or any memory set aside for it.
      if (readsHere) {
        c.tokenStatus = TokenStatus(c.request);
        c.job = Job::CheckToken;
        return AfterToken(c);
      }
      if (!Enqueue(c, Job::CheckToken)) Refuse(c, 503);
      return;
    }
    StartBody(c);
  }

  void AfterToken(Conn& c) {
    c.job = Job::None;
    if (c.tokenStatus) return Refuse(c, c.tokenStatus);
    StartBody(c);
  }

  void StartBody(Conn& c) {
    c.discardBody = c.request.method != "POST";
    if (c.body == Body::Length && c.bodyLeft == 0) c.body = Body::None;
    if (c.body == Body::None) return Dispatch(c);
    if (c.body == Body::Length && !c.discardBody) {
      if (!Reserve(c, c.bodyLeft)) return Refuse(c, 503);
      c.request.body.reserve(c.bodyLeft);
    }
    if (c.expectContinue && c.in.empty()) c.out = "HTTP/1.1 100 Continue\r\n\r\n", c.outPos = 0;
    c.state = State::ReadBody;
  }

  // A share of the memory all bodies together may take; false when the budget is spent.
  bool Reserve(Conn& c, uint64_t bytes) {
    std::size_t now = bodyReserved.fetch_add(bytes) + bytes;
    if (now > bodyBudget) {
      bodyReserved -= bytes;
      return false;
    }
    c.reserved += bytes;
    return true;
  }

  // Consumes body bytes from `in`: true when it got somewhere (the body is done or the state
  // changed), false when it needs more.
  bool ConsumeBody(Conn& c) {
    if (c.body == Body::Length) {
      std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(c.in.size(), c.bodyLeft));
      if (!c.discardBody) c.request.body.append(c.in, 0, take);
      c.in.erase(0, take);
      c.bodyLeft -= take;
      if (c.bodyLeft > 0) return false;
      Dispatch(c);
      return true;
    }
    for (;;) {
      switch (c.chunk) {
        case Chunk::Size: {
          std::size_t end = c.in.find("\r\n");
          if (end == std::string::npos) {
            if (c.in.size() > kMaxChunkLine) return Refuse(c, 400), true;
            return false;
          }
          std::string_view line(c.in.data(), end);
          std::size_t digits = 0;
          uint64_t size = 0;
          while (digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits]))) {
            if (digits >= 15) return Refuse(c, 413), true;
            char ch = static_cast<char>(std::tolower(static_cast<unsigned char>(line[digits])));
            size = size * 16 + static_cast<uint64_t>(ch <= '9' ? ch - '0' : ch - 'a' + 10);
            ++digits;
          }
          std::string_view rest = line.substr(digits);
          if (digits == 0 || (!rest.empty() && TrimOws(rest).front() != ';')) return Refuse(c, 400), true;
          for (unsigned char ch : rest)
            if ((ch < 0x20 && ch != '\t') || ch == 0x7f) return Refuse(c, 400), true;
          c.in.erase(0, end + 2);
          if (size == 0) {
            c.chunk = Chunk::Trailer;
            break;
          }
          if (c.bodyTotal + size > kMaxBody) return Refuse(c, 413), true;
          if (!c.discardBody && !Reserve(c, size)) return Refuse(c, 503), true;
          c.bodyTotal += size;
          c.chunkLeft = size;
          c.chunk = Chunk::Data;
          break;
        }
        case Chunk::Data: {
          std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(c.in.size(), c.chunkLeft));
          if (!c.discardBody) c.request.body.append(c.in, 0, take);
          c.in.erase(0, take);
          c.chunkLeft -= take;
          if (c.chunkLeft > 0) return false;
          c.chunk = Chunk::DataEnd;
          break;
        }
        case Chunk::DataEnd:
          if (c.in.size() < 2) return false;
          if (c.in.compare(0, 2, "\r\n") != 0) return Refuse(c, 400), true;
          c.in.erase(0, 2);
          c.chunk = Chunk::Size;
          break;
        case Chunk::Trailer: {
          std::size_t end = c.in.find("\r\n");
          if (end == std::string::npos) {
            if (c.trailerBytes + c.in.size() > kMaxTrailer) return Refuse(c, 431), true;
            return false;
          }
          c.trailerBytes += end + 2;
          if (c.trailerBytes > kMaxTrailer) return Refuse(c, 431), true;
          for (std::size_t i = 0; i < end; ++i) {
            auto ch = static_cast<unsigned char>(c.in[i]);
            if ((ch < 0x20 && ch != '\t') || ch == 0x7f) return Refuse(c, 400), true;
          }
          c.in.erase(0, end + 2);
          if (end == 0) {
            Dispatch(c);
            return true;
          }
          break;
        }
      }
    }
  }

  // Answered on this thread: pictures and the web app's files (on this box, no database), and with
  // SQLite the calls that only read (a WAL snapshot never waits for a writer). The writes wait for
  // a commit, and on PostgreSQL every call may wait for the network: those go to a handler, so
  // that a slow database never holds up this thread and the connections it serves.
  bool AnsweredHere(const Request& r) const {
    if (r.method != "POST" && r.path.rfind("/api/", 0) != 0) return true;
    return readsHere && !Router::MayWait(r);
  }

  void Dispatch(Conn& c) {
    c.body = Body::None;
    // Readiness asks the database, which may take its timeouts: on a handler.
    if (c.ops && c.request.path != "/readyz") return Respond(c, Ops(c.request));
    if (c.ops) {
      if (!Enqueue(c, Job::Ops)) Refuse(c, 503);
      return;
    }
    if (AnsweredHere(c.request)) return Respond(c, router.Route(c.request));
    if (!Enqueue(c, Job::Route)) Refuse(c, 503);
  }

  void FinishExchange(Conn& c) {
    LogExchange(c);
    EndFlight(c);
    if (c.closeAfter || stopping) return Linger(c);
    ResetExchange(c);
    c.state = State::ReadHead;
    c.deadline = FreshDeadline();
    c.idleUntil = FreshIdle();
    if (c.in.empty()) std::string().swap(c.in);
  }

  // The answer is out and the connection is to close: close_notify, our side shut, and what the
  // client still sends dropped until it closes too or the bounds are reached.
  void Linger(Conn& c) {
    if (!c.tlsBroken) {
      DropErrors();
      SSL_shutdown(c.ssl);
    }
    c.tlsBroken = true;  // nothing more goes through the session
    ::shutdown(c.fd, SHUT_WR);
    c.state = State::Linger;
    c.lingered = 0;
    c.deadline = std::min(c.deadline, NowMs() + kLingerMs);
    std::string().swap(c.in);
    SetInterest(c, EPOLLIN);
  }

  // Runs the connection as far as it can go without waiting.
  void Drive(Conn& c) {
    while (!c.closed) {
      switch (c.state) {
        case State::Handshake: {
          // The TLS session (about 9 KB) is made once the client sends its first bytes: a silent
          // connection costs little more than its descriptor.
          if (!c.ssl) {
            c.ssl = SSL_new(tls);
            if (!c.ssl || SSL_set_fd(c.ssl, c.fd) != 1) {
              c.tlsBroken = true;
              return Close(c);
            }
            SSL_set_accept_state(c.ssl);
          }
          DropErrors();
          int r = SSL_do_handshake(c.ssl);
          if (r == 1) {
            c.state = State::ReadHead;
            c.idleUntil = FreshIdle();
            break;
          }
          int error = SSL_get_error(c.ssl, r);
          if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            SetInterest(c, error == SSL_ERROR_WANT_READ ? EPOLLIN : EPOLLOUT);
            return;
          }
          c.tlsBroken = true;
          return Close(c);
        }
        case State::ReadHead: {
          if (stopping && c.in.empty()) return Close(c);
          // Empty lines before a request line are allowed (a client's stray CRLF after a body).
          while (c.in.size() >= 2 && c.in.compare(0, 2, "\r\n") == 0) c.in.erase(0, 2);
          std::size_t from = c.scanned > 3 ? c.scanned - 3 : 0;
          std::size_t end = c.in.find("\r\n\r\n", from);
          std::size_t limit = end == std::string::npos ? c.in.size() : end;
          // A line ending in a bare LF or a lone CR is refused, not waited on.
          bool bad = false;
          for (std::size_t i = c.scanned; i < limit && !bad; ++i) {
            char ch = c.in[i];
            bad = (ch == '\n' && (i == 0 || c.in[i - 1] != '\r')) ||
                  (ch == '\r' && i + 1 < c.in.size() && c.in[i + 1] != '\n');
          }
          c.scanned = limit;
          if (bad || (end == std::string::npos ? c.in.size() : end + 4) > kMaxHead) {
            bool inLine = c.in.find("\r\n") == std::string::npos;
            StartFlight(c);
            c.request.method = "-";
            c.in.clear();
            Refuse(c, bad ? 400 : inLine ? 414 : 431);
            break;
          }
          if (end != std::string::npos) {
            OnHead(c, end + 4);
            break;
          }
          if (int n = ReadSome(c); n <= 0) {
            if (n < 0) Close(c);
            return;
          }
          break;
        }
        case State::ReadBody: {
          if (Pending(c) && !Flush(c)) {
            if (!c.closed) SetInterest(c, EPOLLIN | EPOLLOUT);
            if (c.closed) return;
          }
          if (!c.in.empty() && ConsumeBody(c)) break;
          if (c.state != State::ReadBody) break;
          if (int n = ReadSome(c); n <= 0) {
            if (n < 0) Close(c);
            return;
          }
          break;
        }
        case State::Waiting:
          return;
        case State::Writing:
          if (!Flush(c)) return;
          FinishExchange(c);
          break;
        case State::Linger: {
          char scratch[16384];
          ssize_t n = recv(c.fd, scratch, sizeof scratch, 0);
          if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
          c.lingered += n > 0 ? static_cast<uint64_t>(n) : 0;
          if (n <= 0 || c.lingered > kLingerBytes) return Close(c);
          break;
        }
      }
    }
  }

  // The answer for a connection a handler has finished with.
  void Resume(Conn& c) {
    if (c.job == Job::CheckToken)
      AfterToken(c);
    else {
      c.job = Job::None;
      Respond(c, std::move(c.response));
    }
    if (c.state == State::Waiting) return;  // on to a handler again
    SetInterest(c, EPOLLOUT);
    Drive(c);
  }

  void Sweep(Worker& w) {
    int64_t now = NowMs();
    w.lastSweep.store(now);
    if (w.acceptPaused && !stopping) {
      epoll_event e{};
      e.events = EPOLLIN | EPOLLEXCLUSIVE;
      e.data.ptr = &kListenTag;
      if (epoll_ctl(w.epoll, EPOLL_CTL_ADD, listenFd, &e) == 0) w.listening = true;
      w.acceptPaused = false;
    }
    std::vector<Conn*> overdue;
    for (Conn* c : w.conns) {
      if (c->state == State::Waiting) continue;
      if (now > c->deadline || now > c->idleUntil || (stopping && !c->inFlight && c->state != State::Linger))
        overdue.push_back(c);
    }
    for (Conn* c : overdue) Close(*c);
  }

  void Run(Worker& w) {
    epoll_event events[256];
    while (!exiting) {
      int n = epoll_wait(w.epoll, events, 256, static_cast<int>(kSweepMs));
      for (int i = 0; i < n; ++i) {
        void* tag = events[i].data.ptr;
        if (tag == &kListenTag) {
          if (!stopping) Accept(w);
          continue;
        }
        if (tag == &kWakeTag) {
          uint64_t count;
          [[maybe_unused]] ssize_t r = read(w.wake, &count, sizeof count);
          continue;
        }
        Conn& c = *static_cast<Conn*>(tag);
        if (c.closed || c.state == State::Waiting) continue;
        if ((events[i].events & (EPOLLERR | EPOLLHUP)) && !(events[i].events & EPOLLIN)) {
          c.tlsBroken = true;
          Close(c);
          continue;
        }
        Drive(c);
      }
      std::vector<Conn*> done;
      {
        std::lock_guard lock(w.doneMutex);
        done.swap(w.done);
      }
      for (Conn* c : done) Resume(*c);
      if (stopping && (w.listening || w.acceptPaused)) {
        if (w.listening) epoll_ctl(w.epoll, EPOLL_CTL_DEL, listenFd, nullptr);
        w.listening = w.acceptPaused = false;
        ++listenReleased;
        std::lock_guard lock(stopMutex);
        stopCv.notify_all();
      }
      if (NowMs() - w.lastSweep >= kSweepMs || stopping) Sweep(w);
      for (Conn* c : w.graveyard) delete c;
      w.graveyard.clear();
    }
    std::vector<Conn*> left(w.conns.begin(), w.conns.end());
    for (Conn* c : left) Close(*c);
    for (Conn* c : w.graveyard) delete c;
    w.graveyard.clear();
  }

  void WakeWorkers() {
    uint64_t one = 1;
    for (auto& w : workers) [[maybe_unused]] ssize_t n = write(w->wake, &one, sizeof one);
  }
};

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int WorkerThreads(const ServerSettings& settings) {
  if (settings.threads > 0) return settings.threads;
  return UsableCores();
}

int HandlerThreads(const ServerSettings& settings) {
  if (settings.handlerThreads > 0) return settings.handlerThreads;
  return std::max(64, 2 * WorkerThreads(settings));
}

HttpServer::HttpServer(Game& game, const ServerSettings& settings) : impl_(std::make_unique<Impl>(game, settings)) {}

HttpServer::~HttpServer() {
  Impl& m = *impl_;
  m.StopHandlers();
  m.exiting = true;
  m.WakeWorkers();
  for (auto& w : m.workers) {
    if (w->thread.joinable()) w->thread.join();
    if (w->epoll >= 0) close(w->epoll);
    if (w->wake >= 0) close(w->wake);
  }
  if (m.listenFd >= 0) close(m.listenFd);
  if (m.tls) SSL_CTX_free(m.tls);
}

int HttpServer::port() const { return impl_->port; }

std::string HttpServer::BaseUrl() const {
  const auto& s = impl_->settings;
  if (!s.publicBase.empty()) return s.publicBase;
  std::string host = s.listenAddress;
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return "https://" + host + ":" + std::to_string(impl_->port);
}

bool HttpServer::Bind(std::string& error) {
  Impl& m = *impl_;
  const auto& s = m.settings;
  // TLS 1.2 and 1.3 only; for 1.2 forward-secret AEAD suites only (no CBC, no SHA-1 MACs).
  m.tls = SSL_CTX_new(TLS_server_method());
  if (!m.tls) {
    error = "cannot make a TLS context";
    return false;
  }
  SSL_CTX_set_min_proto_version(m.tls, TLS1_2_VERSION);
  SSL_CTX_set_cipher_list(m.tls, "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL:!SHA1");
  SSL_CTX_set_options(m.tls, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  // An idle connection keeps no read or write buffer (about 34 KB less each); clients keep their
  // connections open, so no session cache or tickets are kept either.
  SSL_CTX_set_mode(m.tls, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE);
  SSL_CTX_set_session_cache_mode(m.tls, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_num_tickets(m.tls, 0);
  SSL_CTX_set_options(m.tls, SSL_OP_NO_TICKET);
  if (SSL_CTX_use_certificate_chain_file(m.tls, s.certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(m.tls, s.keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(m.tls) != 1) {
    ERR_clear_error();
    error = "certificate or key not found or not matching: " + s.certFile + ", " + s.keyFile;
    return false;
  }

  // Room for every connection the limit lets in, each a descriptor.
  m.maxConnections = std::max(16, s.maxConnections);
  m.bodyBudget = static_cast<std::size_t>(std::max(1, s.bodyMemoryMB)) * 1024 * 1024;
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    rlim_t wanted = static_cast<rlim_t>(m.maxConnections) + 256;
    if (files.rlim_cur < wanted) {
      files.rlim_cur = std::min(wanted, files.rlim_max);
      setrlimit(RLIMIT_NOFILE, &files);
    }
  }

  // SO_REUSEADDR only (a restart need not wait for old connections), never SO_REUSEPORT, so a
  // second server on the port is refused, not shared.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string where = s.listenAddress + ":" + std::to_string(s.port);
  if (int rc = getaddrinfo(s.listenAddress.c_str(), std::to_string(s.port).c_str(), &hints, &found); rc != 0) {
    error = "cannot listen on " + where + ": " + gai_strerror(rc);
    return false;
  }
  int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, found->ai_protocol);
  int one = 1;
  bool ok = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
            bind(fd, found->ai_addr, found->ai_addrlen) == 0 && listen(fd, 4096) == 0;
  int bindErrno = errno;
  freeaddrinfo(found);
  if (!ok) {
    if (fd >= 0) close(fd);
    error = bindErrno == EADDRINUSE ? "cannot listen on " + where + ": the port is in use by another program"
                                    : "cannot listen on " + where + ": " + std::strerror(bindErrno);
    return false;
  }
  sockaddr_storage bound{};
  socklen_t boundSize = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundSize);
  m.port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  m.listenFd = fd;
  m.game.SetPublicBase(BaseUrl());

  for (int i = 0; i < WorkerThreads(s); ++i) {
    auto w = std::make_unique<Impl::Worker>();
    w->epoll = epoll_create1(EPOLL_CLOEXEC);
    w->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (w->epoll < 0 || w->wake < 0) {
      error = std::string("cannot make the front's event sets: ") + std::strerror(errno);
      return false;
    }
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.ptr = &Impl::kWakeTag;
    epoll_ctl(w->epoll, EPOLL_CTL_ADD, w->wake, &e);
    // Each worker waits on the one listening socket; EPOLLEXCLUSIVE wakes one of them per arrival.
    e.events = EPOLLIN | EPOLLEXCLUSIVE;
    e.data.ptr = &Impl::kListenTag;
    if (epoll_ctl(w->epoll, EPOLL_CTL_ADD, fd, &e) != 0) {
      error = std::string("cannot watch the listening socket: ") + std::strerror(errno);
      return false;
    }
    w->listening = true;
    m.workers.push_back(std::move(w));
  }
  // The threads start with the binding: the server serves once it says where it listens.
  for (int i = 0; i < HandlerThreads(s); ++i) m.handlers.emplace_back([&m] { m.Handle(); });
  for (auto& w : m.workers) {
    Impl::Worker* worker = w.get();
    w->thread = std::thread([&m, worker] { m.Run(*worker); });
  }
  return true;
}

void HttpServer::OnTick(std::function<void()> tick) { impl_->tick = std::move(tick); }

void HttpServer::Serve() {
  Impl& m = *impl_;
  if (m.workers.empty()) return;
  {
    // Every 100 ms the watchdog is fed; every 2 s, once a crowd of connections has gone (an attack,
    // a burst), the memory their TLS sessions and buffers took goes back to the system instead of
    // staying with the process.
    int peak = 0;
    std::unique_lock lock(m.stopMutex);
    for (int rounds = 1; !m.stopRequested; ++rounds) {
      m.stopCv.wait_for(lock, std::chrono::milliseconds(100));
      if (m.stopRequested) break;
      if (rounds % 20 == 0) {
        int now = m.connectionCount.load();
        peak = std::max(peak, now);
        if (peak >= 512 && now <= peak / 4) {
          lock.unlock();
          malloc_trim(0);
          lock.lock();
          peak = now;
        }
      }
      if (!m.tick || !m.WorkersAlive()) continue;
      lock.unlock();
      m.tick();
      lock.lock();
    }
  }
  // No new connections: each worker lets go of the listening socket, and only then is it closed.
  m.stopping = true;
  m.WakeWorkers();
  {
    std::unique_lock lock(m.stopMutex);
    m.stopCv.wait_for(lock, std::chrono::seconds(2),
                      [&m] { return m.listenReleased.load() == static_cast<int>(m.workers.size()); });
    // The requests in flight get their answers.
    m.stopCv.wait_for(lock, kStopGrace, [&m] { return m.inFlight.load() == 0; });
  }
  if (m.listenReleased.load() == static_cast<int>(m.workers.size())) {
    close(m.listenFd);
    m.listenFd = -1;
  }
  // The calls still running finish (their commit is on its way) and hand back their answers;
  // then every connection closes.
  m.StopHandlers();
  m.WakeWorkers();
  {
    std::unique_lock lock(m.stopMutex);
    m.stopCv.wait_for(lock, std::chrono::milliseconds(200), [&m] { return m.inFlight.load() == 0; });
  }
  m.exiting = true;
  m.WakeWorkers();
  for (auto& w : m.workers) w->thread.join();
  // What the connections took is given back to the system, not kept for the next start.
  malloc_trim(0);
}

void HttpServer::Stop() {
  std::lock_guard lock(impl_->stopMutex);
  impl_->stopRequested = true;
  impl_->stopCv.notify_all();
}

}  // namespace fw::gs
