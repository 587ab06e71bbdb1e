// The step player on the manual clock, through the real dialogue layer, stage, variable store and
// server client, answered by the in-process game server of the writer's tool.
#include "story/story_tale.h"

#include <gtest/gtest.h>

#include <sstream>

#include "dialogue/say_dialog.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "server/parse_json.h"
#include "state/variable_manager.h"
#include "story_play.h"
#include "story_tool_io.h"

namespace fw {
namespace {

using tool::StoryPlayer;

// Builds one step. With the hero left empty the line is printed as the author's, so S(1, "A", {2})
// gives "author A"; with hero "2" from Doc's cast it gives "hero Лео: ...".
Step S(int32_t id, std::string text, std::vector<int32_t> conns, std::string hero = "", int32_t type = 0) {
  Step s;
  s.Id = id;
  s.Text = std::move(text);
  s.Conns = std::move(conns);
  s.Hero = std::move(hero);
  s.Type = type;
  return s;
}

// Wraps the steps in the cast and variables that the tests count on. Hero 1, of Type 1, is the
// heroine, whose lines print as "gg", and hero 2 is Leo. Charm starts at 1 and RelLeo at 0, so a
// new default shifts the expected values and the conditions below.
ListStory Doc(std::vector<Step> steps) {
  ListStory doc;
  doc.Steps = std::move(steps);
  Hero gg;
  gg.Id = 1;
  gg.Type = 1;
  gg.Title = "Алиса";
  gg.Name = "GG";
  Hero leo;
  leo.Id = 2;
  leo.Title = "Лео";
  leo.Name = "Leo";
  doc.Heroes = {gg, leo};
  // ResumeRules needs background 7 to stay absent from this list.
  doc.Backgrounds = {{1, ""}, {2, ""}};
  auto var = [&](int32_t id, const char* set, const char* name, const char* title, const char* value) {
    Variable v;
    v.Id = id;
    v.Set = set;
    v.Name = name;
    v.Title = title;
    v.Default = value;
    doc.Variables.push_back(v);
  };
  var(1, "Choices", "metLeo", "", "0");
  var(2, "Stats", "Charm", "Обаяние", "1");
  var(3, "Relationship", "RelLeo", "Отношения с Лео", "0");
  var(4, "Background", "screen", "", "1");
  return doc;
}

// Owns another source and passes its answers through, except that Reset is always true. It lets a
// test ask for a restart without a separate server setup.
class ResetSource : public tool::StorySource {
 public:
  explicit ResetSource(std::unique_ptr<tool::StorySource> inner) : inner_(std::move(inner)) {}
  Http& Transport() override { return inner_->Transport(); }
  std::string BaseUrl() const override { return inner_->BaseUrl(); }
  std::string SeriaId() const override { return inner_->SeriaId(); }
  std::string Token() const override { return inner_->Token(); }
  bool Reset() const override { return true; }

