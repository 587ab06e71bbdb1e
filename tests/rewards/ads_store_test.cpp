#include <gtest/gtest.h>

#include "library/main_menu.h"
#include "library/popup_manager.h"
#include "rewards/iap_game_helper.h"
#include "rewards/iap_manager.h"
#include "rewards/rewards_fixture.h"
#include "server/outbox.h"
#include "support/tls_fixture.h"
#include "wire/receipt.h"
#include "wire/records.h"

namespace fw {
namespace {

using test::RewardsWorld;

// Handed to every world here, so that runs start from the same moment whatever the real date is.
constexpr int64_t kStart = 1615748709;

// --- rewarded videos -----------------------------------------------------------------------

TEST(AdsHelperTest, VideoOutcomes) {
  struct Case {
    ShowResult result;
    bool seriesRead;  // the rating is asked for only once she has read a series
    // Expected state after the video: reward window open, rating window open, and the button
    // locked with its timer running.
    bool rewardPopup, ratePopup, cooldown;
  };
  // A failed video still pays the reward if no series has been read; otherwise it leads to the
  // rating window. Both start the cooldown, as a finished video does. Skipping gives nothing but
  // leaves the button usable.
  const Case cases[] = {
      {ShowResult::Finished, true, true, false, true},
      {ShowResult::Failed, true, false, true, true},
      {ShowResult::Failed, false, true, false, true},
      {ShowResult::Skipped, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ToString(c.result)) + (c.seriesRead ? ", a series read" : ", nothing read yet"));
    test::TempDir dir;
    RewardsWorld w(dir.path(), kStart);
    w.Open();
    w.rt.RunFrames(2);
    if (c.seriesRead) {
      Book read;
      read.Id = 1;
      read.Serie.Num = 2;
      // A single book with Serie.Num 2 is what makes a series count as read. The list is replaced
      // after the screen has been opened, so opening cannot overwrite it.
      w.rt.FindObjectOfType<ParseJson>()->booksData.books = {read};
    }
    EXPECT_TRUE(w.ads.IsInitialized());
    EXPECT_TRUE(w.ads.testMode());
    EXPECT_EQ(w.ads.gameId(), w.settings.Get(Settings::kAdGameId));
    w.ads.nextResult = c.result;
    // The 31 seconds run below outlast these 30, so the result has been delivered by the time the
    // windows are checked.
    w.ads.videoSeconds = 30;
    LogCapture log;
    Element& button = w.Find("AdsButton");
    ASSERT_TRUE(button.button->interactable);
    button.button->Click();
    EXPECT_FALSE(button.button->interactable);  // at once, before the video starts
    w.rt.RunSeconds(31);
    EXPECT_EQ(w.ads.shows(), 1);
    EXPECT_TRUE(log.Contains("ad start  rewardedVideo"));
    EXPECT_TRUE(log.Contains(std::string("!!!!!!!!!!!!!!!!") + ToString(c.result)));
    // Compares two booleans, so the message must be there for Failed and must be absent for the
    // other results.
    EXPECT_EQ(log.Contains("The ad did not finish due to an error."), c.result == ShowResult::Failed);
    EXPECT_EQ(w.Find("AdsPopUp").activeSelf(), c.rewardPopup);
    EXPECT_EQ(w.Find("RateUsPopUp").activeSelf(), c.ratePopup);
    if (c.ratePopup) {
      EXPECT_TRUE(w.Find("RateDescriptionAds").activeSelf());
    }
    w.rt.RunFrame();
    EXPECT_EQ(button.button->interactable, !c.cooldown);
    // Only hours and minutes are compared. The seconds depend on how much time has passed since
    // the cooldown began, which is why a fresh cooldown already reads 01:29.
    EXPECT_EQ(w.Find("AdsTimerText").text->text.substr(0, 6), c.cooldown ? "01:29:" : "00:00:");
    if (c.rewardPopup) {
      // The credit is asked for as the popup opens; collecting only closes it.
      EXPECT_EQ(w.http.Count("/api/addcoins/?count=3"), 1u);
      EXPECT_EQ(w.Find("AdsPopUp/Window/Title").text->text, "Твоя награда: 3 сердца");
      w.Find("GiveHeartButton").button->Click();
      w.rt.RunSeconds(1);
      EXPECT_EQ(w.http.Count("/api/addcoins/?count=3"), 1u);
      EXPECT_FALSE(w.Find("AdsPopUp").activeSelf());
    }
  }
}

// The title follows the server's "granted" figure, not the usual three hearts: 3 and 1 take
// different noun forms, and 0 means no reward. With "next" present the wait is shown, 3725 seconds
// being 1 hour, 2 minutes and 5 seconds, so 01:02:05.
TEST(AdsHelperTest, TheRewardPopupSaysWhatTheServerGranted) {
  struct Case {
    std::string answer, shown;
  };
  const Case cases[] = {
      {R"({"message":"OK","coins":31,"granted":3,"next":5400})", "Твоя награда: 3 сердца"},
      {R"({"message":"OK","coins":28,"granted":1,"next":5400})", "Твоя награда: 1 сердце"},
      {R"({"message":"OK","coins":28,"granted":0,"next":3725})", "Награда уже получена. Следующая через 01:02:05"},
      {R"({"message":"OK","coins":28,"granted":0})", "Награда не начислена"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    test::TempDir dir;
    RewardsWorld w(dir.path(), kStart);
    // The answer is registered before the screen opens, so it is in place whenever the request
    // goes out.
    w.http.On("/api/addcoins/", test::Answer(c.answer));
    w.Open();
    w.rt.RunFrames(2);
    w.Find("Popups").GetComponent<PopupManager>()->AdsPopUpShow();
    // No time has run since the window opened, so the server cannot have answered yet and the
    // interim text must be showing.
    EXPECT_EQ(w.Find("AdsPopUp/Window/Title").text->text, "Начисляем награду…");
    w.rt.RunSeconds(1);
    EXPECT_EQ(w.Find("AdsPopUp/Window/Title").text->text, c.shown);
  }
}

// Unlike a video that fails while playing, an unknown placement opens no window and starts no
// cooldown.
TEST(AdsHelperTest, ServiceErrorsAreOnlyLogged) {
  test::TempDir dir;
  RewardsWorld w(dir.path(), kStart);
  w.ads.placements.clear();  // the service does not know the placement
  w.Open();
  w.rt.RunFrames(2);
  LogCapture log;
  w.Find("AdsButton").button->Click();
  EXPECT_TRUE(log.Contains("Placement not found: rewardedVideo"));
  // In the outcomes test a click locks the button at once, so the state that matters here is the
  // one it settles in a frame later.
  w.rt.RunFrame();
  EXPECT_TRUE(w.Find("AdsButton").button->interactable);  // no cooldown: usable again
  EXPECT_FALSE(w.Find("AdsPopUp").activeSelf());
}

// --- store ---------------------------------------------------------------------------------

struct ShopWorld : PurchaseWindows {
  // Places itself between the purchase code and the menu. Open has to come first, because the
  // components whose pointers are replaced are looked up on the screen. Both holders of the menu
  // pointer, the glue and ParseJson, are redirected to this object, so it must stay at its address
  // while the screen lives.
  explicit ShopWorld(const std::string& dir) : w(dir, kStart) {
    w.Open();
    // The result windows: recorded, then shown by the menu as usual.
    menu = glue().mainMenu;
    glue().mainMenu = this;
    w.rt.FindObjectOfType<ParseJson>()->mainMenu = this;
    w.rt.RunFrames(2);
  }
  // `failures` takes only texts shown with processing off. `popups` takes every call with two
  // leading flags, toggle then processing: "10:" is a message shown as final, "11:" one still in
  // progress.
  void ToggleFailShopPopap(bool toggle, bool processing, const std::string& text) override {
    if (toggle && !processing) failures.push_back(text);
    popups.push_back(std::string(toggle ? "1" : "0") + (processing ? "1:" : "0:") + text);
    if (menu) menu->ToggleFailShopPopap(toggle, processing, text);
  }
  void PrintShowWindow(int stars, int hearts, int type) override {
    windows.push_back({stars, hearts, type});
    if (menu) menu->PrintShowWindow(stars, hearts, type);
  }
  // Looked up on each call instead of being cached, because loading the screen again builds new
  // components.
  IAPManager& front() { return *w.rt.FindObjectOfType<IAPManager>(); }
  IAPGameHelper& glue() { return *w.rt.FindObjectOfType<IAPGameHelper>(); }
  // The second of running time lets the store and then the server answer; checks right after the
  // click would come too early.
  void Buy(const std::string& id) {
    w.Find("Buy_" + id).button->Click();
    w.rt.RunSeconds(1);
  }
  // Decodes every report sent so far, in the order the recorder returns them, with repeats
  // included. The JSON is the value of the first form field, and at(0) throws if a request has no
  // fields.
  std::vector<PurchaseItem> Reports() const {
    std::vector<PurchaseItem> out;
    for (const auto& s : w.http.To("/api/buyoffer"))
      out.push_back(FromJsonText<PurchaseItem>(s.request.form.at(0).second));
    return out;
  }
  // Same order as PrintShowWindow: stars come before hearts. Type 0 goes with heart packs, 1 with
  // star packs, 2 with cards and sales.
  struct Window {
    int stars, hearts, type;
    bool operator==(const Window&) const = default;
  };
  RewardsWorld w;
  std::vector<Window> windows;
  std::vector<std::string> failures;  // texts of the popup's failure state
  std::vector<std::string> popups;
  // The menu found in place at construction; not owned. Calls are passed on to it so that the real
  // windows still open.
  PurchaseWindows* menu = nullptr;
};

TEST(StoreTest, CompletedPurchaseIsReportedWithAReceiptTheServerVerifies) {
  test::TempDir dir;
  ShopWorld s(dir.path());
  s.w.SetStars(0);
  s.w.http.On("/api/getplayerdata/", test::Answer(test::PlayerDataAnswer(160, 0)));
  LogCapture log;
  s.Buy("heart_60");
  EXPECT_EQ(s.glue().countHeart, 60);
  EXPECT_EQ(s.glue().typePurchase, 0);
  auto reports = s.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].id, "heart_60");
  // Completed and failed purchases share one report format, and a completed one carries "Unknown"
  // as its reason.
  EXPECT_EQ(reports[0].reason, "Unknown");
  auto receipt = FromJsonText<StoreReceipt>(reports[0].message);
  EXPECT_TRUE(VerifyReceipt(test::TestStoreKeys().publicKey, receipt));
  // The counter-check: a freshly made key must reject the same receipt, otherwise the acceptance
  // above would prove nothing.
  EXPECT_FALSE(VerifyReceipt(NewSigningKeys().publicKey, receipt));
  EXPECT_EQ(receipt.productId, "heart_60");
  EXPECT_EQ(receipt.transactionId, reports[0].trId);
  EXPECT_TRUE(log.Contains("Purchasing product asychronously: 'heart_60'"));
  EXPECT_TRUE(log.Contains("You purchase: heart_60 - Consumable"));
  EXPECT_TRUE(log.Contains("heart_60 Buyed!"));
  // The server's confirmation: the window with the heart icon and what it credited (the catalogue's
  // figure from a server that does not say), and the server's balance; only then is the store's
  // transaction finished.
  EXPECT_EQ(s.windows, (std::vector<ShopWorld::Window>{{0, 60, 0}}));
  EXPECT_TRUE(s.w.store.pending().empty());
  // The balance comes from the player data answer set up at the start, not from the purchase, and
  // needs further time to arrive.
  s.w.rt.RunSeconds(2);
  EXPECT_EQ(s.w.variables().coins, 160);
  EXPECT_TRUE(IAPManager::CheckBuyState("heart_60"));
  EXPECT_FALSE(IAPManager::CheckBuyState("heart_20"));

