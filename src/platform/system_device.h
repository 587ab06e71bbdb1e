#pragma once
// The Device of a Linux desktop.
//
// - DeviceId: a random UUID made on first use and kept in `device_id` in the data folder.
// - Reachability: reachable when a non-loopback network interface is up and running, and also
//   when the game server's address is a loopback one (the local server needs no network). The
//   "reachability" setting forces "always" or "never".
// - Screen size: the "screenWidth" / "screenHeight" settings, else 1080x1920 (the portrait
//   reference resolution).
// - Clipboard: the desktop's when a window offers it (UseClipboard), else kept in the process.
// - OpenUrl: http, https and mailto links only, handed to the "urlOpener" program (xdg-open) as
//   one argument, never through a shell.
// - ShowToast: logs the message and keeps it for the screen to show.
#include <sys/types.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/device.h"

namespace fw {

class Files;
class Settings;

class SystemDevice : public Device {
 public:
  SystemDevice(const Files& files, const Settings& settings);
  ~SystemDevice() override;

  std::string DeviceId() override;
  Reachability NetworkReachability() override;
  std::string Platform() override { return "Linux"; }
  int ScreenWidth() override { return screenWidth_; }
  int ScreenHeight() override { return screenHeight_; }
  LocalTime Now() override;
  float RandomRange(float minInclusive, float maxInclusive) override;
  int RandomRange(int minInclusive, int maxExclusive) override;
  std::string Clipboard() override;
  void SetClipboard(const std::string& text) override;
  // The desktop's clipboard from now on (nullptr: back to the process's own).
  void UseClipboard(DesktopClipboard* desktop) { desktopClipboard_ = desktop; }
  void OpenUrl(const std::string& url) override;
  void ShowToast(const std::string& message) override;

  const std::string& LastToast() const { return lastToast_; }
  // Blocks until every link opener started so far has exited (tests, shutdown).
  void WaitForOpeners();

  static bool IsUuid(const std::string& text);

 private:
  void ReapOpeners(bool block);

  const Files& files_;
  DesktopClipboard* desktopClipboard_ = nullptr;
  std::string deviceId_;
  std::string reachability_;
  bool loopbackServer_ = false;
  int screenWidth_ = 1080;
  int screenHeight_ = 1920;
  std::string opener_;
  std::mt19937 random_;
  std::string clipboard_;
  std::string lastToast_;
  std::vector<pid_t> openers_;
};

// Local wall clock of a moment (seconds since 1970), with the zone's UTC offset then.
LocalTime LocalTimeOf(int64_t unixSeconds);

}  // namespace fw
