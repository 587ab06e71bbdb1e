// Conditions and the ways on: what each condition names, branch points whose conditions can all be
// false at once (the reader then falls back to the first step), and loops that never wait for a tap.
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "platform/log.h"
#include "story/conditions.h"
#include "story/out_parser.h"
#include "story/text_util.h"
#include "story_check_parts.h"

namespace fw::tool::check {

namespace {

using story_text::Contains;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Splits at each single & and |, so "&&" leaves an empty piece between its two characters, which
// the emptiness tests drop. "Stats.A>=2&&Choices.B" gives "Stats.A>=2" and "Choices.B". Brackets,
// spaces and "!" stay in their pieces.
std::vector<std::string> Pieces(const std::string& in) {
  std::vector<std::string> out;
  std::string piece;
  for (char c : in) {
    if (c == '&' || c == '|') {
      if (!piece.empty()) out.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) out.push_back(piece);
  return out;
}

// Runs the reader's own evaluator over an empty world and looks at what it logs; the result of
// InParser is dropped, because a known condition can be false too. The capture has to exist before
// the evaluator runs, and the text searched for must match the evaluator's log message, or the
// unknown-condition rule falls silent.
bool UnknownCondition(const std::string& in) {
  LogCapture capture;
  ConditionEvaluator evaluator{ConditionWorld{}};
  evaluator.InParser(in);
  return capture.Contains("Unknown condition ");
}

// ASCII letters, digits and the underscore. A name therefore ends at a dot, a space, a sign, a
// bracket or the first byte of a non-ASCII letter.
bool NameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

// Gives the class word and the name after its dot for each mention. The pairs come grouped by
// class in the order of the word list, not in the order of the text: "Stats.Love>=2&&Choices.Met"
// gives (Choices, Met), then (Stats, Love). A class word with nothing nameable after the dot gives
// an empty name.
std::vector<std::pair<std::string, std::string>> Mentions(const std::string& in) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const char* word : {"Choices", "Process", "Relationship", "Stats", "OutfitGG"}) {
    std::string key = std::string(word) + ".";
    for (std::size_t at = in.find(key); at != std::string::npos; at = in.find(key, at + 1)) {
      // Passes over a class word that is only the tail of a longer word, as in "MyStats.Love". A
      // "!" or "(" before the word is no name character, so negated and bracketed mentions count.
      if (at > 0 && NameChar(in[at - 1])) continue;
      std::size_t begin = at + key.size(), end = begin;
      while (end < in.size() && NameChar(in[end])) ++end;
      out.emplace_back(word, in.substr(begin, end - begin));
    }
  }
  return out;
}

namespace {

// Stat and relationship comparisons the reader has no sign for: "!=" and a single "=".
void CheckComparisons(const Step& s, Report& report) {
  // Goes piece by piece, so that a sign in one comparison does not excuse its neighbour: in
  // "Stats.A>=2&&Stats.B" the second piece is still reported.
  for (const std::string& piece : Pieces(s.In)) {
    if (!Contains(piece, "Stats") && !Contains(piece, "Relationship")) continue;
    // ">=" and "<=" need no test of their own, since they contain ">" and "<".
    bool sign = Contains(piece, ">") || Contains(piece, "<") || Contains(piece, "==");
    // Tested before the missing sign, because "Stats.A != 3" holds none of the three signs above
    // and would otherwise get the less exact message.
    if (Contains(piece, "!="))
      report.Step(kWarning, "condition-sign", s.Id,
                  "the condition " + Quoted(s.In) +
                      " compares with \"!=\", which the reader does not know: the comparison is always false, and "
                      "with the \"!\" a single condition is always true",
                  "write !(... == N), or the ranges with < and >");
    else if (!sign)
      report.Step(kWarning, "condition-sign", s.Id,
                  "the condition " + Quoted(s.In) + " has no comparison sign the reader knows: it is always false",
                  "compare with >=, <=, >, < or ==");
  }
}

void CheckConditionNames(const ListStory& doc, const Step& s, Report& report) {
  for (const auto& [word, name] : Mentions(s.In)) {
    if (word == "OutfitGG") {
      if (name != "face" && name != "decoration" && name != "dress" && name != "hair")
        report.Step(kError, "condition-layer", s.Id,
                    "the condition " + Quoted(s.In) + " tests the heroine's " + Quoted(name) +
                        ": only face, decoration, dress and hair can be tested, so it is always false",
                    "test OutfitGG.face, .decoration, .dress or .hair");
      continue;
    }
    const Variable* v = nullptr;
    for (const Variable& var : doc.Variables)
      if (var.Name == name && !Contains(var.Set, "Outfit")) v = &var;
    if (!v) {
      report.Step(kError, "condition-no-variable", s.Id,
                  "the condition " + Quoted(s.In) + " names " + Quoted(word + "." + name) +
                      ", and no variable has that name: the test finds nothing",
                  "name a variable of the document exactly");
    } else if (!Contains(v->Set, word) && MeantSet(v->Set).empty()) {  // a misspelt set is told of itself
      report.Step(kWarning, "condition-class", s.Id,
                  "the condition " + Quoted(s.In) + " reads " + Quoted(name) + " of set " + Quoted(v->Set) + " as " +
                      word + ": it is tested by the rules of that class",
                  "write the class of the variable's set: " + v->Set + "." + name);
    }
  }
}

// --- branch points that can find no way on --------------------------------------------------

struct Dimension {
  std::string label;                // for the message
  std::vector<std::string> values;  // tried in this order
  // Writes one candidate into what the evaluator reads. The functions hold pointers or references
  // to the records and the world of CheckBranchFallback, so a Dimension must not outlive that
  // call.
  std::function<void(const std::string&)> set;
};

// The numbers worth trying against a set of conditions: the boundaries of every comparison and
// their neighbours, so that each range between two boundaries is tried, with room for two
// different values in it (two-variable comparisons).
std::vector<std::string> NumberCandidates(const std::vector<std::string>& texts, const std::string& start) {
  // These four are tried even when no text holds a number, as in a comparison of two variables.
  std::set<long long> numbers{-1, 0, 1, 2};
  std::vector<std::string> raw;
  for (const std::string& text : texts)
    for (const std::string& piece : Pieces(text)) {
      std::string digits = story_text::Digits(piece);
      if (digits.empty()) continue;
      raw.push_back(digits);
      // A comparison with 5 adds 3, 4, 5, 6 and 7. Digits that do not parse as an integer are
      // still tried as raw text below.
      if (auto n = story_text::ParseInt(digits))
        for (long long d = -2; d <= 2; ++d) numbers.insert(*n + d);
    }
  // The order decides which failing case is reported first: the starting value, then the numbers
  // from 0 upwards, the negative ones, and the raw digits. Start "0" with a comparison to 5 gives
  // 0 to 7, then -1.
  std::vector<std::string> out;
  auto add = [&out](const std::string& v) {
    if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
  };
  add(start);
  for (long long n : numbers)
    if (n >= 0) add(std::to_string(n));
  for (long long n : numbers)
    if (n < 0) add(std::to_string(n));
  for (const std::string& r : raw) add(r);  // counters compare the digits as text ("03")
  return out;
}

// For each of the heroine's layers, the steps that can be played before any dressing room that
// offers it: until one is confirmed the reader holds 0 for that outfit number, whatever she is
// drawn in. A room sets the layers it offers a free option of; a paid option she does not take
// leaves the number as it was.
using Unset = std::map<std::string, std::vector<bool>>;
Unset BeforeDressing(const ListStory& doc) {
  Unset out;
  std::map<int32_t, std::string> layerOf;  // the heroine's layer variables by id
  for (const Variable& v : doc.Variables)
    if (v.Set == "OutfitGG") layerOf[v.Id] = v.Name;
  auto ways = Ways(doc);
  for (const char* layer : {"face", "decoration", "dress", "hair"}) {
    std::vector<bool>& before = out[layer];
    before.assign(doc.Steps.size(), false);
    if (doc.Steps.empty()) continue;
    std::vector<std::size_t> queue{0};
    before[0] = true;
    for (std::size_t q = 0; q < queue.size(); ++q) {
      const Step& at = doc.Steps[queue[q]];
      bool offers = false;
      if (at.Type == kStepDressing)
        for (const Outfit& o : at.Outfits) offers = offers || (layerOf[o.VarId] == layer && o.Cost == 0);
      if (offers) continue;
      for (std::size_t w : ways[queue[q]])
        if (!before[w]) {
          before[w] = true;
          queue.push_back(w);
        }
    }
  }
  return out;
}

void CheckBranchFallback(const ListStory& doc, const Step& s, const std::unordered_map<int32_t, std::size_t>& index,
                         const Unset& unset, std::size_t here, Report& report) {
  std::vector<Step> followers;
  for (int32_t id : s.Conns) {
    auto it = index.find(id);
    if (it == index.end()) return;  // reported as a missing follower
    const Step& f = doc.Steps[it->second];
    if (f.In.empty()) return;  // a free follower: the choice menu, or the chooser's last resort
    followers.push_back(f);
  }
  std::vector<std::string> texts;
  for (const Step& f : followers) texts.push_back(f.In);

  // The variable store as a new session holds it; the dimensions vary what the conditions read.
  std::vector<SessionVariables> records;
  for (const Variable& v : doc.Variables) records.push_back({v.Id, v.Set, v.Name, v.Type, v.Default});
  ConditionWorld world;
  for (auto& r : records) world.variables.push_back(&r);
  for (const Hero& h : doc.Heroes) world.figureNames.push_back(h.Name);

  auto mentioned = [&texts](const std::string& word) {
    for (const std::string& t : texts)
      if (Contains(t, word)) return true;
    return false;
  };
  std::vector<Dimension> dims;
  for (auto& r : records) {
    if (Contains(r.Set, "Outfit") || r.Name.empty()) continue;
    // A relationship value condition reads the relationships whose names hold the first character
    // the text names (all of them when it names none).
    bool relationship = false;
    if (Contains(r.Set, "Relationship"))
      for (const std::string& t : texts) {
        if (!Contains(t, "Relationship")) continue;
        std::string character;
        for (const std::string& name : world.figureNames)
          if (Contains(t, name)) {
            character = name;
            break;
          }
        relationship = relationship || Contains(r.Name, character);
      }
    if (!mentioned(r.Name) && !relationship) continue;
    Dimension d;
    d.label = r.Name;
    d.values = Contains(r.Set, "Choices") ? std::vector<std::string>{r.Value} : NumberCandidates(texts, r.Value);
    if (Contains(r.Set, "Choices"))
      for (const char* flag : {"0", "1"})
        if (std::find(d.values.begin(), d.values.end(), flag) == d.values.end()) d.values.push_back(flag);
    SessionVariables* record = &r;
    d.set = [record](const std::string& v) { record->Value = v; };
    dims.push_back(std::move(d));
  }
  bool unsetSeen = false;  // a layer number may still be 0 here
  if (mentioned("OutfitGG")) {
    struct LayerNum {
      const char* word;
      int32_t ConditionWorld::*number;
    };
    for (LayerNum layer :
         {LayerNum{"face", &ConditionWorld::faceNum}, LayerNum{"decoration", &ConditionWorld::decorationNum},
          LayerNum{"dress", &ConditionWorld::dressNum}, LayerNum{"hair", &ConditionWorld::hairNum}}) {
      if (!mentioned(layer.word)) continue;
      Dimension d;
      d.label = std::string("OutfitGG.") + layer.word;
      const bool before = unset.at(layer.word)[here];
      if (before) d.values.push_back("0");
      unsetSeen = unsetSeen || before;
      for (const Variable& v : doc.Variables) {
        if (v.Set != "OutfitGG" || v.Name != layer.word) continue;
        if (story_text::ParseInt(v.Default)) d.values.push_back(v.Default);
        for (const Images& image : v.Images) {
          std::string n = story_text::Digits(image.Name);
          if (story_text::ParseInt(n) && std::find(d.values.begin(), d.values.end(), n) == d.values.end())
            d.values.push_back(n);
        }
      }
      if (d.values.empty()) d.values.push_back("0");
      auto member = layer.number;
      d.set = [&world, member](const std::string& v) { world.*member = story_text::IntOrZero(v); };
      dims.push_back(std::move(d));
    }
  }

  // Every combination of the candidates, up to a bound that keeps the check quick.
  std::size_t combinations = 1;
  for (const Dimension& d : dims) {
    combinations *= d.values.size();
    if (combinations > 200000) return;
  }
  LogCapture quiet;  // the evaluator logs unknown conditions, which are reported on their own
  std::vector<std::size_t> at(dims.size(), 0);
  for (std::size_t n = 0; n < combinations; ++n) {
    for (std::size_t i = 0; i < dims.size(); ++i) dims[i].set(dims[i].values[at[i]]);
    std::vector<Step> copies = followers;
    std::vector<Step*> candidates;
    for (Step& c : copies) candidates.push_back(&c);
    ConditionEvaluator evaluator(world);
    if (evaluator.In(candidates) == 0) {
      std::string witness;
      for (std::size_t i = 0; i < dims.size(); ++i)
        witness += (witness.empty() ? "" : ", ") + dims[i].label + " = " +
                   (dims[i].values[at[i]].empty() ? std::string("\"\"") : dims[i].values[at[i]]);
      if (unsetSeen)
        witness +=
            " (until a dressing room with a free option of a layer is confirmed the reader holds 0 for its number)";
      report.Step(kError, "branch-fallback", s.Id,
                  "no follower is taken when " + (witness.empty() ? std::string("the series starts") : witness) +
                      ": every follower has a condition and none holds, so the reader falls back to the first step "
                      "of the series",
                  "add a follower without a condition (In \"\"), or make the conditions cover every value (for "
                  "example >= 2 and < 2)");
      return;
    }
    for (std::size_t i = 0; i < dims.size(); ++i) {
      if (++at[i] < dims[i].values.size()) break;
      at[i] = 0;
    }
  }
}

// --- loops of steps that never wait ----------------------------------------------------------

void CheckSilentLoops(const ListStory& doc, const std::unordered_map<int32_t, std::size_t>& index, Report& report) {
  const std::size_t n = doc.Steps.size();
  // Holds only the ways from one passing step to another. A loop with a single waiting step is
  // broken here, so whatever cycle remains runs without a tap.
  std::vector<std::vector<std::size_t>> next(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Step& s = doc.Steps[i];
    if (!PassesAtOnce(s)) continue;
    std::vector<int32_t> ways = s.Conns;
    if (!IsBranchPoint(s) && ways.size() > 1) ways.resize(1);  // the first follower is taken
    for (int32_t id : ways) {
      auto it = index.find(id);
      if (it != index.end() && PassesAtOnce(doc.Steps[it->second])) next[i].push_back(it->second);
    }
  }
  // Strongly connected parts (Tarjan), without recursion.
  std::vector<int> order(n, -1), low(n, 0);
  std::vector<bool> onStack(n, false);
  std::vector<std::size_t> stack;
  int counter = 0;
  for (std::size_t root = 0; root < n; ++root) {
    if (order[root] >= 0) continue;
    std::vector<std::pair<std::size_t, std::size_t>> work{{root, 0}};
    while (!work.empty()) {
      auto& [v, edge] = work.back();
      if (edge == 0 && order[v] < 0) {
        order[v] = low[v] = counter++;
        stack.push_back(v);
        onStack[v] = true;
      }
      if (edge < next[v].size()) {
        // The edge is advanced before the push below, which may move the elements of work and
        // leave v and edge dangling. The continue makes the loop fetch them again.
        std::size_t w = next[v][edge++];
        if (order[w] < 0)
          work.push_back({w, 0});
        else if (onStack[w])
          low[v] = std::min(low[v], order[w]);
        continue;
      }
      // Copied because v refers to the element that the next line removes.
      std::size_t done = v;
      work.pop_back();
      // Hands the result to the step it was reached from, as the return of a recursive call would.
      if (!work.empty()) low[work.back().first] = std::min(low[work.back().first], low[done]);
      // Only the first visited step of a part keeps low equal to order. For 4 to 5 to 6 and back
      // to 5 the orders are 0, 1, 2; step 6 gets low 1 and waits, and step 5 closes the part {5,
      // 6}.
      if (low[done] != order[done]) continue;
      std::vector<int32_t> part;
      for (;;) {
        std::size_t w = stack.back();
        stack.pop_back();
        onStack[w] = false;
        part.push_back(doc.Steps[w].Id);
        if (w == done) break;
      }
      bool selfLoop = std::find(next[done].begin(), next[done].end(), done) != next[done].end();
      // A single step is a part too, but a loop only when it leads to itself.
      if (part.size() < 2 && !selfLoop) continue;
      // The finding is filed under the lowest id, whatever step the walk entered the loop by.
      std::sort(part.begin(), part.end());
      std::string ids;
      for (int32_t id : part) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
      report.Step(kError, "silent-loop", part.front(),
                  "the steps " + ids +
                      " show nothing and lead back to each other: the reader plays them over and over without "
                      "waiting for a tap",
                  "give one of them a Text, or lead the loop out to a step that shows something");
    }
  }
}

// Stats changed by a step that wait behind another notice of the same step: relationship notices
// show first, and each stat change waits until no stat notice is showing.
std::set<std::string> LateStats(const ListStory& doc, const Step& s) {
  std::set<std::string> late;
  OutParser parsed(EffectItems(s.Out));
  // True once some notice of this step is due, so that each later stat change has to wait.
  bool notice = false;
  // Relationships get a pass of their own because their notices come first wherever they stand in
  // the text. With a character Nina, "Stats.A=+1;Relationship.FriendNina=+1" makes A late although
  // it is written first.
  for (const OutParserStruct& e : parsed.getOutChanges()) {
    if (e.ClassKey != "Relationship" || (e.Action != "plus" && e.Action != "minus")) continue;
    for (const Hero& h : doc.Heroes) notice = notice || (!h.Name.empty() && Contains(e.VarKey, h.Name));
  }
  for (const OutParserStruct& e : parsed.getOutChanges()) {
    if (e.ClassKey != "Stats" || (e.Action != "plus" && e.Action != "minus")) continue;
    if (notice) late.insert(e.VarKey);
    // In "Stats.A=+1;Stats.B=+1" A passes and B is late.
    notice = true;  // the next stat change waits for this one's notice
  }
  return late;
}

// A condition on a stat read at once after a change of it that has to wait: the reader still has
// the old value when it weighs the conditions.
void CheckLateStats(const ListStory& doc, const std::unordered_map<int32_t, std::size_t>& index,
                    const std::string& heroine, Report& report) {
  std::set<int32_t> answers;  // the answers of menus: played without a tap once chosen
  for (const Step& s : doc.Steps)
    if (IsBranchPoint(s) && !IsSilent(s))
      for (int32_t id : s.Conns)
        if (auto it = index.find(id); it != index.end() && doc.Steps[it->second].In.empty()) answers.insert(id);
  for (const Step& s : doc.Steps) {
    std::set<std::string> late = LateStats(doc, s);
    if (late.empty()) continue;
    // The steps played after it without a tap, up to the first one that waits.
    std::vector<const Step*> queue{&s};
    std::set<int32_t> seen{s.Id};
    // Walks by position because the loop body appends to the queue. The entries point at steps of
    // the document, so growing the queue leaves the reference below valid.
    for (std::size_t q = 0; q < queue.size(); ++q) {
      const Step& at = *queue[q];
      // Conditions are weighed when the step is played: at a silent branch point and at the heroine's.
      if (IsBranchPoint(at) && (IsSilent(at) || (!heroine.empty() && at.Hero == heroine))) {
        for (int32_t id : at.Conns) {
          auto it = index.find(id);
          if (it == index.end()) continue;
          for (const auto& [word, name] : Mentions(doc.Steps[it->second].In))
            if (word == "Stats" && late.count(name)) {
              report.Step(kWarning, "stat-late", s.Id,
                          "the change of " + Quoted(name) + " waits until the notice before it has gone, and step " +
                              std::to_string(at.Id) + " weighs a condition on it at once: it still sees the old value",
                          "put a step that shows something between them, or move the other change to another step");
              // Each late stat is reported once per changing step; when none is left the walk
              // stops.
              late.erase(name);
            }
        }
      }
      // An answer has a text but is played on being chosen, so the walk goes past it, though only
      // when it is the step that makes the change.
      const bool passes = PassesAtOnce(at) || (&at == &s && answers.count(at.Id));
      if (!passes || late.empty()) continue;
      std::vector<int32_t> ways = at.Conns;
      if (!IsBranchPoint(at) && ways.size() > 1) ways.resize(1);
      for (int32_t id : ways)
        if (auto it = index.find(id); it != index.end() && seen.insert(id).second)
          queue.push_back(&doc.Steps[it->second]);
    }
  }
}

// True for changes that add up when played twice. A plain assignment gives the same value the
// second time and does not count.
bool Accumulates(const std::string& out) {
  OutParser parsed(EffectItems(out));
  for (const OutParserStruct& e : parsed.getOutChanges())
    if ((e.ClassKey == "Stats" || e.ClassKey == "Relationship") && (e.Action == "plus" || e.Action == "minus"))
      return true;
  return false;
}

}  // namespace

void CheckBranches(const ListStory& doc, Report& report) {
  auto index = StepIndex(doc);
  const Unset unset = BeforeDressing(doc);
  std::string heroine;
  for (const Hero& h : doc.Heroes)
    if (h.Type == 1) heroine = std::to_string(h.Id);
  for (std::size_t i = 0; i < doc.Steps.size(); ++i) {
    const Step& s = doc.Steps[i];
    if (!s.In.empty()) {
      if (UnknownCondition(s.In))
        report.Step(kWarning, "unknown-condition", s.Id,
                    "the reader does not understand the condition " + Quoted(s.In) + ": it counts as false",
                    "write Choices.Name, Process.Name == N, Stats.Name >= N, Relationship.Name >= N or "
                    "OutfitGG.layer == N");
      CheckConditionNames(doc, s, report);
      CheckComparisons(s, report);
    }
    if (!IsBranchPoint(s) || s.Type == kStepEnd) continue;
    CheckBranchFallback(doc, s, index, unset, i, report);
    if (IsSilent(s)) continue;
    // A branch with a line: the player chooses among the followers without a condition.
    bool anyFree = false, anyConditional = false;
    for (int32_t id : s.Conns) {
      auto it = index.find(id);
      if (it == index.end()) continue;
      (doc.Steps[it->second].In.empty() ? anyFree : anyConditional) = true;
    }
    if (anyFree && anyConditional)
      report.Step(kWarning, "branch-conditions-ignored", s.Id,
                  "the branch point has answers and followers with conditions: the menu shows only the answers, "
                  "so the followers with conditions are never taken",
                  "give every follower a condition, or none; or resolve the conditions on a silent step first");
    if (s.Hero != heroine && Accumulates(s.Out))
      report.Step(kWarning, "branch-effects-twice", s.Id,
                  "the step is a branch point spoken by narration or another character: it is played twice (its "
                  "line, then the heroine's \"...\"), so its stat and relationship changes apply twice",
                  "move the changes to the step before it or to the answers");
  }
  CheckSilentLoops(doc, index, report);
  CheckLateStats(doc, index, heroine, report);
}

}  // namespace fw::tool::check
