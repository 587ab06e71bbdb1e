#pragma once
// The loading screen of both screens: the loading overlay and its progress, the fade panel, the
// screen changes between the library (0) and the reader (1), and the error panel through which
// server and download failures reach the player. One live instance per screen.
//
// The reader screen also keeps the four preload queues in which the preloaders file the pictures
// of a series. Every picture filed there is one the reader waits for, known by its cache path; the
// share of them that has arrived is ProgressLoadImage, on which the reader, the figures and the
// dressing room wait. The overlay leaves once the server client said that every preloader filed
// its pictures and each of them arrived; a picture that cannot be had opens the error panel and
// holds the overlay.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/element.h"
#include "platform/routine.h"
#include "server/followups.h"
#include "story/story_ports.h"

namespace fw {

class ParseJson;
class PictureShelves;
class TextureHolder;
class AssyncDownload;

// Picture URL, name id, target element, cache folder name.
struct DownloadEntry {
  std::string url;
  std::string nameId;
  Element* target = nullptr;
  std::string folder;
};

// The screen's main menu as the low-star panel's buttons use it: to the shop, back to the library.
// One live instance per screen, registered under this type by the menu.
class MenuNavigation {
 public:
  virtual void Shop() = 0;
  virtual void BackToMenu() = 0;

  static MenuNavigation* Instance() { return LivePort<MenuNavigation>(); }

 protected:
  ~MenuNavigation() = default;
};

class LoadingHelper : public Component, public StoryLoading, public LoadingScreen {
 public:
  static constexpr int kLibraryScreen = kLibraryScreenIndex;
  static constexpr int kReaderScreen = kReaderScreenIndex;
  // The portrait is released this long after the overlay left.
  static constexpr double kPortraitReleaseSeconds = 6;

  // --- fields, in declaration order (elements set up by the screen layout) ---
  Element* errorRewardPanel = nullptr;    // the error panel; its button is child 3 of its child 0
  Element* messageErrorReward = nullptr;  // the error panel's message
  Element* gameInfo = nullptr;
  Element* bookInfo = nullptr;
  Element* readProgressText = nullptr;
  Element* currentBookText = nullptr;
  Element* bookImage = nullptr;
  TextureHolder* textureHolderPortrait = nullptr;
  AssyncDownload* assyncDownload = nullptr;
  ParseJson* parseJson = nullptr;
  Element* lowStarPanel = nullptr;
  Element* lowStarBackButton = nullptr;  // hidden on the library, where it would only close the panel
  Element* starConfirmPanel = nullptr;   // asks before a star is spent on opening a series
  Element* starConfirmText = nullptr;
  Element* restartConfirmPanel = nullptr;  // asks before a restart erases progress
  Element* restartConfirmTitle = nullptr;
  Element* restartConfirmText = nullptr;
  Element* Loading = nullptr;
  Element* panelFade = nullptr;
  Animator* animatorLoading = nullptr;
  Animator* animatorPanelFade = nullptr;
  Element* textLoad = nullptr;
  // ProgressLoadImage: declared by StoryLoading, which the step player reads
  std::vector<DownloadEntry> queueBackImages, queueOutfitImages, queueItemImages, queueStatImages;
  std::string _textLoad;
  int32_t AllBookCount = 0;
  int32_t _bookSetuped = 0;
  int32_t AllImageCount = 0;  // pictures waited for
  int32_t _imageSetuped = 0;  // of them, arrived
  bool LoadingOut = false;
  PictureShelves* narrative = nullptr;  // the stage

  // The screen's loading screen (null when none is live).
  static LoadingHelper* Instance();

  // --- lifecycle ---
  void Awake() override;           // claims the instance (also as the LoadingScreen); a second copy removes itself
  void Start() override;           // closes the panels, finds the server client, brings the overlay in
  void Update(float dt) override;  // shows the progress while pictures arrive
  void OnDestroy() override;       // gives up the instance under the step player's interface

  // --- preload queues (walked by index, never emptied; an entry may arrive during a walk) ---
  // Each entry is a picture waited for.
  void pushUrlToBackQueue(DownloadEntry entry);
  void pushUrlToOutQueue(DownloadEntry entry);
  void pushUrlToItemQueue(DownloadEntry entry);
  void pushUrlToStatQueue(DownloadEntry entry);

  // --- pictures waited for, by cache path (relative to the data folder) ---
  void ExpectPicture(const std::string& path);
  // The picture cache's arrival callback; a path arriving twice, or one not waited for, counts
  // nothing.
  void PictureIn(const std::string& path);
  // Every preloader of the series filed its pictures: the overlay may leave once they are in.
  void PicturesFiled() override;
  bool AllPicturesIn() const { return filed_ && _imageSetuped >= AllImageCount; }

  // --- loading overlay ---
  void LoadingAnimation(bool switcher);
  const std::string& TextLoad() const { return _textLoad; }
  void TextLoad(const std::string& value);
  int32_t BookSetuped() const { return _bookSetuped; }
  void BookSetuped(int32_t value);
  int32_t ImageSetuped() const { return _imageSetuped; }
  void ImageSetuped(int32_t value) { _imageSetuped = value; }

  // --- error panel ---
  void NoInternetConection(const std::string& Fail) override;
  void InternetConection();
  // The last message shown in the error panel ("" before any).
  const std::string& LastError() const { return lastError_; }
  bool ErrorPanelOpen() const;

  // --- fades and screen changes ---
  void FadeEffect() override;
  void FadeIn();
  void FadeOut();
  void LoadStory() override;
  void LoadMainMenu() override;
  void BackToMenu();

  // --- low-star panel ---
  // Closing it leaves no restart pending.
  void CloseLowHeartBttn();
  void ShopBttn();
  void BackMenuBttn();

  // --- the question before a star is spent ---
  // Preference: "1" opens such series without asking (the settings page writes it).
  static constexpr const char* kStarConfirmKey = "StarConfirm";
  static bool AsksBeforeStar();
  void ConfirmStar();  // opens the reader
  void CancelStar();   // closes the question; nothing is spent, no restart is left pending

  // --- the question before a restart ---
  // A restart of a series (or of a season from its first series) erases what was read there:
  // asked first; `restart` runs on the confirm only.
  void AskRestart(bool season, int32_t number, std::function<void()> restart);
  void ConfirmRestart();
  void CancelRestart();

  // Opens a mail to the support address with the device id.
  void SendEmail();

 private:
  void OpenReader();
  Routine LoadSceneAfterFade(int index);
  Routine ReleasePortrait();
  void File(std::vector<DownloadEntry>& queue, DownloadEntry entry);
  void FindOverlay();
  void PlayFade(const std::string& clip);
  static bool EndOfLoading(int32_t value, int32_t total);

  std::string lastError_;
  std::set<std::string> expected_, in_;
  bool filed_ = false;
  bool openingReader_ = false;            // a second tap while the reader is being opened does nothing
  std::function<void()> pendingRestart_;  // the restart the question waits to confirm
};

}  // namespace fw
