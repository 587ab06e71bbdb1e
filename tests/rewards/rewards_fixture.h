#pragma once
// A library-like screen for the rewards: the state objects, a server client over the scripted
// transport, the menu and popups, the reward timers, the rewarded-video button and the shop, on
// the manual clock. The device's wall clock follows the frame clock from a settable start, so a
// restart after an absence is a new world on the same data folder with a later start.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "library/menu_layout.h"
#include "platform/ad_service.h"
#include "platform/files.h"
#include "platform/notifications.h"
#include "platform/prefs.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "rewards/ads_timer.h"
#include "rewards/local_store.h"
#include "rewards/rewards_layout.h"
#include "rewards/star_timer.h"
#include "rewards/switch_treasure.h"
#include "server/parse_json.h"
#include "server/scripted_http_fake.h"
#include "state/state_layout.h"
#include "state/storage_data.h"
#include "state/variable_manager.h"
#include "support/test_device.h"
#include "wire/receipt.h"

namespace fw::test {

// Wall clock = start + whole seconds of the current runtime's clock, in a zone three hours east.
class ManualClockDevice : public TestDevice {
 public:
  int64_t start = 1615748709;  // 2021-03-14 19:05:09 UTC
  int utcOffset = 3 * 3600;

  int64_t UnixNow() const {
    double elapsed = Runtime::HasCurrent() ? Runtime::Current().Time() : 0;
    return start + static_cast<int64_t>(elapsed + 1e-6);
  }
  LocalTime Now() override {
    LocalTime t;
    t.unixSeconds = UnixNow();
    t.utcOffsetSeconds = utcOffset;
    std::time_t local = static_cast<std::time_t>(t.unixSeconds + utcOffset);
    std::tm tm{};
    gmtime_r(&local, &tm);
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    return t;
  }
};

// The key pair of the store stand-in in these tests: it signs with the private half.
inline const SigningKeys& TestStoreKeys() {
  static const SigningKeys keys = NewSigningKeys();
  return keys;
}

inline std::string PlayerDataAnswer(int coins, int points) {
  return R"({"data":{"lang":"ru","coins":)" + std::to_string(coins) + R"(,"points":)" + std::to_string(points) +
         R"(,"dayInRow":0,"coinsAdded":0,"coinsFree":0,"pointsFree":0}})";
}

struct RewardsWorld {
  // `stars` is what the server reports as the balance (the answer to every player-data request).
  RewardsWorld(const std::string& dataFolder, int64_t wallStart, int stars = 0)
      : files(dataFolder), prefs(std::filesystem::path(dataFolder) / "prefs.json") {
    device.start = wallStart;
    settings.Set(Settings::kServerUrl, "https://game.test");
    settings.Set(Settings::kStoreKey, TestStoreKeys().privateKey);
    rt.services.http = &http;
    rt.services.files = &files;
    rt.services.device = &device;
    rt.services.settings = &settings;
    rt.services.prefs = &prefs;
    rt.AddPoller([this] { http.Poll(); });
    SetStars(stars);
    http.On("/api/addpoint/", Answer(R"({"message":"OK","points":1,"granted":1,"next":5400})"));
    http.On("/api/addcoins/", Answer(R"({"message":"OK","coins":13,"granted":3,"next":5400})"));
    http.On("/api/buyoffer", Answer(R"({"message":"OK"})"));
    rt.services.ads = &ads;
    rt.services.store = &store;
    rt.RegisterScreen(0, "Library", [this](Element& root) {
      CreateStorageData(root).SetToken("tok");
      CreateVariableManager(root);
      BuildCurrencyLabels(root);
      root.AddChild("ParseJson").AddComponent<ParseJson>();
      BuildMainMenu(root, nullptr);
      BuildPopups(root);
      adsTimer = &BuildAdsButton(root);
      starTimer = &BuildStarTimer(root);
      BuildShop(*root.Find("ShopContent"));
    });
  }

  void SetStars(int stars) { http.On("/api/getplayerdata/", Answer(PlayerDataAnswer(10, stars))); }
  void Open() {
    rt.LoadScreen(0);
    rt.RunFrame();
  }
  VariableManager& variables() { return *VariableManager::Instance(); }
  Element& Find(const std::string& name) { return *rt.FindElement(name); }

  Files files;
  PreferenceStore prefs;
  ManualClockDevice device;
  Settings settings;
  ScriptedHttpFake http;
  LocalAdService ads;
  LocalStore store{TestStoreKeys().privateKey};
  Runtime rt{RuntimeOptions{ClockMode::Manual, 0.1}};  // hours of waiting in few frames
  AdsTimer* adsTimer = nullptr;
  StarTimer* starTimer = nullptr;
};

}  // namespace fw::test
