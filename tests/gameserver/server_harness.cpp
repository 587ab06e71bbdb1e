/*
 * Runs a real server for a test and talks to it as a player's device would. ServerHarness wraps
 * ServerProcess and turns failed starts and unclean stops into test failures. Player sends its
 * calls through an HTTPS client from SecureClient, adds the token that Token() stored, and hands
 * every reply back as an Answer. The server has to be started before a client is made, because the
 * port is read at that moment.
 */
#include "gameserver/server_harness.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>

namespace fw::test {

// Text that does not parse becomes a null value, so a test can still ask is_object() or contains()
// of a broken reply.
Json Answer::json() const {
  auto j = ParseJsonText(body);
  return j ? *j : Json();
}

std::string Answer::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

namespace {
// Without the cluster that PostgreSQL runs want, their tests are skipped with the reason.
class DatabaseBackend : public ::testing::Environment {
 public:
  void SetUp() override {
    // An empty text means the database can be used; otherwise the text is the reason shown for the
    // skip.
    if (std::string missing = TestDatabaseMissing(); !missing.empty()) GTEST_SKIP() << missing;
  }
};
// Runs during static initialisation, before the tests start. GoogleTest takes ownership, so the
// object must not be deleted here.
const auto* const kBackend = ::testing::AddGlobalTestEnvironment(new DatabaseBackend);
}  // namespace

std::string FixtureLibrary() { return std::string(FW_SOURCE_DIR) + "/tests/gameserver/fixtures/library"; }

// 80 threads leave room for the 50 connections that the load tests hold open at once.
ServerHarness::ServerHarness(std::string database)
    : ServerProcess({.content = FixtureLibrary(),
                     .database = std::move(database),
                     .settings = {{"clockFile", "clock"}, {"threads", 80}},
                     .clock = kStart}) {
  // ASSERT macros return from the function, which a constructor does not allow, so the failure is
  // only recorded.
  if (!error().empty()) ADD_FAILURE() << error();
}

ServerHarness::~ServerHarness() { Stop(); }

void ServerHarness::SetNow(int64_t unixSeconds) {
  now_ = unixSeconds;
  ServerProcess::SetClock(unixSeconds);
}

// A failed ASSERT leaves this function only; a test that calls it in its body runs on.
void ServerHarness::Start() {
  ASSERT_TRUE(ServerProcess::Start()) << error();
  ASSERT_GT(port(), 0);
}

void ServerHarness::Stop() {
  // Makes a second call harmless, such as the destructor's after a test has stopped or killed the
  // server.
  if (!running()) return;
  int status = ServerProcess::Stop();
  if (status != 0) {
    // The end of its log says why (a sanitizer report, a signal).
    std::string text = log();
    if (text.size() > 6000) text = text.substr(text.size() - 6000);
    ADD_FAILURE() << "server did not stop cleanly (status " << status << "); the end of its log:\n" << text;
  }
}

std::unique_ptr<httplib::SSLClient> ServerHarness::Client() const { return SecureClient(*this); }

std::unique_ptr<httplib::SSLClient> SecureClient(const ServerProcess& server) {
  auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", server.port());
  client->set_ca_cert_path(server.ca().c_str());
  client->enable_server_certificate_verification(true);
  // The connection stays open between calls, so tests drop their players before they stop the
  // server.
  client->set_keep_alive(true);
  client->set_read_timeout(30);
  return client;
}

Json ServerHarness::ReaderSettings() const {
  std::ifstream in(dir() + "/client-settings.json");
  auto j = ParseJsonText(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  return j ? *j : Json::object();
}

Player::Player(const ServerProcess& server, std::string deviceId) : device(std::move(deviceId)) {
  client_ = SecureClient(server);
}

static Answer ToAnswer(const httplib::Result& r) {
  // A request without a reply becomes an Answer with status 0.
  if (!r) return {};
  return {r->status, r->body, r->headers};
}

static std::string EncodePathPart(const std::string& text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes above 127 index the hex table properly: 0xD0 gives 13 and 0, written
  // "%D0".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Answer Player::Token() {
  Answer a = ToAnswer(client_->Get(("/api/gettoken/" + EncodePathPart(device)).c_str()));
  // A refused request leaves the earlier token in place.
  if (a.status == 200) token = a.json().value("token", "");
  return a;
}

Answer Player::Get(const std::string& path, bool withToken) {
  std::string full = path;
  // A path that has a query already, such as "/api/addpoint/?count=1", gets the token after "&".
  if (withToken) full += (path.find('?') == std::string::npos ? "?api_token=" : "&api_token=") + token;
  return ToAnswer(client_->Get(full.c_str()));
}

Answer Player::Post(const std::string& path, const std::string& data, const std::string& after) {
  httplib::Params params{{"data", data}};
  return ToAnswer(client_->Post((path + "?api_token=" + token + after).c_str(), params));
}

int32_t Player::Start(int32_t seriesId) {
  Answer a = Get("/api/startserie/" + std::to_string(seriesId));
  EXPECT_EQ(a.status, 200) << a.body;
  return a.json()["Session"].value("SessionId", 0);
}

// Not a plain read: the first call of a day also credits the daily reward.
Json Player::PlayerData() { return Get("/api/getplayerdata/").json()["data"]; }

}  // namespace fw::test