 private:
  std::unique_ptr<tool::StorySource> inner_;
};

// Runs a story and collects what it prints. The constructor already starts play, so the opening
// lines wait in the stream and the first Take returns them.
struct Reader {
  explicit Reader(const ListStory& doc, int32_t coins = 0, bool coinsFree = false,
                  std::optional<StartSerie> session = std::nullopt, bool reset = false) {
    // The document goes in as JSON text, so the player works on its own copy and a test's document
    // stays as it was written. Without a given session, a new one is made from the same document.
    auto source = tool::OfflineSource(ToJsonText(doc), session ? *session : tool::NewSession(doc), coins, coinsFree);
    if (reset) source = std::make_unique<ResetSource>(std::move(source));
    player = std::make_unique<StoryPlayer>(std::move(source));
    player->Start(out);
  }
  // The lines written since the last call.
  std::vector<std::string> Take() {
    std::vector<std::string> lines;
    std::stringstream ss(out.str());
    for (std::string line; std::getline(ss, line);) lines.push_back(line);
    // Emptying the stream here is what makes the next Take start at new output.
    out.str("");
    return lines;
  }
  // Returns everything printed since the last Take, so opening lines that were not taken first
  // would come out in front of the action's own.
  std::vector<std::string> Do(const std::string& action) {
    player->Act(action, out);
    return Take();
  }
  // Looks the variable up by name alone, without its set. An unknown name gives "?", which fails a
  // comparison instead of stopping the test.
  std::string Value(const std::string& name) {
    for (auto& v : VariableManager::Instance()->LocalVariable)
      if (v->Name == name) return v->Value;
    return "?";
  }
  // Declared before the player so that it is destroyed after it: the player was given this stream
  // to write to.
  std::ostringstream out;
  std::unique_ptr<StoryPlayer> player;
};

using Lines = std::vector<std::string>;

// Compares whole lines. A test that knows just the start of a line has to loop with starts_with
// instead.
bool Has(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Whether the step left is reported is the server client's rule; these tests look at the rest.
Lines WithoutReports(Lines lines) {
  std::erase_if(lines, [](const std::string& l) { return l.starts_with("report "); });
  return lines;
}

// Follows one full path: a plain line, another character's line with two followers, the menu, the
// chosen answer, and the end step.
TEST(StoryTale, WalkThroughAChoice) {
  ListStory doc = Doc({S(1, "A", {2}), S(2, "B", {3, 4}, "2"), S(3, "C1", {5}), S(4, "C2", {5}), S(5, "D", {6}),
                       S(6, "", {}, "", kStepEnd)});
  // The effect sits on C2, index 3, so metLeo turning to 1 shows that the second answer was the
  // one taken.
  doc.Steps[3].Out = "Choices.metLeo=1";
  Reader r(doc);
  EXPECT_EQ(r.Take(), (Lines{"author A"}));
  StoryTale& story = r.player->storyTale();
  // blockNumber is an index into the steps, and it already points at what comes next: A is on
  // screen, while step 2 is at index 1.
  EXPECT_EQ(story.blockNumber, 1);

  EXPECT_EQ(r.Do("tap"), (Lines{"figure 2 -", "hero Лео: B"}));
  EXPECT_EQ(story.blockNumber, 1);    // the cursor stays on B
  EXPECT_EQ(doc.Steps[1].Hero, "2");  // the copy in the reader changed, not ours
  // The branch point has been rewritten as the heroine's wordless line, and the next tap shows
  // that line together with the menu.
  EXPECT_EQ(story.Step()->Hero, "1");
  EXPECT_EQ(story.Step()->Text, "...");

  Lines menu = r.Do("tap");
  EXPECT_TRUE(Has(menu, "gg : ...")) << menu.size();  // the player has not named her
  EXPECT_TRUE(Has(menu, "choices 3=C1 | 4=C2"));
  EXPECT_EQ(story.blockNumber, 0);  // set from the empty conditional list

  // The number counts menu entries from 1, so 2 picks step 4 here. The answer's own text is not
  // shown as a line; play moves straight on to D.
  Lines chosen = r.Do("choose 2");
  EXPECT_TRUE(Has(chosen, "author D"));
  EXPECT_FALSE(Has(chosen, "author C2"));
  EXPECT_EQ(r.Value("metLeo"), "1");
  EXPECT_EQ(story.Step()->Id, 5);
  EXPECT_TRUE(story.Step()->Text == "D");
  // Leaving D reports the choice's flag; the end step shows nothing...
  EXPECT_EQ(r.Do("tap"), (Lines{R"(report {"SessionId":1,"Step":5,"cost":0,"coins":0,"Variables":[)"
                                R"({"VarId":1,"Set":"Choices","Name":"metLeo","Type":0,"Value":"1"}]})"}));
  EXPECT_EQ(WithoutReports(r.Do("tap")), (Lines{"end"}));  // ...and the next advance leaves for the library
}

// Where a session starts. A saved step of 0 begins at the first step of the list, not at
// FirstStep, which is 11 here; only the reset case goes there. That case also ignores the saved
// step 12 and prints no background, although screen is "2".
TEST(StoryTale, ResumeRules) {
  ListStory doc = Doc({S(10, "first", {11}), S(11, "second", {12}), S(12, "third", {13}), S(13, "", {}, "", 9)});
  struct Case {
    int32_t saved;
    const char* screen;
    bool reset;
    Lines expected;
  };
  for (const Case& c : {
           Case{0, "1", false, {"author first"}},
           Case{12, "1", false, {"background 1", "author third"}},  // the saved step and background 1
           Case{12, "7", false, {"author third"}},                  // a background the series lacks
           Case{12, "2", false, {"background 2", "author third"}},  // its background is restored
           Case{12, "2", true, {"author second"}},                  // a reset starts at FirstStep
       }) {
    StartSerie session = tool::NewSession(doc);
    session.Session.Step = c.saved;
    session.Session.FirstStep = 11;
    // The background to restore travels as the session variable "screen", so each case overwrites
    // it in a session of its own.
    for (auto& v : session.Session.SessionVariables)
      if (v.Name == "screen") v.Value = c.screen;
    Reader r(doc, 0, false, session, c.reset);
    EXPECT_EQ(r.Take(), c.expected) << c.saved << " " << c.screen << " " << c.reset;
  }
}

TEST(StoryTale, ScreenBackgroundIsRestoredHalfASecondLater) {
  ListStory doc = Doc({S(10, "first", {11}), S(11, "", {}, "", 9)});
  StartSerie session = tool::NewSession(doc);
  session.Session.Step = 10;
  for (auto& v : session.Session.SessionVariables)
    if (v.Name == "screen") v.Value = "2";
  auto player = std::make_unique<StoryPlayer>(tool::OfflineSource(ToJsonText(doc), session, 0));
  std::ostringstream out;
  player->Start(out);
  // Started at 0; three seconds of waiting, then half a second before the background.
  EXPECT_NE(out.str().find("background 2\nauthor first"), std::string::npos) << out.str();
  // A lower bound only: the clock may have moved further while the player settled.
  EXPECT_GE(player->runtime().Time(), 3.5);
}

// Step 1 leads to branch point 2. Charm is 1, so "1 > 5" rules out step 3 and "1 <= 5" lets step 4
// through; that one is silent too and leads to step 6, the first with text.
TEST(StoryTale, SilentChainsPlayThroughToTheFirstStepThatShows) {
  ListStory doc =
      Doc({S(1, "", {2}), S(2, "", {3, 4}), S(3, "no", {5}), S(4, "", {6}), S(5, "", {}, "", 9), S(6, "yes", {5})});
  doc.Steps[2].In = "Stats.Charm > 5";
  doc.Steps[3].In = "Stats.Charm <= 5";
  Reader r(doc);
  EXPECT_EQ(r.Take(), (Lines{"author yes"}));
  EXPECT_EQ(r.player->storyTale().Step()->Id, 6);
  // Again the index of the follower: step 6 is shown, and its follower, step 5, sits at index 4.
  EXPECT_EQ(r.player->storyTale().blockNumber, 4);
}

// The effects run once when Leo's line is shown and again when the tap brings up the menu on the
// same step, so RelLeo goes 0, 2, 4 and the notice appears both times.
TEST(StoryTale, AnotherCharactersBranchAppliesItsEffectsTwice) {
  ListStory doc = Doc({S(1, "Привет", {2, 3}, "2"), S(2, "да", {4}), S(3, "нет", {4}), S(4, "", {}, "", 9)});
  doc.Steps[0].Out = "Relationship.RelLeo=+2";
  Reader r(doc);
  EXPECT_TRUE(Has(r.Take(), "notice Лео + 2"));
  EXPECT_EQ(r.Value("RelLeo"), "2");
  Lines second = r.Do("tap");
  EXPECT_TRUE(Has(second, "notice Лео + 2"));
  EXPECT_TRUE(Has(second, "choices 2=да | 3=нет"));
  EXPECT_EQ(r.Value("RelLeo"), "4");
}

// Both followers carry a condition, so the player is asked nothing. With Charm at 1, "1 > 5" fails
// and "1 >= 1" holds, and the tap goes to step 3.
TEST(StoryTale, HeroinesBranchWithOnlyConditionsShowsNoMenu) {
  ListStory doc = Doc({S(1, "думаю", {2, 3}, "1"), S(2, "нет", {4}), S(3, "да", {4}), S(4, "", {}, "", 9)});
  doc.Steps[1].In = "Stats.Charm > 5";
  doc.Steps[2].In = "Stats.Charm >= 1";
  Reader r(doc);
  Lines first = r.Take();
  EXPECT_TRUE(Has(first, "gg : думаю"));
  for (const auto& l : first) EXPECT_FALSE(l.starts_with("choices")) << l;
  EXPECT_EQ(r.Do("tap"), (Lines{"figure - -", "author да"}));
}

// The marker is read when its step is shown, but the fade waits for the next tap. FadePlay holds
// it in between and is false again once the follower is up.
TEST(StoryTale, FadeMarkerFadesBeforeTheFollower) {
  ListStory doc = Doc({S(1, "до", {2}), S(2, "после", {3}), S(3, "", {}, "", 9)});
  doc.Steps[0].Out = "//fade";
  Reader r(doc);
  EXPECT_EQ(r.Take(), (Lines{"author до"}));
  StoryTale& story = r.player->storyTale();
  EXPECT_TRUE(story.FadePlay);
  EXPECT_EQ(story.Step()->Out, "");  // the marker was removed
  // Time is taken from the runtime's manual clock, so the second that the fade lasts does not
  // depend on the speed of the machine.
  double before = r.player->runtime().Time();
  EXPECT_EQ(r.Do("tap"), (Lines{"author после"}));
  EXPECT_FALSE(story.FadePlay);
  EXPECT_GE(r.player->runtime().Time() - before, 1.0);
}

// An end step still shows its text, but its follower is not played: "never" must not appear, and
// the tap prints the end instead.
TEST(StoryTale, EndOfSeriesStopsAndTheNextAdvanceLeaves) {
  ListStory doc = Doc({S(1, "Конец", {2}, "", kStepEnd), S(2, "never", {})});
  Reader r(doc);
  EXPECT_EQ(r.Take(), (Lines{"author Конец"}));
  EXPECT_TRUE(r.player->storyTale().EndSeria);
  EXPECT_EQ(WithoutReports(r.Do("tap")), (Lines{"end"}));
  EXPECT_TRUE(r.player->Ended());
}

// An item step played by an advance shows its text as the item's caption, as it does when the
// step is shown again after the dressing room.
TEST(StoryTale, AnItemStepCaptionsTheItemWithItsText) {
  ListStory doc =
      Doc({S(1, "A", {2}), S(2, "Ключ от маяка", {3}, "", kStepItem), S(3, "B", {4}), S(4, "", {}, "", kStepEnd)});
  // The step names its item as text while the item list has numeric ids; "7" has to match the
  // record 7 on the next line.
  doc.Steps[1].Item = "7";
  doc.Items = {{7, ""}};
  Reader r(doc);
  StoryTale& story = r.player->storyTale();
  // Fetched before the item appears. The same element is filled by the first tap and hidden by the
  // second, so the pointer serves for both checks.
  Element* caption = story.narrative->ItemName();
  ASSERT_TRUE(caption);
  EXPECT_TRUE(Has(r.Do("tap"), "item 7"));
  EXPECT_EQ(caption->text->text, "Ключ от маяка");
  EXPECT_TRUE(caption->ActiveInHierarchy());
  r.Do("tap");
  EXPECT_FALSE(caption->ActiveInHierarchy()) << "it goes with the item";
}

// An answer that costs 2 is tried with 1 coin (refused, 1 left), with 2 coins (taken, 0 left) and
// with no coins while prices are waived (taken, 0 left). In the waived case the menu shows no
// price either.
TEST(StoryTale, PaidWaivedAndUnaffordableAnswers) {
  ListStory doc =
      Doc({S(1, "?", {2, 3}, "1"), S(2, "дорого", {4}), S(3, "даром", {4}), S(4, "дальше", {5}), S(5, "", {}, "", 9)});
  doc.Steps[0].Out = "Choices.metLeo=0";  // a change, so that the choice is reported
  doc.Steps[1].Cost = 2;
  struct Case {
    int32_t coins;
    bool free;
    const char* menu;
    bool taken;
    int32_t coinsAfter;
  };
  for (const Case& c : {Case{1, false, "choices 2=дорого (2) | 3=даром", false, 1},
                        Case{2, false, "choices 2=дорого (2) | 3=даром", true, 0},
                        Case{0, true, "choices 2=дорого | 3=даром", true, 0}}) {
    Reader r(doc, c.coins, c.free);
    EXPECT_TRUE(Has(r.Take(), c.menu)) << c.coins;
    // Entry 1 is step 2, the one with the price.
    Lines after = r.Do("choose 1");
    EXPECT_EQ(Has(after, "no-money"), !c.taken) << c.coins;
    EXPECT_EQ(Has(after, "author дальше"), c.taken) << c.coins;
    EXPECT_EQ(VariableManager::Instance()->coins, c.coinsAfter) << c.coins;
    if (c.taken) {
      bool reported = false;
      // The report is matched in part, on step and cost: it must name the answer, step 2, and the
      // cost actually charged, which is 0 when the price was waived.
      for (const auto& l : after)
        if (l.starts_with("report ") &&
            l.find("\"Step\":2,\"cost\":" + std::to_string(c.free ? 0 : 2)) != std::string::npos)
          reported = true;
      EXPECT_TRUE(reported) << c.coins;
    }
  }
}

// A step that stays put because of a content error applied its effects once: more taps on it show
// no new notice, change nothing and report it once.
TEST(StoryTale, ContentErrorsStayOnTheStepAndApplyTheirEffectsOnce) {
  struct Case {
    std::vector<Step> steps;
    const char* log;
  };
  // The first step has nowhere to go; the second names hero 7, who is not in Doc's cast.
  for (const Case& c : {Case{{S(1, "нет пути", {})}, "step 1 has no follower"},
                        Case{{S(1, "кто?", {2}, "7"), S(2, "", {}, "", 9)}, "step 1 names no character"}}) {
    SCOPED_TRACE(c.log);
    // Set up before the reader, because the reader plays the first step while it is constructed
    // and messages may come from there.
    LogCapture log;
    ListStory doc = Doc(c.steps);
    doc.Steps[0].Out = "Stats.Charm=+1";
    Reader r(doc);
    Lines lines = r.Take();
    // Output is gathered over the start and four taps, so the counts below cover the whole stay on
    // the step.
    for (int tap = 0; tap < 4; ++tap) {
      Lines more = r.Do("tap");
      lines.insert(lines.end(), more.begin(), more.end());
    }
    EXPECT_TRUE(log.Contains(c.log));
    EXPECT_EQ(r.player->storyTale().blockNumber, 0);
    EXPECT_FALSE(r.player->Ended());
    // Charm starts at 1 and one "+1" makes 2. Applying the effect again on a tap would give 3 or
    // more.
    EXPECT_EQ(r.Value("Charm"), "2");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("notice"); }),
              1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("report "); }),
              1);
  }
}

