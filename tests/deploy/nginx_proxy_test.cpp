// The caching proxy of deploy/nginx/fablewick.conf in front of a real game server: pictures are
// kept and served again without the upstream, the API always reaches the game server.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "support/server_process.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that nginx gets the
// test's own environment.
extern char** environ;

namespace fw::test {
namespace {

namespace fs = std::filesystem;

// Looks in two fixed places and not along PATH. An empty result makes the test skip itself.
std::string FindNginx() {
  for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx"})
    if (fs::exists(p)) return p;
  return "";
}

// A file that cannot be opened reads as an empty string. For the site file the first ReplaceOnce
// then reports it, since its text is not found.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the first match only. The assertion ties the test to the wording of the deployed file,
// so an edit there fails here and does not leave a real path or port in use. ASSERT leaves only
// this helper: the failure is recorded and the caller goes on.
void ReplaceOnce(std::string& text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << "deploy/nginx/fablewick.conf no longer holds: " << from;
  text.replace(at, from.size(), to);
}

// A status of 0 means that no complete answer came, which the start-up loop below relies on.
struct Answer {
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names
};

// libcurl takes any return value other than the number of bytes offered as an error and ends the
// transfer.
size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// libcurl calls this once per header line. The status line and the closing blank line have no
// colon and are passed over, while "ETag: x" is kept as etag with the value x. A name that comes
// twice keeps its last value.
size_t CollectHeader(char* data, size_t size, size_t count, void* out) {
  std::string line(data, size * count);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    // tolower is undefined for negative values, which a plain char above 127 can be, hence the
    // cast.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    // A value with nothing but line ends finds no last character; npos + 1 wraps to 0 and the
    // whole string is erased.
    value.erase(value.find_last_not_of("\r\n ") + 1);
    (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
  }
  return size * count;
}

// `headers` go out as they stand ("Accept-Encoding: br": the body comes back encoded as sent).
Answer Get(const std::string& url, const std::string& ca, const std::vector<std::string>& headers = {}) {
  Answer a;
  CURL* curl = curl_easy_init();
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &a.headers);
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.status);
  curl_easy_cleanup(curl);
  curl_slist_free_all(list);
  return a;
}

// Owns the nginx process from start to end. The written configuration says "daemon off", so the
// spawned pid stays the master process and can be signalled and waited for.
class Nginx {
 public:
  Nginx(const std::string& program, const std::string& conf) {
    std::vector<std::string> args = {program, "-c", conf, "-e", fs::path(conf).parent_path() / "error.log"};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so that vector must not change until the spawn
    // is done.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Nginx() {
    // A pid of -1 passed to kill would signal every process the user may reach, so a failed start
    // has to stop here.
    if (pid_ <= 0) return;
    // SIGQUIT is nginx's graceful stop. The wait after it reaps the process before the work
    // folder, declared earlier in the test, is removed.
    kill(pid_, SIGQUIT);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

// deploy/nginx/fablewick.conf in a folder of its own, listening on `port` in front of `server`;
// the nginx.conf that includes it is dir/nginx.conf.
void WriteProxyConf(const ServerProcess& server, const fs::path& dir, int port) {
  std::string site = ReadFile(fs::path(FW_SOURCE_DIR) / "deploy/nginx/fablewick.conf");
  ReplaceOnce(site, "/var/cache/nginx/fablewick", (dir / "cache").string());
  ReplaceOnce(site, "server 127.0.0.1:8443 ", "server 127.0.0.1:" + std::to_string(server.port()) + " ");
  ReplaceOnce(site, "listen 443 ssl;", "listen 127.0.0.1:" + std::to_string(port) + " ssl;");
  ReplaceOnce(site, "listen [::]:443 ssl;", "");
  // The proxy shows the game server's own certificate, so one CA verifies both hops.
  ReplaceOnce(site, "/etc/ssl/fablewick/fullchain.pem", server.dir() + "/server.pem");
  ReplaceOnce(site, "/etc/ssl/fablewick/privkey.pem", server.dir() + "/server.key");
  ReplaceOnce(site, "/etc/nginx/fablewick-ca.pem", server.ca());
  ReplaceOnce(site, "/var/log/nginx/fablewick.access.log", (dir / "access.log").string());
  std::ofstream(dir / "fablewick.conf") << site;
  std::ofstream(dir / "nginx.conf") << (geteuid() == 0 ? "user root;\n" : "") << "daemon off;\nworker_processes 1;\n"
                                    << "pid " << (dir / "nginx.pid").string() << ";\n"
                                    << "error_log " << (dir / "error.log").string() << ";\n"
                                    << "events {}\nhttp {\n  access_log off;\n"
                                    << "  client_body_temp_path " << (dir / "body").string() << ";\n"
                                    << "  proxy_temp_path " << (dir / "proxy").string() << ";\n"
                                    << "  include " << (dir / "fablewick.conf").string() << ";\n}\n";
}

TEST(NginxProxy, KeepsPicturesAndPassesTheApiThrough) {
  std::string nginx = FindNginx();
  if (nginx.empty()) GTEST_SKIP() << "nginx is not installed (scripts/setup installs it)";
  ServerProcess server({.content = SampleContent()});
  ASSERT_EQ(server.error(), "");
  ASSERT_TRUE(server.Start()) << server.error();

  TempDir work;
  const fs::path dir = work.path();
  int port = FreeLoopbackPort();
  ASSERT_NO_FATAL_FAILURE(WriteProxyConf(server, dir, port));

  Nginx proxy(nginx, (dir / "nginx.conf").string());
  std::string base = "https://127.0.0.1:" + std::to_string(port);
  Answer token;
  for (int i = 0; i < 100 && token.status == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    token = Get(base + "/api/gettoken/proxy-device", server.ca());
  }
  ASSERT_EQ(token.status, 200) << ReadFile(dir / "error.log");
  EXPECT_NE(token.body.find("\"token\""), std::string::npos);
  EXPECT_EQ(token.headers.count("x-cache-status"), 0u) << "the API must never be cached";
  // Credentials stay out of the proxy's access log: the device id and the token.
  const std::size_t from = token.body.find("\"token\":\"") + 9;
  const std::string secret = token.body.substr(from, token.body.find('"', from) - from);
  ASSERT_GT(secret.size(), 8u) << token.body;
  EXPECT_EQ(Get(base + "/api/getplayerdata/?api_token=" + secret, server.ca()).status, 200);

  const std::string picture = base + "/content/book1/pictures/preview.png";
  Answer first = Get(picture, server.ca());
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.headers["x-cache-status"], "MISS");
  Answer second = Get(picture, server.ca());
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.headers["x-cache-status"], "HIT");
  EXPECT_EQ(second.body, first.body);
  EXPECT_EQ(second.headers["etag"], first.headers["etag"]);

