// What the reader sees drawn: the notice text and the title line stand out from whatever lies
// behind them, by the contrast a reader needs (4.5:1), on light and dark backgrounds alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "assets/preload_records.h"
#include "platform/sdl/window.h"
#include "reader_fixture.h"

namespace fw {
namespace {

constexpr double kLegible = 4.5;

double Linear(int channel) {
  double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const uint8_t* p) { return 0.2126 * Linear(p[0]) + 0.7152 * Linear(p[1]) + 0.0722 * Linear(p[2]); }

// The contrast between the ground of a box (its commonest pixel) and the pixel furthest from it
// (the core of a glyph).
double ContrastInside(const Image& shot, Rect world) {
  const float scale = static_cast<float>(shot.width) / Window::kReferenceWidth;
  const int x0 = static_cast<int>(world.x * scale), y0 = static_cast<int>(world.y * scale);
  const int x1 = std::min(shot.width, static_cast<int>((world.x + world.w) * scale));
  const int y1 = std::min(shot.height, static_cast<int>((world.y + world.h) * scale));
  std::map<uint32_t, int> counts;
  auto at = [&](int x, int y) { return &shot.pixels[(static_cast<std::size_t>(y) * shot.width + x) * 4]; };
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t* p = at(x, y);
      ++counts[static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]];
    }
  if (counts.empty()) return 0;
  const uint32_t ground =
      std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  const uint8_t g[3] = {static_cast<uint8_t>(ground >> 16), static_cast<uint8_t>(ground >> 8),
                        static_cast<uint8_t>(ground)};
  const double lg = Luminance(g);
  double best = 1;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const double l = Luminance(at(x, y));
      best = std::max(best, (std::max(l, lg) + 0.05) / (std::min(l, lg) + 0.05));
    }
  return best;
}

struct Legibility : ReaderFixture, ::testing::WithParamInterface<Color> {
  Window window{rt, {.headless = true}};

  void SetUp() override {
    ReaderFixture::SetUp();
    ASSERT_TRUE(window.Ok()) << window.Error();
    narrative->mainBackground->EnsurePicture().color = GetParam();
  }
};

TEST_P(Legibility, NoticeTextStandsOutFromItsBoxWhileShown) {
  say->StatsShowWindow("+", "2 ", "Обаяние", "", narrative->statHolder);
  double t = 0;
  for (double step : {0.6, 0.8, 1.0}) {  // appearing, shown, about to go
    rt.RunSeconds(step);
    t += step;
    ASSERT_FALSE(say->statOnScene.empty());
    Element* text = say->statOnScene[0]->Child(2);
    ImagePtr shot = window.Capture();
    ASSERT_TRUE(shot);
    EXPECT_GE(ContrastInside(*shot, text->WorldRect()), kLegible) << "at " << t << " s";
  }
}

TEST_P(Legibility, TheTitleStandsOutAndItsPlateGoesWithIt) {
  say->SetTitle("Глава первая");
  rt.RunFrame();
  ImagePtr shot = window.Capture();
  ASSERT_TRUE(shot);
  EXPECT_GE(ContrastInside(*shot, say->componentTitle->WorldRect()), kLegible);
  say->SetTitle("");
  EXPECT_EQ(say->componentTitle->picture->color.a, 0);
}

// An item step that prints a note: the item's picture stays whole in sight, and its caption and
// the note are both legible.
TEST_P(Legibility, TheItemStaysInSightWithItsCaptionWhileAPrintNoteIsUp) {
  constexpr uint32_t kItemColour = 0x2060d0ff;
  Element& record = narrative->itemHolder->AddChild("Item7");
  ItemPrefab& item = record.AddComponent<ItemPrefab>();
  item.id = 7;
  item.texture = Image::Make(600, 600, kItemColour);
  narrative->AllItem.push_back(&item);
  narrative->SetItem("7", true);
  narrative->itemName->EnsureText().text = "Ключ от маяка";
  say->PrintShowWindow("Ключ от маяка теперь у тебя");
  rt.RunSeconds(2);  // the note most of the way in
  ASSERT_TRUE(say->printShow);
  ImagePtr shot = window.Capture();
  ASSERT_TRUE(shot);

  // Every pixel inside the picture's edges is still the picture's own colour.
  const float scale = static_cast<float>(shot->width) / Window::kReferenceWidth;
  const Rect r = narrative->itemImage->WorldRect();
  int inside = 0, covered = 0;
  for (int y = static_cast<int>(r.y * scale) + 2; y < static_cast<int>((r.y + r.h) * scale) - 2; ++y)
    for (int x = static_cast<int>(r.x * scale) + 2; x < static_cast<int>((r.x + r.w) * scale) - 2; ++x) {
      const uint8_t* p = &shot->pixels[(static_cast<std::size_t>(y) * shot->width + x) * 4];
      ++inside;
      if (std::abs(p[0] - 0x20) > 8 || std::abs(p[1] - 0x60) > 8 || std::abs(p[2] - 0xd0) > 8) ++covered;
    }
  ASSERT_GT(inside, 0);
  EXPECT_EQ(covered, 0) << covered << " of " << inside << " pixels of the item are covered";
  EXPECT_GE(ContrastInside(*shot, narrative->itemName->WorldRect()), kLegible) << "the caption";
  EXPECT_GE(ContrastInside(*shot, say->textPrint->WorldRect()), kLegible) << "the note";
}

INSTANTIATE_TEST_SUITE_P(Backgrounds, Legibility,
                         ::testing::Values(Color{1, 1, 1, 1}, Color{0, 0, 0, 1}, Color{0.55f, 0.7f, 0.9f, 1},
                                           Color{0.5f, 0.5f, 0.5f, 1}));

}  // namespace
}  // namespace fw
