#pragma once
// A dropdown drawn as a list: a button that names the selected entry and, when tapped, opens the
// entries over the screen as a list of rows, which scrolls when they do not all fit.
//
//   Element& picker = AddDropdown(panel, "DropdownSeria", {640, 660}, {380, 96}, style);
//   picker.dropdown->AddOptions({"1", "2"});   // the Dropdown part holds the entries and the value
//
// The list opens below the button, or above it when there is no room below, and closes when an
// entry is picked, on a tap outside it, on Escape or when the button stops being shown. While it is
// open: a tap on a row picks it, drags and the wheel scroll it, Up and Down move the highlight
// (Home, End to the ends), Return or Space pick the highlighted entry; these keys are the list's
// alone. Picking runs the dropdown's change handler (Dropdown::SetValue), unless it is the value
// already chosen.
//
// Names: the list is "<name>List" (a tap on it outside the rows closes it), its scroll view
// "<name>Scroll", the rows "<name>Option0", "<name>Option1", ... each with a "Label".
#include <functional>
#include <string>

#include "platform/element.h"
#include "platform/runtime.h"

namespace fw {

struct DropdownStyle {
  std::string prefix;   // the button reads "<prefix> <entry>" ("<prefix> —" with none)
  float fontSize = 36;  // the button's and the rows' captions
  Color button{0.55f, 0.45f, 0.62f, 1};
  Color caption{1, 1, 1, 1};
  Color list{0.98f, 0.95f, 0.97f, 1};        // the list's backing, around the rows
  Color row{1, 1, 1, 1};                     // an entry
  Color chosen{0.93f, 0.84f, 0.95f, 1};      // the entry now selected
  Color highlighted{0.86f, 0.3f, 0.45f, 1};  // the entry the keys point at
  Color rowText{0.3f, 0.12f, 0.35f, 1};
  Color highlightedText{1, 1, 1, 1};
  Color shade{0, 0, 0, 0.3f};  // over the screen while the list is open
  float rowHeight = 96;
  int visibleRows = 5;  // more entries scroll
  float listWidth = 0;  // 0: the button's width; a wider list stays on the screen
};

class DropdownList : public Component {
 public:
  DropdownStyle style;
  // Called for each row made when the list opens, after its caption: a screen adds what its
  // entries show besides (a picture, a second line). The row's "Label" holds the caption.
  std::function<void(Element& row, int index)> decorateRow;

  void Open();
  void Close();
  bool IsOpen() const;
  // Picks entry `index` (the change handler runs when it differs) and closes the list.
  void Pick(int index);
  int Highlighted() const { return highlighted_; }
  // The list's elements (children of the screen's root while open).
  Element* List() const { return list_.Get(); }
  Element* Rows() const;

  // The button's caption follows the value, which code may set too.
  void Update(float dt) override;
  void OnDestroy() override;

  std::string Caption() const;

 private:
  void Keys();
  void Highlight(int index);
  void ShowHighlighted();

  ElementHandle list_;
  PollerToken keys_;
  int highlighted_ = -1;
};

// A dropdown button with its list: a panel in the style's button colour with a centred "Label",
// the Dropdown part (empty) and the DropdownList component.
Element& AddDropdown(Element& parent, const std::string& name, Vec2 position, Vec2 size, DropdownStyle style);

}  // namespace fw
