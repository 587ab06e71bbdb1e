/*
 * Runs coroutines cooperatively, at most one stretch of each per frame pass. Start takes over a
 * routine's handle and runs it to its first wait; awaiting a WaitCondition stores the condition in
 * the promise, and ResumeReady polls the stored conditions in start order on later frames. The
 * current scheduler, the time source and the lists of running and stopped ids are process-wide and
 * have no lock, so all of this belongs on one thread.
 */
#include "platform/routine.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "platform/log.h"

namespace fw {

namespace {
Scheduler* gScheduler = nullptr;
std::function<double()> gTimeSource;

// Routines being resumed right now (a resume can start or stop others).
std::vector<uint64_t>& RunningStack() {
  static std::vector<uint64_t> stack;
  return stack;
}
// Ids stopped while their own code was on the call stack; Resume takes each out again and finishes
// it.
std::vector<uint64_t>& StopRequested() {
  static std::vector<uint64_t> ids;
  return ids;
}
}  // namespace

Scheduler& CurrentScheduler() {
  if (!gScheduler) {
    static Scheduler fallback;
    return fallback;
  }
  return *gScheduler;
}
void SetCurrentScheduler(Scheduler* scheduler) { gScheduler = scheduler; }
double CurrentTime() { return gTimeSource ? gTimeSource() : 0.0; }
void SetCurrentTimeSource(std::function<double()> source) { gTimeSource = std::move(source); }

// Logging without rethrowing keeps the exception from leaving handle.resume() and breaking the
// frame loop; the coroutine then goes to its final suspend point.
void Routine::promise_type::unhandled_exception() {
  try {
    throw;
  } catch (const std::exception& e) {
    LogStream::Instance().Write(LogType::Exception, std::string("Routine failed: ") + e.what());
  } catch (...) {
    LogStream::Instance().Write(LogType::Exception, "Routine failed with an unknown exception");
  }
}

Routine& Routine::operator=(Routine&& other) noexcept {
  if (this != &other) {
    if (handle_) handle_.destroy();
    handle_ = std::exchange(other.handle_, {});
  }
  return *this;
}

Routine::~Routine() {
  if (handle_) handle_.destroy();
}

bool RoutineRef::Running() const { return id != 0 && CurrentScheduler().Running(id); }

// The lambda copies the id because it is polled after this call has returned. A parent stands
// before a child it started in order_, so when the child ends during a pass, the parent goes on in
// the next one.
void RoutineRef::await_suspend(Routine::Handle h) const {
  uint64_t awaited = id;
  WaitCondition{[awaited] { return !CurrentScheduler().Running(awaited); }}.await_suspend(h);
}

// Stops the routines this object owns, so none resumes with a pointer to a dead owner.
Object::~Object() { CurrentScheduler().StopAll(this); }

RoutineRef Object::StartRoutine(Routine routine) { return CurrentScheduler().Start(this, std::move(routine)); }
void Object::StopRoutine(RoutineRef ref) { CurrentScheduler().Stop(ref.id); }

void WaitCondition::await_suspend(Routine::Handle h) {
  auto& promise = h.promise();
  promise.waitReady = std::move(ready);
  promise.timedWait = timed;
  promise.settledWait = settled;
  promise.resumeAt = until;
  promise.suspendFrame = CurrentScheduler().CurrentFrame();
}

WaitCondition WaitSeconds(double seconds) {
  // The tolerance keeps a whole number of manual frames from missing the mark by rounding.
  double until = CurrentTime() + seconds - 1e-9;
  WaitCondition wait{[until] { return CurrentTime() >= until; }};
  wait.timed = true;
  wait.until = until;
  return wait;
}
WaitCondition WaitUntilOrSeconds(std::function<bool()> predicate, double seconds) {
  WaitCondition wait = WaitSeconds(seconds);
  // Replaces only the test: the timed flag and deadline from WaitSeconds stay, so NextTimedResume
  // still sees this wait. Once the deadline has passed the predicate is not called.
  wait.ready = [p = std::move(predicate), until = wait.until] { return CurrentTime() >= until || p(); };
  return wait;
}
WaitCondition WaitUntil(std::function<bool()> predicate) { return WaitCondition{std::move(predicate)}; }
WaitCondition WaitWhile(std::function<bool()> predicate) {
  return WaitCondition{[p = std::move(predicate)] { return !p(); }};
}
// The condition is true from the start; the delay comes from ResumeReady, which passes over waits
// begun in the same frame.
WaitCondition NextFrame() {
  return WaitCondition{[] { return true; }};
}
// ResumeReady ignores the settled flag, so the routine still goes on next frame. Only the queries
// differ: begun at 5.0 for 2 seconds, AnyReady does not count it until about 7.0.
WaitCondition NextFrameSettledFor(double seconds) {
  WaitCondition wait = NextFrame();
  wait.settled = true;
  wait.until = CurrentTime() + seconds - 1e-9;
  return wait;
}

Scheduler::~Scheduler() {
  for (auto& [id, entry] : entries_)
    if (entry.handle) entry.handle.destroy();
  entries_.clear();
}

RoutineRef Scheduler::Start(const Object* owner, Routine routine) {
  Routine::Handle handle = routine.Release();
  if (!handle) return {};
  uint64_t id = nextId_++;
  handle.promise().id = id;
  // The entry must exist before the first Resume, which looks the id up and does nothing without
  // it.
  entries_[id] = Entry{owner, handle};
  order_.push_back(id);
  Resume(id);  // the first stretch runs at once
  // A routine that ended within its first stretch leaves nothing for the frame loop.
  if (!entries_.count(id) && !order_.empty() && order_.back() == id) order_.pop_back();
  return RoutineRef{id};
}

void Scheduler::Resume(uint64_t id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  Routine::Handle handle = it->second.handle;
  // The old wait is cleared first, so that a flag such as timedWait does not carry over into the
  // routine's next wait.
  handle.promise().waitReady = nullptr;
  handle.promise().timedWait = false;
  handle.promise().settledWait = false;
  auto& stack = RunningStack();
  stack.push_back(id);
  handle.resume();
  stack.pop_back();
  auto& stops = StopRequested();
  bool stopped = std::find(stops.begin(), stops.end(), id) != stops.end();
  if (stopped) std::erase(stops, id);
  // The frame still exists here even if the routine stopped itself, because Stop only queues ids
  // that are on the running stack.
  if (stopped || handle.promise().finished) Finish(id);
}

void Scheduler::Finish(uint64_t id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  Routine::Handle handle = it->second.handle;
  // Erased before the frame is destroyed: destructors of the routine's locals may call Stop or
  // StopAll, and must not find this id and destroy it twice.
  entries_.erase(it);
  handle.destroy();
}

void Scheduler::Stop(uint64_t id) {
  if (!entries_.count(id)) return;
  auto& stack = RunningStack();
  if (std::find(stack.begin(), stack.end(), id) != stack.end()) {
    // It is on the call stack: destroy it once its resume returns.
    StopRequested().push_back(id);
    // Without an owner, a later StopAll for the same object does not queue the id again, and the
    // frame loop no longer looks at an owner that may be gone.
    entries_[id].owner = nullptr;
    return;
  }
  Finish(id);
}

void Scheduler::StopAll(const Object* owner) {
  if (!owner || entries_.empty()) return;
  // The ids are gathered first because Stop erases from entries_, which would upset the loop over
  // it.
  std::vector<uint64_t> ids;
  for (auto& [id, entry] : entries_)
    if (entry.owner == owner) ids.push_back(id);
  for (uint64_t id : ids) Stop(id);
}

double Scheduler::NextTimedResume() const {
  double next = std::numeric_limits<double>::infinity();
  for (const auto& [id, entry] : entries_)
    if (entry.handle.promise().timedWait || entry.handle.promise().settledWait)
      next = std::min(next, entry.handle.promise().resumeAt);
  return next;
}

bool Scheduler::AnyReady() const {
  for (const auto& [id, entry] : entries_) {
    if (entry.owner && entry.owner->IsBeingDestroyed()) continue;
    const auto& promise = entry.handle.promise();
    if (promise.settledWait && CurrentTime() < promise.resumeAt) continue;
    if (!promise.waitReady || promise.waitReady()) return true;
  }
  return false;
}

bool Scheduler::TimedWaitPending() const {
  for (const auto& [id, entry] : entries_)
    if (entry.handle.promise().timedWait || entry.handle.promise().settledWait) return true;
  return false;
}

void Scheduler::ResumeReady(uint64_t frame) {
  // Set before anything resumes, so waits begun during this pass carry this frame's number. One
  // begun in frame 7 is first checked in frame 8.
  frame_ = frame;
  // A copy, since a resumed routine may start others and grow order_. Those have already run their
  // first stretch in Start.
  std::vector<uint64_t> snapshot = order_;
  for (uint64_t id : snapshot) {
    auto it = entries_.find(id);
    if (it == entries_.end()) continue;
    auto& promise = it->second.handle.promise();
    if (promise.suspendFrame >= frame) continue;  // waits begun this frame are checked next frame
    if (it->second.owner && it->second.owner->IsBeingDestroyed()) continue;
    if (promise.waitReady && !promise.waitReady()) continue;
    Resume(id);
  }
  std::erase_if(order_, [this](uint64_t id) { return !entries_.count(id); });
}

}  // namespace fw
