#pragma once
// The screen's popups: the daily reward and its sequence, the rate-us popup, the reward popup
// after a rewarded video (the ads popup) and two hot-sale offers, each with a "Show" and a "Hide"
// animation. One live instance per screen.
#include <string>

#include "platform/element.h"
#include "platform/routine.h"
#include "server/followups.h"
#include "wire/records.h"

namespace fw {

class ParseJson;

class PopupManager : public Component, public DailyRewardWindow, public VideoRewardWindow {
 public:
  // Seconds the disappear animations are given before a popup is hidden.
  static constexpr double kHideSeconds = 0.4;

  // --- fields, in declaration order ---
  std::string linkRateUs_Android;  // settings "rateUsAndroid" / "rateUsIos" when left empty
  std::string linkRateUs_iOS;
  Element* RateUsPopUp = nullptr;
  Element* RateDescriptionAds = nullptr;
  Element* RateDescriptionDaily = nullptr;
  Element* rateUsBttn = nullptr;
  Element* laterBttn = nullptr;
  Element* okBttn = nullptr;
  Animator* RateUsAnimator = nullptr;
  Element* HotSale1PopUp = nullptr;
  Element* rewardTextHotSale1 = nullptr;
  Element* priceTextHotSale1 = nullptr;
  Element* hotSale1Button = nullptr;
  Animator* hotSale1Animator = nullptr;
  Element* HotSale2PopUp = nullptr;
  Element* rewardStarTextHotSale2 = nullptr;
  Element* rewardHeartTextHotSale2 = nullptr;
  Element* priceTextHotSale2 = nullptr;
  Element* hotSale2Button = nullptr;
  Animator* hotSale2Animator = nullptr;
  Element* AdsPopUp = nullptr;
  Element* giveHeartBttn = nullptr;
  Animator* AdsAnimator = nullptr;
  Element* adsText = nullptr;  // what the ads popup says: waiting, granted, or when the next one comes
  Element* daysGone = nullptr;
  Element* dailyHeart = nullptr;
  Element* getRewardButton = nullptr;
  ParseJson* parseJson = nullptr;

  static PopupManager* Instance();

  // Becomes the instance when there is none; registers the daily reward follow-up.
  void Awake() override;
  // Looks up the animations of the ads and rate-us popups and the server client.
  void Start() override;
  void OnDestroy() override;

  void ShowDailyRewards(const GetPlayerData& playerData) override;
  // The ads popup asks the server for the reward as it opens and shows what it granted.
  void VideoRewardAnswered(const CoinsAnswer& answer) override;
  static std::string HeartsText(int32_t count);  // "1 сердце", "3 сердца", "5 сердец"
  static std::string SpanText(int32_t seconds);  // hh:mm:ss
  void PickRewards();
  void AdsPopUpShow();
  void AdsPopUpHide();
  void RateUsPopUpShow(int mod);
  // "Оценить": the store page, then the reward popup.
  void RateUsPopUpHide();
  // "Хорошо" (shown with the ads text only): the reward popup without the store page.
  void RateUsPopUpOk();
  // Whether the player has read a series (some book's progress is past its first series): the
  // rating is never asked for before.
  bool SeriesRead();
  void HotSale1PopUpShow();
  void HotSale1PopUpHide();
  void HotSale2PopUpShow();
  void HotSale2PopUpHide();

 private:
  Routine ShowRewardsCoroutine(GetPlayerData playerData);
  void RateShow(int mod);
  Routine RateHide(bool openStore);
  void _AdsShow();
  Routine _AdsHide();
  void _HotSale1Show();
  Routine HotSale1Hide();
  void HotSale2Show();
  Routine HotSale2Hide();
  void ShowPopup(Element* popup, Element* button, Animator* animator);
  Routine HidePopup(Element* popup, Element* button, Animator* animator);
  bool awaitingVideoReward_ = false;
};

}  // namespace fw
