// What the reader sees drawn: the notice text and the title line stand out from whatever lies
// behind them, by the contrast a reader needs (4.5:1), on light and dark backgrounds alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "assets/preload_records.h"
#include "platform/sdl/window.h"
#include "reader_fixture.h"
#include "support/contrast.h"

namespace fw {
namespace {

using test::ContrastInside;
using test::kLegible;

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

// At the largest text size the panels grow upwards: the print note moves up with them, so it
// covers neither the first line of the narration nor the item's picture, and both stay legible.
TEST_P(Legibility, AtTheLargestTextTheNoteCoversNeitherTheItemNorTheFirstLine) {
  ReadingPrefs largest;
  largest.textSize = static_cast<int>(ReadingPrefs::kTextScales.size()) - 1;
  say->ApplyReading(largest);
  constexpr uint32_t kItemColour = 0x2060d0ff;
  Element& record = narrative->itemHolder->AddChild("Item7");
  ItemPrefab& item = record.AddComponent<ItemPrefab>();
  item.id = 7;
  item.texture = Image::Make(600, 600, kItemColour);
  narrative->AllItem.push_back(&item);
  narrative->SetItem("7", true);
  say->TogglePanelAuthor(true);
  say->SetTextAuthor("Ключ лёг в ладонь тяжело и холодно, как будто ждал её сорок лет.");
  say->PrintShowWindow("Ключ от маяка теперь у тебя");
  rt.RunSeconds(2);
  ASSERT_TRUE(say->printShow);
  ImagePtr shot = window.Capture();
  ASSERT_TRUE(shot);

  const Rect note = say->printObject->WorldRect();
  const Rect text = say->textAuthor->WorldRect();
  const float line = say->textAuthor->text->fontSize * 1.3f;
  EXPECT_LE(note.y + note.h, say->panelDialogAuthor->WorldRect().y) << "the note reaches into the panel";
  EXPECT_GE(ContrastInside(*shot, {text.x, text.y, text.w, line}), kLegible) << "the first line";
  EXPECT_GE(ContrastInside(*shot, say->textPrint->WorldRect()), kLegible) << "the note";
  const float scale = static_cast<float>(shot->width) / Window::kReferenceWidth;
  const Rect r = narrative->itemImage->WorldRect();
  int covered = 0;
  for (int y = static_cast<int>(r.y * scale) + 2; y < static_cast<int>((r.y + r.h) * scale) - 2; ++y)
    for (int x = static_cast<int>(r.x * scale) + 2; x < static_cast<int>((r.x + r.w) * scale) - 2; ++x) {
      const uint8_t* p = &shot->pixels[(static_cast<std::size_t>(y) * shot->width + x) * 4];
      if (std::abs(p[0] - 0x20) > 8 || std::abs(p[1] - 0x60) > 8 || std::abs(p[2] - 0xd0) > 8) ++covered;
    }
  EXPECT_EQ(covered, 0) << covered << " pixels of the item are covered";
}

INSTANTIATE_TEST_SUITE_P(Backgrounds, Legibility,
                         ::testing::Values(Color{1, 1, 1, 1}, Color{0, 0, 0, 1}, Color{0.55f, 0.7f, 0.9f, 1},
                                           Color{0.5f, 0.5f, 0.5f, 1}));

}  // namespace
}  // namespace fw
