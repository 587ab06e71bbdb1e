#include "platform/input_router.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <utility>

#include "platform/layout.h"
#include "platform/runtime.h"

namespace fw {

namespace {

// A pointer part that does not block is passed over, so the press reaches whatever lies beneath
// it.
bool Interactive(const Element& e) {
  return e.button || e.input || e.scroll || (e.pointer && e.pointer->blocksPointer);
}

bool Hittable(const Element& e) { return e.button || e.input || e.scroll || e.pointer; }

// Pre-order walk in drawing order; children of scroll views are clipped to the view.
void Walk(Element& e, Vec2 p, bool clippedOut, Element*& hit) {
  // An inactive or dying element hides its whole subtree from input.
  if (!e.activeSelf() || e.IsBeingDestroyed()) return;
  Rect r = e.WorldRect();
  // Normalises rectangles of negative size: x = 100, w = -40 becomes x = 60, w = 40.
  Rect n{std::min(r.x, r.x + r.w), std::min(r.y, r.y + r.h), std::fabs(r.w), std::fabs(r.h)};
  bool inside = n.Contains(p.x, p.y);
  // Later matches overwrite earlier ones, so the element drawn last wins.
  if (!clippedOut && inside && Hittable(e) && Interactive(e)) hit = &e;
  bool clipChildren = clippedOut || (e.scroll && !inside);
  for (std::size_t i = 0; i < e.ChildCount(); ++i) Walk(*e.Child(i), p, clipChildren, hit);
}

bool IsWithin(const Element& ancestor, const Element* e) {
  for (const Element* at = e; at; at = at->parent())
    if (at == &ancestor) return true;
  return false;
}

// UTF-8 continuation bytes look like 10xxxxxx. Stepping back over them removes a whole character:
// "é" (C3 A9) loses both bytes.
void PopLastCodepoint(std::string& s) {
  if (s.empty()) return;
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80) --i;
  s.erase(i);
}

std::size_t Codepoints(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xc0) != 0x80) ++n;
  return n;
}

// Something of the element or its children is drawn: a button that shows nothing (the reader's
// full-screen advance control, a backdrop) is reached by its own keys, not by Tab.
bool DrawsSomething(const Element& e) {
  if (!e.activeSelf() || e.alpha <= 0.05f) return false;
  if (e.picture && e.picture->color.a > 0.05f) return true;
  if (e.text && !e.text->text.empty() && e.text->color.a > 0.05f) return true;
  for (std::size_t i = 0; i < e.ChildCount(); ++i)
    if (DrawsSomething(*e.Child(i))) return true;
  return false;
}

void CollectButtons(Element& e, std::vector<Element*>& out) {
  if (!e.activeSelf() || e.IsBeingDestroyed()) return;
  // A button over the whole screen is a backdrop (a tap beside a window): Escape is its key.
  const bool backdrop = e.size.x >= kReferenceSize.x && e.size.y >= kReferenceSize.y;
  if (e.button && e.button->interactable && e.size.x > 0 && e.size.y > 0 && !backdrop) out.push_back(&e);
  for (std::size_t i = 0; i < e.ChildCount(); ++i) CollectButtons(*e.Child(i), out);
}

Vec2 Centre(const Element& e) {
  Rect r = e.WorldRect();
  return {r.x + r.w / 2, r.y + r.h / 2};
}

}  // namespace

InputRouter::InputRouter(Runtime& runtime) : runtime_(runtime), poller_(runtime.AddPoller([this] { BeginFrame(); })) {}

InputRouter::~InputRouter() { poller_.Remove(); }

void InputRouter::BeginFrame() {
  keysThisFrame_.swap(keysPending_);
  keysPending_.clear();
  // The focused button may have moved, gone or been covered by a window since the last frame.
  if (focusedButton_) {
    Element* e = InTree(focusedButton_);
    Element* hit = e && e->ActiveInHierarchy() ? HitTest(Centre(*e)) : nullptr;
    if (!hit || !IsWithin(*e, hit)) focusedButton_ = {};
  }
  if (focusedButton_ || InTree(focusRing_)) PlaceFocusRing();
}

bool InputRouter::KeyDown(const std::string& key) const {
  for (const auto& k : keysThisFrame_)
    if (k == key) return true;
  return false;
}

Element* InputRouter::HitTest(Vec2 position) {
  Element* hit = nullptr;
  // Both walks share hit, so a match under the persistent root replaces the screen's, while a miss
  // there leaves it standing.
  Walk(runtime_.ScreenRoot(), position, false, hit);
  Walk(runtime_.PersistentRoot(), position, false, hit);
  return hit;
}

Element* InputRouter::InTree(ElementHandle handle) const {
  Element* e = handle.Get();
  if (!e) return nullptr;
  Element* root = e->Root();  // a detached element takes no input
  return root == &runtime_.ScreenRoot() || root == &runtime_.PersistentRoot() ? e : nullptr;
}

