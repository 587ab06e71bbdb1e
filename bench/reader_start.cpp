// The reader's cold start, timed frame by frame: a new installation (an empty picture cache, a new
// account) opens the library, takes the first day's reward, opens the first book's series and
// waits until the reader shows its first step; then it reads a few steps on. Headless, on the real
// clock, 60 frames a second. bench/reader_start.sh starts the game server and runs this.
//
//   bench_reader_start SETTINGS DATA_FOLDER
//
// The first step: the loading overlay has left and the advance control shows; the frames of the
// second after it (the overlay going, the step coming in) are timed too. Prints those frames
// (count, worst, the five worst, how many over 50 ms), the time to the first step, and the process's peak resident
// memory (VmHWM) and its resident memory on the reader screen (VmRSS).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "assets/loading_helper.h"
#include "platform/log.h"
#include "screens.h"
#include "stage/narrative.h"

namespace {

using Clock = std::chrono::steady_clock;

long StatusKb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return -1;
}

bool Shown(const fw::Element* e) { return e && e->ActiveInHierarchy(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_reader_start SETTINGS DATA_FOLDER\n");
    return 2;
  }
  fw::App app({.headless = true, .dataFolder = argv[2], .settingsFile = argv[1], .realClock = true});
  if (!app.Ok()) {
    std::fprintf(stderr, "bench_reader_start: %s\n", app.Error().c_str());
    return 1;
  }
  fw::Runtime& rt = app.runtime();
  std::vector<double> frames;  // milliseconds, from the start to the first step
  std::ostringstream slow;     // where the frames over 20 ms were
  bool timing = true;
  const auto begin = Clock::now();
  auto frame = [&] {
    const auto start = Clock::now();
    const int screen = rt.CurrentScreenIndex();
    rt.RunFrame();
    const auto took = Clock::now() - start;
    const double ms = std::chrono::duration<double, std::milli>(took).count();
    if (timing) frames.push_back(ms);
    if (timing && ms > 20)
      slow << " " << std::lround(ms) << " ms at "
           << std::lround(std::chrono::duration<double>(start - begin).count() * 1000) << " ms (screen " << screen
           << "->" << rt.CurrentScreenIndex() << ");";
    std::this_thread::sleep_until(start + std::chrono::microseconds(16667));
  };
  fw::AutomationHost host;
  host.runtime = &rt;
  host.input = &app.window().input();
  host.runFrame = frame;
  std::ostringstream sink;
  host.out = &sink;
  fw::Automation automation(host);
  auto until = [&](const std::function<bool()>& done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (Clock::now() > end) return false;
      frame();
    }
    return true;
  };
  auto click = [&](const std::string& name) {
    return until([&] { return automation.RunLine("click " + name, 0); }, 60);
  };

  app.Start();
  bool ok = click("GetRewardButton");
  ok = ok && click("Book0") && click("ContinueButton");
  ok = ok && until(
                 [&] {
                   if (rt.CurrentScreenIndex() != fw::kReaderScreenIndex) return false;
                   auto* loading = fw::LoadingHelper::Instance();
                   auto* stage = rt.FindObjectOfType<fw::Narrative>();
                   return loading && stage && loading->LoadingOut && Shown(stage->playStoryButton);
                 },
                 120);
  const double toFirstStep = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  until([] { return false; }, 1);  // the overlay's way out and the first step coming in are timed too
  timing = false;
  if (!ok) {
    auto* loading = fw::LoadingHelper::Instance();
    auto* stage = rt.FindObjectOfType<fw::Narrative>();
    std::fprintf(
        stderr, "bench_reader_start: the reader never showed its first step (screen %d, overlay %d, advance %d)\n",
        rt.CurrentScreenIndex(), loading ? loading->LoadingOut : -1, stage ? Shown(stage->playStoryButton) : -1);
    return 1;
  }
  // A few steps on, so the stage's pictures of the first scenes are in.
  for (int i = 0; i < 4; ++i) {
    automation.RunLine("click PlayStoryButton", 0);
    until([] { return false; }, 1.5);
  }

  std::vector<double> worst = frames;
  std::sort(worst.rbegin(), worst.rend());
  worst.resize(std::min<std::size_t>(worst.size(), 5));
  std::printf("frames to the first step: %zu\n", frames.size());
  std::printf("time to the first step: %.0f ms\n", toFirstStep);
  std::printf("worst frame: %.1f ms\n", worst.empty() ? 0.0 : worst.front());
  std::printf("five worst:");
  for (double w : worst) std::printf(" %.1f", w);
  std::printf(" ms\n");
  std::printf("frames over 20 ms:%s\n", slow.str().c_str());
  std::printf("frames over 50 ms: %zd\n", std::count_if(frames.begin(), frames.end(), [](double f) { return f > 50; }));
  std::printf("peak memory (VmHWM): %.1f MB\n", StatusKb("VmHWM") / 1024.0);
  std::printf("memory on the reader screen (VmRSS): %.1f MB\n", StatusKb("VmRSS") / 1024.0);
  return 0;
}
