#pragma once
// Routines: C++20 coroutines resumed by the frame loop.
//
//   Routine Fade(Element& e) {
//     co_await WaitSeconds(1);
//     co_await WaitUntil([&] { return ready; });
//     co_await NextFrame();
//   }
//   owner.StartRoutine(Fade(panel));
//
// Rules, relied on by the story code:
// - Starting a routine runs it at once up to its first co_await before the caller continues
//   (a routine started inside another runs its first stretch before the starter goes on).
// - A wait begun in frame N is first checked in frame N+1's routine pass.
// - Every routine has an owner (an Object); when the owner is destroyed its routines are
//   destroyed and never resumed. An owner already marked for destruction (Destroy, a failed
//   one-live-instance claim) is not resumed either, though its frame has not ended yet.
// - Everything runs on the frame loop's thread.
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fw {

class Object;
class Scheduler;

class Routine {
 public:
  struct promise_type {
    std::function<bool()> waitReady;  // set by the awaitable while suspended
    bool timedWait = false;           // suspended in a timed wait (WaitSeconds)
    bool settledWait = false;         // suspended for a frame, with nothing to change until resumeAt
    double resumeAt = 0;              // ... which holds from this time on
    uint64_t suspendFrame = 0;
    uint64_t id = 0;
    bool finished = false;

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept {
      finished = true;
      return {};
    }
    void return_void() {}
    void unhandled_exception();
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&& other) noexcept;
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine();

  Handle Release() { return std::exchange(handle_, {}); }

 private:
  Handle handle_;
};

// A reference to a started routine; awaiting it waits until it has finished (or was stopped).
struct RoutineRef {
  uint64_t id = 0;
  bool Running() const;
  bool await_ready() const { return !Running(); }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const {}
};

// Base of everything that owns routines (components, screens, services).
class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object();

  RoutineRef StartRoutine(Routine routine);
  void StopRoutine(RoutineRef ref);

  // True once the object is marked to go at the end of the frame; its routines are not resumed.
  virtual bool IsBeingDestroyed() const { return false; }
};

// Suspends the awaiting routine until `ready()` holds, checked from the next frame on.
struct WaitCondition {
  std::function<bool()> ready;
  bool timed = false;    // a timed wait (WaitSeconds)
  bool settled = false;  // NextFrameSettledFor: ready at once, with nothing to change before `until`
  double until = 0;      // when a timed wait holds
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

WaitCondition WaitSeconds(double seconds);
// Waits until the predicate holds, `seconds` at most: a timed wait, so an idle clock may move
// straight to its end (Runtime::SkipToWake).
WaitCondition WaitUntilOrSeconds(std::function<bool()> predicate, double seconds);
WaitCondition WaitUntil(std::function<bool()> predicate);
WaitCondition WaitWhile(std::function<bool()> predicate);
WaitCondition NextFrame();
// The next frame, as NextFrame, from a routine that tells an idle manual clock that nothing it
// shows changes for `seconds` (a fade whose colours stand at their target already), so the clock
// may move straight on to then (Runtime::SkipToWake). Frame by frame it is NextFrame.
WaitCondition NextFrameSettledFor(double seconds);

// The state of an asynchronous operation finished on the frame loop (an HTTP transfer, a
// picture download). Awaiting it yields the result.
template <class T>
struct AsyncState {
  bool done = false;
  T result{};
  void Complete(T value) {
    result = std::move(value);
    done = true;
  }
};

template <class T>
class Async {
 public:
  Async() : state_(std::make_shared<AsyncState<T>>()) {}
  explicit Async(std::shared_ptr<AsyncState<T>> state) : state_(std::move(state)) {}

  bool Done() const { return state_->done; }
  const T& Result() const { return state_->result; }
  const std::shared_ptr<AsyncState<T>>& State() const { return state_; }

  bool await_ready() const noexcept { return state_->done; }
  void await_suspend(Routine::Handle h) {
    auto state = state_;
    WaitCondition{[state] { return state->done; }}.await_suspend(h);
  }
  T await_resume() const { return state_->result; }

 private:
  std::shared_ptr<AsyncState<T>> state_;
};

// Owns every started routine and resumes them from the frame loop.
class Scheduler {
 public:
  Scheduler() = default;
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  RoutineRef Start(const Object* owner, Routine routine);
  void Stop(uint64_t id);
  void StopAll(const Object* owner);
  bool Running(uint64_t id) const { return entries_.count(id) != 0; }

  // One pass: resumes each routine (that existed when the pass began) whose wait holds.
  void ResumeReady(uint64_t frame);
  std::size_t Count() const { return entries_.size(); }
  // Whether a routine is suspended in a timed wait (WaitSeconds) it has not yet resumed from:
  // until then, frames may still change something without any input.
  bool TimedWaitPending() const;
  // The earliest time a routine's timed wait holds; +infinity when none waits on time.
  double NextTimedResume() const;
  // True when some routine would resume on the next frame: its wait holds already.
  bool AnyReady() const;
  uint64_t CurrentFrame() const { return frame_; }
  void SetCurrentFrame(uint64_t frame) { frame_ = frame; }

 private:
  struct Entry {
    const Object* owner = nullptr;
    Routine::Handle handle;
  };
  void Resume(uint64_t id);
  void Finish(uint64_t id);

  std::unordered_map<uint64_t, Entry> entries_;
  std::vector<uint64_t> order_;  // start order: ready routines resume in the order they were started
  uint64_t nextId_ = 1;
  uint64_t frame_ = 0;
  uint64_t running_ = 0;  // the routine being resumed now
};

// The scheduler of the current runtime (set by Runtime).
Scheduler& CurrentScheduler();
void SetCurrentScheduler(Scheduler* scheduler);
double CurrentTime();
void SetCurrentTimeSource(std::function<double()> source);

}  // namespace fw
