#include "platform/input_router.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime.h"

namespace fw {
namespace {

class InputRouterTest : public ::testing::Test {
 protected:
  Element& Box(Element& parent, const std::string& name, Rect r) {
    Element& e = parent.AddChild(name);
    e.position = {r.x, r.y};
    e.size = {r.w, r.h};
    return e;
  }
  Element& ButtonBox(Element& parent, const std::string& name, Rect r) {
    Element& e = Box(parent, name, r);
    e.EnsureButton().AddListener([this, name] { clicks.push_back(name); });
    return e;
  }
  void Tap(Vec2 p) {
    input.PointerDown(p);
    input.PointerUp(p);
  }

  Runtime rt;
  InputRouter input{rt};
  std::vector<std::string> clicks;
};

TEST_F(InputRouterTest, ClickGoesToTheTopmostActiveButtonUnderThePointer) {
  ButtonBox(rt.ScreenRoot(), "Back", {0, 0, 500, 500});
  Element& front = ButtonBox(rt.ScreenRoot(), "Front", {100, 100, 200, 200});
  Element& label = Box(front, "Label", {0, 0, 200, 200});  // no handler: the button behind gets it
  label.EnsureText().text = "x";
  Tap({150, 150});
  Tap({50, 50});
  front.SetActive(false);
  Tap({150, 150});
  front.SetActive(true);
  front.button->interactable = false;
  Tap({150, 150});  // a disabled button still takes the press; nothing clicks
  EXPECT_EQ(clicks, (std::vector<std::string>{"Front", "Back", "Back"}));
}

TEST_F(InputRouterTest, ModalBackgroundAbsorbsPresses) {
  ButtonBox(rt.ScreenRoot(), "Menu", {0, 0, 500, 500});
  Element& modal = Box(rt.ScreenRoot(), "Modal", {0, 0, 1080, 1920});
  modal.pointer.emplace();
  Tap({50, 50});
  EXPECT_TRUE(clicks.empty());
  EXPECT_EQ(input.HitTest({50, 50}), &modal);
}

TEST_F(InputRouterTest, ReleaseAwayFromThePressedButtonDoesNotClick) {
  ButtonBox(rt.ScreenRoot(), "A", {0, 0, 100, 100});
  ButtonBox(rt.ScreenRoot(), "B", {500, 0, 100, 100});
  input.PointerDown({50, 50});
  input.PointerUp({550, 50});
  EXPECT_TRUE(clicks.empty());
}

TEST_F(InputRouterTest, DragMovesScrollContentAndCancelsTheClick) {
  Element& view = Box(rt.ScreenRoot(), "View", {0, 0, 1080, 800});
  view.scroll.emplace();
  view.scroll->horizontal = false;
  Element& content = Box(view, "Content", {0, 0, 1080, 3000});
  ButtonBox(content, "Card", {0, 0, 1080, 400});

  input.PointerDown({500, 300});
  input.PointerMove({505, 290});  // under the threshold: still a tap
  EXPECT_EQ(content.position.y, 0);
  input.PointerMove({500, 200});
  input.PointerMove({500, 150});
  input.PointerUp({500, 150});
  EXPECT_EQ(content.position.y, -150);
  EXPECT_EQ(content.position.x, 0);  // horizontal motion is off
  EXPECT_EQ(view.scroll->offset.y, -150);
  EXPECT_TRUE(clicks.empty());

  // A scrolled-out part of the content is not clickable through the view's edge.
  Element& far = ButtonBox(content, "Far", {0, 1000, 1080, 400});
  (void)far;
  Tap({500, 900});  // the window below the view: "Far" is there but clipped by the view
  EXPECT_TRUE(clicks.empty());
}

TEST_F(InputRouterTest, PointerPartGetsDragDeltas) {
  Element& handle = Box(rt.ScreenRoot(), "Handle", {0, 0, 200, 200});
  std::vector<Vec2> deltas;
  bool began = false, ended = false;
  handle.pointer.emplace();
  handle.pointer->onBeginDrag = [&](Vec2) { began = true; };
  handle.pointer->onDrag = [&](Vec2 d) { deltas.push_back(d); };
  handle.pointer->onEndDrag = [&](Vec2) { ended = true; };
  input.PointerDown({100, 100});
  input.PointerMove({130, 100});
  input.PointerMove({140, 90});
  input.PointerUp({140, 90});
  EXPECT_TRUE(began);
  EXPECT_TRUE(ended);
  ASSERT_EQ(deltas.size(), 2u);
  EXPECT_EQ(deltas[0], (Vec2{30, 0}));
  EXPECT_EQ(deltas[1], (Vec2{10, -10}));
}

TEST_F(InputRouterTest, TypingReachesTheFocusedFieldOnly) {
  Element& name = Box(rt.ScreenRoot(), "Name", {0, 0, 500, 100});
  name.input.emplace();
  name.input->characterLimit = 5;
  std::vector<std::string> changes;
  std::string ended;
  name.input->onValueChanged = [&](const std::string& v) { changes.push_back(v); };
  name.input->onEndEdit = [&](const std::string& v) { ended = v; };

  input.TextInput("ignored");  // nothing focused yet
  EXPECT_EQ(name.input->text, "");
  Tap({50, 50});
  ASSERT_EQ(input.Focused(), &name);
  input.TextInput("Аня");
  input.Key("Backspace");    // one letter, not one byte
  input.TextInput("лиса!");  // cut at the limit of 5 letters
  EXPECT_EQ(name.input->text, "Анлис");
  EXPECT_EQ(changes, (std::vector<std::string>{"Аня", "Ан", "Анлис"}));
  input.Key("Return");
  EXPECT_EQ(ended, "Анлис");
  EXPECT_EQ(input.Focused(), nullptr);
}

TEST_F(InputRouterTest, PressedElementDestroyedBeforeReleaseIsForgotten) {
  Element& b = ButtonBox(rt.ScreenRoot(), "Gone", {0, 0, 100, 100});
  input.PointerDown({50, 50});
  DestroyImmediate(&b);
  input.PointerUp({50, 50});
  EXPECT_TRUE(clicks.empty());
}

// The new screen puts a button where the pressed one was (possibly at its address): a release
// there is no click, and a drag begun on the old screen moves nothing on the new one.
TEST_F(InputRouterTest, APressHeldAcrossAScreenChangeClicksNothingOnTheNewScreen) {
  std::vector<Vec2> dragged;
  for (int index : {0, 1})
    rt.RegisterScreen(index, "screen" + std::to_string(index), [this, &dragged, index](Element& root) {
      Element& list = Box(root, "List" + std::to_string(index), {0, 0, 1080, 1920});
      list.pointer.emplace().onDrag = [&dragged](Vec2 delta) { dragged.push_back(delta); };
      ButtonBox(list, "Button" + std::to_string(index), {0, 0, 500, 500});
    });
  rt.LoadScreen(0);
  for (bool drag : {false, true}) {
    SCOPED_TRACE(drag ? "drag" : "tap");
    rt.LoadScreen(0);
    input.PointerDown({100, 100});
    rt.LoadScreen(1);
    if (drag) input.PointerMove({300, 300});
    input.PointerUp({100, 100});
    EXPECT_TRUE(clicks.empty());
    EXPECT_TRUE(dragged.empty());
  }
  Tap({100, 100});  // the new screen's button works
  EXPECT_EQ(clicks, (std::vector<std::string>{"Button1"}));
}

TEST_F(InputRouterTest, KeysAreSeenForOneFrame) {
  input.Key("Escape");
  rt.RunFrame();
  EXPECT_TRUE(input.KeyDown("Escape"));
  rt.RunFrame();
  EXPECT_FALSE(input.KeyDown("Escape"));
}

}  // namespace
}  // namespace fw
