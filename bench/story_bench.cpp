// The story engine: reading a large series document and evaluating conditions.
#include <benchmark/benchmark.h>

#include "platform/json_record.h"
#include "story/conditions.h"
#include "story_generate.h"
#include "wire/list_story.h"

namespace fw {
namespace {

const std::string& LargeDocumentText() {
  static const std::string text = ToJsonText(tool::GenerateSeries(20000));
  return text;
}

void BM_ReadSeriesDocument(benchmark::State& state) {
  const std::string& text = LargeDocumentText();
  for (auto _ : state) {
    ListStory doc = FromJsonText<ListStory>(text);
    benchmark::DoNotOptimize(doc.Steps.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["document_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["steps"] = 20000;
}
BENCHMARK(BM_ReadSeriesDocument)->Unit(benchmark::kMillisecond);

std::vector<SessionVariables>& TypicalStore() {
  static std::vector<SessionVariables> store = [] {
    std::vector<SessionVariables> vars;
    auto add = [&](const char* set, std::string name, std::string value) {
      SessionVariables v;
      v.Set = set;
      v.Name = std::move(name);
      v.Value = std::move(value);
      vars.push_back(v);
    };
    for (int i = 0; i < 20; ++i) add("Choices", "choice" + std::to_string(i), i % 2 ? "1" : "0");
    for (int i = 0; i < 5; ++i) add("Stats", "Stat" + std::string(1, char('A' + i)), std::to_string(i * 3));
    for (const char* who : {"Leo", "Mia", "Ken"}) add("Relationship", std::string("Rel") + who, "4");
    add("Process", "chapter", "3");
    add("Names", "name", "Алиса");
    add("Background", "screen", "2");
    return vars;
  }();
  return store;
}

void RunInParser(benchmark::State& state, const char* text) {
  ConditionWorld world;
  for (auto& v : TypicalStore()) world.variables.push_back(&v);
  world.figureNames = {"GG", "Leo", "Mia", "Ken"};
  world.faceNum = 2;
  ConditionEvaluator evaluator(world);
  for (auto _ : state) benchmark::DoNotOptimize(evaluator.InParser(text));
  state.SetItemsProcessed(state.iterations());
}

void BM_InParserOneCondition(benchmark::State& state) { RunInParser(state, "Relationship.Leo >= 3"); }
void BM_InParserTwoConditions(benchmark::State& state) { RunInParser(state, "Choices.choice3 && Stats.StatB >= 3"); }
void BM_InParserThreeConditions(benchmark::State& state) {
  RunInParser(state, "Choices.choice3 && Stats.StatB >= 3 | OutfitGG.face == 2");
}
BENCHMARK(BM_InParserOneCondition);
BENCHMARK(BM_InParserTwoConditions);
BENCHMARK(BM_InParserThreeConditions);

}  // namespace
}  // namespace fw

#include <chrono>
#include <sstream>

#include "platform/runtime.h"
#include "story/story_tale.h"
#include "story_play.h"

namespace fw {
namespace {

// 10 000 advances through a generated series that loops, on the manual clock: one advance and one
// frame each, through the real step player, dialogue layer, stage and variable store.
void BM_TenThousandAdvances(benchmark::State& state) {
  ListStory doc = tool::GenerateSeries(2000, /*loop=*/true);
  std::string text = ToJsonText(doc);
  for (auto _ : state) {
    state.PauseTiming();
    tool::StoryPlayer player(tool::OfflineSource(text, tool::NewSession(doc), 0));
    std::ostringstream out;
    player.Start(out);
    state.ResumeTiming();
    StoryTale& story = player.storyTale();
    for (int i = 0; i < 10000; ++i) {
      story.PlayStoryScene(true);
      player.runtime().RunFrame();
    }
    benchmark::DoNotOptimize(story.blockNumber);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_TenThousandAdvances)->Unit(benchmark::kMillisecond)->Iterations(3);

// One advance of the engine (the step player and one frame), timed by hand so that building the
// reader is left out: a looping series of state.range(0) steps. Reports go to the data folder under
// TMPDIR, whose disk syncs each one; TMPDIR=/dev/shm leaves the engine alone.
void BM_Advance(benchmark::State& state) {
  ListStory doc = tool::GenerateSeries(static_cast<int>(state.range(0)), /*loop=*/true);
  tool::StoryPlayer player(tool::OfflineSource(ToJsonText(doc), tool::NewSession(doc), 0));
  std::ostringstream out;
  player.Start(out);
  StoryTale& story = player.storyTale();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    story.PlayStoryScene(true);
    player.runtime().RunFrame();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  benchmark::DoNotOptimize(story.blockNumber);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Advance)->Arg(2000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);

}  // namespace
}  // namespace fw
