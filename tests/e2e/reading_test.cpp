// The reader against a real game server with the sample library: a new account's first start,
// the daily reward, the first book's first series read a few taps in.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "reader_session.h"

namespace fw::e2e {
namespace {

constexpr int kTaps = 6;
constexpr int32_t kFirstSeries = 101;  // book 1, season 1, series 1 of the sample library

// What `fablewick-story play` prints for the document and the actions, line by line.
std::vector<std::string> PlayOffline(const std::string& document, const std::string& actionsFile) {
  std::string command =
      FW_BINARY_DIR "/bin/fablewick-story play " + document + " --actions " + actionsFile + " 2>/dev/null";
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return lines;
  std::string text;
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) text.append(buffer.data(), n);
  int raw = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << command << "\n" << text;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using ReadingTest = ReaderSession;

TEST_F(ReadingTest, FirstStartRewardThenTheFirstSeriesReadsAsTheStoryToolPlaysItAndTheServerKeepsTheSession) {
  // The reader with the series and its pictures.
  OpenFirstSeriesAsNewPlayer();
  for (int tap = 1; tap <= kTaps; ++tap) {
    ASSERT_TRUE(ClickWhenReady("PlayStoryButton", 10)) << "tap " << tap << ": " << automation->error();
    ASSERT_TRUE(Settle()) << "tap " << tap << ": the reader never waited for the next one: " << State();
  }

  // The same taps in the story tool, offline on the same document.
  std::ofstream(home->path() + "/taps.txt") << [] {
    std::string taps;
    for (int i = 0; i < kTaps; ++i) taps += "tap\n";
    return taps;
  }();
  std::vector<std::string> expected;
  int32_t reportedStep = 0;
  for (const std::string& line :
       PlayOffline(test::SampleContent() + "/book1/series1.json", home->path() + "/taps.txt")) {
    if (line.rfind("author ", 0) == 0) expected.push_back(line.substr(7));
    if (line.rfind("report ", 0) == 0)
      if (auto report = ParseJsonText(line.substr(7))) reportedStep = report->value("Step", 0);
  }
  ASSERT_GE(expected.size(), 4u) << "the story tool showed too little";
  EXPECT_EQ(narration, expected);

  Narrative* stage = app->runtime().FindObjectOfType<Narrative>();
  ASSERT_TRUE(stage && stage->mainBackground);
  ASSERT_TRUE(stage->mainBackground->picture);
  EXPECT_TRUE(stage->mainBackground->picture->image) << "the series background did not arrive";
  // Every picture on the screen that came from the cache is kept at the size the window draws it.
  const float scale = app->window().PictureScale();
  int kept = 0;
  std::function<void(Element&)> walk = [&](Element& e) {
    if (!e.activeSelf()) return;
    if (e.picture && e.picture->image && e.picture->image->sourceWidth > 0 && e.alpha > 0) {
      ++kept;
      const Rect box = e.WorldRect();
      EXPECT_EQ(std::abs(static_cast<int>(box.w * scale)), e.picture->image->width) << e.name();
      EXPECT_EQ(std::abs(static_cast<int>(box.h * scale)), e.picture->image->height) << e.name();
    }
    for (std::size_t i = 0; i < e.ChildCount(); ++i) walk(*e.Child(i));
  };
  walk(rt().ScreenRoot());
  EXPECT_GE(kept, 1);
  EXPECT_EQ(stage->mainBackground->picture->image->width, 540);

  // The account of this installation's device, with the session of the series at the step the
  // reader reported.
  const std::string device = Device();
  ASSERT_FALSE(device.empty());
  Json account = server.PlayerRecord(device);
  ASSERT_TRUE(account.is_object()) << "no account for device " << device;
  EXPECT_EQ(account.value("device", ""), device);
  bool found = false;
  for (const Json& session : account["sessions"]) {
    if (session.value("SerieId", 0) != kFirstSeries) continue;
    found = true;
    EXPECT_EQ(session.value("Step", 0), reportedStep) << account.dump(2);
  }
  EXPECT_TRUE(found) << account.dump(2);
}

// The keys a desktop reader uses instead of taps show the same lines as the taps.
TEST_F(ReadingTest, SpaceReturnAndRightAdvanceAsTapsDo) {
  OpenFirstSeriesAsNewPlayer();
  const std::array<const char*, kTaps> keys{"Space", "Return", "Right", "Space", "Return", "Right"};
  for (const char* key : keys) {
    ASSERT_TRUE(automation->RunLine(std::string("key ") + key, 0)) << automation->error();
    ASSERT_TRUE(Settle()) << key << ": the reader never waited for the next one: " << State();
  }
  std::ofstream(home->path() + "/taps.txt") << "tap\ntap\ntap\ntap\ntap\ntap\n";
  std::vector<std::string> expected;
  for (const std::string& line : PlayOffline(test::SampleContent() + "/book1/series1.json", home->path() + "/taps.txt"))
    if (line.rfind("author ", 0) == 0) expected.push_back(line.substr(7));
  EXPECT_EQ(narration, expected);

  // Keys wait while the menu covers the stage: Escape opens it, Space does not read on.
  const std::vector<std::string> before = narration;
  ASSERT_TRUE(automation->RunLine("key Escape", 0));
  EXPECT_TRUE(Shown(rt().FindElement("ReaderMenu")));
  ASSERT_TRUE(automation->RunLine("key Space", 0));
  ASSERT_TRUE(automation->RunLine("seconds 3", 0));
  Observe();
  EXPECT_EQ(narration, before);
  ASSERT_TRUE(automation->RunLine("key Escape", 0));
  EXPECT_FALSE(Shown(rt().FindElement("ReaderMenu")));
}

// The menu's way back: the library, and the series opens again at the step the reader left, on
// the server too, even where the step changed nothing that would have been reported.
TEST_F(ReadingTest, MenuBackToTheLibraryKeepsTheStepAndTheSeriesResumesThere) {
  OpenFirstSeriesAsNewPlayer();
  for (int tap = 1; tap <= 3; ++tap) {
    ASSERT_TRUE(ClickWhenReady("PlayStoryButton", 10)) << automation->error();
    ASSERT_TRUE(Settle()) << State();
  }
  ASSERT_TRUE(story() && story()->step);
  const int32_t left = story()->step->Id;
  const std::string shownLine = narration.empty() ? "" : narration.back();
  ASSERT_TRUE(automation->RunLine("click ReaderMenuButton", 0)) << automation->error();
  if (const char* shots = std::getenv("FW_SHOTS")) {
    ASSERT_TRUE(automation->RunLine(std::string("screenshot ") + shots + "/reader_menu.png", 0));
  }
  ASSERT_TRUE(automation->RunLine("click MenuLibrary", 0)) << automation->error();
  ASSERT_TRUE(RunUntil([&] { return rt().CurrentScreenIndex() == kLibraryScreenIndex; }, kPatience)) << State();

  // The server has the step once the library's client sent the outbox.
  const std::string device = Device();
  int32_t saved = -1;
  ASSERT_TRUE(RunUntil(
      [&] {
        Json account = server.PlayerRecord(device);
        if (account.is_object())
          for (const Json& session : account["sessions"])
            if (session.value("SerieId", 0) == kFirstSeries) saved = session.value("Step", 0);
        return saved == left;
      },
      kPatience))
      << "the server has step " << saved << ", the reader left at " << left;

  // Opened again, by a new start of the app as well: the same step, the same line.
  StartApp();
  narration.clear();
  OpenFirstSeries();
  ASSERT_TRUE(story() && story()->step);
  EXPECT_EQ(story()->step->Id, left);
  ASSERT_FALSE(narration.empty());
  EXPECT_EQ(narration.back(), shownLine);
}

}  // namespace
}  // namespace fw::e2e
