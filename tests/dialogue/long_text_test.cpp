// A line longer than its panel: shown whole, a page at a time, each page inside the panel, and a
// text of any length laid out only as far as it is seen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/image_codec.h"
#include "platform/sdl/window.h"
#include "reader_fixture.h"

namespace fw {
namespace {

// The letters of a text without its spaces and line feeds (a page may end inside a long word).
std::string Letters(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\n') out += c;
  return out;
}

std::string Words(std::size_t letters) {
  static const char* kWords[] = {"Маяк", "светил", "над", "тёмной", "водой,", "и", "волны", "шептали", "о", "прошлом."};
  std::string text;
  for (std::size_t i = 0; SayDialog::Letters(text) < static_cast<int>(letters); ++i)
    text += std::string(i ? " " : "") + kWords[i % 10];
  return text;
}

struct LongText : ReaderFixture {
  Window window{rt, {.headless = true}};

  void SetUp() override {
    ReaderFixture::SetUp();
    ASSERT_TRUE(window.Ok()) << window.Error();
  }

  // The drawn text of a label, with its box and the bounds of its glyphs.
  std::optional<Window::DrawnText> Drawn(const Element* label) {
    for (auto& d : window.TextsDrawn())
      if (d.path.ends_with(label->name())) return d;
    return std::nullopt;
  }

  // Shows each page of the line on `label`, checks it lies inside its box and gives them joined.
  std::string ReadAllPages(Element* label, int* pages, const char* shotPrefix = nullptr) {
    std::string joined;
    *pages = 0;
    for (;;) {
      say->CompleteReveal();
      rt.RunFrame();
      auto drawn = Drawn(label);
      EXPECT_TRUE(drawn) << "page " << *pages;
      if (!drawn) break;
      EXPECT_LE(drawn->ink.y + drawn->ink.h, drawn->box.y + drawn->box.h + 0.5f) << "page " << *pages << " cut";
      EXPECT_LE(drawn->ink.x + drawn->ink.w, drawn->box.x + drawn->box.w + 0.5f) << "page " << *pages << " cut";
      if (shotPrefix) {
        ImagePtr shot = window.Capture();
        StandardImageCodec codec;
        auto png = codec.EncodePng(*shot);
        std::ofstream(std::string(shotPrefix) + std::to_string(*pages) + ".png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
      }
      joined += (joined.empty() ? "" : " ") + drawn->text;
      ++*pages;
      if (!say->MorePages()) break;
      EXPECT_TRUE(say->NextPage());
    }
    EXPECT_FALSE(say->NextPage()) << "no page after the last";
    return joined;
  }
};

TEST_F(LongText, ALineLongerThanItsPanelIsShownWholeAPageAtATime) {
  const char* shots = std::getenv("FW_LONG_TEXT_SHOTS");  // a folder: the pages as PNG, to look at
  struct Case {
    const char* what;
    std::string text;
    bool hero;
  };
  const Case cases[] = {
      {"a 630-letter narration", Words(630), false},
      {"a long line of the heroine, in paragraphs", Words(300) + "\n\n" + Words(300) + "\n" + Words(200), true},
      {"one word longer than a line", std::string(400, 'x') + " " + Words(100), false},
  };
  for (const Case& c : cases) {
    Element* label = c.hero ? say->textGG : say->textAuthor;
    say->TogglePanelAuthor(!c.hero);
    say->TogglePanelGG(c.hero);
    if (c.hero)
      say->SetTextGG(c.text);
    else
      say->SetTextAuthor(c.text);
    EXPECT_EQ(c.hero ? say->TextGG() : say->TextAuthor(), c.text) << c.what << ": the property keeps it whole";
    int pages = 0;
    const std::string shown =
        ReadAllPages(label, &pages, shots ? (std::string(shots) + "/" + (c.hero ? "gg" : "author")).c_str() : nullptr);
    EXPECT_GT(pages, 1) << c.what;
    EXPECT_EQ(Letters(shown), Letters(c.text)) << c.what;
  }
  // A short line is one page, as it always was.
  say->TogglePanelAuthor(true);
  say->SetTextAuthor("Короткая строка.");
  int pages = 0;
  EXPECT_EQ(ReadAllPages(say->textAuthor, &pages), "Короткая строка.");
  EXPECT_EQ(pages, 1);
}

TEST_F(LongText, AFiveMegabyteNarrationIsLaidOutOnlyAsFarAsItIsSeen) {
  std::string text = Words(2000);
  while (text.size() < 5'000'000) text += " " + text.substr(0, 100'000);
  // On the panel: a page at a time, each page the text that follows the one before.
  say->TogglePanelAuthor(true);
  say->SetTextAuthor(text);
  std::size_t at = 0;
  for (int page = 0; page < 4; ++page) {
    say->CompleteReveal();
    auto drawn = Drawn(say->textAuthor);
    ASSERT_TRUE(drawn);
    EXPECT_GT(drawn->text.size(), 100u);
    EXPECT_LT(drawn->text.size(), 4000u) << "a page, not the text";
    at = text.find(drawn->text, at);
    EXPECT_NE(at, std::string::npos) << "page " << page;
    at += drawn->text.size();
    ASSERT_TRUE(say->NextPage());
  }
  EXPECT_EQ(say->TextAuthor().size(), text.size());

  // Any label with such a text, not only the panels', is laid out only as far as its box shows.
  Element& label = rt.ScreenRoot().AddChild("LongLabel");
  label.size = {600, 300};
  label.EnsureText().text = text;
  label.text->fontSize = 30;
  const uint64_t before = window.linesLaidOut();
  auto drawn = Drawn(&label);
  ASSERT_TRUE(drawn);
  EXPECT_GT(window.linesLaidOut() - before, 0u);
  EXPECT_LT(window.linesLaidOut() - before, 40u) << "the lines of the box, not of the text";
}

}  // namespace
}  // namespace fw
