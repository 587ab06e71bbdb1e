/*
 * Drives the loading overlay, its star panels and the error panel through LoadingHelper. Pictures
 * are announced by ExpectPicture or a queue push, reported by PictureIn and closed off by
 * PicturesFiled; the overlay leaves once the list is closed and all awaited pictures are in. A
 * failure goes through NoInternetConection instead, which opens the error panel and holds the
 * overlay. The panel's wording and detail are static functions of the message, so they are also
 * tested on plain strings without a screen.
 */
#include <gtest/gtest.h>

#include "assets/error_panel.h"
#include "assets/texture_holder.h"
#include "assets_fixture.h"
#include "library/main_menu.h"
#include "platform/prefs.h"
#include "platform/settings.h"
#include "state/variable_manager.h"

namespace fw::test {
namespace {

TEST(LoadingScreen, ProgressCountsPicturesAndEndsOnlyWithAllIn) {
  struct Case {
    int waited, in;
    bool filed;
    const char* text;
    int32_t progress;
    bool overlayOut;
  };
  // 1 of 8 is 12.5 and 199 of 200 is 99.5, so rounding to the nearest would show 13% and 100%.
  // With nothing awaited there is nothing to divide by: the text stays empty until the list is
  // closed, then it is 100%.
  const std::vector<Case> cases = {
      {8, 1, true, "12%", 12, false},                                       // rounded down
      {200, 199, true, "99%", 99, false},                                   // one picture out is never 100 %
      {3, 3, false, "100%", 100, false},                                    // a preloader may still file pictures
      {3, 3, true, "100%", 100, true},    {0, 0, true, "100%", 100, true},  // a series without pictures
      {0, 0, false, "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.waited) + "/" + std::to_string(c.in) + (c.filed ? " filed" : ""));
    TempDir dir;
    HeldHttp http;
    ReaderWorld w(dir.path(), http);
    // A picture is known by its path, so the arrivals below must use exactly the strings announced
    // here. The first c.in of them arrive.
    for (int i = 0; i < c.waited; ++i) w.loading->ExpectPicture("5/Item/" + std::to_string(i) + ".png");
    for (int i = 0; i < c.in; ++i) {
      w.loading->PictureIn("5/Item/" + std::to_string(i) + ".png");
      w.loading->PictureIn("5/Item/" + std::to_string(i) + ".png");  // a second arrival counts nothing
    }
    if (c.filed) w.loading->PicturesFiled();
    w.rt.RunFrame();
    EXPECT_EQ(w.loading->TextLoad(), c.text);
    EXPECT_EQ(w.loading->ProgressLoadImage, c.progress);
    EXPECT_EQ(w.loading->LoadingOut, c.overlayOut);
  }
}

TEST(LoadingScreen, QueuesKeepTheirEntriesInOrder) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  EXPECT_TRUE(w.loading->queueItemImages.empty());
  // An entry is the address, the name id, the target element and the folder, in that order. The
  // target may be null here because nothing is downloaded.
  w.loading->pushUrlToItemQueue({"u1", "1", nullptr, "Outfit"});
  w.loading->pushUrlToItemQueue({"u2", "2", nullptr, "Outfit"});
  w.loading->pushUrlToBackQueue({"b", "3", nullptr, "Background"});
  ASSERT_EQ(w.loading->queueItemImages.size(), 2u);
  EXPECT_EQ(w.loading->queueItemImages[1].nameId, "2");
  EXPECT_EQ(w.loading->queueBackImages[0].folder, "Background");
  // The method called picks the queue, not the folder: the two entries above name the folder
  // "Outfit" and still belong to the item queue.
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
  // Child 3 of the window is the button that leads back. If each failure added its own listener,
  // one tap after two failures would run the action twice.
  EXPECT_EQ(w.loading->errorRewardPanel->Child(0)->Child(3)->button->onClick.size(), 1u);
}

// Arrivals are counted by path, whatever order they come in; pictures not waited for (the
// portrait, a picture the stage loads during play) count nothing.
TEST(LoadingScreen, ArrivalsBeforeTheyAreWaitedForAndStrangersAreCountedRight) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  // Arrives before it is announced. The path has to be remembered, or the later ExpectPicture
  // would wait for a picture that is already in.
  w.loading->PictureIn("5/Background/1.png");
  w.loading->PictureIn("5/Other/9.png");
  w.loading->ExpectPicture("5/Background/1.png");
  w.loading->ExpectPicture("5/Background/2.png");
  // Announcing a path twice adds nothing, so two pictures are awaited rather than three.
  w.loading->ExpectPicture("5/Background/2.png");
  EXPECT_EQ(w.loading->AllImageCount, 2);
  EXPECT_EQ(w.loading->ImageSetuped(), 1);
  w.loading->PicturesFiled();
  // One of two is in, which is 50%. Three seconds pass to show that only the missing picture holds
  // the overlay.
  w.rt.RunSeconds(3);
  EXPECT_FALSE(w.loading->LoadingOut) << "no timer ends the loading";
  EXPECT_EQ(w.loading->TextLoad(), "50%");
  w.loading->PictureIn("5/Background/2.png");
  w.rt.RunFrame();
  EXPECT_TRUE(w.loading->LoadingOut);
  EXPECT_EQ(w.loading->ProgressLoadImage, 100);
}

TEST(LoadingScreen, APictureThatCannotBeHadOpensTheErrorPanelAndHoldsTheOverlay) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  // The push alone makes the picture awaited; the download is started by hand below, with no
  // target element.
  w.loading->pushUrlToItemQueue({"https://pictures.test/items/1.png", "1", nullptr, "Item"});
  w.loading->PicturesFiled();
  w.worker->TextureDownloader("https://pictures.test/items/1.png", "1", nullptr, "Item");
  // A failed answer must not count as an arrival, so progress stays at 0 of 1 even though no
  // transfer is open any more.
  http.FinishAll([](const std::string&) { return Body({}, 404); });
  w.rt.RunSeconds(5);
  EXPECT_TRUE(w.loading->ErrorPanelOpen());
  EXPECT_FALSE(w.loading->LoadingOut);
  EXPECT_EQ(w.loading->ProgressLoadImage, 0);
}

