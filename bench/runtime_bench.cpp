// The frame loop's fixed costs: an idle tree, a tap, and routine start-up and teardown.
#include <benchmark/benchmark.h>

#include "platform/input_router.h"
#include "platform/runtime.h"

namespace fw {
namespace {

// A component that does what most idle screen objects do each frame: nothing much.
struct Idle : Component {
  int frames = 0;
  void Update(float) override { ++frames; }
};

// A screen-like tree: 50 panels of 9 children, with texts, pictures and a component on every
// other element (500 elements in all).
void BuildTree(Element& root) {
  for (int p = 0; p < 50; ++p) {
    Element& panel = root.AddChild("Panel" + std::to_string(p));
    panel.size = {1080, 200};
    panel.EnsurePicture();
    panel.AddComponent<Idle>();
    for (int c = 0; c < 9; ++c) {
      Element& child = panel.AddChild("Item" + std::to_string(c));
      child.size = {100, 100};
      child.position = {c * 110.0f, 0};
      child.EnsureText().text = "Текст";
      if (c % 2 == 0) child.AddComponent<Idle>();
    }
  }
}

void BM_IdleFrame500(benchmark::State& state) {
  Runtime rt;
  BuildTree(rt.ScreenRoot());
  rt.RunFrame();  // starts the components
  for (auto _ : state) rt.RunFrame();
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_IdleFrame500);

// The same with a renderer attached, so the change fingerprint is taken each frame.
struct NullRenderer : Renderer {
  int draws = 0;
  void Draw(Element&, Element&) override { ++draws; }
};

void BM_IdleFrame500WithRenderer(benchmark::State& state) {
  Runtime rt;
  NullRenderer renderer;
  rt.SetRenderer(&renderer);
  BuildTree(rt.ScreenRoot());
  rt.RunFrame();
  for (auto _ : state) rt.RunFrame();
  state.counters["draws"] = renderer.draws;
}
BENCHMARK(BM_IdleFrame500WithRenderer);

// A tap on the last item of the 500-element tree: the router resolves what it pressed, on the
// press and again on the release.
void BM_TapOn500ElementTree(benchmark::State& state) {
  Runtime rt;
  InputRouter input(rt);
  BuildTree(rt.ScreenRoot());
  Element& last = *rt.ScreenRoot().Child(49)->Child(8);
  int clicks = 0;
  last.EnsureButton().AddListener([&clicks] { ++clicks; });
  Vec2 at{last.WorldRect().x + 50, last.WorldRect().y + 50};
  for (auto _ : state) {
    input.PointerDown(at);
    input.PointerUp(at);
  }
  state.counters["clicks"] = clicks;
}
BENCHMARK(BM_TapOn500ElementTree);

Routine OneWait() { co_await NextFrame(); }

void BM_StartAndFinish10000Routines(benchmark::State& state) {
  Runtime rt;
  auto& owner = rt.ScreenRoot().AddChild("owner").AddComponent<Idle>();
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) owner.StartRoutine(OneWait());
    rt.RunFrame();  // every routine resumes once and finishes
    if (rt.scheduler().Count() != 0) state.SkipWithError("routines left over");
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_StartAndFinish10000Routines)->Unit(benchmark::kMillisecond);

Routine Immediate() { co_return; }

void BM_StartImmediate10000Routines(benchmark::State& state) {
  Runtime rt;
  auto& owner = rt.ScreenRoot().AddChild("owner").AddComponent<Idle>();
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) owner.StartRoutine(Immediate());
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_StartImmediate10000Routines)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fw
