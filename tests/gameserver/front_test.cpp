// The HTTPS front against hostile clients: the real program on loopback, driven byte by byte
// over plain TCP or over TLS that validates the server's certificate.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "gameserver/server_harness.h"
#include "wire/records.h"

namespace fw::test {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// A sanitizer's shadow memory and quarantine swamp the peaks measured here.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kPeakLimitKb = std::numeric_limits<long>::max();
#else
constexpr long kPeakLimitKb = 64 * 1024;
#endif

// A field of /proc/PID/status in kB (VmHWM: peak resident memory; Threads: a count).
long ProcStatus(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return -1;
}

void RaiseFileLimit(rlim_t wanted) {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < wanted) {
    files.rlim_cur = std::min(wanted, files.rlim_max);
    setrlimit(RLIMIT_NOFILE, &files);
  }
  getrlimit(RLIMIT_NOFILE, &files);
  ASSERT_GE(files.rlim_cur, wanted) << "the test needs this many descriptors";
}

// One client connection to 127.0.0.1:port from `source`; with a CA file, TLS validated against it.
class Wire {
 public:
  Wire(int port, const std::string& ca, const char* source = "127.0.0.1",
       const std::function<void(SSL_CTX*)>& configure = {}) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval receive{3, 0}, send{2, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      Close();
      return;
    }
    if (ca.empty()) return;
    ctx_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(ctx_, ca.c_str(), nullptr);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    if (configure) configure(ctx_);
    ssl_ = SSL_new(ctx_);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), "127.0.0.1");
    SSL_set_fd(ssl_, fd_);
    if (SSL_connect(ssl_) != 1) Close();
  }
  ~Wire() { Close(); }
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Half-closes: the server sees the end of what this client sends.
  void ShutdownSending() { ::shutdown(fd_, SHUT_WR); }

  // Everything sent; false once the server closed the connection or stopped reading.
  bool Send(std::string_view bytes) {
    while (ok() && !bytes.empty()) {
      int size = static_cast<int>(std::min<std::size_t>(bytes.size(), 16384));
      int n =
          ssl_ ? SSL_write(ssl_, bytes.data(), size) : static_cast<int>(::send(fd_, bytes.data(), size, MSG_NOSIGNAL));
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok();
  }

  // What arrives until the server closes, three seconds pass without a byte, or `enough` is in.
  std::string Receive(std::size_t enough = std::size_t(1) << 20) {
    std::string in;
    char buffer[16384];
    while (ok() && in.size() < enough) {
      int n = ssl_ ? SSL_read(ssl_, buffer, sizeof buffer) : static_cast<int>(recv(fd_, buffer, sizeof buffer, 0));
      if (n <= 0) break;
      in.append(buffer, static_cast<std::size_t>(n));
    }
    return in;
  }

  // The status of the answer that comes; 0 when the connection ends without one.
  int Status() {
    std::string head = Receive(12);
    return head.rfind("HTTP/1.", 0) == 0 && head.size() >= 12 ? std::stoi(head.substr(9, 3)) : 0;
  }

  // True when the server has closed the connection (readable with nothing to read), waiting up
  // to waitMs for it.
  bool ClosedByServer(int waitMs = 0) {
    pollfd p{fd_, POLLIN, 0};
    if (!ok() || poll(&p, 1, waitMs) != 1) return !ok();
    char byte;
    int n = ssl_ ? SSL_peek(ssl_, &byte, 1) : static_cast<int>(recv(fd_, &byte, 1, MSG_PEEK));
    return n <= 0;
  }

 private:
  void Close() {
    if (ssl_) SSL_free(ssl_);
    if (ctx_) SSL_CTX_free(ctx_);
    if (fd_ >= 0) close(fd_);
    ssl_ = nullptr;
    ctx_ = nullptr;
    fd_ = -1;
  }

  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
};

std::string Report(int32_t session, const std::string& value) {
  SaveState s;
  s.SessionId = session;
  s.Step = 3;
  s.Variables = {{6, "", "", 0, value}};
  return ToJsonText(s);
}

std::string FormOf(const std::string& data) { return "data=" + httplib::detail::encode_query_param(data); }

class HostileClients : public ::testing::Test {
 protected:
  // Every connection of these tests comes from 127.0.0.1, so the per-address limit is lifted
  // unless a test sets one.
  void Start(Json settings = Json::object()) {
    Json patch = {{"connectionsPerAddress", 0}};
    for (auto it = settings.begin(); it != settings.end(); ++it) patch[it.key()] = it.value();
    server.PatchSettings(patch);
    server.Start();
  }
  std::unique_ptr<Wire> Tls(const char* source = "127.0.0.1") {
    return std::make_unique<Wire>(server.port(), server.ca(), source);
  }
  std::unique_ptr<Wire> Tcp() { return std::make_unique<Wire>(server.port(), ""); }