TEST(LoadingScreen, PortraitShownThenReleasedAfterTheOverlayLeft) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld first(dir.path(), http);
  // The file is put in place before the reload, so the portrait comes from disk and no request is
  // sent.
  ASSERT_TRUE(first.files.WriteBytes("5/5Portrait.png", PngOf(5, 8)));
  StorageData::Instance()->UrlImagePortrait = "https://pictures.test/portrait.png";
  first.rt.LoadScreen(1);  // the reader again, now with a portrait to show
  first.rt.RunFrames(2);   // the file is decoded on the picture worker
  // Taken after the reload, because the overlay built by the first load is not the one that shows
  // the portrait.
  LoadingHelper& loading = *LoadingHelper::Instance();
  ASSERT_TRUE(loading.bookImage->picture->image);
  EXPECT_EQ(loading.textureHolderPortrait->texture, loading.bookImage->picture->image);
  EXPECT_EQ(loading.AllImageCount, 0) << "the overlay's own picture is not waited for";
  EXPECT_TRUE(http.transfers.empty());
  loading.LoadingAnimation(true);
  // The portrait must outlast the overlay's fade: it is still held 5 seconds after the animation
  // starts and gone by 6.5.
  first.rt.RunSeconds(5);
  EXPECT_TRUE(loading.bookImage->picture->image);
  first.rt.RunSeconds(1.5);
  EXPECT_FALSE(loading.bookImage->picture->image);
  // The overlay's picture and the holder refer to the same image, so the release has to clear
  // both.
  EXPECT_FALSE(loading.textureHolderPortrait->texture);
}

TEST(LoadingScreen, LowStarPanelButtons) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  // BackMenuBttn loads this screen, so it must be registered, though it can be empty.
  w.rt.RegisterScreen(0, "Library", [](Element&) {});
  // The shop button works on a menu's panels, and the reduced reader has no menu, so one is added
  // by hand with just the two panels it switches.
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
  // No frame runs between the tap and this check, so the screen must change within the call
  // itself.
  EXPECT_EQ(w.rt.CurrentScreenIndex(), LoadingHelper::kLibraryScreen);
}

