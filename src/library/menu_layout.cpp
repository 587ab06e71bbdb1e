/*
 * Builds the element trees of the screen's menus and popups in code and hands the finished
 * elements to the two components that run them. BuildMainMenu creates the MainMenu component
 * first, then stores each panel, label and icon it makes in that component's fields. BuildPopups
 * does the same for PopupManager. Buttons and Back handlers keep a reference to the component and
 * call its methods, so the trees hold almost no behaviour of their own. The loading overlay has to
 * be under the root before BuildPopups runs, because the daily reward popup is attached to it when
 * found.
 */
#include "library/menu_layout.h"

#include <algorithm>
#include <utility>

#include "assets/loading_helper.h"
#include "library/main_menu.h"
#include "library/popup_manager.h"
#include "library/setting_helper.h"
#include "platform/layout.h"
#include "platform/runtime.h"
#include "state/currency_icons.h"

namespace fw {

namespace {

constexpr float kWidth = kReferenceSize.x;
constexpr float kHeight = kReferenceSize.y;
const Color kInk{0.3f, 0.12f, 0.35f, 1};
const Color kWindow{0.98f, 0.95f, 0.97f, 1};
const Color kAccent{0.74f, 0.2f, 0.36f, 1};

// Menu buttons take their label's size from their height.
Element& MenuButton(Element& parent, const std::string& name, const std::string& text, Vec2 position, Vec2 size,
                    std::function<void()> action, Color color = kAccent) {
  // The label takes 45% of the button's height, capped at 48. A 90 high button gets 40.5, while
  // one 120 high would come to 54 and is held at 48; the cap takes over at a height of about 107.
  return AddButton(parent, name, text, position, size, std::min(48.0f, size.y * 0.45f), color, std::move(action));
}

// Gives a popup the two clips that PopupManager plays by name. The 0.3 fade out is shorter than
// PopupManager::kHideSeconds (0.4), so it can finish before the popup is deactivated; lengthen one
// only together with the other.
void AddShowHide(Element& popup) {
  Animator& animator = popup.EnsureAnimator();
  animator.clips["Show"].tweens = {{TweenProperty::Alpha, 0, 1, 0.3f, 0}};
  animator.clips["Hide"].tweens = {{TweenProperty::Alpha, 1, 0, 0.3f, 0}};
}

}  // namespace

MainMenu& BuildMainMenu(Element& root, Element* mainPanel) {
  Element& menuRoot = root.AddChild("MainMenu");
  MainMenu& menu = menuRoot.AddComponent<MainMenu>();
  // A main panel made here is a child of the root, beside the menu's own element, whereas the
  // settings and shop panels sit inside that element.
  if (!mainPanel) {
    mainPanel = &root.AddChild("MainPanel");
    mainPanel->size = {kWidth, kHeight};
  }
  menu.mainPanel = mainPanel;

  // Settings: the reader's choices, the device id, its copy, the support mail.
  Element& settings = BuildSettingsPanel(menuRoot).element();
  menu.settingsPanel = &settings;
  // The capture refers to the component itself, not to a local variable, so the handler stays
  // valid after this function returns, for as long as the component lives.
  settings.onBack = [&menu] { menu.Main(); };

  // The shop: the store fills "ShopContent" with its offers.
  Element& shop = AddPanel(menuRoot, "ShopPanel", {0, 0}, {kWidth, 1790}, {0.96f, 0.93f, 0.97f, 1});
  // Presses on the shop's bare background stop here instead of reaching what lies behind it.
  shop.pointer.emplace().blocksPointer = true;
  AddLabel(shop, "Title", "Магазин", {60, 130}, {960, 120}, 80, kInk, TextAlign::Left);
  AddBox(shop, "ShopContent", {60, 300}, {960, 1400});
  menu.shopPanel = &shop;
  shop.onBack = [&menu] { menu.Main(); };

  // The purchase popup: in progress or failed, with the product id or the failure report.
  Element& fail = AddModalBackdrop(menuRoot, "FailShopPanel");
  Element& failWindow = AddPanel(fail, "Window", {90, 600}, {900, 720}, kWindow);
  // The progress and failure boxes fill the same rectangle, so showing both at once would print
  // one text over the other. PurchaseID lies below them and serves either state.
  Element& processing = AddBox(failWindow, "ProcessPurchase", {0, 0}, {900, 300});
  AddLabel(processing, "Text", "Покупка обрабатывается…", {40, 60}, {820, 200}, 52, kInk, TextAlign::Center);
  Element& failed = AddBox(failWindow, "FailPurchase", {0, 0}, {900, 300});
  AddLabel(failed, "Text", "Покупка не удалась", {40, 60}, {820, 200}, 52, kInk, TextAlign::Center);
  menu.PurchaseID =
      &AddLabel(failWindow, "PurchaseID", "", {40, 300}, {820, 220}, 28, {0.3f, 0.3f, 0.3f, 1}, TextAlign::Center);
  MenuButton(failWindow, "CloseButton", "Закрыть", {200, 560}, {500, 120},
             [&menu] { menu.ToggleFailShopPopap(false, false, ""); });
  menu.FailShopPanel = &fail;
  // Back closes the popup through the same call as the close button, so both leave the menu in the
  // same state.
  fail.onBack = [&menu] { menu.ToggleFailShopPopap(false, false, ""); };
  menu.ProcessPurchase = &processing;
  menu.FailPurchase = &failed;
  fail.SetActive(false);

  // The thank-you window of a currency grant; it never takes presses.
  Element& print = AddBox(menuRoot, "ImagePrint", {240, 720}, {600, 420});
  // The background has to be added first: MainMenu::WindowBackground finds it as child 0 of
  // imagePrint. It and the parts after it start at alpha 0, so the window shows nothing until
  // their colours are faded in.
  Element& printBackground = AddPanel(print, "Background", {0, 0}, {600, 420}, menu.invisible);
  menu.imageTypePurchase = &AddPanel(print, "ImageTypePurchase", {160, 200}, {120, 120}, menu.invisible);
  menu.textPrint = &AddLabel(print, "TextPrint", "Спасибо!", {0, 50}, {600, 110}, 60, {kInk.r, kInk.g, kInk.b, 0},
                             TextAlign::Center);
  menu.countText =
      &AddLabel(print, "CountText", "", {290, 210}, {300, 100}, 56, {kInk.r, kInk.g, kInk.b, 0}, TextAlign::Left);
  (void)printBackground;
  menu.imagePrint = &print;
  menu.typePurchaseSprite[0].image = HeartIcon();
  menu.typePurchaseSprite[1].image = StarIcon();
  // Called after imagePrint and the window's parts have been stored in the menu, so the menu
  // already knows what it is to toggle.
  menu.TogglePopapPanel(false);
  return menu;
}

PopupManager& BuildPopups(Element& root) {
  Element& popupRoot = root.AddChild("Popups");
  PopupManager& popups = popupRoot.AddComponent<PopupManager>();

  // Rate us.
  Element& rate = AddModalBackdrop(popupRoot, "RateUsPopUp");
  AddShowHide(rate);
  Element& rateWindow = AddPanel(rate, "Window", {90, 560}, {900, 800}, kWindow);
  AddLabel(rateWindow, "Title", "Тебе нравится?", {40, 40}, {820, 110}, 64, kInk, TextAlign::Center);
  // Both descriptions occupy the same rectangle; one of them has to be hidden whenever the popup
  // is shown.
  popups.RateDescriptionAds =
      &AddLabel(rateWindow, "RateDescriptionAds", "Оцени нас в магазине приложений и получи 3 сердца", {50, 180},
                {800, 260}, 42, {0.2f, 0.2f, 0.2f, 1}, TextAlign::Center);
  popups.RateDescriptionDaily =
      &AddLabel(rateWindow, "RateDescriptionDaily", "Ты читаешь с нами уже который день подряд! Оцени нас, пожалуйста",
                {50, 180}, {800, 260}, 42, {0.2f, 0.2f, 0.2f, 1}, TextAlign::Center);
  PopupManager* manager = &popups;
  popups.rateUsBttn = &MenuButton(rateWindow, "RateUsButton", "Оценить", {200, 480}, {500, 120},
                                  [manager] { manager->RateUsPopUpHide(); });
  popups.okBttn =
      &MenuButton(rateWindow, "OkButton", "Хорошо", {200, 620}, {240, 110}, [manager] { manager->RateUsPopUpOk(); });
  // Later, like Back below, deactivates the popup at once without the "Hide" clip. The other two
  // buttons go through the manager, which continues with the reward popup.
  popups.laterBttn = &MenuButton(rateWindow, "LaterButton", "Позже", {460, 620}, {240, 110},
                                 [&rate] { rate.SetActive(false); }, {0.42f, 0.36f, 0.48f, 1});
  popups.RateUsPopUp = &rate;
  rate.onBack = [&rate] { rate.SetActive(false); };
  rate.SetActive(false);

  // The reward after a rewarded video.
  Element& ads = AddModalBackdrop(popupRoot, "AdsPopUp");
  AddShowHide(ads);
  Element& adsWindow = AddPanel(ads, "Window", {90, 660}, {900, 600}, kWindow);
  popups.adsText =
      &AddLabel(adsWindow, "Title", "Начисляем награду…", {40, 80}, {820, 260}, 52, kInk, TextAlign::Center);
  popups.giveHeartBttn = &MenuButton(adsWindow, "GiveHeartButton", "Забрать", {200, 400}, {500, 120},
                                     [manager] { manager->AdsPopUpHide(); });
  popups.AdsPopUp = &ads;
  ads.onBack = [manager] { manager->AdsPopUpHide(); };
  ads.SetActive(false);

  // Two hot-sale offers; their buy buttons belong to the store.
  // Each is titled as the library's button that opens it.
  auto hotSale = [&](const std::string& name, const std::string& title, const std::string& reward,
                     const std::string& price, std::function<void()> close) -> Element& {
    Element& popup = AddModalBackdrop(popupRoot, name);
    AddShowHide(popup);
    // The handler is copied here and moved into the close button further down. Swapping the two
    // would leave Back with an emptied function.
    popup.onBack = close;
    Element& window = AddPanel(popup, "Window", {90, 560}, {900, 800}, kWindow);
    AddLabel(window, "Title", title, {40, 40}, {820, 110}, 60, kInk, TextAlign::Center);
    AddLabel(window, "RewardText", reward, {40, 200}, {820, 200}, 48, {0.2f, 0.2f, 0.2f, 1}, TextAlign::Center);
    AddLabel(window, "PriceText", price, {40, 420}, {820, 100}, 52, kAccent, TextAlign::Center);
    MenuButton(window, "BuyButton", "Купить", {200, 560}, {500, 110}, nullptr);
    MenuButton(window, "CloseButton", "Закрыть", {200, 680}, {500, 90}, std::move(close), {0.42f, 0.36f, 0.48f, 1});
    popup.SetActive(false);
    return popup;
  };
  Element& hot1 = hotSale("HotSale1PopUp", "Горячее предложение", "50 сердец", "149 ₽",
                          [manager] { manager->HotSale1PopUpHide(); });
  popups.HotSale1PopUp = &hot1;
  // These paths repeat the names given inside hotSale, so a rename there has to be made here too.
  popups.rewardTextHotSale1 = hot1.Find("Window/RewardText");
  popups.priceTextHotSale1 = hot1.Find("Window/PriceText");
  popups.hotSale1Button = hot1.Find("Window/BuyButton");
  // The dereference needs an animator to exist already; AddShowHide created it inside hotSale.
  popups.hotSale1Animator = &*hot1.animator;
  Element& hot2 = hotSale("HotSale2PopUp", "Выгодный набор", "10 звёзд и 100 сердец", "299 ₽",
                          [manager] { manager->HotSale2PopUpHide(); });
  popups.HotSale2PopUp = &hot2;
  // Both reward fields point at the one label that holds stars and hearts together, so text
  // written through either replaces the whole line.
  popups.rewardStarTextHotSale2 = hot2.Find("Window/RewardText");
  popups.rewardHeartTextHotSale2 = hot2.Find("Window/RewardText");
  popups.priceTextHotSale2 = hot2.Find("Window/PriceText");
  popups.hotSale2Button = hot2.Find("Window/BuyButton");
  popups.hotSale2Animator = &*hot2.animator;

  // The daily reward belongs to the loading screen: it sits in the loading overlay, over the library.
  Element* overlay = root.FindDescendant("LoadingOverlay");
  Element& dailyParent = overlay ? *overlay : popupRoot;
  Element& daily = AddModalBackdrop(dailyParent, "DailyRewardPopUp");
  Animator& dailyAnimator = daily.EnsureAnimator();
  dailyAnimator.clips["RewardShow"].tweens = {{TweenProperty::Alpha, 0, 1, 0.4f, 0}};
  dailyAnimator.clips["RewardHide"].tweens = {{TweenProperty::Alpha, 1, 0, 0.4f, 0}};
  Element* dailyElement = &daily;
  // This popup hides itself when its closing clip ends, so whoever plays "RewardHide" need not
  // deactivate it. The check on the name keeps it open after "RewardShow".
  dailyAnimator.onClipEnd = [dailyElement](const std::string& clip) {
    if (clip == "RewardHide") dailyElement->SetActive(false);
  };
  Element& dailyWindow = AddPanel(daily, "Window", {90, 600}, {900, 720}, kWindow);
  popups.daysGone = &AddLabel(dailyWindow, "DaysGone", "", {40, 60}, {820, 110}, 60, kInk, TextAlign::Center);
  popups.dailyHeart = &AddLabel(dailyWindow, "DailyHeart", "", {40, 220}, {820, 180}, 110, kAccent, TextAlign::Center);
  popups.getRewardButton = &MenuButton(dailyWindow, "GetRewardButton", "Забрать", {200, 500}, {500, 130}, nullptr);
  // Starts disabled and without an action; both must be supplied before the reward can be taken.
  popups.getRewardButton->button->interactable = false;
  // Escape takes the reward as the button does: the window has no other way out.
  Element* getReward = popups.getRewardButton;
  daily.onBack = [getReward] {
    // The state is read at the moment Back is pressed, so Back does nothing while the button is
    // still disabled.
    if (getReward->button->interactable) getReward->button->Click();
  };
  daily.SetActive(false);
  return popups;
}

}  // namespace fw
