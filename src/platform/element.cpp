#include "platform/element.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/log.h"
#include "platform/runtime.h"

namespace fw {

// --- Color -------------------------------------------------------------------

bool Color::DrawnAs(const Color& to) const {
  constexpr float kHalfLevel = 0.5f / 255;
  return std::abs(r - to.r) < kHalfLevel && std::abs(g - to.g) < kHalfLevel && std::abs(b - to.b) < kHalfLevel &&
         std::abs(a - to.a) < kHalfLevel;
}

Color Color::Lerp(const Color& from, const Color& to, float t) {
  // Clamping keeps the result between the two colours: t = 1.5 gives `to`, and 0.5 between red 0.2
  // and 0.6 gives 0.4.
  t = std::clamp(t, 0.0f, 1.0f);
  return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
          from.a + (to.a - from.a) * t};
}

// --- parts ---------------------------------------------------------------------

void Button::Click() {
  if (!interactable) return;
  // A click action may add or remove actions; run the ones present when the click began.
  auto actions = onClick;
  for (auto& action : actions)
    if (action) action();
}

void Dropdown::ClearOptions() {
  options.clear();
  // With a placeholder the value is -1, so choosing entry 0 later counts as a change; without one
  // it is already 0 and SetValue(0) stays silent.
  value_ = placeholder ? -1 : 0;
}

void Dropdown::AddOptions(const std::vector<std::string>& more) {
  options.insert(options.end(), more.begin(), more.end());
}

void Dropdown::SetValue(int value) {
  if (options.empty()) return;
  // Out-of-range values go to the nearest entry: 7 with three options selects 2.
  int clamped = std::clamp(value, 0, static_cast<int>(options.size()) - 1);
  if (clamped == value_) return;
  // Stored before the handler runs, so a handler that reads the value back sees the new one.
  value_ = clamped;
  if (onValueChanged) onValueChanged(value_);
}

void Dropdown::SetValueWithoutNotify(int value) {
  value_ = options.empty() ? 0 : std::clamp(value, 0, static_cast<int>(options.size()) - 1);
}

float AnimationClip::Length() const {
  float length = 0;
  // The clip lasts until its latest tween ends: a delay of 0.5 with duration 1 outlasts no delay
  // with duration 1.2, giving 1.5.
  for (const auto& t : tweens) length = std::max(length, t.delay + t.duration);
  return length;
}

void Animator::Play(const std::string& name) {
  // An unknown name leaves the current clip as it was; playing the current clip again restarts it
  // from 0.
  if (!clips.count(name)) {
    LogWarning("Animator: no clip named " + name);
    return;
  }
  playing = name;
  elapsed = 0;
}

// --- handles ---------------------------------------------------------------------

namespace {

// The element table behind the handles: slot 0 stays empty, so the empty handle never resolves.
// Freed slots are used again with the next generation.
struct ElementSlot {
  Element* element = nullptr;
  uint32_t generation = 0;
};
struct ElementTable {
  std::vector<ElementSlot> slots{ElementSlot{}};
  std::vector<uint32_t> free;
};
// Live elements marked to be destroyed; while there are none nothing is being destroyed. A plain
// variable, not in the table: it is read for every routine and component every frame.
std::size_t gMarked = 0;
// Counts the changes that may make a component live (an element shown or moved, a component
// enabled), so that the runtime looks at components waiting to start only after one.
uint64_t gActivations = 0;
ElementTable& Table() {
  // Built at first use, so elements and handles can be made at any point of start-up.
  static ElementTable table;
  return table;
}

}  // namespace

ElementHandle::ElementHandle(const Element* element) {
  if (element) *this = element->handle();
}

Element* ElementHandle::Get() const {
  const auto& slots = Table().slots;
  // An old handle may point at a slot that now holds another element; the differing generation is
  // what turns it away.
  if (index_ >= slots.size() || slots[index_].generation != generation_) return nullptr;
  return slots[index_].element;
}

// --- Element ---------------------------------------------------------------------

