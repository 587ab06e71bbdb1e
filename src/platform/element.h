#pragma once
// The screen tree: named elements with optional parts, and the components attached to them.
//
// Coordinates are in the portrait reference resolution (1080x1920), y pointing down.
// An element's `position` is its top-left corner relative to its parent's top-left;
// `scale` scales the element and its children about the element's centre.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/image.h"
#include "platform/routine.h"

namespace fw {

class Component;
class Element;

struct Vec2 {
  float x = 0;
  float y = 0;
  bool operator==(const Vec2&) const = default;
};

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  bool operator==(const Color&) const = default;
  static Color Lerp(const Color& from, const Color& to, float t);
  // Within half a level of 255 of `to` on every channel: drawn as `to` is.
  bool DrawnAs(const Color& to) const;
};

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  bool Contains(float px, float py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

struct Picture {
  ImagePtr image;
  Color color;
  float fillAmount = 1;  // share of the picture drawn, left to right
  bool preserveAspect = false;
};

enum class TextAlign { Left, Center, Right };

struct Text {
  std::string text;  // UTF-8
  Color color{0, 0, 0, 1};
  float fontSize = 40;
  float marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;
  float minHeight = 0;  // layout keeps at least this height
  TextAlign align = TextAlign::Left;
  bool bold = false;
  // Letters (code points) drawn, from the start, with the text laid out whole so nothing moves
  // as more appear (a typewriter reveal); -1 draws the text as usual.
  int revealed = -1;
};

struct Button {
  bool interactable = true;
  void AddListener(std::function<void()> action) { onClick.push_back(std::move(action)); }
  void RemoveAllListeners() { onClick.clear(); }
  // Runs the click actions in the order they were added.
  void Click();
  std::vector<std::function<void()>> onClick;
};

struct TextInput {
  std::string text;
  std::string hint;  // shown while the text is empty
  bool focused = false;
  int characterLimit = 0;  // 0: none
  std::function<void(const std::string&)> onValueChanged;
  std::function<void(const std::string&)> onEndEdit;
  // Return in the field: the form's own confirm (the edit goes on unless it hides the field).
  // Without one, Return ends the edit.
  std::function<void(const std::string&)> onSubmit;
  // While shown, typing with no field focused comes here (a form's one field: letters typed after
  // Escape or a click beside it are not lost).
  bool takesStrayTyping = false;
};

struct Dropdown {
  std::vector<std::string> options;
  std::function<void(int)> onValueChanged;
  bool placeholder = false;  // shows a placeholder text while nothing is selected (value -1)

  int Value() const { return value_; }
  // Empties the list and resets the selection (to 0, or to -1 with a placeholder) without
  // running the handler.
  void ClearOptions();
  void AddOptions(const std::vector<std::string>& more);
  // Clamps to the list and runs the handler, unless the list is empty or the clamped value is
  // the current one.
  void SetValue(int value);
  // Sets the value without running the handler.
  void SetValueWithoutNotify(int value);

 private:
  int value_ = 0;
};

// A scroll view moves its content element (the child named `content`, else its first child):
// a drag moves the content by the drag delta and leaves it a velocity, which the frame loop
// applies and lets decay until it stops.
struct ScrollView {
  bool horizontal = true;
  bool vertical = true;
  std::string content;          // name of the moved child; "" = the first child
  Vec2 offset;                  // content displacement accumulated by drags and inertia
  Vec2 velocity;                // reference pixels per second
  float deceleration = 0.135f;  // share of the velocity left after one second
  void StopMovement() { velocity = {}; }
};

// Pointer events for elements that follow the finger (drag handles, swipe areas). Positions are
// in reference coordinates; `onDrag` gets the movement since the previous event.
struct PointerHandler {
  bool blocksPointer = true;  // absorbs presses even without handlers (modal backgrounds)
  std::function<void(Vec2 position)> onPointerDown;
  std::function<void(Vec2 position)> onPointerUp;
  std::function<void(Vec2 position)> onBeginDrag;
  std::function<void(Vec2 delta)> onDrag;
  std::function<void(Vec2 position)> onEndDrag;
};

// One tweened property of a clip.
enum class TweenProperty { Alpha, PositionX, PositionY, Scale };
struct Tween {
  TweenProperty property = TweenProperty::Alpha;
  float from = 0;
  float to = 1;
  float duration = 0;  // seconds
  float delay = 0;
};
struct AnimationClip {
  std::vector<Tween> tweens;
  float Length() const;
};

struct Animator {
  std::map<std::string, AnimationClip> clips;  // defined by the layout
  std::string playing;
  float elapsed = 0;
  std::function<void(const std::string&)> onClipEnd;
  // Plays a named clip from its start; an unknown name is logged and ignored.
  void Play(const std::string& name);
  void SetTrigger(const std::string& name) { Play(name); }
  bool IsPlaying() const { return !playing.empty(); }
};

// A weak reference to an element: the slot the element holds in the element table, with the
// slot's generation, which goes up each time the slot's element is freed. Get() is the element, or
// nullptr once it is freed, also when a new element took its address or its slot. Elements live on
// the frame loop's thread, and so do handles.
//
//   ElementHandle target = button.handle();
//   co_await WaitSeconds(1);
//   if (Element* e = target.Get()) e->SetActive(false);  // the screen may have changed meanwhile
//
// An element marked by Destroy still resolves until the end of its frame (IsBeingDestroyed tells).
class ElementHandle {
 public:
  ElementHandle() = default;
  explicit ElementHandle(const Element* element);  // nullptr: the empty handle

  Element* Get() const;  // O(1)
  explicit operator bool() const { return Get() != nullptr; }
  // A number unique over the program's life for this element (0 for the empty handle).
  uint64_t Id() const { return static_cast<uint64_t>(generation_) << 32 | index_; }
  bool operator==(const ElementHandle&) const = default;

 private:
  friend class Element;
  uint32_t index_ = 0;
  uint32_t generation_ = 0;
};

class Element : public Object {
 public:
  explicit Element(std::string name = "");
  ~Element() override;

  // A handle that resolves to this element while it lives, and to nullptr after.
  ElementHandle handle() const { return handle_; }

  // --- tree ---
  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  Element* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Element>>& children() const { return children_; }
  std::size_t ChildCount() const { return children_.size(); }
  Element* Child(std::size_t index) const { return index < children_.size() ? children_[index].get() : nullptr; }
  // The content element moved by this element's scroll view (nullptr without one).
  Element* ScrollContent() const;
  int SiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }

  Element& AddChild(std::string name);
  Element& AddChild(std::unique_ptr<Element> child);
  // Moves this element under another parent (at the end).
  void SetParent(Element& newParent);
  std::unique_ptr<Element> Detach();

  // Descendant by name (depth first), by path "A/B/C" of names or child indices ("0/2").
  Element* Find(const std::string& nameOrPath);
  Element* FindDescendant(const std::string& name);
  Element* Root();

  // --- activity ---
  // True once this element or an ancestor is marked by Destroy.
  bool IsBeingDestroyed() const override;
  bool activeSelf() const { return active_; }
  bool ActiveInHierarchy() const;
  void SetActive(bool active);

  // --- geometry ---
  Vec2 position;
  Vec2 size;
  Vec2 scale{1, 1};
  float alpha = 1;  // multiplies the colour of this element and its children
  Rect WorldRect() const;
  float WorldAlpha() const;

  // --- optional parts ---
  std::optional<Picture> picture;
  std::optional<Text> text;
  std::optional<Button> button;
  std::optional<TextInput> input;
  std::optional<Dropdown> dropdown;
  std::optional<ScrollView> scroll;
  std::optional<Animator> animator;
  std::optional<PointerHandler> pointer;
  Picture& EnsurePicture();
  Text& EnsureText();
  Button& EnsureButton();
  Animator& EnsureAnimator();

  // Sets the picture and the element size to the picture's pixel size.
  void SetNativeSize();

  // Survives screen changes (moved to the runtime's persistent root).
  bool surviveScreenChange = false;

  // What Escape (or the phone's back gesture) does while this element is shown: the topmost such
  // element shown takes the key (a panel's close, a list's cancel).
  std::function<void()> onBack;

  // --- components ---
  template <class T, class... Args>
  T& AddComponent(Args&&... args);
  template <class T>
  T* GetComponent() const;
  template <class T>
  T* GetComponentInChildren() const;
  template <class T>
  void GetComponentsInChildren(std::vector<T*>& out) const;
  // Components live as long as their element.
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // Internal: deferred destruction (set through MarkPendingDestroy, read freely).
  bool pendingDestroy = false;
  void MarkPendingDestroy();
  // Rises whenever a component may have become live (shown, moved, enabled).
  static uint64_t ActivationCount();

 private:
  friend class Component;
  friend class Runtime;
  void NotifyActiveChanged(bool wasActive);
  void AttachComponent(Component* component);

  ElementHandle handle_;
  std::string name_;
  Element* parent_ = nullptr;
  bool active_ = true;
  std::vector<std::unique_ptr<Element>> children_;
  std::vector<std::unique_ptr<Component>> components_;
};

