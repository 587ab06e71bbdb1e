// The SQLite store under concurrent writes: group commit with one savepoint per write. Every
// storage call on both databases, which share their queries.
#include "store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/server_process.h"
#include "support/tls_fixture.h"

namespace fw::gs {
namespace {

// Probes ids 1 to 200 one by one, so a test may not create accounts past id 200. Equal balances
// collapse into one set entry, which is why the writers below each use a different number of
// coins.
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
  // Lives outside the inner block because it is compared twice: with the running store, then with
  // the same file opened again after that store is destroyed.
  std::set<int32_t> kept;
  {
    auto store = OpenSqliteStore(file, "FULL", 4);
    constexpr int kWriters = 48;
    // The threads spin until all 48 have counted themselves in, so their writes start close
    // together and have a chance to share a group. Without this barrier the early threads could
    // finish before the later ones exist.
    std::atomic<int> ready{0}, refused{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i) {
      writers.emplace_back([&, i] {
        ++ready;
        while (ready.load() < kWriters) std::this_thread::yield();
        try {
          // An exception thrown by the callback has to come out of Write on the thread that called
          // it. The refused count depends on that, and so does the rule that one refused write
          // leaves its neighbours alone.
          store->Write([&](Tx& tx) {
            AccountRow a;
            a.coins = i;
            int64_t id = tx.CreateAccount(a);
            // Every third write changes something and is then refused.
            if (i % 3 == 0) throw std::runtime_error("refused after a change");
            // The update needs the id that CreateAccount just returned, so an accepted write makes
            // two dependent changes inside one callback.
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
    // The multiples of three from 0 to 47 number 16, which is 48 / 3. The other 32 balances must
    // survive, and a leftover from a refused write would show up as an extra value in the set.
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
        // The balance is read inside the write callback, not before it. Two writes that both read
        // 5 would both store 6, and the final total would fall short of 32.
        auto a = tx.GetAccount(id);
        // A failed ASSERT returns from this lambda only: the write ends normally without an
        // increment and the thread carries on.
        ASSERT_TRUE(a);
        a->coins += 1;
        tx.UpdateAccount(*a);
      });
    });
  for (auto& t : writers) t.join();
  store->Read([&](Tx& tx) { EXPECT_EQ(tx.GetAccount(id)->coins, 32); });
}

// Every call of Tx on a fresh database, its answers written out as text; checks along the way
// what each backend must get right on its own.
std::string EveryCall(Store& store) {
  std::ostringstream out;
  // Ends the line even when there are no items, so an empty answer still takes up a line and the
  // text stays aligned between backends.
  auto list = [&out](const auto& items, auto&& show) {
    for (const auto& item : items) out << show(item) << ";";
    out << "\n";
  };
  store.Write([&](Tx& tx) {
    AccountRow a;
    a.coins = 25;
    a.points = 2;
    a.starClock = 100;
    a.createdAt = 100;
    // The ids go into the text, so both backends must number the rows of a fresh database alike.
    // Later blocks also rely on this by naming accounts 1 and 2 directly.
    const int64_t first = tx.CreateAccount(a), second = tx.CreateAccount(a);
    EXPECT_NE(first, second);
    out << "accounts " << first << " " << second << "\n";
    a.id = first;
    a.coins = 7;
    a.lang = "en";
    a.lastRewardDay = 19676;
    a.lastVideoAt = 5000000000;  // past 32 bits
    tx.UpdateAccount(a);
    auto got = tx.GetAccount(first);
    ASSERT_TRUE(got);
    // Compared with the literal because two backends that cut the value in the same way would
    // still agree with each other.
    EXPECT_EQ(got->lastVideoAt, 5000000000);
    out << got->coins << " " << got->points << " " << got->lang << " " << got->lastRewardDay << " " << got->dayInRow
        << " " << got->starClock << " " << got->lastVideoAt << " " << got->createdAt << " "
        << tx.GetAccount(999).has_value() << "\n";

    tx.BindDevice("phone", first);
    tx.BindDevice("tablet", first);
    tx.BindDevice("tablet", second);  // moves
    out << tx.AccountOfDevice("tablet").value_or(-1) << " " << tx.AccountOfDevice("none").value_or(-1) << "\n";
    // h0 expires at 50 and h1 to h3 at 500. Keeping two leaves h2 and h3, so h0 is gone even when
    // asked at time 10, while h3 is still stored but gives no owner at 600.
    for (int i = 0; i < 4; ++i) tx.InsertToken("h" + std::to_string(i), first, "phone", i < 1 ? 50 : 500);
    tx.KeepNewestTokens("phone", 2);
    auto owner = [&](const std::string& hash, int64_t now) {
      auto o = tx.TokenOwnerOf(hash, now);
      return o ? std::to_string(o->accountId) + "/" + o->deviceId : std::string("-");
    };
    EXPECT_EQ(owner("h1", 100), "-") << "only the two newest tokens are kept";
    out << owner("h0", 10) << " " << owner("h1", 100) << " " << owner("h2", 100) << " " << owner("h3", 600) << "\n";
    tx.InsertToken("old", first, "phone", 60);
    tx.DeleteExpiredTokens("phone", 100);
    tx.MoveDeviceTokens("phone", second);
    // "old" expires at 60 and is asked for at 10, so a missing owner proves the row was deleted,
    // not just treated as expired. h3 must now name the second account.
    out << owner("old", 10) << " " << owner("h3", 100) << "\n";
    tx.LinkIdentity("g", "subject", first);
    out << tx.AccountOfIdentity("g", "subject").value_or(-1) << " " << tx.AccountOfIdentity("f", "subject").value_or(-1)
        << " " << tx.HasIdentity(first) << tx.HasIdentity(second) << "\n";
    list(tx.DevicesOf(first), [](const std::string& d) { return d; });
  });

  store.Write([&](Tx& tx) {
    BookRow book{1, "Книга", "about", {"a", "b"}, "bg.png", "i.png", "w.png", "p.png", "wardrobe.png"};
    tx.UpsertBook(book, 2);
    tx.UpsertBook({2, "Other", "", {}, "", "", "", "", ""}, 1);
    tx.UpsertSeason({10, 1, 1, "Season"}, 1);
    tx.UpsertSeason({11, 1, 2, "Second"}, 0);
    SeriesRow series;
    series.id = 100;
    series.seasonId = 10;
    series.num = 1;
    series.title = "One";
    series.first = "1";
    series.version = 3;
    series.document = "{\"doc\":1}";
    tx.UpsertSeries(series, 1);
    series.id = 101;
    series.num = 2;
    series.status = 0;
    tx.UpsertSeries(series, 0);
    // Since C++17 the left side of << is evaluated first, so these two calls, which change the
    // counter, run in the order they are printed.
    out << tx.NextContentVersion() << " " << tx.NextContentVersion() << "\n";
    book.title = "Renamed";
    // Only book 1, season 10 and series 100 are put back afterwards. The reads below record how
    // both revived and retired rows answer.
    tx.RetireCatalogue();
    tx.UpsertBook(book, 2);
    tx.UpsertSeason({10, 1, 1, "Season"}, 1);
    // The row still carries num 2 and status 0 from series 101, so series 100 is rewritten with
    // those values.
    series.id = 100;
    tx.UpsertSeries(series, 1);
  });

  store.Read([&](Tx& tx) {
    list(tx.Books(), [](const BookRow& b) {
      std::string tags;
      for (const auto& t : b.tags) tags += t + ",";
      return std::to_string(b.id) + " " + b.title + " " + tags + " " + b.wardrobe;
    });
    list(tx.SeasonsOf(1), [](const SeasonRow& s) { return std::to_string(s.id) + " " + s.title; });
    list(tx.SeriesOf(10), [](const SeriesRow& s) {
      return std::to_string(s.id) + " " + s.first + " " + std::to_string(s.status) + " " + std::to_string(s.version) +
             " [" + s.document + "]";
    });
    auto full = tx.GetSeries(100, true);
    ASSERT_TRUE(full);
    out << full->document << " " << tx.GetSeries(100, false)->document.empty() << " "
        << tx.GetSeries(101, false).has_value() << " " << tx.GetSeason(10).value_or(SeasonRow{}).title << " "
        << tx.GetSeason(11).has_value() << "\n";
  });

  store.Write([&](Tx& tx) {
    out << tx.HoldsProgress(1) << " " << tx.Position(1, 1).value_or(-1) << "\n";
    // The second call must replace the first, giving 101. MarkOpened is repeated below for a
    // similar reason: a duplicate must not fail.
    tx.SetPosition(1, 1, 100);
    tx.SetPosition(1, 1, 101);
    out << tx.Position(1, 1).value_or(-1) << " " << tx.IsOpened(1, 100);
    tx.MarkOpened(1, 100);
    tx.MarkOpened(1, 100);
    out << tx.IsOpened(1, 100) << "\n";
    const int64_t session = tx.CreateSession(1, 100), other = tx.CreateSession(1, 101);
    tx.SetSessionStep(session, 7);
    auto show = [](const SessionRow& s) {
      return std::to_string(s.id) + " " + std::to_string(s.accountId) + " " + std::to_string(s.seriesId) + " " +
             std::to_string(s.step);
    };
    out << show(*tx.SessionOf(1, 100)) << " | " << show(*tx.GetSession(other)) << " | "
        << tx.GetSession(999).has_value() << "\n";
    list(tx.SessionsOfAccount(1), show);
    // The number is kept per session and device: the phone ends at 9, the later value, and the
    // tablet is unaffected by it.
    out << tx.ReportSeq(session, "phone");
    tx.SetReportSeq(session, "phone", 4);
    tx.SetReportSeq(session, "phone", 9);
    out << " " << tx.ReportSeq(session, "phone") << " " << tx.ReportSeq(session, "tablet") << "\n";
    // Key 2 is written before key 1 and then overwritten, which tests both the order of the list
    // and the replacement of "b" by "c".
    tx.SetSessionValue(session, 2, "b");
    tx.SetSessionValue(session, 1, "a");
    tx.SetSessionValue(session, 2, "c");
    list(tx.SessionValues(session), [](const auto& kv) { return std::to_string(kv.first) + "=" + kv.second; });
    tx.ClearSessionValues(other);
    tx.AddOutfit(session, {5, "30", "hat"});
    tx.AddOutfit(session, {3, "10", "coat"});
    // Same variable and value as the first outfit, so it must add no row and must leave the title
    // "hat" as it was.
    tx.AddOutfit(session, {5, "30", "again"});
    auto outfits = tx.Outfits(session);
    // Stops this callback before outfits[0] is read from a list that may be empty.
    ASSERT_EQ(outfits.size(), 2u);
    EXPECT_EQ(outfits[0].title, "hat") << "outfits in the order they were bought";
    list(outfits, [](const OwnedOutfit& o) { return std::to_string(o.varId) + " " + o.value + " " + o.title; });
    out << tx.OwnsOutfit(session, 3, "10") << tx.OwnsOutfit(session, 3, "11") << "\n";
    tx.AddPay(session, {9, 1, 2});
    tx.AddPay(session, {4, 1, 2});
    tx.AddPay(session, {9, 1, 2});
    list(tx.PaysOf(session), [](const Pays& p) {
      return std::to_string(p.Step) + " " + std::to_string(p.VarId) + " " + std::to_string(p.Value);
    });
    // The second lookup differs only in its value, 3 instead of 2, so a match has to take in the
    // value as well.
    out << tx.HasPay(session, {4, 1, 2}) << tx.HasPay(session, {4, 1, 3}) << " " << tx.HoldsProgress(1)
        << tx.HoldsProgress(2) << "\n";

    // Account 2 was asked for progress just before this; asking again afterwards records whether a
    // purchase alone counts.
    tx.InsertPurchase({"t1", 2, "coins10", 10, 0, 1234, "report"});
    auto purchase = tx.GetPurchase("t1");
    ASSERT_TRUE(purchase);
    out << purchase->accountId << " " << purchase->productId << " " << purchase->coins << " " << purchase->at << " "
        << purchase->report << " " << tx.GetPurchase("t2").has_value() << " " << tx.HoldsProgress(2) << "\n";
    for (int i = 0; i < 4; ++i) tx.InsertPurchaseFailure(2, "coins10", "t" + std::to_string(i), "bad", i, "r");
    // Four failures trimmed to three should count as 3, and account 1, which had none, as 0.
    tx.KeepNewestPurchaseFailures(2, 3);
    out << tx.PurchaseFailureCount(2) << " " << tx.PurchaseFailureCount(1) << "\n";
    tx.ForgetDevice("tablet");
    out << tx.AccountOfDevice("tablet").value_or(-1) << "\n";
  });
  return out.str();
}

TEST(StoreBackends, EveryCallAnswersAlikeOnSqliteAndPostgresql) {
  test::TempDir dir;
  auto sqlite = OpenSqliteStore(std::filesystem::path(dir.path()) / "store.db", "NORMAL", 2);
  const std::string expected = EveryCall(*sqlite);
  // A failed check on SQLite makes its text useless as a reference, so the test ends before a
  // PostgreSQL database is created.
  if (HasFailure()) return;
  std::string error;
  const std::string database = test::CreateTestDatabase(error);
  if (database.empty()) GTEST_SKIP() << "no PostgreSQL cluster: " << error;
  std::string answers;
  {
    // The inner block destroys the store, and with it its use of the database, before the database
    // is dropped.
    auto postgres = OpenPostgresStore(database, 2);
    answers = EveryCall(*postgres);
  }
  test::DropTestDatabase(database);
  EXPECT_EQ(answers, expected);
}

}  // namespace
}  // namespace fw::gs
