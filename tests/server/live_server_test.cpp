#include "server/live_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_curl.h"
#include "play_server.h"
#include "server/client_fixture.h"
#include "server/outbox.h"
#include "state/storage_data.h"
#include "state/variable_manager.h"
#include "story/story_tale.h"
#include "story_play.h"
#include "story_tool_io.h"
#include "support/fault_proxy.h"

namespace fw {
namespace {

// One server for the whole program (starting it takes a moment), stopped when the program ends.
test::LiveServer& Server() {
  static test::LiveServer server;
  static bool started = (server.Start(), true);
  (void)started;
  return server;
}

std::vector<SaveState> Reports(const std::string& transcript) {
  std::vector<SaveState> out;
  std::istringstream in(transcript);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("report ", 0) == 0) out.push_back(FromJsonText<SaveState>(line.substr(7)));
  return out;
}

tool::ServerPlayOptions Options(const std::string& device, bool reset = false, const std::string& series = "501") {
  tool::ServerPlayOptions o;
  o.url = Server().base();
  o.caFile = Server().ca();
  o.device = device;
  o.series = series;
  o.reset = reset;
  return o;
}

TEST(LiveServer, FirstStartGetsATokenAndTheCatalogueOverValidatedHttps) {
  struct Case {
    bool trustServerCa;
    bool reached;
  };
  for (const Case c : {Case{true, true}, Case{false, false}}) {
    test::TempDir dir;
    CurlHttp http(CurlHttpOptions{.caFile = c.trustServerCa ? Server().ca() : "", .pollWait = 0.05});
    test::ClientWorld world(dir.path(), http, Server().base());
    world.device.id = "first-start";
    world.Open(0);
    ParseJson& client = world.client();
    client.GetBook();
    world.rt.RunUntil([&] { return !client.booksData.books.empty() || world.loading().ErrorPanelOpen(); }, 60);
    if (c.reached) {
      EXPECT_EQ(client._tokenRequest, 1);
      EXPECT_FALSE(world.storage().token.empty());
      ASSERT_EQ(client.booksData.books.size(), 2u);
      EXPECT_EQ(client.booksData.books[0].Serie.Id, 501);
      world.rt.RunUntil([&] { return world.variables().coins != 0; }, 10);
      EXPECT_EQ(world.variables().coins, Server().Player("first-start")["coins"].get<int>());
    } else {
      // A server whose certificate the system does not trust is a network failure.
      EXPECT_TRUE(world.loading().ErrorPanelOpen());
      EXPECT_NE(world.loading().LastError().find("isNetworkError:True"), std::string::npos);
      EXPECT_TRUE(client.booksData.books.empty());
    }
  }
}

TEST(LiveServer, ASeriesPlayedResumedAndReplayedThroughTheServer) {
  const std::string device = "walker";

  // Played through a paid choice (10 hearts) and a dressing step to the end.
  std::ostringstream first;
  {
    tool::StoryPlayer player(tool::ServerSource(Options(device)));
    player.Start(first);
    for (const char* action : {"tap", "choose 2", "dress", "tap", "tap"})
      if (!player.Ended()) player.Act(action, first);
    EXPECT_TRUE(player.Ended()) << first.str();
  }
  auto reports = Reports(first.str());
  ASSERT_GE(reports.size(), 3u) << first.str();
  const int startCoins = reports.front().coins;
  Json account = Server().Player(device);
  EXPECT_EQ(account["coins"].get<int>(), startCoins - 10) << first.str();
  EXPECT_EQ(account["coins"].get<int>(), reports.back().coins);
  int savedStep = 0;
  for (const auto& s : account["sessions"])
    if (s["SerieId"].get<int>() == 501) savedStep = s["Step"].get<int>();
  EXPECT_EQ(savedStep, reports.back().Step);

  // The last value sent of each variable is what the next session holds.
  std::map<int, std::string> sent;
  for (const auto& r : reports)
    for (const auto& v : r.Variables) sent[v.VarId] = v.Value;

  // A second run of the same device resumes at the saved step with the saved variables.
  {
    std::ostringstream again;
    tool::StoryPlayer player(tool::ServerSource(Options(device)));
    player.Start(again);
    ASSERT_NE(player.storyTale().Step(), nullptr) << again.str();
    EXPECT_EQ(player.storyTale().Step()->Id, savedStep) << again.str();
    auto* variables = VariableManager::Instance();
    ASSERT_NE(variables, nullptr);
    for (const auto& [varId, value] : sent) {
      bool found = false;
      for (const auto& v : variables->LocalVariable)
        if (v->VarId == varId) {
          found = true;
          EXPECT_EQ(v->Value, value) << "variable " << varId;
        }
      EXPECT_TRUE(found) << "variable " << varId;
    }
    EXPECT_EQ(again.str().find("title Глава 1"), std::string::npos) << again.str();
  }

  // A replay starts at the session's first step.
  {
    std::ostringstream replay;
    tool::StoryPlayer player(tool::ServerSource(Options(device, true)));
    player.Start(replay);
    ASSERT_NE(player.storyTale().Step(), nullptr) << replay.str();
    EXPECT_EQ(player.storyTale().Step()->Id, 1) << replay.str();
    EXPECT_EQ(replay.str().rfind("title Глава 1", 0), 0u) << replay.str();
  }
}

// The series the catalogue names as the device's current one in a book.
int CurrentSeries(const std::string& device, int bookId) {
  test::TempDir dir;
  CurlHttp http(CurlHttpOptions{.caFile = Server().ca(), .pollWait = 0.05});
  test::ClientWorld world(dir.path(), http, Server().base());
  world.device.id = device;
  world.Open(0);
  ParseJson& client = world.client();
  client.GetBook();
  world.rt.RunUntil([&] { return !client.booksData.books.empty(); }, 60);
  for (const auto& book : client.booksData.books)
    if (book.Id == bookId) return book.Serie.Id;
  return 0;
}

TEST(LiveServer, APaidChoiceThatSetsNoVariableIsChargedOnTheServer) {
  // Series 601: the answer of step 4 costs 5 hearts and changes nothing; no step of it sets a variable.
  const std::string device = "ticket";
  std::ostringstream transcript;
  int startCoins = 0;
  {
    tool::StoryPlayer player(tool::ServerSource(Options(device, false, "601")));
    player.Start(transcript);
    startCoins = Server().Player(device)["coins"].get<int>();
    for (const char* action : {"tap", "choose 2", "tap", "tap"})
      if (!player.Ended()) player.Act(action, transcript);
    EXPECT_TRUE(player.Ended()) << transcript.str();
  }
  bool reported = false;
  for (const auto& r : Reports(transcript.str()))
    if (r.Step == 4) reported = r.cost == 5 && r.Variables.empty();
  EXPECT_TRUE(reported) << transcript.str();
  Json account = Server().Player(device);
  EXPECT_EQ(account["coins"].get<int>(), startCoins - 5) << account.dump();
  // Its end sets no variable either, and is reported: the book moves on to its next series.
  EXPECT_EQ(CurrentSeries(device, 6), 602) << transcript.str();

  // The next session knows the answer as paid, so a replay does not charge it again.
  std::ostringstream again;
  tool::StoryPlayer player(tool::ServerSource(Options(device, false, "601")));
  player.Start(again);
  bool paid = false;
  for (const auto& p : StorageData::Instance()->startSerie.Session.Pays)
    paid = paid || (p.Step == 4 && p.VarId == 0 && p.Value == 0);
  EXPECT_TRUE(paid) << again.str();
}

TEST(LiveServer, PlayRefusesASeriesThatIsNotOpenYet) {
  // Book 6 goes on with 602 and then 603, which is not out yet (status 2).
  const std::string device = "impatient";
  std::ostringstream transcript;
  for (const char* series : {"601", "602"}) {
    tool::StoryPlayer player(tool::ServerSource(Options(device, false, series)));
    player.Start(transcript);
    for (const char* action : {"tap", "choose 1", "tap", "tap"})
      if (!player.Ended()) player.Act(action, transcript);
    ASSERT_TRUE(player.Ended()) << series << "\n" << transcript.str();
  }
  ASSERT_EQ(CurrentSeries(device, 6), 603);
  tool::StoryPlayer player(tool::ServerSource(Options(device, false, "603")));
  EXPECT_THROW(player.Start(transcript), tool::UsageError);
}

TEST(LiveServer, PlayRefusesWhatCannotWork) {
  auto bad = Options("x");
  bad.url = "http://127.0.0.1:1";
  EXPECT_THROW(tool::ServerSource(bad), tool::UsageError);
  auto noSeries = Options("x");
  noSeries.series = "";
  EXPECT_THROW(tool::ServerSource(noSeries), tool::UsageError);
}

}  // namespace
}  // namespace fw

