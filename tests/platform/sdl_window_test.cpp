#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/picture_worker.h"
#include "platform/sdl/renderer_cache.h"
#include "platform/sdl/window.h"

namespace fw {
namespace {

// Window pixel (x, y) of a capture, as {r, g, b}.
std::array<int, 3> PixelAt(const Image& shot, int x, int y) {
  const uint8_t* p = &shot.pixels[(static_cast<std::size_t>(y) * shot.width + x) * 4];
  return {p[0], p[1], p[2]};
}

void ExpectNear(std::array<int, 3> got, std::array<int, 3> want, const char* where) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 3) << where << " channel " << i;
}

class WindowTest : public ::testing::Test {
 protected:
  Runtime rt;
  Window window{rt, {.headless = true}};
};

TEST_F(WindowTest, PictureIsTintedAndBlendedWhereTheTreePutsIt) {
  ASSERT_TRUE(window.Ok()) << window.Error();
  // Left half red, right half blue, so a mirrored or misplaced copy shows.
  auto image = Image::Make(4, 2, 0xff0000ff);
  for (int y = 0; y < 2; ++y)
    for (int x = 2; x < 4; ++x) {
      uint8_t* p = &image->pixels[(y * 4 + x) * 4];
      p[0] = 0, p[2] = 255;
    }
  Element& holder = rt.ScreenRoot().AddChild("Holder");
  holder.size = {1080, 1920};
  holder.alpha = 0.5f;
  Element& e = holder.AddChild("Picture");
  e.position = {200, 400};  // window (100, 200) at half scale
  e.size = {400, 200};      // window 200 x 100
  e.EnsurePicture().image = image;
  e.picture->color = {1, 0.5f, 1, 1};

  ImagePtr shot = window.Capture();
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->width, 540);
  ASSERT_EQ(shot->height, 960);
  // Colour times tint times alpha 0.5 over black.
  ExpectNear(PixelAt(*shot, 140, 250), {128, 0, 0}, "left half");
  ExpectNear(PixelAt(*shot, 260, 250), {0, 0, 128}, "right half");
  ExpectNear(PixelAt(*shot, 95, 250), {0, 0, 0}, "left of the picture");
  ExpectNear(PixelAt(*shot, 200, 305), {0, 0, 0}, "below the picture");

  // Half filled: the right half goes.
  e.picture->fillAmount = 0.5f;
  shot = window.Capture();
  ExpectNear(PixelAt(*shot, 140, 250), {128, 0, 0}, "filled part");
  ExpectNear(PixelAt(*shot, 260, 250), {0, 0, 0}, "unfilled part");

  // Inactive elements are not drawn.
  e.SetActive(false);
  shot = window.Capture();
  ExpectNear(PixelAt(*shot, 140, 250), {0, 0, 0}, "inactive");
}

// A picture is scaled once and then copied; one that is being resized is scaled by the renderer
// until it keeps its size. The copy must draw the very pixels the renderer's own scaling drew, and follow the picture's
// changes of pixels and size.
TEST_F(WindowTest, PictureScaledOnceDrawsTheSamePixelsAndFollowsChanges) {
  ASSERT_TRUE(window.Ok()) << window.Error();
  Element& under = rt.ScreenRoot().AddChild("Under");
  under.size = {1080, 1920};
  under.EnsurePicture().color = {0.2f, 0.6f, 0.3f, 1};
  // Colours and alpha vary from pixel to pixel, so filtering and blending both show.
  auto image = Image::Make(37, 23);
  for (std::size_t i = 0; i < image->pixels.size(); ++i) image->pixels[i] = static_cast<uint8_t>(i * 37 % 256);
  auto solid = Image::Make(19, 11, 0xff0000ff);  // opaque: drawn without blending
  Element& e = rt.ScreenRoot().AddChild("Picture");
  e.position = {101.3f, 203.7f};
  e.size = {613.1f, 311.9f};
  e.EnsurePicture().image = image;
  e.picture->color = {1, 0.8f, 0.9f, 0.9f};
  Element& mirrored = rt.ScreenRoot().AddChild("Mirrored");
  mirrored.position = {900, 1500};
  mirrored.size = {-500.5f, 300};
  mirrored.EnsurePicture().image = image;
  Element& back = rt.ScreenRoot().AddChild("Solid");
  back.position = {50, 1000};
  back.size = {777.7f, 333.3f};
  back.EnsurePicture().image = solid;

  // A new size every draw: the renderer scales them; then the copies at the last size.
  ASSERT_TRUE(window.Capture());
  e.size.x += 1, mirrored.size.x -= 1, back.size.x += 1;
  ImagePtr scaledByRenderer = window.Capture();
  ASSERT_TRUE(scaledByRenderer);
  for (int draw = 0; draw < 2; ++draw) {
    ImagePtr copied = window.Capture();
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->pixels == scaledByRenderer->pixels) << "draw " << draw;
  }

  // New pixels in the same picture: the next draw shows them.
  std::fill(image->pixels.begin(), image->pixels.end(), 255);
  ++image->version;
  ImagePtr shot = window.Capture();
  ExpectNear(PixelAt(*shot, 200, 180), {235, 199, 215}, "changed picture");  // white tinted, 0.9 over green
  // A new size: the picture covers the new area, on the first draw at it and after.
  e.size = {200, 100};
  for (int draw = 0; draw < 2; ++draw) {
    shot = window.Capture();
    ExpectNear(PixelAt(*shot, 100, 125), {235, 199, 215}, "inside the new size");
    ExpectNear(PixelAt(*shot, 200, 180), {51, 153, 77}, "outside the new size");
  }
}

