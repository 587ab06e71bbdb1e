#pragma once
// What the server client calls on the parts of its screen when an answer has arrived. The parts
// live in the layers above (the library, the preloaders, the stage, the menus) and implement these
// by inheritance; the server client finds each once, when its screen starts (ParseJson::Start), and
// skips one its screen does not have.
#include <string>

#include "platform/runtime.h"
#include "state/state_ports.h"  // LivePort, ClaimPort
#include "wire/records.h"

namespace fw {

// The two screens, by index.
inline constexpr int kLibraryScreenIndex = 0;
inline constexpr int kReaderScreenIndex = 1;

// The library's book spawner: one card per book of the catalogue just received.
class BookCards {
 public:
  virtual void CreateBook() = 0;

 protected:
  ~BookCards() = default;
};

// The reader's preloaders, called in this order when the series document has arrived; they read
// the document from the server client.
class BackgroundPreloader {
 public:
  virtual void BackgroundDownloder() = 0;

 protected:
  ~BackgroundPreloader() = default;
};

class FigurePreloader {
 public:
  virtual void HeroDownloder() = 0;
  virtual void OutfitDownloader() = 0;

 protected:
  ~FigurePreloader() = default;
};

class ItemPreloader {
 public:
  virtual void ItemDownloader() = 0;

 protected:
  ~ItemPreloader() = default;
};

class StatPreloader {
 public:
  virtual void StatDownloader() = 0;

 protected:
  ~StatPreloader() = default;
};

// The main menu's purchase windows: the popup of a purchase report in progress or failed, and the
// thank-you window of a grant.
class PurchaseWindows {
 public:
  virtual void ToggleFailShopPopap(bool toggle, bool isProcessing, const std::string& idPurchaseID) = 0;
  virtual void PrintShowWindow(int countStar, int countHeart, int typePurchase) = 0;

 protected:
  ~PurchaseWindows() = default;
};

// The library's popups: the daily reward of a player-data answer.
class DailyRewardWindow {
 public:
  virtual void ShowDailyRewards(const GetPlayerData& playerData) = 0;

 protected:
  ~DailyRewardWindow() = default;
};

// The library's reward popup after a rewarded video: the server's answer to its credit, what was
// granted and when the next one can be had.
class VideoRewardWindow {
 public:
  virtual void VideoRewardAnswered(const CoinsAnswer& answer) = 0;

 protected:
  ~VideoRewardWindow() = default;
};

// The screen's loading screen as the server client sees it: the error panel and the way to the
// reader. One live instance per screen, registered under this type by the loading screen.
class LoadingScreen {
 public:
  virtual void NoInternetConection(const std::string& Fail) = 0;
  virtual void LoadStory() = 0;
  // Called once every preloader of a series document has filed its pictures.
  virtual void PicturesFiled() = 0;

  static LoadingScreen* Instance() { return LivePort<LoadingScreen>(); }

 protected:
  ~LoadingScreen() = default;
};

}  // namespace fw
