// fablewick-story check: each kind of fault a writer can make, on a small sound series changed in
// one place, is reported with the step or variable it is about; sound variants stay clean.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/json_record.h"
#include "story_tool_run.h"

namespace {

namespace fs = std::filesystem;
using fw::test::ToolOutput;

// The command word and the document go in front of the flags, so Check(path, {"--strict"}) runs
// the tool with check, path, --strict. The vector is taken by value, which leaves the caller's
// list as it was.
ToolOutput Check(const std::string& doc, std::vector<std::string> flags = {}) {
  flags.insert(flags.begin(), {"check", doc});
  return fw::test::RunStoryTool(flags);
}

// A short series that uses a stat, a relationship, a counter, a choice, a paid answer, a branch
// resolved by conditions, a dressing step, an item with a print note and an end.
fw::Json Sound() {
  // The tests below all start from this document, so a change here moves many expected findings.
  // Walked through: Courage starts at 1 and step 2 adds 1, so it is 2 at the branch in step 7 and
  // step 8 fits; FriendLeo goes from 0 to 1 in step 3; MetLeo becomes 1 only through answer 5;
  // step 11 sets dress 2. The literal is raw: the backslashes in print reach the JSON parser, and
  // a closing bracket directly before a quote would end the literal.
  return fw::Json::parse(R"({
 "Variables": [
  {"Id": 1, "Set": "Names", "Name": "HeroineName", "Default": "Вера"},
  {"Id": 2, "Set": "Background", "Name": "screen", "Default": "1"},
  {"Id": 3, "Set": "Stats", "Name": "Courage", "Title": "Смелость", "Default": "1"},
  {"Id": 4, "Set": "Relationship", "Name": "FriendLeo", "Title": "Дружба с Лео", "Default": "0"},
  {"Id": 5, "Set": "Process", "Name": "Clues", "Default": "0"},
  {"Id": 6, "Set": "Choices", "Name": "MetLeo", "Default": "0"},
  {"Id": 50, "Set": "OutfitGG", "Name": "face", "Default": "1", "Images": [{"Name": "face1"}, {"Name": "face2"}]},
  {"Id": 51, "Set": "OutfitGG", "Name": "emotion", "Default": "0",
   "Images": [{"Name": "emotion0face1"}, {"Name": "emotion0face2"}]},
  {"Id": 52, "Set": "OutfitGG", "Name": "dress", "Default": "1", "Images": [{"Name": "dress1"}, {"Name": "dress2"}]},
  {"Id": 53, "Set": "OutfitGG", "Name": "hair", "Default": "1", "Images": [{"Name": "hair1"}]},
  {"Id": 60, "Set": "OutfitLeo", "Name": "face", "Default": "1", "Images": [{"Name": "face1"}]},
  {"Id": 61, "Set": "OutfitLeo", "Name": "emotion", "Default": "0", "Images": [{"Name": "emotion0face1"}]},
  {"Id": 62, "Set": "OutfitLeo", "Name": "dress", "Default": "1", "Images": [{"Name": "dress1"}]}
 ],
 "Heroes": [{"Id": 1, "Type": 1, "Title": "Вера", "Name": "GG"}, {"Id": 2, "Type": 0, "Title": "Лео", "Name": "Leo"}],
 "Backgrounds": [{"Id": 1, "Image": "bg.png"}],
 "Items": [{"Id": 1, "Image": "item.png"}],
 "Steps": [
  {"Id": 1, "Type": 6, "Bg": 1, "Conns": [2]},
  {"Id": 2, "Text": "Утро.", "Out": "Stats.Courage=+1;Process.Clues=1", "Conns": [3]},
  {"Id": 3, "Hero": "2", "Text": "Привет!", "Out": "Relationship.FriendLeo=+1;OutfitLeo.emotion=0", "Conns": [4]},
  {"Id": 4, "Hero": "1", "Text": "Что делать?", "Conns": [5, 6]},
  {"Id": 5, "Text": "Идти", "Out": "Choices.MetLeo=1", "Conns": [7]},
  {"Id": 6, "Text": "Ждать", "Cost": 2, "Conns": [7]},
  {"Id": 7, "Conns": [8, 9]},
  {"Id": 8, "Text": "Смело.", "In": "Stats.Courage >= 2", "Conns": [10]},
  {"Id": 9, "Text": "Робко.", "In": "Stats.Courage < 2", "Conns": [10]},
  {"Id": 10, "Type": 2, "Hero": "1", "Outfits": [{"VarId": 52, "Title": "Платье", "Value": 2, "Cost": 5}],
   "Conns": [11]},
  {"Id": 11, "Type": 5, "Item": "1", "Text": "Письмо", "Out": "print(\"Записка\");OutfitGG.dress=2", "Conns": [12]},
  {"Id": 12, "Type": 9, "Text": "Конец.", "Conns": []}
 ]})");
}

