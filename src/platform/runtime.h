#pragma once
// The game runtime: clock, frame loop, screens, templates, one-live-instance registry and the
// services behind their interfaces. One Runtime is current at a time (tests make their own).
//
// A frame, in order:
//   1. input and finished asynchronous operations (pollers: window events, HTTP transfers)
//   2. Start of components attached since the last frame, then Update of live components,
//      the element animators and scroll inertia (parents before children, in drawing order)
//   3. routines whose wait is over, in the order they were started
//   4. destruction of elements marked by Destroy, then a screen load requested during the
//      frame (LoadScreen) or a background load requested on an earlier frame (LoadScreenAsync)
//   5. drawing, when something changed
//
// A screen load destroys every element of the old screen except those marked
// surviveScreenChange (they move to the persistent root), with their components and routines,
// then builds the new screen; its components start on the next frame.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/element.h"
#include "platform/keyboard.h"
#include "platform/routine.h"

namespace fw {

class Http;
class ImageCodec;
class PictureWorker;
class PreferenceStore;
class Files;
class Device;
class Settings;
class Mailer;
class Renderer;
class AdService;
class Store;
class NotificationService;
class Display;
class TextMetrics;

enum class ClockMode { Real, Manual };

struct RuntimeOptions {
  ClockMode clock = ClockMode::Manual;
  double manualDelta = 1.0 / 60.0;  // seconds a manual frame advances
};

// Optional services, owned elsewhere (the app's main or a test) and reached through the runtime.
struct Services {
  Http* http = nullptr;
  ImageCodec* images = nullptr;
  PictureWorker* pictures = nullptr;  // nullptr: pictures are decoded on the frame thread
  PreferenceStore* prefs = nullptr;
  Files* files = nullptr;
  Device* device = nullptr;
  Settings* settings = nullptr;
  Mailer* mail = nullptr;
  AdService* ads = nullptr;                      // nullptr: rewarded videos are off
  Store* store = nullptr;                        // nullptr: the shop stays closed
  NotificationService* notifications = nullptr;  // nullptr: no local notifications
  Display* display = nullptr;                    // nullptr: no window to change
  TextMetrics* textMetrics = nullptr;            // the window's fonts; nullptr: pages are estimated
};

// What AddPoller returns: Remove unregisters that poller (at once, also from inside a poller).
// It may outlive the runtime; Remove then does nothing. Dropping a token keeps the poller for the
// runtime's life.
class PollerToken {
 public:
  struct Table;
  PollerToken() = default;
  void Remove();
  bool Registered() const;

 private:
  friend class Runtime;
  PollerToken(std::weak_ptr<Table> table, uint64_t id) : table_(std::move(table)), id_(id) {}
  std::weak_ptr<Table> table_;
  uint64_t id_ = 0;
};

// Draws the tree; the SDL window implements it.
class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual void Draw(Element& screenRoot, Element& persistentRoot) = 0;
};

