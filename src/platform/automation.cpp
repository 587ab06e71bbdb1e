/*
 * Runs a text script against a live runtime, one command a line. Each line is trimmed and split
 * into a command word and the rest, and the matching branch of RunLine looks up elements, feeds
 * the input router and runs frames so that the effects take place before the next line. Waits are
 * measured on the runtime's clock, so time passes only through the frames run here. A failing
 * command stores its message in one shared error text and returns false, which ends the script,
 * while a quit request ends it early as a success.
 */
#include "platform/automation.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>

#include "platform/layout.h"
#include "platform/log.h"

namespace fw {

namespace {

// An alpha equal to this already counts as invisible. Alphas multiply down the tree, so 0.1 under
// a parent of 0.05 gives 0.005 and is left out.
constexpr float kInvisibleAlpha = 0.01f;

// The whole text must be a finite number: "12abc" is refused because reading stops before the end.
// On false, `out` may have been overwritten, so callers must not use it.
bool ParseNumber(const std::string& text, double& out) {
  if (text.empty()) return false;
  std::istringstream in(text);
  in >> out;
  return !in.fail() && in.eof() && std::isfinite(out);
}

Vec2 Centre(const Element& e) {
  Rect r = e.WorldRect();
  return {r.x + r.w / 2, r.y + r.h / 2};
}

// Texts of active elements in tree order; with `visibleOnly`, only those drawn at all: not faded
// out (the element's and its ancestors' alpha, the text's colour) and not wholly off the screen.
void CollectTexts(const Element& e, float parentAlpha, bool visibleOnly, std::vector<std::string>& out) {
  // An inactive or dying element hides its whole subtree, even when faded texts are asked for.
  if (!e.activeSelf() || e.IsBeingDestroyed()) return;
  const float alpha = parentAlpha * e.alpha;
  if (visibleOnly && alpha <= kInvisibleAlpha) return;  // nothing under it is drawn either
  // Being off the screen, or having a transparent text colour, hides only this element's own text.
  // Its children are still visited, since they may lie on the screen.
  bool drawn = true;
  if (visibleOnly) {
    Rect r = e.WorldRect();
    // A negative scale gives a negative width or height, so the rectangle is turned the right way
    // round before the edges are compared.
    Rect n{std::min(r.x, r.x + r.w), std::min(r.y, r.y + r.h), std::fabs(r.w), std::fabs(r.h)};
    bool onScreen = n.x < kReferenceSize.x && n.y < kReferenceSize.y && n.x + n.w >= 0 && n.y + n.h >= 0;
    float textAlpha = e.text ? e.text->color.a : 1;
    drawn = onScreen && alpha * textAlpha > kInvisibleAlpha;
  }
  if (drawn) {
    // An input field reports what was typed, or its hint while empty, and any text part on the
    // same element is passed over.
    if (e.input) {
      const std::string& shown = e.input->text.empty() ? e.input->hint : e.input->text;
      if (!shown.empty()) out.push_back(shown);
    } else if (e.text && !e.text->text.empty()) {
      out.push_back(e.text->text);
    }
  }
  for (std::size_t i = 0; i < e.ChildCount(); ++i) CollectTexts(*e.Child(i), alpha, visibleOnly, out);
}

}  // namespace

Automation::Automation(AutomationHost host) : host_(std::move(host)) {
  // The lambda holds the runtime pointer itself, not this object, so the runtime must be set
  // before construction and outlive the automation.
  if (!host_.runFrame) host_.runFrame = [rt = host_.runtime] { rt->RunFrame(); };
  if (!host_.out) host_.out = &std::cout;
}

// Returns false so that a command can fail in one statement. The message stays until the next
// failure replaces it; success does not clear it.
bool Automation::Fail(int line, const std::string& message) {
  error_ = "script:" + std::to_string(line) + ": " + message;
  return false;
}

void Automation::RunFrame() { host_.runFrame(); }

void Automation::RunSeconds(double seconds) {
  // The small allowance keeps rounding in the summed frame times from costing an extra frame. Zero
  // seconds runs no frame.
  double until = host_.runtime->Time() + seconds - 1e-9;
  while (host_.runtime->Time() < until && !host_.runtime->QuitRequested()) RunFrame();
}

// An element waiting to be destroyed can still be found in the tree, so it is ruled out here along
// with hidden ones.
Element* Automation::Shown(const std::string& nameOrPath) {
  Element* e = host_.runtime->FindElement(nameOrPath);
  return e && e->ActiveInHierarchy() && !e->IsBeingDestroyed() ? e : nullptr;
}

std::vector<std::string> Automation::VisibleTexts() { return Texts(true); }

std::vector<std::string> Automation::Texts(bool visibleOnly) {
  std::vector<std::string> out;
  CollectTexts(host_.runtime->ScreenRoot(), 1, visibleOnly, out);
  CollectTexts(host_.runtime->PersistentRoot(), 1, visibleOnly, out);
  return out;
}

bool Automation::Run(std::istream& script) {
  std::string text;
  int line = 0;
  while (std::getline(script, text)) {
    ++line;
    if (!RunLine(text, line)) return false;
    // Quitting is no failure: the remaining lines are skipped and the run still succeeds.
    if (host_.runtime->QuitRequested()) break;
  }
  return true;
}

bool Automation::RunFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    error_ = "script: cannot read " + path;
    return false;
  }
  return Run(in);
}

