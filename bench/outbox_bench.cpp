// The outbox's cost per report, with 10, 1000 and 10 000 reports already waiting (a long outage):
//  - what the calling (frame) thread pays for a push and the removal of the front;
//  - the same with the wait until the push is on disk (the writer's synced append), the time a
//    report waits before it may be sent;
//  - frame times of a real-clock runtime whose server client makes one step report a frame and
//    sends the line to a server that answers at once.
// The data folder is under TMPDIR (a disk that syncs; TMPDIR=/dev/shm for memory).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/http.h"
#include "platform/runtime.h"
#include "server/outbox.h"
#include "server/parse_json.h"
#include "state/state_layout.h"
#include "state/storage_data.h"
#include "state/variable_manager.h"

namespace {

struct Folder {
  Folder() : path(std::filesystem::temp_directory_path() / ("fw-outbox-bench-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path);
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

fw::OutboxEntry StepReport(int i) {
  fw::OutboxEntry e;
  e.kind = fw::OutboxEntry::kStep;
  e.step = i;
  e.sessionId = 77;
  e.data = R"({"SessionId":77,"Step":)" + std::to_string(i) +
           R"(,"cost":0,"coins":25,"Variables":[{"VarId":2,"Set":"Stats","Name":"Smart","Type":0,"Value":"3"}]})";
  return e;
}

// One push and one removal of the front with `pending` reports waiting, on the calling thread;
// with `written`, waiting until each push is on disk (the time before a report may be sent).
void PushAndRemove(benchmark::State& state, bool written) {
  Folder folder;
  fw::Files files(folder.path);
  fw::Outbox outbox(&files);
  const int pending = static_cast<int>(state.range(0));
  for (int i = 0; i < pending; ++i) outbox.Push(StepReport(i));
  outbox.Flush();
  int i = pending;
  for (auto _ : state) {
    const uint64_t id = outbox.Push(StepReport(i++));
    if (written) outbox.WaitWritten(id);
    outbox.Remove(outbox.Front()->id);
  }
  outbox.Flush();
  state.SetLabel(std::to_string(pending) + " pending");
}
void BM_OutboxPushAndRemove(benchmark::State& state) { PushAndRemove(state, false); }
void BM_OutboxPushWrittenAndRemove(benchmark::State& state) { PushAndRemove(state, true); }
BENCHMARK(BM_OutboxPushAndRemove)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OutboxPushWrittenAndRemove)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A server that answers every report at the next poll.
class AnsweringServer : public fw::Http {
 public:
  fw::Async<fw::HttpResponse> Send(fw::HttpRequest) override {
    fw::Async<fw::HttpResponse> a;
    pending_.push_back(a.State());
    return a;
  }
  void Poll() override {
    auto ready = std::move(pending_);
    pending_.clear();
    for (auto& s : ready) {
      fw::HttpResponse r;
      r.status = 200;
      const std::string body = R"({"success":true})";
      r.body.assign(body.begin(), body.end());
      s->Complete(std::move(r));
    }
  }
  std::size_t InFlight() const override { return pending_.size(); }

 private:
  std::vector<std::shared_ptr<fw::AsyncState<fw::HttpResponse>>> pending_;
};

// Frames of a real-clock runtime at 60 a second, each making one step report (as a tap does) with
// `pending` reports waiting; the server takes one a frame, so the line stays about that long.
void BM_FrameWhileReportsArePushed(benchmark::State& state) {
  Folder folder;
  fw::Files files(folder.path);
  const int pending = static_cast<int>(state.range(0));
  {
    fw::Outbox outbox(&files);
    for (int i = 0; i < pending; ++i) outbox.Push(StepReport(i));
    outbox.Flush();
  }
  AnsweringServer http;
  fw::Runtime rt(fw::RuntimeOptions{.clock = fw::ClockMode::Real});
  rt.services.files = &files;
  rt.services.http = &http;
  rt.AddPoller([&http] { http.Poll(); });
  fw::ParseJson* client = nullptr;
  rt.RegisterScreen(1, "Reader", [&client](fw::Element& root) {
    fw::CreateStorageData(root).SetToken("token-1");
    fw::CreateVariableManager(root);
    client = &root.AddChild("ParseJson").AddComponent<fw::ParseJson>();
    client->SetServerUrl("https://game.test");
  });
  rt.LoadScreen(1);
  rt.RunFrames(2);
  std::vector<double> frames;
  int step = 0;
  fw::SessionVariables smart;
  smart.VarId = 2;
  smart.Set = "Stats";
  smart.Name = "Smart";
  smart.Value = "3";
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    client->SaveStepsPost(++step, 0, 0, {smart});
    rt.RunFrame();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    frames.push_back(seconds * 1e6);
    std::this_thread::sleep_until(start + std::chrono::microseconds(16667));  // 60 frames a second
  }
  std::sort(frames.begin(), frames.end());
  auto at = [&](double q) { return frames[static_cast<std::size_t>(q * static_cast<double>(frames.size() - 1))]; };
  state.counters["p50_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = frames.back();
  state.counters["left"] = static_cast<double>(fw::Outbox(&files).Size());
  state.SetLabel(std::to_string(pending) + " pending");
}
BENCHMARK(BM_FrameWhileReportsArePushed)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The path of a file under the data folder, as every read and write of it asks: one at the top
// and one two folders down (that exist).
void BM_FilesPathOf(benchmark::State& state) {
  Folder folder;
  fw::Files files(folder.path);
  files.WriteText("cache/books/1.png", "x");
  const std::string relative = state.range(0) == 0 ? "outbox.journal" : "cache/books/1.png";
  for (auto _ : state) benchmark::DoNotOptimize(files.PathOf(relative));
  state.SetLabel(relative);
}
BENCHMARK(BM_FilesPathOf)->Arg(0)->Arg(1);

}  // namespace