Element* InputRouter::DragTarget(Element* pressed) {
  for (Element* at = pressed; at; at = at->parent())
    if (at->scroll || (at->pointer && (at->pointer->onDrag || at->pointer->onBeginDrag || at->pointer->onEndDrag)))
      return at;
  return nullptr;
}

void InputRouter::PointerDown(Vec2 position) {
  if (focusedButton_) ClearButtonFocus();  // a pointer in use: the keyboard's ring goes
  pressed_ = true;
  dragging_ = false;
  pressPosition_ = lastPosition_ = position;
  lastMoveTime_ = runtime_.Time();
  velocity_ = {};
  Element* pressed = HitTest(position);
  Element* drag = DragTarget(pressed);
  pressedElement_ = ElementHandle(pressed);
  dragElement_ = ElementHandle(drag);
  if (drag && drag->scroll) drag->scroll->StopMovement();
  if (pressed && pressed->pointer && pressed->pointer->onPointerDown) pressed->pointer->onPointerDown(position);
}

void InputRouter::PointerMove(Vec2 position) {
  if (!pressed_) return;
  Vec2 delta{position.x - lastPosition_.x, position.y - lastPosition_.y};
  if (!dragging_) {
    float dx = position.x - pressPosition_.x, dy = position.y - pressPosition_.y;
    // Compares squares to avoid a root: a move of (9, 8) gives 145 against 144 and starts the
    // drag, (8, 8) gives 128 and does not. Until then lastPosition_ and lastMoveTime_ keep their
    // values from the press.
    if (dx * dx + dy * dy < kDragThreshold * kDragThreshold) return;
    Element* drag = InTree(dragElement_);
    // With nothing to drag, dragging_ stays false and the release can still click.
    if (!drag) return;
    dragging_ = true;
    // The whole way from the press counts, so the content stays under the finger.
    delta = {position.x - pressPosition_.x, position.y - pressPosition_.y};
    if (drag->pointer && drag->pointer->onBeginDrag) drag->pointer->onBeginDrag(pressPosition_);
  }
  Element* drag = InTree(dragElement_);  // onBeginDrag may have removed it
  if (!drag) return;
  double now = runtime_.Time();
  double dt = now - lastMoveTime_;
  // Several moves at one clock time would divide by zero, so the previous velocity stays. On the
  // first drag step delta and dt both span the time since the press.
  if (dt > 0) velocity_ = {static_cast<float>(delta.x / dt), static_cast<float>(delta.y / dt)};
  lastMoveTime_ = now;
  lastPosition_ = position;
  // The view's offset and its content's position must move by the same step, or the two drift
  // apart.
  if (ScrollView* view = drag->scroll ? &*drag->scroll : nullptr) {
    Vec2 step{view->horizontal ? delta.x : 0, view->vertical ? delta.y : 0};
    view->offset.x += step.x;
    view->offset.y += step.y;
    if (Element* content = drag->ScrollContent()) {
      content->position.x += step.x;
      content->position.y += step.y;
    }
  }
  if (drag->pointer && drag->pointer->onDrag) drag->pointer->onDrag(delta);
}

void InputRouter::PointerUp(Vec2 position) {
  if (!pressed_) return;
  pressed_ = false;
  ElementHandle pressedHandle = std::exchange(pressedElement_, {});
  Element* pressed = InTree(pressedHandle);
  Element* drag = InTree(std::exchange(dragElement_, {}));
  if (dragging_) {
    dragging_ = false;
    if (drag && drag->scroll) drag->scroll->velocity = velocity_;
    if (drag && drag->pointer && drag->pointer->onEndDrag) drag->pointer->onEndDrag(position);
    return;
  }
  if (!pressed) return;
  if (pressed->pointer && pressed->pointer->onPointerUp) pressed->pointer->onPointerUp(position);
  pressed = InTree(pressedHandle);  // onPointerUp may have removed it
  if (!pressed || !pressed->ActiveInHierarchy()) return;
  // A click needs the release over the element pressed (or over one of its children).
  Element* under = HitTest(position);
  if (!under || !IsWithin(*pressed, under)) return;
  if (pressed->input) {
    Focus(pressed);
    return;
  }
  // A button of the field's own form (its confirm, say) leaves the edit going, so a refused
  // confirm does not take the keyboard away; any other control ends it.
  Element* field = Focused();
  if (field && !(field->parent() && IsWithin(*field->parent(), pressed))) Focus(nullptr);
  if (pressed->button && pressed->button->interactable) pressed->button->Click();
}

