/*
 * Computes figures about a series document without playing it: how many ways lead from the first
 * step to each end, what the cheapest and dearest of them cost in hearts, and which variables are
 * set or read to no effect. StatsOf gathers the figures and FormatStats turns them into text. Ways
 * are counted in one pass over the steps in topological order when the reachable steps hold no
 * loop, and otherwise by a bounded walk through the ways one by one. Both routes report to the
 * same Counter, and conditions on steps are ignored in counting.
 */
#include "story_stats.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "story/out_parser.h"
#include "story/text_util.h"
#include "story_check_parts.h"

namespace fw::tool {

namespace {

using story_text::Contains;

// Serves both as the ceiling of a count and as the mark that the ceiling was reached; FormatStats
// prints it as "more than".
constexpr uint64_t kMany = std::numeric_limits<uint64_t>::max();
// Steps expanded while counting ways through loops; beyond it the counts are lower bounds.
constexpr uint64_t kBudget = 2'000'000;

// Saturates instead of wrapping. The test subtracts so that it cannot overflow itself: with b = 2,
// any a above kMany - 2 gives kMany. CountWays also relies on a nonzero count never coming back to
// 0.
uint64_t Add(uint64_t a, uint64_t b) { return a > kMany - b ? kMany : a + b; }

// The price of going from step `from` to step `to`: a paid answer of a branch point with a line.
int64_t Price(const Step& from, const Step& to) {
  // A target step with a condition costs nothing here, whatever its Cost says.
  if (!check::IsBranchPoint(from) || check::IsSilent(from) || !to.In.empty()) return 0;
  // A negative Cost counts as free, so a way's hearts never fall as it grows longer.
  return std::max<int32_t>(to.Cost, 0);
}

// The cost of one way from the first step, with the Ids (not indexes) of the paid answers on it,
// in playing order.
struct Way {
  int64_t hearts = 0;
  std::vector<int32_t> paid;
};

// Collects results per end and over all ends. It holds references to the document and the ways, so
// both must outlive it.
struct Counter {
  const ListStory& doc;
  const std::vector<std::vector<std::size_t>>& ways;
  // Keyed by index in doc.Steps, so the ends come out in document order.
  std::map<std::size_t, EndStats> ends;
  Way cheapest, dearest;
  bool any = false;
  uint64_t spent = 0;
  bool complete = true;

  // Takes one way to an end, standing for `count` ways. A count of 0 updates the prices without
  // adding ways, but the first call for an end needs a nonzero count, as paths == 0 marks an end
  // not yet seen.
  void Reached(std::size_t end, const Way& way, uint64_t count) {
    EndStats& e = ends[end];
    if (e.paths == 0) {
      e.fewestHearts = e.mostHearts = way.hearts;
    } else {
      e.fewestHearts = std::min(e.fewestHearts, way.hearts);
      e.mostHearts = std::max(e.mostHearts, way.hearts);
    }
    e.paths = Add(e.paths, count);
    // The strict comparison keeps the first way found among equally priced ones.
    if (!any || way.hearts < cheapest.hearts) cheapest = way;
    if (!any || way.hearts > dearest.hearts) dearest = way;
    any = true;
  }

