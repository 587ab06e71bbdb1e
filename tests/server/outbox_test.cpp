// The outbox's journal: reports kept in order across restarts, a crash's cut-short line, a
// damaged line, the rewrite that drops answered reports, and the former file carried over.
#include "server/outbox.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "server/parse_json.h"
#include "server/scripted_http_fake.h"
#include "state/state_layout.h"
#include "state/storage_data.h"
#include "support/tls_fixture.h"

namespace fw {
namespace {

namespace fs = std::filesystem;

OutboxEntry Step(int step) {
  OutboxEntry e;
  e.kind = OutboxEntry::kStep;
  e.step = step;
  e.sessionId = 77;
  e.data = R"({"SessionId":77,"Step":)" + std::to_string(step) + R"(,"cost":0,"coins":25,"Variables":[]})";
  return e;
}

std::vector<int> Steps(const std::vector<OutboxEntry>& entries) {
  std::vector<int> steps;
  for (const auto& e : entries) steps.push_back(e.step);
  return steps;
}

std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i);
  return v;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

struct OutboxJournal : ::testing::Test {
  test::TempDir dir;
  LogCapture log;
  fs::path Journal() const { return fs::path(dir.path()) / Outbox::kFileName; }

  // One run of the program on the folder: the outbox is read afresh and written out at the end.
  template <class F>
  auto Run(F&& body) {
    Files files(dir.path());
    Outbox outbox(&files);
    return body(outbox);
  }
  std::vector<OutboxEntry> EntriesOfANewRun() {
    return Run([](Outbox& o) { return o.Entries(); });
  }
};

// A long outage: 2000 reports wait, keep their order and numbers across restarts, leave from the
// front, and the journal drops the answered ones once they outnumber the waiting.
TEST_F(OutboxJournal, TwoThousandPendingKeepTheirOrderAcrossRestartsAndRewrites) {
  std::vector<uint64_t> ids = Run([](Outbox& o) {
    std::vector<uint64_t> pushed;
    for (int i = 0; i < 2000; ++i) pushed.push_back(o.Push(Step(i)));
    EXPECT_EQ(o.Size(), 2000u) << "in the list at once, before the disk has it";
    o.WaitWritten(pushed.back());
    EXPECT_TRUE(o.Written(pushed.front()));
    return pushed;
  });
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  const auto fullSize = fs::file_size(Journal());

  Run([&](Outbox& o) {
    auto entries = o.Entries();
    ASSERT_EQ(Steps(entries), Range(0, 2000));
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].id, ids[i]);
    EXPECT_TRUE(o.Written(ids.back())) << "what was read from disk is on disk";
    for (int i = 0; i < 1500; ++i) o.Remove(o.Front()->id);
    EXPECT_EQ(o.Front()->step, 1500);
  });
  // Rewritten without the answered reports once they outnumbered the waiting (at the latest at
  // the 1001st answer): from then on the journal holds at most the 1000 reports then waiting.
  const std::string journal = ReadAll(Journal());
  EXPECT_LE(std::count(journal.begin(), journal.end(), '\n'), 1000 + 500 + 1);
  EXPECT_LT(journal.size(), fullSize * 6 / 10);

  Run([&](Outbox& o) {
    EXPECT_EQ(Steps(o.Entries()), Range(1500, 2000));
    EXPECT_GT(o.Push(Step(2000)), ids.back()) << "a new number is above every earlier one";
    // All answered, then a restart: the numbers go on above the old ones.
    while (!o.Empty()) o.Remove(o.Front()->id);
  });
  Run([&](Outbox& o) {
    EXPECT_TRUE(o.Empty());
    EXPECT_GT(o.Push(Step(1)), ids.back() + 1);
  });
}

// Two Files objects on one folder (two parts of one program) see one list, not two that
// overwrite each other.
TEST_F(OutboxJournal, TwoFilesObjectsOnOneFolderShareTheList) {
  Files a(dir.path());
  Files b(dir.path());
  Outbox(&a).Push(Step(1));
  Outbox(&b).Push(Step(2));
  Outbox(&a).Remove(Outbox(&b).Front()->id);
  EXPECT_EQ(Steps(Outbox(&b).Entries()), std::vector<int>{2});
}

