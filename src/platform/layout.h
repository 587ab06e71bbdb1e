#pragma once
// Builders for the small elements every screen layout is made of. Each adds one child to
// `parent` (at the end), sets only what its arguments name and returns it, so a layout can go on
// setting what is special to it (bold text, a pointer handler, an animator, ...).
//
//   Element& window = AddPanel(popup, "Window", {90, 560}, {900, 800}, kWindow);
//   AddLabel(window, "Title", "Тебе нравится?", {40, 40}, {820, 110}, 64, kInk, TextAlign::Center);
//   AddButton(window, "CloseButton", "Закрыть", {200, 560}, {500, 120}, 48, kAccent, [&] { ... });
#include <functional>
#include <string>

#include "platform/element.h"

namespace fw {

// The reference resolution the layouts are drawn for (see element.h).
inline constexpr Vec2 kReferenceSize{1080, 1920};

// A plain element with a place and a size: a holder for other elements.
Element& AddBox(Element& parent, const std::string& name, Vec2 position, Vec2 size);
Element& AddBox(Element& parent, const std::string& name, Rect place);

// A text element.
Element& AddLabel(Element& parent, const std::string& name, const std::string& text, Vec2 position, Vec2 size,
                  float fontSize, Color color, TextAlign align = TextAlign::Left, bool bold = false);
Element& AddLabel(Element& parent, const std::string& name, const std::string& text, Rect place, float fontSize,
                  Color color, TextAlign align = TextAlign::Left, bool bold = false);

// An element filled with one colour (its picture has no image).
Element& AddPanel(Element& parent, const std::string& name, Vec2 position, Vec2 size, Color color);
Element& AddPanel(Element& parent, const std::string& name, Rect place, Color color);

// A coloured panel with a button part and, as its only child, a white centred "Label" of the
// button's size. `onClick`, when given, is the button's first click action.
Element& AddButton(Element& parent, const std::string& name, const std::string& text, Vec2 position, Vec2 size,
                   float fontSize, Color color, std::function<void()> onClick = nullptr);

// A full-screen tinted panel that swallows every press while it is shown: the back of a popup.
Element& AddModalBackdrop(Element& parent, const std::string& name, Color color = {0, 0, 0, 0.55f});

}  // namespace fw
