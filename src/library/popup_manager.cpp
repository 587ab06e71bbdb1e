#include "library/popup_manager.h"

#include "assets/loading_helper.h"
#include "platform/device.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "server/parse_json.h"
#include "state/variable_manager.h"

namespace fw {

namespace {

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
  LoadingHelper* loading = LoadingHelper::Instance();
  if (!loading) return nullptr;
  Element* root = loading->element().Find("DailyRewardPopUp");
  return root;
}

void PlayLoadingReward(const std::string& clip) {
  Element* popup = DailyRewardPopUp();
  if (!popup) return;
  if (clip == "RewardShow") popup->SetActive(true);
  if (popup->animator) popup->animator->SetTrigger(clip);
}

}  // namespace

PopupManager* PopupManager::Instance() { return LiveInstance<PopupManager>::Get(); }

void PopupManager::Awake() {
  // A second copy stays but does not become the instance.
  Runtime::Current().ClaimInstance(typeid(PopupManager), this);
}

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
  if (playerData.data.coinsAdded <= 0) return;
  StartRoutine(ShowRewardsCoroutine(playerData));
}

Routine PopupManager::ShowRewardsCoroutine(GetPlayerData playerData) {
  const Data& data = playerData.data;
  if (VariableManager* variables = VariableManager::Instance()) variables->CoinsMinus(data.coinsAdded);
  SetInteractable(getRewardButton, true);
  co_await WaitSeconds(2);
  PlayLoadingReward("RewardShow");
  SetText(dailyHeart, "+" + std::to_string(data.coinsAdded));
  SetText(daysGone, "Награда за день " + std::to_string(data.dayInRow));
  if (getRewardButton) getRewardButton->EnsureButton().AddListener([this] { PickRewards(); });
  co_await WaitSeconds(8);
  RateUsPopUpShow(data.dayInRow % 4);
}

void PopupManager::PickRewards() {
  if (VariableManager* variables = VariableManager::Instance()) variables->DataUpload();
  SetInteractable(getRewardButton, false);
  PlayLoadingReward("RewardHide");
}

// --- rate us --------------------------------------------------------------------------------

void PopupManager::RateUsPopUpShow(int mod) { RateShow(mod); }
void PopupManager::RateUsPopUpHide() { StartRoutine(RateHide()); }

void PopupManager::RateShow(int mod) {
  Show(RateDescriptionAds, mod != 0);
  Show(RateDescriptionDaily, mod == 0);
  SetInteractable(rateUsBttn, true);
  SetInteractable(laterBttn, true);
  SetInteractable(okBttn, true);
  Show(RateUsPopUp, true);
  Play(RateUsAnimator, "Show");
}

Routine PopupManager::RateHide() {
  SetInteractable(rateUsBttn, false);
  SetInteractable(laterBttn, false);
  SetInteractable(okBttn, false);
  Play(RateUsAnimator, "Hide");
  if (Device* device = Runtime::Current().services.device) {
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

void PopupManager::_AdsShow() {
  SetInteractable(giveHeartBttn, true);
  Show(AdsPopUp, true);
  Play(AdsAnimator, "Show");
}

Routine PopupManager::_AdsHide() {
  SetInteractable(giveHeartBttn, false);
  Play(AdsAnimator, "Hide");
  if (!parseJson) parseJson = Runtime::Current().FindObjectOfType<ParseJson>();
  if (parseJson) parseJson->AddCoinsRequest(3);
  co_await WaitSeconds(kHideSeconds);
  Show(AdsPopUp, false);
}

// --- hot sales ------------------------------------------------------------------------------

void PopupManager::ShowPopup(Element* popup, Element* button, Animator* animator) {
  SetInteractable(button, true);
  Show(popup, true);
  Play(animator, "Show");
}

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
Routine PopupManager::HotSale1Hide() { return HidePopup(HotSale1PopUp, hotSale1Button, hotSale1Animator); }
void PopupManager::HotSale2Show() { ShowPopup(HotSale2PopUp, hotSale2Button, hotSale2Animator); }
Routine PopupManager::HotSale2Hide() { return HidePopup(HotSale2PopUp, hotSale2Button, hotSale2Animator); }

}  // namespace fw
