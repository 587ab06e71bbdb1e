/*
 * Builds the reward elements of a screen and wires them to the components that drive them: the
 * video button, the free-star countdown, the shop and the test notification. A builder creates its
 * elements first, then hands their addresses to a component and returns that component. Shop
 * buttons and BindBuyButton both end in IAPManager::BuyConsumable with a position in C_PRODUCTS,
 * fixed at build time for the first and looked up at each click for the second. Titles and prices
 * are read from the platform store once, while the shop is built.
 */
#include "rewards/rewards_layout.h"

#include <algorithm>

#include "platform/layout.h"
#include "platform/runtime.h"
#include "rewards/ads_helper.h"
#include "rewards/ads_timer.h"
#include "rewards/iap_game_helper.h"
#include "rewards/iap_manager.h"
#include "rewards/local_store.h"
#include "rewards/push_notification.h"
#include "rewards/star_timer.h"
#include "rewards/switch_treasure.h"

namespace fw {

namespace {
const Color kPanel{0.98f, 0.93f, 0.95f, 1};
const Color kButton{0.72f, 0.2f, 0.38f, 1};
const Color kLabel{1, 1, 1, 1};

// A centred label filling its parent's corner (the renderer centres a line in its height).
Element& CentredLabel(Element& parent, const std::string& name, const std::string& text, Vec2 size, float fontSize,
                      Color color = kLabel) {
  return AddLabel(parent, name, text, {0, 0}, size, fontSize, color, TextAlign::Center);
}

// The text of a pack's button: what it gives and what it costs.
std::string PackText(const StoreProduct* product, const std::string& id) {
  // A product the store can't supply still gets a readable button, labelled with its bare id.
  if (!product) return id;
  auto price = static_cast<long long>(product->metadata.localizedPrice);
  return product->metadata.localizedTitle + " — " + std::to_string(price) + " ₽";
}
}  // namespace

AdsTimer& BuildAdsButton(Element& parent) {
  Element& root = AddBox(parent, "AdsVideo", {0, 0}, {300, 120});
  Element& button = AddPanel(root, "AdsButton", {0, 0}, root.size, kButton);
  button.EnsureButton();
  // The "done" and "cooling" boxes cover the same area of the button, so just one of them should
  // be active at a time; the button starts in the "done" state.
  Element& done = AddBox(button, "AdsTimerDone", {0, 0}, root.size);
  CentredLabel(done, "AdsTimerDoneText", "Видео", root.size, 44);
  // While it cools down it says what the time is until: the next video.
  Element& cooling = AddBox(button, "AdsTimerObj", {0, 0}, root.size);
  // Caption and time stack inside the 120 high button: the caption spans 8 to 58, the time 58 to
  // 112.
  AddLabel(cooling, "AdsTimerCaption", "Видео через", {0, 8}, {root.size.x, 50}, 32, kLabel, TextAlign::Center);
  Element& text =
      AddLabel(cooling, "AdsTimerText", "00:00:00", {0, 58}, {root.size.x, 54}, 38, kLabel, TextAlign::Center);
  cooling.SetActive(false);

  // The timer sits on the outer box, not on the button or the displays it is handed, so its own
  // element stays active when those are hidden.
  AdsTimer& timer = root.AddComponent<AdsTimer>();
  timer.timerObj = &cooling;
  timer.timerObjDone = &done;
  timer.textTimer = &text;
  timer.AdsButton = &button;
  button.AddComponent<AdsHelper>();
  return timer;
}

StarTimer& BuildStarTimer(Element& parent) {
  Element& root = AddBox(parent, "StarTimer", {0, 0}, {500, 60});
  // Light on a dark backing: legible over any book's preview. It says what comes when it runs out.
  Element& display = AddPanel(root, "StarTimerObj", {0, 0}, root.size, Color{0.12f, 0.07f, 0.16f, 0.85f});
  AddLabel(display, "StarTimerCaption", "Бесплатная звезда через", {10, 0}, {330, 60}, 24, Color{1, 1, 1, 1},
           TextAlign::Left);
  Element& text = AddLabel(display, "StarTimerText", "01:30:00", {340, 0}, {150, 60}, 28, Color{1, 0.92f, 0.55f, 1},
                           TextAlign::Right);
  display.SetActive(false);
  // On the root for the same reason as AdsTimer: the display starts hidden, while the element that
  // carries the timer stays active.
  StarTimer& timer = root.AddComponent<StarTimer>();
  timer.starTimerObj = &display;
  timer.textTimer = &text;
  return timer;
}

IAPManager& BuildShop(Element& shopPanel) {
  // The front and the glue must start with the screen, not when the shop is first opened.
  Element* root = shopPanel.Root();
  Element& store = (root ? *root : shopPanel).AddChild("Store");
  IAPManager& front = store.AddComponent<IAPManager>();
  // The order matters: a position in this list is what BuyConsumable receives, so it must not be
  // reordered once the buttons below exist.
  front.C_PRODUCTS = LocalStore::CatalogueIds();
  store.AddComponent<IAPGameHelper>();

  // The pages fill the box they are given, so they never run past the screen's edge.
  const float width = shopPanel.size.x > 0 ? shopPanel.size.x : 1080;
  // The tabs take 120 and a gap of 20, so a 1500 high panel leaves 1360 for a page. The same 1360
  // is used when the panel is 140 high or less.
  const float height = shopPanel.size.y > 140 ? shopPanel.size.y - 140 : 1360;
  Element& tabs = AddBox(shopPanel, "Tabs", {0, 0}, {width, 120});
  Element& starTab = CentredLabel(tabs, "StarTab", "Звёзды", {width / 2, 120}, 48, SwitchTreasure::kActive);
  starTab.EnsureButton();
  Element& heartTab = CentredLabel(tabs, "HeartTab", "Сердца", {width / 2, 120}, 48, SwitchTreasure::kInactive);
  heartTab.position = {width / 2, 0};
  heartTab.EnsureButton();

  Element& starPanel = AddPanel(shopPanel, "StarPanel", {0, 140}, {width, height}, kPanel);
  Element& heartPanel = AddPanel(shopPanel, "HeartPanel", {0, 140}, {width, height}, kPanel);
  Store* platformStore = Runtime::Current().services.store;
  const StoreController* catalogue = platformStore ? platformStore->Controller() : nullptr;
  // Null when there is no store or it is of another type; the showcase handling and the lookup
  // without a controller then drop out.
  const LocalStore* local = dynamic_cast<const LocalStore*>(platformStore);
  float starY = 20, heartY = 20;
  for (std::size_t i = 0; i < front.C_PRODUCTS.size(); ++i) {
    const std::string& id = front.C_PRODUCTS[i];
    // Tests for the prefix: an id that doesn't begin with "star_" goes to the heart page.
    bool stars = id.rfind("star_", 0) == 0;
    Element& page = stars ? starPanel : heartPanel;
    float& y = stars ? starY : heartY;
    // Controller() of a LocalStore is null until it is initialised, which may not have happened
    // yet when the shop is built. Its catalogue is filled at construction, so it is asked directly
    // in that case.
    const StoreProduct* product = catalogue ? catalogue->WithID(id) : local ? local->WithID(id) : nullptr;
    std::string text = PackText(product, id);
    // The same contents sold dearer elsewhere in the shop: this one is the sale.
    long long dearest = 0;
    for (const std::string& other : front.C_PRODUCTS) {
      const StoreProduct* o = catalogue ? catalogue->WithID(other) : local ? local->WithID(other) : nullptr;
      if (product && o && o != product && o->metadata.localizedTitle == product->metadata.localizedTitle)
        dearest = std::max(dearest, static_cast<long long>(o->metadata.localizedPrice));
    }
    // With two packs of one title at 2990 and 1490, the cheaper finds dearest = 2990 and is marked
    // as the sale with "(вместо 2990 ₽)"; the dearer finds 1490 and stays plain. Equal prices mark
    // neither.
    if (product && dearest > static_cast<long long>(product->metadata.localizedPrice))
      text = "Скидка! " + text + " (вместо " + std::to_string(dearest) + " ₽)";
    Element& buy = CentredLabel(page, "Buy_" + id, text, {width - 40, 84}, 34);
    buy.position = {20, y};
    buy.EnsurePicture().color = kButton;
    int index = static_cast<int>(i);
    // The index is captured by value because `i` is gone by the time of a click; `front` is a
    // reference, so the IAPManager must outlive the buttons.
    buy.EnsureButton().AddListener([&front, index] { front.BuyConsumable(index); });
    if (local && local->showcase) buy.button->interactable = false;
    // 84 of button and 14 of gap. Each page keeps its own y, so after three packs it stands at 20
    // + 3 * 98 = 314, where the showcase note goes.
    y += 98;
  }
  if (local && local->showcase) {
    for (Element* page : {&starPanel, &heartPanel}) {
      Element& note = CentredLabel(*page, "InAppNote", "Покупки совершаются в приложении", {width - 40, 84}, 34);
      note.position = {20, page == &starPanel ? starY : heartY};
    }
  }
  // Matches the tab colours set above, where the star tab starts as the active one.
  heartPanel.SetActive(false);

  SwitchTreasure& tabSwitch = shopPanel.AddComponent<SwitchTreasure>();
  tabSwitch.starPanel = &starPanel;
  tabSwitch.heartPanel = &heartPanel;
  tabSwitch.star = &starTab;
  tabSwitch.heart = &heartTab;
  starTab.button->AddListener([&tabSwitch] { tabSwitch.StarButton(); });
  heartTab.button->AddListener([&tabSwitch] { tabSwitch.HeartButton(); });
  return front;
}

void BindBuyButton(Element& button, const std::string& productId) {
  button.EnsureButton().AddListener([productId] {
    // Looked up at each click, so the button may be bound before the shop is built and holds no
    // pointer to a front that could go away with its screen.
    IAPManager* front = Runtime::Current().FindObjectOfType<IAPManager>();
    if (!front) return;
    auto it = std::find(front->C_PRODUCTS.begin(), front->C_PRODUCTS.end(), productId);
    if (it != front->C_PRODUCTS.end()) front->BuyConsumable(static_cast<int>(it - front->C_PRODUCTS.begin()));
  });
}

PushNotification& AddPushNotification(Element& parent, Element* button) {
  Element& root = parent.AddChild("PushNotification");
  PushNotification& push = root.AddComponent<PushNotification>();
  if (button) button->EnsureButton().AddListener([&push] { push.SendNotification(); });
  return push;
}

}  // namespace fw