  // A card is a bundle: its own hearts and stars, not the last purchase's.
  s.Buy("vip_card");
  EXPECT_EQ(s.glue().countHeart, 450);
  EXPECT_EQ(s.glue().countStar, 45);
  reports = s.Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].id, "vip_card");
  EXPECT_NE(reports[1].trId, reports[0].trId);
  EXPECT_EQ(s.windows.back(), (ShopWorld::Window{45, 450, 2}));
  EXPECT_TRUE(s.failures.empty());
}

// Three records must agree while the server is away: the store keeps the transaction pending, the
// outbox holds the purchase, and no thank-you window has opened.
TEST(StoreTest, APurchasePaidWhileTheServerIsAwayIsKeptAndFinishedOnlyOnceCredited) {
  test::TempDir dir;
  ShopWorld s(dir.path());
  s.w.http.On("/api/buyoffer", test::NoNetwork());
  s.Buy("heart_140");
  s.w.rt.RunSeconds(20);
  EXPECT_GE(s.Reports().size(), 2u) << "sent again";
  EXPECT_EQ(s.w.store.pending().size(), 1u) << "not finished before the server credited it";
  // A new Outbox over the same files finds the entry, so it has been written there and is not
  // merely held in memory by the sender. ASSERT guards the index on the next line.
  ASSERT_EQ(Outbox(&s.w.files).Entries().size(), 1u);
  EXPECT_EQ(Outbox(&s.w.files).Entries()[0].kind, OutboxEntry::kPurchase);
  EXPECT_TRUE(s.windows.empty());
  EXPECT_EQ(s.popups.back().substr(0, 3), "10:") << "shown as not yet done after the repeats";

  // Back: one answer credits it, the thank-you shows the server's figures, the store finishes it.
  s.w.http.On("/api/buyoffer", test::Answer(R"({"message":"OK","coins":140,"points":0})"));
  // Nothing is clicked here: the wait is long enough for the next automatic repeat to go out and
  // be answered.
  s.w.rt.RunSeconds(31);
  EXPECT_TRUE(s.w.store.pending().empty());
  EXPECT_TRUE(Outbox(&s.w.files).Empty());
  EXPECT_EQ(s.windows, (std::vector<ShopWorld::Window>{{0, 140, 0}}));
}

