// What the operator runs the server with: the health, readiness and metrics endpoints and who may
// see them, the client's address behind a trusted proxy, the service manager's notifications and
// the settings file's errors.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "gameserver/server_harness.h"

namespace fw::test {
namespace {

// Opens its own client for one request and sends no token. When the connection gives no answer it
// returns the default Answer, whose status 0 equals no HTTP status, so the caller's comparison
// fails and a missing result is not dereferenced.
Answer GetFrom(const ServerProcess& server, const std::string& path, const httplib::Headers& headers = {}) {
  auto client = SecureClient(server);
  auto r = client->Get(path.c_str(), headers);
  if (!r) return {};
  return {r->status, r->body, r->headers};
}

TEST(Operations, HealthReadinessAndMetricsAnswerLoopbackWithCounters) {
  ServerHarness server;
  server.Start();
  Player p(server, "ops-metrics");
  ASSERT_EQ(p.Token().status, 200);
  ASSERT_EQ(p.Get("/api/getplayerdata/").status, 200);
  ASSERT_EQ(p.Get("/api/getstory/999").status, 404);

  EXPECT_EQ(GetFrom(server, "/healthz").status, 200);
  EXPECT_EQ(GetFrom(server, "/readyz").status, 200);
  Answer metrics = GetFrom(server, "/metrics");
  ASSERT_EQ(metrics.status, 200);
  EXPECT_EQ(metrics.header("Content-Type").rfind("text/plain; version=0.0.4", 0), 0u);
  // Each text is a regular expression, so the literal braces and the plus of "+Inf" are escaped.
  // It must fill a whole line, from a line start to "\n": a counter standing at 12 does not pass
  // for 1. The expected ones follow from the single gettoken, getplayerdata and getstory calls
  // above.
  for (const char* line :
       {R"(fablewick_requests_total\{endpoint="/api/getplayerdata",status="200"\} 1)",
        R"(fablewick_requests_total\{endpoint="/api/getstory",status="404"\} 1)",
        R"(fablewick_request_seconds_bucket\{endpoint="/api/gettoken",le="\+Inf"\} 1)",
        R"(fablewick_request_seconds_count\{endpoint="/api/gettoken"\} 1)", R"(fablewick_open_connections [1-9])",
        R"(fablewick_commit_group_writes_count [1-9])", R"(fablewick_database_errors_total 0)"})
    EXPECT_TRUE(std::regex_search(metrics.body, std::regex(std::string("(^|\n)") + line + "\n"))) << line << "\n"
                                                                                                  << metrics.body;
  // The device id of gettoken is a credential and never a label.
  EXPECT_EQ(metrics.body.find("ops-metrics"), std::string::npos);
}

TEST(Operations, OperatorEndpointsAreHiddenFromAddressesNotAllowed) {
  ServerHarness server;
  server.PatchSettings({{"opsAllowed", {"10.0.0.0/8", "fd00::/8"}}});
  server.Start();
  for (const char* path : {"/healthz", "/readyz", "/metrics"}) EXPECT_EQ(GetFrom(server, path).status, 404) << path;
  // A forwarded address from a peer that is not a trusted proxy changes nothing.
  EXPECT_EQ(GetFrom(server, "/metrics", {{"X-Forwarded-For", "10.1.2.3"}}).status, 404);
}

// One row of the proxy table. gtest finds PrintTo through the argument's type and prints the
// case's name in a failure instead of the bytes of the struct.
struct ProxyCase {
  const char* name;
  std::vector<std::string> trusted;
  const char* forwardedFor;
  const char* logged;  // the client address of the access line
  friend void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.name; }
};

class BehindProxy : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(BehindProxy, AccessLogNamesTheClientOnlyAsATrustedProxyTellsIt) {
  const ProxyCase& c = GetParam();
  ServerHarness server;
  server.PatchSettings({{"trustedProxies", c.trusted}});
  server.Start();
  httplib::Headers headers;
  if (*c.forwardedFor) headers.emplace("X-Forwarded-For", c.forwardedFor);
  ASSERT_EQ(GetFrom(server, "/api/gettoken/proxy-case", headers).status, 200);
  // The log is read once the process has ended, when no access line can still be on its way.
  server.Stop();
  std::string expected = std::string("access GET /api/gettoken/<device> 200 ");
  std::regex line(expected + "[0-9.]+ms " + std::regex_replace(c.logged, std::regex(R"([.\[\]])"), R"(\$&)") +
                  " [0-9]{4}-");
  EXPECT_TRUE(std::regex_search(server.log(), line)) << c.logged << "\n" << server.log();
}

INSTANTIATE_TEST_SUITE_P(
    Proxy, BehindProxy,
    ::testing::Values(ProxyCase{"NoProxySettingIgnoresTheHeader", {}, "203.0.113.7", "127.0.0.1"},
                      ProxyCase{"TrustedProxyGivesTheClient", {"127.0.0.1"}, "203.0.113.7", "203.0.113.7"},
                      // The left part is whatever the client sent: only the hops of trusted proxies count.
                      ProxyCase{"ForgedLeftPartIgnored",
                                {"127.0.0.0/8", "10.0.0.0/8"},
                                "6.6.6.6, 203.0.113.7, 10.0.0.2",
                                "203.0.113.7"},
                      ProxyCase{"GarbageStopsAtTheProxy", {"127.0.0.1"}, "not-an-address", "127.0.0.1"},
                      ProxyCase{"IPv6Client", {"127.0.0.1"}, "2001:db8::5", "2001:db8::5"}),
    [](const auto& info) { return std::string(info.param.name); });

// Holds `n` TLS connections open to the server; returns how many it answered.
int AnsweredOfOpenConnections(const ServerProcess& server, int n, const httplib::Headers& headers) {
  // The vector owns the clients until the function returns. Were each one local to the loop, its
  // connection would close before the next opened and the limit would not be reached.
  std::vector<std::unique_ptr<httplib::SSLClient>> clients;
  int answered = 0;
  for (int i = 0; i < n; ++i) {
    clients.push_back(SecureClient(server));
    // Bounds the wait on a connection that the server accepts but does not answer; such a request
    // yields a null result and is not counted.
    clients.back()->set_read_timeout(5);
    auto r = clients.back()->Get("/api/gettoken/limit-" + std::to_string(i), headers);
    if (r && r->status == 200) ++answered;
  }
  return answered;
}

TEST(Operations, PerAddressLimitCountsClientsNotTheTrustedProxy) {
  ServerHarness direct;
  direct.PatchSettings({{"connectionsPerAddress", 3}});
  direct.Start();
  EXPECT_EQ(AnsweredOfOpenConnections(direct, 6, {}), 3);

  ServerHarness proxied;
  proxied.PatchSettings({{"connectionsPerAddress", 3}, {"trustedProxies", {"127.0.0.1"}}});
  proxied.Start();
  // Many clients through one proxy: its connections are not one client's.
  EXPECT_EQ(AnsweredOfOpenConnections(proxied, 6, {}), 6);
}

// A datagram socket standing in for the service manager's.
class NotifySocket {
 public:
  NotifySocket() : path_(dir_.path() + "/notify") {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // sun_path is a short fixed array; snprintf stays within it and ends it with a zero byte.
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path_.c_str());
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The receive timeout is what lets Await give up and return "": recv then fails and its result
    // is not positive.
    timeval wait{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~NotifySocket() { close(fd_); }
  const std::string& path() const { return path_; }
  // The next message that contains `what` ("" when none comes within 10 s).
  std::string Await(const std::string& what) {
    // A datagram arrives whole, one message per recv. Messages without `what` are read and
    // dropped, so a test has to await its messages in the order the server sends them.
    char buffer[512];
    for (;;) {
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return "";
      std::string message(buffer, static_cast<std::size_t>(n));
      if (message.find(what) != std::string::npos) return message;
    }
  }

 private:
  // Declared before path_ because members are initialised in this order and path_ is built from
  // the folder's path.
  TempDir dir_;
  std::string path_;
  int fd_ = -1;
};

TEST(Operations, ServiceManagerHearsReadyWatchdogAndStopping) {
  // Created before the server, so the socket is bound when the server starts, and destroyed after
  // it.
  NotifySocket manager;
  ServerHarness server;
  // The server process takes its environment from this one at the start, so both variables are set
  // before Start and removed right after, or later servers of this test program would inherit
  // them.
  setenv("NOTIFY_SOCKET", manager.path().c_str(), 1);
  // 400000 microseconds are 0.4 s, so two watchdog messages fit easily into the 10 s that Await
  // allows.
  setenv("WATCHDOG_USEC", "400000", 1);
  server.Start();
  unsetenv("NOTIFY_SOCKET");
  unsetenv("WATCHDOG_USEC");
  EXPECT_NE(manager.Await("READY=1"), "");
  EXPECT_NE(manager.Await("WATCHDOG=1"), "");
  EXPECT_NE(manager.Await("WATCHDOG=1"), "") << "the watchdog is fed once only";
  server.Stop();
  EXPECT_NE(manager.Await("STOPPING=1"), "");
}

std::string Slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Operations, RenewedCertificateComesFromTheSameCaAndServeWarnsBeforeItExpires) {
  ServerHarness server;
  const std::string ca = Slurp(server.ca()), cert = Slurp(server.dir() + "/server.pem");
  // This run with the certificate of init comes before the renewal: the log keeps growing over the
  // restarts, and after the short certificate has been served it would contain the warning.
  server.Start();
  server.Stop();
  EXPECT_EQ(server.log().find("expires in"), std::string::npos) << "a certificate of 825 days needs no warning";

  CommandOutput renew = RunServer({"certs", "renew", server.dir(), "--days", "10"});
  ASSERT_EQ(renew.status, 0) << renew.err;
  EXPECT_NE(Slurp(server.dir() + "/server.pem"), cert);
  EXPECT_EQ(Slurp(server.ca()), ca);
  server.Start();
  // The reader's CA and address check take the new certificate.
  EXPECT_EQ(GetFrom(server, "/healthz").status, 200);
  server.Stop();
  // With 10 days asked for, slightly less than 10 days remain when the server looks, so the whole
  // number may come out as 9 or 10.
  EXPECT_TRUE(
      std::regex_search(server.log(), std::regex("expires in (9|10) days: renew it \\(fablewick-server certs renew")))
      << server.log();
}

TEST(Operations, LinesCarryTheirPriorityOnlyWhenStandardErrorIsTheJournal) {
  ServerHarness server;
  server.Start();
  server.Stop();
  EXPECT_EQ(server.log().find("<6>"), std::string::npos) << "a priority on a plain standard error";
  // The journal's stream, as systemd names it: the device and inode of standard error (the log
  // file the harness appends to, the same at the next start).
  struct stat st {};
  ASSERT_EQ(stat((server.dir() + "/server.log").c_str(), &st), 0);
  // The log is appended to, so its size now marks where the second run's lines begin.
  const std::size_t before = server.log().size();
  setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
  // With loopback outside the allowed range the health request is answered 404, which is the
  // access line looked for below.
  server.PatchSettings({{"opsAllowed", {"10.0.0.0/8"}}});
  server.Start();
  unsetenv("JOURNAL_STREAM");
  EXPECT_EQ(GetFrom(server, "/healthz").status, 404);
  server.Stop();
  const std::string log = server.log().substr(before);
  EXPECT_TRUE(std::regex_search(log, std::regex("(^|\n)<6>\\[log\\] access GET /healthz 404 "))) << log;
  // `at` stands on the first character of a line and moves to just past the next newline. The
  // break leaves the loop when no newline follows; without it npos + 1 would wrap to 0 and start
  // the log again.
  for (std::size_t at = 0; at < log.size(); at = log.find('\n', at) + 1) {
    if (log.find('\n', at) == std::string::npos) break;
    EXPECT_TRUE(log.compare(at, 1, "<") == 0 && std::isdigit(static_cast<unsigned char>(log[at + 1])) &&
                log[at + 2] == '>')
        << "a line without its priority: " << log.substr(at, log.find('\n', at) - at);
  }
}

struct SettingsCase {
  const char* name;
  const char* text;
  const char* message;
  friend void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }
};

