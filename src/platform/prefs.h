#pragma once
// The preference store of strings: a JSON object in one file, written atomically
// (temporary file, flush, rename). A missing or corrupt file reads as empty and is logged.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace fw {

class PreferenceStore {
 public:
  explicit PreferenceStore(std::filesystem::path file);

  bool HasKey(const std::string& key) const;
  std::string GetString(const std::string& key, const std::string& fallback = "") const;
  void SetString(const std::string& key, const std::string& value);  // saved at once
  void DeleteKey(const std::string& key);
  void Save();  // writes now (SetString already does)

  const std::filesystem::path& file() const { return file_; }
  // Goes up with every change of a value, so readers of the store can tell they must look again.
  uint64_t revision() const { return revision_; }

 private:
  void Load();
  std::filesystem::path file_;
  std::map<std::string, std::string> values_;
  uint64_t revision_ = 0;
};

// How the reader reads, as chosen on the settings page and kept in the preference store. Every
// default is the reader as it is laid out; a missing, unknown or out-of-range value reads as the
// default.
struct ReadingPrefs {
  static constexpr const char* kTextSize = "TextSize";        // index into kTextScales
  static constexpr const char* kTextSpeed = "TextSpeed";      // index into kLettersPerSecond
  static constexpr const char* kAutoAdvance = "AutoAdvance";  // index into kAutoAdvanceSeconds
  static constexpr const char* kHighContrast = "HighContrast";
  static constexpr const char* kFullScreen = "FullScreen";

  static constexpr std::array<float, 3> kTextScales{1.0f, 1.2f, 1.4f};
  static constexpr std::array<float, 3> kLettersPerSecond{0, 45, 20};     // 0: the whole line at once
  static constexpr std::array<float, 4> kAutoAdvanceSeconds{0, 2, 4, 7};  // 0: off

  int textSize = 0;
  int textSpeed = 0;
  int autoAdvance = 0;
  bool highContrast = false;
  bool fullScreen = false;

  float TextScale() const { return kTextScales[static_cast<std::size_t>(textSize)]; }
  float LettersPerSecond() const { return kLettersPerSecond[static_cast<std::size_t>(textSpeed)]; }
  float AutoAdvanceSeconds() const { return kAutoAdvanceSeconds[static_cast<std::size_t>(autoAdvance)]; }

  // The defaults without a store.
  static ReadingPrefs Read(const PreferenceStore* prefs);
  // A choice stored under `key`: its index in [0, count), else `fallback`.
  static int Choice(const PreferenceStore* prefs, const char* key, int count, int fallback = 0);
  bool operator==(const ReadingPrefs&) const = default;
};

}  // namespace fw
