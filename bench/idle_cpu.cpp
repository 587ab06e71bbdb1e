// The reader's CPU use at rest in a real window: a game server with the sample library on
// loopback, the app in its window on $DISPLAY (bench/idle_cpu.sh starts Xvfb for it), driven to
// each scene through the automation and then left alone for SECONDS (default 10). User+system
// CPU time of the whole process (every thread) over wall time, with the frames run and drawn:
//   - the reader at a step that waits for the player;
//   - the library with the free-star countdown ticking (the player one star short).
// Not a Google Benchmark program: it measures long runs.
//   bench_idle_cpu [SECONDS]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app.h"
#include "platform/json_record.h"
#include "screens.h"
#include "support/server_process.h"
#include "support/tls_fixture.h"

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

std::string TextOf(fw::Runtime& rt, const std::string& name) {
  fw::Element* e = rt.FindElement(name);
  return e && e->text && e->ActiveInHierarchy() ? e->text->text : "(not shown)";
}

class Bench {
 public:
  explicit Bench(double seconds) : seconds_(seconds) {}

  int Run() {
    if (!server_.error().empty() || !server_.Start()) return Fail("server: " + server_.error());
    std::ifstream in(server_.dir() + "/client-settings.json");
    std::stringstream text;
    text << in.rdbuf();
    auto settings = fw::ParseJsonText(text.str());
    if (!settings || !settings->is_object()) return Fail("no client settings");
    (*settings)["serverUrl"] = server_.base();
    (*settings)["caFile"] = server_.ca();
    std::ofstream(home_.path() + "/reader.json") << settings->dump(2);
    app_ = std::make_unique<fw::App>(fw::AppOptions{
        .headless = false, .dataFolder = home_.path() + "/data", .settingsFile = home_.path() + "/reader.json"});
    if (!app_->Ok()) return Fail(app_->Error());
    app_->Start();
    automation_ = std::make_unique<fw::Automation>(app_->MakeAutomation());

    // A new player's first day: the daily reward, then the first book's current series.
    if (!Line("wait-shown GetRewardButton 60") || !Line("click GetRewardButton") || !Click("Book0") ||
        !Click("ContinueButton") || !Line("wait-shown PlayStoryButton 120") || !Line("seconds 5"))
      return Fail(automation_->error());
    Measure("reader, a step waiting for the player", "");
    // Back to the library through the reader's menu, one star short: the star countdown runs there.
    std::ifstream deviceFile(home_.path() + "/data/device_id");
    std::string device;
    std::getline(deviceFile, device);
    std::string output;
    if (fw::test::RunServerCommand({"player", server_.dir(), "grant", device, "--points", "-1"}, &output) != 0)
      return Fail("grant: " + output);
    if (!Click("ReaderMenuButton") || !Click("MenuLibrary") || !Line("wait-shown StarTimerText 60") ||
        !Line("seconds 5"))
      return Fail(automation_->error());
    Measure("library, the star countdown ticking", "StarTimerText");
    return 0;
  }

 private:
  int Fail(const std::string& why) {
    std::fprintf(stderr, "bench_idle_cpu: %s\n", why.c_str());
    return 1;
  }
  bool Line(const std::string& line) { return automation_->RunLine(line, 0); }
  // Clicks once the element can be clicked (a popup may still cover it), within a minute.
  bool Click(const std::string& name) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Line("click " + name)) {
      if (std::chrono::steady_clock::now() > until) return false;
      app_->window().Step();
    }
    return true;
  }

  void Measure(const char* scene, const std::string& countdown) {
    fw::Runtime& rt = app_->runtime();
    fw::Window& window = app_->window();
    std::string shownBefore = countdown.empty() ? "" : TextOf(rt, countdown);
    const uint64_t frames0 = rt.FrameCount(), draws0 = window.drawCount();
    const double cpu0 = CpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count(); };
    while (elapsed() < seconds_ && !rt.QuitRequested()) window.Step();
    const double wall = elapsed(), cpu = CpuSeconds() - cpu0;
    std::printf("%-40s %5.1f s: cpu %.3f s = %5.2f %% of one core, %4llu frames, %3llu draws", scene, wall, cpu,
                100 * cpu / wall, static_cast<unsigned long long>(rt.FrameCount() - frames0),
                static_cast<unsigned long long>(window.drawCount() - draws0));
    if (!countdown.empty()) std::printf(" (countdown %s -> %s)", shownBefore.c_str(), TextOf(rt, countdown).c_str());
    std::printf("\n");
    std::fflush(stdout);
  }

  double seconds_;
  fw::test::ServerProcess server_{{.content = fw::test::SampleContent()}};
  fw::test::TempDir home_;
  std::unique_ptr<fw::App> app_;
  std::unique_ptr<fw::Automation> automation_;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "bench_idle_cpu: no DISPLAY (bench/idle_cpu.sh runs it under Xvfb)\n");
    return 1;
  }
  return Bench(seconds).Run();
}
