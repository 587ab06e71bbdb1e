#include "platform/runtime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/http.h"
#include "platform/log.h"
#include "platform/picture_worker.h"

namespace fw {

namespace {
Runtime* gCurrent = nullptr;
}

// --- pollers -------------------------------------------------------------------

// Removed entries are emptied at once and erased after the frame's poller pass, so a poller may
// remove itself or another while the pass runs.
struct PollerToken::Table {
  std::vector<std::pair<uint64_t, std::function<void()>>> entries;
  uint64_t nextId = 1;
};

void PollerToken::Remove() {
  if (auto table = table_.lock())
    for (auto& [id, poller] : table->entries)
      if (id == id_) poller = nullptr;
  table_.reset();
}

bool PollerToken::Registered() const {
  auto table = table_.lock();
  if (!table) return false;
  for (const auto& [id, poller] : table->entries)
    if (id == id_) return poller != nullptr;
  return false;
}

PollerToken Runtime::AddPoller(std::function<void()> poller) {
  uint64_t id = pollers_->nextId++;
  pollers_->entries.emplace_back(id, std::move(poller));
  return PollerToken(pollers_, id);
}

Runtime::Runtime(RuntimeOptions options)
    : options_(options),
      realStart_(std::chrono::steady_clock::now()),
      pollers_(std::make_shared<PollerToken::Table>()),
      persistentRoot_(std::make_unique<Element>("Persistent")),
      screenRoot_(std::make_unique<Element>("Screen")) {
  persistentRoot_->size = screenRoot_->size = {1080, 1920};
  previous_ = gCurrent;
  gCurrent = this;
  SetCurrentScheduler(&scheduler_);
  SetCurrentTimeSource([this] { return time_; });
}

Runtime::~Runtime() {
  // Components may stop routines, release instances or look for others while going: keep this
  // runtime current and both roots in place until their children are gone.
  inFrame_ = false;
  walkingTree_ = 0;
  for (Element* root : {screenRoot_.get(), persistentRoot_.get()})
    while (root->ChildCount() > 0) DestroyNow(root->Child(root->ChildCount() - 1));
  screenRoot_.reset();
  persistentRoot_.reset();
  startQueue_.clear();
  dormant_.clear();
  if (gCurrent != this) {
    // Another runtime made later is still current: leave it so.
    LogError(
        "Runtime destroyed while a runtime made after it is current; destroy runtimes in the reverse order of "
        "their making");
    return;
  }
  gCurrent = previous_;
  if (previous_) {
    SetCurrentScheduler(&previous_->scheduler_);
    Runtime* prev = previous_;
    SetCurrentTimeSource([prev] { return prev->time_; });
  } else {
    SetCurrentScheduler(nullptr);
    SetCurrentTimeSource(nullptr);
  }
}

Runtime& Runtime::Current() {
  if (!gCurrent) {
    std::fprintf(stderr,
                 "fablewick: no runtime is running; make a fw::Runtime before making components, loading screens or "
                 "starting routines (each test makes its own)\n");
    std::abort();
  }
  return *gCurrent;
}

bool Runtime::HasCurrent() { return gCurrent != nullptr; }

// --- frame loop -------------------------------------------------------------------

void Runtime::RunFrame() {
  if (inFrame_) {
    LogError(
        "RunFrame called inside a frame (from Update, a routine or a poller); the frame was not run. Wait in a "
        "routine instead (co_await NextFrame() or WaitUntil)");
    return;
  }
  ++frame_;
  if (options_.clock == ClockMode::Manual) {
    const uint64_t stepped = 1 + skipFrames_;
    frame_ += skipFrames_;
    skipFrames_ = 0;
    delta_ = static_cast<float>(options_.manualDelta * static_cast<double>(stepped));
    // Multiplying rather than summing keeps whole seconds exact after many frames.
    time_ = static_cast<double>(frame_) * options_.manualDelta;
  } else {
    double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart_).count();
    delta_ = static_cast<float>(now - time_);
    time_ = now;
  }
  scheduler_.SetCurrentFrame(frame_);
  inFrame_ = true;
  wakeAt_ = std::numeric_limits<double>::infinity();  // asked for anew by each frame

  // 1. input and finished asynchronous operations
  auto& pollers = pollers_->entries;
  for (std::size_t i = 0; i < pollers.size(); ++i)
    if (auto poller = pollers[i].second) poller();  // a copy: the poller may add others meanwhile
  std::erase_if(pollers, [](const auto& entry) { return !entry.second; });

