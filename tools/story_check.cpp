/*
 * Finds what would stop, trap or confuse a reading of a story document, and words each case as a
 * Finding with a rule name and a suggested fix. CheckDocumentJson takes raw JSON: it loads the
 * document, reports values of the wrong type, then adds what CheckDocument finds. CheckDocument
 * passes one check::Report through a fixed sequence of checks, which append to the same list. The
 * graph code works on positions in doc.Steps rather than step ids, with StepIndex translating and
 * Ways giving the edges. ShapeOf and TrappedLoops walk those edges, and CheckGraph joins their
 * results so that the consequences of a broken link are told with the link itself.
 */
#include "story_check.h"

#include <algorithm>
#include <cstdlib>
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

// Finding is filled by position: level, step, message, variable, rule, fix, series. Variable stays
// 0 and series empty here, which FormatFinding takes as nothing to print.
void Report::Step(bool error, const std::string& rule, int32_t step, std::string message, std::string fix) {
  out_.push_back({error ? "error" : "warning", step, std::move(message), 0, rule, std::move(fix), ""});
}

// Step stays 0, because FormatFinding prefers a step over a variable and would otherwise not print
// the variable id.
void Report::Variable(bool error, const std::string& rule, int32_t variable, std::string message, std::string fix) {
  out_.push_back({error ? "error" : "warning", 0, std::move(message), variable, rule, std::move(fix), ""});
}

// With step and variable both 0 the line names no place: "error: the document has no steps; fix:
// add the steps of the series".
void Report::Document(bool error, const std::string& rule, std::string message, std::string fix) {
  out_.push_back({error ? "error" : "warning", 0, std::move(message), 0, rule, std::move(fix), ""});
}

// emplace leaves an existing key alone, so a repeated id maps to its first position. Ids 4, 7, 4
// give 4 -> 0 and 7 -> 1; CheckGraph recognises position 2 as a copy because the index does not
// point back to it.
std::unordered_map<int32_t, std::size_t> StepIndex(const ListStory& doc) {
  std::unordered_map<int32_t, std::size_t> index;
  for (std::size_t i = 0; i < doc.Steps.size(); ++i) index.emplace(doc.Steps[i].Id, i);
  return index;
}

// Follower ids that name no step are dropped here, so code walking the edges can use each one as a
// position without a test. CheckGraph finds those ids again from Conns and reports them.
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

// Walks breadth first twice: forward from the first step, then backward from the ends. Both result
// vectors run parallel to doc.Steps. An empty document returns before position 0 is touched.
Shape ShapeOf(const ListStory& doc) {
  Shape shape;
  const std::size_t n = doc.Steps.size();
  shape.reached.assign(n, false);
  shape.reachesEnd.assign(n, false);
  if (n == 0) return shape;
  auto ways = Ways(doc);
  std::deque<std::size_t> queue{0};
  shape.reached[0] = true;
  while (!queue.empty()) {
    std::size_t i = queue.front();
    queue.pop_front();
    for (std::size_t w : ways[i])
      if (!shape.reached[w]) {
        shape.reached[w] = true;
        queue.push_back(w);
      }
  }
  // The edges are reversed so that one walk from the ends marks the steps that can reach one,
  // instead of a search from each step.
  std::vector<std::vector<std::size_t>> before(n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t w : ways[i]) before[w].push_back(i);
  // All ends start the walk together, whether or not the first step leads to them, so anyEnd says
  // that an end exists, not that it can be played. The queue is empty again after the first walk
  // and can be reused.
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

// An end of series with two or more followers counts as a branch point, in agreement with Ways,
// which keeps the edges of such a step.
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

// A silent titled step with one follower does not pass, but with two it does, through the branch
// point case. A dressing step is judged by its outfits alone, whatever its text.
bool PassesAtOnce(const Step& s) {
  if (s.Type == kStepOrdinary && IsSilent(s)) return true;
  if (IsBranchPoint(s) && IsSilent(s)) return true;
  return s.Type == kStepDressing && s.Outfits.empty();
}

// Both spellings of the fade marker are removed before the split, so neither can end up in the
// result. When there is no print note to split off, the whole remaining text is returned.
std::string EffectItems(const std::string& text) {
  std::string out = story_text::RemoveAll(story_text::RemoveAll(text, "//fade"), "//Fade");
  auto split = story_text::SplitPrintNote(out, "\\\"/();: ");
  return split ? split->rest : out;
}

}  // namespace check