void InputRouter::Wheel(Vec2 position, float notches) {
  Element* view = nullptr;
  for (Element* at = HitTest(position); at && !view; at = at->parent())
    if (at->scroll) view = at;
  if (!view) return;
  ScrollView& scroll = *view->scroll;
  scroll.StopMovement();
  // The wheel drives the vertical axis when the view has one, and the horizontal axis only in
  // views that scroll sideways alone. Two notches move the content 240 pixels.
  Vec2 step{scroll.horizontal && !scroll.vertical ? notches * kWheelStep : 0,
            scroll.vertical ? notches * kWheelStep : 0};
  scroll.offset.x += step.x;
  scroll.offset.y += step.y;
  if (Element* content = view->ScrollContent()) {
    content->position.x += step.x;
    content->position.y += step.y;
  }
}

// The first shown text field (screen first, then the survivors) that `wanted` picks.
Element* InputRouter::FirstField(const std::function<bool(const Element&)>& wanted) {
  Element* found = nullptr;
  std::function<void(Element&)> walk = [&](Element& e) {
    if (found || !e.activeSelf()) return;
    if (e.input && wanted(e)) {
      found = &e;
      return;
    }
    for (std::size_t i = 0; i < e.ChildCount(); ++i) walk(*e.Child(i));
  };
  walk(runtime_.ScreenRoot());
  if (!found) walk(runtime_.PersistentRoot());
  return found;
}

Element* InputRouter::Focused() {
  return FirstField([](const Element& e) { return e.input->focused; });
}

void InputRouter::Focus(Element* element) {
  Element* current = Focused();
  if (current == element) return;
  if (current) {
    // The flag is cleared before onEndEdit runs, so Focused() no longer reports this field inside
    // the callback. An element without a text input merely ends the current edit.
    current->input->focused = false;
    if (current->input->onEndEdit) current->input->onEndEdit(current->input->text);
  }
  if (element && element->input) element->input->focused = true;
}

void InputRouter::Key(const std::string& key) {
  keysPending_.push_back(key);
  Element* field = Focused();
  if (!field) {
    if (NavigationKey(key)) return;
    // Shortcuts read the keyboard; a key typed into a field is the field's alone. A press is a
    // down and an up within the frame: the window reports no repeats as holds.
    std::string name = key;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    runtime_.keyboard.Press(name);
    runtime_.keyboard.Release(name);
    return;
  }
  fw::TextInput& in = *field->input;
  if (key == "Backspace") {
    if (in.text.empty()) return;
    PopLastCodepoint(in.text);
    if (in.onValueChanged) in.onValueChanged(in.text);
  } else if (key == "Return" && in.onSubmit) {
    in.onSubmit(in.text);
  } else if (key == "Return" || key == "Escape" || key == "Tab") {
    Focus(nullptr);
  }
}

Element* InputRouter::StrayTypingField() {
  return FirstField([](const Element& e) { return e.input->takesStrayTyping && !e.IsBeingDestroyed(); });
}

void InputRouter::TextInput(const std::string& utf8) {
  Element* field = Focused();
  if (!field) {
    field = StrayTypingField();
    if (!field) return;
    Focus(field);
  }
  fw::TextInput& in = *field->input;
  std::string added;
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t len = 1;
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0xf0)
      len = 4;
    else if (c >= 0xe0)
      len = 3;
    else if (c >= 0xc0)
      len = 2;
    if (c < 0x20 || c == 0x7f) {  // control characters are keys, not text
      i += 1;
      continue;
    }
    if (in.characterLimit > 0 && Codepoints(in.text) + Codepoints(added) >= static_cast<std::size_t>(in.characterLimit))
      break;
    added += utf8.substr(i, len);
    i += len;
  }
  if (added.empty()) return;
  in.text += added;
  if (in.onValueChanged) in.onValueChanged(in.text);
}

// --- keyboard focus on buttons -------------------------------------------------------------

// The buttons a tap could reach now (not covered by a window over them), in reading order: rows
// from the top, left to right within a row.
std::vector<Element*> InputRouter::FocusableButtons() {
  std::vector<Element*> all;
  CollectButtons(runtime_.ScreenRoot(), all);
  CollectButtons(runtime_.PersistentRoot(), all);
  std::vector<Element*> out;
  for (Element* e : all) {
    if (!e->ActiveInHierarchy() || e->WorldAlpha() <= 0.05f || !DrawsSomething(*e)) continue;
    Element* hit = HitTest(Centre(*e));
    if (hit && IsWithin(*e, hit)) out.push_back(e);
  }
  constexpr float kRow = 24;  // reference pixels: tops this close are one row
  std::stable_sort(out.begin(), out.end(), [](Element* a, Element* b) {
    Rect ra = a->WorldRect(), rb = b->WorldRect();
    if (std::fabs(ra.y - rb.y) >= kRow) return ra.y < rb.y;
    return ra.x < rb.x;
  });
  return out;
}

