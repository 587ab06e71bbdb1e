// The main menu's panels and purchase windows, the popups with the daily reward, and the settings.
#include "assets/loading_layout.h"
#include "library/main_menu.h"
#include "library/menu_layout.h"
#include "library/popup_manager.h"
#include "library/setting_helper.h"
#include "library_fixture.h"
#include "platform/display.h"
#include "platform/prefs.h"
#include "state/variable_manager.h"
#include "support/tls_fixture.h"

namespace fw::test {
namespace {

struct Menus : LibraryTest {
  MainMenu* menu = nullptr;
  PopupManager* popups = nullptr;
  VariableManager* variables = nullptr;
  Element* daily = nullptr;

  void SetUp() override {
    Element& root = rt.ScreenRoot();
    variables = &CreateVariableManager(root);
    variables->parseJson = &client;
    menu = &BuildMainMenu(root, nullptr);
    BuildLoadingOverlay(root);
    popups = &BuildPopups(root);
    popups->parseJson = &client;
    daily = root.Find("LoadingOverlay/DailyRewardPopUp");
    rt.RunFrame();
  }
  // A server client on the screen, started: it has found the menu and the popups.
  ParseJson& ScreenClient() {
    ParseJson& server = rt.ScreenRoot().AddChild("ParseJson").AddComponent<ParseJson>();
    rt.RunFrame();
    return server;
  }
  std::vector<bool> Panels() {
    return {menu->mainPanel->activeSelf(), menu->settingsPanel->activeSelf(), menu->shopPanel->activeSelf()};
  }
};

TEST_F(Menus, ExactlyOnePanelIsShown) {
  EXPECT_EQ(Panels(), (std::vector<bool>{true, false, false}));  // the screen starts on the main panel
  menu->Settings();
  EXPECT_EQ(Panels(), (std::vector<bool>{false, true, false}));
  menu->Shop();
  EXPECT_EQ(Panels(), (std::vector<bool>{false, false, true}));
  menu->DressingAnytime();  // no stage on this screen: only the panels change
  EXPECT_EQ(Panels(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(MainMenu::Instance(), menu);
}

TEST_F(Menus, ThankYouWindowShowsTheGrantAndFadesAway) {
  ASSERT_FALSE(menu->imagePrint->activeSelf());
  menu->PrintShowWindow(5, 0, 1);
  EXPECT_TRUE(menu->imagePrint->activeSelf());
  EXPECT_EQ(menu->imageTypePurchase->picture->image, menu->typePurchaseSprite[1].image);
  EXPECT_EQ(TextOf(menu->countText), "5");
  rt.RunSeconds(1.6);
  EXPECT_NEAR(menu->WindowBackground()->picture->color.a, 1, 0.02);
  EXPECT_NEAR(menu->textPrint->text->color.a, 1, 0.02);
  rt.RunSeconds(1.6);  // 3.2 s: fading out, still up
  EXPECT_TRUE(menu->imagePrint->activeSelf());
  rt.RunSeconds(0.5);
  EXPECT_FALSE(menu->imagePrint->activeSelf());

  menu->PrintShowWindow(0, 0, 0);
  EXPECT_EQ(menu->imageTypePurchase->picture->image, menu->typePurchaseSprite[0].image);
  EXPECT_EQ(TextOf(menu->countText), "0");
  menu->PrintShowWindow(10, 150, 2);  // a bundle: hearts by the heart, then the stars
  EXPECT_EQ(menu->imageTypePurchase->picture->image, menu->typePurchaseSprite[0].image);
  EXPECT_EQ(TextOf(menu->countText), "150 ★10");
  menu->PrintShowWindow(9, 9, 7);  // unknown kind: icon and count stay
  EXPECT_EQ(TextOf(menu->countText), "150 ★10");
  menu->PrintShowWindow(0, 140, 2);  // an offer of hearts alone names no stars
  EXPECT_EQ(TextOf(menu->countText), "140");
}

TEST_F(Menus, ServerClientFollowUpsReachTheMenu) {
  ParseJson& server = ScreenClient();
  ASSERT_TRUE(server.mainMenu);
  server.mainMenu->ToggleFailShopPopap(true, true, "hearts_50");
  EXPECT_TRUE(menu->FailShopPanel->activeSelf());
  EXPECT_TRUE(menu->ProcessPurchase->activeSelf());
  EXPECT_FALSE(menu->FailPurchase->activeSelf());
  EXPECT_EQ(TextOf(menu->PurchaseID), "hearts_50");
  server.mainMenu->ToggleFailShopPopap(true, false, "[isNetworkError:True]");
  EXPECT_FALSE(menu->ProcessPurchase->activeSelf());
  EXPECT_TRUE(menu->FailPurchase->activeSelf());
  server.mainMenu->PrintShowWindow(0, 3, 0);
  EXPECT_EQ(TextOf(menu->countText), "3");
}

TEST_F(Menus, DailyRewardShowsTheAmountThenTheRateUsPopup) {
  Book read;  // she is past the first series of a book
  read.Id = 1;
  read.Serie.Num = 2;
  client.booksData.books = {read};
  client.getPlayerData.data.coins = 40;
  variables->coins = 40;
  GetPlayerData answer;
  answer.data.coins = 40;
  answer.data.coinsAdded = 15;
  answer.data.dayInRow = 8;
  ParseJson& server = ScreenClient();
  ASSERT_TRUE(server.popupManager);
  server.popupManager->ShowDailyRewards(answer);
  EXPECT_EQ(variables->coins, 25);  // shown lowered until collected
  EXPECT_TRUE(popups->getRewardButton->button->interactable);
  rt.RunSeconds(1.9);
  EXPECT_FALSE(daily->activeSelf());
  rt.RunSeconds(0.2);
  EXPECT_TRUE(daily->activeSelf());
  EXPECT_EQ(TextOf(popups->dailyHeart), "+15");
  EXPECT_EQ(TextOf(popups->daysGone), "Награда за день 8");
  rt.RunSeconds(8);
  EXPECT_TRUE(popups->RateUsPopUp->activeSelf());
  EXPECT_TRUE(popups->RateDescriptionDaily->activeSelf());  // day 8: the daily text
  EXPECT_FALSE(popups->RateDescriptionAds->activeSelf());

  popups->getRewardButton->button->Click();
  EXPECT_EQ(variables->coins, 40);
  EXPECT_FALSE(popups->getRewardButton->button->interactable);
  rt.RunSeconds(0.6);
  EXPECT_FALSE(daily->activeSelf());

  // Other days: the reward without the rating request.
  popups->RateUsPopUp->SetActive(false);
  for (int day : {1, 2, 3, 5, 7}) {
    answer.data.dayInRow = day;
    popups->ShowDailyRewards(answer);
    rt.RunSeconds(10.5);
    EXPECT_FALSE(popups->RateUsPopUp->activeSelf()) << day;
    popups->getRewardButton->button->Click();
    rt.RunSeconds(0.6);
  }

  // Before she has read a series, never: day 8 neither.
  client.booksData.books.clear();
  answer.data.dayInRow = 8;
  popups->ShowDailyRewards(answer);
  rt.RunSeconds(10.5);
  EXPECT_FALSE(popups->RateUsPopUp->activeSelf());
  popups->getRewardButton->button->Click();
  rt.RunSeconds(0.6);

  // No reward, no popup.
  answer.data.coinsAdded = 0;
  popups->ShowDailyRewards(answer);
  EXPECT_EQ(variables->coins, 40);
}

TEST_F(Menus, RateUsTextsFollowTheDayAndItsHideOpensTheStorePage) {
  const std::pair<int, bool> days[] = {{4, true},  {8, true},  {1, false}, {2, false},
                                       {3, false}, {5, false}, {-4, true}, {-3, false}};
  for (auto [day, daily] : days) {
    popups->RateUsPopUpShow(day % 4);
    EXPECT_EQ(popups->RateDescriptionDaily->activeSelf(), daily) << day;
    EXPECT_EQ(popups->RateDescriptionAds->activeSelf(), !daily) << day;
    EXPECT_EQ(popups->okBttn->activeSelf(), !daily) << "\"Хорошо\" takes a failed video's reward; day " << day;
  }
  popups->linkRateUs_Android = "https://store/android";
  popups->linkRateUs_iOS = "https://store/ios";
  const std::pair<const char*, const char*> platforms[] = {
      {"Android", "https://store/android"}, {"IPhonePlayer", "https://store/ios"}, {"Linux", "https://store/android"}};
  for (auto [platform, link] : platforms) {
    device.platform = platform;
    device.opened.clear();
    popups->RateUsPopUpShow(1);
    popups->RateUsPopUpHide();
    EXPECT_EQ(device.opened, std::vector<std::string>{link}) << platform;
    EXPECT_FALSE(popups->RateUsPopUp->activeSelf());
    EXPECT_FALSE(popups->rateUsBttn->button->interactable);
    rt.RunSeconds(0.45);
    EXPECT_TRUE(popups->AdsPopUp->activeSelf()) << platform;
  }

  // The two buttons differ: "Оценить" opens the store page before the reward, "Хорошо" only the reward.
  device.platform = "Android";
  const std::pair<Element*, bool> buttons[] = {{popups->rateUsBttn, true}, {popups->okBttn, false}};
  for (auto [button, opensStore] : buttons) {
    SCOPED_TRACE(button->name());
    popups->AdsPopUp->SetActive(false);
    device.opened.clear();
    popups->RateUsPopUpShow(1);
    button->button->Click();
    EXPECT_EQ(device.opened.size(), opensStore ? 1u : 0u);
    EXPECT_FALSE(popups->RateUsPopUp->activeSelf());
    rt.RunSeconds(0.45);
    EXPECT_TRUE(popups->AdsPopUp->activeSelf());
  }
}

TEST_F(LibraryTest, SettingsShowCopyAndMailTheDeviceId) {
  Element& panel = rt.ScreenRoot().AddChild("Settings");
  SettingHelper& settings = panel.AddComponent<SettingHelper>();
  settings.idPlayer = &panel.AddChild("IdPlayer");
  settings.copiedText = &panel.AddChild("CopiedText");
  settings.copiedText->SetActive(false);
  settings.parseJson = &client;
  settings.supportMail = "help@fablewick.example";
  client.deviceID = "a+b c&d";
  rt.RunFrame();
  EXPECT_EQ(TextOf(settings.idPlayer), "ID: a+b c&d");
  for (const char* platform : {"Linux", "Android"}) {
    device.platform = platform;
    device.toasts.clear();
    settings.CopyDeviceID();
    EXPECT_EQ(device.clipboard, "a+b c&d");
    EXPECT_EQ(device.toasts.size(), std::string(platform) == "Android" ? 1u : 0u) << platform;
  }
  EXPECT_EQ(device.toasts, std::vector<std::string>{"Copied to clipboard"});
  // The confirmation on every platform, for a moment.
  EXPECT_TRUE(settings.copiedText->activeSelf());
  rt.RunSeconds(SettingHelper::kCopiedSeconds + 0.2);
  EXPECT_FALSE(settings.copiedText->activeSelf());
  settings.SendEmail();
  ASSERT_EQ(device.opened.size(), 1u);
  EXPECT_EQ(device.opened[0], "mailto:help@fablewick.example?subject=FablewickSupport&body=DeviceId:a+b c&d");
}

// A window stand-in that only records what it was asked.
struct RecordingDisplay : Display {
  bool on = false;
  int changes = 0;
  bool FullScreen() const override { return on; }
  void SetFullScreen(bool value) override { on = value, ++changes; }
};

// The full-screen row changes the window at once and follows a change made elsewhere (F11 writes
// the same preference); every row marks exactly the option the store holds.
TEST_F(LibraryTest, SettingsRowsKeepTheirChoiceInTheStoreAndFullScreenReachesTheWindow) {
  TempDir dir;
  PreferenceStore prefs(dir.path() + "/prefs.json");
  RecordingDisplay display;
  rt.services.prefs = &prefs;
  rt.services.display = &display;
  SettingHelper& page = BuildSettingsPanel(rt.ScreenRoot());
  rt.RunFrame();
  auto marked = [&](const std::string& row) {
    std::string on;
    for (int i = 0; Element* option = rt.FindElement(row + std::to_string(i)); ++i)
      if (option->picture->color == SettingHelper::kOptionOn) on += std::to_string(i);
    return on;
  };
  for (const char* row : {"TextSize", "TextSpeed", "AutoAdvance", "HighContrast", "FullScreen"})
    EXPECT_EQ(marked(row), "0") << row << ": the default is the first option";

  rt.FindElement("FullScreen1")->button->Click();
  EXPECT_TRUE(display.on);
  EXPECT_EQ(prefs.GetString(ReadingPrefs::kFullScreen), "1");
  EXPECT_EQ(marked("FullScreen"), "1");
  prefs.SetString(ReadingPrefs::kFullScreen, "0");  // F11 in the window
  rt.RunFrame();
  EXPECT_EQ(marked("FullScreen"), "0");
  EXPECT_EQ(display.changes, 1);  // the page follows; it does not ask the window again

  rt.FindElement("AutoAdvance3")->button->Click();
  EXPECT_EQ(ReadingPrefs::Read(&prefs).AutoAdvanceSeconds(), ReadingPrefs::kAutoAdvanceSeconds[3]);
  EXPECT_EQ(marked("AutoAdvance"), "3");
  prefs.SetString(ReadingPrefs::kTextSize, "7");  // not a value the page writes
  rt.RunFrame();
  EXPECT_EQ(marked("TextSize"), "0");
  EXPECT_EQ(page.Chosen(0), 0);
  rt.services.prefs = nullptr;
  rt.services.display = nullptr;
}

}  // namespace
}  // namespace fw::test
