/*
 * Runs short text scripts against a small screen and checks what they do to it. Each script goes
 * through Automation, which acts on the elements through the input router and advances the
 * runtime's clock. Results come back in three ways: the text written to the output stream, the
 * error message of a failed script, and the state of the runtime itself. Screen, clock and output
 * carry over from one script to the next within a test.
 */
#include "platform/automation.h"

#include <gtest/gtest.h>

#include <sstream>

namespace fw {
namespace {

class AutomationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Element& root = rt.ScreenRoot();
    Element& title = root.AddChild("Title");
    title.size = {1080, 100};
    title.EnsureText().text = "Заголовок";
    Element& button = root.AddChild("Go");
    button.position = {100, 500};
    button.size = {400, 200};
    button.EnsureButton().AddListener([this] {
      ++clicks;
      // Shows the panel two seconds later, as a routine would.
      showAt = rt.Time() + 2;
    });
    // The label covers the whole button but has no handler, so a click aimed at Go/Label lands on
    // the button behind it.
    Element& label = button.AddChild("Label");
    label.size = button.size;
    label.EnsureText().text = "Дальше";
    Element& panel = root.AddChild("Panel");
    panel.SetActive(false);
    panel.EnsureText().text = "Панель";
    Element& field = root.AddChild("Field");
    field.position = {0, 1000};
    field.size = {1080, 100};
    // The field starts empty, so a dump shows its hint until something is typed.
    field.input.emplace();
    field.input->hint = "Имя";
    // A showAt of 0 means no click yet. The panel therefore stays inactive in tests that do not
    // click Go, which the timeout cases rely on.
    poller = [this] {
      if (showAt > 0 && rt.Time() >= showAt) rt.FindElement("Panel")->SetActive(true);
    };
    rt.AddPoller([this] { poller(); });
  }

  // Each call reads a fresh stream, so line numbers in errors start again at 1.
  bool Run(const std::string& script) {
    std::istringstream in(script);
    return automation.Run(in);
  }

  // Declaration order matters: input is built on rt, and automation holds pointers to rt, input
  // and out, so these must be constructed before it and destroyed after it.
  Runtime rt;
  InputRouter input{rt};
  std::ostringstream out;
  Automation automation{AutomationHost{.runtime = &rt, .input = &input, .out = &out}};
  int clicks = 0;
  double showAt = 0;
  std::function<void()> poller;
};

// The click sets the panel to appear after 2 s, inside the 3 s limit of the wait. In the dump the
// typed name, space included, takes the place of the hint.
TEST_F(AutomationTest, ClickWaitTypeAndDump) {
  ASSERT_TRUE(
      Run("# a comment\n"
          "\n"
          "click Go/Label\n"
          "wait-shown Panel 3\n"
          "click Field\n"
          "type Аня Ивановна\n"
          "dump\n"))
      << automation.error();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(out.str(), "Заголовок\nДальше\nПанель\nАня Ивановна\n");
}

// `dump` leaves out what is not drawn (a faded parent, a transparent colour, off the screen);
// `dump --all` keeps every active element's text. Inactive ones are in neither.
TEST_F(AutomationTest, DumpListsWhatIsDrawnAndDumpAllEveryActiveText) {
  Element& root = rt.ScreenRoot();
  auto label = [&](const std::string& name, Element& parent, const std::string& text) -> Element& {
    Element& e = parent.AddChild(name);
    e.size = {500, 100};
    e.EnsureText().text = text;
    return e;
  };
  Element& faded = root.AddChild("Faded");
  faded.size = {1080, 1920};
  faded.alpha = 0;
  label("UnderFaded", faded, "под прозрачным");
  label("Clear", root, "бесцветный").text->color.a = 0;
  // The screen is 1080 wide, so a left edge at 1200 is wholly outside it.
  label("Away", root, "за краем").position = {1200, 0};
  label("Half", root, "полупрозрачный").text->color.a = 0.5f;
  ASSERT_TRUE(Run("dump\n")) << automation.error();
  EXPECT_EQ(out.str(), "Заголовок\nДальше\nИмя\nполупрозрачный\n");
  // The stream accumulates, so the first dump is emptied before the second is compared.
  out.str("");
  ASSERT_TRUE(Run("dump --all\n")) << automation.error();
  EXPECT_EQ(out.str(), "Заголовок\nДальше\nИмя\nпод прозрачным\nбесцветный\nза краем\nполупрозрачный\n");
  EXPECT_FALSE(Run("dump everything\n"));
  EXPECT_EQ(automation.error(), "script:1: usage: dump [--all]");
}

TEST_F(AutomationTest, SecondsRunOnTheManualClock) {
  ASSERT_TRUE(Run("seconds 10\nframes 3\n")) << automation.error();
  EXPECT_NEAR(rt.Time(), 10 + 3.0 / 60, 1e-6);
  // 10 s at 60 frames a second are 600 frames, plus the 3 asked for.
  EXPECT_EQ(rt.FrameCount(), 603u);
}

// Blank and comment lines count towards the line number, as the second case shows. The cases share
// one runtime, and none of them clicks Go or focuses the field, so the panel stays hidden and
// typing has no target.
TEST_F(AutomationTest, FailuresNameTheirLine) {
  struct Case {
    std::string script;
    std::string error;
  };
  const Case cases[] = {
      {"frames 1\nfly away\n", "script:2: unknown command 'fly'"},
      {"\n# x\nclick Nowhere\n", "script:3: click Nowhere: no such element shown"},
      {"click Panel\n", "script:1: click Panel: no such element shown"},  // inactive
      {"wait-shown Panel 1\n", "script:1: wait-shown Panel: not shown after 1 s"},
      {"frames x\n", "script:1: usage: frames N"},
      {"frames 1e300\n", "script:1: usage: frames N"},  // once cast to int unchecked
      {"type hello\n", "script:1: type: no text field has the focus"},
      {"click Title\n", "script:1: click Title: covered by nothing clickable"},
      {"screenshot out.png\n", "script:1: screenshot: no screen to capture"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Run(c.script)) << c.script;
    EXPECT_EQ(automation.error(), c.error) << c.script;
  }
}

TEST_F(AutomationTest, WaitTimesOutOnClockTime) {
  ASSERT_FALSE(Run("wait-shown Panel 5\n"));
  // The tolerance is a little over one frame of 1/60 s, as the wait can end only on a frame.
  EXPECT_NEAR(rt.Time(), 5, 0.02);
}

TEST_F(AutomationTest, DragMovesAPointerHandler) {
  Element& handle = rt.ScreenRoot().AddChild("Handle");
  handle.position = {0, 1200};
  handle.size = {200, 200};
  Vec2 total;
  handle.pointer.emplace();
  // Sums the deltas, so the test holds however many moves the drag is split into.
  handle.pointer->onDrag = [&](Vec2 d) { total = {total.x + d.x, total.y + d.y}; };
  ASSERT_TRUE(Run("drag Handle 300 -60\n")) << automation.error();
  EXPECT_NEAR(total.x, 300, 1e-3);
  EXPECT_NEAR(total.y, -60, 1e-3);
}

}  // namespace
}  // namespace fw
