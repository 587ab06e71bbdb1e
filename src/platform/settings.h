#pragma once
// Settings fixed at build time (build_settings.h), overridden by a JSON settings file in the
// user's configuration folder ($XDG_CONFIG_HOME/fablewick/settings.json, else
// ~/.config/fablewick/settings.json; the FABLEWICK_SETTINGS variable names another file).
// Secrets (mail password, store and sign-in keys) live only in that file.
#include <filesystem>
#include <map>
#include <string>

namespace fw {

class Settings {
 public:
  // Build-time defaults only.
  Settings();
  // Defaults, then the values of the file (missing file: defaults; malformed: logged, defaults).
  static Settings Load(const std::filesystem::path& file);
  // Load(DefaultFile()).
  static Settings LoadDefault();
  static std::filesystem::path DefaultFile();

  std::string Get(const std::string& key, const std::string& fallback = "") const;
  // The value as a decimal integer; the fallback when missing or not a whole number.
  int GetInt(const std::string& key, int fallback) const;
  void Set(const std::string& key, const std::string& value) { values_[key] = value; }
  bool Has(const std::string& key) const { return values_.count(key) != 0; }

  // Well-known keys.
  static constexpr const char* kServerUrl = "serverUrl";    // https base address of the game server
  static constexpr const char* kCaFile = "caFile";          // extra CA bundle for HTTPS ("" = system)
  static constexpr const char* kDataFolder = "dataFolder";  // moves the app data folder
  static constexpr const char* kSupportMail = "supportMail";
  static constexpr const char* kMailServer = "mailServer";  // smtp host[:port] for the log mailer
  static constexpr const char* kMailUser = "mailUser";
  static constexpr const char* kMailPassword = "mailPassword";  // secret: settings file only
  static constexpr const char* kMailRecipient = "mailRecipient";
  static constexpr const char* kMailCaFile = "mailCaFile";  // CA bundle for the mail host ("" = system)
  static constexpr const char* kAdGameId = "adGameId";
  // The local store and sign-in stand-ins' PRIVATE Ed25519 keys (hex): they sign receipts and
  // assertions, which the game server verifies with the public keys alone.
  static constexpr const char* kStoreKey = "storeKey";
  static constexpr const char* kSignInKey = "signInKey";
  static constexpr const char* kRateUsAndroid = "rateUsAndroid";
  static constexpr const char* kRateUsIos = "rateUsIos";
  static constexpr const char* kScreenWidth = "screenWidth";  // reported screen size in pixels
  static constexpr const char* kScreenHeight = "screenHeight";
  static constexpr const char* kReachability = "reachability";  // "auto" (default), "always", "never"
  static constexpr const char* kUrlOpener = "urlOpener";        // program that opens links ("xdg-open")
  static constexpr const char* kDeveloper = "developer";        // "1": the developer's controls are shown
  // From a page's server: "true" when it takes the local store stand-in's receipts.
  static constexpr const char* kAcceptLocalStore = "acceptLocalStore";

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace fw