namespace fw {
namespace {

// --- through a proxy that makes the faults a real network has -----------------------------

int SavedStep(const std::string& device, int series = 501) {
  int saved = 0;
  const Json account = Server().Player(device);
  for (const auto& s : account["sessions"])
    if (s["SerieId"].get<int>() == series) saved = s["Step"].get<int>();
  return saved;
}

// A server client through a fault proxy of its own in front of the shared server, its catalogue
// read.
struct ProxiedClient {
  explicit ProxiedClient(const std::string& device) {
    world.device.id = device;
    world.Open(1);
    world.client().GetBook();
    EXPECT_TRUE(world.rt.RunUntil([&] { return !world.client().booksData.books.empty(); }, 60));
  }
  // Opens series 501; false when its session did not come.
  bool OpenSeries() {
    world.client().GetSeria("501");
    return world.rt.RunUntil([&] { return world.storage().startSerie.Session.SessionId != 0; }, 60);
  }

  test::TempDir certs;
  const test::TlsFiles tls = test::MakeTestCertificates(certs.path());
  test::FaultProxy proxy{tls, Server().base(), Server().ca()};
  test::TempDir dir;
  CurlHttp http{CurlHttpOptions{.caFile = tls.caCert, .pollWait = 0.02}};
  test::ClientWorld world{dir.path(), http, proxy.BaseUrl()};
};

uint64_t SeqIn(const std::string& target) {
  auto at = target.find("&seq=");
  return at == std::string::npos ? 0 : std::stoull(target.substr(at + 5));
}

// Step reports made in a burst while the proxy fails the first tries of the report address: the
// server applies them in the order made, each once, and ends at the last one.
TEST(LiveServerFaults, ReportsAreAppliedInTheOrderMadeAfterEachKindOfFault) {
  using Fault = test::FaultProxy::Fault;
  struct Case {
    const char* name;
    Fault fault;
    int count;
  };
  const Case cases[] = {
      {"503-spell", Fault::Answer503, 5},
      {"dropped", Fault::Drop, 3},
      {"answer-lost", Fault::DropAfterUpstream, 3},
      {"stalled", Fault::Stall, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProxiedClient proxied(std::string("faults-") + c.name);
    test::FaultProxy& proxy = proxied.proxy;
    test::ClientWorld& world = proxied.world;
    ParseJson& client = world.client();
    ASSERT_TRUE(proxied.OpenSeries());

    proxy.Inject(c.fault, "/api/savedata/choice", c.count, 2);
    // The walk 1, 2, 3, 5, 6, then 6 twice more; "Smart" (a stat) counts the reports.
    const int32_t steps[] = {1, 2, 3, 5, 6, 6, 6};
    int n = 0;
    for (int32_t step : steps) {
      SessionVariables smart{2, "Stats", "Smart", 0, std::to_string(++n)};
      client.SaveStepsPost(step, 0, 0, {smart});
    }
    ASSERT_TRUE(world.rt.RunUntil([&] { return Outbox(&world.files).Empty() && !client.Draining(); }, 600))
        << Outbox(&world.files).Entries().size() << " left";
    EXPECT_GT(proxy.Faulted(), 0);

    // Sent strictly in order: the numbers of what reached the server never go back.
    uint64_t last = 0;
    int reached = 0;
    for (const auto& target : proxy.Forwarded())
      if (target.find("/api/savedata/choice") != std::string::npos) {
        EXPECT_GE(SeqIn(target), last) << target;
        last = SeqIn(target);
        ++reached;
      }
    EXPECT_GE(reached, 7 - (c.fault == Fault::DropAfterUpstream ? c.count : 0));

    // The server holds the last report: its step and its value.
    EXPECT_EQ(SavedStep(world.device.id), 6);
    proxy.Clear();
    world.storage().startSerie = {};
    client.GetSeria("501");
    ASSERT_TRUE(world.rt.RunUntil([&] { return world.storage().startSerie.Session.SessionId != 0; }, 60));
    std::string smart;
    for (const auto& v : world.storage().startSerie.Session.SessionVariables)
      if (v.VarId == 2) smart = v.Value;
    EXPECT_EQ(smart, "7");
  }
}

// A series whose document request meets dropped connections: repeated, then the error panel
// (with its way back to the library) instead of a reader waiting for good.
TEST(LiveServerFaults, ASeriesOpenedThroughADroppedDocumentRequestEndsOnTheErrorPanel) {
  ProxiedClient proxied("faults-document");
  test::FaultProxy& proxy = proxied.proxy;
  test::ClientWorld& world = proxied.world;
  ParseJson& client = world.client();
  proxy.Inject(test::FaultProxy::Fault::Drop, "/api/getstory/", -1);
  client.GetSeria("501");
  EXPECT_TRUE(world.rt.RunUntil([&] { return world.loading().ErrorPanelOpen(); }, 120));
  EXPECT_GE(proxy.Faulted(), 3);
  EXPECT_NE(world.loading().LastError().find("SeriaRequest"), std::string::npos) << world.loading().LastError();
}

// A paid answer the server refuses with 402 (its balance is lower than the reader's) while the
// reader reads on: the refusal leaves the line for good, the reader takes the server's balance,
// and the server ends at the last step read, also once hearts were granted later (when the
// refused report, sent again, would have been taken and put the saved step back).
TEST(LiveServerFaults, APaidAnswerRefusedWith402DoesNotPullProgressBack) {
  ProxiedClient proxied("faults-402");
  test::FaultProxy& proxy = proxied.proxy;
  test::ClientWorld& world = proxied.world;
  ParseJson& client = world.client();
  ASSERT_TRUE(proxied.OpenSeries());
  const int start = Server().Player(world.device.id)["coins"].get<int>();
  ASSERT_GE(start, 10);
  ASSERT_TRUE(Server().GrantCoins(world.device.id, 5 - start));  // the server holds 5, the reader more
  world.variables().coins = start;

  // Step 4 is the paid answer (10 hearts) after step 2's choice; 5 and 6 follow through step 3 too.
  // A spell of 503s first, so that the reports wait in line behind each other.
  proxy.Inject(test::FaultProxy::Fault::Answer503, "/api/savedata/choice", 2);
  const struct { int32_t step, cost; } walk[] = {{1, 0}, {2, 0}, {4, 10}, {5, 0}, {6, 0}};
  int n = 0;
  for (const auto& s : walk) client.SaveStepsPost(s.step, 0, s.cost, {{2, "Stats", "Smart", 0, std::to_string(++n)}});
  ASSERT_TRUE(world.rt.RunUntil([&] { return Outbox(&world.files).Empty() && !client.Draining(); }, 600))
      << Outbox(&world.files).Entries().size() << " left";
  EXPECT_EQ(SavedStep(world.device.id), 6);
  EXPECT_TRUE(world.rt.RunUntil([&] { return world.variables().coins == 5; }, 60))
      << "the reader shows " << world.variables().coins << ", the server holds 5";

  // Hearts arrive; the refused report is not sent again, however long the reader runs.
  ASSERT_TRUE(Server().GrantCoins(world.device.id, 50));
  const std::size_t forwarded = proxy.Forwarded().size();
  world.rt.RunSeconds(120);
  EXPECT_EQ(proxy.Forwarded().size(), forwarded);
  EXPECT_EQ(SavedStep(world.device.id), 6);
  EXPECT_EQ(Server().Player(world.device.id)["coins"].get<int>(), 55) << "the refused answer was never charged";
}

// The series opened again, or reset, while the reports of a reading still wait on a slow link:
// the session is read only once they are in, so the reader starts where the server is, and a
// reset is not followed by the old reports; no replay takes the server's step back.
TEST(LiveServerFaults, ASeriesOpenedOrResetBehindWaitingReportsStartsWhereTheServerIs) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "opened again");
    ProxiedClient proxied(std::string("faults-behind-") + (reset ? "reset" : "open"));
    test::FaultProxy& proxy = proxied.proxy;
    test::ClientWorld& world = proxied.world;
    ParseJson& client = world.client();
    ASSERT_TRUE(proxied.OpenSeries());
    proxy.Inject(test::FaultProxy::Fault::Slow, "/api/savedata/choice", -1, 0.5);
    const int32_t walk[] = {1, 2, 3, 5, 6};
    int n = 0;
    for (int32_t step : walk) client.SaveStepsPost(step, 0, 0, {{2, "Stats", "Smart", 0, std::to_string(++n)}});
    const Session opened = world.storage().startSerie.Session;
    world.storage().startSerie = {};
    world.storage().ResetCurrentSeria = reset;
    world.storage().bookId = opened.BookId;
    world.storage().numberSeason = opened.SeasonNum;
    world.storage().numberSeria = client.booksData.books[0].Serie.Num;
    client.GetSeria("501");
    ASSERT_TRUE(world.rt.RunUntil([&] { return world.storage().startSerie.Session.SessionId != 0; }, 60));
    EXPECT_TRUE(Outbox(&world.files).Empty()) << "the session came before the reports were in";
    EXPECT_EQ(world.storage().startSerie.Session.Step, reset ? 0 : 6);
    world.rt.RunSeconds(5);
    EXPECT_EQ(SavedStep(world.device.id), reset ? 0 : 6);
    proxy.Clear();
  }
}