// After the dressing room (step 10) and the item, a silent branch on two conditions before the end.
void AddOutfitBranch(fw::Json& d, const char* first, const char* second) {
  // Step 11 now leads to 15, which has no text and leads on to 13 and 14; both go back to 12, so
  // the end stays within reach. The ids 13 to 15 are free in the sound series. Whether the two
  // conditions passed in cover every dress she may have on decides if the result is a fault or a
  // clean document.
  for (auto& s : d["Steps"])
    if (s["Id"] == 11) s["Conns"] = {15};
  d["Steps"].push_back({{"Id", 15}, {"Conns", {13, 14}}});
  d["Steps"].push_back({{"Id", 13}, {"Text", "В платье."}, {"In", first}, {"Conns", {12}}});
  d["Steps"].push_back({{"Id", 14}, {"Text", "В другом."}, {"In", second}, {"Conns", {12}}});
}

// Gives a reference into doc, so a change made through it changes the document itself. It is good
// only until Steps grows, since push_back may move the steps; the callers here ask afresh for each
// change. A wrong id throws, which fails the test instead of silently leaving the fault out.
fw::Json& StepOf(fw::Json& doc, int id) {
  for (auto& s : doc["Steps"])
    if (s["Id"] == id) return s;
  throw std::runtime_error("no step " + std::to_string(id));
}
// The same lookup over Variables. A fault may change the id itself, as the one with colliding
// outfit keys does; from then on the variable is found only under its new id.
fw::Json& VariableOf(fw::Json& doc, int id) {
  for (auto& v : doc["Variables"])
    if (v["Id"] == id) return v;
  throw std::runtime_error("no variable " + std::to_string(id));
}

// GoogleTest builds a new fixture for each test, so n_ starts at 0 again and the files within one
// test are doc0.json, doc1.json and so on.
class StoryCheck : public ::testing::Test {
 protected:
  std::string Write(const fw::Json& doc) {
    std::string path = (dir_ / ("doc" + std::to_string(n_++) + ".json")).string();
    // The stream is a temporary that is flushed and closed at the semicolon, before the path is
    // returned and the tool opens the file.
    std::ofstream(path) << doc.dump();
    return path;
  }
  void SetUp() override { fs::create_directories(dir_); }
  // Runs after a failed ASSERT too, so the written documents do not pile up in the temporary
  // directory.
  void TearDown() override { fs::remove_all(dir_); }
  // The process id keeps test processes that run side by side from writing into, or removing, each
  // other's directory.
  fs::path dir_ = fs::temp_directory_path() / ("fw_story_check_" + std::to_string(::getpid()));
  int n_ = 0;
};