Element* InputRouter::FocusedButton() {
  Element* e = InTree(focusedButton_);
  if (!e) return nullptr;
  std::vector<Element*> reachable = FocusableButtons();
  return std::find(reachable.begin(), reachable.end(), e) != reachable.end() ? e : nullptr;
}

void InputRouter::MoveButtonFocus(int step) {
  std::vector<Element*> buttons = FocusableButtons();
  if (buttons.empty()) {
    focusedButton_ = {};
    return;
  }
  Element* current = InTree(focusedButton_);
  auto at = std::find(buttons.begin(), buttons.end(), current);
  std::ptrdiff_t index;
  if (at == buttons.end())
    index = step > 0 ? 0 : static_cast<std::ptrdiff_t>(buttons.size()) - 1;
  else
    index = ((at - buttons.begin()) + step + static_cast<std::ptrdiff_t>(buttons.size())) %
            static_cast<std::ptrdiff_t>(buttons.size());
  focusedButton_ = ElementHandle(buttons[static_cast<std::size_t>(index)]);
  PlaceFocusRing();
}

// Four bars around the focused button, dark outside and light inside so they show on any colour.
// They hang on the persistent root, last, so they draw over every screen.
void InputRouter::PlaceFocusRing() {
  Element* ring = InTree(focusRing_);
  Element* target = InTree(focusedButton_);
  const bool show = target && target->ActiveInHierarchy();
  if (!ring) {
    if (!show) return;
    Element& made = runtime_.PersistentRoot().AddChild("FocusRing");
    for (int layer = 0; layer < 2; ++layer)
      for (int side = 0; side < 4; ++side) {
        Element& bar = made.AddChild("Bar");
        bar.EnsurePicture().color = layer == 0 ? Color{0.05f, 0.03f, 0.08f, 1} : Color{1, 0.86f, 0.3f, 1};
      }
    focusRing_ = made.handle();
    ring = &made;
  }
  if (ring->activeSelf() != show) ring->SetActive(show);
  if (!show) return;
  if (ring->SiblingIndex() != static_cast<int>(ring->parent()->ChildCount()) - 1)
    ring->SetSiblingIndex(static_cast<int>(ring->parent()->ChildCount()) - 1);
  Rect r = target->WorldRect();
  Rect n{std::min(r.x, r.x + r.w), std::min(r.y, r.y + r.h), std::fabs(r.w), std::fabs(r.h)};
  ring->position = {0, 0};
  for (int layer = 0; layer < 2; ++layer) {
    const float out = layer == 0 ? 10.0f : 6.0f;  // how far outside the button the bar starts
    const float w = layer == 0 ? 10.0f : 4.0f;
    const float x = n.x - out, y = n.y - out, ww = n.w + 2 * out, hh = n.h + 2 * out;
    const Rect bars[4] = {{x, y, ww, w}, {x, y + hh - w, ww, w}, {x, y, w, hh}, {x + ww - w, y, w, hh}};
    for (int side = 0; side < 4; ++side) {
      Element* bar = ring->Child(static_cast<std::size_t>(layer * 4 + side));
      bar->position = {bars[side].x, bars[side].y};
      bar->size = {bars[side].w, bars[side].h};
    }
  }
}

// Escape (and the back gesture, which the window reports as Escape) closes the topmost panel shown
// that says how; Tab walks the buttons, the arrows too once a button has the focus, and Return or
// Space press the focused one. What is taken here does not reach the screens' shortcuts.
bool InputRouter::NavigationKey(const std::string& key) {
  if (key == "Escape") {
    Element* back = TopmostBackHandler();
    if (!back) return false;
    std::function<void()> action = back->onBack;  // it may hide or destroy its element
    action();
    return true;
  }
  if (key == "Tab") {
    MoveButtonFocus(+1);
    return true;
  }
  Element* focused = FocusedButton();
  if (!focused) {
    if (focusedButton_) ClearButtonFocus();
    return false;
  }
  if (key == "Down" || key == "Right") {
    MoveButtonFocus(+1);
    return true;
  }
  if (key == "Up" || key == "Left") {
    MoveButtonFocus(-1);
    return true;
  }
  if (key == "Return" || key == "Space") {
    focused->button->Click();
    return true;
  }
  return false;
}

Element* InputRouter::TopmostBackHandler() {
  Element* found = nullptr;
  std::function<void(Element&)> walk = [&](Element& e) {
    if (!e.activeSelf() || e.IsBeingDestroyed()) return;
    if (e.onBack) found = &e;
    for (std::size_t i = 0; i < e.ChildCount(); ++i) walk(*e.Child(i));
  };
  walk(runtime_.ScreenRoot());
  walk(runtime_.PersistentRoot());
  return found;
}

void InputRouter::ClearButtonFocus() {
  focusedButton_ = {};
  PlaceFocusRing();
}

}  // namespace fw