// The story tool against the server through a spell of 503s: the repeats show as report-repeat,
// it waits for its outbox, and the server ends at the last report; when the server never takes
// them it says how many are left.
TEST(LiveServerFaults, PlayWaitsForItsReportsAndShowsTheRepeats) {
  test::TempDir certs;
  const test::TlsFiles tls = test::MakeTestCertificates(certs.path());
  for (bool comesBack : {true, false}) {
    SCOPED_TRACE(comesBack);
    test::FaultProxy proxy(tls, Server().base(), Server().ca());
    tool::ServerPlayOptions o = Options(comesBack ? "faults-play" : "faults-play-away");
    o.url = proxy.BaseUrl();
    o.caFile = tls.caCert;
    tool::StoryPlayer player(tool::ServerSource(o));
    proxy.Inject(test::FaultProxy::Fault::Answer503, "/api/savedata/choice", comesBack ? 4 : -1);
    std::istringstream actions("tap\nchoose 1\n");
    std::ostringstream out;
    EXPECT_EQ(player.Run(actions, out, comesBack ? 60 : 2), comesBack ? 0 : 1) << out.str();
    EXPECT_NE(out.str().find("\nreport-repeat {"), std::string::npos) << out.str();
    if (!comesBack) continue;
    auto reports = Reports(out.str());
    ASSERT_FALSE(reports.empty()) << out.str();
    EXPECT_EQ(SavedStep(o.device), reports.back().Step) << Server().Player(o.device).dump();
  }
}

