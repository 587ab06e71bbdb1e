// What the server gives the reader in the browser: the site through the real front, the page's
// settings, and the logs the page sends instead of mail.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gameserver/server_harness.h"

namespace fw::test {
namespace {

namespace fs = std::filesystem;

// Each test starts its own server and checks it from outside. Site files and changed settings go
// into the server's folder before Start(), then requests go over HTTPS and the answers are
// compared in full. Logs make a round trip: PostLog sends them under a player's token, and
// LogCommand runs the server program on the same folder to read them back by device name, while
// the server is still running.
void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Sends the log as the raw request body with the token in the query, unlike Player::Post, which
// sends a form. When no response arrives, a default Answer comes back instead of a crash on the
// empty result.
Answer PostLog(const ServerProcess& server, const std::string& token, const std::string& body,
               const std::string& type = "text/plain;charset=UTF-8") {
  auto client = SecureClient(server);
  auto r = client->Post(("/api/clientlog?api_token=" + token).c_str(), body, type.c_str());
  if (!r) return {};
  return {r->status, r->body, r->headers};
}

// Joins standard output and standard error, so a failed command's message shows up in the test's
// own failure text. Pass `status` where the exit code matters; it may be left null.
std::string LogCommand(const ServerProcess& server, const std::string& device, int* status = nullptr) {
  CommandOutput out = RunServer({"player", server.dir(), "log", device});
  if (status) *status = out.status;
  return out.out + out.err;
}

TEST(GameServerWebApp, TheSiteAndThePageSettingsComeFromTheServersOwnOrigin) {
  ServerHarness server;
  Write(server.dir() + "/site/index.html", "<html>reader</html>");
  Write(server.dir() + "/site/fablewick.0123abcd.wasm", "\0asm-plain");
  Write(server.dir() + "/site/fablewick.0123abcd.wasm.gz", "gzip-bytes");
  server.PatchSettings({{"siteFolder", "site"}, {"supportMail", "help@fablewick.test"}, {"acceptLocalStore", false}});
  server.Start();
  auto client = server.Client();
  // Keeps the body as it was sent. The .gz file holds plain text rather than real gzip data, so a
  // client that unpacked it could not return "gzip-bytes".
  client->set_decompress(false);

  auto page = client->Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<html>reader</html>");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page->get_header_value("Cross-Origin-Embedder-Policy"), "require-corp");
  // The request names the .wasm file, but the body must be that of its .gz neighbour, while the
  // content type stays that of the .wasm. The two files differ in content, so the body tells which
  // one was served.
  auto code = client->Get("/fablewick.0123abcd.wasm", httplib::Headers{{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(code);
  EXPECT_EQ(code->status, 200);
  EXPECT_EQ(code->body, "gzip-bytes");
  EXPECT_EQ(code->get_header_value("Content-Encoding"), "gzip");
  EXPECT_EQ(code->get_header_value("Content-Type"), "application/wasm");
  EXPECT_EQ(code->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");

  // The game's own addresses keep their JSON refusals; the site never answers for them.
  for (const char* path : {"/api/unknown", "/content/none.png", "/api/", "/missing.js"}) {
    auto r = client->Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 404) << path;
    // rfind with position 0 is a "starts with" test, so a charset after the type is accepted.
    EXPECT_EQ(r->get_header_value("Content-Type").rfind("application/json", 0), 0u) << path;
  }

  // A null host sends no Host header of the test's own; the HTTP library then fills in the address
  // it connected to, which is what the first case expects back.
  struct Case {
    const char* host;
    std::string serverUrl;
  } cases[] = {
      {nullptr, "https://127.0.0.1:" + std::to_string(server.port())},  // as the client reached it
      {"reader.example:8443", "https://reader.example:8443"},           // behind a proxy that passes Host on
      {"evil\"><script>", server.base()},                               // not a host: the server's own base
  };
  for (const auto& c : cases) {
    httplib::Headers headers;
    if (c.host) headers.emplace("Host", c.host);
    auto r = client->Get("/client-settings", headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Cache-Control"), "no-cache");
    auto json = ParseJsonText(r->body);
    ASSERT_TRUE(json && json->is_object()) << r->body;
    EXPECT_EQ(json->value("serverUrl", ""), c.serverUrl) << (c.host ? c.host : "(own)");
    // The fallback given to value() is the opposite of the expected answer, here and on the next
    // line, so a missing key fails the test instead of passing by default.
    EXPECT_EQ(json->value("acceptLocalStore", true), false);
    EXPECT_EQ(json->value("acceptLocalSignIn", false), true);
    EXPECT_EQ(json->value("supportMail", ""), "help@fablewick.test");
    // The page never gets a key: no value of the reader's private settings appears in it.
    for (const char* key : {"storeKey", "signInKey"})
      EXPECT_EQ(r->body.find(server.ReaderSettings().value(key, "?")), std::string::npos) << key;
  }
}

TEST(GameServerWebApp, LogsAreKeptPerAccountForTheOperatorToRead) {
  ServerHarness server;
  server.Start();
  Player reader(server, "phone-1");
  ASSERT_EQ(reader.Token().status, 200);
  Player other(server, "phone-2");
  ASSERT_EQ(other.Token().status, 200);

  EXPECT_EQ(PostLog(server, "", "no token").status, 401);
  EXPECT_EQ(PostLog(server, "wrong", "bad token").status, 401);
  // The token is good here, so the 422 is for the empty body alone; the two 401s above are for the
  // token.
  EXPECT_EQ(PostLog(server, reader.token, "").status, 422);
  ASSERT_EQ(PostLog(server, reader.token, "старт\n\x1b[31mred\x07 \xff\xfe end\n").status, 200);
  ASSERT_EQ(reader.Post("/api/clientlog", "из формы").status, 200) << "a form's data field is the log too";
  // 4 + 307200 + 4 bytes, over the size kept for one log. The markers at both ends show which end
  // was cut.
  const std::string big = "HEAD" + std::string(300 * 1024, 'x') + "TAIL";
  ASSERT_EQ(PostLog(server, reader.token, big).status, 200);
  ASSERT_EQ(PostLog(server, other.token, "someone else's log").status, 200);

  int status = -1;
  std::string shown = LogCommand(server, "phone-1", &status);
  ASSERT_EQ(status, 0) << shown;
  EXPECT_NE(shown.find("from phone-1"), std::string::npos) << shown.substr(0, 300);
  EXPECT_NE(shown.find("старт\n"), std::string::npos);
  // Bytes that could drive the operator's terminal are shown, not sent; broken UTF-8 is replaced.
  EXPECT_NE(shown.find("\\x1b[31mred\\x07 ?? end"), std::string::npos) << shown.substr(0, 300);
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
  EXPECT_LT(shown.find("старт"), shown.find("из формы")) << "oldest first";
  // A long log keeps its newest end.
  EXPECT_NE(shown.find("TAIL"), std::string::npos);
  EXPECT_EQ(shown.find("HEAD"), std::string::npos);
  EXPECT_NE(shown.find("bytes before this cut off"), std::string::npos);
  EXPECT_EQ(shown.find("someone else's log"), std::string::npos);
  EXPECT_NE(LogCommand(server, "phone-2").find("someone else's log"), std::string::npos);
  // `status` still holds 0 from the first command, so the check below passes only if this call
  // reports a failure.
  LogCommand(server, "no-such-phone", &status);
  EXPECT_NE(status, 0);
}

TEST(GameServerWebApp, LogsComeAtTheirPaceAndOnlyTheNewestAreKept) {
  ServerHarness server;
  // All 25 logs may come at once, and one more is allowed per hour, too slowly to let a 26th
  // through while the test runs.
  server.PatchSettings({{"clientLogBurst", 25}, {"clientLogsPerHour", 1}});
  server.Start();
  Player reader(server, "chatty");
  ASSERT_EQ(reader.Token().status, 200);
  // With its first line each log is about 204800 bytes, small enough to be kept whole. A cut would
  // remove the "log #" line first, and the search below relies on it.
  const std::string filler(200 * 1024, 'f');
  for (int i = 0; i < 25; ++i)
    ASSERT_EQ(PostLog(server, reader.token, "log #" + std::to_string(i) + "\n" + filler).status, 200) << i;
  Answer refused = PostLog(server, reader.token, "log #25");
  EXPECT_EQ(refused.status, 429);
  EXPECT_FALSE(refused.header("Retry-After").empty());
  // Other calls of the account go on.
  EXPECT_EQ(reader.Get("/api/getbooks/").status, 200);

  std::string shown = LogCommand(server, "chatty");
  // Numbers 5 to 24 must be there, 20 logs; 0 to 4 were pushed out by newer ones and 25 was
  // refused. The line break after the number keeps "log #2" from matching "log #20".
  for (int i = 0; i <= 25; ++i)
    EXPECT_EQ(shown.find("log #" + std::to_string(i) + "\n") != std::string::npos, i >= 5 && i < 25) << i;
  EXPECT_LT(server.DatabaseBytes(), 8 << 20) << "25 logs of 200 KB: the newest 20 are kept";
}

}  // namespace
}  // namespace fw::test
