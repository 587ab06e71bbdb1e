// The effect language: what the parser makes of typical and odd texts.
#include "story/out_parser.h"

#include <gtest/gtest.h>

namespace fw {
namespace {

struct Case {
  const char* text;
  std::vector<OutParserStruct> expected;
};

class OutParserTable : public ::testing::TestWithParam<Case> {};

TEST_P(OutParserTable, Parses) { EXPECT_EQ(OutParser(GetParam().text).getOutChanges(), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, OutParserTable,
    ::testing::Values(
        Case{"", {}}, Case{"   ", {}}, Case{"Choices.kissed=1", {{"Choices", "kissed", "equal", "1"}}},
        Case{"Stats.Charm=+2;Stats.Wit=-1", {{"Stats", "Charm", "plus", "2"}, {"Stats", "Wit", "minus", "1"}}},
        Case{"Relationship.RelLeo=*3;Relationship.RelLeo=/2",
             {{"Relationship", "RelLeo", "multiply", "3"}, {"Relationship", "RelLeo", "divide", "2"}}},
        // "." separates the keys: a decimal point cuts the value
        Case{"Stats.Charm=+2.5", {{"Stats", "Charm", "plus", "2"}}},
        // pieces are not trimmed: after "; " the class key starts with a space
        Case{"Choices.a=1; Stats.Charm=+1", {{"Choices", "a", "equal", "1"}, {" Stats", "Charm", "plus", "1"}}},
        // empty pieces and pieces without "." or "=" are skipped
        Case{";;Choices.a=1;;junk;Process.x;", {{"Choices", "a", "equal", "1"}}},
        // the empty value is an assignment of ""
        Case{"Name.hero=", {{"Name", "hero", "equal", ""}}},
        // a second "=" ends the value
        Case{"Process.step=4=5", {{"Process", "step", "equal", "4"}}},
        // outer white space is trimmed once
        Case{"  OutfitGG.dress=3  ", {{"OutfitGG", "dress", "equal", "3"}}},
        Case{"OutfitLeo.emotion=2", {{"OutfitLeo", "emotion", "equal", "2"}}}));

TEST(OutParser, WritesCompactRecords) {
  EXPECT_EQ(ToJsonText(OutParserStruct{"Stats", "Charm", "plus", "2"}),
            R"({"ClassKey":"Stats","VarKey":"Charm","Action":"plus","Value":"2"})");
}

}  // namespace
}  // namespace fw