// Steps 1 and 2 have no text and lead to each other, so a walk looking for something to show would
// never end by itself. The player must give up with a message.
TEST(StoryTale, ALoopOfSilentBranchPointsStopsWithoutTouchingTheSteps) {
  ListStory doc = Doc({S(1, "", {2, 3}), S(2, "", {1, 3}), S(3, "", {}, "", kStepEnd)});
  LogCapture log;
  Reader r(doc);
  EXPECT_TRUE(log.Contains("silent steps in a row"));
  // The branch point whose nested play was refused is not turned into the heroine's line.
  for (const Step& s : r.player->storyTale().parseJson->seriaData.Steps) {
    EXPECT_EQ(s.Text, "") << s.Id;
    EXPECT_EQ(s.Hero, "") << s.Id;
  }
  EXPECT_FALSE(r.player->storyTale().skipSearch);
}

TEST(StoryTale, ANoticeRoutineKeepsTheDelayItFinds) {
  ListStory doc = Doc({S(1, "раз", {2}), S(2, "", {}, "", kStepEnd)});
  doc.Steps[0].Out = "Choices.metLeo=1";  // a notice routine needs effects on its step
  Reader r(doc);
  r.Take();
  StoryTale& story = r.player->storyTale();
  story.delay = true;  // set by a notice routine that still waits
  // The routine runs up to its first wait inside this call: statShow is already checked on the
  // next line, with no frame in between.
  story.StartRoutine(story.PrintOut(story.Step(), {"Relationship", "RelLeo", "plus", "1"}, "relationship"));
  EXPECT_TRUE(story.sayDialog->statShow);
  EXPECT_TRUE(story.delay);  // nothing was showing when it started, which does not clear it
  // Letting the routine finish is what clears the flag.
  r.player->Settle(r.out);
  EXPECT_FALSE(story.delay);
}