// Calls RecordProduct directly, with no purchase involved, and reuses one glue object for all
// products. An unknown product gives no stars, no hearts and type -1.
TEST(StoreTest, CatalogueSetsWhatAProductStandsFor) {
  struct Case {
    const char* id;
    int stars, hearts, type;
  };
  const Case cases[] = {
      {"star_70", 70, 0, 1},        {"heart_1500", 0, 1500, 0}, {"constant_sale_h150_s10", 10, 150, 2},
      {"hot_sale_h140", 0, 140, 2}, {"bonus_card", 3, 40, 2},   {"vip_pass", 25, 250, 2},
      {"star_5", 5, 0, 1},          {"unknown_pack", 0, 0, -1},
  };
  test::TempDir dir;
  RewardsWorld w(dir.path(), kStart);
  w.Open();
  IAPGameHelper& glue = *w.rt.FindObjectOfType<IAPGameHelper>();
  for (const Case& c : cases) {
    // None of the cases expects 1, 1 or 9, so a field that RecordProduct left untouched would fail
    // the check instead of passing on the previous product's value.
    glue.countStar = 1, glue.countHeart = 1, glue.typePurchase = 9;
    glue.RecordProduct(c.id, "T-1");
    EXPECT_EQ(glue.countStar, c.stars) << c.id;
    EXPECT_EQ(glue.countHeart, c.hearts) << c.id;
    EXPECT_EQ(glue.typePurchase, c.type) << c.id;
  }
}