  // Every way that never repeats a step (loops).
  void Walk(std::size_t at, std::vector<bool>& on, Way& way) {
    // `spent` counts calls over the whole walk, not per end. Once the budget is passed, `complete`
    // turns false and the loops of all open calls skip their remaining steps.
    if (++spent > kBudget) {
      complete = false;
      return;
    }
    if (doc.Steps[at].Type == kStepEnd) Reached(at, way, 1);
    // Marks the step only while it is on the current way. Clearing it on return lets other ways
    // pass through the same step.
    on[at] = true;
    for (std::size_t next : ways[at]) {
      if (on[next] || !complete) continue;
      int64_t price = Price(doc.Steps[at], doc.Steps[next]);
      // `way` is shared by the whole recursion, so the price and the Id added here must be taken
      // off again after the call.
      way.hearts += price;
      if (price > 0) way.paid.push_back(doc.Steps[next].Id);
      Walk(next, on, way);
      if (price > 0) way.paid.pop_back();
      way.hearts -= price;
    }
    on[at] = false;
  }
};

// Whether the steps reachable from the first one hold a loop; else their order from the start.
bool TopologicalOrder(const std::vector<std::vector<std::size_t>>& ways, std::vector<std::size_t>& order) {
  // Depth-first search with its own stack instead of recursion, so a long series cannot exhaust
  // the call stack. Only steps reachable from step 0 enter the order, and `ways` must not be
  // empty.
  const std::size_t n = ways.size();
  std::vector<int> state(n, 0);  // 0 new, 1 open, 2 done
  std::vector<std::pair<std::size_t, std::size_t>> work{{0, 0}};
  while (!work.empty()) {
    auto& [v, edge] = work.back();
    if (edge == 0) state[v] = 1;
    if (edge < ways[v].size()) {
      // `w` is copied and `edge` advanced before the push, which may move the stack's elements and
      // invalidate both references; the next round binds them anew.
      std::size_t w = ways[v][edge++];
      // An open step is on the current path, so reaching it again closes a loop. `order` is then
      // left incomplete and must not be used.
      if (state[w] == 1) return false;
      if (state[w] == 0) work.push_back({w, 0});
      continue;
    }
    state[v] = 2;
    order.push_back(v);
    work.pop_back();
  }
  // A step is appended after everything it leads to, so the reversed list puts each step before
  // its successors.
  std::reverse(order.begin(), order.end());
  return true;
}

void CountWays(const ListStory& doc, SeriesStats& stats) {
  auto ways = check::Ways(doc);
  Counter counter{doc, ways, {}, {}, {}};
  std::vector<std::size_t> order;
  if (TopologicalOrder(ways, order)) {
    // Counts and prices flow from the first step in order; each step keeps its cheapest and
    // dearest way from the start.
    const std::size_t n = doc.Steps.size();
    // A count of 0 also means that no way has reached the step yet, so its low and high are not
    // valid. Example: the start leads to A for 5 hearts and to B for free, and both lead to C. C
    // ends with count 2, low 0, and high 5 with A paid.
    std::vector<uint64_t> count(n, 0);
    std::vector<Way> low(n), high(n);
    count[0] = 1;
    for (std::size_t at : order) {
      if (doc.Steps[at].Type == kStepEnd) {
        // The cheapest way carries the whole count and the dearest adds 0, so the ways are not
        // counted twice.
        counter.Reached(at, low[at], count[at]);
        counter.Reached(at, high[at], 0);
      }
      for (std::size_t next : ways[at]) {
        int64_t price = Price(doc.Steps[at], doc.Steps[next]);
        Way cheap = low[at], dear = high[at];
        cheap.hearts += price;
        dear.hearts += price;
        if (price > 0) {
          cheap.paid.push_back(doc.Steps[next].Id);
          dear.paid.push_back(doc.Steps[next].Id);
        }
        if (count[next] == 0 || cheap.hearts < low[next].hearts) low[next] = cheap;
        if (count[next] == 0 || dear.hearts > high[next].hearts) high[next] = dear;
        count[next] = Add(count[next], count[at]);
      }
    }
  } else {
    stats.loops = true;
    std::vector<bool> on(doc.Steps.size(), false);
    Way way;
    counter.Walk(0, on, way);
    stats.complete = counter.complete;
  }
  for (auto& [index, e] : counter.ends) {
    e.step = doc.Steps[index].Id;
    stats.ends.push_back(e);
  }
  stats.reachesEnd = counter.any;
  stats.fewestHearts = counter.cheapest.hearts;
  stats.mostHearts = counter.dearest.hearts;
  stats.cheapestPaid = counter.cheapest.paid;
  stats.dearestPaid = counter.dearest.paid;
}

void FindUses(const ListStory& doc, SeriesStats& stats) {
  std::map<std::size_t, std::vector<int32_t>> written, read, tested;
  // Finds the first variable of that name outside the outfit sets; outfit variables are looked up
  // by set and name together.
  auto byName = [&doc](const std::string& name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < doc.Variables.size(); ++i)
      if (doc.Variables[i].Name == name && !Contains(doc.Variables[i].Set, "Outfit")) return i;
    return std::nullopt;
  };
  auto layer = [&doc](const std::string& set, const std::string& name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < doc.Variables.size(); ++i)
      if (doc.Variables[i].Set == set && doc.Variables[i].Name == name) return i;
    return std::nullopt;
  };
  for (const Step& s : doc.Steps) {
    OutParser effects(check::EffectItems(s.Out));
    for (const OutParserStruct& e : effects.getOutChanges()) {
      // Skipped because a change of "screen" is credited below to steps with a nonzero Bg.
      if (e.VarKey == "screen") continue;
      auto v = e.ClassKey.starts_with("Outfit") ? layer(e.ClassKey, e.VarKey) : byName(e.VarKey);
      // Names without a variable in the document are dropped silently. One step may be recorded
      // several times for a variable; `unique` removes the repeats later.
      if (v) written[*v].push_back(s.Id);
    }
    for (const auto& [word, name] : check::Mentions(s.In)) {
      auto v = word == "OutfitGG" ? layer("OutfitGG", name) : byName(name);
      if (v) {
        read[*v].push_back(s.Id);
        tested[*v].push_back(s.Id);
      }
    }
    for (const Outfit& o : s.Outfits)
      for (std::size_t i = 0; i < doc.Variables.size(); ++i)
        if (doc.Variables[i].Id == o.VarId) written[i].push_back(s.Id);
    for (std::size_t i = 0; i < doc.Variables.size(); ++i) {
      const Variable& v = doc.Variables[i];
      if (s.Bg != 0 && v.Name == "screen") written[i].push_back(s.Id);
      if (s.Type == kStepNameEntry && v.Set == "Names") written[i].push_back(s.Id);
    }
  }
  for (std::size_t i = 0; i < doc.Variables.size(); ++i) {
    const Variable& v = doc.Variables[i];
    // Read by the reader itself: the name in the heroine's lines, the background on resuming,
    // outfits on the stage, stats and relationships in the stats panel.
    bool shown = v.Set == "Names" || v.Name == "screen" || Contains(v.Set, "Outfit");
    bool panel = Contains(v.Set, "Stats") || Contains(v.Set, "Relationship");
    VariableUse use{v.Id, v.Set + "." + v.Name, {}};
    auto unique = [](std::vector<int32_t> ids) {
      std::sort(ids.begin(), ids.end());
      ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
      return ids;
    };
    // Panel variables are left out here, so a stat that is set but never tested appears only in
    // statsNeverTested.
    if (written.count(i) && !read.count(i) && !shown && !panel)
      stats.setNeverRead.push_back({v.Id, use.name, unique(written[i])});
    if (read.count(i) && !written.count(i)) stats.readNeverSet.push_back({v.Id, use.name, unique(read[i])});
    if (panel && !tested.count(i)) stats.statsNeverTested.push_back({v.Id, use.name, unique(written[i])});
  }
}

