// The reader's settings against a real game server: chosen in the library or from the reader's
// menu, applied at once, and kept across a restart of the app.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dialogue/say_dialog.h"
#include "library/setting_helper.h"
#include "platform/prefs.h"
#include "reader_session.h"

namespace fw::e2e {
namespace {

struct ReaderSettingsTest : ReaderSession {
  // The choices in the preference store before the app starts, as the settings page writes them.
  void Prefer(const std::map<std::string, std::string>& values) {
    std::filesystem::create_directories(home->path() + "/data");
    PreferenceStore prefs(home->path() + "/data/prefs.json");
    for (const auto& [key, value] : values) prefs.SetString(key, value);
  }

  bool Run(const std::string& line) { return automation->RunLine(line, 0); }
  uint64_t Steps() { return story() ? story()->StepsPlayed() : 0; }
  Element* Label() {  // the text of the panel shown
    SayDialog* s = say();
    if (!s) return nullptr;
    for (Element* text : {s->textAuthor, s->textHero, s->textGG})
      if (Shown(text) && text->text && !text->text->text.empty()) return text;
    return nullptr;
  }
  int Revealed() {
    Element* label = Label();
    return label ? label->text->revealed : -2;
  }
  int LettersOfLine() {
    Element* label = Label();
    return label ? SayDialog::Letters(label->text->text) : -2;
  }

