// The SQLite store under concurrent writes: group commit with one savepoint per write.
#include "store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>

#include "support/tls_fixture.h"

namespace fw::gs {
namespace {

std::set<int32_t> CoinsOfAllAccounts(Store& store) {
  std::set<int32_t> coins;
  store.Read([&](Tx& tx) {
    for (int64_t id = 1; id <= 200; ++id)
      if (auto a = tx.GetAccount(id)) coins.insert(a->coins);
  });
  return coins;
}

TEST(SqliteStore, WritesArrivingTogetherKeepEachOthersChangesWhenSomeAreRefused) {
  fw::test::TempDir dir;
  const auto file = std::filesystem::path(dir.path()) / "store.db";
  std::set<int32_t> kept;
  {
    auto store = OpenSqliteStore(file, "FULL", 4);
    constexpr int kWriters = 48;
    std::atomic<int> ready{0}, refused{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i) {
      writers.emplace_back([&, i] {
        ++ready;
        while (ready.load() < kWriters) std::this_thread::yield();
        try {
          store->Write([&](Tx& tx) {
            AccountRow a;
            a.coins = i;
            int64_t id = tx.CreateAccount(a);
            // Every third write changes something and is then refused.
            if (i % 3 == 0) throw std::runtime_error("refused after a change");
            a.id = id;
            a.points = 1;
            tx.UpdateAccount(a);
          });
        } catch (const std::runtime_error&) {
          ++refused;
        }
      });
    }
    for (auto& t : writers) t.join();
    EXPECT_EQ(refused.load(), kWriters / 3);
    for (int i = 0; i < kWriters; ++i)
      if (i % 3 != 0) kept.insert(i);
    EXPECT_EQ(CoinsOfAllAccounts(*store), kept);
  }
  // What was answered as written is on disk.
  auto reopened = OpenSqliteStore(file, "FULL", 1);
  EXPECT_EQ(CoinsOfAllAccounts(*reopened), kept);
}

TEST(SqliteStore, AWriteSeesTheWritesCommittedBeforeItInItsGroup) {
  fw::test::TempDir dir;
  auto store = OpenSqliteStore(std::filesystem::path(dir.path()) / "store.db", "NORMAL", 2);
  int64_t id = 0;
  store->Write([&](Tx& tx) { id = tx.CreateAccount(AccountRow{}); });
  // Many increments of one balance at once: each must read the one before it.
  std::vector<std::thread> writers;
  for (int i = 0; i < 32; ++i)
    writers.emplace_back([&] {
      store->Write([&](Tx& tx) {
        auto a = tx.GetAccount(id);
        ASSERT_TRUE(a);
        a->coins += 1;
        tx.UpdateAccount(*a);
      });
    });
  for (auto& t : writers) t.join();
  store->Read([&](Tx& tx) { EXPECT_EQ(tx.GetAccount(id)->coins, 32); });
}

}  // namespace
}  // namespace fw::gs
