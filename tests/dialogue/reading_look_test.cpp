// The reading settings as the reader sees them drawn: a larger text size draws larger letters in
// a panel that grows upwards, and high-contrast panels hide what lies behind them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "platform/layout.h"
#include "platform/prefs.h"
#include "platform/sdl/window.h"
#include "reader_fixture.h"

namespace fw {
namespace {

namespace fs = std::filesystem;

struct ReadingLook : ReaderFixture {
  fs::path dir = fs::temp_directory_path() /
                 ("fw-look-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<Window> window;

  void SetUp() override {
    ReaderFixture::SetUp();
    prefs = std::make_unique<PreferenceStore>(dir / "prefs.json");
    rt.services.prefs = prefs.get();
    window = std::make_unique<Window>(rt, WindowOptions{.headless = true});
    ASSERT_TRUE(window->Ok()) << window->Error();
    say->TogglePanelAuthor(true);
    say->SetTextAuthor("Туманная Гавань");
  }
  void TearDown() override {
    window.reset();
    rt.services.prefs = nullptr;
    fs::remove_all(dir);
    ReaderFixture::TearDown();
  }

  void Choose(const char* key, int value) {
    prefs->SetString(key, std::to_string(value));
    rt.RunFrame();  // applied on the next frame
  }

  // The rows of the shot, inside `world`, holding a pixel far from the box's commonest colour:
  // the height of the letters drawn there.
  struct Ink {
    int rows = 0;
    uint32_t ground = 0;
  };
  Ink InkIn(Rect world) {
    ImagePtr shot = window->Capture();
    EXPECT_TRUE(shot);
    if (!shot) return {};
    const float scale = static_cast<float>(shot->width) / Window::kReferenceWidth;
    const int x0 = static_cast<int>(world.x * scale), y0 = static_cast<int>(world.y * scale);
    const int x1 = std::min(shot->width, static_cast<int>((world.x + world.w) * scale));
    const int y1 = std::min(shot->height, static_cast<int>((world.y + world.h) * scale));
    auto at = [&](int x, int y) { return &shot->pixels[(static_cast<std::size_t>(y) * shot->width + x) * 4]; };
    std::map<uint32_t, int> counts;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) ++counts[static_cast<uint32_t>(at(x, y)[0]) << 16 | at(x, y)[1] << 8 | at(x, y)[2]];
    Ink ink;
    ink.ground =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint8_t* p = at(x, y);
        const int diff = std::abs(p[0] - static_cast<int>(ink.ground >> 16 & 255)) +
                         std::abs(p[1] - static_cast<int>(ink.ground >> 8 & 255)) +
                         std::abs(p[2] - static_cast<int>(ink.ground & 255));
        if (diff > 200) {
          ++ink.rows;
          break;
        }
      }
    return ink;
  }
};

TEST_F(ReadingLook, EachTextSizeDrawsLargerLettersAndThePanelKeepsItsFoot) {
  Element* panel = say->panelDialogAuthor;
  const float foot = panel->position.y + panel->size.y;
  rt.RunFrame();
  const int normal = InkIn(say->textAuthor->WorldRect()).rows;
  ASSERT_GT(normal, 10);
  int previous = normal;
  for (int size : {1, 2}) {
    Choose(ReadingPrefs::kTextSize, size);
    const int rows = InkIn(say->textAuthor->WorldRect()).rows;
    const float expected = static_cast<float>(normal) * ReadingPrefs::kTextScales[static_cast<std::size_t>(size)];
    EXPECT_GT(rows, previous) << "size " << size;
    EXPECT_NEAR(rows, expected, expected * 0.12f) << "size " << size;
    EXPECT_FLOAT_EQ(panel->position.y + panel->size.y, foot) << "size " << size;
    previous = rows;
  }
  Choose(ReadingPrefs::kTextSize, 0);  // back as laid out
  EXPECT_EQ(InkIn(say->textAuthor->WorldRect()).rows, normal);
  EXPECT_FLOAT_EQ(panel->position.y, 1460);
}

TEST_F(ReadingLook, HighContrastPanelsLookTheSameOnALightAndADarkBackground) {
  // Whatever the stage shows, behind everything.
  Element& behind = AddPanel(rt.ScreenRoot(), "Behind", {0, 0, 1080, 1920}, {1, 1, 1, 1});
  behind.SetAsFirstSibling();
  auto groundOn = [&](Color background) {
    behind.picture->color = background;
    rt.RunFrame();
    return InkIn(say->panelDialogAuthor->WorldRect()).ground;
  };
  // The panel as laid out lets the background through.
  EXPECT_NE(groundOn({1, 1, 1, 1}), groundOn({0, 0, 0, 1}));
  Choose(ReadingPrefs::kHighContrast, 1);
  const uint32_t onWhite = groundOn({1, 1, 1, 1});
  EXPECT_EQ(onWhite, groundOn({0, 0, 0, 1}));
  EXPECT_LT((onWhite >> 16 & 255) + (onWhite >> 8 & 255) + (onWhite & 255), 40u);  // near black
  Choose(ReadingPrefs::kHighContrast, 0);
  EXPECT_NE(groundOn({1, 1, 1, 1}), groundOn({0, 0, 0, 1}));
}

// A line appearing letter by letter draws each letter where the whole line has it: nothing moves
// while the rest appears, on a left- and a right-aligned panel alike.
TEST_F(ReadingLook, ARevealedLineDrawsItsLettersWhereTheWholeLineHasThem) {
  Choose(ReadingPrefs::kTextSpeed, 2);
  const std::string line = "Автобус высадил тебя у самого моря и, фыркнув, укатил обратно в туман.";
  struct Case {
    const char* what;
    std::function<void()> show;
    Element* label;
  };
  const Case cases[] = {
      {"narration", [&] { say->SetTextAuthor(line); }, say->textAuthor},
      {"heroine",
       [&] {
         say->TogglePanelAuthor(false);
         say->TogglePanelGG(true);
         say->SetTextGG(line);
       },
       say->textGG},
  };
  for (const Case& c : cases) {
    c.show();
    rt.RunSeconds(1.5);  // about 30 of the 70 letters
    ASSERT_TRUE(say->Revealing()) << c.what;
    const int shown = c.label->text->revealed;
    EXPECT_GT(shown, 20) << c.what;
    EXPECT_LT(shown, SayDialog::Letters(line)) << c.what;
    ImagePtr part = window->Capture();
    ASSERT_TRUE(say->CompleteReveal());
    EXPECT_FALSE(say->Revealing());
    EXPECT_EQ(c.label->text->revealed, SayDialog::Letters(line)) << c.what;
    rt.RunFrame();
    ImagePtr whole = window->Capture();
    ASSERT_TRUE(part && whole);
    // Inside the text's box: every pixel of the part is the whole line's, or the panel's ground.
    const Ink ground = InkIn(c.label->WorldRect());
    const float scale = static_cast<float>(whole->width) / Window::kReferenceWidth;
    const Rect box = c.label->WorldRect();
    int same = 0, ground_only = 0, moved = 0;
    // The leftmost and rightmost columns with ink, in the part and in the whole line.
    int partLeft = whole->width, partRight = -1, wholeLeft = whole->width, wholeRight = -1;
    for (int y = static_cast<int>(box.y * scale); y < static_cast<int>((box.y + box.h) * scale); ++y)
      for (int x = static_cast<int>(box.x * scale); x < static_cast<int>((box.x + box.w) * scale); ++x) {
        const std::size_t i = (static_cast<std::size_t>(y) * whole->width + x) * 4;
        const uint32_t p =
            static_cast<uint32_t>(part->pixels[i]) << 16 | part->pixels[i + 1] << 8 | part->pixels[i + 2];
        const bool equal = std::equal(&part->pixels[i], &part->pixels[i + 3], &whole->pixels[i]);
        const uint32_t w =
            static_cast<uint32_t>(whole->pixels[i]) << 16 | whole->pixels[i + 1] << 8 | whole->pixels[i + 2];
        if (p != ground.ground) partLeft = std::min(partLeft, x), partRight = std::max(partRight, x);
        if (w != ground.ground) wholeLeft = std::min(wholeLeft, x), wholeRight = std::max(wholeRight, x);
        if (equal && p != ground.ground) ++same;
        if (!equal && p == ground.ground) ++ground_only;
        if (!equal && p != ground.ground) ++moved;
      }
    EXPECT_GT(same, 200) << c.what;         // the letters shown
    EXPECT_GT(ground_only, 200) << c.what;  // the letters still to come
    EXPECT_EQ(moved, 0) << c.what;
    // The line's start is shown, its end is still to come.
    EXPECT_NEAR(partLeft, wholeLeft, 2) << c.what;
    EXPECT_LT(partRight, wholeRight - 20) << c.what;
  }
}

}  // namespace
}  // namespace fw
