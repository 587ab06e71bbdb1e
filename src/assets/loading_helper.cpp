/*
 * Runs the loading overlay and the panels around opening a story: low stars, star question,
 * restart question and failure. Picture paths come in from two sides, as expected and as arrived,
 * and the two counts they feed become the percentage that Update shows. LoadingOut is the latch
 * between the phases: once it is set, progress stops, the overlay ignores further triggers, and
 * the portrait's release countdown starts. A story is opened through LoadStory, which may stop at
 * a panel before OpenReader fades and changes the screen.
 */
#include "assets/loading_helper.h"

#include <algorithm>
#include <utility>

#include "assets/assync_download.h"
#include "assets/error_panel.h"
#include "assets/picture_shelves.h"
#include "assets/texture_holder.h"
#include "platform/device.h"
#include "platform/prefs.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "server/parse_json.h"
#include "state/storage_data.h"
#include "state/variable_manager.h"

namespace fw {

// Null when no runtime is current, so callers have to check the result.
LoadingHelper* LoadingHelper::Instance() {
  if (!Runtime::HasCurrent()) return nullptr;
  return LiveInstance<LoadingHelper>::Get();
}

void LoadingHelper::Awake() {
  // The ports are claimed only by the component that wins the instance claim; a second one leaves
  // the existing claims alone.
  if (LiveInstance<LoadingHelper>::Claim(this)) {
    ClaimPort<StoryLoading>(this);
    ClaimPort<LoadingScreen>(this);
  }
}

void LoadingHelper::OnDestroy() { ReleasePort<StoryLoading>(this); }

// Puts the panels into their closed state, fills in references that were not set beforehand, then
// splits by screen: the reader shows book details and requests book art, other screens show the
// game panel. The worker has to exist before the book art requests further down.
void LoadingHelper::Start() {
  auto& rt = Runtime::Current();
  CloseLowHeartBttn();
  CancelStar();
  // On the library the panel is already over the library: its way back would only close it.
  if (lowStarBackButton) {
    const bool reader = rt.CurrentScreenIndex() == kReaderScreen;
    lowStarBackButton->SetActive(reader);
    // With the button hidden, the window is cut to end just past it: a button at y 300 leaves a
    // window 320 high.
    if (Element* window = lowStarBackButton->parent(); window && !reader)
      window->size.y = lowStarBackButton->position.y + 20;
  }
  if (!parseJson) parseJson = rt.FindObjectOfType<ParseJson>();
  if (!assyncDownload) assyncDownload = &element().AddComponent<AssyncDownload>();
  LoadingAnimation(false);
  if (rt.CurrentScreenIndex() == kReaderScreen) {
    if (!narrative) narrative = rt.FindObjectOfType<PictureShelves>();
    if (bookInfo) bookInfo->SetActive(true);
    if (gameInfo) gameInfo->SetActive(false);
    StorageData* storage = StorageData::Instance();
    if (storage) {
      if (readProgressText)
        readProgressText->EnsureText().text =
            "Серия " + std::to_string(storage->numberSeria) + " из " + std::to_string(storage->CountSeries);
      if (currentBookText) currentBookText->EnsureText().text = storage->bookName;
    }
    ProgressLoadImage = 0;
    // Book art is asked for only when the card named it (an empty address is no download).
    if (storage && !storage->UrlImagePortrait.empty())
      assyncDownload->SetupBookTexture(storage->UrlImagePortrait, storage->IdImageWide + "Portrait", bookImage,
                                       textureHolderPortrait);
    // The wardrobe picture goes onto the stage, so it also needs the stage to have been found
    // above.
    if (storage && narrative && narrative->BackgoundWardrobe && !storage->UrlImageWardrobe.empty())
      assyncDownload->SetupBookTexture(storage->UrlImageWardrobe, storage->IdImageWide + "Wardrobe",
                                       narrative->BackgoundWardrobe,
                                       narrative->BackgoundWardrobe->GetComponent<TextureHolder>());
  } else {
    if (bookInfo) bookInfo->SetActive(false);
    if (gameInfo) gameInfo->SetActive(true);
  }
  if (rt.CurrentScreenIndex() == kReaderScreen) StartRoutine(ReleasePortrait());
}

Routine LoadingHelper::ReleasePortrait() {
  // The countdown runs from the moment the overlay is told to leave, not from the start of the
  // screen, so slow loading doesn't use it up.
  co_await WaitUntil([this] { return LoadingOut; });
  co_await WaitSeconds(kPortraitReleaseSeconds);
  if (textureHolderPortrait) textureHolderPortrait->Release();
  // The view holds its own reference to the image, so releasing the holder alone would not let go
  // of it. Update then turns the empty view transparent.
  if (bookImage && bookImage->picture) bookImage->picture->image.reset();
}

void LoadingHelper::Update(float /*dt*/) {
  // The portrait view is a clear panel until it has a picture (and again once released).
  if (bookImage && bookImage->picture) {
    float shown = bookImage->picture->image ? 1.0f : 0.0f;
    if (bookImage->picture->color.a != shown) {
      bookImage->picture->color.a = shown;
    }
  }
  // Zero expected pictures is ambiguous: either nothing has been filed yet, or there is nothing to
  // load. Only the filed flag tells them apart, and without this check an early frame would show
  // 100%.
  if (LoadingOut || (AllImageCount == 0 && !filed_)) return;
  // Whole percents, rounded down: 100 only once every picture is in.
  int32_t percent = 100;
  // The product is taken in 64 bits so that large counts cannot overflow. 2 of 3 gives 66, and 199
  // of 200 gives 99. The figure can fall when more pictures are filed: 1 of 1 shows 100, and one
  // further expected picture makes it 50.
  if (_imageSetuped < AllImageCount)
    percent = std::min<int32_t>(99, static_cast<int32_t>(int64_t{_imageSetuped} * 100 / AllImageCount));
  std::string shown = std::to_string(percent) + "%";
  if (shown != _textLoad) TextLoad(shown);
  ProgressLoadImage = percent;
  // An open error panel holds the overlay in place even with the pictures in, so the failure stays
  // readable. LoadingAnimation sets LoadingOut, which makes later frames return early.
  if (AllPicturesIn() && Runtime::Current().CurrentScreenIndex() == kReaderScreen && !ErrorPanelOpen())
    LoadingAnimation(true);
}

// --- pictures waited for ---------------------------------------------------------------------

void LoadingHelper::File(std::vector<DownloadEntry>& queue, DownloadEntry entry) {
  // The path must be built before the entry is moved into the queue, as the move may empty its
  // strings.
  ExpectPicture(AssyncDownload::SeriesPath(entry.folder, entry.nameId));
  queue.push_back(std::move(entry));
}

void LoadingHelper::pushUrlToBackQueue(DownloadEntry entry) { File(queueBackImages, std::move(entry)); }
void LoadingHelper::pushUrlToOutQueue(DownloadEntry entry) { File(queueOutfitImages, std::move(entry)); }
void LoadingHelper::pushUrlToItemQueue(DownloadEntry entry) { File(queueItemImages, std::move(entry)); }
void LoadingHelper::pushUrlToStatQueue(DownloadEntry entry) { File(queueStatImages, std::move(entry)); }

// Counts a path once, however many queues name it. A picture may arrive before it is expected, for
// instance from another request, so one already in is counted as loaded here; otherwise the total
// would grow with nothing left to match it.
void LoadingHelper::ExpectPicture(const std::string& path) {
  if (!expected_.insert(path).second) return;
  ++AllImageCount;
  if (in_.count(path)) ++_imageSetuped;
}

// The mirror of ExpectPicture: whichever of the two calls comes second for a path raises the
// loaded count, and repeats change nothing. Unexpected arrivals are remembered but don't move the
// percentage.
void LoadingHelper::PictureIn(const std::string& path) {
  if (!in_.insert(path).second) return;
  if (expected_.count(path)) ++_imageSetuped;
}

// Lets Update go on when no picture was expected at all; it then shows 100%.
void LoadingHelper::PicturesFiled() { filed_ = true; }

// --- loading overlay -----------------------------------------------------------------------

void LoadingHelper::FindOverlay() {
  // Looks up only what is still missing, so it can be called before each animation and picks up
  // elements that appear later.
  auto& rt = Runtime::Current();
  if (!Loading) Loading = rt.FindElement("Loading");
  if (!panelFade) panelFade = rt.FindElement("panelFade");
  if (!textLoad) textLoad = rt.FindElement("textLoad");
  if (!animatorLoading && Loading && Loading->animator) animatorLoading = &*Loading->animator;
  if (!animatorPanelFade && panelFade && panelFade->animator) animatorPanelFade = &*panelFade->animator;
}

void LoadingHelper::LoadingAnimation(bool switcher) {
  // Leaving is final for this component: after the overlay has been sent out, neither direction
  // triggers again.
  if (LoadingOut) return;
  FindOverlay();
  if (switcher) {
    if (animatorLoading) animatorLoading->SetTrigger("Loading_Out");
    LoadingOut = true;
  } else {
    if (animatorLoading) animatorLoading->SetTrigger("Loading_In");
    LoadingOut = false;
  }
}

void LoadingHelper::TextLoad(const std::string& value) {
  _textLoad = value;
  if (textLoad) {
    textLoad->EnsureText().text = value;
  }
}

bool LoadingHelper::EndOfLoading(int32_t value, int32_t total) {
  if (total == 0) return false;
  // The division is on integers, so the quotient stays 0 until value reaches total: 9 of 10 gives
  // 0, 10 of 10 gives 100.
  return value / total * 100 >= 99;
}

// The overlay's way out by book count; the one in Update works on the reader screen alone.
void LoadingHelper::BookSetuped(int32_t value) {
  _bookSetuped = value;
  if (EndOfLoading(value, AllBookCount)) LoadingAnimation(true);
}

// --- error panel -----------------------------------------------------------------------------

void LoadingHelper::NoInternetConection(const std::string& Fail) {
  lastError_ = Fail;
  if (errorRewardPanel) {
    errorRewardPanel->SetActive(true);
    // Relies on the panel's layout: the first child is the window, and the window's fourth child
    // is the way out.
    Element* content = errorRewardPanel->Child(0);
    Element* button = content ? content->Child(3) : nullptr;
    if (button) {
      Button& b = button->EnsureButton();
      // The panel can open repeatedly, and without clearing, each failure would add another
      // listener to the same button.
      b.RemoveAllListeners();
      b.AddListener([this] { BackToMenu(); });
    }
  }
  // The panel words the failure and keeps the message (cleaned, cut short) as its detail.
  ErrorPanel* wording =
      errorRewardPanel && errorRewardPanel->Child(0) ? errorRewardPanel->Child(0)->GetComponent<ErrorPanel>() : nullptr;
  // Without the wording component the raw message is shown as it came.
  if (wording)
    wording->Show(Fail);
  else if (messageErrorReward)
    messageErrorReward->EnsureText().text = Fail;
}

void LoadingHelper::InternetConection() {
  if (errorRewardPanel) errorRewardPanel->SetActive(false);
}

bool LoadingHelper::ErrorPanelOpen() const { return errorRewardPanel && errorRewardPanel->activeSelf(); }

// --- fades and screen changes -------------------------------------------------------------------

void LoadingHelper::PlayFade(const std::string& clip) {
  FindOverlay();
  if (animatorPanelFade) animatorPanelFade->SetTrigger(clip);
}

void LoadingHelper::FadeEffect() { PlayFade("FadeEffect"); }
void LoadingHelper::FadeIn() { PlayFade("FadeIn"); }
void LoadingHelper::FadeOut() { PlayFade("FadeOut"); }

void LoadingHelper::LoadStory() {
  // A second press during the two-second fade would otherwise start another screen change.
  if (openingReader_) return;
  StorageData* storage = StorageData::Instance();
  VariableManager* variables = VariableManager::Instance();
  // A missing variable manager counts as zero points, so a story with status 0 then ends at the
  // low-star panel.
  int32_t points = variables ? variables->points : 0;
  if (storage && storage->status == 0 && points == 0) {
    if (lowStarPanel) lowStarPanel->SetActive(true);
    return;
  }
  // The question is asked only where status is 0 and points are not free; other stories go
  // straight to the reader.
  const bool spendsStar = storage && storage->status == 0 && !(variables && variables->pointsFree);
  if (spendsStar && starConfirmPanel && AsksBeforeStar()) {
    if (starConfirmText)
      starConfirmText->EnsureText().text = "Серия откроется за 1 ★.\nУ тебя звёзд: " + std::to_string(points) + ".";
    starConfirmPanel->SetActive(true);
    return;
  }
  OpenReader();
}

void LoadingHelper::OpenReader() {
  openingReader_ = true;
  FadeOut();
  StartRoutine(LoadSceneAfterFade(kReaderScreen));
}

bool LoadingHelper::AsksBeforeStar() {
  PreferenceStore* prefs = Runtime::HasCurrent() ? Runtime::Current().services.prefs : nullptr;
  // Without a preference store the question is asked; only a stored "1" turns it off.
  return !prefs || prefs->GetString(kStarConfirmKey) != "1";
}

void LoadingHelper::ConfirmStar() {
  // A second press finds the panel closed and does nothing.
  if (!starConfirmPanel || !starConfirmPanel->activeSelf()) return;
  starConfirmPanel->SetActive(false);
  OpenReader();
}

namespace {

// A restart turned down at the star's question (or the low-star panel) is no longer asked for: the
// next "Продолжить" opens the series as it stands.
void DropPendingRestart() {
  if (StorageData* storage = StorageData::Instance()) {
    storage->ResetCurrentSeria = false;
    storage->ResetBook = false;
  }
}

}  // namespace

void LoadingHelper::CancelStar() {
  if (starConfirmPanel) starConfirmPanel->SetActive(false);
  DropPendingRestart();
}

void LoadingHelper::AskRestart(bool season, int32_t number, std::function<void()> restart) {
  // Stored before the panel check because ConfirmRestart takes the action from this member, also
  // when there is no panel and it runs at once.
  pendingRestart_ = std::move(restart);
  if (!restartConfirmPanel) {
    ConfirmRestart();
    return;
  }
  const std::string n = std::to_string(number);
  if (restartConfirmTitle)
    restartConfirmTitle->EnsureText().text =
        season ? "Перезапустить сезон " + n + "?" : "Перезапустить серию " + n + "?";
  if (restartConfirmText)
    restartConfirmText->EnsureText().text = season ? "Прогресс сезона будет сброшен" : "Прогресс серии будет сброшен";
  restartConfirmPanel->SetActive(true);
}

void LoadingHelper::ConfirmRestart() {
  if (restartConfirmPanel) restartConfirmPanel->SetActive(false);
  // The member is emptied before the action runs, so a repeated press cannot restart twice, and
  // the action may itself ask for another restart without having it wiped.
  std::function<void()> restart = std::exchange(pendingRestart_, nullptr);
  if (restart) restart();
}

void LoadingHelper::CancelRestart() {
  if (restartConfirmPanel) restartConfirmPanel->SetActive(false);
  pendingRestart_ = nullptr;
}

void LoadingHelper::LoadMainMenu() {
  FadeOut();
  StartRoutine(LoadSceneAfterFade(kLibraryScreen));
}

Routine LoadingHelper::LoadSceneAfterFade(int index) {
  // Gives the fade triggered by the caller two seconds to play before the screen changes.
  co_await WaitSeconds(2);
  Runtime::Current().LoadScreenAsync(index);
}

// Changes the screen at once, without the fade that LoadMainMenu plays.
void LoadingHelper::BackToMenu() { Runtime::Current().LoadScreen(kLibraryScreen); }

void LoadingHelper::CloseLowHeartBttn() {
  if (lowStarPanel) lowStarPanel->SetActive(false);
  DropPendingRestart();
}

void LoadingHelper::ShopBttn() {
  CloseLowHeartBttn();
  if (MenuNavigation* menu = MenuNavigation::Instance()) menu->Shop();
}

void LoadingHelper::BackMenuBttn() {
  // Outside the reader there is no screen to leave, so the button just closes the panel.
  if (Runtime::Current().CurrentScreenIndex() != kReaderScreen) {
    CloseLowHeartBttn();
    return;
  }
  if (MenuNavigation* menu = MenuNavigation::Instance())
    menu->BackToMenu();
  else
    BackToMenu();
}

void LoadingHelper::SendEmail() {
  auto& services = Runtime::Current().services;
  if (!services.device) return;
  std::string address = services.settings ? services.settings->Get(Settings::kSupportMail) : "";
  // Prefers the id held by the server client and asks the device only when there is no client.
  std::string deviceId = parseJson ? parseJson->deviceID : services.device->DeviceId();
  services.device->OpenUrl("mailto:" + address + "?subject=FablewickSupport&body=DeviceId:" + deviceId);
}

}  // namespace fw