// The entry panel offers the heroine's title from the document. Once a name is given, it replaces
// NameGG in later texts, and a second attempt to name her is refused because no name is being
// asked for.
TEST(StoryTale, NamesTheHeroine) {
  ListStory doc = Doc({S(1, "", {2}, "", kStepNameEntry), S(2, "Привет, NameGG", {3}, "2"), S(3, "", {}, "", 9)});
  Reader r(doc);
  EXPECT_EQ(r.Take(), (Lines{"name-entry Алиса"}));
  EXPECT_EQ(r.Do("name Маша"), (Lines{"author Маша..."}));
  Lines line = r.Do("tap");
  EXPECT_TRUE(Has(line, "hero Лео: Привет, Маша"));
  EXPECT_THROW(r.Do("name Оля"), tool::UsageError);
}

TEST(StoryTale, WithoutItsPartsItNamesWhatIsMissingAndPlaysNothing) {
  Runtime rt;
  LogCapture log;
  StoryTale& story = rt.ScreenRoot().AddChild("StoryTale").AddComponent<StoryTale>();
  // The parts are looked for once the component gets a frame; the messages checked below are there
  // after this one.
  rt.RunFrame();
  for (const char* missing : {"no server client", "no stage", "no dialogue panels"})
    EXPECT_TRUE(log.Contains(missing)) << missing;
  EXPECT_FALSE(story.Busy());  // no resume routine waits for a series nobody asked for
  // In debug builds the call must die with this message. Where NDEBUG is set, the macro just runs
  // the statement, so the call also has to return normally there.
  EXPECT_DEBUG_DEATH(story.PlayStoryScene(true), "PlayStoryScene called while unwired");
}

TEST(StoryTale, AnOperationOutsideItsPhaseIsCaught) {
  Reader r(Doc({S(1, "раз", {2}), S(2, "", {}, "", kStepEnd)}));
  r.Take();
  // The name panel's confirm control while no name is asked for.
  EXPECT_DEBUG_DEATH(r.player->storyTale().EndEnterName(), "EndEnterName called while reading");
}

}  // namespace
}  // namespace fw