  // Every line the three panels showed, in order, with its speaker as shown.
  std::vector<SayDialog::ShownLine> seen;
  void SeeLines() {
    SayDialog* s = say();
    if (!s) return;
    const std::pair<Element*, Element*> panels[] = {
        {s->textAuthor, nullptr}, {s->textHero, s->characterNameHero}, {s->textGG, s->characterNameGG}};
    for (const auto& [text, name] : panels) {
      if (!Shown(text) || !text->text || text->text->text.empty()) continue;
      SayDialog::ShownLine line{name && name->text ? name->text->text : "", text->text->text};
      if (seen.empty() || seen.back().text != line.text || seen.back().speaker != line.speaker) seen.push_back(line);
    }
  }
  // Frames for `seconds` of the app's clock, noting the lines shown.
  void Read(double seconds) {
    const double until = rt().Time() + seconds;
    while (rt().Time() < until) {
      ASSERT_TRUE(Run("frames 1")) << automation->error();
      SeeLines();
    }
  }
};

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

// At a reading speed other than instant, the first tap (or key) on a line still appearing shows
// the rest of it and the next one reads on; every key does what the tap does.
TEST_F(ReaderSettingsTest, ATapOrKeyWhileALineAppearsCompletesItAndTheNextReadsOn) {
  Prefer({{ReadingPrefs::kTextSpeed, "2"}});
  OpenFirstSeriesAsNewPlayer();
  ASSERT_TRUE(Run("seconds 10"));  // the first line stands whole
  ASSERT_TRUE(say() && !say()->Revealing());
  for (const char* press : {"click PlayStoryButton", "key Space", "key Return", "key Right"}) {
    // Read on with this press until a line appears (a print note or the name entry shows none).
    for (int tries = 0; tries < 5 && !say()->Revealing(); ++tries) {
      if (Shown(say()->enterNamePanel))
        for (const char* line : {"click NameInput", "type Вера", "click NameConfirm"}) ASSERT_TRUE(Run(line)) << line;
      else
        ASSERT_TRUE(Run(press)) << press << ": " << automation->error();
      ASSERT_TRUE(Run("frames 2"));
      if (!say()->Revealing()) {
        ASSERT_TRUE(Settle()) << State();
      }
    }
    ASSERT_TRUE(say()->Revealing()) << press;
    EXPECT_LT(Revealed(), LettersOfLine() / 2) << press;
    const uint64_t before = Steps();
    ASSERT_TRUE(Run(press)) << press << ": " << automation->error();
    ASSERT_TRUE(Run("frames 1"));
    EXPECT_EQ(Steps(), before) << press << " read on instead of completing the line";
    EXPECT_FALSE(say()->Revealing()) << press;
    EXPECT_EQ(Revealed(), LettersOfLine()) << press;
    ASSERT_TRUE(Run(press)) << press << ": " << automation->error();
    ASSERT_TRUE(Run("frames 2"));
    EXPECT_GT(Steps(), before) << press << " did not read on from the whole line";
  }
}

// A line longer than its panel: each tap (or auto-advance) shows the next page, and only the tap
// after the last page reads on; every letter of the line was on screen.
TEST_F(ReaderSettingsTest, ATapOnALongLineTurnsItsPagesBeforeItReadsOn) {
  for (const char* autoAdvance : {"0", "1"}) {
    Prefer({{ReadingPrefs::kAutoAdvance, autoAdvance}, {ReadingPrefs::kTextSpeed, "0"}});
    OpenFirstSeriesAsNewPlayer();
    // Read on to the first line of a panel.
    for (int tries = 0; tries < 10 && !Label(); ++tries) {
      ASSERT_TRUE(Run("click PlayStoryButton")) << automation->error();
      ASSERT_TRUE(Settle()) << State();
    }
    SayDialog* s = say();
    Element* label = Label();
    ASSERT_TRUE(s && label) << State();
    std::string line;
    while (SayDialog::Letters(line) < 900) line += "Волны шептали о прошлом, и маяк светил им в ответ. ";
    if (label == s->textAuthor) s->SetTextAuthor(line);
    if (label == s->textHero) s->SetTextHero(line);
    if (label == s->textGG) s->SetTextGG(line);
    const uint64_t before = Steps();
    std::string shown;
    int pages = 0;
    for (; pages < 20; ++pages) {
      shown += label->text->text;
      if (!s->MorePages()) break;
      if (*autoAdvance == '1') {
        const uint64_t turned = s->PagesTurned();
        ASSERT_TRUE(RunUntil([&] { return s->PagesTurned() != turned; }, 30)) << "auto-advance page " << pages;
      } else {
        ASSERT_TRUE(Run("click PlayStoryButton")) << automation->error();
        ASSERT_TRUE(Run("frames 2"));
      }
      EXPECT_EQ(Steps(), before) << "read on from page " << pages;
    }
    EXPECT_GT(pages, 1);
    std::string letters, expected;
    for (char c : shown)
      if (c != ' ') letters += c;
    for (char c : line)
      if (c != ' ') expected += c;
    EXPECT_EQ(letters, expected) << "auto-advance " << autoAdvance;
    if (*autoAdvance == '1') {
      ASSERT_TRUE(RunUntil([&] { return Steps() > before; }, 30)) << "auto-advance after the last page";
    } else {
      ASSERT_TRUE(Run("click PlayStoryButton"));
      ASSERT_TRUE(Run("frames 2"));
      EXPECT_GT(Steps(), before) << "the tap after the last page reads on";
    }
    NewInstallation();
  }
}

// Auto-advance reads on by itself, line after line, and stops at the name entry and at a choice
// (and while the menu is open); the backlog then holds exactly the lines shown.
TEST_F(ReaderSettingsTest, AutoAdvanceStopsAtTheNameEntryAndAChoiceAndTheBacklogHoldsWhatWasShown) {
  Prefer({{ReadingPrefs::kAutoAdvance, "1"}, {ReadingPrefs::kTextSpeed, "1"}});
  OpenFirstSeriesAsNewPlayer();
  SeeLines();
  ASSERT_TRUE(RunUntil(
      [&] {
        SeeLines();
        return Shown(say()->enterNamePanel);
      },
      120))
      << State();
  uint64_t at = Steps();
  EXPECT_GE(seen.size(), 3u);
  Read(12);
  EXPECT_EQ(Steps(), at) << "read on past the name entry";

  for (const char* line : {"click NameInput", "type Вера", "click NameConfirm"}) ASSERT_TRUE(Run(line)) << line;
  // The menu holds the reading while it is open.
  Read(1);
  ASSERT_TRUE(Run("click ReaderMenuButton"));
  at = Steps();
  Read(8);
  EXPECT_EQ(Steps(), at) << "read on under the menu " << Shown(rt().FindElement("ReaderMenu"));
  ASSERT_TRUE(Run("click MenuContinue"));

  ASSERT_TRUE(RunUntil(
      [&] {
        SeeLines();
        return MenuShown();
      },
      120))
      << State();
  at = Steps();
  Read(12);
  EXPECT_EQ(Steps(), at) << "read on past a choice";
  EXPECT_TRUE(MenuShown());

  // The backlog: every line shown, in order, with its speaker.
  const auto& backlog = say()->Backlog();
  ASSERT_EQ(backlog.size(), seen.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(backlog[i].speaker, seen[i].speaker) << i;
    EXPECT_EQ(backlog[i].text, seen[i].text) << i;
  }
  EXPECT_GE(backlog.size(), 8u);
  EXPECT_TRUE(std::any_of(backlog.begin(), backlog.end(), [](auto& l) { return l.speaker == "Вера"; }));
  EXPECT_TRUE(std::any_of(backlog.begin(), backlog.end(), [](auto& l) { return l.speaker == "Нина"; }));
  // Shown from the menu, as a list of its entries, the newest at the foot.
  for (const char* line : {"click ReaderMenuButton", "click MenuBacklog"}) ASSERT_TRUE(Run(line)) << line;
  Element* list = rt().FindElement("BacklogList");
  ASSERT_TRUE(list && Shown(list));
  std::size_t entries = 0;
  for (std::size_t i = 0; i < list->ChildCount(); ++i) entries += list->Child(i)->name() == "BacklogLine";
  EXPECT_EQ(entries, backlog.size());
  Element* view = rt().FindElement("BacklogScroll");
  const Rect last = list->Child(list->ChildCount() - 1)->WorldRect();
  EXPECT_LE(last.y + last.h, view->WorldRect().y + view->WorldRect().h + 1);
  EXPECT_GE(last.y, view->WorldRect().y);
  ASSERT_TRUE(Run("key Escape"));
  EXPECT_FALSE(Shown(list));
}

}  // namespace
}  // namespace fw::e2e
