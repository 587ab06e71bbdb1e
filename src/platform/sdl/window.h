#pragma once
// The SDL2 window: draws the active tree, turns window events into input for the router, and
// runs the real-clock loop. Headless mode draws the same tree with the offscreen video driver
// and the software renderer, for screenshots and scripted runs.
//
//   Window window(runtime, {.headless = true});
//   if (!window.Ok()) { ... window.Error() ... }
//   runtime.RunFrame();                       // draws (the window is the runtime's renderer)
//   ImagePtr shot = window.Capture();         // RGBA pixels of the window
//
// The tree is laid out in the reference resolution (1080x1920) and scaled to fit the window,
// centred with bars where the aspect differs.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/element.h"
#include "platform/image.h"
#include "platform/input_router.h"
#include "platform/runtime.h"
#include "platform/text_lines.h"

namespace fw {

struct WindowOptions {
  bool headless = false;
  int width = 540;
  int height = 960;
  std::string title = "Fablewick";
  std::string fontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  std::string boldFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  // On the real clock, once nothing has moved for settleSeconds, the loop waits for events up to
  // the next frame asked for (Runtime::WakeIn, a routine's timed wait), or a wake from another
  // thread; never longer than idleFrameSeconds, for whatever polls without asking.
  double idleFrameSeconds = 1;
  double settleSeconds = 0.05;  // frames at the full rate after the last change (chained routines)
  double framesPerSecond = 60;
  // Accelerated renderers keep the last frame in a texture for partial redraws (the software
  // renderer keeps it in the window); true: the software renderer does so too, for tests of that path.
  bool frameInTexture = false;
};

class Window : public Renderer, public Display, public TextMetrics {
 public:
  static constexpr float kReferenceWidth = 1080;
  static constexpr float kReferenceHeight = 1920;

  // Opens the window and becomes the runtime's renderer; registers the event poller.
  Window(Runtime& runtime, WindowOptions options = {});
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  bool Ok() const { return ok_; }
  const std::string& Error() const { return error_; }

  void Draw(Element& screenRoot, Element& persistentRoot) override;
  // Draws the current tree now and returns the window's pixels (RGBA); nullptr on failure.
  ImagePtr Capture();

  // Every text of a full draw now, where it was drawn, in window pixels: the element's box, the
  // clip of an enclosing scroll view (none: the whole window) and the bounds of the glyphs'
  // pixels. A text whose ink leaves its box is cut off on the screen.
  struct DrawnText {
    std::string path;  // element names from the root's child down
    std::string text;
    Rect box, ink;
    std::optional<Rect> clip;
  };
  std::vector<DrawnText> TextsDrawn();

  InputRouter& input() { return input_; }
  // Window pixels <-> reference coordinates.
  Vec2 ToReference(float windowX, float windowY) const;
  // Window pixels per reference pixel at the window's size now (pictures are kept at it).
  float PictureScale() const;

  // One iteration of the real-clock loop: waits for events (or the next frame's time), then
  // runs a frame. Used by Run and by visible scripted runs.
  void Step();
  // Step without the wait, for a loop that cannot block (the browser's): the seconds until the
  // next frame is due (0: now; up to idleFrameSeconds at rest), and a frame run now.
  double SecondsToNextFrame();
  void RunFrameNow();
  // Runs frames on the real clock until the runtime is asked to quit (window closed).
  void Run();

  uint64_t drawCount() const { return drawCount_; }

  // Full screen at the desktop's resolution (F11 toggles it); a headless window stays as it is.
  bool FullScreen() const override;
  void SetFullScreen(bool on) override;
  void ToggleFullScreen();
  // Told of every change of full screen (F11 or SetFullScreen), with the new state.
  std::function<void(bool)> onFullScreenChanged;

  // The letters of the window's fonts, in reference pixels: the runtime's text metrics while the
  // window is open, so long texts are split into pages as they will be drawn.
  float Advance(uint32_t letter, float fontSize, bool bold) override;
  float LineHeight(float fontSize, bool bold) override;
  // Lines of text laid out so far (each is measured letter by letter), for tests of the work a
  // long text costs.
  uint64_t linesLaidOut() const;

 private:
  struct Impl;
  void PollEvents();
  Runtime& runtime_;
  WindowOptions options_;
  InputRouter input_;
  std::unique_ptr<Impl> impl_;
  bool ok_ = false;
  std::string error_;
  uint64_t drawCount_ = 0;
  uint64_t lastDrawnAt_ = 0;     // drawCount_ when the last Step ran its frame
  double lastFrameSeconds_ = 0;  // steady clock, when the last Step ran its frame
  double lastBusySeconds_ = 0;   // steady clock, when the last Step found something moving
  std::shared_ptr<std::atomic<bool>> woken_ = std::make_shared<std::atomic<bool>>(false);
  uint32_t wakeEvent_ = 0;  // SDL event type of a wake
  PollerToken poller_;
};

// A message in a window of its own, waited on until the person closes it (before or without a
// Window); false when no window can be shown (no display).
bool ShowMessageWindow(const std::string& title, const std::string& text);

}  // namespace fw
