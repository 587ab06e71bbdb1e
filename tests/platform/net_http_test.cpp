/*
 * Drives the curl-based HTTP client against servers started by the tests and checks how an outcome
 * shows in HttpResponse: a good answer, an HTTP error status, or a network error. The fixture
 * starts a TLS server and gives the client that server's test CA. The runtime's frames carry a
 * request forward, so the usual order is to send, run frames until the operation is done, and then
 * read the result. The keep-alive test brings its own plain socket server, which drops a
 * connection as soon as it is reused.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/http_curl.h"
#include "platform/runtime.h"
#include "support/tls_fixture.h"

namespace fw {
namespace {

// Runs manual frames until the state completes; Poll waits for the network between frames.
bool RunUntilDone(Runtime& rt, const Async<HttpResponse>& op) {
  return rt.RunUntil([&] { return op.Done(); }, 30);
}

// Members are destroyed in reverse order: the client goes first, then the server, then the
// certificate directory, and last the runtime that the client is attached to.
class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tls = test::MakeTestCertificates(dir.path());
    server = std::make_unique<test::TlsServer>(tls);
    server->http().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("привет", "text/plain; charset=utf-8");
    });
    server->http().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      std::string out;
      // httplib keeps the decoded fields in a multimap, so they come out sorted by key whatever
      // order the client sent: name before token.
      for (const auto& [k, v] : req.params) out += k + "=" + v + ";";
      res.set_content(out + req.get_header_value("Content-Type"), "text/plain");
    });
    server->Start();
    http = std::make_unique<CurlHttp>(CurlHttpOptions{.caFile = tls.caCert, .pollWait = 0.05});
    http->Attach(rt);
  }

  Runtime rt;
  test::TempDir dir;
  test::TlsFiles tls;
  std::unique_ptr<test::TlsServer> server;
  std::unique_ptr<CurlHttp> http;
};

TEST_F(HttpTest, GetReturnsBodyAndStatus) {
  auto op = http->Get(server->BaseUrl() + "/hello");
  ASSERT_TRUE(RunUntilDone(rt, op));
  const HttpResponse& r = op.Result();
  EXPECT_TRUE(r.Ok()) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Text(), "привет");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(http->InFlight(), 0u);
}

TEST_F(HttpTest, PostFormIsUrlEncoded) {
  // An unescaped '&' would end the first value early and start another field, so getting it back
  // whole shows that the values were percent-encoded and not just joined.
  auto op = http->PostForm(server->BaseUrl() + "/echo", {{"name", "Аня & co"}, {"token", "a=b"}});
  ASSERT_TRUE(RunUntilDone(rt, op));
  EXPECT_EQ(op.Result().status, 200);
  EXPECT_EQ(op.Result().Text(), "name=Аня & co;token=a=b;application/x-www-form-urlencoded");
}

TEST_F(HttpTest, MissingPageIsAnHttpError) {
  auto op = http->Get(server->BaseUrl() + "/nothing-here");
  ASSERT_TRUE(RunUntilDone(rt, op));
  const HttpResponse& r = op.Result();
  EXPECT_EQ(r.status, 404);
  EXPECT_TRUE(r.httpError);
  EXPECT_FALSE(r.networkError);
  EXPECT_FALSE(r.Ok());
  EXPECT_NE(r.error.find("404"), std::string::npos) << r.error;
}

TEST_F(HttpTest, NoAnswerIsANetworkError) {
  // A port that was just free: nothing listens there.
  int closedPort = test::FreeLoopbackPort();
  // The cases fail at different depths, in the TCP connection or in the TLS handshake, but no HTTP
  // status line is received in either, so status stays 0.
  struct Case {
    const char* what;
    std::string url;
    std::string caFile;
  };
  test::TempDir otherDir;
  test::TlsFiles otherCa = test::MakeTestCertificates(otherDir.path());
  const Case cases[] = {
      {"refused connection", "https://127.0.0.1:" + std::to_string(closedPort) + "/hello", tls.caCert},
      {"certificate from an unknown CA", server->BaseUrl() + "/hello", otherCa.caCert},
      {"system store does not know the test CA", server->BaseUrl() + "/hello", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CurlHttp client(CurlHttpOptions{.caFile = c.caFile, .pollWait = 0.05});
    client.Attach(rt);
    auto op = client.Get(c.url);
    ASSERT_TRUE(RunUntilDone(rt, op));
    EXPECT_TRUE(op.Result().networkError);
    EXPECT_FALSE(op.Result().httpError);
    EXPECT_EQ(op.Result().status, 0);
    EXPECT_FALSE(op.Result().error.empty());
  }
}

// A slow link that keeps moving is waited for however long the whole transfer takes; one on which
// nothing moves fails once the stall's seconds have passed.
TEST_F(HttpTest, ATransferTimesOutOnAStallNotOnItsLength) {
  std::atomic<bool> release{false};
  auto slowly = [&release](bool stall) {
    return [&release, stall](const httplib::Request&, httplib::Response& res) {
      // Not a text type: a compressed answer would leave the server only at its end.
      res.set_chunked_content_provider("application/octet-stream",
                                       [&release, stall](size_t sent, httplib::DataSink& sink) {
                                         // sent counts the bytes already written, one per call, so
                                         // the body is 12 bytes long. /slow pauses 300 ms before
                                         // each, well under the 2 s limit; /stalled sends 3 bytes
                                         // in 0.9 s and then goes quiet for 8 s.
                                         if (sent >= 12) {
                                           sink.done();
                                           return true;
                                         }
                                         const auto pause = std::chrono::milliseconds(stall && sent == 3 ? 8000 : 300);
                                         const auto until = std::chrono::steady_clock::now() + pause;
                                         while (!release && std::chrono::steady_clock::now() < until)
                                           std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                         return sink.write("x", 1);
                                       });
    };
  };
  server->http().Get("/slow", slowly(false));
  server->http().Get("/stalled", slowly(true));
  struct Case {
    const char* path;
    bool ok;
  };
  for (const Case c : {Case{"/slow", true}, Case{"/stalled", false}}) {
    SCOPED_TRACE(c.path);
    HttpRequest request;
    request.url = server->BaseUrl() + c.path;
    request.stallTimeout = 2;  // the slow body takes about 3.6 s
    auto op = http->Send(request);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunUntilDone(rt, op));
    EXPECT_EQ(op.Result().Ok(), c.ok) << op.Result().error;
    if (c.ok) {
      EXPECT_EQ(op.Result().Text(), std::string(12, 'x'));
      EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "longer than the stall limit";
    } else {
      EXPECT_TRUE(op.Result().networkError);
    }
  }
  // The client has given up on /stalled, but the server may still be in its 8 s pause; this lets
  // it leave early.
  release = true;
}

TEST(HttpTlsTest, CertificateForAnotherHostIsANetworkError) {
  Runtime rt;
  test::TempDir dir;
  // The client is given the CA that belongs to this certificate, so the chain is accepted and the
  // host name is what fails: the certificate names wrong.example, not the test server's own
  // address.
  test::TlsFiles tls = test::MakeTestCertificates(dir.path(), {"wrong.example"});
  test::TlsServer server(tls);
  server.http().Get("/hello",
                    [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
  server.Start();
  CurlHttp http(CurlHttpOptions{.caFile = tls.caCert, .pollWait = 0.05});
  http.Attach(rt);
  auto op = http.Get(server.BaseUrl() + "/hello");
  ASSERT_TRUE(rt.RunUntil([&] { return op.Done(); }, 30));
  EXPECT_TRUE(op.Result().networkError);
  EXPECT_EQ(op.Result().status, 0);
  EXPECT_TRUE(op.Result().body.empty());
}

// Notes the frame number before the request and after the answer. It reaches HTTP through the
// runtime's services, so services.http must be set before the frame that runs Start.
class Fetcher : public Component {
 public:
  std::string url;
  std::vector<std::string> events;
  void Start() override { StartRoutine(Fetch()); }
  Routine Fetch() {
    events.push_back("sent@" + std::to_string(Runtime::Current().FrameCount()));
    HttpResponse r = co_await Runtime::Current().services.http->Get(url);
    events.push_back("resumed@" + std::to_string(Runtime::Current().FrameCount()) + ":" + r.Text());
  }
};

TEST_F(HttpTest, RoutineAwaitingATransferResumesOnTheFrameLoop) {
  rt.services.http = http.get();
  auto& fetcher = rt.ScreenRoot().AddChild("fetcher").AddComponent<Fetcher>();
  fetcher.url = server->BaseUrl() + "/hello";
  ASSERT_TRUE(rt.RunUntil([&] { return fetcher.events.size() == 2; }, 30));
  ASSERT_EQ(fetcher.events[0], "sent@1");
  EXPECT_EQ(fetcher.events[1].rfind("resumed@", 0), 0u);
  EXPECT_NE(fetcher.events[1], "resumed@1:привет");  // not within the frame that sent it
  // The arrival frame depends on the network, so the text is compared from the first colon on:
  // "resumed@7:привет" gives ":привет".
  EXPECT_EQ(fetcher.events[1].substr(fetcher.events[1].find(':')), ":привет");
}

TEST_F(HttpTest, DestroyingTheRoutineOwnerBeforeTheAnswerIsSafe) {
  rt.services.http = http.get();
  Element& holder = rt.ScreenRoot().AddChild("fetcher");
  auto& fetcher = holder.AddComponent<Fetcher>();
  fetcher.url = server->BaseUrl() + "/hello";
  rt.RunFrame();
  ASSERT_EQ(http->InFlight(), 1u);
  Destroy(&holder);
  // The element and its routine are freed in these frames. The two extra frames afterwards give a
  // late resumption of the destroyed routine the chance to show itself.
  ASSERT_TRUE(rt.RunUntil([&] { return http->InFlight() == 0; }, 30));
  rt.RunFrames(2);
}

TEST_F(HttpTest, HeaderWithLineBreakIsRefused) {
  HttpRequest req;
  req.url = server->BaseUrl() + "/hello";
  req.headers = {{"X-Token", "a\r\nX-Evil: 1"}};
  // Refused before anything is sent: the operation is done with no frame run. Written out as it
  // stands, the value would end its line and add X-Evil as a header of its own.
  auto op = http->Send(req);
  EXPECT_TRUE(op.Done());
  EXPECT_TRUE(op.Result().networkError);
}

// A plain HTTP server on loopback whose every connection answers one request, keeps the connection
// open without saying whether it will (an HTTP/1.1 answer with no Connection header), and closes
// it without an answer when the next request comes on it: a server that closed an idle kept-alive
// connection just as the client reused it.
class OneAnswerPerConnection {
 public:
  OneAnswerPerConnection() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Port 0 in the address lets the system pick a free one, and getsockname reads it back. On
    // failure port_ stays 0 and no thread starts, hence the joinable() check in the destructor.
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(listen_, 32) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~OneAnswerPerConnection() {
    // The order matters. On Linux this wakes a blocked accept and ends the acceptor; once that is
    // joined, no worker can be added. Locking before the join could deadlock, as Accept takes the
    // same mutex. Shutting the connections down then ends the reads that workers are blocked in,
    // so their joins return.
    shutdown(listen_, SHUT_RDWR);
    close(listen_);
    if (acceptor_.joinable()) acceptor_.join();
    std::lock_guard lock(mutex_);
    for (int fd : open_) shutdown(fd, SHUT_RDWR);
    for (auto& w : workers_) w.join();
  }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_; }

 private:
  void Accept() {
    for (int fd; (fd = accept(listen_, nullptr, nullptr)) >= 0;) {
      ++connections_;
      std::lock_guard lock(mutex_);
      open_.push_back(fd);
      workers_.emplace_back([fd] { Serve(fd); });
    }
  }
  // Reads up to the end of a request's head, then its body by Content-Length; false at the end.
  static bool ReadRequest(int fd) {
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos) {
      // One byte at a time, so that nothing past the blank line is taken from the body, which is
      // read separately below.
      if (read(fd, &c, 1) != 1) return false;
      head += c;
    }
    auto at = head.find("Content-Length: ");
    // "Content-Length: " is 16 characters long, so the number starts at at + 16. A request without
    // the header, such as a GET, leaves 0 bytes to read and skips the loop.
    for (long left = at == std::string::npos ? 0 : std::atol(head.c_str() + at + 16); left > 0;) {
      char buf[4096];
      ssize_t n = read(fd, buf, static_cast<std::size_t>(std::min<long>(left, sizeof buf)));
      if (n <= 0) return false;
      left -= n;
    }
    return true;
  }
  static void Serve(int fd) {
    if (ReadRequest(fd)) {
      static constexpr char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
      // sizeof counts the literal's terminating zero, which must not go out. The second
      // ReadRequest blocks until the client reuses the connection, closes it, or the destructor
      // shuts it down.
      if (write(fd, kAnswer, sizeof kAnswer - 1) == sizeof kAnswer - 1) ReadRequest(fd);
    }
    close(fd);  // the second request gets no answer
  }

  int listen_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<int> open_;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

// Every kept-alive connection in the pool is closed by the server when it is reused (as after a
// wait longer than the server keeps idle connections): the request is answered all the same, on a
// connection opened for it. libcurl itself tries a few pooled connections first; ten stale ones
// outlast its own repeats.
TEST(HttpKeepAlive, ARequestMeetingClosedReusedConnectionsIsSentAgainOnAFreshOne) {
  constexpr int kPooled = 10;
  for (const char* method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    Runtime rt;
    OneAnswerPerConnection server;
    CurlHttp http(CurlHttpOptions{.pollWait = 0.02});
    http.Attach(rt);
    std::vector<Async<HttpResponse>> first;
    // The ten requests overlap, so each opens a connection of its own, and all ten are left idle
    // in the pool.
    for (int i = 0; i < kPooled; ++i) first.push_back(http.Get(server.BaseUrl() + "/picture/" + std::to_string(i)));
    ASSERT_TRUE(
        rt.RunUntil([&] { return std::all_of(first.begin(), first.end(), [](auto& op) { return op.Done(); }); }, 30));
    for (const auto& op : first) ASSERT_EQ(op.Result().status, 200) << op.Result().error;
    ASSERT_EQ(server.connections(), kPooled);

    HttpRequest request;
    request.method = method;
    request.url = server.BaseUrl() + "/api/session";
    if (request.method == "POST") request.form = {{"data", "{\"Step\":3}"}};
    auto op = http.Send(request);
    ASSERT_TRUE(RunUntilDone(rt, op));
    EXPECT_EQ(op.Result().status, 200) << op.Result().error;
    EXPECT_EQ(op.Result().Text(), "ok");
    // One repeat by the client itself, on one connection beyond the ten: the server has accepted
    // 11 in all.
    EXPECT_EQ(http.FreshRetries(), 1);
    EXPECT_EQ(server.connections(), kPooled + 1);
  }
}

}  // namespace
}  // namespace fw