// The other tests lean on this one: if the unchanged series had a finding, it would turn up among
// the faults and in the runs that must stay clean. With --strict warnings count as well, so status
// 0 and no output mean that neither kind is present.
TEST_F(StoryCheck, TheSoundSeriesIsCleanEvenStrict) {
  ToolOutput r = Check(Write(Sound()), {"--strict"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
}

// One row of the fault table. Both step and variable are 0 when the finding is about the document
// as a whole, as with two character keys of which one holds the other.
struct Fault {
  const char* name;
  // Changes the document in place. Each row gets a fresh copy of the sound series, so changes do
  // not add up from row to row.
  std::function<void(fw::Json&)> make;
  const char* rule;
  // The level without --strict. It also decides the expected exit status: 1 for "error", 0 for
  // "warning".
  const char* level;
  int step;      // the step the finding names, or 0
  int variable;  // the variable it names, or 0
};

// A row passes if one finding has its rule, step and variable; other findings may stand beside it.
// A warning row is stricter: its plain run must exit with 0, so its change must not bring about an
// error as well. Keep that in mind when adding a row.
TEST_F(StoryCheck, EachFaultIsReportedWithWhereItIsAndAFix) {
  const Fault faults[] = {
      {"a stat whose name holds another's",
       [](fw::Json& d) {
         // "CourageHigh" holds "Courage", the name of variable 3. The finding is about the longer,
         // new name.
         d["Variables"].push_back({{"Id", 7}, {"Set", "Stats"}, {"Name", "CourageHigh"}, {"Default", "0"}});
       },
       "name-contains", "error", 0, 7},
      {"an outfit layer word inside a choice's name",
       [](fw::Json& d) {
         // "Chair" ends in "hair", the name of the layer in variable 53, although the two are in
         // different sets.
         d["Variables"].push_back({{"Id", 7}, {"Set", "Choices"}, {"Name", "Chair"}, {"Default", "0"}});
       },
       "name-contains", "error", 0, 7},
      {"a name that is part of \"screen\"",
       [](fw::Json& d) {
         // Here the new name is the shorter of the two: "een" lies inside "screen". The finding
         // still names variable 7, not variable 2.
         d["Variables"].push_back({{"Id", 7}, {"Set", "Vars"}, {"Name", "een"}, {"Default", ""}});
       },
       "name-contains", "error", 0, 7},
      {"a name with a class word", [](fw::Json& d) { VariableOf(d, 6)["Name"] = "StatsShown"; }, "name-class-word",
       "error", 0, 6},
      {"a name in Cyrillic", [](fw::Json& d) { VariableOf(d, 5)["Name"] = "Улики"; }, "name-characters", "error", 0, 5},
      {"a name with a digit", [](fw::Json& d) { VariableOf(d, 5)["Name"] = "Clues2"; }, "name-digits", "error", 0, 5},
      {"a set in two classes", [](fw::Json& d) { VariableOf(d, 3)["Set"] = "StatsRelationship"; }, "set-class", "error",
       0, 3},
      {"a set holding a character's key", [](fw::Json& d) { VariableOf(d, 5)["Set"] = "LeoProcess"; }, "set-class",
       "error", 0, 5},
      {"one character key inside another",
       [](fw::Json& d) {
         // "Leon" holds the whole of "Leo". A character is neither a step nor a variable, so both
         // numbers of this row are 0.
         d["Heroes"].push_back({{"Id", 3}, {"Type", 0}, {"Title", "Леон"}, {"Name", "Leon"}});
       },
       "hero-name", "error", 0, 0},
      {"an empty stat default", [](fw::Json& d) { VariableOf(d, 3)["Default"] = ""; }, "default-not-integer", "error",
       0, 3},
      {"a decimal stat default", [](fw::Json& d) { VariableOf(d, 3)["Default"] = "2.5"; }, "default-not-integer",
       "error", 0, 3},
      {"a counter default in words", [](fw::Json& d) { VariableOf(d, 5)["Default"] = "none"; }, "default-not-integer",
       "error", 0, 5},
      {"a relationship default with a sign", [](fw::Json& d) { VariableOf(d, 4)["Default"] = "+1"; },
       "default-not-integer", "error", 0, 4},
      {"a stat changed by a word", [](fw::Json& d) { StepOf(d, 2)["Out"] = "Stats.Courage=+x"; }, "effect-value",
       "error", 2, 0},
      {"a stat changed by a decimal", [](fw::Json& d) { StepOf(d, 2)["Out"] = "Stats.Courage=+1.5"; }, "effect-value",
       "error", 2, 0},
      {"a counter set to a word", [](fw::Json& d) { StepOf(d, 2)["Out"] = "Process.Clues=many"; }, "effect-value",
       "error", 2, 0},
      {"a stat assigned", [](fw::Json& d) { StepOf(d, 2)["Out"] = "Stats.Courage=3"; }, "effect-action", "error", 2, 0},
      {"a counter added to", [](fw::Json& d) { StepOf(d, 2)["Out"] = "Process.Clues=+1"; }, "effect-action", "warning",
       2, 0},
      {"a stat set as a choice", [](fw::Json& d) { StepOf(d, 5)["Out"] = "Choices.Courage=1"; }, "effect-class",
       "error", 5, 0},
      {"an effect on no variable", [](fw::Json& d) { StepOf(d, 2)["Out"] = "Stats.Bravery=+1"; }, "effect-no-variable",
       "error", 2, 0},
      {"an outfit with no picture", [](fw::Json& d) { StepOf(d, 11)["Out"] = "OutfitGG.dress=7"; }, "effect-outfit",
       "error", 11, 0},
      {"a condition on no variable", [](fw::Json& d) { StepOf(d, 8)["In"] = "Stats.Bravery >= 2"; },
       "condition-no-variable", "error", 8, 0},
      {"a comparison with !=", [](fw::Json& d) { StepOf(d, 8)["In"] = "Stats.Courage != 1"; }, "condition-sign",
       "warning", 8, 0},
      {"a comparison with a single =",
       [](fw::Json& d) {
         // A warning row must exit with 0. Clearing the condition of step 9 gives step 7 a
         // follower without a condition, so no error about an uncovered branch comes on top.
         StepOf(d, 8)["In"] = "Stats.Courage = 2";
         StepOf(d, 9)["In"] = "";  // the way on when it fails
       },
       "condition-sign", "warning", 8, 0},
      {"conditions with a gap", [](fw::Json& d) { StepOf(d, 9)["In"] = "Stats.Courage < 1"; }, "branch-fallback",
       "error", 7, 0},
      {"conditions that both leave out the boundary", [](fw::Json& d) { StepOf(d, 8)["In"] = "Stats.Courage > 2"; },
       "branch-fallback", "error", 7, 0},
      {"outfit conditions that leave out an option",
       [](fw::Json& d) {
         // The layer has the options 1 and 2. With dress 2 on, neither == 1 nor == 3 holds, so
         // nothing follows. The finding names step 7, where the branch is, not the followers that
         // carry the conditions.
         StepOf(d, 8)["In"] = "OutfitGG.dress == 1";
         StepOf(d, 9)["In"] = "OutfitGG.dress == 3";
       },
       "branch-fallback", "error", 7, 0},
      {"a choice tested one way only",
       [](fw::Json& d) {
         // By way of answer 6 MetLeo stays 0, and Courage is 2 by then, which is below 5: neither
         // follower fits.
         StepOf(d, 8)["In"] = "Choices.MetLeo";
         StepOf(d, 9)["In"] = "Stats.Courage >= 5";
       },
       "branch-fallback", "error", 7, 0},
      {"a heroine's line with only conditional followers",
       [](fw::Json& d) {
         // Step 3 has raised FriendLeo from 0 to 1, just the value that lies between == 0 and >=
         // 2. The followers of step 4 are its answers, so the finding names step 4.
         StepOf(d, 5)["In"] = "Relationship.FriendLeo >= 2";
         StepOf(d, 6)["In"] = "Relationship.FriendLeo == 0";
       },
       "branch-fallback", "error", 4, 0},
      {"an end of series with answers",
       [](fw::Json& d) {
         StepOf(d, 12)["Conns"] = {5, 6};
       },
       "end-branch", "error", 12, 0},
      {"a Hero naming nobody", [](fw::Json& d) { StepOf(d, 3)["Hero"] = "9"; }, "unknown-hero", "error", 3, 0},
      {"a character of an unknown type", [](fw::Json& d) { d["Heroes"][1]["Type"] = 3; }, "hero-type", "warning", 3, 0},
      {"colliding outfit keys (the emotion layer renumbered to 5)",
       [](fw::Json& d) {
         // Id 5 belongs to Clues, so Clues moves to 9 and the emotion layer takes the freed
         // number. The ids stay unique, which keeps the finding about outfit keys and not about a
         // shared id.
         VariableOf(d, 5)["Id"] = 9;
         VariableOf(d, 51)["Id"] = 5;
       },
       "outfit-key", "error", 0, 5},
      {"an option without a number", [](fw::Json& d) { VariableOf(d, 53)["Images"][0]["Name"] = "hair"; },
       "outfit-number", "error", 0, 53},
      {"a heroine with no hair to wear", [](fw::Json& d) { VariableOf(d, 53)["Default"] = "4"; }, "heroine-layer",
       "warning", 0, 53},
      {"a heroine without a dress layer",
       [](fw::Json& d) {
         auto& vars = d["Variables"];
         // The size is read again on each turn because erase shortens the list. The entry that
         // slides into place i is passed over, which does not matter as one variable only has Id
         // 52.
         for (std::size_t i = 0; i < vars.size(); ++i)
           if (vars[i]["Id"] == 52) vars.erase(i);
         // Step 10 offered the layer that is gone. It now offers face 2 of variable 50, which has
         // a picture, so the dressing step itself stays sound and the row remains a warning.
         StepOf(d, 10)["Outfits"][0]["VarId"] = 50;
         StepOf(d, 10)["Outfits"][0]["Value"] = 2;
         // The note stays and the effect on the dress goes, since there is no longer a variable
         // for it to set.
         StepOf(d, 11)["Out"] = "print(\"Записка\")";
       },
       "heroine-layer", "warning", 0, 0},
      {"a dressing step without outfits", [](fw::Json& d) { StepOf(d, 10)["Outfits"] = fw::Json::array(); },
       "dressing-without-outfits", "warning", 10, 0},
      {"an offer with no picture", [](fw::Json& d) { StepOf(d, 10)["Outfits"][0]["Value"] = 9; }, "dressing-offer",
       "error", 10, 0},
      {"a print note left open", [](fw::Json& d) { StepOf(d, 11)["Out"] = "print(\"Записка"; }, "print-note", "error",
       11, 0},
      {"a print note whose text is in the effects",
       [](fw::Json& d) { StepOf(d, 11)["Out"] = "OutfitGG.dress=2;print(\"2\")"; }, "print-note", "error", 11, 0},
      {"a negative price", [](fw::Json& d) { StepOf(d, 6)["Cost"] = -2; }, "negative-price", "error", 6, 0},
      {"a price on a step that is no answer", [](fw::Json& d) { StepOf(d, 8)["Cost"] = 3; }, "hidden-price", "error", 8,
       0},
      {"an offer with a negative price", [](fw::Json& d) { StepOf(d, 10)["Outfits"][0]["Cost"] = -5; },
       "negative-price", "error", 10, 0},
      {"a loop of silent steps",
       [](fw::Json& d) {
         // The way is now 5, 13, 14 and back to 13, through steps without text. Follower 7 of step
         // 14 leads out, so an end can still be reached and the fault is the silent round, not a
         // missing end.
         StepOf(d, 5)["Conns"] = {13};
         d["Steps"].push_back({{"Id", 13}, {"Conns", {14}}});
         d["Steps"].push_back({{"Id", 14}, {"Conns", {13, 7}}, {"In", ""}});
       },
       "silent-loop", "error", 13, 0},
      {"a background step with two followers",
       [](fw::Json& d) {
         StepOf(d, 1)["Conns"] = {2, 3};
       },
       "extra-followers", "warning", 1, 0},
      {"answers beside a conditional follower", [](fw::Json& d) { StepOf(d, 5)["In"] = "Stats.Courage >= 1"; },
       "branch-conditions-ignored", "warning", 4, 0},
      {"a stat weighed at once after a change that waits behind a relationship notice",
       [](fw::Json& d) { StepOf(d, 5)["Out"] = "Relationship.FriendLeo=+1;Stats.Courage=+1"; }, "stat-late", "warning",
       5, 0},
      {"a narrated branch point that raises a stat",
       [](fw::Json& d) {
         // The fault needs both changes: an empty Hero makes the line narrated, and Out gives this
         // branch point a stat to raise.
         StepOf(d, 4)["Hero"] = "";
         StepOf(d, 4)["Out"] = "Stats.Courage=+1";
       },
       "branch-effects-twice", "warning", 4, 0},
      // Values the reader reads as 0: a paid answer would be free, a follower would name the first step.
      {"a price in quotes", [](fw::Json& d) { StepOf(d, 6)["Cost"] = "2"; }, "json-number", "error", 0, 0},
      {"a price with a fraction", [](fw::Json& d) { StepOf(d, 6)["Cost"] = 2.5; }, "json-number", "error", 0, 0},
      {"an offer's price in quotes", [](fw::Json& d) { StepOf(d, 10)["Outfits"][0]["Cost"] = "5"; }, "json-number",
       "error", 0, 0},
      {"a follower in quotes", [](fw::Json& d) { StepOf(d, 2)["Conns"] = {"3"}; }, "json-number", "error", 0, 0},
      {"a loop with no way out",
       [](fw::Json& d) {
         // Steps 10 and 11 now lead only to each other, and nothing leads to step 12, the only
         // end. The finding names step 10, where the loop is entered.
         StepOf(d, 11)["Conns"] = {10};
       },
       "no-end-reachable", "error", 10, 0},
      {"outfit conditions weighed before any dressing room",
       [](fw::Json& d) {
         // Both options are named, and yet there is a gap: step 7 comes before the dressing room
         // in step 10, and there the layer may still read as 0, which is neither 1 nor 2.
         StepOf(d, 8)["In"] = "OutfitGG.dress == 1";
         StepOf(d, 9)["In"] = "OutfitGG.dress == 2";
       },
       "branch-fallback", "error", 7, 0},
      {"outfit conditions after a dressing room that offers the layer only for hearts",
       [](fw::Json& d) { AddOutfitBranch(d, "OutfitGG.dress == 1", "OutfitGG.dress == 2"); }, "branch-fallback",
       "error", 15, 0},
      {"a name entry without a Names variable",
       [](fw::Json& d) {
         // Variable 1 is the only one in the set Names. Moving it to another set leaves the name
         // entry, which Type 3 makes of step 2, with nothing to fill.
         VariableOf(d, 1)["Set"] = "Texts";
         StepOf(d, 2)["Type"] = 3;
       },
       "name-entry-variable", "error", 2, 0},
      {"the player's name misspelt", [](fw::Json& d) { StepOf(d, 2)["Text"] = "Утро, NameGg."; }, "name-placeholder",
       "error", 2, 0},
      {"a misspelt set", [](fw::Json& d) { VariableOf(d, 3)["Set"] = "Stat"; }, "set-name", "error", 0, 3},
      {"a character's outfit set in another case", [](fw::Json& d) { VariableOf(d, 62)["Set"] = "Outfitleo"; },
       "outfit-owner", "error", 0, 62},
      {"an outfit layer in capitals", [](fw::Json& d) { VariableOf(d, 53)["Name"] = "Hair"; }, "outfit-layer", "error",
       0, 53},
      {"a text over the cap", [](fw::Json& d) { StepOf(d, 2)["Text"] = std::string(1001, 'a'); }, "text-length",
       "error", 2, 0},
      {"a line longer than its panel",
       [](fw::Json& d) {
         std::string text;
         // The phrase has 18 characters, spaces included, and 18 * 20 = 360. In UTF-8 it is 31
         // bytes, or 620 in all, so by either count the text stays well below the 1001 of the row
         // above and only the panel is too small for it.
         for (int i = 0; i < 20; ++i) text += "Привет, как дела? ";  // 360 letters
         StepOf(d, 3)["Text"] = text;
       },
       "text-panel", "warning", 3, 0},
  };
  for (const Fault& f : faults) {
    fw::Json doc = Sound();
    f.make(doc);
    std::string path = Write(doc);
    ToolOutput r = Check(path, {"--json"});
    auto findings = fw::ParseJsonText(r.out);
    // ASSERT leaves the whole test, so the rows after this one are not tried. It has to come
    // before the loop, which dereferences findings and expects a list.
    ASSERT_TRUE(findings && findings->is_array()) << f.name << ": " << r.out;
    bool found = false;
    // A missing number reads as -1, not 0. Otherwise a finding without a step field would pass for
    // one that rightly says step 0.
    for (const auto& x : *findings)
      if (x.value("rule", "") == f.rule && x.value("step", -1) == f.step && x.value("variable", -1) == f.variable) {
        found = true;
        EXPECT_EQ(x.value("level", ""), f.level) << f.name;
        EXPECT_FALSE(x.value("message", "").empty()) << f.name;
        EXPECT_FALSE(x.value("fix", "").empty()) << f.name;
      }
    EXPECT_TRUE(found) << f.name << ": " << r.out;
    // The level is made a string first, as comparing two const char* would compare addresses.
    bool error = std::string(f.level) == "error";
    EXPECT_EQ(r.status, error ? 1 : 0) << f.name << ": " << r.out;
    // --strict fails the warnings too; the text form names the place and the fix on one line.
    ToolOutput strict = Check(path, {"--strict"});
    // The same file is checked again, so the two runs differ only in their flags.
    EXPECT_EQ(strict.status, 1) << f.name;
    // The step goes before the variable. Step 2 gives " step 2: ", variable 7 gives " variable 7:
    // ", and a finding on neither gives ": ".
    std::string where = f.step       ? " step " + std::to_string(f.step) + ": "
                        : f.variable ? " variable " + std::to_string(f.variable) + ": "
                                     : ": ";
    // "error" is expected for the warning rows too: under --strict a warning is printed as an
    // error, for example "error step 8: " for the comparison with !=.
    EXPECT_NE(strict.out.find("error" + where), std::string::npos) << f.name << ": " << strict.out;
    EXPECT_NE(strict.out.find("; fix: "), std::string::npos) << f.name;
  }
}

TEST_F(StoryCheck, ConditionsThatCoverEveryValueAreClean) {
  struct Variant {
    const char* first;
    const char* second;
  };
  // A free option of the layer in the room before: she leaves wearing one of its options.
  {
    fw::Json doc = Sound();
    // The price is all that sets this apart from the fault row with the same branch: at Cost 5 she
    // may leave without buying, at 0 the branch counts as covered.
    StepOf(doc, 10)["Outfits"][0]["Cost"] = 0;
    AddOutfitBranch(doc, "OutfitGG.dress == 1", "OutfitGG.dress == 2");
    ToolOutput r = Check(Write(doc), {"--strict"});
    EXPECT_EQ(r.status, 0) << r.out;
  }
  for (const Variant& v : {
           Variant{"Stats.Courage >= 2", "Stats.Courage <= 2"},  // overlapping
           Variant{"Stats.Courage > 2", "Stats.Courage <= 2"},
           Variant{"Stats.Courage >= 2", "!(Stats.Courage >= 2)"},
           Variant{"Choices.MetLeo", "!(Choices.MetLeo)"},
           // every number the reader may hold before the dressing room: 0, then the options
           Variant{"OutfitGG.dress == 1 || OutfitGG.dress == 0", "OutfitGG.dress == 2"},
           Variant{"Relationship.FriendLeo >= 1", "Relationship.FriendLeo < 1"},
           Variant{"Process.Clues == 1", "!(Process.Clues == 1)"},
       }) {
    // The conditions go on the two followers of step 7, so each pair alone has to cover what can
    // arrive there. For the first pair, Courage 2 meets both conditions; an overlap is fine, only
    // a gap is a fault.
    fw::Json doc = Sound();
    StepOf(doc, 8)["In"] = v.first;
    StepOf(doc, 9)["In"] = v.second;
    ToolOutput r = Check(Write(doc), {"--strict"});
    EXPECT_EQ(r.status, 0) << v.first << " / " << v.second << ": " << r.out;
  }
}

// A finding caused by another is told under it, and the fix names the real cause.
TEST_F(StoryCheck, ConsequencesAreToldUnderTheirCause) {
  struct Case {
    const char* name;
    std::function<void(fw::Json&)> make;
    // Compared with the entire output, so a second finding, or a changed word in the message or
    // the fix, fails the case.
    const char* line;  // the only line of the check
  };
  // The counts in the messages follow from the sound series. With step 2 leading to 33, steps 3 to
  // 12 are cut off, which makes 10, and steps 1 and 2 are left without an end. With 11 leading
  // back to 10, the 9 steps before them lead only into the loop. A step added to the series
  // changes these texts.
  const Case cases[] = {
      {"one wrong follower id cuts off the rest of the series", [](fw::Json& d) { StepOf(d, 2)["Conns"] = {33}; },
       "error step 2: follower 33 names no step; the reader would jump to the last step; because of it 10 steps "
       "cannot be reached: 3, 4, 5, 6, 7, 8, 9, 10, 11, 12; and from 2 steps no end of series can be reached: 1, 2; "
       "fix: name an existing step id in Conns (step 3, which no step leads to, may be the one meant)"},
      {"a misspelt set under which a condition and an effect are read wrongly",
       [](fw::Json& d) {
         // Step 2 still changes Stats.Courage and step 8 still tests it, but no variable is in
         // that set now. All of it has to be told in the one line about the set.
         VariableOf(d, 3)["Set"] = "Stat";
         // The exact opposite of the condition on step 8, so the pair covers every value by its
         // form alone.
         StepOf(d, 9)["In"] = "!(Stats.Courage >= 2)";
       },
       "error variable 3: the set \"Stat\" of \"Courage\" is no set the reader knows; \"Stats\" is probably meant: "
       "conditions and effects on the variable do not work as Stats; fix: set Set of variable 3 to \"Stats\""},
      {"a layer name in capitals, whose layer the heroine then lacks",
       [](fw::Json& d) { VariableOf(d, 53)["Name"] = "Hair"; },
       "error variable 53: the outfit layer \"Hair\" is not \"hair\": layer names are lower case, so it is never "
       "drawn; fix: name the layer \"hair\""},
      {"a loop with no way out", [](fw::Json& d) { StepOf(d, 11)["Conns"] = {10}; },
       "error step 10: the steps 10, 11 lead back to each other, and no end of series can be reached from there: the "
       "reading goes round and never ends; 9 steps lead only there; so step 12 cannot be reached; fix: lead one of "
       "them out of the loop to a step that reaches an end of series (Type 9)"},
  };
  for (const Case& c : cases) {
    fw::Json doc = Sound();
    c.make(doc);
    ToolOutput r = Check(Write(doc));
    EXPECT_EQ(r.status, 1) << c.name;
    // The unreachable end is no finding of its own here: the cause is told.
    EXPECT_EQ(r.out, std::string(c.line) + "\n") << c.name;
  }
}

}  // namespace