namespace {

using check::kError;
using check::kWarning;

// The fix text of the unknown-type rule lists these types by number, so a type added here has to
// be added there too.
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

// Name and number are judged apart: two characters of Type 1, only one of them named "GG", give
// one heroine-name error and one heroine-count error. With no such character only the count is
// reported.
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
  // Keyed by the id as text because a step's Hero is text. The match is exact, so "07" does not
  // find character 7. The map points into doc.Heroes and keeps the first of two characters with
  // the same id.
  std::map<std::string, const Hero*> heroes;
  for (const Hero& hero : doc.Heroes) heroes.emplace(std::to_string(hero.Id), &hero);
  std::set<int32_t> backgrounds;
  for (const Backgrounds& bg : doc.Backgrounds) backgrounds.insert(bg.Id);
  std::set<std::string> items;
  for (const Items& item : doc.Items) items.insert(std::to_string(item.Id));

  // Each use after the first gets its own finding: an id used three times is reported twice.
  std::set<int32_t> seen;
  for (const Step& s : doc.Steps) {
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
    // Such an end is a branch point to IsBranchPoint, so the extra-followers rule further down
    // passes over it and the step is not told twice.
    if (s.Type == kStepEnd && s.Conns.size() > 1)
      report.Step(kError, "end-branch", s.Id,
                  "an end of series with " + std::to_string(s.Conns.size()) +
                      " followers offers a choice, and the next advance goes straight to the library: the answer "
                      "is never played and the end is never reported",
                  "end the series on a step after the branch (Type 9 with at most one follower)");
    // An empty Hero means narration and is accepted here. The type is looked at only once the
    // character is found, as there is nothing to read behind heroes.end().
    if (!s.Hero.empty()) {
      auto hero = heroes.find(s.Hero);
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
    // An empty Item is reported as well, since no id turns into empty text.
    if (s.Type == kStepItem && !items.count(s.Item))
      report.Step(kError, "unknown-item", s.Id, "Item " + Quoted(s.Item) + " names no item: nothing is shown",
                  "name an Id of Items");
    if (s.Conns.size() > 1 && !check::IsBranchPoint(s))
      report.Step(kWarning, "extra-followers", s.Id,
                  "a step of type " + std::to_string(s.Type) + " always moves on to its first follower; the other " +
                      std::to_string(s.Conns.size() - 1) + " are never taken",
                  "put the branch on an ordinary step after it");
  }
}

// Keeps messages short: for 15 ids it lists the first 12 and adds "and 3 more".
std::string IdList(const std::vector<int32_t>& ids) {
  constexpr std::size_t kShown = 12;
  std::string out;
  for (std::size_t i = 0; i < ids.size() && i < kShown; ++i) out += (i ? ", " : "") + std::to_string(ids[i]);
  if (ids.size() > kShown) out += " and " + std::to_string(ids.size() - kShown) + " more";
  return out;
}

// The loops among the trapped steps that nothing leads out of, numbered from 0 (-1 for the other
// steps): strongly connected parts, by Kosaraju's two passes without recursion.
std::vector<int> TrappedLoops(const std::vector<std::vector<std::size_t>>& ways, const std::vector<bool>& trapped) {
  const std::size_t n = ways.size();
  std::vector<std::vector<std::size_t>> back(n);
  // Reversed edges are taken from trapped steps only, which keeps the second pass among them. The
  // forward edges need no filter: what a trapped step leads to is also reached and also cannot
  // reach an end, so it is trapped too.
  for (std::size_t i = 0; i < n; ++i)
    if (trapped[i])
      for (std::size_t w : ways[i]) back[w].push_back(i);
  std::vector<bool> seen(n, false);
  std::vector<std::size_t> finished;
  for (std::size_t root = 0; root < n; ++root) {
    if (!trapped[root] || seen[root]) continue;
    // Each entry holds a step and the next of its edges to try. Keeping this on the heap means a
    // very long chain of steps cannot exhaust the call stack.
    std::vector<std::pair<std::size_t, std::size_t>> stack{{root, 0}};
    seen[root] = true;
    while (!stack.empty()) {
      // These are references into the stack's last element, and push_back may move the storage. So
      // edge is advanced before the push and neither name is used after it; for the same reason v
      // is recorded before pop_back.
      auto& [v, edge] = stack.back();
      if (edge < ways[v].size()) {
        std::size_t w = ways[v][edge++];
        if (!seen[w]) {
          seen[w] = true;
          stack.push_back({w, 0});
        }
        continue;
      }
      finished.push_back(v);
      stack.pop_back();
    }
  }
  std::vector<int> part(n, -1);
  int parts = 0;
  // The step that finished last belongs to a part that no other unnumbered part leads into.
  // Following edges backward from it therefore collects exactly its own part, and the same holds
  // for each next unnumbered step.
  for (auto it = finished.rbegin(); it != finished.rend(); ++it) {
    if (part[*it] >= 0) continue;
    std::vector<std::size_t> queue{*it};
    part[*it] = parts;
    for (std::size_t q = 0; q < queue.size(); ++q)
      for (std::size_t b : back[queue[q]])
        if (part[b] < 0) {
          part[b] = parts;
          queue.push_back(b);
        }
    ++parts;
  }
  // Keep the parts that are loops with no way out to another part.
  std::vector<bool> keep(parts, true), loops(parts, false);
  // An edge into another part is a way out; an edge inside the part, even from a step to itself,
  // makes it a loop. For A -> B -> C -> B the parts are {A} and {B, C}, and only the second is
  // kept. A lone step without followers has no way out but is no loop either.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t w : trapped[i] ? ways[i] : std::vector<std::size_t>{}) {
      if (part[w] != part[i])
        keep[part[i]] = false;
      else
        loops[part[i]] = true;
    }
  // Parts that were not kept leave their numbers unused, so the result can have gaps. Callers must
  // expect a number that no step carries.
  std::vector<int> out(n, -1);
  for (std::size_t i = 0; i < n; ++i)
    if (part[i] >= 0 && keep[part[i]] && loops[part[i]]) out[i] = part[i];
  return out;
}

