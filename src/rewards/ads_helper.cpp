/*
 * Ties a button to the ad service: a click disables the button and asks for the placement, and the
 * service's later callbacks choose a popup and restart the cooldown kept by AdsTimer. The button
 * is switched off here but not on again; that is left to AdsTimer, whose Update enables its button
 * while no cooldown runs. Start makes both registrations, and OnDestroy withdraws the one with the
 * service.
 */
#include "rewards/ads_helper.h"

#include "library/popup_manager.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "rewards/ads_timer.h"

namespace fw {

void AdsHelper::Start() {
  myButton = element().button ? &*element().button : nullptr;
  if (myButton) myButton->AddListener([this] { ShowRewardedVideo(); });
  if (gameId.empty())
    if (Settings* settings = Runtime::Current().services.settings) gameId = settings->Get(Settings::kAdGameId);
  service_ = Runtime::Current().services.ads;
  if (!service_) {
    LogWarning("AdsHelper: no rewarded-video service");
    return;
  }
  // Registered before Initialize, so a callback raised during initialisation already finds this
  // listener.
  service_->AddListener(this);
  service_->Initialize(gameId, true);
}

void AdsHelper::OnDestroy() {
  // The comparison guards against a service replaced or cleared since Start: the old pointer is
  // then dropped without being called.
  if (service_ && Runtime::Current().services.ads == service_) service_->RemoveListener(this);
  service_ = nullptr;
}

void AdsHelper::ShowRewardedVideo() {
  if (myButton) myButton->interactable = false;
  if (service_) service_->Show(myPlacementId);
}

void AdsHelper::OnAdReady(const std::string&) {}

void AdsHelper::OnAdFinished(const std::string&, ShowResult result) {
  popupManager = PopupManager::Instance();
  switch (result) {
    case ShowResult::Finished:
      if (popupManager) popupManager->AdsPopUpShow();
      if (AdsTimer* timer = AdsTimer::Instance()) timer->StartTimer();
      break;
    case ShowResult::Failed:
      // The reward path of a failed video asks for a rating only once she has read a series.
      if (popupManager && popupManager->SeriesRead())
        popupManager->RateUsPopUpShow(1);
      else if (popupManager)
        popupManager->AdsPopUpShow();
      if (AdsTimer* timer = AdsTimer::Instance()) timer->StartTimer();
      LogWarning("The ad did not finish due to an error.");
      break;
    case ShowResult::Skipped:
      break;
  }
  Log(std::string("!!!!!!!!!!!!!!!!") + ToString(result));
}

void AdsHelper::OnAdError(const std::string& message) {
  popupManager = PopupManager::Instance();
  LogWarning(message);
}

void AdsHelper::OnAdStarted(const std::string& placementId) { Log("ad start  " + placementId); }

}  // namespace fw