std::string Ids(const std::vector<int32_t>& ids) {
  std::string out;
  for (int32_t id : ids) out += (out.empty() ? "" : ", ") + std::to_string(id);
  return out;
}

}  // namespace

SeriesStats StatsOf(const ListStory& doc) {
  SeriesStats stats;
  stats.steps = doc.Steps.size();
  // Counting starts at index 0, so an empty document must skip it.
  if (!doc.Steps.empty()) CountWays(doc, stats);
  for (const Step& s : doc.Steps) {
    if (s.Type != kStepDressing || s.Outfits.empty()) continue;
    stats.dressingSteps.push_back(s.Id);
    // Sums every outfit with a positive cost in all dressing steps, whether or not a way reaches
    // them.
    for (const Outfit& o : s.Outfits) stats.outfitHearts += std::max<int32_t>(o.Cost, 0);
  }
  FindUses(doc, stats);
  return stats;
}

std::string FormatStats(const ListStory& doc, const SeriesStats& st) {
  std::ostringstream out;
  // Words a count by how far it can be trusted: "at least" after a walk cut short, "more than" for
  // a saturated count.
  auto count = [&st](uint64_t n) {
    std::string text = n == kMany ? "more than " + std::to_string(kMany - 1) : std::to_string(n);
    return st.complete ? text : "at least " + text;
  };
  out << "steps: " << st.steps << "\n";
  if (st.loops)
    out << "loops: some steps lead back to earlier ones; ways are counted without playing a step twice"
        << (st.complete ? "" : " (counting stopped at its bound)") << "\n";
  auto index = check::StepIndex(doc);
  for (const EndStats& e : st.ends) {
    const Step& s = doc.Steps[index.at(e.step)];
    out << "end " << e.step << (s.Text.empty() ? "" : " \"" + s.Text + "\"") << ": " << count(e.paths)
        << (e.paths == 1 ? " way" : " ways") << ", " << (st.complete ? "" : "at most ") << e.fewestHearts << " to "
        << (st.complete ? "" : "at least ") << e.mostHearts << " hearts\n";
  }
  if (!st.reachesEnd) {
    out << "no end of series can be reached from the first step\n";
  } else {
    auto paid = [](const std::vector<int32_t>& steps) {
      return steps.empty() ? std::string() : " (paid answers: steps " + Ids(steps) + ")";
    };
    // A walk cut short has found some ways only: the cheapest found may not be the cheapest.
    const char* atMost = st.complete ? "" : "at most ";
    const char* atLeast = st.complete ? "" : "at least ";
    out << "hearts on the least expensive way: " << atMost << st.fewestHearts << paid(st.cheapestPaid) << "\n";
    out << "hearts on the most expensive way: " << atLeast << st.mostHearts << paid(st.dearestPaid) << "\n";
  }
  std::vector<int32_t> conditional;
  for (const Step& s : doc.Steps)
    if (!s.In.empty()) conditional.push_back(s.Id);
  if (!conditional.empty())
    out << "conditions: not taken into account; a way through a step with a condition is counted even where the "
           "condition cannot hold (steps "
        << Ids(conditional) << ")\n";
  if (!st.dressingSteps.empty())
    out << "outfits: " << st.outfitHearts << " hearts for every paid outfit (dressing steps " << Ids(st.dressingSteps)
        << "), on top of the answers\n";
  // Prints one list of variables, or "none" when it is empty. The steps are omitted for a variable
  // without any, such as a stat that no step changes.
  auto uses = [&out](const char* title, const std::vector<VariableUse>& list, const char* where) {
    out << title << ":";
    if (list.empty()) out << " none";
    out << "\n";
    for (const VariableUse& u : list)
      out << "  " << u.name << " (variable " << u.variable << ")"
          << (u.steps.empty() ? "" : std::string(", ") + where + " " + Ids(u.steps)) << "\n";
  };
  uses("set but never read", st.setNeverRead, "set at steps");
  uses("read but never set in this series (the value is its Default or comes from an earlier series)", st.readNeverSet,
       "read at steps");
  uses("stats and relationships no condition tests (shown in the stats panel only)", st.statsNeverTested,
       "changed at steps");
  return out.str();
}

}  // namespace fw::tool
