#include <gtest/gtest.h>

#include "assets/texture_holder.h"
#include "assets_fixture.h"
#include "library/main_menu.h"
#include "platform/settings.h"
#include "state/variable_manager.h"

namespace fw::test {
namespace {

TEST(LoadingScreen, ProgressTextAndOverlay) {
  struct Case {
    int32_t total, setUp;
    const char* text;
    int32_t progress;
    bool overlayOut;
  };
  const std::vector<Case> cases = {
      {2, -1, "50%", -50, false},      // the portrait's subtraction while it downloads
      {200, 199, "100%", 100, false},  // 99.5 rounds up, but the whole-number test does not pass
      {3, 5, "100%", 100, true},       // repeated queue walks go past the total
      {2, 2, "100%", 100, false},      // two pictures in all never end the loading by the counters
      {8, 1, "12%", 12, false},        // 12.5 rounds to even
      {8, 3, "38%", 38, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + "/" + std::to_string(c.setUp));
    TempDir dir;
    HeldHttp http;
    ReaderWorld w(dir.path(), http);
    w.loading->AllImageCount = c.total;
    w.loading->ImageSetuped(c.setUp);
    w.rt.RunFrame();
    EXPECT_EQ(w.loading->TextLoad(), c.text);
    EXPECT_EQ(w.loading->textLoad->text->text, c.text);
    EXPECT_EQ(w.loading->ProgressLoadImage, c.progress);
    EXPECT_EQ(w.loading->LoadingOut, c.overlayOut);
  }
}

TEST(LoadingScreen, QueuesKeepTheirEntriesInOrder) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  EXPECT_TRUE(w.loading->queueItemImages.empty());
  w.loading->pushUrlToItemQueue({"u1", "1", nullptr, "Outfit"});
  w.loading->pushUrlToItemQueue({"u2", "2", nullptr, "Outfit"});
  w.loading->pushUrlToBackQueue({"b", "3", nullptr, "Background"});
  ASSERT_EQ(w.loading->queueItemImages.size(), 2u);
  EXPECT_EQ(w.loading->queueItemImages[1].nameId, "2");
  EXPECT_EQ(w.loading->queueBackImages[0].folder, "Background");
  EXPECT_TRUE(w.loading->queueOutfitImages.empty() && w.loading->queueStatImages.empty());
}

TEST(LoadingScreen, SecondFailureReplacesTheMessageAndKeepsOneAction) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  w.loading->NoInternetConection("first");
  w.loading->NoInternetConection("second");
  EXPECT_TRUE(w.loading->ErrorPanelOpen());
  EXPECT_EQ(w.loading->messageErrorReward->text->text, "second");
  EXPECT_EQ(w.loading->errorRewardPanel->Child(0)->Child(3)->button->onClick.size(), 1u);
}

TEST(LoadingScreen, ShortfallSettlesOnceTheCacheIsIdle) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  w.loading->AllImageCount = 10;
  w.loading->ImageSetuped(7);  // a character without a portrait, and so on
  w.rt.RunSeconds(3);
  EXPECT_FALSE(w.loading->LoadingOut) << "nothing settles before the series' preloaders ran";
  w.loading->preloadStarted = true;
  AssyncDownload::AddTaskList();  // a download in progress holds it back
  w.rt.RunSeconds(3);
  EXPECT_FALSE(w.loading->LoadingOut);
  AssyncDownload::RemoveTaskList();
  w.rt.RunSeconds(1);
  EXPECT_FALSE(w.loading->LoadingOut);
  w.rt.RunSeconds(1);
  EXPECT_TRUE(w.loading->LoadingOut);
  EXPECT_EQ(w.loading->ProgressLoadImage, 100);
}

TEST(LoadingScreen, ErrorPanelHoldsTheSettlingBack) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  w.loading->AllImageCount = 10;
  w.loading->preloadStarted = true;
  w.loading->NoInternetConection("down");
  w.rt.RunSeconds(5);
  EXPECT_FALSE(w.loading->LoadingOut);
}