using ScreenBuilder = std::function<void(Element& root)>;
using TemplateFactory = std::function<Element&(Element& parent)>;

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  static Runtime& Current();
  static bool HasCurrent();

  // --- clock ---
  double Time() const { return time_; }  // seconds since start, as of this frame
  float DeltaTime() const { return delta_; }
  uint64_t FrameCount() const { return frame_; }
  ClockMode clockMode() const { return options_.clock; }

  // --- frame loop ---
  void RunFrame();
  void RunFrames(int count);
  // Runs manual frames until `seconds` of clock time have passed (skipping idle ones, below).
  void RunSeconds(double seconds);
  // Runs frames until the predicate holds or `maxSeconds` of clock time passed; true if it held.
  bool RunUntil(const std::function<bool()>& predicate, double maxSeconds);
  // True while a frame runs (from its input step to its drawing).
  bool InFrame() const { return inFrame_; }
  // Called at the start of each frame, in the order added, until the token removes it.
  PollerToken AddPoller(std::function<void()> poller);
  void Quit() { quit_ = true; }

  // --- waking a loop at rest ---
  // A window loop with nothing to draw waits for input instead of running frames. What changes
  // with time alone (a countdown's next second, a typewriter's next letter) asks for a frame by
  // then, on every frame it needs one; work that finishes on another thread wakes the loop.
  void WakeIn(double seconds) { wakeAt_ = std::min(wakeAt_, time_ + std::max(0.0, seconds)); }
  // Seconds of the clock from this frame's time to the earliest frame asked for (WakeIn since
  // this frame began, or a routine's timed wait); +infinity when none.
  double SecondsToWake() const;
  // Manual clock: when the frame just run left nothing to do before the next timed wake (no
  // animator or scroll in motion, no component to start, no element to destroy, no screen to
  // load, no routine ready, no HTTP transfer or picture job under way), the frames up to the one
  // before that wake (or `maxSeconds` from now, if sooner) collapse into one whose delta is their
  // time. Routines resume at the same clock times as frame by frame; what waits on time alone
  // must say so (WaitSeconds, WakeIn, NextFrameSettledFor) to be woken. Returns the frames
  // skipped.
  uint64_t SkipToWake(double maxSeconds);
  // Any thread: the loop stops waiting (through the waker its window set; nothing without one).
  void Wake() const {
    if (waker_) waker_();
  }
  // Set once, before other threads may call Wake.
  void SetWaker(std::function<void()> waker) { waker_ = std::move(waker); }
  const std::function<void()>& waker() const { return waker_; }
  bool QuitRequested() const { return quit_; }

  // --- screens ---
  void RegisterScreen(int index, std::string name, ScreenBuilder builder);
  // Destroys the current screen (except survivors) and builds the new one: now when called
  // between frames, at the end of the current frame when called inside one (from Update or a
  // routine), so the tree being walked is never destroyed under it.
  void LoadScreen(int index);
  // Builds the new screen at the end of a later frame; the returned state completes then with
  // true (false for an unknown index, or when another load request replaced this one).
  Async<bool> LoadScreenAsync(int index);
  bool ScreenLoadPending() const { return pendingScreen_ >= 0; }
  int CurrentScreenIndex() const { return screenIndex_; }
  const std::string& CurrentScreenName() const;
  Element& ScreenRoot() { return *screenRoot_; }
  Element& PersistentRoot() { return *persistentRoot_; }

  // --- templates ---
  void RegisterTemplate(const std::string& name, TemplateFactory factory);
  // Makes a copy of the template under `parent`; nullptr (and a log line) for an unknown name.
  Element* Instantiate(const std::string& name, Element& parent);
  bool HasTemplate(const std::string& name) const;

  // --- finding ---
  Element* FindElement(const std::string& nameOrPath);
  template <class T>
  T* FindObjectOfType();
  template <class T>
  std::vector<T*> FindObjectsOfType();

  // --- one live instance ---
  // Registers the first live copy of a type; false if another copy is live (the caller removes itself).
  bool ClaimInstance(std::type_index type, Component* component);
  void ReleaseInstance(std::type_index type, Component* component);
  Component* InstanceOf(std::type_index type) const;

  // --- application events ---
  void SetFocus(bool focused);
  void SetPause(bool paused);

  // --- drawing ---
  // The frame draws when the drawn state of the tree changed (the frame loop compares a
  // fingerprint of it, so writers of element fields need not report), while an animator plays,
  // or when asked here for a reason outside the tree (the window was exposed or resized).
  void SetRenderer(Renderer* renderer) { renderer_ = renderer; }
  bool NeedsDraw() const;
  void RequestDraw() { dirty_ = true; }

  Services services;
  Keyboard keyboard;  // pressed keys; down/up events last until the end of the frame
  Scheduler& scheduler() { return scheduler_; }

  // Called by Element when components are attached; started on the next frame.
  void QueueStart(Component* component);
  void QueueDestroy(Element* element);
  void DestroyNow(Element* element);
  // Called by Element: forget a dying element.
  void ForgetElement(Element* element);

 private:
  void UpdateTree(Element& element, float dt);
  void TickAnimator(Element& element, float dt);
  void TickScroll(Element& element, float dt);
  void FlushDestroyQueue();
  bool StartDue() const;
  bool BuildScreen(int index);
  void RequestScreen(int index, uint64_t notBeforeFrame, std::shared_ptr<AsyncState<bool>> state);
  void ForEachLiveComponent(Element& element, const std::function<void(Component&)>& fn);
  uint64_t TreeFingerprint() const;

  RuntimeOptions options_;
  std::chrono::steady_clock::time_point realStart_;
  double time_ = 0;
  float delta_ = 0;
  uint64_t frame_ = 0;
  bool quit_ = false;
  bool animating_ = false;
  bool scrolling_ = false;   // a scroll view moved by inertia this frame
  uint64_t skipFrames_ = 0;  // frames the next manual frame jumps over (SkipToWake)

  Scheduler scheduler_;
  std::shared_ptr<PollerToken::Table> pollers_;
  std::unique_ptr<Element> persistentRoot_;
  std::unique_ptr<Element> screenRoot_;
  struct ScreenEntry {
    std::string name;
    ScreenBuilder builder;
  };
  std::unordered_map<int, ScreenEntry> screens_;
  int screenIndex_ = -1;
  int pendingScreen_ = -1;
  uint64_t pendingScreenFrame_ = 0;  // the load happens at the end of this frame or a later one
  std::shared_ptr<AsyncState<bool>> pendingScreenState_;
  bool inFrame_ = false;
  bool building_ = false;  // a screen builder runs
  int walkingTree_ = 0;    // >0 while Update or an application event walks the tree
  bool dirty_ = true;
  uint64_t lastFingerprint_ = 0;
  std::vector<Component*> startingNow_;
  std::unordered_map<std::string, TemplateFactory> templates_;
  std::unordered_map<std::type_index, Component*> instances_;
  std::vector<Component*> startQueue_;
  std::vector<Component*> dormant_;  // queued to start but not live; looked at again after an activation
  uint64_t activationsSeen_ = 0;     // Element::ActivationCount() when dormant_ was last looked at
  std::vector<Element*> destroyQueue_;
  std::vector<Element*> destroyBatch_;  // the part of the queue being destroyed now
  Renderer* renderer_ = nullptr;
  double wakeAt_ = 0;
  std::function<void()> waker_;
  Runtime* previous_ = nullptr;
};

