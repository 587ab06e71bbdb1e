/*
 * Checks line breaking and paging of text against letter widths fixed by the tests, so the
 * expected breaks can be worked out by hand. The first two tests call the line breaker directly,
 * one for where it breaks and one for how much it measures. The last cuts a long text into pages,
 * feeds each page back through the line breaker, and joins the pieces again to show that nothing
 * is lost.
 */
#include "platform/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fw {
namespace {

// Every letter 10 wide, a space 5: lines are easy to reckon.
float Tens(uint32_t letter) { return letter == ' ' ? 5.0f : 10.0f; }

// Turns the byte ranges into strings that can be compared with the expected ones; a maxLines of 0
// sets no limit.
std::vector<std::string> Lines(const std::string& text, float wrap, std::size_t maxLines = 0) {
  std::vector<std::string> out;
  for (const TextLine& l : BreakTextLines(text, wrap, maxLines, Tens))
    out.push_back(text.substr(l.begin, l.end - l.begin));
  return out;
}

TEST(TextLines, BreaksAtSpacesAndLineFeedsAndWithinWordsWiderThanALine) {
  struct Case {
    const char* what;
    std::string text;
    float wrap;
    std::size_t maxLines;
    std::vector<std::string> lines;
  };
  // In "ab cdefgh" at 30, "ab" and the space take 25 and "c" would reach 35, so the line ends at
  // the space; "cdefgh", 60 wide, is then cut into two lines of 30.
  const Case cases[] = {
      {"fits", "ab cd", 100, 0, {"ab cd"}},
      {"at the space", "ab cd ef", 50, 0, {"ab cd", "ef"}},  // "ab cd" is 45 wide, " ef" would reach 70
      {"exactly the width", "abcde", 50, 0, {"abcde"}},
      {"line feeds kept", "ab\ncd\n\nef", 100, 0, {"ab", "cd", "", "ef"}},
      {"a trailing line feed", "ab\n", 100, 0, {"ab", ""}},
      {"a word wider than a line", "abcdefghij", 30, 0, {"abc", "def", "ghi", "j"}},
      {"a long word after a short one", "ab cdefgh", 30, 0, {"ab", "cde", "fgh"}},
      {"a letter wider than the line stands alone", "ab", 5, 0, {"a", "b"}},
      {"Cyrillic letters are letters, not bytes", "абв где", 30, 0, {"абв", "где"}},
      {"no more lines than asked", "ab cd ef gh", 20, 2, {"ab", "cd"}},
      {"empty", "", 50, 0, {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(Lines(c.text, c.wrap, c.maxLines), c.lines) << c.what;
}

TEST(TextLines, WorkStopsWithTheLinesAskedFor) {
  // Five megabytes of narration, and one word as long: only the lines asked for are measured.
  std::string words;
  while (words.size() < 5'000'000) words += "слово ";
  // With no space to break at, looking for the end of the word first would run through all five
  // million letters.
  const std::string word(5'000'000, 'x');
  const std::string* texts[] = {&words, &word};
  for (const std::string* text : texts) {
    std::size_t measured = 0;
    auto lines = BreakTextLines(*text, 300, 8, [&](uint32_t letter) {
      ++measured;
      return Tens(letter);
    });
    EXPECT_EQ(lines.size(), 8u);
    // A line of 300 holds 30 letters and the 31st shows that it is full, so eight lines measured
    // twice take at most 496 calls.
    EXPECT_LT(measured, 8u * 2 * 31 + 1) << "each line's letters, at most twice";
  }
}

TEST(TextLines, PagesCoverTheWholeTextInOrder) {
  // Uses the same widths as Tens, so the line count checked for each page below rests on the same
  // measure as the paging.
  struct Metrics : TextMetrics {
    float Advance(uint32_t letter, float, bool) override { return Tens(letter); }
    float LineHeight(float, bool) override { return 20; }
  } metrics;
  Text style;
  style.fontSize = 16;
  style.marginLeft = style.marginRight = 10;
  std::string text;
  // Four words fit on a line, so each paragraph of nine takes three lines: 21 in all, too many for
  // one page of six.
  for (int i = 0; i < 63; ++i) text += "слово" + std::to_string(i) + (i % 9 == 8 ? "\n" : " ");
  const Vec2 box{320, 130};  // 300 wide inside, six lines of 20
  std::string joined;
  std::size_t begin = 0, pages = 0;
  while (begin < text.size()) {
    const std::string_view rest = std::string_view(text).substr(begin);
    // PageEnd counts from the start of the view it is given, hence the added begin.
    const std::size_t end = begin + PageEnd(rest, style, box, &metrics);
    // An empty page would leave begin where it is and the loop would never end, so the test stops
    // here.
    ASSERT_GT(end, begin) << "every page holds something";
    const std::string page = text.substr(begin, end - begin);
    EXPECT_LE(BreakTextLines(page, 300, 0, Tens).size(), 6u) << page;
    joined += page;
    begin = NextPageStart(text, end);
    // What lies between two pages belongs to neither, so it is added back for the comparison with
    // the whole text.
    joined += text.substr(end, begin - end);
    ++pages;
  }
  EXPECT_EQ(joined, text);
  EXPECT_GT(pages, 1u);
  // A text that fits is one page.
  EXPECT_EQ(PageEnd("слово", style, box, &metrics), std::string("слово").size());
  // Without a window's fonts the estimate still makes pages.
  EXPECT_LT(PageEnd(text, style, box, nullptr), text.size());
}

}  // namespace
}  // namespace fw