Element::Element(std::string name) : name_(std::move(name)) {
  ElementTable& table = Table();
  if (table.free.empty()) {
    handle_.index_ = static_cast<uint32_t>(table.slots.size());
    table.slots.push_back({});
  } else {
    handle_.index_ = table.free.back();
    table.free.pop_back();
  }
  ElementSlot& slot = table.slots[handle_.index_];
  slot.element = this;
  // The generation goes up here and again at destruction: a slot's first element gets 1, its end
  // makes it 2, and the next element there gets 3. Handles to the first one thus never match the
  // second.
  handle_.generation_ = ++slot.generation;
}

Element::~Element() {
  // Handles stop resolving before any OnDestroy runs: a dying element is no longer there.
  ElementTable& table = Table();
  ElementSlot& slot = table.slots[handle_.index_];
  slot.element = nullptr;
  ++slot.generation;
  table.free.push_back(handle_.index_);
  if (pendingDestroy) --gMarked;
  bool runtime = Runtime::HasCurrent();
  // The runtime's queues must not keep this element or its components.
  if (runtime) Runtime::Current().ForgetElement(this);
  // Components learn of the end before their element's children go.
  for (std::size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i].get();
    if (c->destroyed_) continue;
    c->destroyed_ = true;
    if (c->enableCalled_) {
      c->enableCalled_ = false;
      c->OnDisable();
    }
    if (runtime) Runtime::Current().ReleaseInstance(typeid(*c), c);
    c->OnDestroy();
  }
  // Children go one by one, last first, so that a child's OnDestroy still finds its siblings.
  while (!children_.empty()) {
    std::unique_ptr<Element> child = std::move(children_.back());
    children_.pop_back();
    child.reset();
  }
  components_.clear();
}

void Element::MarkPendingDestroy() {
  if (pendingDestroy) return;
  pendingDestroy = true;
  ++gMarked;
}

bool Element::IsBeingDestroyed() const {
  if (gMarked == 0) return false;
  for (const Element* at = this; at; at = at->parent_)
    if (at->pendingDestroy) return true;
  return false;
}

Element* Element::ScrollContent() const {
  if (!scroll) return nullptr;
  if (scroll->content.empty()) return Child(0);
  for (const auto& child : children_)
    if (child->name_ == scroll->content) return child.get();
  return nullptr;
}

int Element::SiblingIndex() const {
  if (!parent_) return 0;
  const auto& siblings = parent_->children_;
  for (std::size_t i = 0; i < siblings.size(); ++i)
    if (siblings[i].get() == this) return static_cast<int>(i);
  return 0;
}

void Element::SetSiblingIndex(int index) {
  if (!parent_) return;
  auto& siblings = parent_->children_;
  int from = SiblingIndex();
  // The index is the final place: moving A to 2 in A B C D gives B C A D.
  index = std::clamp(index, 0, static_cast<int>(siblings.size()) - 1);
  if (from == index) return;
  // Ownership is taken out first; erasing a filled slot would delete this element.
  auto self = std::move(siblings[from]);
  siblings.erase(siblings.begin() + from);
  siblings.insert(siblings.begin() + index, std::move(self));
}

Element& Element::AddChild(std::string name) { return AddChild(std::make_unique<Element>(std::move(name))); }

Element& Element::AddChild(std::unique_ptr<Element> child) {
  // Read before linking: a child active on its own becomes inactive under an inactive parent, and
  // its components must then get OnDisable.
  bool wasActive = child->ActiveInHierarchy();
  child->parent_ = this;
  Element& ref = *child;
  children_.push_back(std::move(child));
  ref.NotifyActiveChanged(wasActive);
  return ref;
}

std::unique_ptr<Element> Element::Detach() {
  if (!parent_) return nullptr;
  auto& siblings = parent_->children_;
  auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& p) { return p.get() == this; });
  if (it == siblings.end()) return nullptr;
  std::unique_ptr<Element> self = std::move(*it);
  siblings.erase(it);
  parent_ = nullptr;
  ++gActivations;  // out of an inactive parent, it may be live on its own
  return self;
}