bool Automation::RunLine(const std::string& raw, int line) {
  std::string text = raw;
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
  std::size_t start = text.find_first_not_of(" \t");
  // Only a # at the start marks a comment; later in a line it is ordinary text.
  if (start == std::string::npos || text[start] == '#') return true;
  text = text.substr(start);
  std::size_t space = text.find_first_of(" \t");
  std::string command = text.substr(0, space);
  // Trailing blanks are already gone, so a blank found here is followed by a non-blank character
  // and the second search succeeds.
  std::string rest = space == std::string::npos ? "" : text.substr(text.find_first_not_of(" \t", space));
  std::istringstream words(rest);
  std::vector<std::string> args;
  for (std::string w; words >> w;) args.push_back(w);
  Runtime& rt = *host_.runtime;
  InputRouter& input = *host_.input;

  if (command == "wait-shown") {
    if (args.empty() || args.size() > 2) return Fail(line, "usage: wait-shown NAME [SECONDS]");
    double seconds = 10;
    if (args.size() == 2 && (!ParseNumber(args[1], seconds) || seconds < 0))
      return Fail(line, "wait-shown: bad number of seconds: " + args[1]);
    std::string shownSeconds = args.size() == 2 ? args[1] : "10";
    double until = rt.Time() + seconds;
    // The check comes before the clock, so an element already shown passes without running a
    // frame, and a wait of 0 is a single check.
    while (!Shown(args[0])) {
      if (rt.Time() >= until || rt.QuitRequested())
        return Fail(line, "wait-shown " + args[0] + ": not shown after " + shownSeconds + " s");
      RunFrame();
    }
    return true;
  }
  if (command == "click") {
    if (args.size() != 1) return Fail(line, "usage: click NAME-OR-PATH");
    Element* target = Shown(args[0]);
    if (!target) return Fail(line, "click " + args[0] + ": no such element shown");
    Vec2 at = Centre(*target);
    Element* hit = input.HitTest(at);
    bool related = false;
    // The hit may be the target, something inside it, or an ancestor, as when a label is named and
    // its button takes the click. Anything else covers the target.
    for (Element* e = hit; e && !related; e = e->parent()) related = e == target;
    for (Element* e = target; e && !related; e = e->parent()) related = e == hit;
    if (!hit || !related)
      return Fail(line, "click " + args[0] + ": covered by " + (hit ? "'" + hit->name() + "'" : "nothing clickable"));
    // Press and release fall between the same two frames; the frame after them lets the click take
    // effect.
    input.PointerDown(at);
    input.PointerUp(at);
    RunFrame();
    return true;
  }
  if (command == "type") {
    if (rest.empty()) return Fail(line, "usage: type TEXT");
    if (!input.Focused() && !input.StrayTypingField()) return Fail(line, "type: no text field has the focus");
    // In double quotes the text keeps the spaces around it.
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') rest = rest.substr(1, rest.size() - 2);
    input.TextInput(rest);
    RunFrame();
    return true;
  }
  if (command == "key") {
    if (args.size() != 1) return Fail(line, "usage: key KEY");
    input.Key(args[0]);
    RunFrame();
    return true;
  }
  if (command == "drag") {
    double dx = 0, dy = 0;
    if (args.size() != 3 || !ParseNumber(args[1], dx) || !ParseNumber(args[2], dy))
      return Fail(line, "usage: drag NAME DX DY");
    Element* target = Shown(args[0]);
    if (!target) return Fail(line, "drag " + args[0] + ": no such element shown");
    Vec2 from = Centre(*target);
    input.PointerDown(from);
    RunFrame();
    // Moving in steps with a frame after each lets the screen follow the drag. With DX 60 the
    // pointer goes to 10, 20 and so on up to 60, each point reckoned from the start so that
    // rounding does not add up.
    constexpr int kSteps = 6;
    for (int i = 1; i <= kSteps; ++i) {
      input.PointerMove({from.x + static_cast<float>(dx * i / kSteps), from.y + static_cast<float>(dy * i / kSteps)});
      RunFrame();
    }
    input.PointerUp({from.x + static_cast<float>(dx), from.y + static_cast<float>(dy)});
    RunFrame();
    return true;
  }
  if (command == "wheel") {
    double notches = 0;
    if (args.size() != 2 || !ParseNumber(args[1], notches)) return Fail(line, "usage: wheel NAME NOTCHES");
    Element* target = Shown(args[0]);
    if (!target) return Fail(line, "wheel " + args[0] + ": no such element shown");
    input.Wheel(Centre(*target), static_cast<float>(notches));
    RunFrame();
    return true;
  }
  if (command == "frames") {
    double n = 0;
    // Beyond the range of int the count could not even be converted.
    if (args.size() != 1 || !ParseNumber(args[0], n) || n < 0 || n != std::floor(n) ||
        n > std::numeric_limits<int>::max())
      return Fail(line, "usage: frames N");
    for (int i = 0; i < static_cast<int>(n) && !rt.QuitRequested(); ++i) RunFrame();
    return true;
  }
  if (command == "seconds") {
    double s = 0;
    if (args.size() != 1 || !ParseNumber(args[0], s) || s < 0) return Fail(line, "usage: seconds S");
    RunSeconds(s);
    return true;
  }
  if (command == "dump") {
    if (!args.empty() && !(args.size() == 1 && args[0] == "--all")) return Fail(line, "usage: dump [--all]");
    // Without an argument only visible texts are printed; --all turns that filter off.
    for (const auto& t : Texts(args.empty())) *host_.out << t << '\n';
    host_.out->flush();
    return true;
  }
  if (command == "screenshot") {
    if (rest.empty()) return Fail(line, "usage: screenshot FILE");
    if (!host_.capture || !host_.codec) return Fail(line, "screenshot: no screen to capture");
    ImagePtr shot = host_.capture();
    if (!shot) return Fail(line, "screenshot: capture failed");
    std::vector<uint8_t> png = host_.codec->EncodePng(*shot);
    // The path is the rest of the line, not the first word, so it may contain spaces.
    std::ofstream f(rest, std::ios::binary);
    if (png.empty() || !f.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size())))
      return Fail(line, "screenshot: cannot write " + rest);
    return true;
  }
  return Fail(line, "unknown command '" + command + "'");
}

}  // namespace fw
