#pragma once
// The reader as a program would run it against a real game server with the sample library: an
// installation of its own (a home folder, so a device and an account of its own), driven through
// the automation's taps on the manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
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

namespace fw::e2e {

// Seconds of the app's clock a wait may take. Frames are not paced by real time while pictures
// decode, so a loaded machine (the sanitizer build with other tests) needs many of them.
constexpr double kPatience = 300;
constexpr int kRealPatienceSeconds = 60;

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool Shown(const Element* e) { return e && e->ActiveInHierarchy(); }

class ReaderSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(server.error(), "");
    ASSERT_TRUE(server.Start()) << server.error();
    NewInstallation();
  }

  // A fresh home folder (a new device, so a new account), with the reader settings init wrote,
  // pointed at the port the server listens on. The app of the previous one is closed.
  void NewInstallation() {
    app.reset();
    narration.clear();
    home = std::make_unique<test::TempDir>();
    auto settings = ParseJsonText(ReadAll(server.dir() + "/client-settings.json"));
    ASSERT_TRUE(settings && settings->is_object());
    (*settings)["serverUrl"] = server.base();
    (*settings)["caFile"] = server.ca();
    std::ofstream(home->path() + "/reader.json") << settings->dump(2);
  }

  // Starts (or starts again) the app of the current installation.
  void StartApp() {
    app.reset();
    app = std::make_unique<App>(AppOptions{
        .headless = true, .dataFolder = home->path() + "/data", .settingsFile = home->path() + "/reader.json"});
    ASSERT_TRUE(app->Ok()) << app->Error();
    app->Start();
    automation = std::make_unique<Automation>(app->MakeAutomation());
  }

  // A new account's first start: the daily reward taken, the first book's first series opened,
  // its pictures loaded and the reader waiting for the player.
  void OpenFirstSeriesAsNewPlayer() {
    StartApp();
    // The first day's reward; the rating is asked for on every fourth day only.
    for (const char* line : {"wait-shown GetRewardButton 30", "click GetRewardButton"})
      ASSERT_TRUE(automation->RunLine(line, 0)) << automation->error();
    OpenFirstSeries();
  }

  // From the library: the first book's card, its series, the reader settled.
  void OpenFirstSeries() {
    ASSERT_TRUE(ClickWhenReady("Book0", 15)) << automation->error();
    ASSERT_TRUE(ClickWhenReady("ContinueButton", 15)) << automation->error();
    ASSERT_TRUE(RunUntil([&] { return rt().CurrentScreenIndex() == kReaderScreenIndex; }, kPatience));
    ASSERT_TRUE(Settle()) << "the reader never waited for the player: " << State();
  }

  Runtime& rt() { return app->runtime(); }
  StoryTale* story() { return rt().FindObjectOfType<StoryTale>(); }
  SayDialog* say() { return rt().FindObjectOfType<SayDialog>(); }
  Narrative* stage() { return rt().FindObjectOfType<Narrative>(); }

  // Frames of the app until `done`, at most `seconds` of its clock; false when time ran out.
  // The app's clock is the manual one, so its seconds pass as fast as frames run; the server and
  // the picture decoding take real time. On a loaded machine the app's patience can run out before
  // the network answers: then frames go on, paced, until some real patience has passed too.
  bool RunUntil(const std::function<bool()>& done, double seconds) {
    const double until = rt().Time() + seconds;
    const auto realUntil = std::chrono::steady_clock::now() + std::chrono::seconds(kRealPatienceSeconds);
    while (!done()) {
      if (!automation->RunLine("frames 1", 0)) return false;
      if (rt().Time() >= until) {
        if (std::chrono::steady_clock::now() >= realUntil) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      Observe();
    }
    return true;
  }

  // Clicks once the element can be clicked (not covered by a closing popup, say).
  bool ClickWhenReady(const std::string& name, double seconds) {
    return RunUntil([&] { return automation->RunLine("click " + name, 0); }, seconds);
  }

  bool MenuShown() {
    SayDialog* s = say();
    if (s)
      for (Element* b : s->ActionChoise)
        if (Shown(b)) return true;
    return false;
  }

  // The reader waits for the player: nothing in flight, no notice shown, and the advance control,
  // the choice menu, the name panel or the dressing room up.
  bool WaitingForPlayer() {
    StoryTale* st = story();
    SayDialog* s = say();
    Narrative* n = stage();
    if (!st || !s || !n || st->Busy() || s->statShow || s->printShow || n->Closing()) return false;
    if (!s->statOnScene.empty()) return false;
    return Shown(n->playStoryButton) || MenuShown() || Shown(s->enterNamePanel) || Shown(n->dressingRoom);
  }

  // Waits until the reader has waited for the player for a while (panel fades run out), as the
  // story tool does between its actions.
  bool Settle() {
    double calmSince = -1;
    return RunUntil(
        [&] {
          if (!WaitingForPlayer()) {
            calmSince = -1;
            return false;
          }
          if (calmSince < 0) calmSince = rt().Time();
          return rt().Time() - calmSince >= 2.5;
        },
        kPatience);
  }

  // What the reader is busy with, for failure messages.
  std::string State() {
    std::ostringstream s;
    s << "at " << rt().Time() << " s on screen " << rt().CurrentScreenIndex();
    if (StoryTale* st = story()) s << "; story busy " << st->Busy() << " at step " << (st->step ? st->step->Id : 0);
    if (SayDialog* d = say())
      s << ", stat " << d->statShow << ", print " << d->printShow << ", notices " << d->statOnScene.size();
    if (Narrative* n = stage())
      s << ", closing " << n->Closing() << ", advance shown " << Shown(n->playStoryButton) << ", room shown "
        << Shown(n->dressingRoom);
    if (auto* loading = LoadingHelper::Instance())
      s << "; pictures " << loading->ProgressLoadImage << "% of " << loading->AllImageCount << ", error panel "
        << Shown(loading->errorRewardPanel);
    return s.str();
  }

  // Keeps every new narration line the reader shows, and runs everyFrame.
  void Observe() {
    if (everyFrame) everyFrame();
    Element* panel = rt().FindElement("PanelAuthor");
    Element* text = rt().FindElement("TextAuthor");
    if (!Shown(panel) || !text || !text->text || text->text->text.empty()) return;
    if (narration.empty() || narration.back() != text->text->text) narration.push_back(text->text->text);
  }

  // This installation's device id, as the server knows it.
  std::string Device() {
    std::string device = ReadAll(home->path() + "/data/device_id");
    while (!device.empty() && (device.back() == '\n' || device.back() == '\r')) device.pop_back();
    return device;
  }

  test::ServerProcess server{{.content = test::SampleContent()}};
  std::unique_ptr<test::TempDir> home;
  std::unique_ptr<App> app;
  std::unique_ptr<Automation> automation;
  std::vector<std::string> narration;
  std::function<void()> everyFrame;  // called after each frame the session runs
};

}  // namespace fw::e2e
