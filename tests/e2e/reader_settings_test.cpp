// The reader's settings against a real game server: chosen in the library or from the reader's
// menu, applied at once, and kept across a restart of the app.
#include <gtest/gtest.h>

#include "dialogue/say_dialog.h"
#include "library/setting_helper.h"
#include "platform/prefs.h"
#include "reader_session.h"

namespace fw::e2e {
namespace {

using ReaderSettingsTest = ReaderSession;

constexpr float kLaidOutTextSize = 44;

bool Marked(Runtime& rt, const std::string& option) {
  Element* e = rt.FindElement(option);
  return e && e->picture && e->picture->color == SettingHelper::kOptionOn;
}

TEST_F(ReaderSettingsTest, ChosenInTheLibraryOrTheReaderAppliedAtOnceAndKeptAcrossARestart) {
  StartApp();
  for (const char* line : {"wait-shown GetRewardButton 30", "click GetRewardButton", "seconds 1",
                           "click SettingsButton", "click TextSize2", "click HighContrast1", "click MainButton"})
    ASSERT_TRUE(automation->RunLine(line, 0)) << automation->error();
  OpenFirstSeries();
  ASSERT_TRUE(say());
  EXPECT_FLOAT_EQ(say()->textAuthor->text->fontSize, kLaidOutTextSize * ReadingPrefs::kTextScales[2]);
  EXPECT_EQ(say()->panelDialogAuthor->picture->color, SayDialog::kPanelHighContrast);

  // From the reader's menu: the page shows what was chosen, and a new choice shows at once.
  for (const char* line : {"click ReaderMenuButton", "click MenuSettings"})
    ASSERT_TRUE(automation->RunLine(line, 0)) << automation->error();
  EXPECT_TRUE(Marked(rt(), "TextSize2"));
  EXPECT_TRUE(Marked(rt(), "HighContrast1"));
  EXPECT_FALSE(Marked(rt(), "TextSize0"));
  for (const char* line : {"click TextSize1", "frames 1"})
    ASSERT_TRUE(automation->RunLine(line, 0)) << automation->error();
  EXPECT_FLOAT_EQ(say()->textAuthor->text->fontSize, kLaidOutTextSize * ReadingPrefs::kTextScales[1]);
  EXPECT_FALSE(Shown(rt().FindElement("ReaderMenuButton")));  // the page covers the stage
  ASSERT_TRUE(automation->RunLine("click SettingsBack", 0)) << automation->error();
  EXPECT_TRUE(Shown(rt().FindElement("ReaderMenuButton")));

  // A new start of the app: the same choices.
  StartApp();
  ASSERT_TRUE(RunUntil([&] { return rt().FindElement("Book0") != nullptr; }, kPatience)) << State();
  OpenFirstSeries();
  EXPECT_FLOAT_EQ(say()->textAuthor->text->fontSize, kLaidOutTextSize * ReadingPrefs::kTextScales[1]);
  EXPECT_EQ(say()->panelDialogAuthor->picture->color, SayDialog::kPanelHighContrast);
  EXPECT_EQ(ReadingPrefs::Read(rt().services.prefs).fullScreen, false);  // never chosen, headless
}

}  // namespace
}  // namespace fw::e2e