// A picture kept at the size the window draws it (scaled once, as the picture worker keeps a
// decoded one) draws exactly what the full picture drew, also mirrored, faded and tinted. Layout
// goes by the size it came at.
TEST_F(WindowTest, APictureKeptAtItsDrawnSizeDrawsWhatTheFullOneDrew) {
  ASSERT_TRUE(window.Ok()) << window.Error();
  ASSERT_FLOAT_EQ(window.PictureScale(), 0.5f);
  Element& under = rt.ScreenRoot().AddChild("Under");
  under.size = {1080, 1920};
  under.EnsurePicture().color = {0.2f, 0.6f, 0.3f, 1};
  auto full = Image::Make(201, 121);
  for (std::size_t i = 0; i < full->pixels.size(); ++i) full->pixels[i] = static_cast<uint8_t>(i * 37 % 256);
  auto opaque = Image::Make(301, 99, 0x2040c0ff);
  for (std::size_t i = 0; i < opaque->pixels.size(); ++i)
    if (i % 4 != 3) opaque->pixels[i] = static_cast<uint8_t>(i * 13 % 256);
  struct Shown {
    Element* element;
    ImagePtr full;
  };
  std::vector<Shown> shown;
  auto add = [&](const char* name, const ImagePtr& image, Vec2 at, bool mirrored, Color color) {
    Element& e = rt.ScreenRoot().AddChild(name);
    e.position = at;
    e.EnsurePicture().image = image;
    e.SetNativeSize();  // as the stage's layers are sized
    if (mirrored) e.size.x = -e.size.x;
    e.picture->color = color;
    shown.push_back({&e, image});
  };
  add("Plain", full, {101.3f, 203.7f}, false, {1, 1, 1, 1});
  add("Tinted", full, {400, 900.5f}, false, {1, 0.8f, 0.9f, 0.7f});
  add("Mirrored", full, {900.25f, 1300}, true, {1, 1, 1, 1});
  add("Opaque", opaque, {33, 1600}, false, {1, 1, 1, 1});
  ImagePtr wholly = window.Capture();
  ASSERT_TRUE(wholly);
  for (Shown& s : shown) {
    const float scale = window.PictureScale();
    ImagePtr kept = ScalePicture(*s.full, PictureWorker::KeptSide(s.full->width, scale),
                                 PictureWorker::KeptSide(s.full->height, scale));
    ASSERT_TRUE(kept);
    kept->sourceWidth = s.full->width;
    kept->sourceHeight = s.full->height;
    s.element->picture->image = kept;
    const Vec2 size = s.element->size;
    s.element->SetNativeSize();
    if (size.x < 0) s.element->size.x = -s.element->size.x;
    EXPECT_EQ(s.element->size, size);
  }
  ImagePtr kept = window.Capture();
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->pixels == wholly->pixels);
}

