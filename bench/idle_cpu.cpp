// The window's CPU use while nothing happens: the demo-sized tree on the real clock for
// IDLE_SECONDS (default 10), then user+system CPU time over wall time. Not a Google Benchmark
// program: it measures one long run.
//   bench_idle_cpu [SECONDS] [--visible]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sdl/window.h"

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10;
  bool visible = argc > 2 && std::strcmp(argv[2], "--visible") == 0;
  fw::Runtime rt({.clock = fw::ClockMode::Real});
  fw::Window window(rt, {.headless = !visible});
  if (!window.Ok()) {
    std::fprintf(stderr, "bench_idle_cpu: %s\n", window.Error().c_str());
    return 1;
  }
  fw::Element& panel = rt.ScreenRoot().AddChild("Panel");
  panel.size = {1080, 1920};
  panel.EnsurePicture().color = {0.2f, 0.2f, 0.3f, 1};
  fw::Element& label = panel.AddChild("Label");
  label.size = {1080, 200};
  label.EnsureText().text = "Тишина";
  rt.AddPoller([&] {
    if (rt.Time() >= seconds) rt.Quit();
  });
  auto usage = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
  };
  // The first frames draw; measure from when the window has settled.
  for (int i = 0; i < 3; ++i) window.Step();
  double cpu0 = usage();
  auto wall0 = std::chrono::steady_clock::now();
  uint64_t frames0 = rt.FrameCount(), draws0 = window.drawCount();
  window.Run();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  double cpu = usage() - cpu0;
  std::printf("idle %.1f s (%s): cpu %.3f s = %.2f %% of one core, %llu frames, %llu draws\n", wall,
              visible ? "visible window" : "offscreen", cpu, 100 * cpu / wall,
              static_cast<unsigned long long>(rt.FrameCount() - frames0),
              static_cast<unsigned long long>(window.drawCount() - draws0));
  return 0;
}
