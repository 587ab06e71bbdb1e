// The dropdown list: opens over the screen, picks by tap and keys, scrolls within its ends, and
// closes on an outside tap, Escape, a pick or when its button goes.
#include "platform/dropdown_list.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "platform/input_router.h"
#include "platform/layout.h"
#include "platform/runtime.h"

namespace fw {
namespace {

// Reads Escape as a screen's own shortcut would, after the list had its chance.
class EscapeWatcher : public Component {
 public:
  int seen = 0;
  void Update(float) override {
    if (Runtime::Current().keyboard.GetKeyDown("escape")) ++seen;
  }
};

class DropdownListTest : public ::testing::Test {
 protected:
  DropdownListTest() {
    AddPanel(rt.ScreenRoot(), "Background", {0, 0}, kReferenceSize, {1, 1, 1, 1});
    watcher = &rt.ScreenRoot().AddChild("Watcher").AddComponent<EscapeWatcher>();
    panel = &AddBox(rt.ScreenRoot(), "Panel", {0, 0}, kReferenceSize);
  }
  // A picker at `y` with `count` entries "A0", "A1", ...; picks are recorded.
  Element& Picker(float y, int count, int visibleRows = 5) {
    DropdownStyle style;
    style.prefix = "Пункт";
    style.rowHeight = 100;
    style.visibleRows = visibleRows;
    Element& picker = AddDropdown(*panel, "Picker", {600, y}, {400, 100}, style);
    for (int i = 0; i < count; ++i) picker.dropdown->options.push_back("A" + std::to_string(i));
    picker.dropdown->onValueChanged = [this](int v) { picks.push_back(v); };
    rt.RunFrame();
    return picker;
  }
  bool Run(const std::string& script) {
    std::istringstream in(script);
    bool ok = automation.Run(in);
    if (!ok) ADD_FAILURE() << automation.error();
    return ok;
  }
  DropdownList& List(Element& picker) { return *picker.GetComponent<DropdownList>(); }
  std::string Caption(Element& picker) { return picker.Child(0)->text->text; }
  Element* Rows(Element& picker) { return List(picker).Rows(); }
  Rect View(Element& picker) { return Rows(picker)->parent()->WorldRect(); }
  // The rows' top relative to the view's inside: 0 at the start, negative scrolled down.
  float Scrolled(Element& picker) { return Rows(picker)->position.y - 8; }

