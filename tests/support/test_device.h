#pragma once
// A device for tests: a fixed id, a phone-sized screen, "now" at zero, the low end of every random
// range, a clipboard of its own, and the links and toasts it was asked for kept for the test to
// look at. A test that needs another clock overrides Now.
#include <string>
#include <vector>

#include "platform/device.h"

namespace fw::test {

class TestDevice : public Device {
 public:
  explicit TestDevice(std::string deviceId = "device-1") : id(std::move(deviceId)) {}

  std::string id;
  std::string platform = "Linux";
  Reachability reachability = Reachability::ViaLocalAreaNetwork;
  std::string clipboard;
  std::vector<std::string> opened;  // OpenUrl's arguments, in order
  std::vector<std::string> toasts;  // ShowToast's arguments, in order

  std::string DeviceId() override { return id; }
  Reachability NetworkReachability() override { return reachability; }
  std::string Platform() override { return platform; }
  int ScreenWidth() override { return 1080; }
  int ScreenHeight() override { return 1920; }
  LocalTime Now() override { return {}; }
  float RandomRange(float a, float) override { return a; }
  int RandomRange(int a, int) override { return a; }
  std::string Clipboard() override { return clipboard; }
  void SetClipboard(const std::string& text) override { clipboard = text; }
  void OpenUrl(const std::string& url) override { opened.push_back(url); }
  void ShowToast(const std::string& message) override { toasts.push_back(message); }
};

}  // namespace fw::test
