#include "rewards/ads_timer.h"

#include <algorithm>

#include "platform/log.h"
#include "platform/runtime.h"
#include "server/parse_json.h"

namespace fw {

AdsTimer* AdsTimer::Instance() { return LiveInstance<AdsTimer>::Get(); }

void AdsTimer::Awake() {
  claimed_ = LiveInstance<AdsTimer>::Claim(this);
  ReadTimerSaveTime(kPrefKey, saveTime);
}

void AdsTimer::Start() {
  restored_ = true;
  parseJson = Runtime::Current().FindObjectOfType<ParseJson>();
  if (timerObj) timerObj->SetActive(true);
  if (timerObjDone) timerObjDone->SetActive(false);
  if (!saveTime.IsValidDate()) return;  // first launch: timerEnd is long past
  double now = LocalSeconds(WallNow());
  double offline = now - LocalSeconds(saveTime);
  if (offline > timerNinetyHours) {
    AdsButtonSwitch(true);
  } else {
    // At most one cooldown: a clock set back (or a change of summer time) cannot stretch it.
    double remaining = saveTime.timer > 0 ? std::min<double>(saveTime.timer - offline, timerNinetyHours) : 0;
    AdsButtonSwitch(false);
    timerEnd = now + remaining;
  }
  Log("Time Offline: " + OfflineSpanText(offline));
}

// The server decides when the video pays again; each player-data answer says how long that is.
void AdsTimer::FollowServer(double now) {
  if (!parseJson || parseJson->playerDataAnswers == seenAnswers_) return;
  seenAnswers_ = parseJson->playerDataAnswers;
  const int32_t left = parseJson->getPlayerData.data.videoIn;
  if (left < 0) return;  // not told
  timerEnd = now + std::min<double>(left, timerNinetyHours);
  if (left > 0) AdsButtonSwitch(false);
}

void AdsTimer::Update(float) {
  double now = LocalSeconds(WallNow());
  FollowServer(now);
  delta = timerEnd - now;
  if (delta <= 0) {
    AdsButtonSwitch(true);
    delta = 0;
    SetTime(0);
  } else {
    SetTime(timerEnd - now);
  }
}

void AdsTimer::StartTimer() {
  timerEnd = LocalSeconds(WallNow()) + timerNinetyHours;
  AdsButtonSwitch(false);
}

void AdsTimer::AdsButtonSwitch(bool active) {
  // Runs every frame while available: touch the tree only when something changes, so an idle
  // screen is not redrawn.
  if (AdsButton && AdsButton->EnsureButton().interactable != active) {
    AdsButton->button->interactable = active;
  }
  if (timerObjDone && timerObjDone->activeSelf() != active) timerObjDone->SetActive(active);
  if (timerObj && timerObj->activeSelf() == active) timerObj->SetActive(!active);
}

void AdsTimer::SetTime(double seconds) {
  _time = seconds;
  ShowSpan(textTimer, seconds);
}

void AdsTimer::Store() {
  if (!claimed_) return;  // a removed second copy must not overwrite the live one's record
  // A timer that never started (its panel never shown) knows nothing newer than the record.
  if (!restored_) return;
  WriteTimerSaveTime(kPrefKey, _time, saveTime);
}

void AdsTimer::OnDestroy() {
  Store();
  if (claimed_) Runtime::Current().ReleaseInstance(typeid(AdsTimer), this);
}

void AdsTimer::OnApplicationPause(bool paused) {
  if (paused) Store();
}

}  // namespace fw
