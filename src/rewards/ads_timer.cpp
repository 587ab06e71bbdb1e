#include "rewards/ads_timer.h"

#include "platform/log.h"
#include "platform/runtime.h"

namespace fw {

AdsTimer* AdsTimer::Instance() { return LiveInstance<AdsTimer>::Get(); }

void AdsTimer::Awake() {
  claimed_ = LiveInstance<AdsTimer>::Claim(this);
  ReadTimerSaveTime(kPrefKey, saveTime);
}

void AdsTimer::Start() {
  if (timerObj) timerObj->SetActive(true);
  if (timerObjDone) timerObjDone->SetActive(false);
  if (!saveTime.IsValidDate()) return;  // first launch: timerEnd is long past
  double now = LocalSeconds(WallNow());
  double offline = now - LocalSeconds(saveTime);
  if (offline > timerNinetyHours) {
    AdsButtonSwitch(true);
  } else {
    double remaining = saveTime.timer > 0 ? saveTime.timer - offline : 0;
    AdsButtonSwitch(false);
    timerEnd = now + remaining;
  }
  Log("Time Offline: " + OfflineSpanText(offline));
}

void AdsTimer::Update(float) {
  double now = LocalSeconds(WallNow());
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
