#pragma once
// One record per file under <data folder>/data/<name>.txt, as indented JSON in single-byte ASCII
// (every character outside ASCII is written as "?"). Uses the runtime's Files service.
#include <optional>
#include <string>

#include "platform/json_record.h"

namespace fw {

class Files;

class DataSaver {
 public:
  template <class T>
  static void saveData(const T& dataToSave, const std::string& dataFileName) {
    SaveText(ToJsonText(dataToSave, true), dataFileName);
  }

  template <class T>
  static std::optional<T> loadData(const std::string& dataFileName) {
    auto text = LoadText(dataFileName);
    if (!text) return std::nullopt;
    return FromJsonText<T>(*text);
  }

  static bool deleteData(const std::string& dataFileName);

  // UTF-8 to ASCII: each character outside ASCII becomes "?".
  static std::string ToAscii(const std::string& utf8);
  static void SaveText(const std::string& json, const std::string& dataFileName);
  static std::optional<std::string> LoadText(const std::string& dataFileName);

  // The runtime's Files service (nullptr without one).
  static Files* files();
};

}  // namespace fw