  // 2. Start, then Update, animators and scroll inertia
  // Components that were not live wait aside (dormant_) until something may have made them live,
  // instead of being looked at again every frame; they keep their place before newer ones.
  if (activationsSeen_ != Element::ActivationCount()) {
    activationsSeen_ = Element::ActivationCount();
    startingNow_.swap(dormant_);
    startingNow_.insert(startingNow_.end(), startQueue_.begin(), startQueue_.end());
    startQueue_.clear();
  } else {
    startingNow_.swap(startQueue_);
  }
  ++walkingTree_;  // a Start that destroys elements at once would free them under this loop
  for (std::size_t i = 0; i < startingNow_.size(); ++i) {
    Component* c = startingNow_[i];
    if (!c || c->destroyed_ || c->started_) continue;
    if (c->IsBeingDestroyed()) continue;  // goes at the end of this frame
    if (!c->IsActiveAndEnabled()) {
      dormant_.push_back(c);  // starts once it becomes live
      continue;
    }
    c->started_ = true;
    c->Start();
  }
  startingNow_.clear();
  animating_ = false;
  scrolling_ = false;
  UpdateTree(*persistentRoot_, delta_);
  UpdateTree(*screenRoot_, delta_);
  --walkingTree_;

  // 3. routines
  scheduler_.ResumeReady(frame_);

  // 4. deferred destruction and screen loads
  FlushDestroyQueue();
  if (pendingScreen_ >= 0 && frame_ >= pendingScreenFrame_) {
    int index = pendingScreen_;
    pendingScreen_ = -1;
    auto state = std::move(pendingScreenState_);
    bool built = BuildScreen(index);
    if (state) state->Complete(built);
    FlushDestroyQueue();  // copies removed by their Awake while the screen was built
  }
  keyboard.EndFrame();

  // 5. drawing
  if (renderer_) {
    uint64_t fingerprint = TreeFingerprint();
    if (fingerprint != lastFingerprint_) dirty_ = true;
    if (NeedsDraw()) {
      dirty_ = false;
      renderer_->Draw(*screenRoot_, *persistentRoot_);
      lastFingerprint_ = TreeFingerprint();  // Draw may lay out texts
    }
  }
  inFrame_ = false;
}

void Runtime::RunFrames(int count) {
  for (int i = 0; i < count && !quit_; ++i) RunFrame();
}

void Runtime::RunSeconds(double seconds) {
  double until = time_ + seconds - 1e-9;
  while (time_ < until && !quit_) {
    RunFrame();
    SkipToWake(until - time_);
  }
}

// A component queued to start that is live now starts on the next frame; inactive ones wait in
// the queue until they become live.
bool Runtime::StartDue() const {
  auto live = [](const Component* c) {
    return c && !c->destroyed_ && !c->started_ && !c->IsBeingDestroyed() && c->IsActiveAndEnabled();
  };
  if (std::any_of(startQueue_.begin(), startQueue_.end(), live)) return true;
  return activationsSeen_ != Element::ActivationCount() && std::any_of(dormant_.begin(), dormant_.end(), live);
}

uint64_t Runtime::SkipToWake(double maxSeconds) {
  if (options_.clock != ClockMode::Manual || inFrame_ || frame_ == 0) return 0;
  if (animating_ || scrolling_ || StartDue() || !destroyQueue_.empty() || pendingScreen_ >= 0) return 0;
  if (services.http && services.http->InFlight() > 0) return 0;
  if (services.pictures && services.pictures->Pending() > 0) return 0;
  if (scheduler_.AnyReady()) return 0;
  double wait = std::min(SecondsToWake(), maxSeconds);
  if (!std::isfinite(wait)) return 0;
  // The first frame whose clock time reaches the wake is the one stepping would resume it on. The
  // frames before it are skipped but for the last, which carries their time as its delta (to
  // what integrates it: an Update, a settled fade) while nothing is due to resume in it; the wake
  // frame itself then runs with an ordinary delta, so that routines it starts see one frame's.
  const double md = options_.manualDelta;
  const double at = time_ + wait;
  auto target = static_cast<uint64_t>(std::ceil(at / md));
  while (target > frame_ + 1 && static_cast<double>(target - 1) * md >= at) --target;
  while (static_cast<double>(target) * md < at) ++target;
  skipFrames_ = target > frame_ + 2 ? target - frame_ - 2 : 0;
  return skipFrames_;
}

bool Runtime::RunUntil(const std::function<bool()>& predicate, double maxSeconds) {
  double until = time_ + maxSeconds;
  while (!predicate()) {
    if (time_ >= until || quit_) return predicate();
    RunFrame();
  }
  return true;
}

