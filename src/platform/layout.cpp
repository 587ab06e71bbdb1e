/*
 * Builds larger screen elements out of smaller ones. A box adds the child and sets its place,
 * labels and panels start from a box, and a button is a panel with a label inside it. The Rect
 * forms split the rectangle and forward to the Vec2 forms, so a change to the latter reaches both.
 */
#include "platform/layout.h"

#include <utility>

namespace fw {

Element& AddBox(Element& parent, const std::string& name, Vec2 position, Vec2 size) {
  Element& e = parent.AddChild(name);
  e.position = position;
  e.size = size;
  return e;
}

Element& AddBox(Element& parent, const std::string& name, Rect place) {
  return AddBox(parent, name, {place.x, place.y}, {place.w, place.h});
}

Element& AddLabel(Element& parent, const std::string& name, const std::string& text, Vec2 position, Vec2 size,
                  float fontSize, Color color, TextAlign align, bool bold) {
  Element& label = AddBox(parent, name, position, size);
  Text& t = label.EnsureText();
  t.text = text;
  t.fontSize = fontSize;
  t.color = color;
  t.align = align;
  t.bold = bold;
  return label;
}

Element& AddLabel(Element& parent, const std::string& name, const std::string& text, Rect place, float fontSize,
                  Color color, TextAlign align, bool bold) {
  return AddLabel(parent, name, text, {place.x, place.y}, {place.w, place.h}, fontSize, color, align, bold);
}

Element& AddPanel(Element& parent, const std::string& name, Vec2 position, Vec2 size, Color color) {
  Element& panel = AddBox(parent, name, position, size);
  panel.EnsurePicture().color = color;
  return panel;
}

Element& AddPanel(Element& parent, const std::string& name, Rect place, Color color) {
  return AddPanel(parent, name, {place.x, place.y}, {place.w, place.h}, color);
}

Element& AddButton(Element& parent, const std::string& name, const std::string& text, Vec2 position, Vec2 size,
                   float fontSize, Color color, std::function<void()> onClick) {
  Element& button = AddPanel(parent, name, position, size, color);
  Button& b = button.EnsureButton();
  // An empty onClick is not registered, because calling an empty std::function throws
  // std::bad_function_call.
  if (onClick) b.AddListener(std::move(onClick));
  AddLabel(button, "Label", text, {0, 0}, size, fontSize, {1, 1, 1, 1}, TextAlign::Center);
  return button;
}

Element& AddModalBackdrop(Element& parent, const std::string& name, Color color) {
  // Takes the fixed 1080 by 1920 reference size from the parent's {0, 0}, whatever size the parent
  // has.
  Element& backdrop = AddPanel(parent, name, {0, 0}, kReferenceSize, color);
  // Extend this pointer part when adding handlers: a second emplace would build a new one and lose
  // blocksPointer.
  backdrop.pointer.emplace().blocksPointer = true;
  return backdrop;
}

}  // namespace fw
