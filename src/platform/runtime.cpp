#include "platform/runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/log.h"

namespace fw {

namespace {
Runtime* gCurrent = nullptr;
}

Runtime::Runtime(RuntimeOptions options)
    : options_(options),
      realStart_(std::chrono::steady_clock::now()),
      persistentRoot_(std::make_unique<Element>("Persistent")),
      screenRoot_(std::make_unique<Element>("Screen")) {
  persistentRoot_->size = screenRoot_->size = {1080, 1920};
  previous_ = gCurrent;
  gCurrent = this;
  SetCurrentScheduler(&scheduler_);
  SetCurrentTimeSource([this] { return time_; });
}

Runtime::~Runtime() {
  // Components may stop routines or release instances while going: keep this runtime current.
  screenRoot_.reset();
  persistentRoot_.reset();
  startQueue_.clear();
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
    std::fprintf(stderr, "fablewick: no runtime is running\n");
    std::abort();
  }
  return *gCurrent;
}

bool Runtime::HasCurrent() { return gCurrent != nullptr; }

// --- frame loop -------------------------------------------------------------------

void Runtime::RunFrame() {
  ++frame_;
  if (options_.clock == ClockMode::Manual) {
    delta_ = static_cast<float>(options_.manualDelta);
    time_ += options_.manualDelta;
  } else {
    double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart_).count();
    delta_ = static_cast<float>(now - time_);
    time_ = now;
  }
  scheduler_.SetCurrentFrame(frame_);

  // 1. input and finished asynchronous operations
  for (std::size_t i = 0; i < pollers_.size(); ++i) pollers_[i]();

  // 2. Start, then Update and animators
  std::vector<Component*> toStart;
  toStart.swap(startQueue_);
  for (Component* c : toStart) {
    if (c->destroyed_) continue;
    if (!c->IsActiveAndEnabled()) {
      startQueue_.push_back(c);  // starts once it becomes live
      continue;
    }
    c->started_ = true;
    c->Start();
  }
  animating_ = false;
  UpdateTree(*persistentRoot_, delta_);
  UpdateTree(*screenRoot_, delta_);

  // 3. routines
  scheduler_.ResumeReady(frame_);

  // 4. deferred destruction and background screen loads
  FlushDestroyQueue();
  if (pendingScreen_ >= 0) {
    int index = pendingScreen_;
    pendingScreen_ = -1;
    auto state = std::move(pendingScreenState_);
    BuildScreen(index);
    if (state) state->Complete(true);
  }

  // 5. drawing
  if (renderer_ && NeedsDraw()) {
    dirty_ = false;
    renderer_->Draw(*screenRoot_, *persistentRoot_);
  }
}

void Runtime::RunFrames(int count) {
  for (int i = 0; i < count && !quit_; ++i) RunFrame();
}

void Runtime::RunSeconds(double seconds) {
  double until = time_ + seconds - 1e-9;
  while (time_ < until && !quit_) RunFrame();
}

bool Runtime::RunUntil(const std::function<bool()>& predicate, double maxSeconds) {
  double until = time_ + maxSeconds;
  while (!predicate()) {
    if (time_ >= until || quit_) return predicate();
    RunFrame();
  }
  return true;
}

void Runtime::AddPoller(std::function<void()> poller) { pollers_.push_back(std::move(poller)); }

