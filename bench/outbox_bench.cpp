// The outbox's cost per report: a push, and the removal of the front once it was answered, with
// 10, 1000 and 10 000 reports already waiting (a long outage). Each operation is written to disk
// as it is made, on the calling thread.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "server/outbox.h"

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

// One push and one removal of the front with `pending` reports waiting.
void BM_OutboxPushAndRemove(benchmark::State& state) {
  Folder folder;
  fw::Files files(folder.path);
  fw::Outbox outbox(&files);
  const int pending = static_cast<int>(state.range(0));
  for (int i = 0; i < pending; ++i) outbox.Push(StepReport(i));
  int i = pending;
  for (auto _ : state) {
    outbox.Push(StepReport(i++));
    outbox.Remove(outbox.Entries().front().id);
  }
  state.SetLabel(std::to_string(pending) + " pending");
}
BENCHMARK(BM_OutboxPushAndRemove)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