void Element::SetParent(Element& newParent) {
  if (&newParent == this || &newParent == parent_) return;
  // A move under a descendant would make the element own itself through a cycle, cut off from the
  // tree.
  for (const Element* at = &newParent; at; at = at->parent_)
    if (at == this) {
      LogError("SetParent: " + name_ + " cannot move under its own descendant " + newParent.name_ +
               "; move the descendant out first");
      return;
    }
  bool wasActive = ActiveInHierarchy();
  auto self = Detach();
  // An element without a parent is not moved, as no child list holds its ownership; use AddChild
  // with its unique_ptr instead.
  if (!self) return;
  self->parent_ = &newParent;
  newParent.children_.push_back(std::move(self));
  NotifyActiveChanged(wasActive);
}

Element* Element::FindDescendant(const std::string& name) {
  // Direct children are checked before any deeper level. After that each child's whole subtree is
  // searched in turn, so a deep match under the first child wins over a shallower one under the
  // second.
  for (auto& child : children_) {
    if (child->pendingDestroy) continue;
    if (child->name_ == name) return child.get();
  }
  for (auto& child : children_) {
    if (child->pendingDestroy) continue;
    if (auto* found = child->FindDescendant(name)) return found;
  }
  return nullptr;
}

namespace {
// A child index written in digits; one too large for any list reads as past the end (stoul
// would throw on it).
std::size_t IndexOf(const std::string& digits) {
  std::size_t index = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  return error == std::errc() && end == digits.data() + digits.size() ? index : SIZE_MAX;
}
}  // namespace

