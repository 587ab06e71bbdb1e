#pragma once
// The rewarded-video button: plays the "rewardedVideo" placement of the ad service; a finished
// video opens the reward popup and starts the cooldown, a failed one opens the rate-us popup with
// its ads text and starts the cooldown, a skipped one does nothing.
#include <string>

#include "platform/ad_service.h"
#include "platform/element.h"

namespace fw {

class PopupManager;

class AdsHelper : public Component, public AdListener {
 public:
  // --- fields, in declaration order ---
  std::string gameId;  // setting "adGameId" when left empty
  PopupManager* popupManager = nullptr;
  Button* myButton = nullptr;
  std::string myPlacementId = "rewardedVideo";

  // Binds the button, registers with the ad service and initialises it (test mode).
  void Start() override;
  void OnDestroy() override;

  void OnAdReady(const std::string& placementId) override;
  void OnAdFinished(const std::string& placementId, ShowResult result) override;
  void OnAdError(const std::string& message) override;
  void OnAdStarted(const std::string& placementId) override;

 private:
  // The button's click action.
  void ShowRewardedVideo();
  AdService* service_ = nullptr;
};

}  // namespace fw
