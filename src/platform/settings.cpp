/*
 * Holds settings as a map from key to text, filled in layers. The constructor puts in the
 * build-time values, and Load starts from such an object and overwrites it key by key from a JSON
 * object. Get and GetInt then read the merged map, with the caller's fallback for what it lacks.
 */
#include "platform/settings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/build_settings.h"
#include "platform/json_record.h"
#include "platform/log.h"

namespace fw {

namespace fs = std::filesystem;

Settings::Settings() {
  values_[kServerUrl] = FW_DEFAULT_SERVER_URL;
  values_[kSupportMail] = FW_DEFAULT_SUPPORT_MAIL;
  values_[kAdGameId] = FW_DEFAULT_AD_GAME_ID;
  values_[kMailServer] = FW_DEFAULT_MAIL_SERVER;
  values_[kMailUser] = FW_DEFAULT_MAIL_USER;
  values_[kMailRecipient] = FW_DEFAULT_MAIL_RECIPIENT;
  values_[kRateUsAndroid] = FW_DEFAULT_RATE_US_ANDROID;
  values_[kRateUsIos] = FW_DEFAULT_RATE_US_IOS;
  // Secrets have no built-in value: they come from the settings file only.
}

fs::path Settings::DefaultFile() {
  // A file named here wins even if it does not exist; the folders below are then not tried.
  if (const char* named = std::getenv("FABLEWICK_SETTINGS"); named && *named) return named;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is passed over in favour of HOME, so the result doesn't depend on
  // the working directory.
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "fablewick" / "settings.json";
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".config" / "fablewick" / "settings.json";
  return {};
}

Settings Settings::Load(const fs::path& file) {
  Settings settings;
  std::error_code ec;
  // With the error_code overload, a path that cannot be examined gives the defaults instead of an
  // exception.
  if (file.empty() || !fs::exists(file, ec)) return settings;
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  JsonResult parsed = ReadJson(text.str());
  // A file that exists but cannot be opened leaves the stream failed, which !in catches.
  if (!in || !parsed.value || !parsed.value->is_object()) {
    LogWarning("Settings: cannot read " + file.string() + (parsed.error.empty() ? "" : " (" + parsed.error + ")") +
               ", using the built-in values");
    return settings;
  }
  const Json& j = *parsed.value;
  // Keys are not checked against the known ones; a null, array or object leaves the earlier value
  // standing.
  for (auto it = j.begin(); it != j.end(); ++it) {
    const Json& v = it.value();
    if (v.is_string())
      settings.values_[it.key()] = v.get<std::string>();
    else if (v.is_number() || v.is_boolean())
      settings.values_[it.key()] = v.dump();  // settings are text; 540 and "540" mean the same
    else
      LogWarning("Settings: ignored " + it.key() + " (not a text, number or boolean)");
  }
  return settings;
}

Settings Settings::LoadDefault() { return Load(DefaultFile()); }

std::string Settings::Get(const std::string& key, const std::string& fallback) const {
  // A key stored with empty text counts as found, so the fallback is not used.
  auto it = values_.find(key);
  return it == values_.end() ? fallback : it->second;
}

int Settings::GetInt(const std::string& key, int fallback) const {
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  try {
    std::size_t used = 0;
    int value = std::stoi(it->second, &used);
    // The whole text must be consumed: "540" gives 540, but "540px" stops after 3 of 5 characters
    // and "540.0" after 3 of 5, so both give the fallback.
    return used == it->second.size() ? value : fallback;
  } catch (...) {
    // std::stoi throws on text with no leading number, such as "true", and on values outside int.
    return fallback;
  }
}

}  // namespace fw
