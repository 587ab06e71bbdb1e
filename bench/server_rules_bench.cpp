// The game server's rules on the hot path of its writing calls, without HTTP or fsync: verifying a
// store receipt, and a step report with the check that it follows the saved step (the walk of the
// series' step graph) on the sample library's longest series (101, 100 steps).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "content.h"
#include "game.h"
#include "store.h"
#include "wire/receipt.h"
#include "wire/records.h"

namespace {

namespace fs = std::filesystem;

void VerifyStoreReceipt(benchmark::State& state) {
  const fw::SigningKeys keys = fw::NewSigningKeys();
  const fw::StoreReceipt receipt = fw::SignReceipt(keys.privateKey, "heart_20", "T-1");
  for (auto _ : state) benchmark::DoNotOptimize(fw::VerifyReceipt(keys.publicKey, receipt));
}
BENCHMARK(VerifyStoreReceipt);

void SignStoreReceipt(benchmark::State& state) {
  const fw::SigningKeys keys = fw::NewSigningKeys();
  for (auto _ : state) benchmark::DoNotOptimize(fw::SignReceipt(keys.privateKey, "heart_20", "T-1"));
}
BENCHMARK(SignStoreReceipt);

class FixedClock final : public fw::gs::Clock {
 public:
  int64_t Now() override { return 1'700'000'000; }
};

struct World {
  fs::path dir = fs::temp_directory_path() / ("fw-bench-rules-" + std::to_string(::getpid()));
  std::unique_ptr<fw::gs::Store> store;
  fw::gs::ServerSettings settings;
  FixedClock clock;
  std::unique_ptr<fw::gs::Game> game;
  std::string token;
  int32_t session = 0;

  World() {
    fs::create_directories(dir);
    store = fw::gs::OpenSqliteStore(dir / "bench.db", "OFF", 1);
    auto problems = fw::gs::ImportContent(*store, std::string(FW_BINARY_DIR) + "/content", dir / "content");
    if (!problems.empty()) throw std::runtime_error(problems.front());
    settings.writeBurst = 0;
    game = std::make_unique<fw::gs::Game>(*store, settings, clock);
    token = fw::FromJsonText<fw::TokenReader>(game->GetToken("bench-device").body).token;
    session = fw::FromJsonText<fw::StartSerie>(game->StartSerie(token, "101").body).Session.SessionId;
  }
  ~World() { fs::remove_all(dir); }
  std::string Report(int32_t step) const {
    fw::SaveState s;
    s.SessionId = session;
    s.Step = step;
    s.Variables = {{1, "", "", 0, "1"}};
    return fw::ToJsonText(s);
  }
};

// The same step again: the walk ends where it starts. What most reports cost.
void SaveChoiceSameStep(benchmark::State& state) {
  World w;
  const std::string report = w.Report(1);
  w.game->SaveChoice(w.token, report);
  for (auto _ : state) benchmark::DoNotOptimize(w.game->SaveChoice(w.token, report));
}
BENCHMARK(SaveChoiceSameStep);

// From the start straight to the end step: the whole graph is walked.
void SaveChoiceStartToEnd(benchmark::State& state) {
  World w;
  const std::string report = w.Report(100);
  for (auto _ : state) {
    state.PauseTiming();
    w.game->ResetSerie(w.token, "1", "1", "1");
    state.ResumeTiming();
    try {
      benchmark::DoNotOptimize(w.game->SaveChoice(w.token, report));
    } catch (const fw::gs::ApiError& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
}
BENCHMARK(SaveChoiceStartToEnd);

}  // namespace
