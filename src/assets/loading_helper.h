#pragma once
// The loading screen of both screens: the loading overlay and its progress, the fade panel, the
// screen changes between the library (0) and the reader (1), and the error panel through which
// server and download failures reach the player. One live instance per screen.
//
// The reader screen also keeps the four preload queues in which the preloaders file the pictures
// of a series, and counts pictures set up into ProgressLoadImage, on which the reader, the
// figures and the dressing room wait.
//
// Reaching the end: the counters of the preloaders do not always add up (a character without a
// portrait, the portrait's own subtraction), so once the cache has been idle for kSettleSeconds
// with pictures counted, the set-ups are taken as complete.
#include <cstdint>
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
  // Idle time of the picture cache after which the reader's pictures count as all set up.
  static constexpr double kSettleSeconds = 1.5;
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
  int32_t AllImageCount = 0;
  int32_t _imageSetuped = 0;
  bool LoadingOut = false;
  PictureShelves* narrative = nullptr;  // the stage
  // Set when the series document started the picture preloaders; the settling of the counters
  // waits for it.
  bool preloadStarted = false;

  // The screen's loading screen (null when none is live).
  static LoadingHelper* Instance();

  // --- lifecycle ---
  void Awake() override;           // claims the instance (also as the LoadingScreen); a second copy removes itself
  void Start() override;           // closes the panels, finds the server client, brings the overlay in
  void Update(float dt) override;  // shows the progress while pictures are counted
  void OnDestroy() override;       // gives up the instance under the step player's interface

  // --- preload queues (walked by index, never emptied; an entry may arrive during a walk) ---
  void pushUrlToBackQueue(DownloadEntry entry) { queueBackImages.push_back(std::move(entry)); }
  void pushUrlToOutQueue(DownloadEntry entry) { queueOutfitImages.push_back(std::move(entry)); }
  void pushUrlToItemQueue(DownloadEntry entry) { queueItemImages.push_back(std::move(entry)); }
  void pushUrlToStatQueue(DownloadEntry entry) { queueStatImages.push_back(std::move(entry)); }

  // --- loading overlay ---
  void LoadingAnimation(bool switcher);
  const std::string& TextLoad() const { return _textLoad; }
  void TextLoad(const std::string& value);
  int32_t BookSetuped() const { return _bookSetuped; }
  void BookSetuped(int32_t value);
  int32_t ImageSetuped() const { return _imageSetuped; }
  void ImageSetuped(int32_t value);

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
  void CloseLowHeartBttn();
  void ShopBttn();
  void BackMenuBttn();

  // Opens a mail to the support address with the device id.
  void SendEmail();

 private:
  Routine LoadSceneAfterFade(int index);
  Routine ReleasePortrait();
  void SettleCounters();
  void FindOverlay();
  void PlayFade(const std::string& clip);
  static bool EndOfLoading(int32_t value, int32_t total);

  std::string lastError_;
  double idleSince_ = -1;  // clock time since the cache has been idle with pictures counted
};

}  // namespace fw
