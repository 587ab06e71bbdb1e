#include "rewards/ads_timer.h"

#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/runtime.h"

namespace fw {

namespace {
PreferenceStore* Prefs() { return Runtime::Current().services.prefs; }

std::string SpanText(double seconds) {
  // The offline time as a span is written: whole seconds, or days.hh:mm:ss beyond a day.
  auto total = static_cast<long long>(seconds);
  std::string sign = total < 0 ? "-" : "";
  if (total < 0) total = -total;
  char buffer[64];
  long long days = total / 86400;
  if (days > 0)
    std::snprintf(buffer, sizeof buffer, "%lld.%02lld:%02lld:%02lld", days, (total / 3600) % 24, (total / 60) % 60,
                  total % 60);
  else
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", total / 3600, (total / 60) % 60, total % 60);
  return sign + buffer;
}
}  // namespace

AdsTimer* AdsTimer::Instance() { return LiveInstance<AdsTimer>::Get(); }

void AdsTimer::Awake() {
  claimed_ = LiveInstance<AdsTimer>::Claim(this);
  if (PreferenceStore* prefs = Prefs(); prefs && prefs->HasKey(kPrefKey))
    saveTime = FromJsonText<SaveTime>(prefs->GetString(kPrefKey));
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
  Log("Time Offline: " + SpanText(offline));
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
    Element::MarkDirty();
  }
  if (timerObjDone && timerObjDone->activeSelf() != active) timerObjDone->SetActive(active);
  if (timerObj && timerObj->activeSelf() == active) timerObj->SetActive(!active);
}

void AdsTimer::SetTime(double seconds) {
  _time = seconds;
  if (textTimer) {
    std::string text = FormatSpan(seconds);
    if (textTimer->EnsureText().text != text) {
      textTimer->EnsureText().text = std::move(text);
      Element::MarkDirty();
    }
  }
}

void AdsTimer::Store() {
  if (!claimed_) return;  // a removed second copy must not overwrite the live one's record
  PreferenceStore* prefs = Prefs();
  if (!prefs) return;
  saveTime = SaveTime::At(WallNow(), _time);
  prefs->SetString(kPrefKey, ToJsonText(saveTime));
}

void AdsTimer::OnDestroy() {
  Store();
  if (claimed_) Runtime::Current().ReleaseInstance(typeid(AdsTimer), this);
}

void AdsTimer::OnApplicationPause(bool paused) {
  if (paused) Store();
}

}  // namespace fw
