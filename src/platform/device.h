#pragma once
// Device and system facilities.
#include <cstdint>
#include <ctime>
#include <optional>
#include <random>
#include <string>

namespace fw {

enum class Reachability { NotReachable, ViaLocalAreaNetwork };

struct LocalTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int utcOffsetSeconds = 0;
  int64_t unixSeconds = 0;
};

// The desktop's clipboard, offered by a window (platform/sdl); false / nullopt when the desktop
// refused or has none.
class DesktopClipboard {
 public:
  virtual ~DesktopClipboard() = default;
  virtual bool SetText(const std::string& text) = 0;
  virtual std::optional<std::string> Text() = 0;
};

class Device {
 public:
  virtual ~Device() = default;
  // Stable per-installation identifier, made once and kept in the data folder.
  virtual std::string DeviceId() = 0;
  virtual Reachability NetworkReachability() = 0;
  virtual std::string Platform() = 0;  // "Linux" here; the story code checks "Android" / "IPhonePlayer"
  virtual int ScreenWidth() = 0;
  virtual int ScreenHeight() = 0;
  virtual LocalTime Now() = 0;
  virtual float RandomRange(float minInclusive, float maxInclusive) = 0;
  virtual int RandomRange(int minInclusive, int maxExclusive) = 0;
  virtual std::string Clipboard() = 0;
  virtual void SetClipboard(const std::string& text) = 0;
  // Opens a web or mail link with xdg-open (never through a shell).
  virtual void OpenUrl(const std::string& url) = 0;
  // A short on-screen system message.
  virtual void ShowToast(const std::string& message) = 0;
};

}  // namespace fw