  Runtime rt;
  InputRouter input{rt};
  Automation automation{{.runtime = &rt, .input = &input}};
  EscapeWatcher* watcher = nullptr;
  Element* panel = nullptr;
  std::vector<int> picks;
};

TEST_F(DropdownListTest, ATapOpensTheListOverTheScreenAndARowPicksItsEntry) {
  Element& picker = Picker(300, 3);
  EXPECT_EQ(Caption(picker), "Пункт A0 ▾");
  ASSERT_TRUE(Run("click Picker\n"));
  ASSERT_TRUE(List(picker).IsOpen());
  // Over everything on the screen, the rows below the button, one per entry with its caption.
  EXPECT_EQ(List(picker).List()->parent(), &rt.ScreenRoot());
  EXPECT_EQ(List(picker).List()->SiblingIndex(), static_cast<int>(rt.ScreenRoot().ChildCount()) - 1);
  EXPECT_GT(View(picker).y, 400.0f);
  ASSERT_EQ(Rows(picker)->ChildCount(), 3u);
  EXPECT_EQ(Rows(picker)->Child(2)->Find("Label")->text->text, "Пункт A2");

  ASSERT_TRUE(Run("click PickerOption2\n"));
  EXPECT_FALSE(List(picker).IsOpen());
  EXPECT_EQ(picks, (std::vector<int>{2}));
  rt.RunFrame();
  EXPECT_EQ(Caption(picker), "Пункт A2 ▾");

  // The entry already chosen: the list closes, no change is reported.
  ASSERT_TRUE(Run("click Picker\nclick PickerOption2\n"));
  EXPECT_FALSE(List(picker).IsOpen());
  EXPECT_EQ(picks.size(), 1u);
}

TEST_F(DropdownListTest, AnOutsideTapOrEscapeClosesWithoutAPickAndTheKeyIsTheListsAlone) {
  Element& picker = Picker(300, 3);
  // A tap beside the rows (on the shade over the background) closes the list; the background
  // under it is not reached.
  ASSERT_TRUE(Run("click Picker\n"));
  input.PointerDown({100, 1500});
  input.PointerUp({100, 1500});
  EXPECT_FALSE(List(picker).IsOpen());
  // A tap on the button itself while open lands on the shade: it closes too.
  ASSERT_TRUE(Run("click Picker\n"));
  Rect button = picker.WorldRect();
  input.PointerDown({button.x + 10, button.y + 10});
  input.PointerUp({button.x + 10, button.y + 10});
  EXPECT_FALSE(List(picker).IsOpen());

  ASSERT_TRUE(Run("click Picker\nkey Escape\n"));
  EXPECT_FALSE(List(picker).IsOpen());
  EXPECT_EQ(watcher->seen, 0) << "Escape closed the list and reached the screen too";
  ASSERT_TRUE(Run("key Escape\n"));
  EXPECT_EQ(watcher->seen, 1) << "with the list closed, Escape is the screen's";
  EXPECT_TRUE(picks.empty());
}

TEST_F(DropdownListTest, KeysMoveTheHighlightAndPick) {
  Element& picker = Picker(300, 4);
  picker.dropdown->SetValueWithoutNotify(1);
  struct Case {
    const char* keys;
    int picked;
  };
  // Each opens on the chosen entry.
  const Case cases[] = {{"Down Return", 2}, {"Up Up Up Space", 0}, {"End Return", 3}, {"Home Down Return", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    picks.clear();
    ASSERT_TRUE(Run("click Picker\n"));
    EXPECT_EQ(List(picker).Highlighted(), picker.dropdown->Value());
    std::istringstream keys(c.keys);
    for (std::string key; keys >> key;) ASSERT_TRUE(Run("key " + key + "\n"));
    EXPECT_FALSE(List(picker).IsOpen());
    EXPECT_EQ(picker.dropdown->Value(), c.picked);
  }
}

TEST_F(DropdownListTest, ManyEntriesScrollByWheelDragAndKeysButNeverPastTheirEnds) {
  Element& picker = Picker(200, 12, 5);
  ASSERT_TRUE(Run("click Picker\n"));
  const Rect view = View(picker);
  EXPECT_FLOAT_EQ(view.h, 5 * 100 + 16);
  const float lowest = -(12 - 5) * 100.0f;
  // The wheel: down two notches, then far past the end, then far past the start.
  ASSERT_TRUE(Run("wheel PickerScroll -2\n"));
  EXPECT_FLOAT_EQ(Scrolled(picker), -240);
  ASSERT_TRUE(Run("wheel PickerScroll -20\n"));
  EXPECT_FLOAT_EQ(Scrolled(picker), lowest);
  EXPECT_TRUE(Run("click PickerOption11\n")) << "the last entry can be reached";
  EXPECT_EQ(picker.dropdown->Value(), 11);

  ASSERT_TRUE(Run("click Picker\n"));
  EXPECT_FLOAT_EQ(Scrolled(picker), lowest) << "opens with the chosen entry in view";
  ASSERT_TRUE(Run("wheel PickerScroll 30\n"));
  EXPECT_FLOAT_EQ(Scrolled(picker), 0);
  // A fling down: inertia carries the rows, and stops at the end.
  ASSERT_TRUE(Run("drag PickerScroll 0 -400\nseconds 3\n"));
  EXPECT_FLOAT_EQ(Scrolled(picker), lowest);
  // The keys bring the highlight into view: Home scrolls to the top.
  ASSERT_TRUE(Run("key Home\n"));
  EXPECT_FLOAT_EQ(Scrolled(picker), 0);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(Run("key Down\n"));
  EXPECT_EQ(List(picker).Highlighted(), 6);
  EXPECT_FLOAT_EQ(Scrolled(picker), -200) << "row 6 just inside the view's bottom";
  ASSERT_TRUE(Run("key Return\n"));
  EXPECT_EQ(picker.dropdown->Value(), 6);
  // A row scrolled out of the view cannot be tapped where it would be: the tap lands beside the
  // list and closes it.
  ASSERT_TRUE(Run("click Picker\n"));
  const Rect hidden = Rows(picker)->Child(0)->WorldRect();
  ASSERT_LT(hidden.y + hidden.h, View(picker).y);
  input.PointerDown({hidden.x + 50, hidden.y + 50});
  input.PointerUp({hidden.x + 50, hidden.y + 50});
  EXPECT_FALSE(List(picker).IsOpen());
  EXPECT_EQ(picker.dropdown->Value(), 6);
}

TEST_F(DropdownListTest, OpensAboveWithoutRoomBelowAndStaysOnTheScreen) {
  Element& picker = Picker(1700, 3);
  List(picker).style.listWidth = 900;
  ASSERT_TRUE(Run("click Picker\n"));
  const Rect view = View(picker);
  EXPECT_LE(view.y + view.h, picker.WorldRect().y);
  EXPECT_GE(view.x, 0);
  EXPECT_LE(view.x + view.w, kReferenceSize.x);
}

TEST_F(DropdownListTest, NothingToOpenWithoutEntriesAndTheListGoesWithItsButton) {
  Element& empty = Picker(300, 0);
  EXPECT_EQ(Caption(empty), "Пункт —");
  ASSERT_TRUE(Run("click Picker\n"));
  EXPECT_FALSE(List(empty).IsOpen());
  empty.dropdown->options = {"A0", "A1"};
  ASSERT_TRUE(Run("click Picker\n"));
  ASSERT_TRUE(List(empty).IsOpen());
  // Entries changed under the open list: it closes rather than pick by stale rows.
  empty.dropdown->options.push_back("A2");
  rt.RunFrame();
  EXPECT_FALSE(List(empty).IsOpen());
  // The panel of the button hidden: the list goes with it.
  ASSERT_TRUE(Run("click Picker\n"));
  panel->SetActive(false);
  rt.RunFrame();
  EXPECT_FALSE(List(empty).IsOpen());
  panel->SetActive(true);
  // The button destroyed: the list that moved to the screen's root goes too.
  ElementHandle list = List(empty).List()->handle();
  Destroy(&empty);
  rt.RunFrames(2);
  EXPECT_FALSE(list.Get());
}

}  // namespace
}  // namespace fw
