// Every text a reader can read on every screen, drawn in the real window against a real game
// server, stands out from what lies behind it by the contrast WCAG asks of text (4.5:1).
#include "support/contrast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/layout.h"
#include "reader_session.h"

namespace fw::e2e {
namespace {

struct ContrastTest : ReaderSession {
  // The shown texts (whole, not fading) below the contrast, as "name 'text' ratio".
  std::vector<std::string> Illegible() {
    EXPECT_TRUE(automation->RunLine("seconds 1", 0));  // appearing windows settled
    ImagePtr shot = app->window().Capture();
    EXPECT_TRUE(shot);
    std::vector<std::string> out;
    if (!shot) return out;
    // Opaque pictures in drawing order: a text under a later one is not in view.
    std::vector<Element*> drawn;
    std::function<void(Element&)> collect = [&](Element& e) {
      if (!e.activeSelf() || e.IsBeingDestroyed()) return;
      drawn.push_back(&e);
      for (std::size_t i = 0; i < e.ChildCount(); ++i) collect(*e.Child(i));
    };
    collect(rt().ScreenRoot());
    collect(rt().PersistentRoot());
    auto hidden = [&](Element& text) {
      const Rect t = text.WorldRect();
      auto at = std::find(drawn.begin(), drawn.end(), &text);
      for (auto it = at; it != drawn.end(); ++it) {
        Element& e = **it;
        bool within = false;
        for (Element* p = &text; p && !within; p = p->parent()) within = p == &e;
        for (Element* p = &e; p && !within; p = p->parent()) within = p == &text;
        if (within || !e.picture || e.picture->color.a < 0.99f || e.WorldAlpha() < 0.99f) continue;
        const Rect r = e.WorldRect();
        if (r.x <= t.x && r.y <= t.y && r.x + r.w >= t.x + t.w && r.y + r.h >= t.y + t.h) return true;
      }
      return false;
    };
    std::function<void(Element&)> walk = [&](Element& e) {
      if (!e.activeSelf() || e.IsBeingDestroyed()) return;
      if (e.text && !e.text->text.empty() && e.text->color.a >= 0.99f && e.WorldAlpha() >= 0.99f) {
        Rect r = e.WorldRect();
        const bool onScreen = r.x >= 0 && r.y >= 0 && r.x + r.w <= kReferenceSize.x && r.y + r.h <= kReferenceSize.y;
        if (onScreen && r.w > 0 && r.h > 0 && Covering(e) == nullptr && !hidden(e)) {
          const double ratio = test::ContrastInside(*shot, r);
          if (ratio < test::kLegible) {
            std::ostringstream line;
            line << e.name() << " '" << e.text->text << "' " << ratio;
            out.push_back(line.str());
          }
        }
      }
      for (std::size_t i = 0; i < e.ChildCount(); ++i) walk(*e.Child(i));
    };
    walk(rt().ScreenRoot());
    walk(rt().PersistentRoot());
    return out;
  }

  // A window over the text's centre (a modal backdrop drawn after it): the text is not in view.
  Element* Covering(Element& text) {
    Rect r = text.WorldRect();
    InputRouter& input = app->window().input();
    Element* hit = input.HitTest({r.x + r.w / 2, r.y + r.h / 2});
    if (!hit) return nullptr;
    for (Element* at = &text; at; at = at->parent())
      if (at == hit) return nullptr;
    for (Element* at = hit; at; at = at->parent())
      if (at == &text) return nullptr;
    // Only a backdrop hides: a button or a view beside the text does not.
    return hit->pointer && hit->pointer->blocksPointer && hit->size.x >= kReferenceSize.x ? hit : nullptr;
  }

  void Run(const std::string& line) {
    ASSERT_TRUE(RunUntil([&] { return automation->RunLine(line, 0); }, 15)) << automation->error();
  }
};

TEST_F(ContrastTest, EveryTextOnEveryScreenStandsOut) {
  StartApp();
  ASSERT_TRUE(automation->RunLine("wait-shown GetRewardButton 30", 0)) << automation->error();
  const struct {
    const char* screen;
    std::vector<std::string> lines;  // how to get there from the last one
  } screens[] = {
      {"the daily reward", {}},
      {"the library", {"click GetRewardButton", "seconds 2"}},
      {"the star shop", {"click ShopButton", "click StarTab"}},
      {"the heart shop", {"click HeartTab"}},
      {"the store's sheet", {"click Buy_heart_20"}},
      {"settings", {"click StoreSheetCancel", "click FailShopPanel/Window/CloseButton", "click SettingsButton"}},
      {"the id copied", {"click CopyIdButton", "frames 2"}},
      {"a hot sale", {"click MainButton", "click HotSale1Button"}},
      {"the restart's question", {"key Escape", "click ResetSeriaButton"}},
      {"the reader",
       {"key Escape", "click ContinueButton", "wait-shown TapCue 60", "click PlayStoryButton", "seconds 3"}},
      {"the reader's menu", {"key Escape"}},
      {"the backlog", {"click MenuBacklog"}},
      {"the dressing room", {"key Escape", "click DressingBttn", "seconds 3"}},
  };
  for (const auto& s : screens) {
    SCOPED_TRACE(s.screen);
    for (const std::string& line : s.lines) ASSERT_NO_FATAL_FAILURE(Run(line));
    std::vector<std::string> bad = Illegible();
    std::string listed;
    for (const auto& b : bad) listed += "\n  " + b;
    EXPECT_TRUE(bad.empty()) << "texts below 4.5:1:" << listed;
  }
}

}  // namespace
}  // namespace fw::e2e
