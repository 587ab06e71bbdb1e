/*
 * Keeps string settings in a map that is filled from a JSON file at construction, and answers
 * reads from memory. A real change raises the revision and rewrites the whole file at once. The
 * reading choices sit on top: stored digits become indexes into fixed tables, and text that does
 * not fit becomes the default.
 */
#include "platform/prefs.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/files.h"
#include "platform/json_record.h"
#include "platform/log.h"

namespace fw {

namespace fs = std::filesystem;

PreferenceStore::PreferenceStore(fs::path file) : file_(std::move(file)) { Load(); }

void PreferenceStore::Load() {
  values_.clear();
  // A write cut short leaves at most a temporary beside the file; the file itself is whole.
  Files::RemoveLeftoverTemporaries(file_);
  std::error_code ec;
  // With the error code passed in, a path that cannot be examined counts as missing instead of
  // throwing out of the constructor.
  if (!fs::exists(file_, ec)) {
    Log("Preferences: no file at " + file_.string() + ", starting empty");
    return;
  }
  std::ifstream in(file_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    LogWarning("Preferences: cannot read " + file_.string() + ", starting empty");
    return;
  }
  JsonResult parsed = ReadJson(text.str());
  if (!parsed.value || !parsed.value->is_object()) {
    LogWarning("Preferences: corrupt file " + file_.string() + " (" +
               (parsed.value ? std::string("not an object") : parsed.error) + "), starting empty");
    return;
  }
  const Json& j = *parsed.value;
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (it.value().is_string())
      values_[it.key()] = it.value().get<std::string>();
    else
      LogWarning("Preferences: ignored non-text value of " + it.key());
  }
}

bool PreferenceStore::HasKey(const std::string& key) const { return values_.count(key) != 0; }

std::string PreferenceStore::GetString(const std::string& key, const std::string& fallback) const {
  auto it = values_.find(key);
  return it == values_.end() ? fallback : it->second;
}

void PreferenceStore::SetString(const std::string& key, const std::string& value) {
  auto it = values_.find(key);
  // Setting the value already held neither writes the file nor moves the revision, so readers
  // comparing revisions do no needless work.
  if (it != values_.end() && it->second == value) return;
  values_[key] = value;
  ++revision_;
  Save();
}

void PreferenceStore::DeleteKey(const std::string& key) {
  if (!values_.erase(key)) return;
  ++revision_;
  Save();
}

void PreferenceStore::Save() {
  Json j = Json::object();
  for (const auto& [key, value] : values_) j[key] = value;
  // The replace handler turns invalid UTF-8 into the replacement character; the default one would
  // throw out of dump before anything was written.
  if (!Files::WriteFileAtomically(file_, j.dump(-1, ' ', false, Json::error_handler_t::replace)))
    LogError("Preferences: cannot save " + file_.string());
}

// With a count of 3, a stored "2" gives 2, while "3", "-1" and "abc" give the fallback, as does a
// missing key. The two-digit limit also keeps stoi from overflowing.
int ReadingPrefs::Choice(const PreferenceStore* prefs, const char* key, int count, int fallback) {
  if (!prefs) return fallback;
  const std::string text = prefs->GetString(key);
  // One or two decimal digits and nothing else: anything else was not written by the settings page.
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) return fallback;
  const int value = std::stoi(text);
  return value < count ? value : fallback;
}

ReadingPrefs ReadingPrefs::Read(const PreferenceStore* prefs) {
  ReadingPrefs p;
  p.textSize = Choice(prefs, kTextSize, static_cast<int>(kTextScales.size()));
  p.textSpeed = Choice(prefs, kTextSpeed, static_cast<int>(kLettersPerSecond.size()));
  p.autoAdvance = Choice(prefs, kAutoAdvance, static_cast<int>(kAutoAdvanceSeconds.size()));
  // Only a stored "1" (or "01") turns this on; "0", "2" and a missing key read as false.
  p.highContrast = Choice(prefs, kHighContrast, 2) == 1;
  p.fullScreen = Choice(prefs, kFullScreen, 2) == 1;
  return p;
}

}  // namespace fw