void Runtime::UpdateTree(Element& element, float dt) {
  if (!element.activeSelf() || element.pendingDestroy) return;
  for (std::size_t i = 0; i < element.components_.size(); ++i) {
    Component* c = element.components_[i].get();
    if (c->started_ && c->enabled_ && !c->destroyed_) c->Update(dt);
    if (!element.activeSelf() || element.pendingDestroy) return;  // an Update may hide or destroy its element
  }
  // Checked here: most elements have neither, and the walk reaches every element every frame.
  if (element.animator && !element.animator->playing.empty()) TickAnimator(element, dt);
  if (element.scroll && (element.scroll->velocity.x != 0 || element.scroll->velocity.y != 0)) TickScroll(element, dt);
  // Children may be added during Update; new ones get their first Update next frame.
  std::size_t count = element.children_.size();
  for (std::size_t i = 0; i < count && i < element.children_.size(); ++i) UpdateTree(*element.children_[i], dt);
}

void Runtime::TickAnimator(Element& element, float dt) {
  if (!element.animator || element.animator->playing.empty()) return;
  Animator& anim = *element.animator;
  auto it = anim.clips.find(anim.playing);
  if (it == anim.clips.end()) {
    anim.playing.clear();
    return;
  }
  anim.elapsed += dt;
  const AnimationClip& clip = it->second;
  for (const Tween& t : clip.tweens) {
    float k = t.duration > 0 ? (anim.elapsed - t.delay) / t.duration : 1.0f;
    if (anim.elapsed < t.delay) k = 0;
    k = std::clamp(k, 0.0f, 1.0f);
    float v = t.from + (t.to - t.from) * k;
    switch (t.property) {
      case TweenProperty::Alpha:
        element.alpha = v;
        break;
      case TweenProperty::PositionX:
        element.position.x = v;
        break;
      case TweenProperty::PositionY:
        element.position.y = v;
        break;
      case TweenProperty::Scale:
        element.scale = {v, v};
        break;
    }
  }
  animating_ = true;
  if (anim.elapsed >= clip.Length()) {
    std::string ended = anim.playing;
    anim.playing.clear();
    dirty_ = true;
    if (anim.onClipEnd) anim.onClipEnd(ended);
  }
}

void Runtime::TickScroll(Element& element, float dt) {
  if (!element.scroll) return;
  ScrollView& view = *element.scroll;
  if (view.velocity.x == 0 && view.velocity.y == 0) return;
  Vec2 step{view.horizontal ? view.velocity.x * dt : 0, view.vertical ? view.velocity.y * dt : 0};
  view.offset.x += step.x;
  view.offset.y += step.y;
  if (Element* content = element.ScrollContent()) {
    content->position.x += step.x;
    content->position.y += step.y;
  }
  float keep = std::pow(std::clamp(view.deceleration, 0.0f, 1.0f), dt);
  view.velocity.x *= keep;
  view.velocity.y *= keep;
  if (std::abs(view.velocity.x) < 1 && std::abs(view.velocity.y) < 1) view.velocity = {};
  dirty_ = true;
  scrolling_ = true;
}

// --- destruction -------------------------------------------------------------------

void Runtime::QueueStart(Component* component) { startQueue_.push_back(component); }

void Runtime::QueueDestroy(Element* element) {
  if (element == screenRoot_.get() || element == persistentRoot_.get()) {
    LogError(
        "Destroy: the runtime's roots are not destroyed; load another screen (Runtime::LoadScreen) or destroy "
        "their children");
    return;
  }
  if (element->pendingDestroy) return;
  element->MarkPendingDestroy();
  destroyQueue_.push_back(element);
  dirty_ = true;
}

void Runtime::FlushDestroyQueue() {
  while (!destroyQueue_.empty()) {
    destroyBatch_.swap(destroyQueue_);
    // Entries freed meanwhile (with an ancestor, or by an OnDestroy) are nulled by ForgetElement.
    for (std::size_t i = 0; i < destroyBatch_.size(); ++i)
      if (Element* e = destroyBatch_[i]) DestroyNow(e);
    destroyBatch_.clear();
  }
}

void Runtime::ForgetElement(Element* element) {
  std::erase(destroyQueue_, element);
  for (auto& e : destroyBatch_)
    if (e == element) e = nullptr;
  for (auto& c : element->components_) {
    std::erase(startQueue_, c.get());
    std::erase(dormant_, c.get());
    for (auto& starting : startingNow_)
      if (starting == c.get()) starting = nullptr;
  }
}