void Runtime::UpdateTree(Element& element, float dt) {
  if (!element.activeSelf() || element.pendingDestroy) return;
  for (std::size_t i = 0; i < element.components_.size(); ++i) {
    Component* c = element.components_[i].get();
    if (c->started_ && c->enabled_ && !c->destroyed_) c->Update(dt);
    if (!element.activeSelf()) return;  // an Update may hide its own element
  }
  TickAnimator(element, dt);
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
      case TweenProperty::Alpha: element.alpha = v; break;
      case TweenProperty::PositionX: element.position.x = v; break;
      case TweenProperty::PositionY: element.position.y = v; break;
      case TweenProperty::Scale: element.scale = {v, v}; break;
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

// --- destruction -------------------------------------------------------------------

void Runtime::QueueStart(Component* component) { startQueue_.push_back(component); }

void Runtime::QueueDestroy(Element* element) {
  if (element->pendingDestroy) return;
  element->pendingDestroy = true;
  destroyQueue_.push_back(element);
}

void Runtime::FlushDestroyQueue() {
  while (!destroyQueue_.empty()) {
    std::vector<Element*> batch;
    batch.swap(destroyQueue_);
    for (Element* e : batch) DestroyNow(e);
  }
}

void Runtime::DestroyNow(Element* element) {
  if (!element) return;
  // Drop it from the destroy queue: it may be freed below with an ancestor.
  std::function<void(Element&)> forget = [&](Element& e) {
    std::erase(destroyQueue_, &e);
    for (auto& c : e.components_) std::erase(startQueue_, c.get());
    for (auto& child : e.children_) forget(*child);
  };
  forget(*element);
  // Disable callbacks first, parents before children, then the components go with the tree.
  std::function<void(Element&)> disable = [&](Element& e) {
    for (auto& c : e.components_)
      if (!c->destroyed_ && c->enableCalled_) {
        c->enableCalled_ = false;
        c->OnDisable();
      }
    for (auto& child : e.children_) disable(*child);
  };
  disable(*element);
  if (element == screenRoot_.get() || element == persistentRoot_.get()) return;
  auto owned = element->Detach();
  owned.reset();
  dirty_ = true;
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

void Runtime::LoadScreen(int index) { BuildScreen(index); }

Async<bool> Runtime::LoadScreenAsync(int index) {
  Async<bool> op;
  pendingScreen_ = index;
  pendingScreenState_ = op.State();
  return op;
}

void Runtime::BuildScreen(int index) {
  auto it = screens_.find(index);
  if (it == screens_.end()) {
    LogError("No screen with index " + std::to_string(index));
    return;
  }
  // Survivors move to the persistent root before the old screen goes.
  std::function<void(Element&, std::vector<Element*>&)> collect = [&](Element& e, std::vector<Element*>& out) {
    for (auto& child : e.children_) {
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
  std::function<void(Element&)> forget = [&](Element& e) {
    std::erase(destroyQueue_, &e);
    for (auto& c : e.components_) std::erase(startQueue_, c.get());
    for (auto& child : e.children_) forget(*child);
  };
  forget(*old);
  old.reset();

  screenIndex_ = index;
  it->second.builder(*screenRoot_);
  dirty_ = true;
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
  if (it != instances_.end() && it->second && it->second != component) return false;
  instances_[type] = component;
  return true;
}

void Runtime::ReleaseInstance(std::type_index type, Component* component) {
  auto it = instances_.find(type);
  if (it != instances_.end() && it->second == component) instances_.erase(it);
}

Component* Runtime::InstanceOf(std::type_index type) const {
  auto it = instances_.find(type);
  return it == instances_.end() ? nullptr : it->second;
}

// --- application events -------------------------------------------------------------------

void Runtime::ForEachLiveComponent(Element& element, const std::function<void(Component&)>& fn) {
  if (!element.activeSelf()) return;
  for (std::size_t i = 0; i < element.components_.size(); ++i) {
    Component* c = element.components_[i].get();
    if (!c->destroyed_ && c->enabled_) fn(*c);
  }
  for (std::size_t i = 0; i < element.children_.size(); ++i) ForEachLiveComponent(*element.children_[i], fn);
}

void Runtime::SetFocus(bool focused) {
  ForEachLiveComponent(*persistentRoot_, [&](Component& c) { c.OnApplicationFocus(focused); });
  ForEachLiveComponent(*screenRoot_, [&](Component& c) { c.OnApplicationFocus(focused); });
}

void Runtime::SetPause(bool paused) {
  ForEachLiveComponent(*persistentRoot_, [&](Component& c) { c.OnApplicationPause(paused); });
  ForEachLiveComponent(*screenRoot_, [&](Component& c) { c.OnApplicationPause(paused); });
}

bool Runtime::NeedsDraw() const { return dirty_ || animating_; }

}  // namespace fw
