/*
 * Opens and closes popups by a shared pattern: enable the button, activate the element and trigger
 * "Show"; later disable the button, trigger "Hide" and let a routine deactivate the element. The
 * popups can follow one another: the daily reward may lead to the rate-us request, and both ways
 * out of that request end in the ads popup. The ads popup asks ParseJson for coins as it opens,
 * and VideoRewardAnswered completes its text, with awaitingVideoReward_ tying the answer to an
 * opening.
 */
#include "library/popup_manager.h"

#include <cstdio>

#include "assets/loading_helper.h"
#include "platform/device.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "server/parse_json.h"
#include "state/variable_manager.h"

namespace fw {

namespace {

// Null is accepted here and in Play, Show and SetText, so the popup code still runs when a layout
// leaves some of the fields unset.
void SetInteractable(Element* button, bool on) {
  if (!button) return;
  button->EnsureButton().interactable = on;
}

void Play(Animator* animator, const std::string& clip) {
  if (animator) animator->SetTrigger(clip);
}

void Show(Element* element, bool on) {
  if (element) element->SetActive(on);
}

void SetText(Element* element, const std::string& text) {
  if (!element) return;
  element->EnsureText().text = text;
}

// The daily reward popup lives in the loading overlay and is played by its own animator there.
Element* DailyRewardPopUp() {
  // Looked up anew on each call, so the reward sequence holds no pointer into the overlay across
  // its waits.
  LoadingHelper* loading = LoadingHelper::Instance();
  if (!loading) return nullptr;
  Element* root = loading->element().Find("DailyRewardPopUp");
  return root;
}

void PlayLoadingReward(const std::string& clip) {
  Element* popup = DailyRewardPopUp();
  if (!popup) return;
  // The popup is activated before its trigger is set. "RewardHide" does not deactivate it, so
  // after closing, its look is left to the animator.
  if (clip == "RewardShow") popup->SetActive(true);
  if (popup->animator) popup->animator->SetTrigger(clip);
}

}  // namespace

PopupManager* PopupManager::Instance() { return LiveInstance<PopupManager>::Get(); }

void PopupManager::Awake() {
  // A second copy stays but does not become the instance.
  Runtime::Current().ClaimInstance(typeid(PopupManager), this);
}

// Fills in what was left open: a link that is already set wins over the setting. The hot-sale
// animators are not looked up here, so they have to be assigned from outside for those popups to
// animate.
void PopupManager::Start() {
  Runtime& rt = Runtime::Current();
  if (AdsPopUp && AdsPopUp->animator) AdsAnimator = &*AdsPopUp->animator;
  if (RateUsPopUp && RateUsPopUp->animator) RateUsAnimator = &*RateUsPopUp->animator;
  if (!parseJson) parseJson = rt.FindObjectOfType<ParseJson>();
  if (Settings* settings = rt.services.settings) {
    if (linkRateUs_Android.empty()) linkRateUs_Android = settings->Get(Settings::kRateUsAndroid);
    if (linkRateUs_iOS.empty()) linkRateUs_iOS = settings->Get(Settings::kRateUsIos);
  }
}

void PopupManager::OnDestroy() {}

// --- daily reward ---------------------------------------------------------------------------

void PopupManager::ShowDailyRewards(const GetPlayerData& playerData) {
  // Without added coins the sequence does not start, so the rating request at its end is skipped
  // too.
  if (playerData.data.coinsAdded <= 0) return;
  StartRoutine(ShowRewardsCoroutine(playerData));
}

// The parameter is taken by value because the routine outlives the call that started it: `data`
// refers to the copy in the coroutine's own frame, which survives both waits. A reference
// parameter could dangle after the first co_await.
Routine PopupManager::ShowRewardsCoroutine(GetPlayerData playerData) {
  const Data& data = playerData.data;
  if (VariableManager* variables = VariableManager::Instance()) variables->CoinsMinus(data.coinsAdded);
  SetInteractable(getRewardButton, true);
  co_await WaitSeconds(2);
  PlayLoadingReward("RewardShow");
  SetText(dailyHeart, "+" + std::to_string(data.coinsAdded));
  SetText(daysGone, "Награда за день " + std::to_string(data.dayInRow));
  if (getRewardButton) getRewardButton->EnsureButton().AddListener([this] { PickRewards(); });
  // Counted from the opening of the window, whether or not PickRewards has run by then.
  co_await WaitSeconds(8);
  // The rating is asked for on every fourth day in a row (4, 8, 12 ...), not after every reward,
  // and never before the player has read a series.
  if (data.dayInRow % 4 == 0 && SeriesRead()) RateUsPopUpShow(0);
}

// Disabling the button keeps a second press from uploading again; the next ShowRewardsCoroutine
// enables it.
void PopupManager::PickRewards() {
  if (VariableManager* variables = VariableManager::Instance()) variables->DataUpload();
  SetInteractable(getRewardButton, false);
  PlayLoadingReward("RewardHide");
}

// --- rate us --------------------------------------------------------------------------------

void PopupManager::RateUsPopUpShow(int mod) { RateShow(mod); }
void PopupManager::RateUsPopUpHide() { StartRoutine(RateHide(true)); }
void PopupManager::RateUsPopUpOk() { StartRoutine(RateHide(false)); }

// One book past its first season or first series is enough: season 2, series 1 counts, season 1,
// series 1 does not. Without a ParseJson the answer is false, which holds the rating request back.
bool PopupManager::SeriesRead() {
  if (!parseJson) parseJson = Runtime::Current().FindObjectOfType<ParseJson>();
  if (!parseJson) return false;
  for (const Book& book : parseJson->booksData.books)
    if (book.Season.Num > 1 || book.Serie.Num > 1) return true;
  return false;
}

// A `mod` of 0 is the daily request, any other value the one with the ads text. Centring uses the
// parent's width: a 300 wide button in a 900 wide parent goes to x = (900 - 300) / 2 = 300.
void PopupManager::RateShow(int mod) {
  Show(RateDescriptionAds, mod != 0);
  Show(RateDescriptionDaily, mod == 0);
  // "Хорошо" takes the reward a failed video still earns without rating; the daily request
  // offers only rating or later.
  Show(okBttn, mod != 0);
  // "Позже" beside "Хорошо", or alone in the middle of the row.
  if (laterBttn && okBttn && laterBttn->parent())
    laterBttn->position.x =
        mod != 0 ? okBttn->position.x + okBttn->size.x + 20 : (laterBttn->parent()->size.x - laterBttn->size.x) / 2;
  SetInteractable(rateUsBttn, true);
  SetInteractable(laterBttn, true);
  SetInteractable(okBttn, true);
  Show(RateUsPopUp, true);
  Play(RateUsAnimator, "Show");
}

// The buttons are disabled first so that one answer cannot start a second routine, which would
// open the ads popup twice. Without `openStore` the device stays null and the link step is
// skipped; "IPhonePlayer" takes the iOS link and any other platform the Android one.
Routine PopupManager::RateHide(bool openStore) {
  SetInteractable(rateUsBttn, false);
  SetInteractable(laterBttn, false);
  SetInteractable(okBttn, false);
  Play(RateUsAnimator, "Hide");
  if (Device* device = openStore ? Runtime::Current().services.device : nullptr) {
    const std::string& link = device->Platform() == "IPhonePlayer" ? linkRateUs_iOS : linkRateUs_Android;
    if (!link.empty()) device->OpenUrl(link);
  }
  Show(RateUsPopUp, false);
  co_await WaitSeconds(kHideSeconds);
  _AdsShow();
  Show(RateUsPopUp, false);
}

// --- ads popup ------------------------------------------------------------------------------

void PopupManager::AdsPopUpShow() { _AdsShow(); }
void PopupManager::AdsPopUpHide() { StartRoutine(_AdsHide()); }

// The popup announces only what the server granted: the credit is asked for as it opens, and the
// text follows the answer (the server grants the video's hearts once per cooldown).
void PopupManager::_AdsShow() {
  SetInteractable(giveHeartBttn, true);
  SetText(adsText, "Начисляем награду…");
  Show(AdsPopUp, true);
  Play(AdsAnimator, "Show");
  if (!parseJson) parseJson = Runtime::Current().FindObjectOfType<ParseJson>();
  if (!parseJson) return;
  // Set before the request goes out, so that an answer is accepted however soon it arrives.
  // Without a ParseJson the method has already returned and no answer is expected.
  awaitingVideoReward_ = true;
  parseJson->AddCoinsRequest(3);
}

// The flag is cleared at the first answer, so one opening takes one answer. A grant is checked
// before the waiting time: granted 0 with next 3725 gives the text with "01:02:05".
void PopupManager::VideoRewardAnswered(const CoinsAnswer& answer) {
  if (!awaitingVideoReward_) return;  // an answer to a credit asked before this run
  awaitingVideoReward_ = false;
  if (answer.granted > 0)
    SetText(adsText, "Твоя награда: " + HeartsText(answer.granted));
  else if (answer.next > 0)
    SetText(adsText, "Награда уже получена. Следующая через " + SpanText(answer.next));
  else
    SetText(adsText, "Награда не начислена");
}

Routine PopupManager::_AdsHide() {
  SetInteractable(giveHeartBttn, false);
  Play(AdsAnimator, "Hide");
  co_await WaitSeconds(kHideSeconds);
  Show(AdsPopUp, false);
}

// Picks the Russian plural from the last two digits: 1 and 21 take "сердце", 2 and 24 "сердца", 5
// and 20 "сердец". The teens are the exception, so 11 and 12 take "сердец" too. The word is chosen
// by magnitude, while the number keeps its sign.
std::string PopupManager::HeartsText(int32_t count) {
  const int32_t n = count < 0 ? -count : count;
  const char* word = (n % 10 == 1 && n % 100 != 11)                                   ? "сердце"
                     : (n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14)) ? "сердца"
                                                                                      : "сердец";
  return std::to_string(count) + " " + word;
}