// A crash while a line was being appended leaves its start, or bytes the disk never wrote. The
// reports before it stay, the cut line is dropped (a report is sent only once its line is whole
// on disk), and the next line does not join the cut one.
TEST_F(OutboxJournal, ALineCutShortByACrashIsDroppedAndTheRestKept) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> damage;
    std::vector<int> left;  // what the next run finds
  };
  auto cut = [](std::size_t n) { return [n](const std::string& s) { return s.substr(0, s.size() - n); }; };
  auto lastLineStart = [](const std::string& s) { return s.rfind('\n', s.size() - 2) + 1; };
  const std::vector<Case> cases = {
      {"its newline", cut(1), Range(0, 1999)},
      {"its check", cut(5), Range(0, 1999)},
      {"most of it", [&](const std::string& s) { return s.substr(0, lastLineStart(s) + 3); }, Range(0, 1999)},
      {"zeros the disk never filled",
       [&](const std::string& s) { return s.substr(0, lastLineStart(s)) + std::string(180, '\0'); }, Range(0, 1999)},
      {"an answer's line, so that report comes back (the server takes it as a repeat)",
       [&](const std::string& s) { return s.substr(0, lastLineStart(s) + 2); }, Range(0, 2000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Journal());
    const bool answerLast = c.left.size() == 2000;
    Run([&](Outbox& o) {
      uint64_t last = 0;
      for (int i = 0; i < 2000; ++i) last = o.Push(Step(i));
      // The report must be on disk before its answer, or the writer may never write either.
      o.WaitWritten(last);
      if (answerLast) o.Remove(last);
    });
    WriteAll(Journal(), c.damage(ReadAll(Journal())));

    EXPECT_EQ(Steps(EntriesOfANewRun()), c.left);
    Run([](Outbox& o) { return o.Push(Step(5000)); });
    std::vector<int> after = c.left;
    after.push_back(5000);
    EXPECT_EQ(Steps(EntriesOfANewRun()), after) << "the report after the cut is read back whole";
  }
}

// A line damaged in the middle of the journal loses only its own report; the journal is then
// rewritten clean.
TEST_F(OutboxJournal, ADamagedLineLosesOnlyItsReport) {
  Run([](Outbox& o) {
    for (int i = 0; i < 2000; ++i) o.Push(Step(i));
  });
  std::string text = ReadAll(Journal());
  const auto at = text.find(R"("step":1000,)");
  ASSERT_NE(at, std::string::npos);
  text[at + 7] = '7';  // 1000 -> 7000, which its check does not match
  WriteAll(Journal(), text);

  std::vector<int> expected = Range(0, 2000);
  expected.erase(expected.begin() + 1000);
  EXPECT_EQ(Steps(EntriesOfANewRun()), expected);
  EXPECT_TRUE(log.Contains("1 damaged line(s) dropped"));
  Run([](Outbox& o) { return o.Push(Step(9)); });
  log.Clear();
  expected.push_back(9);
  EXPECT_EQ(Steps(EntriesOfANewRun()), expected);
  EXPECT_FALSE(log.Contains("damaged")) << "rewritten without the damaged line";
}

std::vector<fs::path> KeptAside(const fs::path& folder) {
  std::vector<fs::path> kept;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().rfind(std::string(Outbox::kFileName) + ".damaged-", 0) == 0)
      kept.push_back(e.path());
  return kept;
}

