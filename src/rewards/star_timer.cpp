/*
 * Runs the free-star countdown against the local wall clock. Start launches two routines: the
 * switch check resumes after 1 s and the catch-up after 2 s, so the catch-up may replace the
 * timerEnd that the check has just set. In each Update a new server answer can move timerEnd; once
 * that moment has passed, a star is asked of ParseJson and the switch check runs again. The
 * remaining time stays in _time, which Store writes on pause and on disable.
 */
#include "rewards/star_timer.h"

#include <algorithm>

#include "platform/log.h"
#include "platform/runtime.h"
#include "server/parse_json.h"
#include "state/variable_manager.h"

namespace fw {

StarTimer* StarTimer::Instance() { return LiveInstance<StarTimer>::Get(); }

int StarTimer::Stars() {
  VariableManager* store = VariableManager::Instance();
  return store ? store->Points() : 0;
}

void StarTimer::Awake() {
  claimed_ = LiveInstance<StarTimer>::Claim(this);
  if (claimed_) ClaimPort<StarSwitch>(this);
  ReadTimerSaveTime(keySave, saveTime);
}

void StarTimer::Start() {
  parseJson = Runtime::Current().FindObjectOfType<ParseJson>();
  StartRoutine(_AwakeTimerStar());
  StartRoutine(_StarTimerSwitch());
}

void StarTimer::StarTimerSwitch() { StartRoutine(_StarTimerSwitch()); }

// leftTime is zero or negative: a countdown that ended 10 s late gives now + 5390 instead of now +
// 5400.
void StarTimer::StartTimer() { timerEnd = LocalSeconds(WallNow()) + static_cast<double>(leftTime + timerNinetyHours); }

Routine StarTimer::_StarTimerSwitch() {
  co_await WaitSeconds(1);
  int s = Stars();
  if (s < maxCountStar) {
    if (isStartTimer) co_return;
    StartTimer();
    isStartTimer = true;
    if (starTimerObj) starTimerObj->SetActive(true);
  } else {
    isStartTimer = false;
    if (starTimerObj) starTimerObj->SetActive(false);
    leftTime = 0;
  }
}

Routine StarTimer::_AwakeTimerStar() {
  co_await WaitSeconds(2);
  if (!saveTime.IsValidDate()) co_return;  // first launch: the switch check alone decides
  double now = LocalSeconds(WallNow());
  double offline = now - LocalSeconds(saveTime);
  int s = Stars();
  // With maxCountStar at 2 the limit is 2 * 5400 = 10800 s away; beyond it, a player with 0 stars
  // gets two AddPoint calls and one with 1 star gets one.
  if (s <= 1 && offline > static_cast<double>(static_cast<float>(maxCountStar) * timerNinetyHours)) {
    for (int i = s; i < maxCountStar; ++i) AddPoint();
  } else if (s > 1) {
    timerEnd = now + timerNinetyHours;
  } else if (saveTime.timer > 0) {
    // 3000 s stored and 1000 s away leave 2000 s; 4000 s away give -1000, so the next Update ends
    // the countdown at once. The cap holds the wait to 5400 s if the clock was set back.
    timerEnd = now + std::min<double>(saveTime.timer - offline, timerNinetyHours);
    isStartTimer = true;
  } else {
    timerEnd = now + timerNinetyHours;
  }
  Log("Time Offline star: " + OfflineSpanText(offline));
}

// The server grants a star only when its own period has passed; each player-data answer says
// when the next one is due, so the countdown ends when the server will grant.
void StarTimer::FollowServer(double now) {
  // Each answer is applied once; adding the same starIn to now every frame would keep the
  // countdown from running down.
  if (!parseJson || parseJson->playerDataAnswers == seenAnswers_) return;
  seenAnswers_ = parseJson->playerDataAnswers;
  const Data& data = parseJson->getPlayerData.data;
  if (data.starIn < 0 || data.points >= maxCountStar) return;  // not told, or the switch check stops it
  timerEnd = now + std::min<double>(data.starIn, timerNinetyHours);
  leftTime = 0;
  isStartTimer = true;
  if (starTimerObj) starTimerObj->SetActive(true);
}

void StarTimer::Update(float) {
  double now = LocalSeconds(WallNow());
  FollowServer(now);
  delta = timerEnd - now;
  if (delta <= 0 && isStartTimer) {
    // Cleared first, since the switch check returns early while it is set and would start no new
    // countdown.
    isStartTimer = false;
    leftTime = static_cast<float>(delta);
    AddPoint();
    StarTimerSwitch();
    delta = 0;
    SetTime(0);
  } else {
    SetTime(timerEnd - now);
  }
}

void StarTimer::AddPoint() {
  if (!parseJson) parseJson = Runtime::Current().FindObjectOfType<ParseJson>();
  if (parseJson)
    parseJson->AddPoints(1);
  else
    LogWarning("StarTimer: no server client for the free star");
}

void StarTimer::SetTime(double seconds) {
  _time = seconds;
  ShowSpan(textTimer, seconds);
}

void StarTimer::Store() {
  if (!claimed_) return;
  WriteTimerSaveTime(keySave, _time, saveTime);
}

void StarTimer::OnDisable() { Store(); }

void StarTimer::OnApplicationPause(bool paused) {
  if (paused) Store();
}

void StarTimer::OnDestroy() {
  if (claimed_) Runtime::Current().ReleaseInstance(typeid(StarTimer), this);
  ReleasePort<StarSwitch>(this);
}

}  // namespace fw