TEST(StoreTest, FailedPurchasesAreReportedWithTheirReason) {
  struct Case {
    const char* what;
    PurchaseFailureReason reason;
  };
  const Case cases[] = {{"cancelled", PurchaseFailureReason::UserCancelled},
                        {"declined", PurchaseFailureReason::PaymentDeclined},
                        {"unavailable", PurchaseFailureReason::ProductUnavailable}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    ShopWorld s(dir.path());
    // An unavailable product is set up by editing the store's catalogue in place, and its purchase
    // never starts. The other two reasons are injected into a purchase that does start.
    if (c.reason == PurchaseFailureReason::ProductUnavailable) {
      for (auto& p : s.w.store.products())
        if (p.id == "star_15") p.availableToPurchase = false;
    } else {
      s.w.store.FailNext(c.reason);
    }
    // A purchase before it leaves its receipt in the store's catalogue.
    std::string earlier;
    // The comma joins both assignments into one statement under the if, so other products stay
    // unchanged. `earlier` receives the same id, for comparison with the report.
    for (auto& p : s.w.store.products())
      if (p.id == "star_15") p.transactionID = earlier = "LOCAL.earlier", p.receipt = "earlier receipt";
    LogCapture log;
    s.Buy("star_15");
    auto reports = s.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].id, "star_15");
    EXPECT_EQ(reports[0].reason, ToString(c.reason));
    // Its own transaction and no receipt, never the last purchase's; a failure, not a thank-you.
    const bool started = c.reason != PurchaseFailureReason::ProductUnavailable;
    // A started purchase has an id of its own even though it failed; one that was never started
    // reports an empty id.
    EXPECT_EQ(reports[0].trId.empty(), !started);
    EXPECT_NE(reports[0].trId, earlier);
    EXPECT_EQ(reports[0].message, "");
    EXPECT_TRUE(s.windows.empty());
    ASSERT_EQ(s.failures.size(), 1u);
    EXPECT_EQ(s.failures[0], ParseJson::FailureText(c.reason) + "  [PurchaseID:star_15]");
    // The log names the product by the store's id, "local.star_15", while the report to the server
    // uses the game's own "star_15".
    EXPECT_TRUE(log.Contains(std::string("OnPurchaseFailed: FAIL. Product: 'local.star_15', PurchaseFailureReason: ") +
                             ToString(c.reason)));
    EXPECT_EQ(s.w.store.purchasesStarted(), started ? 1 : 0);
  }
}

