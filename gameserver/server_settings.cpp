#include "server_settings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/log.h"

namespace fw::gs {

std::filesystem::path ResolveIn(const std::filesystem::path& dir, const std::string& path) {
  if (path.empty()) return {};
  std::filesystem::path p(path);
  return p.is_absolute() ? p : dir / p;
}

std::filesystem::path SettingsFile(const std::filesystem::path& dir) {
  // A packaged server keeps its settings under /etc, apart from its data folder.
  const char* elsewhere = std::getenv("FABLEWICK_SERVER_SETTINGS");
  return elsewhere && *elsewhere ? std::filesystem::path(elsewhere) : dir / "server.json";
}

std::optional<ServerSettings> LoadServerSettings(const std::filesystem::path& dir, std::string& error) {
  auto file = SettingsFile(dir);
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot read " + file.string() + " (run: fablewick-server init " + dir.string() + ")";
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto json = ParseJsonText(text.str());
  if (!json || !json->is_object()) {
    error = file.string() + " is not a JSON object";
    return std::nullopt;
  }
  if (json->contains("storeKey") || json->contains("signInKey"))
    LogWarning(file.string() +
               ": storeKey and signInKey are shared secrets this server no longer takes; remove them "
               "(fablewick-server keys DIR makes the key pairs that replace them)");
  ServerSettings s;
  FromJson(*json, s);
  auto absDir = std::filesystem::absolute(dir);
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
  if (s.dailyReward.empty()) s.dailyReward = {0};
  if (s.tokenLifetime <= 0 || s.starRefillSeconds <= 0 || s.videoCooldownSeconds < 0) {
    error = "tokenLifetime and starRefillSeconds must be positive";
    return std::nullopt;
  }
  if (s.tokensPerDevice < 1 || s.writeBurst < 0 || s.writesPerMinute < 0 ||
      (s.writeBurst > 0 && s.writesPerMinute == 0)) {
    error = "tokensPerDevice must be at least 1; writeBurst and writesPerMinute 0 (no limit) or positive";
    return std::nullopt;
  }
  if (s.clientLogBurst < 1 || s.clientLogsPerHour < 1) {
    error = "clientLogBurst and clientLogsPerHour must be positive";
    return std::nullopt;
  }
  if (s.synchronous != "FULL" && s.synchronous != "EXTRA" && s.synchronous != "NORMAL") {
    error = "synchronous must be FULL, EXTRA or NORMAL";
    return std::nullopt;
  }
  if (!s.database.empty() && !IsPostgresAddress(s.database)) {
    error = "database must be empty (SQLite in the data folder) or a postgresql:// address";
    return std::nullopt;
  }
  if (!s.publicBase.empty() && s.publicBase.rfind("https://", 0) != 0) {
    error = "publicBase must be an https address";
    return std::nullopt;
  }
  while (!s.publicBase.empty() && s.publicBase.back() == '/') s.publicBase.pop_back();
  return s;
}

std::filesystem::path DatabaseFile(const ServerSettings& settings) {
  return std::filesystem::path(settings.dataFolder) / "fablewick.db";
}

}  // namespace fw::gs
