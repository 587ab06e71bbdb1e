#pragma once
// Routes pointer and keyboard input to the screen tree. The window feeds it real events; the
// automation feeds it the same events, so a scripted click travels the path a finger takes.
//
// Pointer: a press goes to the topmost active element under it that has a button, text input,
// scroll view or pointer part (children draw over parents, later siblings over earlier ones,
// the persistent root over the screen). Moving further than kDragThreshold starts a drag on
// the pressed element or its nearest ancestor with a scroll view or pointer part; a release
// without a drag over the pressed element clicks it (buttons, when interactable) or focuses it
// (text inputs). Keys and text go to the focused text input (text with none focused goes to a
// shown field that takes stray typing; Return calls the field's onSubmit when it has one);
// without one, keys go to the runtime's keyboard (lower case) for the screens' shortcuts. The wheel scrolls the scroll
// view under the pointer.
#include <functional>
#include <string>
#include <vector>

#include "platform/element.h"
#include "platform/runtime.h"

namespace fw {

class InputRouter {
 public:
  static constexpr float kDragThreshold = 12;  // reference pixels

  explicit InputRouter(Runtime& runtime);
  ~InputRouter();
  InputRouter(const InputRouter&) = delete;
  InputRouter& operator=(const InputRouter&) = delete;

  // Positions are in reference coordinates (1080x1920).
  void PointerDown(Vec2 position);
  void PointerMove(Vec2 position);
  void PointerUp(Vec2 position);
  bool PointerPressed() const { return pressed_; }
  // One wheel notch is `notches` (positive: away from the reader, the content moves down).
  void Wheel(Vec2 position, float notches);
  static constexpr float kWheelStep = 120;  // reference pixels per notch

  // Key names: "Return", "Backspace", "Delete", "Escape", "Tab", "Left", "Right", "Up", "Down",
  // "Home", "End", "Space", letters and digits as themselves.
  void Key(const std::string& key);
  void TextInput(const std::string& utf8);

  // Keys pressed since the frame began (components read these in Update).
  bool KeyDown(const std::string& key) const;
  // Called at the start of each frame (a poller registered by the constructor).
  void BeginFrame();

  // The element a press at `position` would reach; nullptr when none.
  Element* HitTest(Vec2 position);
  // The focused text input, if any.
  Element* Focused();
  void Focus(Element* element);  // nullptr clears the focus (ending the edit)
  // The button Tab and the arrows moved to, while a tap could still reach it; nullptr: none.
  Element* FocusedButton();
  // The buttons a tap could reach now, in reading order (the order Tab walks).
  std::vector<Element*> FocusableButtons();
  void MoveButtonFocus(int step);
  void ClearButtonFocus();

  // The shown field that takes typing while none has the focus (TextInput::takesStrayTyping).
  Element* StrayTypingField();

 private:
  // The element behind a handle while it still hangs in the runtime's tree, else nullptr.
  Element* InTree(ElementHandle handle) const;
  Element* DragTarget(Element* pressed);
  Element* FirstField(const std::function<bool(const Element&)>& wanted);
  bool NavigationKey(const std::string& key);  // true: taken (Escape, Tab, the focused button's keys)
  Element* TopmostBackHandler();
  void PlaceFocusRing();

  Runtime& runtime_;
  PollerToken poller_;
  bool pressed_ = false;
  bool dragging_ = false;
  ElementHandle pressedElement_;  // a press may outlive its element (a screen change, Destroy)
  ElementHandle dragElement_;
  ElementHandle focusedButton_;
  ElementHandle focusRing_;  // "FocusRing" on the persistent root, made at the first focus
  Vec2 pressPosition_;
  Vec2 lastPosition_;
  double lastMoveTime_ = 0;
  Vec2 velocity_;
  std::vector<std::string> keysThisFrame_;
  std::vector<std::string> keysPending_;
};

}  // namespace fw
