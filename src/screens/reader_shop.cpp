#include "screens/reader_shop.h"

#include "dialogue/say_dialog.h"
#include "library/main_menu.h"
#include "platform/layout.h"
#include "platform/runtime.h"
#include "rewards/ads_timer.h"
#include "rewards/rewards_layout.h"
#include "rewards/switch_treasure.h"
#include "state/variable_manager.h"

namespace fw {

namespace {

// What she has, over the reader's shop (the library's shows its currency strip there instead).
class ShopBalance : public Component {
 public:
  void Update(float /*dt*/) override {
    VariableManager* v = VariableManager::Instance();
    if (!v) return;
    std::string shown = "У тебя: " + std::to_string(v->coins) + " ♥  " + std::to_string(v->Points()) + " ★";
    if (!element().text || element().text->text != shown) element().EnsureText().text = shown;
  }
};

const Color kAccent{0.74f, 0.2f, 0.36f, 1};
const Color kQuiet{0.45f, 0.35f, 0.5f, 1};
}  // namespace

void BuildReaderShop(MainMenu& menu, SayDialog& say) {
  SwitchTreasure* pages = nullptr;
  if (menu.shopPanel) {
    // The reader has no menu bar under the shop: it covers the whole screen.
    menu.shopPanel->size.y = kReferenceSize.y;
    if (Element* content = menu.shopPanel->Find("ShopContent")) {
      BuildShop(*content);
      pages = content->GetComponent<SwitchTreasure>();
    }
    MainMenu* menuPtr = &menu;
    AddButton(*menu.shopPanel, "ShopBack", "Назад", {760, 140}, {260, 100}, 44, kQuiet, [menuPtr] { menuPtr->Main(); });
    AddLabel(*menu.shopPanel, "ShopBalance", "", {60, 245}, {960, 50}, 36, {0.3f, 0.12f, 0.35f, 1}, TextAlign::Left)
        .AddComponent<ShopBalance>();
  }
  Element* shortfall = say.shopPanel;
  Element* ways = shortfall ? shortfall->Find("ShortfallWays") : nullptr;
  if (!ways) return;
  MainMenu* menuPtr = &menu;
  // Hearts are what is missing: the shop opens on their page.
  AddButton(*ways, "ShortfallShopButton", "В магазин", {0, 0}, {360, 120}, 44, kAccent, [menuPtr, shortfall, pages] {
    shortfall->SetActive(false);
    menuPtr->Shop();
    if (pages) pages->HeartButton();
  });
  Element& video = ways->AddChild("VideoSlot");
  video.position = {420, 0};
  AdsTimer& timer = BuildAdsButton(video);
  if (timer.AdsButton) timer.AdsButton->EnsureButton().AddListener([shortfall] { shortfall->SetActive(false); });
  video.SetActive(Runtime::Current().services.ads != nullptr);
}

}  // namespace fw
