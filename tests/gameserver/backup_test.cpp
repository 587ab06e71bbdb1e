// A whole box backed up while it serves, wiped and restored: the readers it had (their CA, their
// tokens) and the receipts it had credited work with the restored box as they did before.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "gameserver/server_harness.h"
#include "wire/receipt.h"
#include "wire/records.h"

namespace fw::test {
namespace {

namespace fs = std::filesystem;

std::string Purchase(const std::string& key, const std::string& transaction) {
  PurchaseItem item;
  item.id = "heart_20";
  item.trId = transaction;
  item.reason = "Unknown";
  item.message = ToJsonText(SignReceipt(key, "heart_20", transaction));
  return ToJsonText(item);
}

TEST(Backup, WipedBoxRestoredKeepsItsReadersTokensAndCreditedReceipts) {
  ServerHarness server;
  server.Start();
  Player p(server, "backed-up");
  ASSERT_EQ(p.Token().status, 200);
  const std::string receipt = Purchase(server.StoreKey(), "BAK-1");
  ASSERT_EQ(p.Post("/api/buyoffer", receipt).status, 200);
  const int coins = p.PlayerData().value("coins", -1);
  ASSERT_EQ(coins, 45);

  TempDir keep;
  const std::string folder = keep.path() + "/box";
  CommandOutput backup = RunServer({"backup", server.dir(), folder});  // while it serves
  ASSERT_EQ(backup.status, 0) << backup.err;
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const char* name :
       {"fablewick.db", "server.json", "client-settings.json", "ca.pem", "ca.key", "server.pem", "server.key"}) {
    ASSERT_EQ(stat((folder + "/" + name).c_str(), &st), 0) << name << " is not in the backup";
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  // What the reader of this box holds: its CA, its token.
  const std::string readerCa = keep.path() + "/reader-ca.pem";
  fs::copy_file(server.ca(), readerCa);
  server.Stop();

  for (const auto& entry : fs::directory_iterator(server.dir())) fs::remove_all(entry.path());
  CommandOutput restore = RunServer({"restore", server.dir(), folder});
  ASSERT_EQ(restore.status, 0) << restore.err;
  server.SetNow(ServerHarness::kStart);
  server.Start();

  Player again(server, p.device);
  again.token = p.token;
  httplib::SSLClient reader("127.0.0.1", server.port());
  reader.set_ca_cert_path(readerCa.c_str());
  reader.enable_server_certificate_verification(true);
  auto data = reader.Get(("/api/getplayerdata/?api_token=" + p.token).c_str());
  ASSERT_TRUE(data) << "the reader's CA does not take the restored box's certificate";
  EXPECT_EQ(data->status, 200) << data->body;
  EXPECT_EQ(again.PlayerData().value("coins", -1), coins);

  Answer repeat = again.Post("/api/buyoffer", receipt);
  EXPECT_EQ(repeat.status, 200) << repeat.body;
  EXPECT_EQ(again.Post("/api/buyoffer", Purchase(server.StoreKey(), "BAK-2")).status, 200);
  EXPECT_EQ(again.PlayerData().value("coins", -1), coins + 20) << "the repeat was credited again, or BAK-2 was not";
  EXPECT_EQ(again.Get("/api/getstory/101").status, 200) << "the catalogue did not come back";
}

TEST(Backup, RefusesAFolderThatIsThereAndARestoreFromNoBackup) {
  ServerHarness server;
  TempDir there;
  CommandOutput backup = RunServer({"backup", server.dir(), there.path()});
  EXPECT_EQ(backup.status, 1);
  EXPECT_NE(backup.err.find("exists already"), std::string::npos) << backup.err;
  CommandOutput restore = RunServer({"restore", server.dir(), there.path()});
  EXPECT_EQ(restore.status, 1);
  EXPECT_NE(restore.err.find("not a backup"), std::string::npos) << restore.err;
}

}  // namespace
}  // namespace fw::test