// 3725 gives 3725 / 3600 = 1, 3725 / 60 % 60 = 2 and 3725 % 60 = 5, so "01:02:05". Hours do not
// wrap into days: 90000 gives "25:00:00". Negative input counts as zero.
std::string PopupManager::SpanText(int32_t seconds) {
  if (seconds < 0) seconds = 0;
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

// --- hot sales ------------------------------------------------------------------------------

void PopupManager::ShowPopup(Element* popup, Element* button, Animator* animator) {
  SetInteractable(button, true);
  Show(popup, true);
  Play(animator, "Show");
}

// The button is disabled before the wait so that it takes no further press while the animation
// plays; deactivating the element earlier would cut the animation off.
Routine PopupManager::HidePopup(Element* popup, Element* button, Animator* animator) {
  SetInteractable(button, false);
  Play(animator, "Hide");
  co_await WaitSeconds(kHideSeconds);
  Show(popup, false);
}

void PopupManager::HotSale1PopUpShow() { _HotSale1Show(); }
void PopupManager::HotSale1PopUpHide() { StartRoutine(HotSale1Hide()); }
void PopupManager::HotSale2PopUpShow() { HotSale2Show(); }
void PopupManager::HotSale2PopUpHide() { StartRoutine(HotSale2Hide()); }
void PopupManager::_HotSale1Show() { ShowPopup(HotSale1PopUp, hotSale1Button, hotSale1Animator); }
// Not a coroutine itself: it hands on the routine made by HidePopup, which the caller has to pass
// to StartRoutine.
Routine PopupManager::HotSale1Hide() { return HidePopup(HotSale1PopUp, hotSale1Button, hotSale1Animator); }
void PopupManager::HotSale2Show() { ShowPopup(HotSale2PopUp, hotSale2Button, hotSale2Animator); }
Routine PopupManager::HotSale2Hide() { return HidePopup(HotSale2PopUp, hotSale2Button, hotSale2Animator); }

}  // namespace fw
