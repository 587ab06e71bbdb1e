#pragma once
// DIR/server.json: everything an operator may change. Relative paths are relative to DIR.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/json_record.h"

namespace fw::gs {

// A key pair that `keys` replaced: it still verifies until acceptedUntil (Unix time), so that the
// receipts and assertions made just before a rotation are not refused.
struct RetiredKeys {
  std::string storePublicKey;
  std::string signInPublicKey;
  int64_t acceptedUntil = 0;
  FW_RECORD(RetiredKeys, storePublicKey, signInPublicKey, acceptedUntil)
};

struct ServerSettings {
  std::string listenAddress = "127.0.0.1";
  int32_t port = 8443;  // 0: any free port (printed at start)
  std::string certFile = "server.pem";
  std::string keyFile = "server.key";
  std::string caFile = "ca.pem";  // the CA that signed certFile; handed to the reader
  std::string publicBase;         // https base of picture URLs; "" = https://listenAddress:port
  std::string dataFolder;         // "" = DIR
  std::string contentFolder = "content";
  int32_t threads = 0;         // front workers, each serving many connections; 0 = one per usable core
  int32_t handlerThreads = 0;  // threads running the game's calls; 0 = 64 (at least twice the workers)
  int32_t maxConnections = 10000;
  int32_t connectionsPerAddress = 256;     // 0 = no limit
  int32_t idleSeconds = 30;                // an idle connection is closed after this long
  int32_t requestSeconds = 10;             // the TLS handshake and each request must be done in this long
  int32_t bodyMemoryMB = 64;               // request bodies of all connections together; past it 503
  int32_t tokensPerAddressPerMinute = 60;  // gettoken calls one client address may make (0: no limit)
  std::string logFile;                     // "" = standard error; reopened on SIGHUP
  int32_t tokenLifetime = 7 * 24 * 3600;
  int32_t startCoins = 20;
  int32_t startPoints = 2;
  std::vector<int32_t> dailyReward = {5, 5, 10, 10, 15, 15, 25};  // by day in a row; the last repeats
  int32_t dayOffset = 0;                                          // seconds east of UTC of the reward's calendar day
  int32_t starRefillSeconds = 5400;
  int32_t starRefillBelow = 2;
  int32_t videoCooldownSeconds = 5400;
  int32_t videoCoins = 3;
  int32_t assertionLifetime = 600;
  int32_t tokensPerDevice = 8;    // a device's newest tokens kept; older ones are revoked
  int32_t writeBurst = 300;       // writing calls an account may make at once (0: no limit) ...
  int32_t writesPerMinute = 600;  // ... and then at this pace; more are answered 429 with Retry-After
  // Public keys (hex) of the local store and sign-in stand-ins: they verify, and cannot make, the
  // receipts and assertions. The private keys are the stand-ins' alone (the reader's settings).
  std::string storePublicKey;
  std::string signInPublicKey;
  std::vector<RetiredKeys> retiredKeys;  // the key ring: earlier pairs and how long each still verifies
  // The stand-ins: off unless a development or demo server turns them on (init --stand-ins).
  bool acceptLocalStore = false;     // true: receipts of the local store are credited
  bool acceptLocalSignIn = false;    // true: assertions of the local sign-in are taken
  std::string synchronous = "FULL";  // SQLite only
  // "" (the default): SQLite, DATA/fablewick.db; "postgresql://...": that PostgreSQL database,
  // which several servers can share.
  std::string database;
  std::string clockFile;  // test hook: when set, "now" is the Unix time written in this file
  // The reader's web app served at "/" ("" or a missing folder: none).
  std::string siteFolder = "/usr/share/fablewick-server/site";
  bool crossOriginIsolation = true;  // the headers the web app's threads need (COOP, COEP)
  std::string supportMail;           // handed to the web app in /client-settings ("" = the reader's own)
  int32_t clientLogBurst = 5;        // logs the web reader may send at once ...
  int32_t clientLogsPerHour = 12;    // ... and then at this pace
  // Addresses (or ADDRESS/BITS ranges) of reverse proxies in front of the server: from them the
  // client's address is read from X-Forwarded-For (access log, connectionsPerAddress), and they
  // are not counted against connectionsPerAddress themselves.
  std::vector<std::string> trustedProxies;
  // Who may ask /healthz, /readyz and /metrics; anyone else gets 404 there.
  std::vector<std::string> opsAllowed = {"127.0.0.1", "::1"};
  FW_RECORD(ServerSettings, listenAddress, port, certFile, keyFile, caFile, publicBase, dataFolder, contentFolder,
            threads, handlerThreads, maxConnections, connectionsPerAddress, idleSeconds, requestSeconds, bodyMemoryMB,
            tokensPerAddressPerMinute, logFile, tokenLifetime, startCoins, startPoints, dailyReward, dayOffset,
            starRefillSeconds, starRefillBelow, videoCooldownSeconds, videoCoins, assertionLifetime, tokensPerDevice,
            writeBurst, writesPerMinute, storePublicKey, signInPublicKey, acceptLocalStore, acceptLocalSignIn,
            synchronous, database, clockFile, siteFolder, crossOriginIsolation, supportMail, clientLogBurst,
            clientLogsPerHour, trustedProxies, opsAllowed, retiredKeys)
};

// Settings with every path made absolute against dir; nullopt (and a message) when the file is
// missing, malformed (with the line and column), names a key this server does not know (with the
// nearest known one) or is inconsistent.
// DIR/server.json, or the file that FABLEWICK_SERVER_SETTINGS names; relative paths in it are
// relative to DIR either way.
std::filesystem::path SettingsFile(const std::filesystem::path& dir);
std::optional<ServerSettings> LoadServerSettings(const std::filesystem::path& dir, std::string& error);

std::filesystem::path ResolveIn(const std::filesystem::path& dir, const std::string& path);

// The database file inside the data folder.
std::filesystem::path DatabaseFile(const ServerSettings& settings);
// True for a postgresql:// (or postgres://) address.
bool IsPostgresAddress(const std::string& database);

}  // namespace fw::gs
