#pragma once
// A device for tests: a fixed id, a phone-sized screen, "now" at zero, the low end of every random
// range, and the links it was asked to open kept for the test to look at.
#include <string>
#include <vector>

#include "platform/device.h"

namespace fw::test {

class TestDevice : public Device {
 public:
  explicit TestDevice(std::string deviceId = "device-1") : id(std::move(deviceId)) {}

  std::string id;
  Reachability reachability = Reachability::ViaLocalAreaNetwork;
  std::vector<std::string> opened;  // OpenUrl's arguments, in order

  std::string DeviceId() override { return id; }
  Reachability NetworkReachability() override { return reachability; }
  std::string Platform() override { return "Linux"; }
  int ScreenWidth() override { return 1080; }
  int ScreenHeight() override { return 1920; }
  LocalTime Now() override { return {}; }
  float RandomRange(float a, float) override { return a; }
  int RandomRange(int a, int) override { return a; }
  std::string Clipboard() override { return ""; }
  void SetClipboard(const std::string&) override {}
  void OpenUrl(const std::string& url) override { opened.push_back(url); }
  void ShowToast(const std::string&) override {}
};

}  // namespace fw::test
