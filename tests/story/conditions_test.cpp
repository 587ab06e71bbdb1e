// The condition language: a table of texts against one variable store.
#include "story/conditions.h"

#include <gtest/gtest.h>

#include "platform/log.h"

namespace fw {
namespace {

SessionVariables Var(std::string set, std::string name, std::string value) {
  SessionVariables v;
  v.Set = std::move(set);
  v.Name = std::move(name);
  v.Value = std::move(value);
  return v;
}

std::vector<SessionVariables> Store() {
  return {
      Var("Choices", "kissedLeo", "1"),   Var("Choices", "ranAway", "0"),
      Var("Process", "chapter", "3"),     Var("Stats", "Charm", "5"),
      Var("Stats", "Wit", "2"),           Var("Relationship", "RelLeo", "7"),
      Var("Relationship", "RelMia", "2"), Var("Relationship", "RelBad", "abc"),
  };
}

struct Case {
  const char* text;
  bool expected;
  bool logsUnknown = false;
};

class InParserTable : public ::testing::TestWithParam<Case> {};

TEST_P(InParserTable, Evaluates) {
  auto vars = Store();
  ConditionWorld world;
  for (auto& v : vars) world.variables.push_back(&v);
  world.faceNum = 2;
  world.dressNum = 12;
  world.hairNum = 0;
  world.figureNames = {"GG", "Leo", "Mia"};
  ConditionEvaluator evaluator(world);
  LogCapture log;
  const Case& c = GetParam();
  EXPECT_EQ(evaluator.InParser(c.text), c.expected) << c.text;
  EXPECT_EQ(log.Contains(std::string("Unknown condition ") + c.text), c.logsUnknown) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Single, InParserTable,
    ::testing::Values(Case{"", false},
                      // choice flags, plain and negated
                      Case{"Choices.kissedLeo", true}, Case{"Choices.ranAway", false},
                      // a negated flag is true unless a named flag holds "0": stored series read "!(" this way
                      Case{"!(Choices.ranAway)", false}, Case{"!(Choices.kissedLeo)", true},
                      Case{"Choices.nobody", false}, Case{"!(Choices.nobody)", true},
                      // progress counters compare the digits of the text
                      Case{"Process.chapter == 3", true}, Case{"Process.chapter == 4", false},
                      Case{"!(Process.chapter == 3)", false},
                      // relationship value form: the first stage figure named picks the variables
                      Case{"Relationship.Leo >= 7", true}, Case{"Relationship.Leo > 7", false},
                      Case{"Relationship.Mia < 3", true}, Case{"Relationship.Mia == 2", true},
                      Case{"Relationship.Mia != 5", true},    // "!=" sets no comparison (false), and its "!" negates
                      Case{"Relationship.Nobody > 5", true},  // no figure named: every relationship counts, Leo passes
                      Case{"Relationship.Nobody > 9", false},
                      // stat value form: every variable whose name occurs in the text
                      Case{"Stats.Charm >= 5", true}, Case{"Stats.Charm > 5", false}, Case{"Stats.Wit <= 2", true},
                      Case{"!(Stats.Charm > 5)", true},
                      // two-variable forms
                      Case{"Stats.Charm > Stats.Wit", true}, Case{"Stats.Wit >= Stats.Charm", false},
                      Case{"Relationship.RelLeo > Relationship.RelMia", true},
                      Case{"Relationship.RelMia >=Relationship.RelLeo", false},
                      Case{"Relationship.RelBad > Relationship.RelMia", false},  // not a number: never passes
                      // outfits
                      Case{"OutfitGG.face == 2", true}, Case{"OutfitGG.face == 3", false},
                      Case{"OutfitGG.dress == 12", true}, Case{"OutfitGG.hair == 0", true},
                      Case{"!(OutfitGG.face == 2)", false}, Case{"OutfitGG.shoes == 1", false},
                      Case{"!(OutfitGG.shoes == 1)", true},
                      // anything else is logged, and counts as the negation flag
                      Case{"Mood.happy", false, true}, Case{"!Mood.happy", true, true}));

INSTANTIATE_TEST_SUITE_P(
    Multi, InParserTable,
    ::testing::Values(
        Case{"Choices.kissedLeo && Stats.Charm >= 5", true}, Case{"Choices.kissedLeo && Stats.Charm > 5", false},
        Case{"Choices.kissedLeo & Stats.Charm > 5", false}, Case{"Choices.ranAway | Stats.Charm >= 5", true},
        Case{"Choices.ranAway || Stats.Wit > 5", false},
        // the separator table leaves "  " as the first token: no connective, false
        Case{"Stats.Charm  >= 5 && Stats.Wit <= 2", false},
        // negated "|": (not t0) or (not t1)
        Case{"!(Stats.Charm >= 5) | Stats.Wit <= 2", false}, Case{"!(Stats.Charm >= 9) | Stats.Wit <= 2", true},
        // negated choices in the multi form accept "1" and "0"
        Case{"!(Choices.ranAway) && Choices.kissedLeo", true},
        // three conditions
        Case{"Stats.Charm >= 5 && Stats.Wit <= 2 && Relationship.Leo > 6", true},
        Case{"Stats.Charm >= 5 && Stats.Wit > 2 && Relationship.Leo > 6", false},
        Case{"Stats.Charm > 9 && Stats.Wit > 2 | Relationship.Leo > 6", true},  // t1 or t2
        Case{"Stats.Charm >= 5 && Stats.Wit > 2 | Relationship.Leo > 9", false},
        Case{"Stats.Charm > 9 | Stats.Wit <= 2 | Relationship.Leo > 9", true},
        Case{"Stats.Charm >= 5 | Stats.Wit <= 2 && Relationship.Leo > 6", false},  // "|" then "&": false
        // outfits in the multi form are false under negation
        Case{"OutfitGG.face == 2 && Stats.Charm >= 5", true}, Case{"!OutfitGG.face == 2 && Stats.Charm >= 5", false},
        // an unknown piece logs the whole text
        Case{"Mood.happy && Stats.Charm >= 5", false, true}));

TEST(InParser, NotEqualsHasNoComparison) {
  Conditions c;
  c.stepIn = "Relationship.Mia != 5";
  ConditionEvaluator::DetermSign(c);
  EXPECT_FALSE(c.moreEquals || c.lessEquals || c.more || c.less || c.equals);
  c.stepIn = "Stats.a >= 3";
  ConditionEvaluator::DetermSign(c);
  EXPECT_TRUE(c.moreEquals);
  EXPECT_FALSE(c.more);
}

TEST(InParser, DigitsInsideNamesChangeTheNumber) {
  std::vector<SessionVariables> vars{Var("Stats", "Power2", "25")};
  ConditionWorld world;
  for (auto& v : vars) world.variables.push_back(&v);
  ConditionEvaluator evaluator(world);
  EXPECT_TRUE(evaluator.InParser("Stats.Power2 == 5"));    // N is 25
  EXPECT_FALSE(evaluator.InParser("Stats.Power2 == 25"));  // N is 225
}

Step Candidate(int32_t id, std::string in) {
  Step s;
  s.Id = id;
  s.In = std::move(in);
  return s;
}

struct ChooseCase {
  const char* flag;
  std::vector<std::pair<int32_t, const char*>> candidates;
  int32_t expected;
};

class ChooserTable : public ::testing::TestWithParam<ChooseCase> {};

TEST_P(ChooserTable, Picks) {
  std::vector<SessionVariables> vars{Var("Choices", "kissed", GetParam().flag), Var("Stats", "Charm", "5")};
  ConditionWorld world;
  for (auto& v : vars) world.variables.push_back(&v);
  ConditionEvaluator evaluator(world);
  std::vector<Step> steps;
  for (auto& [id, in] : GetParam().candidates) steps.push_back(Candidate(id, in));
  std::vector<Step*> list;
  for (Step& s : steps) list.push_back(&s);
  EXPECT_EQ(evaluator.In(list), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooserTable,
    ::testing::Values(ChooseCase{"1", {{10, "Choices.kissed"}, {11, "!(Choices.kissed)"}}, 10},
                      // "0": neither text is true; the negated follower is taken through the remembered flag
                      ChooseCase{"0", {{10, "Choices.kissed"}, {11, "!(Choices.kissed)"}}, 11},
                      // the other order with "1": the negated follower's text is true
                      ChooseCase{"1", {{11, "!(Choices.kissed)"}, {10, "Choices.kissed"}}, 11},
                      // the flag is trimmed before the chooser compares it
                      ChooseCase{"\"0\"", {{10, "Choices.kissed"}, {11, "!(Choices.kissed) && Stats.Charm > 9"}}, 11},
                      // nothing qualifies: the first follower without a condition
                      ChooseCase{"1", {{20, "Stats.Charm > 9"}, {21, ""}, {22, ""}}, 21},
                      ChooseCase{"1", {{20, "Stats.Charm > 9"}, {21, "Stats.Charm < 2"}}, 0}, ChooseCase{"1", {}, 0},
                      // a remembered id 0 is the same as none: the follower without a condition is taken
                      ChooseCase{"0", {{0, "!(Choices.kissed)"}, {21, ""}}, 21}));

TEST(Chooser, StoresTrimmedFlag) {
  std::vector<SessionVariables> vars{Var("Choices", "kissed", " (1) ")};
  ConditionWorld world;
  for (auto& v : vars) world.variables.push_back(&v);
  ConditionEvaluator evaluator(world);
  Step s = Candidate(5, "Choices.kissed");
  EXPECT_EQ(evaluator.In({&s}), 5);
  EXPECT_EQ(vars[0].Value, "1");
}

}  // namespace
}  // namespace fw