// BuyConsumable is called directly, before any frame has run. The store has time to answer in the
// second that follows, so the test also shows that the early request is dropped and not queued for
// later.
TEST(StoreTest, BuyingBeforeTheStoreAnswersDoesNothing) {
  test::TempDir dir;
  RewardsWorld w(dir.path(), kStart);
  w.rt.LoadScreen(0);  // the front has asked the store; the answer comes on a later frame
  w.rt.FindObjectOfType<IAPManager>()->BuyConsumable(0);
  w.rt.RunSeconds(1);
  EXPECT_EQ(w.store.purchasesStarted(), 0);
  EXPECT_EQ(w.http.Count("/api/buyoffer"), 0u);
  EXPECT_FALSE(w.Find("FailShopPanel").activeSelf());
}

TEST(StoreTest, StoreWithoutAKeyRefusesToSell) {
  test::TempDir dir;
  RewardsWorld w(dir.path(), kStart);
  LocalStore keyless("");
  // The replacement goes in before Open, as the screen asks whatever store is installed at that
  // point. Purchases are therefore counted on this store, not on the world's own.
  w.rt.services.store = &keyless;
  LogCapture log;
  w.Open();
  w.rt.RunFrames(2);
  EXPECT_TRUE(log.Contains("OnInitializeFailed InitializationFailureReason:AppNotKnown"));
  w.Find("Buy_heart_20").button->Click();
  w.rt.RunSeconds(1);
  EXPECT_EQ(keyless.purchasesStarted(), 0);
}

// Reports are counted instead of windows, because ShopWorld hooked only the first visit's
// components. Two reports for one click would mean that the glue of the first visit was still
// listening.
TEST(StoreTest, APurchaseReachesOnlyTheLiveScreensGlue) {
  test::TempDir dir;
  ShopWorld s(dir.path());
  s.w.rt.LoadScreen(0);  // a second visit builds the shop again
  s.w.rt.RunFrames(3);
  s.Buy("heart_20");
  EXPECT_EQ(s.Reports().size(), 1u);
}

// A tab click takes effect at once, while a key press is noticed on the next frame. In both cases
// one panel opens as the other closes, and the tab colours follow.
TEST(SwitchTreasureTest, TabsAndKeys) {
  test::TempDir dir;
  RewardsWorld w(dir.path(), kStart);
  w.Open();
  MainMenu::Instance()->Shop();  // the keys work while the shop is open
  w.rt.RunFrame();
  Element& starPanel = w.Find("StarPanel");
  Element& heartPanel = w.Find("HeartPanel");
  w.Find("HeartTab").button->Click();
  EXPECT_TRUE(heartPanel.activeSelf());
  EXPECT_FALSE(starPanel.activeSelf());
  EXPECT_EQ(w.Find("HeartTab").text->color, SwitchTreasure::kActive);
  EXPECT_EQ(w.Find("StarTab").text->color, SwitchTreasure::kInactive);
  w.rt.keyboard.Press("q");
  w.rt.RunFrame();
  // Released so that the key is up again and the second press further down counts as a new one.
  w.rt.keyboard.Release("q");
  EXPECT_TRUE(starPanel.activeSelf());
  EXPECT_EQ(w.Find("StarTab").text->color, SwitchTreasure::kActive);
  // Both keys in one frame end on the heart panel.
  w.rt.keyboard.Press("e");
  w.rt.keyboard.Press("q");
  // "q" was pressed last, and yet the heart panel wins, so the order of the presses does not
  // decide the outcome.
  w.rt.RunFrame();
  EXPECT_TRUE(heartPanel.activeSelf());
  EXPECT_FALSE(starPanel.activeSelf());
}

}  // namespace
}  // namespace fw
