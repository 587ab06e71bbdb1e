#include "http_server.h"

#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/log.h"
#include "router.h"

namespace fw::gs {

namespace {

using Steady = std::chrono::steady_clock;

// The request line and the headers share the connection's memory (16 KB: an idle TLS connection
// costs about 24 KB with its TLS session); the target alone is capped at 8 KB.
constexpr std::size_t kMaxTarget = 8192;
constexpr std::size_t kConnectionMemory = 16 * 1024;
// A request refused on its headers whose declared body is at most this long has the body read and
// dropped before the refusal goes out: a client still sending when the connection closes would
// get a reset instead of the answer. Longer (or chunked) ones get the answer at once, and the
// connection closes.
constexpr uint64_t kDrainLimit = 8 * 1024 * 1024;
// A stop lets the requests in flight finish for this long, then closes what is left.
constexpr auto kStopGrace = std::chrono::milliseconds(800);
constexpr auto kWatchdogPeriod = std::chrono::milliseconds(100);

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now().time_since_epoch()).count();
}

bool ReadWhole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  out = text.str();
  return static_cast<bool>(in) || in.eof();
}

}  // namespace

struct HttpServer::Impl {
  // One open connection: its socket and the time by which it must have finished what it is doing
  // (the TLS handshake and the first request, or the next request after an answer). The idle
  // timeout of the library restarts with every byte, so a trickling client needs this as well.
  struct Connection {
    int fd = -1;
    std::atomic<int64_t> deadline{0};
  };

  // One request from its request line to its completion.
  struct Exchange {
    std::string target;
    bool targetTooLong = false;
    Steady::time_point start = Steady::now();
    Request request;
    bool headed = false;              // the access handler has seen the headers
    bool discardBody = false;         // a body where none belongs (GET) or of a refused request: read and dropped
    std::optional<Response> refusal;  // sent once the body is dropped
    std::optional<Response> routed;   // the answer a handler thread made while the connection slept
    std::size_t bodyBytes = 0;
    int status = 0;  // 0: no answer was queued (the connection was closed instead)
    std::string logPath;
  };

  Impl(Game& game, const ServerSettings& s) : game(game), settings(s), router(game, s.contentFolder) {}

  Game& game;
  ServerSettings settings;
  Router router;
  std::string certPem, keyPem;
  int listenFd = -1;
  int port = 0;
  MHD_Daemon* daemon = nullptr;

  std::mutex stopMutex;
  std::condition_variable stopCv;
  bool stopRequested = false;
  std::atomic<bool> stopping{false};
  std::atomic<int> inFlight{0};

  std::mutex connectionsMutex;
  std::unordered_set<Connection*> connections;

  // Calls that write wait for a commit shared with other writes: they run on these threads while
  // their connection is suspended, so that an I/O thread never waits for the disk.
  struct Task {
    MHD_Connection* connection;
    Exchange* exchange;
  };
  std::mutex tasksMutex;
  std::condition_variable tasksCv;
  std::deque<Task> tasks;
  bool handlersStop = false;
  std::vector<std::thread> handlers;