// The reader killed (SIGKILL) at random moments while it reports, under random faults of the
// link, and started again on its data folder each time: once it is let run to the end, the server
// holds what a clean reading leaves, every report applied once and in order. FW_KILL_ROUNDS sets
// the number of kills (12 here; `FW_KILL_ROUNDS=100 build/tests/server_live_test
// --gtest_filter=*Killed*` for the long run).
TEST(LiveServerFaults, AReaderKilledAtRandomUnderRandomFaultsEndsAsACleanReading) {
  using Fault = test::FaultProxy::Fault;
  const char* roundsText = std::getenv("FW_KILL_ROUNDS");
  const int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 12;
  // About what the killed runs together report at the client's pace, so they end in mid-reading.
  const int target = 25 * rounds;
  test::TempDir certs;
  const test::TlsFiles tls = test::MakeTestCertificates(certs.path());
  test::FaultProxy proxy(tls, Server().base(), Server().ca(), 60 + rounds * 6.0);
  test::TempDir data;
  const std::string device = "faults-killed";
  const std::string program = FW_BINARY_DIR "/tests/outbox_kill_client";
  auto spawn = [&] {
    std::vector<std::string> args{program, data.path(), proxy.BaseUrl(), tls.caCert, device, std::to_string(target)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
  };
  std::mt19937 random(20270103);
  const struct {
    Fault fault;
    const char* where;
  } faults[] = {{Fault::None, "/"},
                {Fault::Answer503, "/api/savedata/choice"},
                {Fault::Drop, "/api/savedata/choice"},
                {Fault::DropAfterUpstream, "/api/savedata/choice"},
                {Fault::Slow, "/api/savedata/choice"},
                {Fault::Answer503, "/api/startserie/"},
                {Fault::DropAfterUpstream, "/api/startserie/"}};
  auto smartOnServer = [&] {
    const Json account = Server().Player(device);
    for (const auto& s : account["sessions"])
      if (s["SerieId"].get<int>() == 501 && s["Values"].contains("2")) return s["Values"]["2"].get<std::string>();
    return std::string();
  };
  for (int round = 0; round < rounds; ++round) {
    proxy.Clear();
    const auto& f = faults[random() % std::size(faults)];
    if (f.fault != Fault::None) proxy.Inject(f.fault, f.where, 1 + static_cast<int>(random() % 3), 0.3);
    const pid_t pid = spawn();
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 2300));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
  }
  proxy.Clear();
  const std::string beforeTheLast = smartOnServer();
  const pid_t pid = spawn();
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(SavedStep(device), 6);
  EXPECT_EQ(smartOnServer(), std::to_string(target)) << Server().Player(device).dump();
  EXPECT_NE(beforeTheLast, "") << "the killed runs reported nothing";
}

}  // namespace
}  // namespace fw