void Runtime::DestroyNow(Element* element) {
  if (!element) return;
  if (walkingTree_ > 0 && element != screenRoot_.get() && element != persistentRoot_.get()) {
    QueueDestroy(element);  // never free what the Update walk is standing on
    return;
  }
  // Disable callbacks first, parents before children, then the components go with the tree.
  std::function<void(Element&)> disable = [&](Element& e) {
    for (std::size_t i = 0; i < e.components_.size(); ++i) {
      Component* c = e.components_[i].get();
      if (!c->destroyed_ && c->enableCalled_) {
        c->enableCalled_ = false;
        c->OnDisable();
      }
    }
    for (std::size_t i = 0; i < e.children_.size(); ++i) disable(*e.children_[i]);
  };
  disable(*element);
  dirty_ = true;
  if (element == screenRoot_.get() || element == persistentRoot_.get()) return;
  auto owned = element->Detach();
  owned.reset();
}

// --- screens -------------------------------------------------------------------

void Runtime::RegisterScreen(int index, std::string name, ScreenBuilder builder) {
  screens_[index] = ScreenEntry{std::move(name), std::move(builder)};
}

const std::string& Runtime::CurrentScreenName() const {
  static const std::string none;
  auto it = screens_.find(screenIndex_);
  return it == screens_.end() ? none : it->second.name;
}

void Runtime::RequestScreen(int index, uint64_t notBeforeFrame, std::shared_ptr<AsyncState<bool>> state) {
  if (pendingScreenState_) pendingScreenState_->Complete(false);  // replaced by this request
  pendingScreen_ = index;
  pendingScreenFrame_ = notBeforeFrame;
  pendingScreenState_ = std::move(state);
}

void Runtime::LoadScreen(int index) {
  if (building_) {
    LogError("LoadScreen(" + std::to_string(index) +
             ") called while a screen is being built; the load waits for the "
             "end of the next frame. Call it from a component's Start or a routine instead");
    RequestScreen(index, frame_ + 1, nullptr);
    return;
  }
  if (inFrame_ || walkingTree_ > 0) {
    RequestScreen(index, frame_, nullptr);
    return;
  }
  if (pendingScreenState_) pendingScreenState_->Complete(false);
  pendingScreen_ = -1;
  pendingScreenState_.reset();
  BuildScreen(index);
  // Copies that removed themselves in Awake go now, as they would at a frame's end.
  FlushDestroyQueue();
}

Async<bool> Runtime::LoadScreenAsync(int index) {
  Async<bool> op;
  if (!screens_.count(index)) {
    LogError("No screen with index " + std::to_string(index));
    op.State()->Complete(false);
    return op;
  }
  RequestScreen(index, frame_ + 1, op.State());
  return op;
}

bool Runtime::BuildScreen(int index) {
  auto it = screens_.find(index);
  if (it == screens_.end()) {
    LogError("No screen with index " + std::to_string(index));
    return false;
  }
  // Survivors move to the persistent root before the old screen goes.
  std::function<void(Element&, std::vector<Element*>&)> collect = [&](Element& e, std::vector<Element*>& out) {
    for (auto& child : e.children_) {
      if (child->pendingDestroy) continue;
      if (child->surviveScreenChange)
        out.push_back(child.get());
      else
        collect(*child, out);
    }
  };
  std::vector<Element*> survivors;
  collect(*screenRoot_, survivors);
  for (Element* s : survivors) s->SetParent(*persistentRoot_);

  auto old = std::move(screenRoot_);
  screenRoot_ = std::make_unique<Element>("Screen");
  screenRoot_->size = {1080, 1920};
  DestroyNow(old.get());
  old.reset();

  screenIndex_ = index;
  building_ = true;
  it->second.builder(*screenRoot_);
  building_ = false;
  dirty_ = true;
  return true;
}

// --- templates -------------------------------------------------------------------

void Runtime::RegisterTemplate(const std::string& name, TemplateFactory factory) {
  templates_[name] = std::move(factory);
}

bool Runtime::HasTemplate(const std::string& name) const { return templates_.count(name) != 0; }

Element* Runtime::Instantiate(const std::string& name, Element& parent) {
  auto it = templates_.find(name);
  if (it == templates_.end()) {
    LogError("No template named " + name);
    return nullptr;
  }
  return &it->second(parent);
}

// --- finding -------------------------------------------------------------------

Element* Runtime::FindElement(const std::string& nameOrPath) {
  if (auto* e = screenRoot_->Find(nameOrPath)) return e;
  return persistentRoot_->Find(nameOrPath);
}

bool Runtime::ClaimInstance(std::type_index type, Component* component) {
  auto it = instances_.find(type);
  // A registered copy that is already going (Destroy called this frame) gives way.
  if (it != instances_.end() && it->second && it->second != component && !it->second->IsBeingDestroyed()) return false;
  instances_[type] = component;
  return true;
}

