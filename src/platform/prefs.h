#pragma once
// The preference store of strings: a JSON object in one file, written atomically
// (temporary file, flush, rename). A missing or corrupt file reads as empty and is logged.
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

 private:
  void Load();
  std::filesystem::path file_;
  std::map<std::string, std::string> values_;
};

}  // namespace fw
