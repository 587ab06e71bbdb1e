#include "story_check.h"

#include <deque>
#include <set>
#include <unordered_map>

#include "platform/log.h"
#include "story/conditions.h"
#include "story/out_parser.h"
#include "story/text_util.h"

namespace fw::tool {

namespace {

bool KnownType(int32_t type) {
  switch (type) {
    case kStepOrdinary:
    case kStepTitled:
    case kStepDressing:
    case kStepNameEntry:
    case kStepItem:
    case kStepBackground:
    case kStepEnd:
      return true;
    default:
      return false;
  }
}

// Variable keys that the effects apply to the stage whatever the class.
bool IsLayerKey(const std::string& key) {
  return key == "emotion" || key == "face" || key == "dress" || key == "hair" || key == "decoration" || key == "screen";
}

// Whether the reader would log the text as an unknown condition.
bool UnknownCondition(const std::string& in) {
  LogCapture capture;
  ConditionEvaluator evaluator{ConditionWorld{}};
  evaluator.InParser(in);
  return capture.Contains("Unknown condition ");
}

// What the parser is given of an `Out` text: fade markers and a complete print note taken out as
// the reader takes them out before parsing.
std::string EffectItems(const std::string& text) {
  std::string out = story_text::RemoveAll(story_text::RemoveAll(text, "//fade"), "//Fade");
  auto split = story_text::SplitPrintNote(out, "\\\"/();: ");
  return split ? split->rest : out;
}

}  // namespace

std::vector<Finding> CheckDocument(const ListStory& doc) {
  std::vector<Finding> out;
  auto error = [&](int32_t step, std::string message) { out.push_back({"error", step, std::move(message)}); };
  auto warning = [&](int32_t step, std::string message) { out.push_back({"warning", step, std::move(message)}); };

  // The heroine.
  int heroines = 0;
  for (const Hero& hero : doc.Heroes) {
    if (hero.Type != 1) continue;
    ++heroines;
    if (hero.Name != "GG")
      error(0, "heroine " + std::to_string(hero.Id) + " is named \"" + hero.Name + "\", not \"GG\"");
  }
  if (heroines != 1)
    error(0, "the document has " + std::to_string(heroines) + " heroines (characters of Type 1); one is needed");

  std::set<std::string> heroIds;
  for (const Hero& hero : doc.Heroes) heroIds.insert(std::to_string(hero.Id));
  std::set<int32_t> backgrounds;
  for (const Backgrounds& bg : doc.Backgrounds) backgrounds.insert(bg.Id);
  std::set<std::string> items;
  for (const Items& item : doc.Items) items.insert(std::to_string(item.Id));

  std::unordered_map<int32_t, std::size_t> index;  // first step with each id
  for (std::size_t i = 0; i < doc.Steps.size(); ++i) {
    const Step& s = doc.Steps[i];
    if (!index.emplace(s.Id, i).second)
      error(s.Id, "the step id is used more than once; the first step with it is played");
    if (s.Id == 0) warning(s.Id, "step id 0 cannot be named by a follower list: 0 always means the first step");
  }
  if (doc.Steps.empty()) error(0, "the document has no steps");

  for (const Step& s : doc.Steps) {
    if (!KnownType(s.Type))
      warning(s.Id, "unknown step type " + std::to_string(s.Type) + "; it is shown as an ordinary step");
    if (s.Conns.empty() && s.Type != kStepEnd) error(s.Id, "the step has no follower");
    for (int32_t id : s.Conns)
      if (!index.count(id)) error(s.Id, "follower " + std::to_string(id) + " names no step");
    if (!s.Hero.empty() && !heroIds.count(s.Hero)) error(s.Id, "Hero \"" + s.Hero + "\" names no character");
    if (s.Type == kStepDressing && s.Hero.empty()) error(s.Id, "the dressing step names no character in Hero");
    if (s.Bg != 0 && !backgrounds.count(s.Bg)) error(s.Id, "Bg " + std::to_string(s.Bg) + " names no background");
    if (s.Type == kStepItem && !items.count(s.Item)) error(s.Id, "Item \"" + s.Item + "\" names no item");
    if (!s.In.empty() && UnknownCondition(s.In))
      warning(s.Id, "the reader does not understand the condition \"" + s.In + "\"");

    // Effects: pieces the parser skips, and "; " class keys that fall through to plain variables.
    std::string trimmed = story_text::TrimSpace(EffectItems(s.Out));
    std::size_t pos = 0;
    while (pos <= trimmed.size() && !trimmed.empty()) {
      std::size_t semi = trimmed.find(';', pos);
      std::size_t end = semi == std::string::npos ? trimmed.size() : semi;
      std::string piece = trimmed.substr(pos, end - pos);
      pos = end + 1;
      if (piece.empty()) continue;
      std::vector<OutParserStruct> parsed = OutParser(piece).getOutChanges();
      if (parsed.empty()) {
        warning(s.Id, "the effect \"" + piece + "\" is skipped (it needs \"Class.Variable=Value\")");
      } else if (piece.front() == ' ' || piece.front() == '\t') {
        warning(s.Id, "the effect \"" + piece +
                          "\" starts with white space: its class is not recognised and the value is assigned");
      } else if (const OutParserStruct& e = parsed.front();
                 e.ClassKey == "Choices" && !IsLayerKey(e.VarKey) && !story_text::Contains(e.Value, "1") &&
                 !story_text::Contains(e.Value, "true") && !story_text::Contains(e.Value, "0") &&
                 !story_text::Contains(e.Value, "false")) {
        warning(s.Id, "the effect \"" + piece + "\" changes nothing: a choice is set with 1, true, 0 or false");
      }
    }
  }

  if (!doc.Steps.empty()) {
    // Reachable from the first step.
    std::vector<bool> reached(doc.Steps.size(), false);
    std::deque<std::size_t> queue{0};
    reached[0] = true;
    while (!queue.empty()) {
      std::size_t i = queue.front();
      queue.pop_front();
      // Playing stops at an end of series unless it is a branch point.
      if (doc.Steps[i].Type == kStepEnd && doc.Steps[i].Conns.size() < 2) continue;
      for (int32_t id : doc.Steps[i].Conns) {
        auto it = index.find(id);
        if (it != index.end() && !reached[it->second]) {
          reached[it->second] = true;
          queue.push_back(it->second);
        }
      }
    }
    // Reaching an end of series, walking the graph backwards.
    std::vector<std::vector<std::size_t>> before(doc.Steps.size());
    for (std::size_t i = 0; i < doc.Steps.size(); ++i)
      for (int32_t id : doc.Steps[i].Conns) {
        auto it = index.find(id);
        if (it != index.end()) before[it->second].push_back(i);
      }
    std::vector<bool> ends(doc.Steps.size(), false);
    for (std::size_t i = 0; i < doc.Steps.size(); ++i)
      if (doc.Steps[i].Type == kStepEnd) {
        ends[i] = true;
        queue.push_back(i);
      }
    while (!queue.empty()) {
      std::size_t i = queue.front();
      queue.pop_front();
      for (std::size_t b : before[i])
        if (!ends[b]) {
          ends[b] = true;
          queue.push_back(b);
        }
    }
    bool anyEnd = false;
    for (const Step& s : doc.Steps) anyEnd = anyEnd || s.Type == kStepEnd;
    if (!anyEnd) error(0, "the document has no end-of-series step (Type 9)");
    for (std::size_t i = 0; i < doc.Steps.size(); ++i) {
      if (!reached[i]) warning(doc.Steps[i].Id, "the step cannot be reached from the first step");
      if (anyEnd && !ends[i]) warning(doc.Steps[i].Id, "no end-of-series step can be reached from the step");
    }
  }
  return out;
}

bool HasErrors(const std::vector<Finding>& findings) {
  for (const Finding& f : findings)
    if (f.level == "error") return true;
  return false;
}

std::string FormatFinding(const Finding& f) {
  // One line per finding, whatever the quoted texts hold.
  std::string message = story_text::ReplaceAll(story_text::ReplaceAll(f.message, "\r", "\\r"), "\n", "\\n");
  if (f.step == 0) return f.level + ": " + message;
  return f.level + " step " + std::to_string(f.step) + ": " + message;
}

}  // namespace fw::tool
