/*
 * Looks for mistakes in a story document by comparing it with the way the reader plays it, and
 * lists a finding for each breach. CheckDocument runs its passes in a fixed order over one Report,
 * so findings come out grouped by pass and not by step. The helpers in namespace check model how
 * playing moves from step to step, and the graph pass builds on them. No pass stops the ones after
 * it, so each must cope with a document that an earlier one has faulted. MakeStrict, HasErrors and
 * FormatFinding then work on the finished list.
 */
#include "story_check.h"

#include <deque>
#include <map>
#include <set>

#include "platform/log.h"
#include "story/conditions.h"
#include "story/out_parser.h"
#include "story/text_util.h"
#include "story_check_parts.h"

namespace fw::tool {

namespace check {

// Findings are filled by position: level, step, message, variable, rule, fix. The 0 in the
// variable slot means that no variable is concerned.
void Report::Step(bool error, const std::string& rule, int32_t step, std::string message, std::string fix) {
  out_.push_back({error ? "error" : "warning", step, std::move(message), 0, rule, std::move(fix)});
}

// The step slot stays 0, which is what lets FormatFinding go on to print the variable.
void Report::Variable(bool error, const std::string& rule, int32_t variable, std::string message, std::string fix) {
  out_.push_back({error ? "error" : "warning", 0, std::move(message), variable, rule, std::move(fix)});
}

void Report::Document(bool error, const std::string& rule, std::string message, std::string fix) {
  out_.push_back({error ? "error" : "warning", 0, std::move(message), 0, rule, std::move(fix)});
}

// emplace keeps the first entry, so when positions 1 and 3 both hold id 5, the index gives 1. This
// matches the duplicate-step rule, by which the first step with an id is the one played.
std::unordered_map<int32_t, std::size_t> StepIndex(const ListStory& doc) {
  std::unordered_map<int32_t, std::size_t> index;
  for (std::size_t i = 0; i < doc.Steps.size(); ++i) index.emplace(doc.Steps[i].Id, i);
  return index;
}

// The result holds positions in doc.Steps, not ids. Followers that name no step are left out, so
// the graph walks can use every entry as an index without checking it.
std::vector<std::vector<std::size_t>> Ways(const ListStory& doc) {
  auto index = StepIndex(doc);
  std::vector<std::vector<std::size_t>> ways(doc.Steps.size());
  for (std::size_t i = 0; i < doc.Steps.size(); ++i) {
    // Playing stops at an end of series unless it is a branch point.
    if (doc.Steps[i].Type == kStepEnd && doc.Steps[i].Conns.size() < 2) continue;
    for (int32_t id : doc.Steps[i].Conns) {
      auto it = index.find(id);
      if (it != index.end()) ways[i].push_back(it->second);
    }
  }
  return ways;
}

// Two breadth-first walks: forward from the first step for `reached`, then backward from the ends
// for `reachesEnd`. With 1 to 2, 2 to an end 3, and 4 leading only to itself, steps 1 to 3 get
// both marks and step 4 gets neither.
Shape ShapeOf(const ListStory& doc) {
  Shape shape;
  const std::size_t n = doc.Steps.size();
  shape.reached.assign(n, false);
  shape.reachesEnd.assign(n, false);
  // The forward walk starts at position 0, which exists only when there is a step.
  if (n == 0) return shape;
  auto ways = Ways(doc);
  std::deque<std::size_t> queue{0};
  shape.reached[0] = true;
  while (!queue.empty()) {
    std::size_t i = queue.front();
    queue.pop_front();
    for (std::size_t w : ways[i])
      if (!shape.reached[w]) {
        // Marking a step as it is queued lets it in only once, so the walk finishes even when the
        // story loops.
        shape.reached[w] = true;
        queue.push_back(w);
      }
  }
  // The same ways turned round: before[w] lists the steps that lead to w.
  std::vector<std::vector<std::size_t>> before(n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t w : ways[i]) before[w].push_back(i);
  // The queue is empty again here and is reused. All ends are starting points, even those the
  // first step cannot reach, so the two marks stay independent of each other.
  for (std::size_t i = 0; i < n; ++i)
    if (doc.Steps[i].Type == kStepEnd) {
      shape.anyEnd = true;
      shape.reachesEnd[i] = true;
      queue.push_back(i);
    }
  while (!queue.empty()) {
    std::size_t i = queue.front();
    queue.pop_front();
    for (std::size_t b : before[i])
      if (!shape.reachesEnd[b]) {
        shape.reachesEnd[b] = true;
        queue.push_back(b);
      }
  }
  return shape;
}

bool IsSilent(const Step& s) { return s.Hero.empty() && s.Text.empty(); }

// End steps and unknown types fall under the default, so with two or more followers they count as
// branch points. Ways applies the same limit of two to ends.
bool IsBranchPoint(const Step& s) {
  if (s.Conns.size() < 2) return false;
  switch (s.Type) {
    case kStepDressing:
    case kStepNameEntry:
    case kStepItem:
    case kStepBackground:
      return false;  // these move on to their first follower
    default:
      return true;
  }
}

// The branch test adds silent steps of other types, such as a titled one with two followers. A
// dressing step passes only for want of outfits, whatever its Hero or Text.
bool PassesAtOnce(const Step& s) {
  if (s.Type == kStepOrdinary && IsSilent(s)) return true;
  if (IsBranchPoint(s) && IsSilent(s)) return true;
  return s.Type == kStepDressing && s.Outfits.empty();
}

// The fade marks are removed before the split because "/" is also one of the separators passed to
// it. Only these two spellings are removed; when there is nothing to split off, the cleaned text
// comes back whole.
std::string EffectItems(const std::string& text) {
  std::string out = story_text::RemoveAll(story_text::RemoveAll(text, "//fade"), "//Fade");
  auto split = story_text::SplitPrintNote(out, "\\\"/();: ");
  return split ? split->rest : out;
}

}  // namespace check

namespace {

using check::kError;
using check::kWarning;

// Keep this list in step with the numbers quoted in the unknown-type message and with the types
// handled in IsBranchPoint.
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

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The name is checked for each Type 1 character and the count once at the end, so two misnamed
// heroines give three findings, and none at all gives one.
void CheckHeroine(const ListStory& doc, check::Report& report) {
  int heroines = 0;
  for (const Hero& hero : doc.Heroes) {
    if (hero.Type != 1) continue;
    ++heroines;
    if (hero.Name != "GG")
      report.Document(kError, "heroine-name",
                      "heroine " + std::to_string(hero.Id) + " is named " + Quoted(hero.Name) +
                          ", not \"GG\": her outfits, relationships and wardrobe are not found",
                      "set the heroine's Name to \"GG\"");
  }
  if (heroines != 1)
    report.Document(kError, "heroine-count",
                    "the document has " + std::to_string(heroines) +
                        " heroines (characters of Type 1); one is needed: the reader dresses and names one",
                    "give exactly one character Type 1 and Name \"GG\"");
}

// Ids, followers, the records a step names, and what a step's type needs.
void CheckSteps(const ListStory& doc, check::Report& report) {
  // Steps refer to characters and items by text, so the numeric ids are turned into strings for
  // the lookup; a Hero of "07" does not match Id 7. The pointers lead into doc.Heroes, which does
  // not change during the check.
  std::map<std::string, const Hero*> heroes;
  for (const Hero& hero : doc.Heroes) heroes.emplace(std::to_string(hero.Id), &hero);
  std::set<int32_t> backgrounds;
  for (const Backgrounds& bg : doc.Backgrounds) backgrounds.insert(bg.Id);
  std::set<std::string> items;
  for (const Items& item : doc.Items) items.insert(std::to_string(item.Id));

  std::set<int32_t> seen;
  for (const Step& s : doc.Steps) {
    // The first use of an id passes and each repeat is reported, so an id used three times gives
    // two findings.
    if (!seen.insert(s.Id).second)
      report.Step(kError, "duplicate-step", s.Id,
                  "the step id is used more than once; the first step with it is played, the others never",
                  "give every step its own id");
    if (s.Id == 0)
      report.Step(kWarning, "step-id-zero", s.Id,
                  "step id 0 cannot be named by a follower list: 0 always means the first step",
                  "renumber the step from 1");
  }
  if (doc.Steps.empty())
    report.Document(kError, "no-steps", "the document has no steps", "add the steps of the series");

  auto index = check::StepIndex(doc);
  for (const Step& s : doc.Steps) {
    if (!KnownType(s.Type))
      report.Step(kWarning, "unknown-type", s.Id,
                  "unknown step type " + std::to_string(s.Type) + "; it is shown as an ordinary step",
                  "use one of the types 0, 1, 2, 3, 5, 6, 9");
    if (s.Conns.empty() && s.Type != kStepEnd)
      report.Step(kError, "no-follower", s.Id, "the step has no follower: the reading cannot go on after it",
                  "add a follower to Conns, or make it an end of series (Type 9)");
    // Each bad entry gets its own finding, so a step with two wrong followers is reported twice.
    for (int32_t id : s.Conns)
      if (!index.count(id))
        report.Step(kError, "missing-follower", s.Id,
                    "follower " + std::to_string(id) + " names no step; the reader would jump to the last step",
                    "name an existing step id in Conns");
    // Ways still follows the branches of such an end, so the steps behind it are not also reported
    // as unreachable on its account.
    if (s.Type == kStepEnd && s.Conns.size() > 1)
      report.Step(kError, "end-branch", s.Id,
                  "an end of series with " + std::to_string(s.Conns.size()) +
                      " followers offers a choice, and the next advance goes straight to the library: the answer "
                      "is never played and the end is never reported",
                  "end the series on a step after the branch (Type 9 with at most one follower)");
    if (!s.Hero.empty()) {
      auto hero = heroes.find(s.Hero);
      // The end test has to come first, because the else branch dereferences the iterator.
      if (hero == heroes.end())
        report.Step(kError, "unknown-hero", s.Id,
                    "Hero " + Quoted(s.Hero) + " names no character: the reader stays on the step at every tap",
                    "set Hero to the Id of a character, or \"\" for narration");
      else if (hero->second->Type != 0 && hero->second->Type != 1)
        report.Step(kWarning, "hero-type", s.Id,
                    "Hero " + Quoted(s.Hero) + " is a character of Type " + std::to_string(hero->second->Type) +
                        ": the line is not shown at all",
                    "give the character Type 0 (or 1 for the heroine)");
    }
    if (s.Type == kStepDressing && s.Hero.empty())
      report.Step(kError, "dressing-without-hero", s.Id,
                  "the dressing step names no character in Hero: the dressing room has nobody to dress",
                  "set Hero to the heroine's Id");
    if (s.Bg != 0 && !backgrounds.count(s.Bg))
      report.Step(kError, "unknown-background", s.Id,
                  "Bg " + std::to_string(s.Bg) + " names no background: the screen keeps the old one",
                  "name an Id of Backgrounds, or 0 to keep the current background");
    // Item is looked at only on item steps; on other types a stray value goes unreported here.
    if (s.Type == kStepItem && !items.count(s.Item))
      report.Step(kError, "unknown-item", s.Id, "Item " + Quoted(s.Item) + " names no item: nothing is shown",
                  "name an Id of Items");
    // A background step with followers 4, 5 and 6 is reported with 2 never taken. Ends do not get
    // here, since with several followers they count as branch points and have their own rule
    // above.
    if (s.Conns.size() > 1 && !check::IsBranchPoint(s))
      report.Step(kWarning, "extra-followers", s.Id,
                  "a step of type " + std::to_string(s.Type) + " always moves on to its first follower; the other " +
                      std::to_string(s.Conns.size() - 1) + " are never taken",
                  "put the branch on an ordinary step after it");
  }
}

void CheckGraph(const ListStory& doc, check::Report& report) {
  // CheckSteps has already reported an empty document, so a missing end is not added to it.
  if (doc.Steps.empty()) return;
  check::Shape shape = check::ShapeOf(doc);
  if (!shape.anyEnd)
    report.Document(kError, "no-end",
                    "the document has no end-of-series step (Type 9): the reader never goes back to the library",
                    "end the series with a step of Type 9");
  for (std::size_t i = 0; i < doc.Steps.size(); ++i) {
    if (!shape.reached[i])
      report.Step(kWarning, "unreachable", doc.Steps[i].Id, "the step cannot be reached from the first step",
                  "name it in the Conns of a step that is played, or remove it");
    // Without any end every step would fail this test, so anyEnd leaves the single no-end finding
    // to speak for them all. One step can get both this warning and the unreachable one.
    if (shape.anyEnd && !shape.reachesEnd[i])
      report.Step(kWarning, "no-end-reachable", doc.Steps[i].Id, "no end-of-series step can be reached from the step",
                  "lead its followers to a step of Type 9");
  }
}

}  // namespace

std::vector<Finding> CheckDocument(const ListStory& doc) {
  std::vector<Finding> out;
  check::Report report(out);
  CheckHeroine(doc, report);
  CheckSteps(doc, report);
  check::CheckNames(doc, report);
  check::CheckEffects(doc, report);
  check::CheckBranches(doc, report);
  check::CheckOutfits(doc, report);
  CheckGraph(doc, report);
  return out;
}

// Only the level counts, so warnings fail a strict run only if MakeStrict has been called first.
bool HasErrors(const std::vector<Finding>& findings) {
  for (const Finding& f : findings)
    if (f.level == "error") return true;
  return false;
}

// The old level is overwritten, so errors and former warnings cannot be told apart afterwards.
void MakeStrict(std::vector<Finding>& findings) {
  for (Finding& f : findings) f.level = "error";
}

// An error at step 12 reads "error step 12: message; fix: advice", and the fix part is left out
// when it is empty.
std::string FormatFinding(const Finding& f) {
  // One line per finding, whatever the quoted texts hold.
  auto oneLine = [](const std::string& text) {
    return story_text::ReplaceAll(story_text::ReplaceAll(text, "\r", "\\r"), "\n", "\\n");
  };
  std::string where = f.level;
  // A step takes precedence over a variable; with both 0 the finding concerns the whole document
  // and the line starts with the level alone.
  if (f.step != 0)
    where += " step " + std::to_string(f.step);
  else if (f.variable != 0)
    where += " variable " + std::to_string(f.variable);
  std::string line = where + ": " + oneLine(f.message);
  if (!f.fix.empty()) line += "; fix: " + oneLine(f.fix);
  return line;
}

}  // namespace fw::tool