TEST(LoadingScreen, PortraitShownThenReleasedAfterTheOverlayLeft) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld first(dir.path(), http);
  ASSERT_TRUE(first.files.WriteBytes("5/5Portrait.png", PngOf(5, 8)));
  StorageData::Instance()->UrlImagePortrait = "https://pictures.test/portrait.png";
  first.rt.LoadScreen(1);  // the reader again, now with a portrait to show
  first.rt.RunFrame();
  LoadingHelper& loading = *LoadingHelper::Instance();
  ASSERT_TRUE(loading.bookImage->picture->image);
  EXPECT_EQ(loading.textureHolderPortrait->texture, loading.bookImage->picture->image);
  EXPECT_EQ(loading.AllImageCount, 1);
  EXPECT_EQ(loading.ImageSetuped(), 0);  // counted, less the portrait's own subtraction
  EXPECT_TRUE(http.transfers.empty());
  loading.LoadingAnimation(true);
  first.rt.RunSeconds(5);
  EXPECT_TRUE(loading.bookImage->picture->image);
  first.rt.RunSeconds(1.5);
  EXPECT_FALSE(loading.bookImage->picture->image);
  EXPECT_FALSE(loading.textureHolderPortrait->texture);
}

TEST(LoadingScreen, LowStarPanelButtons) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  w.rt.RegisterScreen(0, "Library", [](Element&) {});
  Element& menuRoot = w.rt.ScreenRoot().AddChild("Menu");
  MainMenu& menu = menuRoot.AddComponent<MainMenu>();
  menu.mainPanel = &menuRoot.AddChild("MainPanel");
  menu.shopPanel = &menuRoot.AddChild("ShopPanel");
  w.rt.RunFrame();
  ASSERT_FALSE(menu.shopPanel->activeSelf());

  w.loading->lowStarPanel->SetActive(true);
  w.loading->ShopBttn();
  EXPECT_FALSE(w.loading->lowStarPanel->activeSelf());
  EXPECT_TRUE(menu.shopPanel->activeSelf());
  EXPECT_FALSE(menu.mainPanel->activeSelf());

  // On the reader the way back is the menu's own: the library at once, without the fade.
  w.loading->lowStarPanel->SetActive(true);
  w.loading->BackMenuBttn();
  EXPECT_EQ(w.rt.CurrentScreenIndex(), LoadingHelper::kLibraryScreen);
}

TEST(LoadingScreen, LoadStoryRefusesOnlyAClosedSeriesWithoutStars) {
  struct Case {
    int32_t status, stars;
    bool refused;
  };
  const std::vector<Case> cases = {{0, 0, true}, {1, 0, false}, {0, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + "/" + std::to_string(c.stars));
    TempDir dir;
    HeldHttp http;
    ReaderWorld w(dir.path(), http);
    StorageData::Instance()->status = c.status;
    CreateVariableManager(w.rt.ScreenRoot()).points = c.stars;
    w.rt.ScreenRoot().AddChild("OldScreen");
    w.loading->LoadStory();
    EXPECT_EQ(w.loading->lowStarPanel->activeSelf(), c.refused);
    w.rt.RunSeconds(1.5);
    EXPECT_TRUE(w.rt.FindElement("OldScreen")) << "the reader opens only after the fade";
    w.rt.RunSeconds(1);
    EXPECT_EQ(w.rt.FindElement("OldScreen") != nullptr, c.refused);
    EXPECT_EQ(w.rt.CurrentScreenIndex(), LoadingHelper::kReaderScreen);
  }
}

TEST(LoadingScreen, SupportMailCarriesTheDeviceId) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  Settings settings;
  settings.Set(Settings::kSupportMail, "help@fablewick.test");
  w.rt.services.settings = &settings;
  w.loading->SendEmail();
  ASSERT_EQ(w.device.opened.size(), 1u);
  EXPECT_EQ(w.device.opened[0], "mailto:help@fablewick.test?subject=FablewickSupport&body=DeviceId:device-7");
}

}  // namespace
}  // namespace fw::test