// The journal as something else left it: the reader starts every time, keeps the reports the
// damage did not take, keeps the damaged file aside for a person (never overwrites it) and goes on
// with a clean journal; a disk that refuses writes loses only what it refused.
TEST_F(OutboxJournal, ADamagedOrUnwritableJournalLosesOnlyWhatTheDamageTook) {
  struct Case {
    const char* name;
    // Damages the journal of reports 0..9 (0 and 1 answered); returns the steps the next run
    // should find.
    std::function<std::vector<int>(const fs::path&)> damage;
    bool keptAside;
    // Undoes what is not the journal's own damage before the next run (nothing: the run after
    // reads the journal the damaged one wrote).
    std::function<void(const fs::path&)> repair = nullptr;
    bool needsNonRoot = false;  // permissions do not stop root
  };
  const Case cases[] = {
      {"a folder in its place",
       [](const fs::path& j) {
         fs::remove(j);
         fs::create_directory(j);
         WriteAll(j / "x", "x");
         return std::vector<int>{};
       },
       true},
      {"CRLF line ends",
       [](const fs::path& j) {
         std::string text = ReadAll(j), crlf;
         for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         WriteAll(j, crlf);
         return Range(2, 10);
       },
       true},
      {"cut in half",
       [](const fs::path& j) {
         std::string text = ReadAll(j);
         text.resize(text.size() / 2);
         WriteAll(j, text);
         // The first line holds the count; each whole line after it one report, in order.
         const auto lines = std::count(text.begin(), text.end(), '\n');
         return Range(0, static_cast<int>(lines) - 1);
       },
       true},
      {"a byte flipped",
       [](const fs::path& j) {
         std::string text = ReadAll(j);
         const auto at = text.find(R"("step":5,)");
         text[at + 3] ^= 0x20;
         WriteAll(j, text);
         std::vector<int> left = Range(2, 10);
         left.erase(left.begin() + 3);
         return left;
       },
       true},
      {"neither it nor its folder writable",
       [](const fs::path& j) {
         fs::permissions(j, fs::perms::owner_read);
         fs::permissions(j.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
         return Range(2, 10);
       },
       false,
       [](const fs::path& j) {
         fs::permissions(j.parent_path(), fs::perms::owner_all);
         fs::permissions(j, fs::perms::owner_read | fs::perms::owner_write);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsNonRoot && ::geteuid() == 0) continue;
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    Run([](Outbox& o) {
      uint64_t last = 0;
      std::vector<uint64_t> ids;
      for (int i = 0; i < 10; ++i) ids.push_back(last = o.Push(Step(i)));
      o.WaitWritten(last);
      o.Remove(ids[0]);
      o.Remove(ids[1]);
    });
    const uint64_t next = Run([](Outbox& o) { return o.NextId(); });
    const std::vector<int> left = c.damage(Journal());
    log.Clear();
    EXPECT_EQ(Steps(EntriesOfANewRun()), left);
    EXPECT_TRUE(log.Contains("-------Outbox: ")) << "the damage is logged";
    if (c.repair) c.repair(Journal());
    ASSERT_EQ(KeptAside(dir.path()).size(), c.keptAside ? 1u : 0u);
    // The next run reads a clean journal, and its numbers do not go back while it holds any.
    log.Clear();
    const uint64_t id = Run([](Outbox& o) { return o.Push(Step(100)); });
    if (!left.empty()) {
      EXPECT_GE(id, next - 2);
    }
    std::vector<int> after = left;
    after.push_back(100);
    EXPECT_EQ(Steps(EntriesOfANewRun()), after);
    EXPECT_FALSE(log.Contains("kept as")) << "read clean after the first start";
    EXPECT_EQ(KeptAside(dir.path()).size(), c.keptAside ? 1u : 0u) << "the damaged copy stays";
  }
}

// A disk that takes no more (a file size limit stands in for a full disk: the write fails the same
// way, and without the signal ignored the program would end): the reports already on disk stay,
// the new ones still go out, the player is told once, and nothing of the journal is damaged.
TEST_F(OutboxJournal, AFullDiskLosesOnlyTheReportsItRefusedAndIsToldOnce) {
  Run([](Outbox& o) {
    uint64_t last = 0;
    for (int i = 0; i < 5; ++i) last = o.Push(Step(i));
    o.WaitWritten(last);
  });
  Run([&](Outbox& o) {
    ASSERT_EQ(Steps(o.Entries()), Range(0, 5));
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit full = before;
    full.rlim_cur = static_cast<rlim_t>(fs::file_size(Journal()));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    std::vector<bool> told;
    for (int i = 5; i < 8; ++i) {
      o.WaitWritten(o.Push(Step(i)));
      told.push_back(o.TakeNoSpaceNotice());
    }
    o.Flush();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    EXPECT_EQ(told, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(Steps(o.Entries()), Range(0, 8)) << "the refused ones still go out this run";
    EXPECT_TRUE(log.Contains("File too large"));
  });
  EXPECT_EQ(Steps(EntriesOfANewRun()), Range(0, 5));
  EXPECT_TRUE(KeptAside(dir.path()).empty());
}

// A rewrite cut short leaves its temporary file beside the journal; the journal is as it was.
TEST_F(OutboxJournal, ARewriteCutShortLeavesTheJournalAsItWas) {
  Run([](Outbox& o) {
    for (int i = 0; i < 3; ++i) o.Push(Step(i));
  });
  const fs::path temp = fs::path(dir.path()) / (std::string(Outbox::kFileName) + Files::TempSuffix() + "99.0");
  WriteAll(temp, "H1\tdeadbeef\nP{\"id\":1,");
  EXPECT_EQ(Steps(EntriesOfANewRun()), Range(0, 3));
  EXPECT_FALSE(fs::exists(temp));
}

// An installation updated from the version that kept the whole list in one JSON file: its
// waiting reports are read on the first start, with their numbers, and go on from the journal.
TEST_F(OutboxJournal, TheFormerFileIsCarriedOverOnFirstStart) {
  // As that version wrote it.
  const std::string former =
      R"({"nextId":1766550000000010,"entries":[)"
      R"({"id":1766550000000007,"kind":"choice","data":"{\"SessionId\":77,\"Step\":66,\"cost\":0,\"coins\":20,\"Variables\":[{\"VarId\":50,\"Set\":\"OutfitGG\",\"Name\":\"face\",\"Type\":6,\"Value\":\"2\"}]}","step":66,"count":0,"sessionId":77,"heldBack":[{"VarId":2,"Set":"Background","Name":"screen","Type":0,"Value":"5"}]},)"
      R"({"id":1766550000000008,"kind":"buyoffer","data":"{\"id\":\"heart_140\",\"trId\":\"T-1\"}","step":0,"count":0,"sessionId":0,"heldBack":[]},)"
      R"({"id":1766550000000009,"kind":"addcoins","data":"","step":0,"count":3,"sessionId":0,"heldBack":[]}]})";
  const fs::path formerPath = fs::path(dir.path()) / Outbox::kFormerFileName;

  struct Case {
    const char* name;
    bool journalToo;  // a carry-over cut short after the journal was in place
  };
  for (const Case c : {Case{"first start", false}, Case{"carry-over cut short", true}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Journal());
    WriteAll(formerPath, former);
    if (c.journalToo) {
      Run([](Outbox& o) { return o.Size(); });
      WriteAll(formerPath, former);
    }
    Run([&](Outbox& o) {
      auto entries = o.Entries();
      EXPECT_FALSE(fs::exists(formerPath));
      ASSERT_EQ(entries.size(), 3u);
      EXPECT_EQ(entries[0].id, 1766550000000007u);
      EXPECT_EQ(entries[0].step, 66);
      EXPECT_EQ(
          entries[0].data,
          R"({"SessionId":77,"Step":66,"cost":0,"coins":20,"Variables":[{"VarId":50,"Set":"OutfitGG","Name":"face","Type":6,"Value":"2"}]})");
      ASSERT_EQ(entries[0].heldBack.size(), 1u);
      EXPECT_EQ(entries[0].heldBack[0].Value, "5");
      EXPECT_EQ(entries[1].kind, OutboxEntry::kPurchase);
      EXPECT_EQ(entries[2].count, 3);
      EXPECT_TRUE(o.Written(entries[2].id));
      EXPECT_EQ(o.Push(Step(67)), 1766550000000010u) << "numbers go on from the former file's";
    });
    EXPECT_EQ(Steps(EntriesOfANewRun()), (std::vector<int>{66, 0, 0, 67}));
  }
}

TEST_F(OutboxJournal, AnUnreadableFormerFileIsSetAsideNotOverwritten) {
  const fs::path formerPath = fs::path(dir.path()) / Outbox::kFormerFileName;
  WriteAll(formerPath, R"({"nextId":5,"entries":[{"id":1,"kind":"cho)");
  EXPECT_TRUE(EntriesOfANewRun().empty());
  EXPECT_EQ(ReadAll(formerPath.string() + ".unreadable"), R"({"nextId":5,"entries":[{"id":1,"kind":"cho)");
}

// On a real clock the frame only queues the report and goes on; the report is sent on a later
// frame, once its line is on disk, and in the order made.
TEST_F(OutboxJournal, OnARealClockAReportIsSentOnlyOnceOnDisk) {
  Files files(dir.path());
  // Notes, as each report goes out, whether its line is on disk.
  struct CheckingHttp : test::ScriptedHttpFake {
    std::function<void(const HttpRequest&)> onSend;
    Async<HttpResponse> Send(HttpRequest request) override {
      onSend(request);
      return ScriptedHttpFake::Send(std::move(request));
    }
  } http;
  std::vector<uint64_t> sent;
  bool allWritten = true;
  http.onSend = [&](const HttpRequest& request) {
    if (request.url.find("/api/addcoins/") == std::string::npos) return;
    const uint64_t seq = std::stoull(request.url.substr(request.url.find("&seq=") + 5));
    allWritten = allWritten && Outbox(&files).Written(seq);
    sent.push_back(seq);
  };
  http.On("/api/addcoins/", test::Answer("{}"));
  http.On("/api/getplayerdata/", test::Answer("{}"));
  Runtime rt(RuntimeOptions{.clock = ClockMode::Real});
  rt.services.files = &files;
  rt.services.http = &http;
  rt.AddPoller([&http] { http.Poll(); });
  ParseJson* client = nullptr;
  rt.RegisterScreen(1, "Reader", [&client](Element& root) {
    CreateStorageData(root).SetToken("T");
    client = &root.AddChild("ParseJson").AddComponent<ParseJson>();
    client->SetServerUrl("https://game.test");
  });
  rt.LoadScreen(1);
  rt.RunFrame();
  std::vector<uint64_t> made;
  for (int i = 1; i <= 20; ++i) {
    client->AddCoins(i);
    made.push_back(Outbox(&files).Entries().back().id);
    rt.RunFrame();
  }
  ASSERT_TRUE(rt.RunUntil([&] { return Outbox(&files).Empty(); }, 10));
  EXPECT_EQ(sent, made);
  EXPECT_TRUE(allWritten) << "a report went out before its line was on disk";
}

}  // namespace
}  // namespace fw