class SettingsFile : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsFile, ServeRefusesWithWhereAndWhat) {
  ServerHarness server;
  // Replaces the whole settings file that init wrote, so the case's text is all that serve reads.
  std::ofstream(server.dir() + "/server.json") << GetParam().text;
  CommandOutput r = RunServer({"serve", server.dir()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

// The malformed case counts from 1: in the third line two spaces, "threads" in quotes (columns 3
// to 11), the colon and a space precede the comma at column 14, where a value was expected. The
// prefix /33 exceeds the 32 bits of an IPv4 address.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsFile,
    ::testing::Values(
        SettingsCase{"MistypedKeyNamesTheNearest", R"({"port": 8443, "conectionsPerAdress": 5})",
                     R"(unknown setting "conectionsPerAdress" (did you mean "connectionsPerAddress"?))"},
        SettingsCase{"CaseSlipNamesTheKey", R"({"Port": 8443})", R"(unknown setting "Port" (did you mean "port"?))"},
        SettingsCase{"MalformedGivesLineAndColumn", "{\n  \"port\": 8443,\n  \"threads\": ,\n}", "line 3, column 14"},
        SettingsCase{"BadProxyAddress", R"({"trustedProxies": ["10.0.0.0/33"]})",
                     R"(trustedProxies: "10.0.0.0/33" is not an address)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fw::test
