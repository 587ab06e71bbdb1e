// Rotating the signing keys: `keys` changes both files or neither, the replaced pair keeps
// verifying for the grace period the operator gives, and a receipt credited before is answered as
// credited whenever it comes again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "gameserver/server_harness.h"
#include "wire/receipt.h"
#include "wire/records.h"

namespace fw::test {
namespace {

std::string Slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Purchase(const std::string& key, const std::string& transaction) {
  PurchaseItem item;
  item.id = "heart_20";
  item.trId = transaction;
  item.reason = "Unknown";
  item.message = ToJsonText(SignReceipt(key, "heart_20", transaction));
  return ToJsonText(item);
}

TEST(KeyRotation, ReplacedKeysVerifyThroughTheGraceAndCreditedReceiptsStayCredited) {
  ServerHarness server;
  server.Start();
  Player p(server, "rotating-keys");
  ASSERT_EQ(p.Token().status, 200);
  const std::string oldKey = server.StoreKey(), oldSignIn = server.SignInKey();
  const std::string credited = Purchase(oldKey, "ROT-1");
  ASSERT_EQ(p.Post("/api/buyoffer", credited).status, 200);
  server.Stop();

  CommandOutput keys = RunServer({"keys", server.dir(), "--grace-days", "2"});
  ASSERT_EQ(keys.status, 0) << keys.err;
  const std::string newKey = server.StoreKey(), newSignIn = server.SignInKey();
  ASSERT_NE(newKey, oldKey);
  server.Start();
  Player again(server, p.device);  // the new start took another port
  again.token = p.token;

  struct Case {
    int64_t day;  // days after the rotation
    std::string data;
    int status;
    int coins;  // credited by this call (the answer and the balance)
  };
  const Case cases[] = {
      {0, credited, 200, 0},                    // the same receipt again: answered, nothing more credited
      {0, Purchase(oldKey, "ROT-2"), 200, 20},  // the old key within its grace
      {0, Purchase(newKey, "ROT-3"), 200, 20},
      {3, credited, 200, 0},                   // after the grace too
      {3, Purchase(oldKey, "ROT-4"), 403, 0},  // the old key no more
      {3, Purchase(newKey, "ROT-5"), 200, 20},
  };
  for (const Case& c : cases) {
    server.SetNow(ServerHarness::kStart + c.day * 86400);
    int before = again.PlayerData().value("coins", -1);  // the day's reward, if any, comes with this call
    Answer a = again.Post("/api/buyoffer", c.data);
    EXPECT_EQ(a.status, c.status) << c.day << " " << a.body;
    int after = again.PlayerData().value("coins", -1);
    EXPECT_EQ(after - before, c.coins) << "day " << c.day << ": " << c.data;
    if (c.status == 200 && c.data == credited) {
      EXPECT_EQ(a.json().value("coins", -1), 20) << "answered as it was credited: " << a.body;
    }
  }

  // The sign-in's assertions the same way: the old key through its grace, then no more.
  const struct {
    int64_t day;
    std::string key, subject;
    int status;
  } assertions[] = {
      {0, oldSignIn, "rot-g-1", 200},
      {3, oldSignIn, "rot-g-2", 403},
      {3, newSignIn, "rot-g-3", 200},
  };
  for (const auto& c : assertions) {
    server.SetNow(ServerHarness::kStart + c.day * 86400);
    Player other(server, "rotating-" + c.subject);
    ASSERT_EQ(other.Token().status, 200);
    Answer linked = other.Get("/api/setplayerdata/?g=" + MakeIdentityAssertion(c.key, "g", c.subject, server.now()));
    EXPECT_EQ(linked.status, c.status) << "day " << c.day << ", " << c.subject << ": " << linked.body;
  }
}

TEST(KeyRotation, UnwritableSettingsFileChangesNothingAndIsNamed) {
  ServerHarness server;  // init'ed, not serving
  TempDir etc;
  const std::string settings = etc.path() + "/server.json";
  std::filesystem::copy_file(server.dir() + "/server.json", settings);
  const std::string client = server.dir() + "/client-settings.json";
  const std::string settingsBefore = Slurp(settings), clientBefore = Slurp(client);

  // The service user may write its data folder but not the settings under /etc.
  std::string command = "env FABLEWICK_SERVER_SETTINGS=" + settings + " " + ServerProgram() + " keys " + server.dir();
  if (geteuid() == 0) {
    chmod(server.dir().c_str(), 0777);
    for (const char* f : {"/client-settings.json", "/clock"}) chmod((server.dir() + f).c_str(), 0666);
    ASSERT_EQ(chown(client.c_str(), 65534, 65534), 0);  // the service user's own file
    chmod(etc.path().c_str(), 0755);
    chmod(settings.c_str(), 0644);
    command = "setpriv --reuid=65534 --regid=65534 --clear-groups " + command;
  } else {
    chmod(etc.path().c_str(), 0555);
  }
  FILE* run = popen((command + " 2>&1").c_str(), "r");
  ASSERT_NE(run, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, run)) output += buffer;
  int status = pclose(run);
  chmod(etc.path().c_str(), 0700);

  EXPECT_NE(status, 0);
  EXPECT_NE(output.find("cannot write " + settings), std::string::npos) << output;
  EXPECT_NE(output.find("nothing changed"), std::string::npos) << output;
  EXPECT_EQ(Slurp(settings), settingsBefore);
  EXPECT_EQ(Slurp(client), clientBefore) << "the private keys changed without their public halves";
  for (const auto& entry : std::filesystem::directory_iterator(server.dir()))
    EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace fw::test
