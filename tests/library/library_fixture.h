#pragma once
// A library screen in miniature on the manual clock: StorageData, a device that records what it
// was asked, a server client that is never started (its records are filled by the tests) and
// books without pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/book_info.h"
#include "platform/device.h"
#include "platform/runtime.h"
#include "server/parse_json.h"
#include "state/state_layout.h"
#include "state/storage_data.h"

namespace fw::test {

class RecordingDevice : public Device {
 public:
  std::string platform = "Linux";
  std::string clipboard;
  std::vector<std::string> opened, toasts;
  std::string DeviceId() override { return "device-42"; }
  Reachability NetworkReachability() override { return Reachability::ViaLocalAreaNetwork; }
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

inline Book MakeBook(int id, int seasonNum, int serieNum, int status, std::vector<std::string> tags = {}) {
  Book book;
  book.Id = id;
  book.Title = "Книга " + std::to_string(id);
  book.Description = "О книге " + std::to_string(id);
  book.Tags = std::move(tags);
  book.Seasons = seasonNum;
  book.Season.Id = 100 + id;
  book.Season.Num = seasonNum;
  book.Season.Series = 5;
  book.Serie.Id = 1000 + id;
  book.Serie.Num = serieNum;
  book.Serie.First = std::to_string(70 + id);
  book.Serie.Status = status;
  return book;
}

struct LibraryTest : ::testing::Test {
  Runtime rt;
  RecordingDevice device;
  ParseJson client;  // not attached: no requests, only its records
  StorageData* storage = nullptr;

  LibraryTest() {
    rt.services.device = &device;
    storage = &CreateStorageData(rt.ScreenRoot());
    client.deviceID = "device-42";
  }
  static std::string TextOf(const Element* e) { return e && e->text ? e->text->text : "<none>"; }
  static std::string LabelOf(const Element* button) { return button ? TextOf(button->Child(0)) : "<none>"; }
};

}  // namespace fw::test