TEST(LoadingScreen, LoadStoryRefusesOnlyAClosedSeriesWithoutStarsAndAsksBeforeSpendingOne) {
  struct Case {
    int32_t status, stars;
    bool starsFree;
    const char* askPref;  // the settings' answer to "ask before a star is spent"
    bool refused, asked;
  };
  // Status 0 needs a star and 1 is open. A start is refused only with status 0, no stars and stars
  // not free; it is asked about only when status 0 would really spend a star. Both flags false
  // means that the reader opens without a question.
  const std::vector<Case> cases = {
      {0, 0, false, "", true, false},                                     // no star: the low-star panel
      {1, 0, false, "", false, false},  {1, 2, false, "", false, false},  // open series: nothing is spent
      {0, 1, false, "", false, true},   {0, 1, false, "0", false, true},  // a star would be spent: asked
      {0, 1, false, "1", false, false},                                   // ... unless turned off
      {0, 1, true, "", false, false},                                     // stars are free: nothing to ask
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + "/" + std::to_string(c.stars) + "/" + c.askPref);
    TempDir dir;
    HeldHttp http;
    PreferenceStore prefs(dir.path() + "/prefs.json");
    // An empty askPref leaves the key unwritten, which must behave like "0": the question is
    // asked. Only "1" turns it off.
    if (*c.askPref) prefs.SetString(LoadingHelper::kStarConfirmKey, c.askPref);
    ReaderWorld w(dir.path(), http);
    w.rt.services.prefs = &prefs;
    StorageData::Instance()->status = c.status;
    VariableManager& variables = CreateVariableManager(w.rt.ScreenRoot());
    variables.points = c.stars;
    variables.pointsFree = c.starsFree;
    // A marker that goes away when a screen is loaded. The test starts on the reader and the story
    // opens the reader again, so the screen index is the same before and after and cannot show
    // that a load took place.
    w.rt.ScreenRoot().AddChild("OldScreen");
    w.loading->LoadStory();
    EXPECT_EQ(w.loading->lowStarPanel->activeSelf(), c.refused);
    EXPECT_EQ(w.loading->starConfirmPanel->activeSelf(), c.asked);
    if (c.asked) {
      // Let be: nothing opens. Agreed (twice, as a quick second tap): the reader opens once.
      w.loading->CancelStar();
      // As long as the two waits at the end of the case together, so a start that the cancel had
      // failed to stop would have replaced the screen by now.
      w.rt.RunSeconds(2.5);
      EXPECT_TRUE(w.rt.FindElement("OldScreen"));
      w.loading->LoadStory();
      w.loading->ConfirmStar();
      w.loading->ConfirmStar();
      // Asked again while the first start is still fading. The question must not come back for a
      // start that is already agreed.
      w.loading->LoadStory();
      EXPECT_FALSE(w.loading->starConfirmPanel->activeSelf());
    }
    // Together with the next wait this brackets the change: the old screen is still there after
    // 1.5 seconds and gone after 2.5, unless the start was refused.
    w.rt.RunSeconds(1.5);
    EXPECT_TRUE(w.rt.FindElement("OldScreen")) << "the reader opens only after the fade";
    w.rt.RunSeconds(1);
    EXPECT_EQ(w.rt.FindElement("OldScreen") != nullptr, c.refused);
    EXPECT_EQ(w.rt.CurrentScreenIndex(), LoadingHelper::kReaderScreen);
    w.rt.services.prefs = nullptr;
  }
}

TEST(LoadingScreen, SupportMailCarriesTheDeviceId) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  Settings settings;
  settings.Set(Settings::kSupportMail, "help@fablewick.test");
  w.rt.services.settings = &settings;
  // The address comes from the settings and the id from the device, which is the "device-7" of
  // QuietDevice. The test device records what it is asked to open.
  w.loading->SendEmail();
  ASSERT_EQ(w.device.opened.size(), 1u);
  EXPECT_EQ(w.device.opened[0], "mailto:help@fablewick.test?subject=FablewickSupport&body=DeviceId:device-7");
}

// The messages as the server client and the picture cache write them.
TEST(ErrorPanel, SaysInRussianWhatFailed) {
  struct Case {
    const char* message;
    const char* title;
  };
  // The wording is chosen from fragments of the message. Either "isNetworkError:True" or "Network"
  // after the request's name means no connection; 402 and 403 have titles of their own, while 404
  // and 503 get general ones. A failed picture keeps the picture title even when the message also
  // says NotReachable, and a message with neither a status nor a network mark gets the last title.
  const Case cases[] = {
      {"Error TokenRequest\nisNetworkError:True\n Server: Could not resolve host", "Нет соединения"},
      {"----------Error SeriaStartRequest: Network\nConnection refused", "Нет соединения"},
      {"Error TokenRequest\nisNetworkError:False\n Server: HTTP 503", "Ошибка сервера"},
      {"----------Error SeriaStartRequest: \nServer: 402 {\"error\":\"a star is needed\"}", "Нужна звезда"},
      {"----------Error SeriaStartRequest: \nServer: 403 {\"error\":\"not available yet\"}", "Серия недоступна"},
      {"-------ErrorResetSeria------\nServer: 404 {}", "Сервер не принял запрос"},
      {"Error GetRemoteTexture\nisNetworkError:NotReachable\nServer : <svg/>||HTTP 200", "Картинка не загрузилась"},
      {"Error TokenRequest\nServer: {\"token\":\"\"}", "Что-то пошло не так"},
  };
  for (const Case& c : cases) {
    const ErrorPanel::Wording w = ErrorPanel::WordingFor(c.message);
    EXPECT_EQ(w.title, c.title) << c.message;
    EXPECT_FALSE(w.text.empty());
    // The raw message is English and belongs in the detail, so none of its words may show up in
    // the title or the text.
    for (const std::string& text : {w.title, w.text})
      for (const char* english : {"Error", "Server", "Network", "True"})
        EXPECT_EQ(text.find(english), std::string::npos) << text;
  }
}

