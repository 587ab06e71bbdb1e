// The reading settings as the reader sees them drawn: a larger text size draws larger letters in
// a panel that grows upwards, and high-contrast panels hide what lies behind them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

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

}  // namespace
}  // namespace fw
