#include "story_graph_path.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>

#include "assets/loading_helper.h"
#include "platform/runtime.h"
#include "story/story_tale.h"
#include "story/text_util.h"
#include "story_check_parts.h"
#include "story_play.h"
#include "story_tool_io.h"

namespace fw::tool {

namespace {

struct Sample {
  int32_t step;
  // The counter tells a step played twice in a row from one that is still on show.
  uint64_t plays;
};

// The steps between `from` (played) and `to` (played `count` plays later): a walk along the
// followers of exactly `count` moves when there is one (a branch point spoken by narration or
// another character is played twice in a row), else the shortest one.
std::vector<int32_t> Between(const ListStory& doc, const std::unordered_map<int32_t, std::size_t>& index, int32_t from,
                             int32_t to, uint64_t count) {
  auto moves = [&](int32_t id) {
    std::vector<int32_t> out;
    auto it = index.find(id);
    if (it == index.end()) return out;
    const Step& s = doc.Steps[it->second];
    for (int32_t c : s.Conns)
      if (index.count(c)) out.push_back(c);
    // The step is its own follower here, which lets a walk play it twice in a row.
    if (check::IsBranchPoint(s) && !check::IsSilent(s)) out.push_back(id);
    return out;
  };
  constexpr uint64_t kLongest = 64;
  if (count > 0 && count <= kLongest) {
    // Layered search: parent[depth][step].
    std::vector<std::map<int32_t, int32_t>> parent(count + 1);
    parent[0][from] = from;
    for (uint64_t d = 0; d < count; ++d)
      for (const auto& [id, unused] : parent[d])
        for (int32_t m : moves(id)) parent[d + 1].emplace(m, id);
    if (parent[count].count(to)) {
      std::vector<int32_t> walk{to};
      // Stopping at depth 1 leaves `from` out: from 4 to 8 in 2 moves by way of 5 gives {5, 8}.
      for (uint64_t d = count; d > 1; --d) walk.push_back(parent[d][walk.back()]);
      return {walk.rbegin(), walk.rend()};
    }
  }
  std::map<int32_t, int32_t> parent{{from, from}};
  std::deque<int32_t> queue{from};
  while (!queue.empty() && !parent.count(to)) {
    int32_t id = queue.front();
    queue.pop_front();
    for (int32_t m : moves(id))
      if (parent.emplace(m, id).second) queue.push_back(m);
  }
  // Without a route the sampled step still goes into the reading.
  if (!parent.count(to) || from == to) return {to};
  std::vector<int32_t> walk{to};
  while (parent[walk.back()] != from) walk.push_back(parent[walk.back()]);
  return {walk.rbegin(), walk.rend()};
}

}  // namespace

std::vector<int32_t> PlayedSteps(const std::string& documentPath, const ListStory& doc, const std::string& actionsPath,
                                 int32_t coins) {
  std::string actions = ReadTextFile(actionsPath);
  if (auto own = CoinsLine(actions)) coins = *own;
  PlayOptions options;
  options.documentPath = documentPath;
  options.coins = coins;
  StoryPlayer player(OfflineSource(options));
  std::ostringstream transcript;
  std::vector<Sample> samples;
  auto sample = [&] {
    // After the end the reader screen, and its step player with it, is gone.
    if (player.Ended() || player.runtime().CurrentScreenIndex() != LoadingHelper::kReaderScreen) return;
    StoryTale& tale = player.storyTale();
    if (tale.step && (samples.empty() || samples.back().plays != tale.StepsPlayed()))
      samples.push_back({tale.step->Id, tale.StepsPlayed()});
  };
  player.Start(transcript);
  sample();
  PollerToken sampling = player.runtime().AddPoller(sample);
  std::istringstream lines(actions);
  for (std::string line; !player.Ended() && std::getline(lines, line);) {
    player.Act(line, transcript);
    sample();
  }
  sampling.Remove();
  // An answer is played and passed within one frame: the sampling misses it, and the walk between
  // the samples around it could take another answer that joins the same way. The chosen one is
  // played next after the choice (the last choice at one count: a refused one is chosen again).
  std::map<uint64_t, int32_t> answers;
  for (const auto& [plays, step] : player.ChosenAnswers()) answers[plays + 1] = step;
  for (const auto& [plays, step] : answers) {
    bool sampled = false;
    for (const Sample& s : samples) sampled = sampled || s.plays == plays;
    bool later = !samples.empty() && samples.back().plays >= plays;
    if (!sampled && later) samples.push_back({step, plays});
  }
  std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.plays < b.plays; });

  std::vector<int32_t> steps;
  if (doc.Steps.empty() || samples.empty()) return steps;
  auto index = check::StepIndex(doc);
  steps.push_back(doc.Steps.front().Id);
  uint64_t plays = 1;
  for (const Sample& s : samples) {
    if (s.plays <= plays && s.step == steps.back()) continue;
    for (int32_t id : Between(doc, index, steps.back(), s.step, s.plays - plays)) steps.push_back(id);
    plays = s.plays;
  }
  return steps;
}

}  // namespace fw::tool
