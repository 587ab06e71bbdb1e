// Two game servers on one PostgreSQL database: every economy rule holds when the same paid call
// or the same purchase reaches both at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gameserver/server_harness.h"
#include "wire/receipt.h"
#include "wire/records.h"

namespace fw::test {
namespace {

class TwoServers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (TestDatabaseBackend() != "postgresql") GTEST_SKIP() << "one database for two servers wants PostgreSQL";
    std::string error;
    database_ = CreateTestDatabase(error);
    ASSERT_NE(database_, "") << error;
    a_ = std::make_unique<ServerHarness>(database_);
    b_ = std::make_unique<ServerHarness>(database_);
    // Boxes of one deployment share the public keys that verify receipts and assertions.
    b_->PatchSettings(
        {{"storePublicKey", a_->settings()["storePublicKey"]}, {"signInPublicKey", a_->settings()["signInPublicKey"]}});
    a_->Start();
    b_->Start();
  }
  void TearDown() override {
    a_.reset();
    b_.reset();
    if (!database_.empty()) DropTestDatabase(database_);
  }

  // 50 clients send `data` to `path` at once, alternating between the servers with one token.
  int SendFromBoth(const Player& owner, const std::string& path, const std::string& data) {
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 50; ++i) {
      threads.emplace_back([&, i] {
        Player same(i % 2 ? *a_ : *b_, owner.device);
        same.token = owner.token;
        if (same.Post(path, data).status == 200) ++ok;
      });
    }
    for (auto& t : threads) t.join();
    return ok.load();
  }

  std::string database_;
  std::unique_ptr<ServerHarness> a_, b_;
};

TEST_F(TwoServers, ChargeAPaidStepAndCreditAPurchaseOnce) {
  Player owner(*a_, "both-servers");
  ASSERT_EQ(owner.Token().status, 200);
  ASSERT_EQ(owner.PlayerData().value("coins", -1), 25);  // start and the first daily reward
  int32_t session = owner.Start(101);

  SaveState paid;  // step 4 costs 10 hearts
  paid.SessionId = session;
  paid.Step = 4;
  paid.Variables = {{1, "", "", 0, "1"}};
  EXPECT_EQ(SendFromBoth(owner, "/api/savedata/choice", ToJsonText(paid)), 50);
  EXPECT_EQ(owner.PlayerData().value("coins", -1), 15);

  PurchaseItem item;
  item.id = "heart_20";
  item.trId = "RACE-1";
  item.reason = "Unknown";
  item.message = ToJsonText(SignReceipt(a_->StoreKey(), "heart_20", "RACE-1"));
  EXPECT_EQ(SendFromBoth(owner, "/api/buyoffer", ToJsonText(item)), 50);
  EXPECT_EQ(owner.PlayerData().value("coins", -1), 35);
  Player viaB(*b_, owner.device);
  viaB.token = owner.token;
  EXPECT_EQ(viaB.PlayerData().value("coins", -1), 35);
}

}  // namespace
}  // namespace fw::test