  ServerHarness server;
};

TEST_F(HostileClients, EachAttackEndsInARefusalOrACloseWithoutGrowingMemory) {
  Start();
  Player p(server, "attacked");
  ASSERT_EQ(p.Token().status, 200);
  int32_t session = p.Start(101);
  const long peakBefore = ProcStatus(server.pid(), "VmHWM");
  const std::string host = "Host: 127.0.0.1\r\n";

  struct Attack {
    const char* name;
    std::function<int(Wire&)> run;  // the status that came back, 0 for a closed connection
    std::vector<int> allowed;
  };
  const std::string picture = "GET /content/book1/pictures/gg.png HTTP/1.1\r\n" + host;
  std::string ranges = "Range: bytes=0-";
  for (int i = 0; i < 2600; ++i) ranges += ",0-";
  const Attack attacks[] = {
      {"2 600 overlapping ranges of a picture",
       [&](Wire& w) {
         w.Send(picture + ranges + "\r\nConnection: close\r\n\r\n");
         std::string answer = w.Receive();
         // One whole copy of the picture at most, never one per range.
         EXPECT_LT(answer.size(), 4096u);
         return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0;
       },
       {200, 416}},
      {"a request line without end (the first 64 KB of 300 MB)",
       [&](Wire& w) {
         w.Send("GET /api/getbooks/?pad=" + std::string(64 * 1024, 'a'));
         return w.Status();
       },
       {414, 0}},
      {"headers without end (64 KB of them)",
       [&](Wire& w) {
         w.Send("GET /api/getbooks/ HTTP/1.1\r\n" + host);
         for (int i = 0; i < 1024; ++i) w.Send("X-Pad-" + std::to_string(i) + ": " + std::string(60, 'b') + "\r\n");
         return w.Status();
       },
       {431, 413, 0}},
      {"a 200 MB chunked report without a token: refused before any of the body is sent",
       [&](Wire& w) {
         w.Send("POST /api/savedata/choice HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n");
         return w.Status();
       },
       {401}},
      {"a chunked report over 1 MB with a token: cut off, not read to its end",
       [&](Wire& w) {
         w.Send("POST /api/savedata/choice?api_token=" + p.token + " HTTP/1.1\r\n" + host +
                "Transfer-Encoding: chunked\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n");
         const std::string chunk = "10000\r\n" + std::string(0x10000, 'c') + "\r\n";
         std::size_t sent = 0;
         while (sent < 200u * 1024 * 1024 && w.Send(chunk)) sent += chunk.size();
         EXPECT_LT(sent, 64u * 1024 * 1024) << "the server kept reading";
         return w.Status();
       },
       {413, 0}},
      {"a GET whose body is another request",
       [&](Wire& w) {
         std::string inner = "GET /api/gettoken/smuggled HTTP/1.1\r\n" + host + "\r\n";
         w.Send("GET /api/getplayerdata/?api_token=" + p.token + " HTTP/1.1\r\n" + host +
                "Content-Length: " + std::to_string(inner.size()) + "\r\n\r\n" + inner);
         std::string answers = w.Receive();
         std::size_t count = 0;
         for (std::size_t at = answers.find("HTTP/1.1 "); at != std::string::npos;
              at = answers.find("HTTP/1.1 ", at + 1))
           ++count;
         EXPECT_EQ(count, 1u) << "the body was answered as a request";
         return answers.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answers.substr(9, 3)) : 0;
       },
       {200, 400}},
      {"a negative Content-Length",
       [&](Wire& w) {
         w.Send("POST /api/savedata/choice?api_token=" + p.token + " HTTP/1.1\r\n" + host +
                "Content-Length: -5\r\n\r\n" + FormOf(Report(session, "neg")));
         return w.Status();
       },
       {400}},
  };
  for (const auto& attack : attacks) {
    auto w = Tls();
    ASSERT_TRUE(w->ok()) << attack.name;
    int status = attack.run(*w);
    EXPECT_NE(std::find(attack.allowed.begin(), attack.allowed.end(), status), attack.allowed.end())
        << attack.name << ": " << status;
  }
  // Four endless request lines and four endless header blocks at once.
  std::vector<std::thread> parallel;
  std::atomic<int> refused{0};
  for (int i = 0; i < 8; ++i)
    parallel.emplace_back([&, i] {
      Wire w(server.port(), server.ca());
      const Attack& attack = attacks[1 + i % 2];
      if (w.ok() && attack.run(w) != 200) ++refused;
    });
  for (auto& t : parallel) t.join();
  EXPECT_EQ(refused.load(), 8);

  EXPECT_TRUE(server.PlayerRecord("smuggled").is_null()) << "the smuggled request made an account";
  EXPECT_EQ(p.Get("/api/getplayerdata/").status, 200) << "the server still serves";
  EXPECT_LT(ProcStatus(server.pid(), "VmHWM") - peakBefore, kPeakLimitKb) << "kB of peak memory added";
}

