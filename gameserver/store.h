#pragma once
// The game server's storage, behind an interface so that another database can take SQLite's place.
//
// Every request runs its reads and changes inside one transaction: Write() commits when the
// function returns and rolls everything back when it throws, so a refused request changes nothing.
// A committed Write() is durable before the server answers.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "wire/records.h"

namespace fw::gs {

struct AccountRow {
  int64_t id = 0;
  int32_t coins = 0;
  int32_t points = 0;
  std::string lang = "ru";
  int32_t coinsFree = 0;
  int32_t pointsFree = 0;
  int64_t lastRewardDay = -1;  // calendar day number of the last daily reward
  int32_t dayInRow = 0;
  int64_t starClock = 0;     // the free-star refill counts from here
  int64_t lastVideoAt = -1;  // -1: never
  int64_t createdAt = 0;
};

struct TokenOwner {
  int64_t accountId = 0;
  std::string deviceId;
};

struct BookRow {
  int32_t id = 0;
  std::string title, description;
  std::vector<std::string> tags;
  std::string bgPreview, image, imageWide, preview, wardrobe;
};

struct SeasonRow {
  int32_t id = 0;
  int32_t bookId = 0;
  int32_t num = 0;
  std::string title;
};

struct SeriesRow {
  int32_t id = 0;
  int32_t seasonId = 0;
  int32_t num = 0;
  std::string title, description, image;
  std::string first;   // first step id, decimal text
  int32_t status = 1;  // for a new player: 1 open, 0 needs a star, 2 not yet available
  int64_t version = 0;
  std::string document;  // filled only by GetSeries(..., withDocument)
};

struct SessionRow {
  int64_t id = 0;
  int64_t accountId = 0;
  int32_t seriesId = 0;
  int32_t step = 0;
};

struct OwnedOutfit {
  int32_t varId = 0;
  std::string value;
  std::string title;
};

struct PurchaseRecord {
  std::string transactionId;
  int64_t accountId = 0;
  std::string productId;
  int32_t coins = 0;
  int32_t points = 0;
  int64_t at = 0;
  std::string report;
};

struct ClientLogRow {
  int64_t at = 0;
  std::string deviceId;  // the installation that sent it
  std::string text;
};

class Tx {
 public:
  virtual ~Tx() = default;

  // accounts, devices, tokens
  virtual std::optional<int64_t> AccountOfDevice(const std::string& deviceId) = 0;
  virtual int64_t CreateAccount(const AccountRow& account) = 0;
  virtual void BindDevice(const std::string& deviceId, int64_t accountId) = 0;  // insert or move
  virtual std::optional<AccountRow> GetAccount(int64_t accountId) = 0;
  virtual void UpdateAccount(const AccountRow& account) = 0;
  virtual void InsertToken(const std::string& hash, int64_t accountId, const std::string& deviceId,
                           int64_t expiresAt) = 0;
  virtual void DeleteExpiredTokens(const std::string& deviceId, int64_t now) = 0;
  // Revokes all but the device's `keep` newest tokens.
  virtual void KeepNewestTokens(const std::string& deviceId, int32_t keep) = 0;
  virtual std::optional<TokenOwner> TokenOwnerOf(const std::string& hash, int64_t now) = 0;
  virtual void MoveDeviceTokens(const std::string& deviceId, int64_t accountId) = 0;
  virtual std::optional<int64_t> AccountOfIdentity(const std::string& provider, const std::string& subject) = 0;
  virtual void LinkIdentity(const std::string& provider, const std::string& subject, int64_t accountId) = 0;
  virtual bool HasIdentity(int64_t accountId) = 0;
  virtual std::vector<std::string> DevicesOf(int64_t accountId) = 0;
  // The device and every token it holds are forgotten (its next token request makes a new account).
  virtual void ForgetDevice(const std::string& deviceId) = 0;
  // Whether the account holds anything a player would miss: a purchase, or a session with a step
  // reached, a value, an outfit or a paid step.
  virtual bool HoldsProgress(int64_t accountId) = 0;

  // catalogue
  virtual void RetireCatalogue() = 0;  // hides everything; the import brings back what it lists
  virtual void UpsertBook(const BookRow& book, int32_t position) = 0;
  virtual void UpsertSeason(const SeasonRow& season, int32_t position) = 0;
  virtual void UpsertSeries(const SeriesRow& series, int32_t position) = 0;
  virtual int64_t NextContentVersion() = 0;
  virtual std::vector<BookRow> Books() = 0;
  virtual std::vector<SeasonRow> SeasonsOf(int32_t bookId) = 0;
  virtual std::vector<SeriesRow> SeriesOf(int32_t seasonId) = 0;  // without documents
  virtual std::optional<SeriesRow> GetSeries(int32_t seriesId, bool withDocument) = 0;
  virtual std::optional<SeasonRow> GetSeason(int32_t seasonId) = 0;