void Runtime::ReleaseInstance(std::type_index type, Component* component) {
  (void)type;
  // Every registration of this component goes: under its own type, and under any base class or
  // interface it was also claimed as, so none is left pointing at a destroyed component.
  std::erase_if(instances_, [component](const auto& entry) { return entry.second == component; });
}

Component* Runtime::InstanceOf(std::type_index type) const {
  auto it = instances_.find(type);
  return it == instances_.end() ? nullptr : it->second;
}

// --- application events -------------------------------------------------------------------

void Runtime::ForEachLiveComponent(Element& element, const std::function<void(Component&)>& fn) {
  if (!element.activeSelf() || element.pendingDestroy) return;
  for (std::size_t i = 0; i < element.components_.size(); ++i) {
    Component* c = element.components_[i].get();
    if (!c->destroyed_ && c->enabled_) fn(*c);
    if (!element.activeSelf() || element.pendingDestroy) return;
  }
  for (std::size_t i = 0; i < element.children_.size(); ++i) ForEachLiveComponent(*element.children_[i], fn);
}

void Runtime::SetFocus(bool focused) {
  ++walkingTree_;
  ForEachLiveComponent(*persistentRoot_, [&](Component& c) { c.OnApplicationFocus(focused); });
  ForEachLiveComponent(*screenRoot_, [&](Component& c) { c.OnApplicationFocus(focused); });
  --walkingTree_;
  if (!inFrame_) FlushDestroyQueue();
}

void Runtime::SetPause(bool paused) {
  ++walkingTree_;
  ForEachLiveComponent(*persistentRoot_, [&](Component& c) { c.OnApplicationPause(paused); });
  ForEachLiveComponent(*screenRoot_, [&](Component& c) { c.OnApplicationPause(paused); });
  --walkingTree_;
  if (!inFrame_) FlushDestroyQueue();
}

bool Runtime::NeedsDraw() const { return dirty_ || animating_; }

double Runtime::SecondsToWake() const { return std::min(wakeAt_, scheduler_.NextTimedResume()) - time_; }

namespace {
// FNV-1a over everything the renderer draws: components change public fields freely, so the frame
// loop compares this instead of trusting every writer to report a change. Elements count by their
// handle, so one freed and replaced at the same address still changes the print.
struct Fnv {
  uint64_t h = 1469598103934665603ull;
  void Mix(uint64_t v) { h = (h ^ v) * 1099511628211ull; }
  void Value(bool v) { Mix(v); }
  void Value(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    Mix(bits);
  }
  void Value(const void* p) { Mix(reinterpret_cast<uintptr_t>(p)); }
  void Value(uint64_t v) { Mix(v); }
  void Value(int v) { Mix(static_cast<uint32_t>(v)); }
  void Str(const std::string& s) { Mix(std::hash<std::string>{}(s)); }
  void Col(const Color& c) { Value(c.r), Value(c.g), Value(c.b), Value(c.a); }
};

void HashTree(const Element& e, Fnv& f) {
  f.Value(e.handle().Id());
  f.Value(e.activeSelf());
  if (!e.activeSelf()) return;
  f.Value(e.position.x), f.Value(e.position.y), f.Value(e.size.x), f.Value(e.size.y);
  f.Value(e.scale.x), f.Value(e.scale.y), f.Value(e.alpha);
  if (e.picture) {
    f.Value(e.picture->image.get());
    if (e.picture->image) f.Value(e.picture->image->version);
    f.Col(e.picture->color);
    f.Value(e.picture->fillAmount);
    f.Value(e.picture->preserveAspect);
  }
  if (e.text) {
    const Text& t = *e.text;
    f.Str(t.text);
    f.Col(t.color);
    f.Value(t.fontSize);
    f.Value(t.marginLeft), f.Value(t.marginTop), f.Value(t.marginRight), f.Value(t.marginBottom);
    f.Value(t.minHeight);
    f.Value(static_cast<int>(t.align));
    f.Value(t.bold);
    f.Value(t.revealed);
  }
  if (e.input) {
    f.Str(e.input->text);
    f.Str(e.input->hint);
    f.Value(e.input->focused);
  }
  if (e.dropdown) f.Value(e.dropdown->Value());
  if (e.button) f.Value(e.button->interactable);
  f.Value(static_cast<uint64_t>(e.ChildCount()));
  for (const auto& child : e.children()) HashTree(*child, f);
}
}  // namespace

uint64_t Runtime::TreeFingerprint() const {
  Fnv f;
  HashTree(*persistentRoot_, f);
  HashTree(*screenRoot_, f);
  return f.h;
}

}  // namespace fw