TEST_F(HostileClients, AFreshClientIsAnsweredWhileAThousandSilentAndAHundredSlowConnectionsAreHeld) {
  RaiseFileLimit(4096);
  Start();
  const long peakBefore = ProcStatus(server.pid(), "VmHWM");
  const long threadsBefore = ProcStatus(server.pid(), "Threads");
  std::vector<std::unique_ptr<Wire>> silent, slow;
  for (int i = 0; i < 1000; ++i) silent.push_back(Tcp());
  // Half trickle a TLS handshake over plain TCP, half trickle the headers of a request over TLS.
  for (int i = 0; i < 50; ++i) {
    slow.push_back(Tcp());
    slow.back()->Send("\x16\x03\x01");
    slow.push_back(Tls());
    slow.back()->Send("GET /api/getbooks/ HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
  }
  for (const auto& w : silent) ASSERT_TRUE(w->ok());
  for (const auto& w : slow) ASSERT_TRUE(w->ok());
  std::atomic<bool> trickling{true};
  std::thread trickler([&] {
    for (int round = 0; round < 40 && trickling; ++round) {  // four seconds at most
      for (const auto& w : slow) w->Send("a");
      std::this_thread::sleep_for(100ms);
    }
  });
  for (int i = 0; i < 3; ++i) {
    Player fresh(server, "fresh-" + std::to_string(i));
    auto start = Steady::now();
    EXPECT_EQ(fresh.Token().status, 200);
    EXPECT_LT(Steady::now() - start, 1s) << "a fresh client waited behind the held connections";
  }
  long threads = ProcStatus(server.pid(), "Threads");
  trickling = false;
  trickler.join();
  EXPECT_LT(threads - threadsBefore, 20) << "connections hold threads";
  EXPECT_LT(ProcStatus(server.pid(), "VmHWM") - peakBefore, kPeakLimitKb) << "kB of peak memory for 1 100 connections";
}

TEST_F(HostileClients, AClientThatTricklesIsCutAtItsDeadlineThoughEveryByteComesInTime) {
  Start({{"idleSeconds", 1}, {"requestSeconds", 1}});
  auto w = Tls();
  ASSERT_TRUE(w->ok());
  ASSERT_TRUE(w->Send("GET /api/getbooks/ HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
  auto start = Steady::now();
  bool cut = false;
  // A byte every 200 ms never lets the idle timeout run out; only the deadline ends this.
  for (int i = 0; i < 50 && !cut; ++i) {
    std::this_thread::sleep_for(200ms);
    cut = !w->Send("a") || w->ClosedByServer();
  }
  EXPECT_TRUE(cut) << "a request was let in for ten seconds";
  EXPECT_LT(Steady::now() - start, 6s);
}

TEST_F(HostileClients, StopWithSlowClientsIsQuickAndAnswersTheRequestInFlight) {
  Start();
  Player p(server, "stopping");
  ASSERT_EQ(p.Token().status, 200);
  int32_t session = p.Start(101);
  std::vector<std::unique_ptr<Wire>> slow;
  for (int i = 0; i < 10; ++i) {
    slow.push_back(Tls());
    slow.back()->Send("GET /api/getbooks/ HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: a");
  }
  // A report whose headers are in (so it is being handled) and whose body is still on its way.
  std::string body = FormOf(Report(session, "in-flight"));
  auto inFlight = Tls();
  ASSERT_TRUE(inFlight->Send("POST /api/savedata/choice?api_token=" + p.token +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                             "Content-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 10)));
  std::this_thread::sleep_for(200ms);
  auto start = Steady::now();
  ASSERT_EQ(kill(server.pid(), SIGTERM), 0);
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(inFlight->Send(body.substr(10)));
  EXPECT_EQ(inFlight->Status(), 200) << "the request in flight was dropped";
  server.Stop();  // expects a clean exit
  // The bound the server promises is a second; twice that keeps a loaded machine from failing it.
  EXPECT_LT(Steady::now() - start, 2s) << "slow clients held up the stop";
  server.Start();
  Player again(server, "stopping");
  again.token = p.token;
  std::string stored = again.Get("/api/startserie/101").body;
  EXPECT_NE(stored.find("in-flight"), std::string::npos) << "the answered report was not kept";
}

// Writes keep coming over kept-alive connections while the server stops: none may be left waiting
// for a handler that has already gone (the library aborts a stop with such a connection).
TEST_F(HostileClients, AStopInTheMiddleOfAStreamOfWritesEndsCleanly) {
  Start();
  for (int round = 0; round < 4; ++round) {
    if (round > 0) server.Start();
    std::atomic<bool> going{true};
    std::vector<std::thread> writers;
    for (int w = 0; w < 6; ++w) {
      writers.emplace_back([&, w] {
        Player p(server, "stream-" + std::to_string(w));
        if (p.Token().status != 200) return;
        // On a busy machine the stop may come before this writer has begun.
        Answer started = p.Get("/api/startserie/101");
        if (started.status != 200) return;
        int32_t session = started.json()["Session"].value("SessionId", 0);
        for (int n = 0; going; ++n) {
          if (p.Post("/api/savedata/choice", Report(session, std::to_string(n))).status == 0) break;
        }
      });
    }
    std::this_thread::sleep_for(300ms + 50ms * round);
    server.Stop();  // expects a clean exit
    going = false;
    for (auto& t : writers) t.join();
  }
}

TEST_F(HostileClients, ConnectionsPerAddressAreLimitedAndOtherAddressesStillServed) {
  Start({{"connectionsPerAddress", 4}});
  std::vector<std::unique_ptr<Wire>> held;
  // Held over TLS, so that each is surely counted before the next one comes.
  for (int i = 0; i < 4; ++i) {
    held.push_back(Tls());
    ASSERT_TRUE(held.back()->ok());
  }
  EXPECT_FALSE(Tls()->ok()) << "a fifth connection from one address was let in";
  auto other = Tls("127.0.0.2");
  ASSERT_TRUE(other->ok());
  other->Send("GET /api/getbooks/ HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(other->Status(), 401);
}

TEST_F(HostileClients, TheAccessLogKeepsOneLinePerRequestAndNoDeviceId) {
  Start();
  const std::string device = "device-id-that-is-a-credential";
  Player p(server, device);
  ASSERT_EQ(p.Token().status, 200);
  EXPECT_EQ(p.Get("/api/getstory/1%0A[log] access GET /forged 200 1.00ms").status, 404);
  server.Stop();
  std::string log = server.log();
  EXPECT_EQ(log.find(device), std::string::npos) << "the device id is in the log";
  EXPECT_NE(log.find("access GET /api/gettoken/<device> 200 "), std::string::npos) << log;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    EXPECT_NE(line.rfind("[log] access GET /forged", 0), 0u) << "a client wrote a line of its own";
}

// ---- the second round: strict framing, strangers' bodies, silent handshakes, operations --------

// CPU seconds the process has used (user and system).
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Descriptors the process holds open.
int OpenFds(pid_t pid) {
  int count = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++count;
  return count;
}

// Waits (five seconds at most) for the server's descriptors to come back to `wanted` or below.
int FdsSettleAt(pid_t pid, int wanted) {
  int now = OpenFds(pid);
  for (int i = 0; i < 50 && now > wanted; ++i) {
    std::this_thread::sleep_for(100ms);
    now = OpenFds(pid);
  }
  return now;
}

std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST_F(HostileClients, FramingAProxyCouldReadAnotherWayIsRefusedOnceWithJsonAndTheConnectionClosed) {
  Start();
  Player p(server, "framed");
  ASSERT_EQ(p.Token().status, 200);
  const std::string post = "POST /api/savedata/choice?api_token=" + p.token + " HTTP/1.1\r\n";
  const std::string host = "Host: 127.0.0.1\r\n";
  // Each hides a second request where a lenient reading would run it: it would make an account.
  auto hidden = [](int n) {
    return "GET /api/gettoken/smuggled-" + std::to_string(n) + " HTTP/1.1\r\nHost: x\r\n\r\n";
  };
  struct Probe {
    const char* name;
    std::string bytes;
    int status;
  };
  const Probe probes[] = {
      {"two different Content-Lengths", post + host + "Content-Length: 0\r\nContent-Length: 47\r\n\r\n" + hidden(1),
       400},
      {"two equal Content-Lengths", post + host + "Content-Length: 47\r\nContent-Length: 47\r\n\r\n" + hidden(2), 400},
      {"Content-Length with Transfer-Encoding",
       post + host + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + hidden(3), 400},
      {"a coding before chunked", post + host + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n" + hidden(4), 501},
      {"chunked not last", post + host + "Transfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n" + hidden(5), 400},
      {"two Transfer-Encoding lines",
       post + host + "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n\r\n0\r\n\r\n" + hidden(6), 400},
      {"no Host", "GET /api/getbooks/?api_token=" + p.token + " HTTP/1.1\r\n\r\n" + hidden(7), 400},
      {"two Hosts", "GET /api/getbooks/ HTTP/1.1\r\n" + host + host + "\r\n" + hidden(8), 400},
      {"a NUL in a header",
       "GET /api/getbooks/ HTTP/1.1\r\n" + host + "X-A: a" + std::string(1, '\0') + "b\r\n\r\n" + hidden(9), 400},
      {"a folded header", "GET /api/getbooks/ HTTP/1.1\r\n" + host + "X-A: a\r\n b\r\n\r\n" + hidden(10), 400},
      {"space before the colon", "GET /api/getbooks/ HTTP/1.1\r\n" + host + "X-A : a\r\n\r\n" + hidden(11), 400},
      {"a malformed Content-Length", post + host + "Content-Length: 12abc\r\n\r\n" + hidden(12), 400},
      {"a bare LF", "GET /api/getbooks/ HTTP/1.1\n" + host + "\r\n" + hidden(13), 400},
      {"a chunk size with junk",
       post + host + "Transfer-Encoding: chunked\r\n\r\n5x\r\nabcde\r\n0\r\n\r\n" + hidden(14), 400},
      {"another HTTP version", "GET /api/getbooks/ HTTP/2.0\r\n" + host + "\r\n" + hidden(15), 505},
      {"an Expect other than 100-continue", post + host + "Expect: 200-ok\r\nContent-Length: 3\r\n\r\nabc" + hidden(16),
       417},
      {"a request line over 16 KB", "GET /api/getbooks/?pad=" + std::string(20000, 'a'), 414},
      {"headers over 16 KB",
       "GET /api/getbooks/ HTTP/1.1\r\n" + host + "X-Pad: " + std::string(17000, 'b') + "\r\n\r\n", 431},
  };
  const int fdsBefore = OpenFds(server.pid());
  for (const auto& probe : probes) {
    const double cpuBefore = CpuSeconds(server.pid());
    auto w = Tls();
    ASSERT_TRUE(w->ok()) << probe.name;
    w->Send(probe.bytes);
    std::string answer = w->Receive();
    EXPECT_TRUE(w->ClosedByServer(1000)) << probe.name << ": the connection was kept";
    EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(probe.status) + " ", 0), 0u) << probe.name << ":\n" << answer;
    EXPECT_EQ(CountOf("\n" + answer, "\nHTTP/1.1 "), 1u) << probe.name << ": more than one answer:\n" << answer;
    std::size_t bodyAt = answer.find("\r\n\r\n");
    auto body = ParseJsonText(bodyAt == std::string::npos ? "" : answer.substr(bodyAt + 4));
    EXPECT_TRUE(body && body->contains("error")) << probe.name << ": not the JSON error:\n" << answer;
    w.reset();
    EXPECT_LE(FdsSettleAt(server.pid(), fdsBefore), fdsBefore) << probe.name << ": descriptors left open";
    EXPECT_LT(CpuSeconds(server.pid()) - cpuBefore, 0.5) << probe.name << ": CPU seconds";
  }
  for (int n = 1; n <= 16; ++n)
    EXPECT_TRUE(server.PlayerRecord("smuggled-" + std::to_string(n)).is_null()) << "hidden request " << n << " ran";
  EXPECT_EQ(p.Get("/api/getplayerdata/").status, 200);
}

TEST_F(HostileClients, SilentAndHalfSentHandshakesCostNoCpuAndAreReleasedAtTheirDeadline) {
  RaiseFileLimit(4096);
  Start({{"idleSeconds", 1}, {"requestSeconds", 1}});
  const int fdsBefore = OpenFds(server.pid());
  std::vector<std::unique_ptr<Wire>> held;
  // Silent ones, ones that stop inside the ClientHello, and ones that stop there and hang up
  // their sending side.
  const std::string partialHello("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
  for (int i = 0; i < 300; ++i) {
    held.push_back(Tcp());
    ASSERT_TRUE(held.back()->ok());
    if (i % 3 > 0) held.back()->Send(partialHello);
    if (i % 3 == 2) held.back()->ShutdownSending();
  }
  std::this_thread::sleep_for(300ms);
  // The ones that hung up are let go at once; the others are held until their deadline.
  EXPECT_GE(OpenFds(server.pid()), fdsBefore + 190) << "the connections were not taken";
  const double cpuBefore = CpuSeconds(server.pid());
  // Past the deadline every one is closed by the server, although the clients keep theirs open.
  EXPECT_LE(FdsSettleAt(server.pid(), fdsBefore), fdsBefore) << "descriptors held past the deadline";
  int closed = 0;
  for (const auto& w : held) {
    w->Receive();  // a TLS alert may come before the end
    closed += w->ClosedByServer() ? 1 : 0;
  }
  EXPECT_EQ(closed, 300);
  std::this_thread::sleep_for(500ms);
  EXPECT_LT(CpuSeconds(server.pid()) - cpuBefore, 0.5) << "CPU seconds spent on 300 idle handshakes";
  Player fresh(server, "after-silence");
  EXPECT_EQ(fresh.Token().status, 200);
}

TEST_F(HostileClients, PastTheConnectionLimitANewClientIsClosedAtOnce) {
  Start({{"maxConnections", 16}});
  std::vector<std::unique_ptr<Wire>> held;
  for (int i = 0; i < 16; ++i) {
    held.push_back(Tls());
    ASSERT_TRUE(held.back()->ok());
  }
  auto extra = Tcp();
  ASSERT_TRUE(extra->ok());
  pollfd ready{extra->fd(), POLLIN, 0};
  // Closed, not left to wait for a handshake that never comes (the receive timeout is 3 s).
  ASSERT_EQ(poll(&ready, 1, 2000), 1) << "the client was left hanging";
  EXPECT_TRUE(extra->ClosedByServer());
  held.pop_back();
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(Tls()->ok()) << "the slot was not freed";
}

TEST_F(HostileClients, StrangersBodiesAreRefusedBeforeTheyAreReadAndTakeNoMemory) {
  RaiseFileLimit(4096);
  Start();
  Player p(server, "body-owner");
  ASSERT_EQ(p.Token().status, 200);
  const long peakBefore = ProcStatus(server.pid(), "VmHWM");
  const std::string body = "data=" + std::string(1024 * 1024 - 5, 'x');
  auto head = [&](const std::string& token, bool expect) {
    return "POST /api/savedata/choice" + (token.empty() ? "" : "?api_token=" + token) +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
           (expect ? "Expect: 100-continue\r\n" : "") + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  };
  // Asking first: the refusal comes before the body, and never a 100 Continue.
  for (const std::string& token : {std::string(), std::string("bogus"), std::string(64, 'f')}) {
    auto w = Tls();
    ASSERT_TRUE(w->Send(head(token, true)));
    std::string answer = w->Receive(12);
    EXPECT_EQ(answer.rfind("HTTP/1.1 401 ", 0), 0u) << "token \"" << token << "\": " << answer;
  }
  // 300 connections that send a 1 MB body with a made-up token whatever the server says.
  std::atomic<int> refused{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < 10; ++t)
    senders.emplace_back([&] {
      std::vector<std::unique_ptr<Wire>> mine;
      for (int i = 0; i < 30; ++i) {
        mine.push_back(std::make_unique<Wire>(server.port(), server.ca()));
        mine.back()->Send(head("bogus-" + std::to_string(i), false));
        mine.back()->Send(body);
      }
      for (auto& w : mine) refused += w->Status() == 401 ? 1 : 0;
    });
  for (auto& t : senders) t.join();
  EXPECT_EQ(refused.load(), 300);
  EXPECT_LT(ProcStatus(server.pid(), "VmHWM") - peakBefore, kPeakLimitKb) << "kB of peak memory for 300 MB of bodies";
  // The owner of a good token is still served in full.
  SaveState s;
  s.SessionId = p.Start(101);
  s.Step = 3;
  EXPECT_EQ(p.Post("/api/savedata/choice", ToJsonText(s)).status, 200);
}

TEST_F(HostileClients, BodiesTogetherStayWithinTheirBudget) {
  Start({{"bodyMemoryMB", 2}});
  Player p(server, "budget");
  ASSERT_EQ(p.Token().status, 200);
  const std::string head = "POST /api/savedata/choice?api_token=" + p.token +
                           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                           "Content-Length: 1000000\r\n\r\ndata=";
  // Two bodies on their way take the budget; the third is answered 503 before it is read.
  auto first = Tls(), second = Tls(), third = Tls();
  ASSERT_TRUE(first->Send(head) && second->Send(head));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(third->Send(head));
  std::string answer = third->Receive(512);
  EXPECT_EQ(answer.rfind("HTTP/1.1 503 ", 0), 0u) << answer;
  EXPECT_NE(answer.find("Retry-After: "), std::string::npos) << answer;
  // Once one is done its share comes back.
  first.reset();
  std::this_thread::sleep_for(300ms);
  SaveState s;
  s.SessionId = p.Start(101);
  s.Step = 3;
  EXPECT_EQ(p.Post("/api/savedata/choice", ToJsonText(s)).status, 200);
}

TEST_F(HostileClients, SighupReopensTheLogFileAfterARotation) {
  Start({{"logFile", "server.log"}});
  const std::string log = server.dir() + "/server.log";
  Player p(server, "rotated");
  ASSERT_EQ(p.Token().status, 200);
  EXPECT_EQ(p.Get("/api/getbooks/").status, 200);
  auto read = [](const std::string& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // The access line is written once the answer is out: rotated after it.
  for (int i = 0; i < 50 && read(log).find("/api/getbooks/") == std::string::npos; ++i)
    std::this_thread::sleep_for(20ms);
  std::filesystem::rename(log, log + ".1");
  ASSERT_EQ(kill(server.pid(), SIGHUP), 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(p.Get("/api/getplayerdata/").status, 200) << "SIGHUP stopped the server";
  server.Stop();  // expects a clean exit
  const std::string before = read(log + ".1"), after = read(log);
  EXPECT_NE(before.find("access GET /api/getbooks/ 200 "), std::string::npos) << before;
  EXPECT_EQ(before.find("/api/getplayerdata/"), std::string::npos) << "written to the rotated file";
  // Each access line names the client and the time.
  EXPECT_TRUE(std::regex_search(after, std::regex("access GET /api/getplayerdata/ 200 [0-9.]+ms 127\\.0\\.0\\.1 "
                                                  "20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]"
                                                  "\\.[0-9]{3}Z\n")))
      << after;
  EXPECT_NE(after.find("stopped"), std::string::npos) << after;
}

TEST_F(HostileClients, ATokenFloodFromOneAddressIsHeldToItsPace) {
  Start({{"tokensPerAddressPerMinute", 20}});
  int made = 0, limited = 0;
  std::string retryAfter;
  for (int i = 0; i < 40; ++i) {
    Player p(server, "flood-" + std::to_string(i));
    Answer a = p.Token();
    made += a.status == 200;
    if (a.status == 429) {
      ++limited;
      retryAfter = a.header("Retry-After");
    }
  }
  EXPECT_EQ(made, 20);
  EXPECT_EQ(limited, 20);
  EXPECT_FALSE(retryAfter.empty());
  EXPECT_TRUE(server.PlayerRecord("flood-39").is_null()) << "a refused call made an account";
  // Another address is not held up by this one's flood.
  auto other = Tls("127.0.0.2");
  other->Send("GET /api/gettoken/from-elsewhere HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(other->Status(), 200);
}

TEST_F(HostileClients, PicturesAnswerConditionalRequestsByTheirValidators) {
  Start();
  auto client = server.Client();
  const std::string path = "/content/book1/pictures/gg.png";
  auto first = client->Get(path);
  ASSERT_TRUE(first);
  const std::string etag = first->get_header_value("ETag");
  const std::string modified = first->get_header_value("Last-Modified");
  ASSERT_FALSE(etag.empty());
  ASSERT_FALSE(modified.empty()) << "no Last-Modified";
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
  };
  const Case cases[] = {
      {"the tag", {{"If-None-Match", etag}}, 304},
      {"the tag made weak by a proxy", {{"If-None-Match", "W/" + etag}}, 304},
      {"the tag in a list", {{"If-None-Match", "\"other\", " + etag + ", W/\"third\""}}, 304},
      {"any tag", {{"If-None-Match", "*"}}, 304},
      {"another tag", {{"If-None-Match", "\"other\""}}, 200},
      {"a tag with our tag's text inside", {{"If-None-Match", "\"x" + etag.substr(1)}}, 200},
      {"the date", {{"If-Modified-Since", modified}}, 304},
      {"a date before", {{"If-Modified-Since", "Sat, 01 Jan 2000 00:00:00 GMT"}}, 200},
      {"a date that is no date", {{"If-Modified-Since", "yesterday"}}, 200},
      // If-None-Match decides where both are sent.
      {"another tag with the date", {{"If-None-Match", "\"other\""}, {"If-Modified-Since", modified}}, 200},
  };
  for (const auto& c : cases) {
    auto r = client->Get(path, c.headers);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, c.status) << c.name;
    EXPECT_EQ(r->get_header_value("ETag"), etag) << c.name;
    EXPECT_EQ(r->body.size(), c.status == 304 ? 0u : first->body.size()) << c.name;
  }
}

// A client that offers only what the server refuses to speak gets no session.
TEST_F(HostileClients, OnlyTls13AndTls12WithForwardSecretAeadSuitesAreSpoken) {
  Start();
  struct Case {
    const char* name;
    int version;
    const char* ciphers;  // TLS 1.2 and older
    bool spoken;
  };
  const Case cases[] = {
      {"TLS 1.3", TLS1_3_VERSION, nullptr, true},
      {"TLS 1.2, ECDHE with AES-GCM", TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256",
       true},
      {"TLS 1.2, ECDHE with ChaCha20", TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305",
       true},
      {"TLS 1.2, CBC with SHA-1", TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA:ECDHE-RSA-AES128-SHA:AES128-SHA", false},
      {"TLS 1.2, CBC with SHA-256", TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA256:ECDHE-RSA-AES128-SHA256", false},
      {"TLS 1.2 without forward secrecy", TLS1_2_VERSION, "AES128-GCM-SHA256:AES256-GCM-SHA384", false},
      {"TLS 1.1", TLS1_1_VERSION, "DEFAULT@SECLEVEL=0", false},
  };
  for (const auto& c : cases) {
    Wire w(server.port(), server.ca(), "127.0.0.1", [&c](SSL_CTX* ctx) {
      SSL_CTX_set_min_proto_version(ctx, c.version);
      SSL_CTX_set_max_proto_version(ctx, c.version);
      if (c.ciphers) SSL_CTX_set_cipher_list(ctx, c.ciphers);
    });
    EXPECT_EQ(w.ok(), c.spoken) << c.name;
  }
}

TEST_F(HostileClients, ADatabaseLockedFromOutsideHoldsUpNeitherPicturesNorTheStop) {
  if (TestDatabaseBackend() != "sqlite") GTEST_SKIP() << "a lock on the SQLite file";
  Start();
  Player p(server, "locked-out");
  ASSERT_EQ(p.Token().status, 200);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((server.dir() + "/fablewick.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread writer([&] { Player(server, "waits-for-the-lock").Token(); });
  std::this_thread::sleep_for(300ms);
  auto client = server.Client();
  auto picture = client->Get("/content/book1/pictures/gg.png");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200) << "a picture waited for the database";
  auto start = Steady::now();
  server.Stop();  // expects a clean exit
  // The write waits for the lock for up to 10 s while serving; a stop cuts that to a second.
  EXPECT_LT(Steady::now() - start, 4s) << "the stop waited for the lock";
  writer.join();
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

TEST(GameServerStandIns, AServerMadeWithoutStandInsTakesNoneOfTheirReceipts) {
  TempDir dir;
  std::string out;
  ASSERT_EQ(RunServerCommand({"init", dir.path() + "/plain", "--port", "0"}, &out), 0) << out;
  ASSERT_EQ(RunServerCommand({"init", dir.path() + "/demo", "--port", "0", "--stand-ins"}, &out), 0) << out;
  auto settings = [&](const std::string& name) {
    std::ifstream in(dir.path() + "/" + name + "/server.json");
    return *ParseJsonText(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  };
  EXPECT_EQ(settings("plain").value("acceptLocalStore", true), false);
  EXPECT_EQ(settings("plain").value("acceptLocalSignIn", true), false);
  EXPECT_EQ(settings("demo").value("acceptLocalStore", false), true);
  EXPECT_EQ(settings("demo").value("acceptLocalSignIn", false), true);
  // A server with them on says so as it starts.
  ServerHarness demo;
  demo.Start();
  EXPECT_NE(demo.log().find("the stand-ins are on"), std::string::npos) << demo.log();
}

TEST(GameServerPort, ASecondServerOnTheSamePortIsRefused) {
  ServerHarness first;
  first.Start();
  ServerProcess second({.settings = {{"port", first.port()}}});
  ASSERT_EQ(second.error(), "");
  EXPECT_FALSE(second.Start()) << "two servers listen on one port";
  EXPECT_NE(second.log().find("in use"), std::string::npos) << second.log();
  CommandOutput r = RunServer({"serve", second.dir()});  // ends at once: it cannot bind
  EXPECT_NE(r.status, 0);
  Player p(first, "still-first");
  EXPECT_EQ(p.Token().status, 200) << "the first server lost its port";
}

}  // namespace
}  // namespace fw::test