// Followers that name no step, the steps nothing leads to, and the steps from which no end can be
// reached. The last two are usually caused by the first: they are told under the follower that
// breaks the way, not as findings of their own.
void CheckGraph(const ListStory& doc, check::Report& report) {
  // Later code relies on there being a step: the largest loop number is read through max_element,
  // which has nothing to point at in an empty range.
  if (doc.Steps.empty()) return;
  const std::size_t n = doc.Steps.size();
  auto index = check::StepIndex(doc);
  check::Shape shape = check::ShapeOf(doc);
  auto ways = check::Ways(doc);

  // The unreachable steps in parts: each part is what one entry step leads to among them. An entry
  // is a step no other unreachable step leads to (or, inside a closed loop, its first step).
  // A second step with a used id is told as a duplicate, not as unreachable.
  std::vector<bool> copy(n, false);
  // at() cannot throw, because the index was built from these same steps.
  for (std::size_t i = 0; i < n; ++i) copy[i] = index.at(doc.Steps[i].Id) != i;
  // Raw ids from the Conns of all steps, played or not. They decide whether a step may be
  // suggested as the one a broken follower meant.
  std::set<int32_t> followed;
  for (const Step& s : doc.Steps) followed.insert(s.Conns.begin(), s.Conns.end());
  std::vector<bool> named(n, false);
  // A step's edge to itself is ignored, so an unreachable step that only its own Conns name still
  // counts as an entry.
  for (std::size_t i = 0; i < n; ++i)
    if (!shape.reached[i])
      for (std::size_t w : ways[i])
        if (w != i) named[w] = true;
  std::vector<int> part(n, -1);
  struct Part {
    std::size_t entry;
    std::vector<int32_t> ids;
  };
  std::vector<Part> parts;
  // Gathers the unclaimed unreachable steps that the entry leads to. A step that two entries share
  // goes to the part collected first. The entry is always the first of ids, which the unreachable
  // finding uses as its step.
  auto collect = [&](std::size_t entry) {
    Part p{entry, {}};
    std::vector<std::size_t> queue{entry};
    part[entry] = static_cast<int>(parts.size());
    for (std::size_t q = 0; q < queue.size(); ++q) {
      p.ids.push_back(doc.Steps[queue[q]].Id);
      for (std::size_t w : ways[queue[q]])
        if (!shape.reached[w] && !copy[w] && part[w] < 0) {
          part[w] = static_cast<int>(parts.size());
          queue.push_back(w);
        }
    }
    parts.push_back(std::move(p));
  };
  // Real entries must be collected before the loops. For 5 -> 6 -> 7 this pass starts at 5 and
  // takes all three; in 5 -> 6 -> 5 both are led to, so the next pass picks up whichever comes
  // first in the document.
  for (std::size_t i = 0; i < n; ++i)
    if (!shape.reached[i] && !copy[i] && !named[i] && part[i] < 0) collect(i);
  for (std::size_t i = 0; i < n; ++i)
    if (!shape.reached[i] && !copy[i] && part[i] < 0) collect(i);

  // The steps played that can reach no end: the reading never ends once it gets there.
  std::vector<int32_t> trapped;
  // The same steps as in trapped, by position. Without any end all reached steps would be trapped,
  // so both stay empty then and the no-end finding speaks for them.
  std::vector<bool> trappedAt(n, false);
  if (shape.anyEnd)
    for (std::size_t i = 0; i < n; ++i)
      if (shape.reached[i] && !shape.reachesEnd[i]) {
        trapped.push_back(doc.Steps[i].Id);
        trappedAt[i] = true;
      }

  // Each part goes under the wrong follower whose id is nearest to its entry's.
  struct Broken {
    // Points into doc.Steps, so it is valid only while the document is unchanged.
    const Step* step;
    int32_t id;
    std::vector<std::size_t> parts;
  };
  std::vector<Broken> broken;
  for (const Step& s : doc.Steps)
    for (int32_t id : s.Conns)
      if (!index.count(id)) broken.push_back({&s, id, {}});
  std::vector<bool> placed(parts.size(), false);
  // With an entry of id 20 and broken followers 21 and 50, the distances are 1 and 30, and the
  // part goes under 21; on a tie the earlier follower keeps it. One broken follower is enough to
  // place every part, so the cut-off and unreachable messages below apply only when there is none.
  for (std::size_t p = 0; p < parts.size(); ++p) {
    Broken* best = nullptr;
    for (Broken& b : broken) {
      // Widened to 64 bits before subtracting, since the difference of two 32-bit ids can overflow
      // 32 bits.
      auto distance = [&](const Broken& x) { return std::llabs(int64_t{x.id} - doc.Steps[parts[p].entry].Id); };
      if (!best || distance(b) < distance(*best)) best = &b;
    }
    if (best) {
      best->parts.push_back(p);
      placed[p] = true;
    }
  }
  // The trapped steps are listed once, under the first broken follower whose own step is trapped.
  // If no such follower exists, the loops are examined instead.
  bool trapTold = false;
  for (const Broken& b : broken) {
    std::string message = "follower " + std::to_string(b.id) + " names no step; the reader would jump to the last step";
    std::string fix = "name an existing step id in Conns";
    std::vector<int32_t> after;
    for (std::size_t p : b.parts) after.insert(after.end(), parts[p].ids.begin(), parts[p].ids.end());
    if (!b.parts.empty()) {
      // The first part's entry is suggested only if no Conns names it. The entry of a closed loop
      // is named by a step of that loop, so it gets no suggestion.
      int32_t meant = doc.Steps[parts[b.parts.front()].entry].Id;
      if (!followed.count(meant))
        fix += " (step " + std::to_string(meant) + ", which no step leads to, may be the one meant)";
      message += "; because of it " + std::to_string(after.size()) +
                 (after.size() == 1 ? " step cannot" : " steps cannot") + " be reached: " + IdList(after);
    }
    auto at = index.find(b.step->Id);
    if (!trapTold && !trapped.empty() && at != index.end() && trappedAt[at->second]) {
      message += "; and from " + std::to_string(trapped.size()) + (trapped.size() == 1 ? " step" : " steps") +
                 " no end of series can be reached: " + IdList(trapped);
      trapTold = true;
    }
    report.Step(kError, "missing-follower", b.step->Id, message, fix);
  }
  if (!shape.anyEnd)
    report.Document(kError, "no-end",
                    "the document has no end-of-series step (Type 9): the reader never goes back to the library",
                    "end the series with a step of Type 9");
  if (!trapTold && !trapped.empty()) {
    // The loops that hold the reading: the parts of the trapped steps that lead back to each other
    // and nowhere else. Steps without a way on are told on their own (no-follower).
    std::vector<int> loop = TrappedLoops(ways, trappedAt);
    // Comparing with the last part added keeps a part with several ends from being listed twice.
    std::vector<std::size_t> cutOff;  // the unreachable parts that hold an end: cut off by the loop
    for (std::size_t p = 0; p < parts.size(); ++p)
      for (int32_t id : parts[p].ids)
        if (!placed[p] && doc.Steps[index.at(id)].Type == kStepEnd && (cutOff.empty() || cutOff.back() != p))
          cutOff.push_back(p);
    bool first = true;
    // Numbers of parts that are not closed loops carry no steps and are skipped below.
    for (int l = 0; l <= *std::max_element(loop.begin(), loop.end()); ++l) {  // -1 when none: no loop told
      std::vector<int32_t> ids;
      for (std::size_t i = 0; i < n; ++i)
        if (loop[i] == l) ids.push_back(doc.Steps[i].Id);
      if (ids.empty()) continue;
      // Sorted so that the finding is attached to the lowest id of the loop, whatever the order in
      // the document.
      std::sort(ids.begin(), ids.end());
      std::string message = (ids.size() == 1 ? "the step leads back to itself"
                                             : "the steps " + IdList(ids) + " lead back to each other") +
                            ", and no end of series can be reached from there: the reading goes round and never ends";
      // Only the first loop told carries the remainder: with 5 trapped steps and one loop of 3, it
      // adds that 2 steps lead only there.
      if (first && trapped.size() > ids.size())
        message += "; " + std::to_string(trapped.size() - ids.size()) +
                   (trapped.size() - ids.size() == 1 ? " step leads" : " steps lead") + " only there";
      if (first)
        for (std::size_t p : cutOff) {
          message += "; so " + std::string(parts[p].ids.size() == 1 ? "step " : "the steps ") + IdList(parts[p].ids) +
                     " cannot be reached";
          // Marked as told, so that the loop below does not report the same steps again as
          // unreachable.
          placed[p] = true;
        }
      report.Step(kError, "no-end-reachable", ids.front(), message,
                  "lead one of them out of the loop to a step that reaches an end of series (Type 9)");
      first = false;
    }
  }
  // What is left has no known cause, so it is a warning, one for each part. For ids 5, 6, 7 it is
  // attached to step 5 and names the 2 steps behind it.
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (placed[p]) continue;
    const Part& part = parts[p];
    std::string message = "the step cannot be reached from the first step";
    if (part.ids.size() > 1) {
      std::vector<int32_t> rest(part.ids.begin() + 1, part.ids.end());
      message += ", nor can the " + std::to_string(rest.size()) + (rest.size() == 1 ? " step" : " steps") +
                 " it leads to: " + IdList(rest);
    }
    report.Step(kWarning, "unreachable", part.ids.front(), message,
                "name it in the Conns of a step that is played, or remove it");
  }
}

}  // namespace