  const std::string log = ReadFile(dir / "access.log");
  EXPECT_NE(log.find("\"GET /api/gettoken/<device>\" 200"), std::string::npos) << log;
  EXPECT_NE(log.find("\"GET /api/getplayerdata/\" 200"), std::string::npos) << log;
  EXPECT_EQ(log.find("proxy-device"), std::string::npos) << log;
  EXPECT_EQ(log.find(secret), std::string::npos) << log;

  // With the game server gone, the kept picture is still served; the API reports the outage.
  server.Stop();
  Answer kept = Get(picture, server.ca());
  EXPECT_EQ(kept.status, 200);
  EXPECT_EQ(kept.body, first.body);
  EXPECT_EQ(Get(base + "/api/gettoken/proxy-device", server.ca()).status, 502);
}

TEST(NginxProxy, ServesTheWebAppKeepingEachEncodingApart) {
  std::string nginx = FindNginx();
  if (nginx.empty()) GTEST_SKIP() << "nginx is not installed (scripts/setup installs it)";
  ServerProcess server({.settings = {{"siteFolder", "site"}}});
  ASSERT_EQ(server.error(), "");
  const fs::path site = fs::path(server.dir()) / "site";
  fs::create_directories(site);
  const std::string wasm = "fablewick.0123abcd.wasm";
  std::ofstream(site / "index.html") << "<html>reader</html>";
  std::ofstream(site / wasm) << "plain wasm";
  std::ofstream(site / (wasm + ".br")) << "brotli wasm";
  std::ofstream(site / (wasm + ".gz")) << "gzip wasm";
  ASSERT_TRUE(server.Start()) << server.error();

  TempDir work;
  const fs::path dir = work.path();
  int port = FreeLoopbackPort();
  ASSERT_NO_FATAL_FAILURE(WriteProxyConf(server, dir, port));
  Nginx proxy(nginx, (dir / "nginx.conf").string());
  const std::string base = "https://127.0.0.1:" + std::to_string(port);
  Answer page;
  for (int i = 0; i < 100 && page.status == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    page = Get(base + "/", server.ca());
  }
  ASSERT_EQ(page.status, 200) << ReadFile(dir / "error.log");
  EXPECT_EQ(page.body, "<html>reader</html>");
  EXPECT_EQ(page.headers["cache-control"], "no-cache");
  EXPECT_EQ(page.headers["cross-origin-opener-policy"], "same-origin");
  EXPECT_EQ(page.headers["cross-origin-embedder-policy"], "require-corp");
  EXPECT_NE(Get(base + "/", server.ca()).headers["x-cache-status"], "HIT") << "index.html is never kept";

  // Each encoding's copy is kept and served apart: a browser without brotli never gets its bytes.
  struct Case {
    const char* accept;
    const char* body;
    const char* encoding;
  } cases[] = {
      {"Accept-Encoding: gzip, deflate, br", "brotli wasm", "br"},
      {"Accept-Encoding: gzip", "gzip wasm", "gzip"},
      {"Accept-Encoding: identity", "plain wasm", ""},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      Answer a = Get(base + "/" + wasm, server.ca(), {c.accept});
      EXPECT_EQ(a.status, 200) << c.accept;
      EXPECT_EQ(a.body, c.body) << c.accept << " (round " << round << ")";
      EXPECT_EQ(a.headers["content-encoding"], c.encoding) << c.accept;
      EXPECT_EQ(a.headers["content-type"], "application/wasm") << c.accept;
      EXPECT_EQ(a.headers["x-cache-status"], round == 0 ? "MISS" : "HIT") << c.accept;
    }
  }

  // The page's settings name the proxy's address, the one the page was loaded from.
  Answer settings = Get(base + "/client-settings", server.ca());
  EXPECT_EQ(settings.status, 200);
  EXPECT_NE(settings.body.find("\"serverUrl\":\"" + base + "\""), std::string::npos) << settings.body;

  // With the game server gone, the kept code is still served.
  server.Stop();
  Answer kept = Get(base + "/" + wasm, server.ca(), {"Accept-Encoding: br"});
  EXPECT_EQ(kept.status, 200);
  EXPECT_EQ(kept.body, "brotli wasm");
}

}  // namespace
}  // namespace fw::test
