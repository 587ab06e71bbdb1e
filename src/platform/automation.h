#pragma once
// Scripted runs for end-to-end tests and demos. One command a line:
//
//   wait-shown NAME [SECONDS]   run frames until the element is active (default 10 s)
//   click NAME-OR-PATH          press and release at the element's centre
//   type TEXT                   text into the focused field (the rest of the line)
//   key KEY                     a key ("Return", "Backspace", "Escape", ...)
//   drag NAME DX DY             press at the element's centre, move by DX,DY, release
//   wheel NAME NOTCHES          the mouse wheel over the element's centre (positive: away from
//                               the reader, the content moves down)
//   frames N                    run N frames
//   seconds S                   run frames for S seconds of clock time
//   dump [--all]                the visible texts in tree order, one a line (--all: also the
//                               faded-out and off-screen ones of active elements)
//   screenshot FILE             the screen as PNG
//
// Blank lines and lines starting with # are ignored. The first failure (unknown command,
// missing element, wait that times out) stops the script with "script:LINE: message".
// Input travels through the InputRouter like real pointer and key events.
#include <functional>
#include <iosfwd>
#include <string>

#include "platform/image.h"
#include "platform/input_router.h"
#include "platform/runtime.h"

namespace fw {

struct AutomationHost {
  Runtime* runtime = nullptr;
  InputRouter* input = nullptr;
  std::function<void()> runFrame{};     // one frame (the window paces it on the real clock)
  std::function<ImagePtr()> capture{};  // the screen's pixels; unset: screenshots fail
  ImageCodec* codec = nullptr;          // for screenshots
  std::ostream* out = nullptr;          // dump output
};

class Automation {
 public:
  explicit Automation(AutomationHost host);

  // Runs every line; false at the first failure (see error()).
  bool Run(std::istream& script);
  bool RunFile(const std::string& path);
  // One line; `line` is its number for messages.
  bool RunLine(const std::string& text, int line);
  const std::string& error() const { return error_; }

  // The visible texts in tree order (what `dump` prints): of active elements, not faded out and
  // not off the screen.
  std::vector<std::string> VisibleTexts();
  // With `visibleOnly` false, the texts of every active element however faded (`dump --all`).
  std::vector<std::string> Texts(bool visibleOnly);

 private:
  bool Fail(int line, const std::string& message);
  Element* Shown(const std::string& nameOrPath);
  void RunFrame();
  void RunSeconds(double seconds);
  AutomationHost host_;
  std::string error_;
};

}  // namespace fw