  void Handle() {
    for (;;) {
      Task task;
      {
        std::unique_lock lock(tasksMutex);
        tasksCv.wait(lock, [this] { return handlersStop || !tasks.empty(); });
        if (tasks.empty()) return;  // stopping, and every task taken
        task = tasks.front();
        tasks.pop_front();
      }
      task.exchange->routed = router.Route(task.exchange->request);
      MHD_resume_connection(task.connection);
    }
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

  int64_t DeadlineFromNow() const {
    return NowMs() + 1000LL * (std::max(1, settings.idleSeconds) + std::max(1, settings.requestSeconds));
  }

  MHD_Result Answer(MHD_Connection* connection, Exchange& x, Response r) {
    MHD_Response* response = nullptr;
    if (!r.file.empty()) {
      int fd = open(r.file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        response = MHD_create_response_from_fd_at_offset64(r.fileLength, fd, r.fileOffset);
        if (!response) close(fd);
      }
      if (!response) {
        std::string logPath = r.logPath;
        r = ErrorResponse(404);
        r.logPath = logPath;
      }
    }
    if (!response)
      response =
          MHD_create_response_from_buffer(r.body.size(), const_cast<char*>(r.body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    if (!r.contentType.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, r.contentType.c_str());
    for (const auto& [name, value] : r.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
    if (stopping) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    x.status = r.status;
    x.logPath = std::move(r.logPath);
    MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(r.status), response);
    MHD_destroy_response(response);
    return queued;
  }

  static MHD_Result CollectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto& headers = *static_cast<std::map<std::string, std::string>*>(cls);
    std::string name = key ? key : "";
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    headers.emplace(std::move(name), value ? value : "");
    return MHD_YES;
  }

  static void* OnRequestLine(void* cls, const char* uri, MHD_Connection*) {
    (void)cls;
    auto* x = new Exchange;
    std::size_t length = uri ? std::strlen(uri) : 0;
    if (length > kMaxTarget)
      x->targetTooLong = true;
    else if (uri)
      x->target.assign(uri, length);
    return x;
  }

  static MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char*, const char* method, const char*,
                              const char* upload, std::size_t* uploadSize, void** context) {
    auto& self = *static_cast<Impl*>(cls);
    auto* x = static_cast<Exchange*>(*context);
    if (!x) *context = x = new Exchange;
    if (!x->headed) {
      x->headed = true;
      ++self.inFlight;
      x->request.method = method ? method : "";
      if (x->targetTooLong) {
        Response r = ErrorResponse(414);
        r.logPath = "(too long)";
        return self.Answer(connection, *x, r);
      }
      ParseTarget(x->target, x->request);
      MHD_get_connection_values(connection, MHD_HEADER_KIND, &CollectHeader, &x->request.headers);
      // The library has checked the number already.
      std::string lengthText = x->request.Header("content-length");
      uint64_t length = lengthText.empty() ? 0 : std::strtoull(lengthText.c_str(), nullptr, 10);
      if (auto refused = self.router.Precheck(x->request)) {
        if (lengthText.empty() || length > kDrainLimit) return self.Answer(connection, *x, *refused);
        x->refusal = std::move(refused);
      }
      x->discardBody = x->refusal || x->request.method != "POST";
      if (!x->discardBody) x->request.body.reserve(std::min<std::size_t>(length, kMaxBody));
      return MHD_YES;
    }
    if (*uploadSize > 0) {
      x->bodyBytes += *uploadSize;
      // A body over the limit without a length up front (chunked): nothing more of it is read and
      // the connection is closed, since an answer can only go out before the body or after all of it.
      if (x->bodyBytes > (x->refusal ? kDrainLimit : kMaxBody)) {
        x->logPath = LogEscape(x->request.path);
        return MHD_NO;
      }
      if (!x->discardBody) x->request.body.append(upload, *uploadSize);
      *uploadSize = 0;
      return MHD_YES;
    }
    if (x->refusal) return self.Answer(connection, *x, *x->refusal);
    if (x->routed) return self.Answer(connection, *x, std::move(*x->routed));
    if (Router::MayWait(x->request)) {
      std::unique_lock lock(self.tasksMutex);
      // Once the handlers are stopping, a write that comes on a kept-alive connection is answered
      // here: suspended, it would wait for a handler that is gone, and the library refuses to stop
      // with a suspended connection.
      if (!self.handlersStop) {
        MHD_suspend_connection(connection);
        self.tasks.push_back({connection, x});
        lock.unlock();
        self.tasksCv.notify_one();
        return MHD_YES;
      }
    }
    return self.Answer(connection, *x, self.router.Route(x->request));
  }

  static void OnCompleted(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
    auto& self = *static_cast<Impl*>(cls);
    auto* x = static_cast<Exchange*>(*context);
    *context = nullptr;
    if (!x) return;
    if (x->headed) {
      double ms = std::chrono::duration<double, std::milli>(Steady::now() - x->start).count();
      char tail[64];
      if (x->status)
        std::snprintf(tail, sizeof tail, " %d %.2fms", x->status, ms);
      else
        std::snprintf(tail, sizeof tail, " closed %.2fms", ms);
      std::string path = x->logPath.empty() ? LogEscape(x->request.path) : x->logPath;
      Log("access " + LogEscape(x->request.method, 16) + " " + path + tail);
      if (--self.inFlight == 0 && self.stopping) {
        std::lock_guard lock(self.stopMutex);
        self.stopCv.notify_all();
      }
    }
    delete x;
    if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT))
      if (auto* c = static_cast<Connection*>(info->socket_context)) c->deadline = self.DeadlineFromNow();
  }

  static void OnConnection(void* cls, MHD_Connection* connection, void** socketContext,
                           MHD_ConnectionNotificationCode code) {
    auto& self = *static_cast<Impl*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* c = new Connection;
      if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
        c->fd = info->connect_fd;
      c->deadline = self.DeadlineFromNow();
      std::lock_guard lock(self.connectionsMutex);
      self.connections.insert(c);
      *socketContext = c;
      return;
    }
    auto* c = static_cast<Connection*>(*socketContext);
    if (!c) return;
    {
      // The library closes the socket after this returns, so the watchdog never touches a
      // number that has been reused.
      std::lock_guard lock(self.connectionsMutex);
      self.connections.erase(c);
    }
    delete c;
    *socketContext = nullptr;
  }

  static void OnLibraryLog(void*, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string_view message(text);
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) message.remove_suffix(1);
    LogWarning("http: " + LogEscape(message));
  }

  // Closes every connection past its deadline: shutdown() makes the library see the end of the
  // stream and close it in its own thread.
  void CloseOverdue() {
    int64_t now = NowMs();
    std::lock_guard lock(connectionsMutex);
    for (Connection* c : connections) {
      if (c->fd >= 0 && c->deadline.load() < now) {
        shutdown(c->fd, SHUT_RDWR);
        c->deadline = std::numeric_limits<int64_t>::max();
      }
    }
  }
};

