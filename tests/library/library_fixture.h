#pragma once
// A library screen in miniature on the manual clock: StorageData, a device that records what it
// was asked, a server client that is never started (its records are filled by the tests) and
// books without pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/book_info.h"
#include "platform/runtime.h"
#include "server/parse_json.h"
#include "state/state_layout.h"
#include "state/storage_data.h"
#include "support/test_device.h"

namespace fw::test {

struct RecordingDevice : TestDevice {
  RecordingDevice() : TestDevice("device-42") {}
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
