#pragma once
// The frame loop in a browser page and the page's part of input. The browser forbids a loop that
// blocks: a frame runs per animation frame while something moves, and at rest the loop stops
// until the next frame asked for, an input event, a finished transfer or the page's timer wakes
// it (as the native loop waits for events).
//
// The page (web/fablewick.js) calls in for what SDL's browser backend lacks:
// - a tap runs a frame at once, inside the browser's gesture, so a text field it focuses can
//   open the phone's keyboard (a hidden <input>) and full screen can be asked for;
// - the hidden input's text replaces the focused field's text, Enter ends the edit;
// - the phone's back gesture (a history entry of the page) is Escape.
//
// For tests and tools the page also reads the screen (window.fablewick in page.js): where an
// element is shown, its text, the visible texts (as the automation's dump), the device id.
#include <string>

namespace fw {

class Runtime;
class Window;
class WebStorage;

class WebPage {
 public:
  WebPage(Runtime& runtime, Window& window, WebStorage* storage);
  ~WebPage();
  WebPage(const WebPage&) = delete;
  WebPage& operator=(const WebPage&) = delete;

  // Starts the loop; returns at once (the browser calls the frames).
  void Run();

  // From the page.
  void Wake();
  void Tap();
  void FieldText(const std::string& utf8);
  void Key(const std::string& name);
  // JSON {"x","y","width","height"} in window pixels of a shown element, else "null".
  std::string Find(const std::string& nameOrPath);
  std::string TextOf(const std::string& nameOrPath);  // "" when none
  std::string Texts();                                // JSON array of the visible texts
  std::string DeviceId();

 private:
  static void Frame(void* self);
  void FrameNow();
  void AfterFrame();

  Runtime& runtime_;
  Window& window_;
  WebStorage* storage_;
  bool paused_ = false;
  bool woken_ = false;
  long timeout_ = 0;
  bool keyboardShown_ = false;
};

}  // namespace fw
