#pragma once
// The rewarded-video cooldown: after a video the button stays disabled for 90 minutes, counting
// down on the local wall clock, across restarts (preference "SaveTime"). One live instance.
#include <string>

#include "platform/element.h"
#include "rewards/wall_clock.h"

namespace fw {

class ParseJson;

class AdsTimer : public Component {
 public:
  using SaveTime = TimerSaveTime;
  static constexpr const char* kPrefKey = "SaveTime";

  // --- fields, in declaration order ---
  static constexpr float timerNinetyHours = 5400;
  Element* timerObj = nullptr;      // countdown display
  Element* timerObjDone = nullptr;  // "available" display
  Element* textTimer = nullptr;     // text of the countdown
  Element* AdsButton = nullptr;     // the rewarded-video button
  SaveTime saveTime;
  double timerEnd = -1e18;  // local seconds (LocalSeconds); long past until a video ends
  double delta = 0;
  double _time = 0;
  ParseJson* parseJson = nullptr;  // the server's own cooldown comes with each player-data answer

  static AdsTimer* Instance();

  // Claims the instance; reads the stored record.
  void Awake() override;
  // Restores the cooldown left when the screen was last torn down.
  void Start() override;
  void Update(float dt) override;
  // Stores the moment and the remaining time.
  void OnDestroy() override;
  // A phone may end a paused app without tearing it down: store then as well.
  void OnApplicationPause(bool paused) override;

  void StartTimer();
  void AdsButtonSwitch(bool active);
  double Time() const { return _time; }
  void SetTime(double seconds);

 private:
  void Store();
  void FollowServer(double now);
  bool claimed_ = false;
  bool restored_ = false;  // Start has read the record
  uint64_t seenAnswers_ = 0;
};

}  // namespace fw