int WorkerThreads(const ServerSettings& settings) {
  if (settings.threads > 0) return settings.threads;
  int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::max(16, 4 * std::max(1, cores));
}

int HandlerThreads(const ServerSettings& settings) { return std::max(64, 2 * WorkerThreads(settings)); }

HttpServer::HttpServer(Game& game, const ServerSettings& settings) : impl_(std::make_unique<Impl>(game, settings)) {}

HttpServer::~HttpServer() {
  impl_->StopHandlers();
  if (impl_->daemon) MHD_stop_daemon(impl_->daemon);
  if (impl_->listenFd >= 0) close(impl_->listenFd);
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
  if (!ReadWhole(s.certFile, m.certPem) || !ReadWhole(s.keyFile, m.keyPem) || m.certPem.empty() || m.keyPem.empty()) {
    error = "certificate or key not found: " + s.certFile + ", " + s.keyFile;
    return false;
  }
  if (MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
    error = "libmicrohttpd was built without TLS";
    return false;
  }

  // Room for every connection the limit lets in, each a descriptor.
  int maxConnections = std::max(16, s.maxConnections);
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    rlim_t wanted = static_cast<rlim_t>(maxConnections) + 256;
    if (files.rlim_cur < wanted) {
      files.rlim_cur = std::min(wanted, files.rlim_max);
      setrlimit(RLIMIT_NOFILE, &files);
    }
  }

  // The listening socket is made here: SO_REUSEADDR only (a restart need not wait for old
  // connections), never SO_REUSEPORT, so a second server on the port is refused, not shared.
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
  int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  int one = 1;
  bool ok = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
            bind(fd, found->ai_addr, found->ai_addrlen) == 0 && listen(fd, 1024) == 0;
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

  for (int i = 0; i < HandlerThreads(s); ++i) m.handlers.emplace_back([&m] { m.Handle(); });
  // Turbo: a worker reads a kept-alive connection's next request right after answering instead of
  // waiting for epoll first (half the epoll calls, about a sixth less CPU per request), and a
  // closed connection gets no TLS close_notify; every answer carries its length, so a client
  // never needs that to see the end.
  unsigned flags =
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_TURBO | MHD_USE_TLS | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
  m.daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Impl::OnRequest, &m,                      //
                              MHD_OPTION_EXTERNAL_LOGGER, &Impl::OnLibraryLog, &m,                   //
                              MHD_OPTION_LISTEN_SOCKET, fd,                                          //
                              MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(WorkerThreads(s)),  //
                              MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(maxConnections),    //
                              MHD_OPTION_PER_IP_CONNECTION_LIMIT,
                              static_cast<unsigned>(std::max(0, s.connectionsPerAddress)),                       //
                              MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,                             //
                              MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(std::max(1, s.idleSeconds)),  //
                              MHD_OPTION_HTTPS_MEM_KEY, m.keyPem.c_str(),                                        //
                              MHD_OPTION_HTTPS_MEM_CERT, m.certPem.c_str(),                                      //
                              MHD_OPTION_HTTPS_PRIORITIES, "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2",         //
                              MHD_OPTION_URI_LOG_CALLBACK, &Impl::OnRequestLine, &m,                             //
                              MHD_OPTION_NOTIFY_COMPLETED, &Impl::OnCompleted, &m,                               //
                              MHD_OPTION_NOTIFY_CONNECTION, &Impl::OnConnection, &m,                             //
                              MHD_OPTION_END);
  if (!m.daemon) {
    error = "cannot serve on " + where + " with the certificate " + s.certFile + " and the key " + s.keyFile;
    return false;
  }
  m.listenFd = -1;  // the library's now
  return true;
}

void HttpServer::Serve() {
  Impl& m = *impl_;
  if (!m.daemon) return;
  {
    std::unique_lock lock(m.stopMutex);
    while (!m.stopRequested) {
      m.stopCv.wait_for(lock, kWatchdogPeriod);
      lock.unlock();
      m.CloseOverdue();
      lock.lock();
    }
  }
  // No new connections; the requests in flight get their answers; then everything closes.
  m.stopping = true;
  MHD_socket listening = MHD_quiesce_daemon(m.daemon);
  if (listening != MHD_INVALID_SOCKET) close(listening);
  {
    std::unique_lock lock(m.stopMutex);
    m.stopCv.wait_for(lock, kStopGrace, [&m] { return m.inFlight.load() == 0; });
  }
  // A suspended connection must be resumed before the library stops: the writes still running
  // finish (their commit is on its way) and wake theirs.
  m.StopHandlers();
  MHD_stop_daemon(m.daemon);
  m.daemon = nullptr;
}

void HttpServer::Stop() {
  std::lock_guard lock(impl_->stopMutex);
  impl_->stopRequested = true;
  impl_->stopCv.notify_all();
}

}  // namespace fw::gs