TEST(ErrorPanel, TheDetailIsCleanedAndCutShort) {
  std::string cyrillic;
  // Each of these letters takes two bytes in UTF-8, so a cut counted in bytes would keep half as
  // many letters. The expected text is therefore 2 * kDetailLetters bytes long, plus the ellipsis.
  for (int i = 0; i < 400; ++i) cyrillic += "ж";
  std::string lines;
  for (int i = 1; i <= 12; ++i) lines += "line " + std::to_string(i) + "\n";
  struct Case {
    std::string message, detail;
  };
  // Tags are dropped and their words kept, so the 502 page gives 502 twice, once from the message
  // and once from its heading. Tabs, control characters and runs of spaces become one space, and
  // blank lines vanish. A "<" followed by a space is no tag and stays. The literal after \x01 is
  // split because the c that follows would be read as another hex digit.
  const Case cases[] = {
      // The message as written, line breaks and the space before "Server" kept.
      {"Error TokenRequest\nisNetworkError:True\n Server: Could not resolve host",
       "Error TokenRequest\nisNetworkError:True\n Server: Could not resolve host"},
      // A picture's source or an error page instead of an answer: its words only.
      {"Server : <?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"600\"><rect "
       "fill=\"#fff\"/></svg>||",
       "Server : ||"},
      {"Server: 502 <html><body><h1>502 Bad Gateway</h1>\n\n\n<hr>nginx</body></html>",
       "Server: 502 502 Bad Gateway\nnginx"},
      {"a\tb\x01"
       "c\r\n\n\n   d    e",
       "a b c\n d e"},
      {cyrillic, cyrillic.substr(0, 2 * ErrorPanel::kDetailLetters) + "…"},
      {lines, "line 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7…"},
      {"ok \xd0", "ok"},  // a letter cut in two
      {"a < b", "a < b"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorPanel::Detail(c.message), c.detail) << c.message;
}

TEST(ErrorPanel, DetailWaitsUnderItsToggleAndANewFailureClosesIt) {
  TempDir dir;
  HeldHttp http;
  ReaderWorld w(dir.path(), http);
  const std::string message = "Error GetRemoteTexture\nisNetworkError:NotReachable\nServer : ||Connection refused";
  w.loading->NoInternetConection(message);
  // The panel's only use of fixed positions: the window is child 0 and the button back is the
  // window's child 3. The toggle and the title are found by name.
  Element* window = w.loading->errorRewardPanel->Child(0);
  auto text = [&](const char* name) { return window->Find(name)->text->text; };
  EXPECT_EQ(text("Title"), "Картинка не загрузилась");
  EXPECT_EQ(w.loading->LastError(), message);
  Element* details = w.loading->messageErrorReward;
  Element* toggle = window->Find("ErrorDetailsToggle");
  Element* back = window->Child(3);
  EXPECT_FALSE(details->ActiveInHierarchy());
  EXPECT_EQ(toggle->Child(0)->text->text, "Подробнее");
  EXPECT_EQ(back->Child(0)->text->text, "В библиотеку");
  // Kept so that closing the detail can be checked to restore the exact height.
  const float closedHeight = window->size.y;

  toggle->button->Click();
  EXPECT_TRUE(details->ActiveInHierarchy());
  // The message is short and has no tags, so cleaning leaves it as it was.
  EXPECT_EQ(details->text->text, message);
  EXPECT_EQ(toggle->Child(0)->text->text, "Скрыть подробности");
  EXPECT_GT(window->size.y, closedHeight);
  EXPECT_GE(back->position.y, details->position.y + details->size.y) << "the way out stays below the detail";
  EXPECT_LE(window->position.y + window->size.y, 1920);

  toggle->button->Click();
  EXPECT_FALSE(details->ActiveInHierarchy());
  EXPECT_EQ(window->size.y, closedHeight);

  // Opened again on purpose, so that the next failure finds a detail it has to close.
  toggle->button->Click();
  w.loading->NoInternetConection("Error TokenRequest\nisNetworkError:True\n Server: timed out");
  EXPECT_FALSE(details->ActiveInHierarchy());
  EXPECT_EQ(text("Title"), "Нет соединения");
  EXPECT_EQ(back->button->onClick.size(), 1u);
}

}  // namespace
}  // namespace fw::test
