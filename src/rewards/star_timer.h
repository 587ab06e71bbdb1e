#pragma once
// The free-star refill: while the player holds fewer than 2 stars the server grants one every
// 90 minutes of local wall-clock time, counting time with the app closed (preference
// "SaveStarTime"). One live instance.
#include <string>

#include "platform/element.h"
#include "platform/routine.h"
#include "rewards/wall_clock.h"
#include "state/state_ports.h"

namespace fw {

class ParseJson;

class StarTimer : public Component, public StarSwitch {
 public:
  using SaveTime = TimerSaveTime;

  // --- fields, in declaration order ---
  static constexpr float timerNinetyHours = 5400;
  int maxCountStar = 2;
  Element* starTimerObj = nullptr;  // countdown display
  Element* textTimer = nullptr;     // text of the countdown
  bool isStartTimer = false;
  SaveTime saveTime;
  double timerEnd = -1e18;  // local seconds (LocalSeconds)
  double delta = 0;
  float leftTime = 0;  // overrun of the last countdown (<= 0); shortens the next one
  std::string keySave = "SaveStarTime";
  double _time = 0;
  ParseJson* parseJson = nullptr;

  static StarTimer* Instance();

  void Awake() override;
  // Finds the server client; starts the catch-up step and the switch check.
  void Start() override;
  void Update(float dt) override;
  // Stores the moment and the remaining time.
  void OnDisable() override;
  void OnApplicationPause(bool paused) override;
  void OnDestroy() override;

  // Runs the switch check once, 1 s from now (the currency display calls it after each change).
  void StarTimerSwitch() override;
  void StartTimer();
  double Time() const { return _time; }
  void SetTime(double seconds);

  // The player's stars as the variable store holds them (0 without one).
  static int Stars();

 private:
  Routine _AwakeTimerStar();
  Routine _StarTimerSwitch();
  void AddPoint();
  void Store();
  void FollowServer(double now);
  bool claimed_ = false;
  uint64_t seenAnswers_ = 0;
};

}  // namespace fw
