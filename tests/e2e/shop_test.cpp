// The shop through the library's real screens against a real game server: a purchase the store
// did not complete is never thanked nor credited, and every product on sale credits what its
// button says, on the server and in the thank-you window.
#include <regex>
#include <string>

#include "platform/store_service.h"
#include "reader_session.h"
#include "rewards/local_store.h"
#include "state/variable_manager.h"

namespace fw::e2e {
namespace {

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ShopTest : public ReaderSession {
 protected:
  std::string TextOf(const std::string& name) {
    Element* e = rt().FindElement(name);
    return e && e->text ? e->text->text : "<none>";
  }
  void Click(const std::string& name) { ASSERT_TRUE(ClickWhenReady(name, 30)) << automation->error() << State(); }
  struct Balance {
    int coins = -1, points = -1;
  };
  Balance OnServer() {
    Json account = server.PlayerRecord(Device());
    return {account.value("coins", -1), account.value("points", -1)};
  }
  LocalStore& store() { return *dynamic_cast<LocalStore*>(rt().services.store); }

  // A new player's library, the daily reward taken, the shop open.
  void OpenTheShop() {
    StartApp();
    for (const char* line : {"wait-shown GetRewardButton 30", "click GetRewardButton"})
      ASSERT_TRUE(automation->RunLine(line, 0)) << automation->error();
    ASSERT_TRUE(RunUntil([&] { return !Shown(rt().FindElement("DailyRewardPopUp")); }, 15));
    Click("ShopButton");
  }
  // The shown balance follows the server's after the player-data answer.
  void ExpectTheScreenShows(const Balance& b) {
    EXPECT_TRUE(RunUntil(
        [&] {
          auto* v = VariableManager::Instance();
          return v->coins == b.coins && v->Points() == b.points;
        },
        30))
        << "screen " << VariableManager::Instance()->coins << " ♥ " << VariableManager::Instance()->Points()
        << " ★, server " << b.coins << " ♥ " << b.points << " ★";
  }
};

// A purchase the player cancelled (or the bank declined): the popup says so, no thank-you window
// appears, and the server's balance stays. The next purchase is thanked with its own figures.
TEST_F(ShopTest, APurchaseThatDidNotCompleteIsNeverThankedNorCredited) {
  ASSERT_NO_FATAL_FAILURE(OpenTheShop());
  Click("HeartTab");
  struct Case {
    PurchaseFailureReason reason;
    const char* shown;
  };
  const Case cases[] = {{PurchaseFailureReason::UserCancelled, "Покупка отменена"},
                        {PurchaseFailureReason::PaymentDeclined, "Оплата отклонена"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const Balance before = OnServer();
    store().FailNext(c.reason);
    Click("Buy_heart_60");
    Click("StoreSheetBuy");  // the bank's answer comes after the sheet
    bool thanked = false;
    Element* print = rt().FindElement("ImagePrint");
    auto watch = [&] { thanked = thanked || Shown(print); };
    ASSERT_TRUE(RunUntil(
        [&] {
          watch();
          return Shown(rt().FindElement("FailShopPanel/Window/FailPurchase"));
        },
        30));
    EXPECT_EQ(TextOf("FailShopPanel/Window/PurchaseID").rfind(c.shown, 0), 0u)
        << TextOf("FailShopPanel/Window/PurchaseID");
    // The report reaches the server (it keeps failures for support) and changes nothing; a few
    // seconds more bring no thank-you either.
    const std::size_t reports = Count(server.log(), "POST /api/buyoffer 200");
    ASSERT_TRUE(RunUntil(
        [&] {
          watch();
          return Count(server.log(), "POST /api/buyoffer 200") > reports;
        },
        30))
        << server.log();
    for (int i = 0; i < 300; ++i) {
      ASSERT_TRUE(automation->RunLine("frames 1", 0));
      watch();
    }
    EXPECT_FALSE(thanked) << "a purchase that did not complete was thanked";
    const Balance after = OnServer();
    EXPECT_EQ(after.coins, before.coins);
    EXPECT_EQ(after.points, before.points);
    Click("FailShopPanel/Window/CloseButton");
  }

  // Completed now: thanked with this product's hearts, credited once.
  const Balance before = OnServer();
  Click("Buy_heart_60");
  Click("StoreSheetBuy");
  ASSERT_TRUE(RunUntil([&] { return Shown(rt().FindElement("ImagePrint")); }, 60)) << State();
  EXPECT_EQ(TextOf("ImagePrint/CountText"), "60");
  const Balance after = OnServer();
  EXPECT_EQ(after.coins, before.coins + 60);
  EXPECT_EQ(after.points, before.points);
  ExpectTheScreenShows(after);
}

// The store's sheet comes before anything is charged, with the product and the price its button
// names. Cancelled (by its button, Escape or a tap beside it) nothing is credited nor thanked and
// the popup says the purchase was cancelled; bought, the hearts arrive once.
TEST_F(ShopTest, APurchaseIsConfirmedOnTheStoresSheetWithItsPrice) {
  ASSERT_NO_FATAL_FAILURE(OpenTheShop());
  Click("HeartTab");
  ASSERT_EQ(TextOf("Buy_heart_1500"), "1500 сердец — 2990 ₽");
  for (const char* cancel : {"click StoreSheetCancel", "key Escape", "click StoreSheet"}) {
    SCOPED_TRACE(cancel);
    const Balance before = OnServer();
    Click("Buy_heart_1500");
    ASSERT_TRUE(RunUntil([&] { return Shown(rt().FindElement("StoreSheet")); }, 5));
    EXPECT_EQ(TextOf("StoreSheetProduct"), "1500 сердец");
    EXPECT_EQ(TextOf("StoreSheetPrice"), "2990 ₽");
    ASSERT_TRUE(automation->RunLine("seconds 3", 0));
    EXPECT_TRUE(Shown(rt().FindElement("StoreSheet"))) << "the sheet went on by itself";
    EXPECT_FALSE(Shown(rt().FindElement("ImagePrint")));
    ASSERT_TRUE(automation->RunLine(cancel, 0)) << automation->error();
    ASSERT_TRUE(RunUntil([&] { return Shown(rt().FindElement("FailShopPanel/Window/FailPurchase")); }, 30));
    EXPECT_EQ(TextOf("FailShopPanel/Window/PurchaseID").rfind("Покупка отменена", 0), 0u);
    EXPECT_FALSE(Shown(rt().FindElement("StoreSheet")));
    ASSERT_TRUE(automation->RunLine("seconds 2", 0));
    EXPECT_FALSE(Shown(rt().FindElement("ImagePrint")));
    EXPECT_EQ(OnServer().coins, before.coins);
    Click("FailShopPanel/Window/CloseButton");
  }
  const Balance before = OnServer();
  Click("Buy_heart_1500");
  Click("StoreSheetBuy");
  ASSERT_TRUE(RunUntil([&] { return Shown(rt().FindElement("ImagePrint")); }, 60)) << State();
  EXPECT_EQ(OnServer().coins, before.coins + 1500);
  ExpectTheScreenShows(OnServer());
}

// The figures a button's text names: "N сердец" and "N звёзд" (or "звезды"); 0 when not named.
int NamedCount(const std::string& text, const char* unit) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(std::string("(\\d+) ") + unit)) ? std::stoi(m[1]) : 0;
}

TEST_F(ShopTest, EveryProductOnSaleCreditsWhatItsButtonSays) {
  ASSERT_NO_FATAL_FAILURE(OpenTheShop());
  for (const std::string& id : LocalStore::CatalogueIds()) {
    SCOPED_TRACE(id);
    const bool stars = id.rfind("star_", 0) == 0;
    Click(stars ? "StarTab" : "HeartTab");
    const std::string label = TextOf("Buy_" + id);
    const int hearts = NamedCount(label, "серд"), starCount = NamedCount(label, "(?:звёзд|звезд)");
    EXPECT_GT(hearts + starCount, 0) << "the button names nothing it credits: " << label;
    // The last thank-you window gone, so the next one is this purchase's.
    ASSERT_TRUE(RunUntil([&] { return !Shown(rt().FindElement("ImagePrint")); }, 30));
    const Balance before = OnServer();
    Click("Buy_" + id);
    Click("StoreSheetBuy");
    ASSERT_TRUE(RunUntil([&] { return Shown(rt().FindElement("ImagePrint")); }, 60)) << State();
    const std::string thanked = TextOf("ImagePrint/CountText");
    const Balance after = OnServer();
    EXPECT_EQ(after.coins - before.coins, hearts) << label;
    EXPECT_EQ(after.points - before.points, starCount) << label;
    const std::string expected = hearts > 0 && starCount > 0 ? std::to_string(hearts) + " ★" + std::to_string(starCount)
                                 : hearts > 0                ? std::to_string(hearts)
                                                             : std::to_string(starCount);
    EXPECT_EQ(thanked, expected) << label;
  }
  ExpectTheScreenShows(OnServer());
}

// A page holds no store key: its shop shows the catalogue with its prices, says purchases are made
// in the app, and a tap on a pack buys nothing.
TEST_F(ShopTest, AShowcaseShopShowsThePacksAndSellsNothing) {
  StartApp();
  store().showcase = true;
  rt().LoadScreen(0);  // the library again, its shop made for the showcase
  for (const char* line : {"wait-shown GetRewardButton 30", "click GetRewardButton"})
    ASSERT_TRUE(automation->RunLine(line, 0)) << automation->error();
  ASSERT_TRUE(RunUntil([&] { return !Shown(rt().FindElement("DailyRewardPopUp")); }, 15));
  Click("ShopButton");
  ASSERT_TRUE(RunUntil([&] { return Shown(rt().FindElement("InAppNote")); }, 30)) << State();
  EXPECT_EQ(TextOf("InAppNote"), "Покупки совершаются в приложении");
  EXPECT_NE(TextOf("Buy_heart_60").find("₽"), std::string::npos) << TextOf("Buy_heart_60");
  const Balance before = OnServer();
  const int started = store().purchasesStarted();
  Click("HeartTab");
  ASSERT_TRUE(automation->RunLine("click Buy_heart_60", 0)) << automation->error();
  rt().RunSeconds(3);
  EXPECT_EQ(store().purchasesStarted(), started);
  EXPECT_FALSE(Shown(rt().FindElement("ImagePrint")));
  EXPECT_EQ(OnServer().coins, before.coins);
}

}  // namespace
}  // namespace fw::e2e
