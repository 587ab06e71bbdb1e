// The game server under many clients at once, and killed in the middle of a load.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "gameserver/server_harness.h"
#include "wire/records.h"

namespace fw::test {
namespace {

// Leaves Set, Name and Type blank or zero, as only VarId and Value matter to these tests. The text
// is what Player::Post sends as its data field.
std::string Report(int32_t session, int32_t step, int32_t varId, const std::string& value) {
  SaveState s;
  s.SessionId = session;
  s.Step = step;
  s.Variables = {{varId, "", "", 0, value}};
  return ToJsonText(s);
}

// Reads the value back through a fresh startserie call, so it shows what the server stored.
// "<missing>" keeps a variable that is absent apart from one whose text is empty.
std::string StoredValue(Player& p, int32_t seriesId, int32_t varId) {
  Json start = p.Get("/api/startserie/" + std::to_string(seriesId)).json();
  for (const auto& v : start["Session"]["SessionVariables"])
    if (v.value("VarId", 0) == varId) return v.value("Value", "");
  return "<missing>";
}

// Each client has its own device, session and connection, so the 600 reports (50 times 12) contend
// for the server and its database but not for the same rows of play.
TEST(GameServerLoad, FiftyClientsSavingAtOnceLoseNothing) {
  ServerHarness server;
  server.Start();
  constexpr int kClients = 50;
  constexpr int kReports = 12;
  std::vector<std::unique_ptr<Player>> players;
  std::vector<int32_t> sessions;
  for (int i = 0; i < kClients; ++i) {
    players.push_back(std::make_unique<Player>(server, "load-" + std::to_string(i)));
    ASSERT_EQ(players.back()->Token().status, 200);
    sessions.push_back(players.back()->Start(101));
  }
  // Shared by all the threads, hence atomic. players[i] and sessions[i] need no lock, because only
  // thread i uses them until the join.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      // Each report writes its own variable, so every one of them must be there afterwards.
      for (int r = 0; r < kReports; ++r) {
        int32_t varId = 1 + r % 7;
        std::string value = "c" + std::to_string(i) + "-r" + std::to_string(r);
        if (players[i]->Post("/api/savedata/choice", Report(sessions[i], 3, varId, value)).status != 200) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  for (int i = 0; i < kClients; ++i)
    for (int varId = 1; varId <= 7; ++varId) {
      // Finds the last r that wrote this variable. For variable 1 it is 11 - (11 % 7) = 7; for
      // variable 6 it is 11 - (6 % 7) = 5, as the second round ends at variable 5.
      int lastReport = kReports - 1 - ((kReports - 1 - (varId - 1)) % 7);
      EXPECT_EQ(StoredValue(*players[i], 101, varId), "c" + std::to_string(i) + "-r" + std::to_string(lastReport))
          << "client " << i << " variable " << varId;
    }
}

TEST(GameServerLoad, OnePaidStepReportedByManyConnectionsAtOnceIsChargedOnce) {
  ServerHarness server;
  // Room for exactly these 52 writes: a write run again after a lost race (PostgreSQL) must not
  // count twice.
  server.PatchSettings({{"writeBurst", 52}, {"writesPerMinute", 1}});
  server.Start();
  Player owner(server, "shared");
  ASSERT_EQ(owner.Token().status, 200);
  owner.PlayerData();  // 25 hearts
  // The token, this start and the 50 reports make up the 52 writes; the balance calls are not
  // counted.
  int32_t session = owner.Start(101);
  std::vector<std::thread> threads;
  std::vector<Answer> answers(50);
  for (int i = 0; i < 50; ++i) {
    threads.emplace_back([&, i] {
      // A second connection of the same device. It copies the token, since asking for a new one
      // would use up a write.
      Player same(server, "shared");
      same.token = owner.token;
      // The vector has its full size before the threads start, so each thread fills its own slot
      // without moving the others.
      answers[i] = same.Post("/api/savedata/choice", Report(session, 4, 1, std::to_string(i)));
    });
  }
  for (auto& t : threads) t.join();
  for (const Answer& a : answers) EXPECT_EQ(a.status, 200) << a.body;
  // 25 hearts less one charge of 10.
  EXPECT_EQ(owner.PlayerData().value("coins", -1), 15);
}

TEST(GameServerLoad, KilledInTheMiddleOfALoadKeepsEveryAnsweredReport) {
  ServerHarness server;
  server.Start();
  constexpr int kClients = 16;
  std::vector<std::unique_ptr<Player>> players;
  std::vector<int32_t> sessions;
  for (int i = 0; i < kClients; ++i) {
    players.push_back(std::make_unique<Player>(server, "crash-" + std::to_string(i)));
    ASSERT_EQ(players.back()->Token().status, 200);
    sessions.push_back(players.back()->Start(101));
  }
  // -1 means no report was answered. Each thread writes its own element, and the main thread reads
  // them after the join.
  std::vector<int> lastAnswered(kClients, -1);
  std::atomic<int> answered{0};
  std::atomic<int> running{kClients};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      // Counters only grow; a report whose answer arrived must be found afterwards.
      for (int n = 0;; ++n) {
        Answer a = players[i]->Post("/api/savedata/choice", Report(sessions[i], 3, 6, std::to_string(n)));
        // The way out of the endless loop: once the server is killed, the request fails with
        // status 0.
        if (a.status != 200) break;
        lastAnswered[i] = n;
        ++answered;
      }
      --running;
    });
  }
  while (answered.load() < 400 && running.load() == kClients) std::this_thread::yield();
  // EXPECT rather than ASSERT, because returning here would destroy threads that are still
  // joinable and end the whole test program.
  EXPECT_EQ(running.load(), kClients) << "the load stopped before the kill";
  server.Kill();
  for (auto& t : threads) t.join();

  server.Start();
  for (int i = 0; i < kClients; ++i) {
    Player again(server, "crash-" + std::to_string(i));
    again.token = players[i]->token;
    std::string stored = StoredValue(again, 101, 6);
    ASSERT_NE(stored, "<missing>");
    // "0" is both the variable's default and the first counter sent. With no answered report it
    // counts as -1, so the bounds below become -1 to 0.
    int value = stored == "0" && lastAnswered[i] < 0 ? -1 : std::stoi(stored);
    EXPECT_GE(value, lastAnswered[i]) << "client " << i;
    // A report may be stored though its answer was lost: after an answered 24, both 24 and 25 are
    // right.
    EXPECT_LE(value, lastAnswered[i] + 1) << "client " << i << ": at most the report in flight";
  }
}

}  // namespace
}  // namespace fw::test
