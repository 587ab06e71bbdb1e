// Two game servers on a PostgreSQL cluster of the test's own that restarts, stops answering
// (SIGSTOP) and is killed while players read, write and buy, each repeat going to the other box
// as a proxy sends it: no answer is a 500 or hangs, every purchase answered is credited exactly
// once, and reads come back once the database does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gameserver/server_harness.h"
#include "wire/receipt.h"
#include "wire/records.h"

namespace fw::test {
namespace {

using Clock = std::chrono::steady_clock;

// A cluster of this test alone (scripts/postgres), since the test stops and kills it.
class OwnCluster {
 public:
  OwnCluster() : dir_("/tmp/fw-pg-faults-" + std::to_string(getpid())) {
    std::string out;
    if (Run("start", &out) != 0) return;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    address_ = out.substr(out.rfind('\n') + 1);
  }
  ~OwnCluster() { Run("stop"); }
  const std::string& address() const { return address_; }
  int Run(const std::string& command, std::string* out = nullptr) const {
    std::string line = std::string(FW_SOURCE_DIR) + "/scripts/postgres " + command + " " + dir_ + " 2>&1";
    FILE* p = popen(line.c_str(), "r");
    if (!p) return -1;
    char buffer[512];
    std::string text;
    while (std::fgets(buffer, sizeof buffer, p)) text += buffer;
    int status = pclose(p);
    if (out) *out = text;
    if (status != 0) ADD_FAILURE() << "scripts/postgres " << command << ": " << text;
    return status;
  }

 private:
  std::string dir_;
  std::string address_;
};

struct Fault {
  const char* name;
  std::vector<const char*> commands;  // scripts/postgres commands, in order
  int holdMs;                         // how long the database stays away between the first and the rest
  friend void PrintTo(const Fault& c, std::ostream* os) { *os << c.name; }
};

class DatabaseFaults : public ::testing::TestWithParam<Fault> {};

TEST_P(DatabaseFaults, AnswersWaitOrSucceedAndNothingIsLostOrDoubled) {
  const Fault& fault = GetParam();
  OwnCluster cluster;
  ASSERT_NE(cluster.address(), "");
  ServerHarness server(cluster.address()), other(cluster.address());
  // Boxes of one deployment share the public keys that verify receipts.
  other.PatchSettings({{"storePublicKey", server.settings()["storePublicKey"]}});
  server.Start();
  other.Start();
  const std::string storeKey = server.StoreKey();

  constexpr int kBuyers = 4;
  std::vector<std::unique_ptr<Player>> buyers, elsewhere;  // one buyer's device on each box
  for (int i = 0; i < kBuyers; ++i) {
    buyers.push_back(std::make_unique<Player>(server, "fault-buyer-" + std::to_string(i)));
    ASSERT_EQ(buyers.back()->Token().status, 200);
    ASSERT_EQ(buyers.back()->PlayerData().value("coins", -1), 25);  // start and the first daily reward
    elsewhere.push_back(std::make_unique<Player>(other, buyers.back()->device));
    elsewhere.back()->token = buyers.back()->token;
  }
  Player reader(server, "fault-reader");
  ASSERT_EQ(reader.Token().status, 200);

  std::atomic<bool> stop{false};
  std::atomic<int> unavailable{0};  // 503 with Retry-After
  std::mutex mutex;
  std::vector<std::string> wrong;  // answers that are neither success nor "come back later"
  auto judge = [&](const Answer& a, const char* what) {
    if (a.status == 200) return true;
    if (a.status == 503 && !a.header("Retry-After").empty()) {
      ++unavailable;
      return false;
    }
    std::lock_guard lock(mutex);
    wrong.push_back(std::string(what) + ": " + std::to_string(a.status) + " " + a.body);
    return false;
  };

  // Each buyer buys one pack after another, repeating each until it is answered (as the reader does).
  std::vector<int> bought(kBuyers, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kBuyers; ++i) {
    threads.emplace_back([&, i] {
      for (int n = 0; !stop; ++n) {
        PurchaseItem item;
        item.id = "heart_20";
        item.trId = "FAULT-" + std::to_string(i) + "-" + std::to_string(n);
        item.reason = "Unknown";
        item.message = ToJsonText(SignReceipt(storeKey, "heart_20", item.trId));
        const std::string data = ToJsonText(item);
        bool answered = false;
        int attempt = 0;
        for (auto giveUp = Clock::now() + std::chrono::seconds(60); !answered && Clock::now() < giveUp;) {
          Player& box = (i + attempt++) % 2 ? *elsewhere[i] : *buyers[i];
          answered = judge(box.Post("/api/buyoffer", data), "buyoffer");
          if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!answered) {
          std::lock_guard lock(mutex);
          wrong.push_back("buyoffer " + item.trId + " was never answered");
          return;
        }
        ++bought[i];
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop) {
      judge(reader.Get("/api/getplayerdata/"), "getplayerdata");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(cluster.Run(fault.commands[0]), 0);
  if (fault.holdMs > 0) {
    // Readiness says so while the database is away, in time for a probe's timeout.
    auto client = SecureClient(server);
    client->set_read_timeout(5);
    auto ready = client->Get("/readyz");
    EXPECT_TRUE(ready && ready->status == 503) << (ready ? ready->status : 0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(fault.holdMs));
  for (std::size_t i = 1; i < fault.commands.size(); ++i) ASSERT_EQ(cluster.Run(fault.commands[i]), 0);

  // Reads come back within seconds of the database's return.
  const auto back = Clock::now();
  bool recovered = false;
  while (!recovered && Clock::now() - back < std::chrono::seconds(20)) {
    Player probe(server, "fault-reader");
    probe.token = reader.token;
    recovered = probe.Get("/api/getplayerdata/").status == 200;
    if (!recovered) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(recovered) << "reads still fail 20 s after the database is back";
  // Readiness follows within its probe's interval (it may still hold the last failed probe).
  int readyStatus = 0;
  for (const auto until = Clock::now() + std::chrono::seconds(10); readyStatus != 200 && Clock::now() < until;) {
    auto ready = server.Client()->Get("/readyz");
    readyStatus = ready ? ready->status : 0;
    if (readyStatus != 200) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(readyStatus, 200) << "readiness still fails 10 s after reads recovered";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  stop = true;
  for (auto& t : threads) t.join();

  EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong answers, the first: " << wrong.front();
  if (fault.holdMs > 0) {
    EXPECT_GT(unavailable.load(), 0) << "nothing was answered 503 while the database was away";
  }
  for (int i = 0; i < kBuyers; ++i) {
    Json data = buyers[i]->PlayerData();
    EXPECT_EQ(data.value("coins", -1), 25 + 20 * bought[i]) << "buyer " << i << " bought " << bought[i];
  }
  server.Stop();
  other.Stop();
}

INSTANTIATE_TEST_SUITE_P(Cluster, DatabaseFaults,
                         ::testing::Values(Fault{"Restart", {"restart"}, 0},
                                           Fault{"Stopped", {"pause", "resume"}, 8000},
                                           Fault{"Killed", {"kill", "up"}, 3000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fw::test
