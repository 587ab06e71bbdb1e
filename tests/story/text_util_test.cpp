#include "story/text_util.h"

#include <gtest/gtest.h>

namespace fw::story_text {
namespace {

TEST(StoryText, ReadsOnlyDecimalIntegers) {
  EXPECT_EQ(ParseInt("12"), 12);
  EXPECT_EQ(ParseInt("-3"), -3);
  EXPECT_EQ(ParseInt("2147483647"), 2147483647);
  EXPECT_EQ(ParseInt("-2147483648"), -2147483647 - 1);
  // Only what the game server reads as the same number: no plus, spaces or leading zeros.
  for (const char* bad : {"", " ", "-", "1.5", "abc", "1a", "2147483648", "99999999999999999999", "+4", " 7 ", "07",
                          "-0", "0000000000000003"})
    EXPECT_FALSE(ParseInt(bad).has_value()) << bad;
  EXPECT_EQ(IntOrZero("x"), 0);
}

TEST(StoryText, DigitsAndTrims) {
  EXPECT_EQ(Digits("ab1c2d"), "12");
  EXPECT_EQ(Digits("face"), "");
  EXPECT_EQ(TrimChars("\"(1);\" ", "\\\"/();: "), "1");
  EXPECT_EQ(RemoveAll("a//fadeb//fade", "//fade"), "ab");
  EXPECT_EQ(RemoveAll("abc", ""), "abc");
  const std::string letters[] = {"П", "р"};
  // Whole letters go from both ends, though each takes two bytes in UTF-8.
  EXPECT_EQ(TrimLetters("ПрxПр", letters, 2), "x");
}

}  // namespace
}  // namespace fw::story_text