// The findings keep the order of these calls; nothing sorts them afterwards. CheckGraph copes with
// duplicate ids and missing followers itself, so no check has to succeed before it runs.
std::vector<Finding> CheckDocument(const ListStory& doc) {
  std::vector<Finding> out;
  check::Report report(out);
  CheckHeroine(doc, report);
  CheckSteps(doc, report);
  check::CheckNames(doc, report);
  check::CheckEffects(doc, report);
  check::CheckBranches(doc, report);
  check::CheckOutfits(doc, report);
  check::CheckTexts(doc, report);
  CheckGraph(doc, report);
  return out;
}

namespace {

// The number fields of the document (ids, types, prices, followers, outfit values) as the reader
// reads them: a value that is not a whole JSON number reads as 0, so "15" or 15.5 makes a paid
// answer free and a follower "7" names the first step.
void CheckNumbers(const Json& given, const Json& read, const std::string& path, std::vector<Finding>& out) {
  // Walks the given JSON beside the document as it was read, whose integers show where a whole
  // number belongs. Paths grow on the way down, as in Steps[3].Cost, and appear in the message.
  if (read.is_number_integer()) {
    if (given.is_number_integer()) return;
    std::string shown = given.dump();
    if (shown.size() > 40) shown = shown.substr(0, 40) + "...";
    out.push_back({"error", 0,
                   path + " is " + shown + ", not a whole number: the reader reads it as 0" +
                       (path.ends_with(".Cost") ? ", so the price is not charged" : ""),
                   0, "json-number", "write a whole number without quotes, for example " + path + ": 0", ""});
    return;
  }
  // Only positions present on both sides are compared, so arrays of different length are not read
  // past their end.
  if (read.is_array() && given.is_array()) {
    for (std::size_t i = 0; i < read.size() && i < given.size(); ++i)
      CheckNumbers(given[i], read[i], path + "[" + std::to_string(i) + "]", out);
  } else if (read.is_object() && given.is_object()) {
    // Keys missing from the given JSON are skipped rather than reported, and keys that the
    // document does not write back are not looked at.
    for (auto it = read.begin(); it != read.end(); ++it)
      if (auto g = given.find(it.key()); g != given.end())
        CheckNumbers(*g, it.value(), path.empty() ? it.key() : path + "." + it.key(), out);
  }
}

}  // namespace