  // per player
  virtual std::optional<int32_t> Position(int64_t accountId, int32_t bookId) = 0;
  virtual void SetPosition(int64_t accountId, int32_t bookId, int32_t seriesId) = 0;
  virtual bool IsOpened(int64_t accountId, int32_t seriesId) = 0;
  virtual void MarkOpened(int64_t accountId, int32_t seriesId) = 0;
  virtual std::optional<SessionRow> SessionOf(int64_t accountId, int32_t seriesId) = 0;
  virtual std::optional<SessionRow> GetSession(int64_t sessionId) = 0;
  virtual std::vector<SessionRow> SessionsOfAccount(int64_t accountId) = 0;
  virtual int64_t CreateSession(int64_t accountId, int32_t seriesId) = 0;
  virtual void SetSessionStep(int64_t sessionId, int32_t step) = 0;
  // The sequence number of the last step report applied for a session from one installation (0: none).
  virtual int64_t ReportSeq(int64_t sessionId, const std::string& deviceId) = 0;
  virtual void SetReportSeq(int64_t sessionId, const std::string& deviceId, int64_t seq) = 0;
  virtual std::map<int32_t, std::string> SessionValues(int64_t sessionId) = 0;
  virtual void SetSessionValue(int64_t sessionId, int32_t varId, const std::string& value) = 0;
  virtual void ClearSessionValues(int64_t sessionId) = 0;
  virtual std::vector<OwnedOutfit> Outfits(int64_t sessionId) = 0;
  virtual bool OwnsOutfit(int64_t sessionId, int32_t varId, const std::string& value) = 0;
  virtual void AddOutfit(int64_t sessionId, const OwnedOutfit& outfit) = 0;
  virtual std::vector<Pays> PaysOf(int64_t sessionId) = 0;
  virtual bool HasPay(int64_t sessionId, const Pays& pay) = 0;
  virtual void AddPay(int64_t sessionId, const Pays& pay) = 0;

  // store
  virtual std::optional<PurchaseRecord> GetPurchase(const std::string& transactionId) = 0;
  virtual void InsertPurchase(const PurchaseRecord& purchase) = 0;
  virtual void InsertPurchaseFailure(int64_t accountId, const std::string& productId, const std::string& transactionId,
                                     const std::string& reason, int64_t at, const std::string& report) = 0;
  virtual int32_t PurchaseFailureCount(int64_t accountId) = 0;
  // Forgets all but the account's `keep` newest failure reports.
  virtual void KeepNewestPurchaseFailures(int64_t accountId, int32_t keep) = 0;

  // logs the reader sent from the browser
  virtual void InsertClientLog(int64_t accountId, const ClientLogRow& log) = 0;
  // Forgets all but the account's `keep` newest logs.
  virtual void KeepNewestClientLogs(int64_t accountId, int32_t keep) = 0;
  virtual std::vector<ClientLogRow> ClientLogsOf(int64_t accountId) = 0;  // oldest first
};

// The database does not answer (stopped, restarting, unreachable): nothing was changed, or the
// outcome of a commit is unknown; the caller may repeat the call in a moment.
class StoreUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Store {
 public:
  virtual ~Store() = default;
  // Whether the database answers now (readiness); never throws.
  virtual bool Ready();
  // Runs fn in a read-only transaction (a consistent snapshot).
  virtual void Read(const std::function<void(Tx&)>& fn) = 0;
  // Runs fn in a write transaction; commits on return, rolls back and rethrows on an exception.
  virtual void Write(const std::function<void(Tx&)>& fn) = 0;
  // The server is stopping: waits for locks held elsewhere are cut short from now on.
  virtual void Stopping() {}
};

// Opens (creating and migrating) the SQLite database. synchronous: "FULL", "EXTRA" or "NORMAL";
// connections: the readers that can run at once (writers share one more connection).
// Throws std::runtime_error when the file cannot be opened or migrated.
std::unique_ptr<Store> OpenSqliteStore(const std::filesystem::path& file, const std::string& synchronous,
                                       int connections);

// Copies the SQLite database `from` into `to` page by page with SQLite's online backup, while a
// server may go on writing it; `to` becomes that copy whole. False with a message on failure.
bool CopySqliteDatabase(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);

// Connects to (and migrates) a PostgreSQL database: `conninfo` is a libpq connection string or a
// postgresql:// URL. Throws std::runtime_error when it cannot connect or migrate.
std::unique_ptr<Store> OpenPostgresStore(const std::string& conninfo, int connections);

struct ServerSettings;
// The store the settings name: PostgreSQL for a "database" of postgresql://..., else the SQLite
// file in the data folder.
std::unique_ptr<Store> OpenStore(const ServerSettings& settings, int connections);

}  // namespace fw::gs