// After the first draw only what changed is redrawn; every such frame must equal the same tree
// drawn whole (a window event makes the next draw a whole one).
void RedrawOnlyWhatChanged(Runtime& rt, Window& window) {
  auto gradient = Image::Make(64, 48);
  for (std::size_t i = 0; i < gradient->pixels.size(); ++i) gradient->pixels[i] = static_cast<uint8_t>(i * 7 % 256);
  Element& bg = rt.ScreenRoot().AddChild("Background");
  bg.size = {1080, 1920};
  bg.EnsurePicture().image = Image::Make(27, 48, 0xff8040ff);
  Element& panel = rt.ScreenRoot().AddChild("Panel");
  panel.position = {100.5f, 300.25f};
  panel.size = {700, 500};
  panel.EnsurePicture().color = {0, 0, 0.3f, 0.6f};
  Element& label = panel.AddChild("Label");
  label.size = {700, 500};
  Text& t = label.EnsureText();
  t.text = "Первая строка";
  t.color = {1, 1, 1, 1};
  t.fontSize = 50;
  Element& figure = rt.ScreenRoot().AddChild("Figure");
  figure.position = {500.3f, 250.7f};
  figure.size = {333.3f, 444.4f};
  figure.EnsurePicture().image = gradient;
  Element& view = rt.ScreenRoot().AddChild("View");
  view.position = {0, 1200};
  view.size = {600, 200};
  view.scroll.emplace();
  Element& inside = view.AddChild("Inside");
  inside.position = {-50, 100};
  inside.size = {400, 300};
  inside.EnsurePicture().image = gradient;

  auto wholeDraw = [&] {
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = SDL_WINDOWEVENT_EXPOSED;
    SDL_PushEvent(&ev);
    SDL_FlushEvent(SDL_WINDOWEVENT);
    return window.Capture();
  };
  ImagePtr first = window.Capture();
  ASSERT_TRUE(first);
  ExpectNear(PixelAt(*first, 5, 5), {255, 128, 64}, "the background");
  std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"a new label", [&] { t.text = "Вторая, длиннее первой строка"; }},
      {"a moved figure",
       [&] {
         figure.position = {520.9f, 260.1f};
       }},
      {"a fading panel", [&] { panel.alpha = 0.4f; }},
      {"scrolled content",
       [&] {
         inside.position = {-30, 60};
       }},
      {"a hidden figure", [&] { figure.SetActive(false); }},
      {"a new picture under others", [&] { bg.picture->image = gradient; }},
      {"nothing", [] {}},
  };
  for (auto& [what, change] : changes) {
    change();
    ImagePtr partly = window.Capture();
    ImagePtr whole = wholeDraw();
    ASSERT_TRUE(partly && whole);
    EXPECT_TRUE(partly->pixels == whole->pixels) << what;
  }
}

// The software renderer keeps the last frame in the window; accelerated ones in a texture.
TEST(WindowDrawTest, RedrawingOnlyWhatChangedGivesTheWholeDrawsPixels) {
  for (bool inTexture : {false, true}) {
    SCOPED_TRACE(inTexture ? "frame kept in a texture" : "frame kept in the window");
    Runtime rt;
    Window window{rt, {.headless = true, .frameInTexture = inTexture}};
    ASSERT_TRUE(window.Ok()) << window.Error();
    RedrawOnlyWhatChanged(rt, window);
  }
}

TEST_F(WindowTest, TextStaysInsideItsRect) {
  ASSERT_TRUE(window.Ok()) << window.Error();
  Element& e = rt.ScreenRoot().AddChild("Label");
  e.position = {100, 100};
  e.size = {400, 120};
  Text& t = e.EnsureText();
  t.text = "Длинная строка текста, которая не помещается в одну строку и переносится дальше";
  t.color = {1, 1, 1, 1};
  t.fontSize = 40;
  ImagePtr shot = window.Capture();
  ASSERT_TRUE(shot);
  int inside = 0, outside = 0;
  for (int y = 0; y < shot->height; ++y)
    for (int x = 0; x < shot->width; ++x) {
      bool lit = PixelAt(*shot, x, y)[0] > 40;
      bool in = x >= 50 && x < 250 && y >= 50 && y < 110;  // the rect at half scale
      (in ? inside : outside) += lit;
    }
  EXPECT_GT(inside, 200);
  EXPECT_LE(outside, 0);
}

TEST_F(WindowTest, DrawsOnlyWhenTheTreeChanges) {
  ASSERT_TRUE(window.Ok()) << window.Error();
  Element& e = rt.ScreenRoot().AddChild("Panel");
  e.size = {100, 100};
  e.EnsurePicture();
  rt.RunFrame();
  uint64_t drawn = window.drawCount();
  EXPECT_GE(drawn, 1u);
  rt.RunFrames(30);
  EXPECT_EQ(window.drawCount(), drawn) << "an unchanged tree was drawn again";
  e.picture->color.g = 0.2f;  // a plain field write, reported to no one
  rt.RunFrames(5);
  EXPECT_EQ(window.drawCount(), drawn + 1);
  // A running clip draws every frame it runs.
  e.EnsureAnimator().clips["Fade"].tweens = {{TweenProperty::Alpha, 1, 0, 0.5f, 0}};
  e.animator->Play("Fade");
  rt.RunSeconds(1);
  EXPECT_GE(window.drawCount(), drawn + 25);
}