// Replaces whatever document held before and leaves the loaded story there for the caller, even
// when there are findings. The JSON findings come first, then those of CheckDocument.
std::vector<Finding> CheckDocumentJson(const Json& json, ListStory& document) {
  std::vector<std::string> complaints;
  {
    // The inner block ends the capture as soon as loading is over, so log lines from the later
    // checks are not taken for complaints about the JSON.
    LogCapture capture;
    document = ListStory{};
    FromJson(json, document);
    complaints = capture.Lines();
  }
  std::vector<Finding> out;
  // Writing the loaded document out and parsing it again gives a tree with the reader's own types,
  // so the number fields need no separate list.
  CheckNumbers(json, Json::parse(ToJsonText(document)), "", out);
  // The other values of the wrong type read as empty; the number fields are told above.
  for (const std::string& line : complaints) {
    // A message from CheckNumbers starts with the path, up to its first space. For "Steps[0].Cost
    // is ..." the complaint is searched for " Steps[0].Cost:", and a match means the value has
    // been told already.
    bool told = false;
    for (const Finding& f : out)
      told = told || line.find(" " + f.message.substr(0, f.message.find(' ')) + ":") != std::string::npos;
    if (!told) out.push_back({"warning", 0, line, 0, "json-type", "write the value with the JSON type of its key", ""});
  }
  for (Finding& f : CheckDocument(document)) out.push_back(std::move(f));
  return out;
}

bool HasErrors(const std::vector<Finding>& findings) {
  for (const Finding& f : findings)
    if (f.level == "error") return true;
  return false;
}

// Once warnings are raised to errors, HasErrors is true for any list that is not empty.
void MakeStrict(std::vector<Finding>& findings) {
  for (Finding& f : findings) f.level = "error";
}

std::string FormatFinding(const Finding& f) {
  // One line per finding, whatever the quoted texts hold.
  auto oneLine = [](const std::string& text) {
    // Line breaks become the visible characters \r and \n, so a quoted text of several lines
    // cannot split the finding.
    return story_text::ReplaceAll(story_text::ReplaceAll(text, "\r", "\\r"), "\n", "\\n");
  };
  // Builds the place from level, series and then step or variable, for example "error step 12:
  // ...". An id of 0 stands for none, and a step wins over a variable.
  std::string where = f.level;
  if (!f.series.empty()) where += " " + f.series;
  if (f.step != 0)
    where += " step " + std::to_string(f.step);
  else if (f.variable != 0)
    where += " variable " + std::to_string(f.variable);
  std::string line = where + ": " + oneLine(f.message);
  if (!f.fix.empty()) line += "; fix: " + oneLine(f.fix);
  return line;
}

}  // namespace fw::tool
