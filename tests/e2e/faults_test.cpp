// The reader against a real game server under the faults of a real network: a purchase made
// while the server is away, kept-alive connections the server closed while the player looked at
// the library, and a slow link while a series opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "assets/assync_download.h"
#include "platform/log.h"
#include "reader_session.h"
#include "rewards/iap_manager.h"
#include "rewards/local_store.h"
#include "state/variable_manager.h"
#include "support/fault_proxy.h"
#include "wire/products.h"

namespace fw::e2e {
namespace {

// Everything the reader asks for goes through the proxy, pictures too: the server listens on a
// port chosen before it starts (kept when it starts again) and gives picture addresses under the
// proxy's.
class FaultsTest : public ReaderSession {
 protected:
  void SetUp() override {
    const int port = test::FreeLoopbackPort();
    proxy = std::make_unique<test::FaultProxy>(tls, "https://127.0.0.1:" + std::to_string(port), server.ca(), 900);
    server.PatchSettings({{"port", port}, {"publicBase", proxy->BaseUrl()}});
    ReaderSession::SetUp();
    auto settings = ParseJsonText(ReadAll(home->path() + "/reader.json"));
    ASSERT_TRUE(settings && settings->is_object());
    (*settings)["serverUrl"] = proxy->BaseUrl();
    (*settings)["caFile"] = tls.caCert;
    std::ofstream(home->path() + "/reader.json") << settings->dump(2);
  }

  void TakeTheDailyReward() {
    for (const char* line : {"wait-shown GetRewardButton 30", "click GetRewardButton"})
      ASSERT_TRUE(automation->RunLine(line, 0)) << automation->error();
    ASSERT_TRUE(RunUntil([&] { return !Shown(rt().FindElement("DailyRewardPopUp")); }, 15));
  }

  int ServerCoins() { return server.PlayerRecord(Device()).value("coins", -1); }

  // Runs frames for `seconds` of the app's clock.
  void RunFor(double seconds) {
    const double until = rt().Time() + seconds;
    while (rt().Time() < until) ASSERT_TRUE(automation->RunLine("frames 1", 0)) << automation->error();
  }

  test::TempDir certs;
  test::TlsFiles tls = test::MakeTestCertificates(certs.path());
  std::unique_ptr<test::FaultProxy> proxy;
};

TEST_F(FaultsTest, APurchaseMadeWhileTheServerIsAwayIsCreditedOnceAfterBothRestart) {
  StartApp();
  TakeTheDailyReward();
  const int before = ServerCoins();
  ASSERT_GE(before, 0);
  const int bought = FindProduct("heart_140")->coins;

  server.Stop();
  LogCapture log;
  auto* iap = rt().FindObjectOfType<IAPManager>();
  ASSERT_TRUE(iap);
  const auto pack = std::find(iap->C_PRODUCTS.begin(), iap->C_PRODUCTS.end(), "heart_140");
  ASSERT_NE(pack, iap->C_PRODUCTS.end());
  iap->BuyConsumable(static_cast<int>(pack - iap->C_PRODUCTS.begin()));
  ASSERT_TRUE(ClickWhenReady("StoreSheetBuy", 30)) << automation->error();
  ASSERT_TRUE(RunUntil([&] { return log.Contains("heart_140 Buyed!"); }, 30));
  // The store took the money; its transaction stays open while the server cannot credit it.
  RunFor(20);
  auto* store = dynamic_cast<LocalStore*>(rt().services.store);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->pending().size(), 1u);

  // Both start again, the reader on the same data folder.
  app.reset();
  ASSERT_TRUE(server.Start()) << server.error();
  StartApp();
  EXPECT_TRUE(RunUntil([&] { return ServerCoins() == before + bought; }, kPatience))
      << "the server holds " << ServerCoins() << ", " << before << " before the purchase";
  ASSERT_TRUE(RunUntil([&] { return VariableManager::Instance()->coins == before + bought; }, 60));

  // Once: neither more time nor another start credits it again.
  RunFor(60);
  StartApp();
  RunFor(60);
  EXPECT_EQ(ServerCoins(), before + bought);
}

// The server closes idle kept-alive connections after a second here: the library's picture
// downloads leave the connection pool full of connections the server has closed by the time the
// player opens a series.
class IdleConnectionsTest : public ReaderSession {
 protected:
  void SetUp() override {
    server.PatchSettings({{"idleSeconds", 1}});
    ReaderSession::SetUp();
  }
};

TEST_F(IdleConnectionsTest, AFreshInstallThatWaitedOnTheLibraryOpensTheSeriesAtOnce) {
  StartApp();
  for (const char* line : {"wait-shown GetRewardButton 30", "click GetRewardButton"})
    ASSERT_TRUE(automation->RunLine(line, 0)) << automation->error();
  ASSERT_TRUE(RunUntil([&] { return Shown(rt().FindElement("Book0")) && AssyncDownload::CountTasks() == 0; }, 60));
  // The player looks at the library for longer than the server keeps idle connections.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_TRUE(automation->RunLine("frames 1", 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  LogCapture log;
  OpenFirstSeries();
  for (const std::string& line : log.Lines())
    EXPECT_EQ(line.find(": Network"), std::string::npos) << "a request of the opening failed: " << line;
  EXPECT_FALSE(Shown(LoadingHelper::Instance()->errorRewardPanel));
}

// The share of the screen that is plain white. A layer drawn without its picture is a white panel
// the size of a figure's canvas (800x1540, more than half the screen) or of the whole screen.
double WhiteShare(const Image& shot) {
  std::size_t white = 0;
  const std::size_t n = static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height);
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t* p = &shot.pixels[i * 4];
    if (p[0] >= 250 && p[1] >= 250 && p[2] >= 250) ++white;
  }
  return n ? static_cast<double>(white) / static_cast<double>(n) : 0;
}

TEST_F(FaultsTest, ColdAndWarmOpensOnASlowLinkNeverShowAWhiteLayer) {
  double whitest = 0;
  int frames = 0, looked = 0;
  everyFrame = [&] {
    if (rt().CurrentScreenIndex() != kReaderScreenIndex || ++frames % 3) return;
    ImagePtr shot = app->window().Capture();
    ASSERT_TRUE(shot);
    ++looked;
    whitest = std::max(whitest, WhiteShare(*shot));
  };
  // Every answer comes late; pictures, the session and the document alike.
  proxy->Inject(test::FaultProxy::Fault::Slow, "/", -1, 0.15);
  for (const char* open : {"cold", "warm"}) {
    SCOPED_TRACE(open);
    whitest = 0;
    looked = 0;
    if (std::string(open) == "cold") {
      OpenFirstSeriesAsNewPlayer();
    } else {
      StartApp();
      OpenFirstSeries();
    }
    EXPECT_GT(looked, 10);
    EXPECT_LT(whitest, 0.3) << "a white layer covered " << whitest * 100 << " % of the screen";
    ASSERT_TRUE(stage()->mainBackground->picture->image) << State();
  }
  everyFrame = nullptr;
}

}  // namespace
}  // namespace fw::e2e