// Nothing reports a change: each field the renderer draws must count on its own.
TEST_F(WindowTest, EveryDrawnFieldCountsAsAChange) {
  ASSERT_TRUE(window.Ok()) << window.Error();
  struct Case {
    const char* what;
    std::function<void(Element& box)> change;
  };
  const Case cases[] = {
      {"bold", [](Element& e) { e.text->bold = true; }},
      {"alignment", [](Element& e) { e.text->align = TextAlign::Right; }},
      {"margin", [](Element& e) { e.text->marginTop = 10; }},
      {"least height", [](Element& e) { e.text->minHeight = 300; }},
      {"kept aspect", [](Element& e) { e.picture->preserveAspect = true; }},
      {"hint", [](Element& e) { e.input->hint = "имя"; }},
      {"sibling order", [](Element& e) { e.SetAsFirstSibling(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rt.ScreenRoot().AddChild("Before");
    Element& e = rt.ScreenRoot().AddChild("Box");
    e.size = {200, 100};
    e.EnsurePicture();
    e.EnsureText().text = "Текст";
    e.input.emplace();
    rt.RunFrame();
    uint64_t drawn = window.drawCount();
    c.change(e);
    rt.RunFrames(3);
    EXPECT_EQ(window.drawCount(), drawn + 1);
    while (rt.ScreenRoot().ChildCount() > 0) DestroyImmediate(rt.ScreenRoot().Child(0));
  }
}

TEST_F(WindowTest, MouseAndTextEventsReachTheTree) {
  ASSERT_TRUE(window.Ok()) << window.Error();
  int clicks = 0;
  Element& button = rt.ScreenRoot().AddChild("Button");
  button.position = {0, 0};
  button.size = {400, 400};  // window (0..200, 0..200)
  button.EnsureButton().AddListener([&] { ++clicks; });
  Element& field = rt.ScreenRoot().AddChild("Field");
  field.position = {0, 1000};  // window y 500..550
  field.size = {1080, 100};
  field.input.emplace();
  auto mouse = [](Uint32 type, int x, int y) {
    SDL_Event ev{};
    ev.type = type;
    ev.button.button = SDL_BUTTON_LEFT;
    ev.button.x = x;
    ev.button.y = y;
    SDL_PushEvent(&ev);
  };
  mouse(SDL_MOUSEBUTTONDOWN, 150, 150);
  mouse(SDL_MOUSEBUTTONUP, 150, 150);
  mouse(SDL_MOUSEBUTTONDOWN, 300, 300);  // outside: nothing
  mouse(SDL_MOUSEBUTTONUP, 300, 300);
  mouse(SDL_MOUSEBUTTONDOWN, 100, 520);  // focuses the field
  mouse(SDL_MOUSEBUTTONUP, 100, 520);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::snprintf(text.text.text, sizeof text.text.text, "%s", "Ёж");
  SDL_PushEvent(&text);
  rt.RunFrame();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(field.input->text, "Ёж");
}

// A phone's touch: the first finger taps and drags; the mouse events SDL makes of a touch
// and a second finger press nothing.
TEST_F(WindowTest, TheFirstFingerIsThePointerAndTouchMiceAreIgnored) {
  ASSERT_TRUE(window.Ok()) << window.Error();
  int clicks = 0;
  Element& button = rt.ScreenRoot().AddChild("Button");
  button.size = {540, 960};  // the window's top left quarter: x < 0.5, y < 0.5
  button.EnsureButton().AddListener([&] { ++clicks; });
  auto finger = [](Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event ev{};
    ev.type = type;
    ev.tfinger.fingerId = id;
    ev.tfinger.x = x;
    ev.tfinger.y = y;
    SDL_PushEvent(&ev);
  };
  auto touchMouse = [](Uint32 type, int x, int y) {
    SDL_Event ev{};
    ev.type = type;
    ev.button.which = SDL_TOUCH_MOUSEID;
    ev.button.button = SDL_BUTTON_LEFT;
    ev.button.x = x;
    ev.button.y = y;
    SDL_PushEvent(&ev);
  };
  struct Case {
    const char* what;
    std::function<void()> events;
    int clicks;
  } cases[] = {
      {"a tap inside",
       [&] {
         finger(SDL_FINGERDOWN, 1, 0.25f, 0.25f);
         finger(SDL_FINGERUP, 1, 0.25f, 0.25f);
       },
       1},
      {"a tap outside",
       [&] {
         finger(SDL_FINGERDOWN, 1, 0.75f, 0.75f);
         finger(SDL_FINGERUP, 1, 0.75f, 0.75f);
       },
       0},
      {"pressed inside, moved and lifted outside",
       [&] {
         finger(SDL_FINGERDOWN, 1, 0.25f, 0.25f);
         finger(SDL_FINGERMOTION, 1, 0.75f, 0.75f);
         finger(SDL_FINGERUP, 1, 0.75f, 0.75f);
       },
       0},
      {"a tap with SDL's mouse copy of it",
       [&] {
         finger(SDL_FINGERDOWN, 1, 0.25f, 0.25f);
         touchMouse(SDL_MOUSEBUTTONDOWN, 135, 240);
         finger(SDL_FINGERUP, 1, 0.25f, 0.25f);
         touchMouse(SDL_MOUSEBUTTONUP, 135, 240);
       },
       1},
      {"a second finger lifted inside while the first holds outside",
       [&] {
         finger(SDL_FINGERDOWN, 1, 0.75f, 0.75f);
         finger(SDL_FINGERDOWN, 2, 0.25f, 0.25f);
         finger(SDL_FINGERUP, 2, 0.25f, 0.25f);
         finger(SDL_FINGERUP, 1, 0.75f, 0.75f);
       },
       0},
  };
  for (const Case& c : cases) {
    clicks = 0;
    c.events();
    rt.RunFrame();
    EXPECT_EQ(clicks, c.clicks) << c.what;
  }
}

TEST_F(WindowTest, ReferenceCoordinatesFollowTheFit) {
  ASSERT_TRUE(window.Ok()) << window.Error();
  Vec2 p = window.ToReference(270, 480);
  EXPECT_FLOAT_EQ(p.x, 540);
  EXPECT_FLOAT_EQ(p.y, 960);
}

}  // namespace
}  // namespace fw

namespace fw {
namespace {

// Asks for a frame `seconds` from each frame it runs in.
struct AsksForFrames : Component {
  double seconds = 0.02;
  void Update(float) override { Runtime::Current().WakeIn(seconds); }
};

// A window loop at rest waits for events with no end in sight here (an hour), so each of these
// returns only because the loop woke when it should: a frame asked for, a routine's timed wait,
// or a wake from another thread. A loop that missed one would hang the test. (Every Step here has
// a reason to end: a change to draw, or one of those.)
TEST(WindowLoopTest, AtRestTheLoopWakesForWhatWaitsOnTimeAndForOtherThreads) {
  Runtime rt({.clock = ClockMode::Real});
  Window window(rt, {.headless = true, .idleFrameSeconds = 3600, .settleSeconds = 0});
  ASSERT_TRUE(window.Ok()) << window.Error();
  window.Step();  // the first draw

  {
    SCOPED_TRACE("a frame asked for");
    rt.ScreenRoot().AddChild("Asks").AddComponent<AsksForFrames>();
    rt.RequestDraw();
    const uint64_t before = rt.FrameCount();
    for (int i = 0; i < 10; ++i) window.Step();
    EXPECT_EQ(rt.FrameCount(), before + 10);
    rt.ScreenRoot().Find("Asks")->GetComponent<AsksForFrames>()->seconds = 3600;
    window.Step();  // the last frame asked for: from here on the loop rests
  }
  {
    SCOPED_TRACE("a timed wait");
    struct Owner : Component {};
    auto& owner = rt.ScreenRoot().AddChild("Waits").AddComponent<Owner>();
    bool resumed = false;
    auto body = [](bool& done) -> Routine {
      co_await WaitSeconds(0.05);
      done = true;
    };
    owner.StartRoutine(body(resumed));
    rt.RequestDraw();
    for (int i = 0; i < 20 && !resumed; ++i) window.Step();
    EXPECT_TRUE(resumed);
  }
  {
    SCOPED_TRACE("a wake from another thread");
    std::thread other([&rt] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      rt.Wake();
    });
    const uint64_t before = rt.FrameCount();
    window.Step();
    other.join();
    EXPECT_EQ(rt.FrameCount(), before + 1);
  }
}

}  // namespace
}  // namespace fw
