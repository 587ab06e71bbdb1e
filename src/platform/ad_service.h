#pragma once
// The rewarded-video ad service: initialise with the game identifier, show a placement, and
// report back through listeners on the frame loop's thread.
//
// No ad network runs here, so the program uses LocalAdService: a simulator that "plays" a video
// for a configurable number of frame-clock seconds and ends it with a configurable result.
#include <string>
#include <vector>

#include "platform/routine.h"

namespace fw {

enum class ShowResult { Failed = 0, Skipped = 1, Finished = 2 };
const char* ToString(ShowResult result);

// Callbacks, in this order: ready, finished, error, started.
class AdListener {
 public:
  virtual ~AdListener() = default;
  virtual void OnAdReady(const std::string& placementId) = 0;
  virtual void OnAdFinished(const std::string& placementId, ShowResult result) = 0;
  virtual void OnAdError(const std::string& message) = 0;
  virtual void OnAdStarted(const std::string& placementId) = 0;
};

// The service the screens use is Runtime::services.ads (set by the program; nullptr: none,
// rewarded videos are off).
class AdService {
 public:
  virtual ~AdService();  // leaves the current runtime's services if it is there
  virtual void AddListener(AdListener* listener) = 0;
  virtual void RemoveListener(AdListener* listener) = 0;
  virtual void Initialize(const std::string& gameId, bool testMode) = 0;
  virtual bool IsInitialized() const = 0;
  virtual void Show(const std::string& placementId) = 0;
};

class LocalAdService : public AdService, public Object {
 public:
  LocalAdService() = default;
  ~LocalAdService() override;

  void AddListener(AdListener* listener) override;
  void RemoveListener(AdListener* listener) override;
  // Becomes ready on the next frame and reports each known placement ready.
  void Initialize(const std::string& gameId, bool testMode) override;
  bool IsInitialized() const override { return initialized_; }
  // Started on the next frame, finished with `nextResult` after `videoSeconds`. Before
  // initialisation, or for an unknown placement, only the error callback is called.
  void Show(const std::string& placementId) override;

  std::vector<std::string> placements{"rewardedVideo"};
  double videoSeconds = 0;
  ShowResult nextResult = ShowResult::Finished;

  const std::string& gameId() const { return gameId_; }
  bool testMode() const { return testMode_; }
  int shows() const { return shows_; }

 private:
  Routine Ready();
  Routine Play(std::string placementId, ShowResult result);
  void Error(const std::string& message);
  bool Known(const std::string& placementId) const;

  std::vector<AdListener*> listeners_;
  std::string gameId_;
  bool testMode_ = false;
  bool initializing_ = false;
  bool initialized_ = false;
  int shows_ = 0;
};

}  // namespace fw
