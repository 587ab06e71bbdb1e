/*
 * Turns an operator's JSON settings file into a checked ServerSettings, or into one error message.
 * LoadServerSettings finds the file through SettingsFile, parses it, has UnknownKey vet the key
 * names, fills the record, resolves its paths and then tests the values. The first failed test
 * sets the error and ends the load, so an operator sees one problem at a time. DatabaseFile builds
 * on the data folder resolved here, so it expects settings that have been through the load.
 */
#include "server_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "addresses.h"
#include "platform/log.h"
#include "story/text_util.h"

namespace fw::gs {

std::filesystem::path ResolveIn(const std::filesystem::path& dir, const std::string& path) {
  // Empty stays empty instead of becoming dir itself, so an unset optional path such as clockFile
  // still reads as unset after resolving.
  if (path.empty()) return {};
  std::filesystem::path p(path);
  return p.is_absolute() ? p : dir / p;
}

std::filesystem::path SettingsFile(const std::filesystem::path& dir) {
  // A packaged server keeps its settings under /etc, apart from its data folder.
  const char* elsewhere = std::getenv("FABLEWICK_SERVER_SETTINGS");
  // A variable that is set but empty counts as unset.
  return elsewhere && *elsewhere ? std::filesystem::path(elsewhere) : dir / "server.json";
}

namespace {

// A key of the file no setting has: names it and the nearest known one, since a mistyped key
// would otherwise leave its setting at the default without a word.
std::string UnknownKey(const Json& json) {
  // Listed by hand because VisitFields no longer yields them; without this a file that still has
  // them would be refused instead of loading with a warning.
  std::vector<std::string> known = {"storeKey", "signInKey"};  // retired; warned about below
  ServerSettings probe;
  // The field names come from the record itself, so a setting added to FW_RECORD is accepted here
  // without a second list to maintain. The values of probe are ignored.
  ServerSettings::VisitFields(probe, [&known](const char* name, auto&) { known.emplace_back(name); });
  for (const auto& [key, value] : json.items()) {
    if (std::find(known.begin(), known.end(), key) != known.end()) continue;
    std::string nearest = known.front();
    // The strict comparison keeps the earlier name on a tie.
    for (const auto& k : known)
      if (story_text::EditDistanceIgnoringCase(key, k) < story_text::EditDistanceIgnoringCase(key, nearest))
        nearest = k;
    return "unknown setting \"" + key + "\" (did you mean \"" + nearest + "\"?)";
  }
  return "";
}

}  // namespace

std::optional<ServerSettings> LoadServerSettings(const std::filesystem::path& dir, std::string& error) {
  auto file = SettingsFile(dir);
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot read " + file.string() + " (run: fablewick-server init " + dir.string() + ")";
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  const std::string content = text.str();
  JsonResult parsed = ReadJson(content);
  if (!parsed.value) {
    error = file.string() + ": malformed JSON: " + parsed.error;
    return std::nullopt;
  }
  std::optional<Json>& json = parsed.value;
  // Must precede UnknownKey, which treats the items as named settings.
  if (!json->is_object()) {
    error = file.string() + " is not a JSON object";
    return std::nullopt;
  }
  if (std::string unknown = UnknownKey(*json); !unknown.empty()) {
    error = file.string() + ": " + unknown;
    return std::nullopt;
  }
  if (json->contains("storeKey") || json->contains("signInKey"))
    LogWarning(file.string() +
               ": storeKey and signInKey are shared secrets this server no longer takes; remove them "
               "(fablewick-server keys DIR makes the key pairs that replace them)");
  ServerSettings s;
  FromJson(*json, s);
  // Made absolute once, so the resolved paths do not depend on the working directory later on.
  auto absDir = std::filesystem::absolute(dir);
  // Empty is handled before ResolveIn, which would hand it back empty: with DIR /srv/f, "" gives
  // /srv/f and "data" gives /srv/f/data.
  s.dataFolder = s.dataFolder.empty() ? absDir.string() : ResolveIn(absDir, s.dataFolder).string();
  s.contentFolder = ResolveIn(absDir, s.contentFolder.empty() ? "content" : s.contentFolder).string();
  s.certFile = ResolveIn(absDir, s.certFile).string();
  s.keyFile = ResolveIn(absDir, s.keyFile).string();
  s.caFile = ResolveIn(absDir, s.caFile).string();
  s.clockFile = ResolveIn(absDir, s.clockFile).string();
  s.siteFolder = ResolveIn(absDir, s.siteFolder).string();
  if (s.port < 0 || s.port > 65535) {
    error = "port must be 0-65535";
    return std::nullopt;
  }
  // Keeps the list non-empty, so there is always a last entry to repeat; an empty list means a
  // reward of 0.
  if (s.dailyReward.empty()) s.dailyReward = {0};
  if (s.tokenLifetime <= 0 || s.starRefillSeconds <= 0 || s.videoCooldownSeconds < 0) {
    error = "tokenLifetime and starRefillSeconds must be positive";
    return std::nullopt;
  }
  // A burst with no pace is refused, since spent calls would never come back: 300 with 0 fails,
  // while 0 with 0 passes as no limit.
  if (s.tokensPerDevice < 1 || s.writeBurst < 0 || s.writesPerMinute < 0 ||
      (s.writeBurst > 0 && s.writesPerMinute == 0)) {
    error = "tokensPerDevice must be at least 1; writeBurst and writesPerMinute 0 (no limit) or positive";
    return std::nullopt;
  }
  if (s.clientLogBurst < 1 || s.clientLogsPerHour < 1) {
    error = "clientLogBurst and clientLogsPerHour must be positive";
    return std::nullopt;
  }
  // The match is exact, so "full" in lower case is refused.
  if (s.synchronous != "FULL" && s.synchronous != "EXTRA" && s.synchronous != "NORMAL") {
    error = "synchronous must be FULL, EXTRA or NORMAL";
    return std::nullopt;
  }
  if (!s.database.empty() && !IsPostgresAddress(s.database)) {
    error = "database must be empty (SQLite in the data folder) or a postgresql:// address";
    return std::nullopt;
  }
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  if (!s.publicBase.empty() && s.publicBase.rfind("https://", 0) != 0) {
    error = "publicBase must be an https address";
    return std::nullopt;
  }
  while (!s.publicBase.empty() && s.publicBase.back() == '/') s.publicBase.pop_back();
  // Walks pointers to the lists, not copies, so that the address tells the message below which
  // setting holds the bad entry.
  for (const auto* list : {&s.trustedProxies, &s.opsAllowed})
    for (const auto& entry : *list)
      if (!ParseAddressRange(entry)) {
        error = (list == &s.opsAllowed ? "opsAllowed" : "trustedProxies") + std::string(": \"") + entry +
                "\" is not an address or ADDRESS/BITS range";
        return std::nullopt;
      }
  return s;
}

std::filesystem::path DatabaseFile(const ServerSettings& settings) {
  return std::filesystem::path(settings.dataFolder) / "fablewick.db";
}

}  // namespace fw::gs