Element* Element::Find(const std::string& nameOrPath) {
  if (nameOrPath.find('/') == std::string::npos) {
    bool digits = !nameOrPath.empty() && std::all_of(nameOrPath.begin(), nameOrPath.end(),
                                                     [](char c) { return std::isdigit((unsigned char)c); });
    // A name made only of digits is a child index, so an element named "3" cannot be found by that
    // name.
    if (digits) return Child(IndexOf(nameOrPath));
    return FindDescendant(nameOrPath);
  }
  Element* at = this;
  std::size_t start = 0;
  bool first = true;
  // "Panel/0/Label" finds Panel at any depth, takes its first child, then a direct child of that
  // named Label. Empty segments are skipped, so a leading or doubled slash changes nothing.
  while (at && start <= nameOrPath.size()) {
    std::size_t slash = nameOrPath.find('/', start);
    std::string segment = nameOrPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!segment.empty()) {
      bool digits = std::all_of(segment.begin(), segment.end(), [](char c) { return std::isdigit((unsigned char)c); });
      if (digits) {
        at = at->Child(IndexOf(segment));
      } else if (first) {
        // The first name may stand anywhere below; the rest are direct children.
        at = at->FindDescendant(segment);
      } else {
        Element* next = nullptr;
        for (auto& child : at->children_)
          if (child->name_ == segment && !child->pendingDestroy) {
            next = child.get();
            break;
          }
        at = next;
      }
      first = false;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return at;
}

Element* Element::Root() {
  Element* at = this;
  while (at->parent_) at = at->parent_;
  return at;
}

bool Element::ActiveInHierarchy() const {
  for (const Element* at = this; at; at = at->parent_)
    if (!at->active_) return false;
  return true;
}

void Element::SetActive(bool active) {
  if (active_ == active) return;
  bool wasActive = ActiveInHierarchy();
  active_ = active;
  NotifyActiveChanged(wasActive);
}

uint64_t Element::ActivationCount() { return gActivations; }

void Element::NotifyActiveChanged(bool wasActive) {
  bool nowActive = ActiveInHierarchy();
  if (wasActive == nowActive) return;
  ++gActivations;
  // Walk the subtree whose own flags are on: their hierarchy state flipped with ours.
  std::function<void(Element&)> walk = [&](Element& e) {
    if (!e.active_) return;
    for (std::size_t i = 0; i < e.components_.size(); ++i) {
      Component* c = e.components_[i].get();
      if (c->destroyed_ || !c->enabled_) continue;
      if (nowActive && !c->enableCalled_) {
        c->enableCalled_ = true;
        c->OnEnable();
      } else if (!nowActive && c->enableCalled_) {
        c->enableCalled_ = false;
        c->OnDisable();
      }
    }
    for (std::size_t i = 0; i < e.children_.size(); ++i) walk(*e.children_[i]);
  };
  walk(*this);
}

void Element::AttachComponent(Component* component) {
  component->awoken_ = true;
  component->Awake();
  // Removed in Awake (a second live instance): it only gets its OnDestroy.
  if (component->destroyed_ || component->IsBeingDestroyed()) return;
  // Awake may already have led to OnEnable, for example by switching the component off and on; the
  // flag prevents a second call.
  if (component->IsActiveAndEnabled() && !component->enableCalled_) {
    component->enableCalled_ = true;
    component->OnEnable();
  }
  if (Runtime::HasCurrent()) Runtime::Current().QueueStart(component);
}

Rect Element::WorldRect() const {
  if (!parent_) return {position.x, position.y, size.x * scale.x, size.y * scale.y};
  Rect p = parent_->WorldRect();
  // Screen units per local unit of the parent. An axis where the parent's size is 0 borrows the
  // other axis's ratio, and with both 0 the ratio is 1.
  float ps = parent_->size.x != 0 ? p.w / parent_->size.x : 1;
  float psy = parent_->size.y != 0 ? p.h / parent_->size.y : ps;
  if (parent_->size.x == 0) ps = psy;
  float w = size.x * ps * scale.x;
  float h = size.y * psy * scale.y;
  // Scale works about the centre. In a parent of 100 drawn 200 wide at x = 0, a child at 10 with
  // width 20 and scale 0.5 has its centre at 40 and width 20, so it starts at 30. A root keeps its
  // top left corner instead.
  float cx = p.x + (position.x + size.x / 2) * ps;
  float cy = p.y + (position.y + size.y / 2) * psy;
  return {cx - w / 2, cy - h / 2, w, h};
}

float Element::WorldAlpha() const {
  float a = 1;
  // Fading multiplies down the tree: 0.5 inside 0.5 gives 0.25, and a single 0 hides everything
  // below it.
  for (const Element* at = this; at; at = at->parent_) a *= at->alpha;
  return a;
}

Picture& Element::EnsurePicture() {
  if (!picture) picture.emplace();
  return *picture;
}
Text& Element::EnsureText() {
  if (!text) text.emplace();
  return *text;
}
Button& Element::EnsureButton() {
  if (!button) button.emplace();
  return *button;
}
Animator& Element::EnsureAnimator() {
  if (!animator) animator.emplace();
  return *animator;
}

void Element::SetNativeSize() {
  if (picture && picture->image && !picture->image->Empty())
    size = {static_cast<float>(picture->image->SourceWidth()), static_cast<float>(picture->image->SourceHeight())};
}

// --- Component ---------------------------------------------------------------------

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  ++gActivations;
  if (!element_ || !element_->ActiveInHierarchy() || destroyed_) return;
  if (enabled && !enableCalled_) {
    enableCalled_ = true;
    OnEnable();
  } else if (!enabled && enableCalled_) {
    enableCalled_ = false;
    OnDisable();
  }
}

// --- destruction ---------------------------------------------------------------------

void Destroy(Element* element) {
  if (!element) return;
  if (Runtime::HasCurrent())
    Runtime::Current().QueueDestroy(element);
  else
    DestroyImmediate(element);
}

void DestroyImmediate(Element* element) {
  if (!element) return;
  if (Runtime::HasCurrent()) {
    Runtime::Current().DestroyNow(element);
    return;
  }
  // Without a runtime, an element that has no parent is left alone, since its ownership lies
  // outside the tree.
  if (element->parent()) element->Detach();  // the unique_ptr returned here deletes it
}

}  // namespace fw