// Behaviour attached to an element. Lifecycle, in order:
//   Awake        once, when attached
//   OnEnable     when attached while active, and each time it becomes active
//   Start        once, before its first Update (on the frame after it was attached)
//   Update(dt)   every frame while active and enabled
//   OnDisable    each time it becomes inactive, and before OnDestroy
//   OnDestroy    once, when the element or the component is destroyed
//   OnApplicationFocus / OnApplicationPause   when the window gains or loses focus, or the app
//                is paused or resumed (live components only)
// Calls go down the tree (parents first); routines owned by a component die with it, and so does
// the component with its element. A component
// whose element is marked by Destroy (for example a second copy of a one-live-instance class that
// removed itself in Awake) gets no OnEnable, Start, Update or routine resumption, only OnDestroy.
// Elements made inside a frame get their first Start and Update on the next frame.
class Component : public Object {
 public:
  ~Component() override = default;

  Element& element() const { return *element_; }
  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool IsActiveAndEnabled() const { return enabled_ && element_ && element_->ActiveInHierarchy(); }
  bool IsBeingDestroyed() const override { return destroyed_ || (element_ && element_->IsBeingDestroyed()); }

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update(float /*dt*/) {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationFocus(bool /*focused*/) {}
  virtual void OnApplicationPause(bool /*paused*/) {}

  bool started() const { return started_; }

 private:
  friend class Element;
  friend class Runtime;
  Element* element_ = nullptr;
  bool enabled_ = true;
  bool started_ = false;
  bool awoken_ = false;
  bool enableCalled_ = false;
  bool destroyed_ = false;
};

template <class T, class... Args>
T& Element::AddComponent(Args&&... args) {
  auto component = std::make_unique<T>(std::forward<Args>(args)...);
  T& ref = *component;
  component->element_ = this;
  components_.push_back(std::move(component));
  AttachComponent(&ref);
  return ref;
}

template <class T>
T* Element::GetComponent() const {
  for (const auto& c : components_)
    if (!c->destroyed_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
  return nullptr;
}

// The InChildren searches skip subtrees marked by Destroy.
template <class T>
T* Element::GetComponentInChildren() const {
  if (auto* t = GetComponent<T>()) return t;
  for (const auto& child : children_)
    if (!child->pendingDestroy)
      if (auto* t = child->GetComponentInChildren<T>()) return t;
  return nullptr;
}

template <class T>
void Element::GetComponentsInChildren(std::vector<T*>& out) const {
  for (const auto& c : components_)
    if (!c->destroyed_)
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
  for (const auto& child : children_)
    if (!child->pendingDestroy) child->GetComponentsInChildren(out);
}

// Destroys an element at the end of the current frame (or now, when no runtime runs).
void Destroy(Element* element);
// Destroys an element now; while the runtime walks the tree (Update, focus and pause events) it
// falls back to Destroy so the walk never meets freed elements.
void DestroyImmediate(Element* element);

}  // namespace fw
