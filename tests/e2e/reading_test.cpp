// The reader against a real game server with the sample library: a new account's first start,
// the daily reward, the first book's first series read a few taps in.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "assets/loading_helper.h"
#include "dialogue/say_dialog.h"
#include "platform/json_record.h"
#include "screens.h"
#include "stage/narrative.h"
#include "story/story_tale.h"
#include "support/server_process.h"
#include "support/tls_fixture.h"

namespace fw {
namespace {

constexpr int kTaps = 6;
constexpr int32_t kFirstSeries = 101;  // book 1, season 1, series 1 of the sample library
// Seconds of the app's clock a wait may take. Frames are not paced by real time while pictures
// decode, so a loaded machine (the sanitizer build with other tests) needs many of them.
constexpr double kPatience = 300;
constexpr int kRealPatienceSeconds = 60;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Shown(const Element* e) { return e && e->ActiveInHierarchy(); }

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

class ReadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(server.error(), "");
    ASSERT_TRUE(server.Start()) << server.error();
    // The reader settings init wrote, pointed at the port the server listens on.
    auto settings = ParseJsonText(ReadAll(server.dir() + "/client-settings.json"));
    ASSERT_TRUE(settings && settings->is_object());
    (*settings)["serverUrl"] = server.base();
    (*settings)["caFile"] = server.ca();
    std::ofstream(home.path() + "/reader.json") << settings->dump(2);
  }

  // Frames of the app until `done`, at most `seconds` of its clock; false when time ran out.
  // The app's clock is the manual one, so its seconds pass as fast as frames run; the server and
  // the picture decoding take real time. On a loaded machine the app's patience can run out before
  // the network answers: then frames go on, paced, until some real patience has passed too.
  bool RunUntil(Automation& automation, const std::function<bool()>& done, double seconds) {
    Runtime& rt = app->runtime();
    const double until = rt.Time() + seconds;
    const auto realUntil = std::chrono::steady_clock::now() + std::chrono::seconds(kRealPatienceSeconds);
    while (!done()) {
      if (!automation.RunLine("frames 1", 0)) return false;
      if (rt.Time() >= until) {
        if (std::chrono::steady_clock::now() >= realUntil) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      Observe();
    }
    return true;
  }

  // Clicks once the element can be clicked (not covered by a closing popup, say).
  bool ClickWhenReady(Automation& automation, const std::string& name, double seconds) {
    return RunUntil(
        automation, [&] { return automation.RunLine("click " + name, 0); }, seconds);
  }

  // The step player waits for a tap: nothing in flight, no notice shown, the advance control up.
  bool WaitingForTap() {
    auto* story = app->runtime().FindObjectOfType<StoryTale>();
    auto* say = app->runtime().FindObjectOfType<SayDialog>();
    auto* stage = app->runtime().FindObjectOfType<Narrative>();
    if (!story || !say || !stage || story->Busy() || say->statShow || say->printShow || stage->Closing()) return false;
    return say->statOnScene.empty() && Shown(stage->playStoryButton);
  }

  // Waits until the reader has waited for a tap for a while (panel fades run out), as the story
  // tool does between its actions.
  bool Settle(Automation& automation) {
    Runtime& rt = app->runtime();
    double calmSince = -1;
    return RunUntil(
        automation,
        [&] {
          if (!WaitingForTap()) {
            calmSince = -1;
            return false;
          }
          if (calmSince < 0) calmSince = rt.Time();
          return rt.Time() - calmSince >= 2.5;
        },
        kPatience);
  }

  // What the reader is busy with, for failure messages.
  std::string State() {
    Runtime& rt = app->runtime();
    auto* story = rt.FindObjectOfType<StoryTale>();
    auto* say = rt.FindObjectOfType<SayDialog>();
    auto* stage = rt.FindObjectOfType<Narrative>();
    std::ostringstream s;
    s << "at " << rt.Time() << " s on screen " << rt.CurrentScreenIndex();
    if (story) s << "; story busy " << story->Busy();
    if (say) s << ", stat " << say->statShow << ", print " << say->printShow << ", notices " << say->statOnScene.size();
    if (stage) s << ", closing " << stage->Closing() << ", advance shown " << Shown(stage->playStoryButton);
    if (auto* loading = LoadingHelper::Instance())
      s << "; pictures " << loading->ProgressLoadImage << "% of " << loading->AllImageCount << ", error panel "
        << Shown(loading->errorRewardPanel);
    return s.str();
  }

  // Keeps every new narration line the reader shows.
  void Observe() {
    Element* panel = app->runtime().FindElement("PanelAuthor");
    Element* text = app->runtime().FindElement("TextAuthor");
    if (!Shown(panel) || !text || !text->text || text->text->text.empty()) return;
    if (narration.empty() || narration.back() != text->text->text) narration.push_back(text->text->text);
  }

  test::TempDir home;
  test::ServerProcess server{{.content = test::SampleContent()}};
  std::unique_ptr<App> app;
  std::vector<std::string> narration;
};

TEST_F(ReadingTest, FirstStartRewardThenTheFirstSeriesReadsAsTheStoryToolPlaysItAndTheServerKeepsTheSession) {
  app = std::make_unique<App>(
      AppOptions{.headless = true, .dataFolder = home.path() + "/data", .settingsFile = home.path() + "/reader.json"});
  ASSERT_TRUE(app->Ok()) << app->Error();
  app->Start();
  Automation automation = app->MakeAutomation();
  for (const char* line :
       {"wait-shown GetRewardButton 30", "click GetRewardButton", "wait-shown LaterButton 15", "click LaterButton"})
    ASSERT_TRUE(automation.RunLine(line, 0)) << automation.error();
  ASSERT_TRUE(ClickWhenReady(automation, "Book0", 15)) << automation.error();
  ASSERT_TRUE(ClickWhenReady(automation, "ContinueButton", 15)) << automation.error();

  // The reader with the series and its pictures.
  ASSERT_TRUE(RunUntil(
      automation, [&] { return app->runtime().CurrentScreenIndex() == kReaderScreenIndex; }, kPatience));
  ASSERT_TRUE(Settle(automation)) << "the reader never waited for a tap: " << State();
  for (int tap = 1; tap <= kTaps; ++tap) {
    ASSERT_TRUE(ClickWhenReady(automation, "PlayStoryButton", 10)) << "tap " << tap << ": " << automation.error();
    ASSERT_TRUE(Settle(automation)) << "tap " << tap << ": the reader never waited for the next one: " << State();
  }

  // The same taps in the story tool, offline on the same document.
  std::ofstream(home.path() + "/taps.txt") << [] {
    std::string taps;
    for (int i = 0; i < kTaps; ++i) taps += "tap\n";
    return taps;
  }();
  std::vector<std::string> expected;
  int32_t reportedStep = 0;
  for (const std::string& line :
       PlayOffline(test::SampleContent() + "/book1/series1.json", home.path() + "/taps.txt")) {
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

  // The account of this installation's device, with the session of the series at the step the
  // reader reported.
  std::string device = ReadAll(home.path() + "/data/device_id");
  while (!device.empty() && (device.back() == '\n' || device.back() == '\r')) device.pop_back();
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

}  // namespace
}  // namespace fw
