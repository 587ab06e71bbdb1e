// A new reader's first minutes against a real game server with the sample library: what tells her
// to tap, and naming the heroine as she would, with the keyboard or the confirm control.
#include <gtest/gtest.h>

#include <string>

#include "reader_session.h"
#include "screens/reader_menu.h"
#include "server/outbox.h"
#include "server/parse_json.h"
#include "state/variable_manager.h"

namespace fw::e2e {
namespace {

constexpr int32_t kNameVariable = 1;  // book 1's "Names" variable
constexpr int kMaxTapsToName = 15;

struct FirstMinutesTest : ReaderSession {
  Element* Cue() { return rt().FindElement("TapCue"); }

  // Taps on until the name entry opens.
  void ReadToTheNameEntry() {
    for (int tap = 0; tap < kMaxTapsToName && !Shown(say()->enterNamePanel); ++tap) {
      ASSERT_TRUE(ClickWhenReady("PlayStoryButton", 10)) << automation->error();
      ASSERT_TRUE(Settle()) << State();
    }
    ASSERT_TRUE(Shown(say()->enterNamePanel)) << "no name entry within " << kMaxTapsToName << " taps";
  }

  // The name the server keeps for the series, as a new start of the reader gets it back.
  std::string NameTheServerKeeps() {
    // The name goes to the server with the report of the step read on from.
    EXPECT_TRUE(ClickWhenReady("PlayStoryButton", 10)) << automation->error();
    EXPECT_TRUE(Settle()) << State();
    EXPECT_TRUE(RunUntil([&] { return Outbox(rt().services.files).Empty(); }, kPatience)) << "reports left unsent";
    StartApp();
    OpenFirstSeries();
    for (const SessionVariables& v : rt().FindObjectOfType<ParseJson>()->startSerie.Session.SessionVariables)
      if (v.VarId == kNameVariable) return v.Value;
    return "<none>";
  }
};

// The first screen of a book is a picture alone: after a while a cue says a tap reads on, and the
// tap takes it away. With auto-advance on there is none.
TEST_F(FirstMinutesTest, ALineLeftStandingGetsACueThatTheTapTakesAway) {
  OpenFirstSeriesAsNewPlayer();
  ASSERT_TRUE(RunUntil([&] { return Shown(Cue()); }, ReaderMenu::kCueSeconds + 1)) << State();
  ASSERT_TRUE(automation->RunLine("click PlayStoryButton", 0)) << automation->error();
  ASSERT_TRUE(automation->RunLine("frames 1", 0));
  EXPECT_FALSE(Shown(Cue())) << "the cue outlived the tap";
  ASSERT_TRUE(Settle()) << State();
  // The next line waits its own while before the cue comes back.
  ASSERT_TRUE(RunUntil([&] { return Shown(Cue()); }, ReaderMenu::kCueSeconds + 1)) << State();

  ASSERT_TRUE(automation->RunLine("key Escape", 0));
  ASSERT_TRUE(automation->RunLine("frames 1", 0));
  EXPECT_FALSE(Shown(Cue())) << "the cue stood over the open menu";
  ASSERT_TRUE(automation->RunLine("key Escape", 0));

  PreferenceStore* prefs = rt().services.prefs;
  ASSERT_TRUE(prefs);
  prefs->SetString(ReadingPrefs::kAutoAdvance, "3");  // the longest delay, so the line stands a while
  ASSERT_TRUE(automation->RunLine("frames 2", 0));    // the reader takes the setting up
  for (int frame = 0; frame < 5 * 60; ++frame) {
    ASSERT_TRUE(automation->RunLine("frames 1", 0));
    ASSERT_FALSE(Shown(Cue())) << "a cue to tap while the reader reads on by itself, frame " << frame;
  }
}

// Enter confirms as the control does; spaces around a name are not kept; an empty field takes the
// heroine's name its hint shows; a Latin name is a name. The server keeps what the reader shows.
TEST_F(FirstMinutesTest, TheNameEntryTakesTheNameByEnterOrTheControlTrimmedOrTheHintedOne) {
  const struct {
    const char* typed;
    const char* confirm;  // the script line that confirms
    const char* name;
  } cases[] = {
      {"\"  Мила  \"", "click NameConfirm", "Мила"},
      {"\"  Мила  \"", "key Return", "Мила"},
      {"", "key Return", "Вера"},
      {"", "click NameConfirm", "Вера"},
      {"Kate", "key Return", "Kate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.typed + "' then " + c.confirm);
    NewInstallation();
    OpenFirstSeriesAsNewPlayer();
    ReadToTheNameEntry();
    EXPECT_EQ(rt().FindElement("NamePrompt")->text->text, "Как тебя зовут?");
    EXPECT_EQ(say()->inputField->input->hint, "Вера");
    if (*c.typed) {
      ASSERT_TRUE(automation->RunLine(std::string("type ") + c.typed, 0)) << automation->error();
    }
    ASSERT_TRUE(automation->RunLine(c.confirm, 0)) << automation->error();
    ASSERT_TRUE(Settle()) << State();
    EXPECT_FALSE(Shown(say()->enterNamePanel));
    EXPECT_EQ(say()->TextAuthor(), std::string(c.name) + "...");
    EXPECT_EQ(VariableManager::Instance()->playerName, c.name);
    EXPECT_EQ(NameTheServerKeeps(), c.name);
  }
}

// Letters typed after the field lost the keyboard (Escape, a click on the panel) still go into it,
// and a click on the confirm control leaves the field the keyboard.
TEST_F(FirstMinutesTest, TypingIntoTheNameEntryIsNeverLost) {
  OpenFirstSeriesAsNewPlayer();
  ReadToTheNameEntry();
  ASSERT_TRUE(automation->RunLine("type Ми", 0));
  ASSERT_TRUE(automation->RunLine("key Escape", 0));
  ASSERT_TRUE(automation->RunLine("type ла", 0));
  EXPECT_EQ(say()->inputField->input->text, "Мила");
  EXPECT_TRUE(say()->inputField->input->focused);
  ASSERT_TRUE(automation->RunLine("key Return", 0));
  ASSERT_TRUE(Settle()) << State();
  EXPECT_EQ(VariableManager::Instance()->playerName, "Мила");
}

}  // namespace
}  // namespace fw::e2e