template <class T>
T* Runtime::FindObjectOfType() {
  if (auto* t = screenRoot_->GetComponentInChildren<T>()) return t;
  return persistentRoot_->GetComponentInChildren<T>();
}

template <class T>
std::vector<T*> Runtime::FindObjectsOfType() {
  std::vector<T*> out;
  screenRoot_->GetComponentsInChildren<T>(out);
  persistentRoot_->GetComponentsInChildren<T>(out);
  return out;
}

// The "one live instance" pattern: `static T* instance`, first copy wins.
//   void Awake() override { if (!LiveInstance<MyType>::Claim(this)) return; ... }
// A class's own lookup is spelled `static T* Instance()` and returns Get().
template <class T>
struct LiveInstance {
  // The live copy; nullptr when there is none, or no runtime runs.
  static T* Get() {
    return Runtime::HasCurrent() ? static_cast<T*>(Runtime::Current().InstanceOf(typeid(T))) : nullptr;
  }
  // Registers `self`; when another copy is live, destroys self's element and returns false.
  static bool Claim(T* self);
};

template <class T>
bool LiveInstance<T>::Claim(T* self) {
  if (Runtime::Current().ClaimInstance(typeid(T), self)) return true;
  Destroy(&self->element());
  return false;
}

}  // namespace fw
