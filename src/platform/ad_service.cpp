/*
 * Simulates rewarded videos with routines that wait for a frame before they report to the
 * listeners, whereas errors in Show are reported inside the call itself. Show plays nothing until
 * the routine started by Initialize has run. Each report walks a copy of the listener list and
 * checks every entry against the live one, so callbacks may add or remove listeners.
 */
#include "platform/ad_service.h"

#include <algorithm>

#include "platform/log.h"
#include "platform/runtime.h"

namespace fw {

const char* ToString(ShowResult result) {
  switch (result) {
    case ShowResult::Failed:
      return "Failed";
    case ShowResult::Skipped:
      return "Skipped";
    case ShowResult::Finished:
      return "Finished";
  }
  return "Failed";
}

AdService::~AdService() {
  // The slot is cleared only if it still holds this service, so destroying an old one does not
  // unhook its replacement.
  if (Runtime::HasCurrent() && Runtime::Current().services.ads == this) Runtime::Current().services.ads = nullptr;
}

LocalAdService::~LocalAdService() = default;

void LocalAdService::AddListener(AdListener* listener) {
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void LocalAdService::RemoveListener(AdListener* listener) { std::erase(listeners_, listener); }

void LocalAdService::Initialize(const std::string& gameId, bool testMode) {
  gameId_ = gameId;
  testMode_ = testMode;
  // A repeated call updates the identifier and mode but starts no second Ready, so placements are
  // not announced twice.
  if (initialized_ || initializing_) return;
  initializing_ = true;
  StartRoutine(Ready());
}

Routine LocalAdService::Ready() {
  co_await NextFrame();
  initializing_ = false;
  initialized_ = true;
  for (const auto& placement : placements) {
    // The copy is renewed for each placement: a listener added during one report hears the next.
    auto snapshot = listeners_;
    for (AdListener* l : snapshot)
      if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end()) l->OnAdReady(placement);
  }
}

bool LocalAdService::Known(const std::string& placementId) const {
  return std::find(placements.begin(), placements.end(), placementId) != placements.end();
}

void LocalAdService::Error(const std::string& message) {
  auto snapshot = listeners_;
  for (AdListener* l : snapshot)
    if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end()) l->OnAdError(message);
}

void LocalAdService::Show(const std::string& placementId) {
  if (!initialized_) {
    Error("Ad service is not initialized");
    return;
  }
  if (!Known(placementId)) {
    Error("Placement not found: " + placementId);
    return;
  }
  ++shows_;
  StartRoutine(Play(placementId, nextResult));
}

// Both arguments are taken by value because the routine outlives the call to Show. A later change
// of nextResult therefore affects only later shows.
Routine LocalAdService::Play(std::string placementId, ShowResult result) {
  co_await NextFrame();
  // Listeners may leave while a video plays: each call checks that its listener is still there.
  auto call = [this](auto&& fn) {
    auto snapshot = listeners_;
    for (AdListener* l : snapshot)
      if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end()) fn(l);
  };
  call([&](AdListener* l) { l->OnAdStarted(placementId); });
  if (videoSeconds > 0) co_await WaitSeconds(videoSeconds);
  call([&](AdListener* l) { l->OnAdFinished(placementId, result); });
}

}  // namespace fw
