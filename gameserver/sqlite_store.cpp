// SQLite backend: WAL, foreign keys, numbered migrations, bound parameters only.
//
// Durability: synchronous=FULL by default, so a commit is on disk (WAL fsync) before the answer
// leaves, even across a power cut; NORMAL would only survive a crash of the process.
// Concurrency: a pool of connections for readers, which run in parallel on WAL snapshots, and one
// connection for writers, whose writes are grouped into shared transactions (one sync for all the
// writes that arrive together); busy_timeout waits for other processes such as
// `fablewick-server player grant`. SQLite's memory statistics are off: their global mutex was the
// server's busiest lock.
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "store.h"

namespace fw::gs {

namespace {

// Numbered migrations; user_version holds the number of the last one applied.
const char* const kMigrations[] = {
    // 1: the first schema
    R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE accounts(
  id INTEGER PRIMARY KEY,
  coins INTEGER NOT NULL,
  points INTEGER NOT NULL,
  lang TEXT NOT NULL DEFAULT 'ru',
  coins_free INTEGER NOT NULL DEFAULT 0,
  points_free INTEGER NOT NULL DEFAULT 0,
  last_reward_day INTEGER NOT NULL DEFAULT -1,
  day_in_row INTEGER NOT NULL DEFAULT 0,
  star_clock INTEGER NOT NULL,
  last_video_at INTEGER NOT NULL DEFAULT -1,
  created_at INTEGER NOT NULL);
CREATE TABLE devices(
  device_id TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id));
CREATE TABLE tokens(
  hash TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  device_id TEXT NOT NULL REFERENCES devices(device_id),
  expires_at INTEGER NOT NULL);
CREATE INDEX tokens_by_device ON tokens(device_id);
CREATE TABLE identities(
  provider TEXT NOT NULL,
  subject TEXT NOT NULL,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  PRIMARY KEY(provider, subject));
CREATE TABLE books(
  id INTEGER PRIMARY KEY,
  position INTEGER NOT NULL,
  title TEXT NOT NULL,
  description TEXT NOT NULL,
  tags TEXT NOT NULL,
  bg_preview TEXT NOT NULL,
  image TEXT NOT NULL,
  image_wide TEXT NOT NULL,
  preview TEXT NOT NULL,
  wardrobe TEXT NOT NULL,
  retired INTEGER NOT NULL DEFAULT 0);
CREATE TABLE seasons(
  id INTEGER PRIMARY KEY,
  book_id INTEGER NOT NULL REFERENCES books(id),
  num INTEGER NOT NULL,
  title TEXT NOT NULL,
  position INTEGER NOT NULL,
  retired INTEGER NOT NULL DEFAULT 0);
CREATE TABLE series(
  id INTEGER PRIMARY KEY,
  season_id INTEGER NOT NULL REFERENCES seasons(id),
  num INTEGER NOT NULL,
  position INTEGER NOT NULL,
  title TEXT NOT NULL,
  description TEXT NOT NULL,
  image TEXT NOT NULL,
  first_step TEXT NOT NULL,
  status INTEGER NOT NULL,
  document TEXT NOT NULL,
  version INTEGER NOT NULL,
  retired INTEGER NOT NULL DEFAULT 0);
CREATE TABLE positions(
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  book_id INTEGER NOT NULL REFERENCES books(id),
  series_id INTEGER NOT NULL REFERENCES series(id),
  PRIMARY KEY(account_id, book_id));
CREATE TABLE opened(
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  series_id INTEGER NOT NULL REFERENCES series(id),
  PRIMARY KEY(account_id, series_id));
CREATE TABLE sessions(
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  series_id INTEGER NOT NULL REFERENCES series(id),
  step INTEGER NOT NULL DEFAULT 0,
  UNIQUE(account_id, series_id));
CREATE TABLE session_values(
  session_id INTEGER NOT NULL REFERENCES sessions(id),
  var_id INTEGER NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY(session_id, var_id));
CREATE TABLE session_outfits(
  session_id INTEGER NOT NULL REFERENCES sessions(id),
  var_id INTEGER NOT NULL,
  value TEXT NOT NULL,
  title TEXT NOT NULL,
  PRIMARY KEY(session_id, var_id, value));
CREATE TABLE pays(
  session_id INTEGER NOT NULL REFERENCES sessions(id),
  step INTEGER NOT NULL,
  var_id INTEGER NOT NULL,
  value INTEGER NOT NULL,
  PRIMARY KEY(session_id, step, var_id, value));
CREATE TABLE purchases(
  transaction_id TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  product_id TEXT NOT NULL,
  coins INTEGER NOT NULL,
  points INTEGER NOT NULL,
  at INTEGER NOT NULL,
  report TEXT NOT NULL);
CREATE TABLE purchase_failures(
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  product_id TEXT NOT NULL,
  transaction_id TEXT NOT NULL,
  reason TEXT NOT NULL,
  at INTEGER NOT NULL,
  report TEXT NOT NULL);
INSERT INTO meta(key, value) VALUES('content_version', '0');
)sql",
    // 2: failure reports are pruned per account
    R"sql(
CREATE INDEX purchase_failures_by_account ON purchase_failures(account_id, id);
)sql",
    // 3: the last step report applied per session and installation
    R"sql(
CREATE TABLE report_seqs(
  session_id INTEGER NOT NULL REFERENCES sessions(id),
  device_id TEXT NOT NULL,
  seq INTEGER NOT NULL,
  PRIMARY KEY(session_id, device_id));
)sql",
};

[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
  throw std::runtime_error("sqlite: " + what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

// One pooled connection with its prepared statements.
struct Connection {
  sqlite3* db = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> statements;  // keyed by the literal's address

  ~Connection() {
    for (auto& [sql, stmt] : statements) sqlite3_finalize(stmt);
    if (db) sqlite3_close_v2(db);
  }

  void Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      std::string text = message ? message : "?";
      sqlite3_free(message);
      throw std::runtime_error(std::string("sqlite: ") + text);
    }
  }

  // Runs a statement without results (BEGIN, COMMIT, SAVEPOINT, ...), prepared once per connection.
  void Step(const char* sql) {
    sqlite3_stmt* stmt = Prepare(sql);
    int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) Fail(db, sql);
  }
  void StepQuietly(const char* sql) noexcept {
    try {
      Step(sql);
    } catch (...) {
    }
  }

  sqlite3_stmt* Prepare(const char* sql) {
    auto it = statements.find(sql);
    if (it != statements.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
      Fail(db, std::string("prepare ") + sql);
    statements.emplace(sql, stmt);
    return stmt;
  }
};

// A statement in use: binds in order, steps, and resets when done.
class Query {
 public:
  Query(Connection& c, const char* sql) : db_(c.db), stmt_(c.Prepare(sql)) {}
  ~Query() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& Bind(int64_t v) {
    Check(sqlite3_bind_int64(stmt_, ++index_, v));
    return *this;
  }
  Query& Bind(int32_t v) { return Bind(static_cast<int64_t>(v)); }
  Query& Bind(const std::string& v) {
    Check(sqlite3_bind_text(stmt_, ++index_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  template <class... A>
  Query& Args(const A&... args) {
    (Bind(args), ...);
    return *this;
  }

  // true while rows come; false when done.
  bool Next() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(db_, "step");
  }
  void Run() {
    while (Next()) {
    }
  }
  int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  int32_t Int32(int col) const { return sqlite3_column_int(stmt_, col); }
  std::string Text(int col) const {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) Fail(db_, "bind");
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  int index_ = 0;
};

std::string TagsToText(const std::vector<std::string>& tags) { return Json(tags).dump(); }

std::vector<std::string> TagsFromText(const std::string& text) {
  std::vector<std::string> tags;
  if (auto j = ParseJsonText(text)) FromJson(*j, tags);
  return tags;
}

class SqliteTx final : public Tx {
 public:
  explicit SqliteTx(Connection& c) : c_(c) {}

  std::optional<int64_t> AccountOfDevice(const std::string& deviceId) override {
    Query q(c_, "SELECT account_id FROM devices WHERE device_id = ?");
    q.Args(deviceId);
    if (q.Next()) return q.Int(0);
    return std::nullopt;
  }

  int64_t CreateAccount(const AccountRow& a) override {
    Query q(c_,
            "INSERT INTO accounts(coins, points, lang, coins_free, points_free, last_reward_day, day_in_row, "
            "star_clock, last_video_at, created_at) VALUES(?,?,?,?,?,?,?,?,?,?)");
    q.Args(a.coins, a.points, a.lang, a.coinsFree, a.pointsFree, a.lastRewardDay, a.dayInRow, a.starClock,
           a.lastVideoAt, a.createdAt)
        .Run();
    return sqlite3_last_insert_rowid(c_.db);
  }

  void BindDevice(const std::string& deviceId, int64_t accountId) override {
    Query q(c_,
            "INSERT INTO devices(device_id, account_id) VALUES(?, ?) "
            "ON CONFLICT(device_id) DO UPDATE SET account_id = excluded.account_id");
    q.Args(deviceId, accountId).Run();
  }

  std::optional<AccountRow> GetAccount(int64_t accountId) override {
    Query q(c_,
            "SELECT id, coins, points, lang, coins_free, points_free, last_reward_day, day_in_row, star_clock, "
            "last_video_at, created_at FROM accounts WHERE id = ?");
    q.Args(accountId);
    if (!q.Next()) return std::nullopt;
    AccountRow a;
    a.id = q.Int(0);
    a.coins = q.Int32(1);
    a.points = q.Int32(2);
    a.lang = q.Text(3);
    a.coinsFree = q.Int32(4);
    a.pointsFree = q.Int32(5);
    a.lastRewardDay = q.Int(6);
    a.dayInRow = q.Int32(7);
    a.starClock = q.Int(8);
    a.lastVideoAt = q.Int(9);
    a.createdAt = q.Int(10);
    return a;
  }

  void UpdateAccount(const AccountRow& a) override {
    Query q(c_,
            "UPDATE accounts SET coins = ?, points = ?, lang = ?, coins_free = ?, points_free = ?, "
            "last_reward_day = ?, day_in_row = ?, star_clock = ?, last_video_at = ? WHERE id = ?");
    q.Args(a.coins, a.points, a.lang, a.coinsFree, a.pointsFree, a.lastRewardDay, a.dayInRow, a.starClock,
           a.lastVideoAt, a.id)
        .Run();
  }

  void InsertToken(const std::string& hash, int64_t accountId, const std::string& deviceId,
                   int64_t expiresAt) override {
    Query q(c_, "INSERT INTO tokens(hash, account_id, device_id, expires_at) VALUES(?,?,?,?)");
    q.Args(hash, accountId, deviceId, expiresAt).Run();
  }

  void DeleteExpiredTokens(const std::string& deviceId, int64_t now) override {
    Query q(c_, "DELETE FROM tokens WHERE device_id = ? AND expires_at <= ?");
    q.Args(deviceId, now).Run();
  }

  void KeepNewestTokens(const std::string& deviceId, int32_t keep) override {
    Query q(c_,
            "DELETE FROM tokens WHERE device_id = ?1 AND rowid NOT IN "
            "(SELECT rowid FROM tokens WHERE device_id = ?1 ORDER BY rowid DESC LIMIT ?2)");
    q.Args(deviceId, keep).Run();
  }

  std::optional<TokenOwner> TokenOwnerOf(const std::string& hash, int64_t now) override {
    Query q(c_, "SELECT account_id, device_id FROM tokens WHERE hash = ? AND expires_at > ?");
    q.Args(hash, now);
    if (!q.Next()) return std::nullopt;
    return TokenOwner{q.Int(0), q.Text(1)};
  }

  void MoveDeviceTokens(const std::string& deviceId, int64_t accountId) override {
    Query q(c_, "UPDATE tokens SET account_id = ? WHERE device_id = ?");
    q.Args(accountId, deviceId).Run();
  }

  std::optional<int64_t> AccountOfIdentity(const std::string& provider, const std::string& subject) override {
    Query q(c_, "SELECT account_id FROM identities WHERE provider = ? AND subject = ?");
    q.Args(provider, subject);
    if (q.Next()) return q.Int(0);
    return std::nullopt;
  }

  void LinkIdentity(const std::string& provider, const std::string& subject, int64_t accountId) override {
    Query q(c_, "INSERT INTO identities(provider, subject, account_id) VALUES(?,?,?)");
    q.Args(provider, subject, accountId).Run();
  }

  bool HasIdentity(int64_t accountId) override {
    Query q(c_, "SELECT 1 FROM identities WHERE account_id = ? LIMIT 1");
    q.Args(accountId);
    return q.Next();
  }

  std::vector<std::string> DevicesOf(int64_t accountId) override {
    Query q(c_, "SELECT device_id FROM devices WHERE account_id = ? ORDER BY device_id");
    q.Args(accountId);
    std::vector<std::string> out;
    while (q.Next()) out.push_back(q.Text(0));
    return out;
  }

  void ForgetDevice(const std::string& deviceId) override {
    Query(c_, "DELETE FROM tokens WHERE device_id = ?").Args(deviceId).Run();
    Query(c_, "DELETE FROM devices WHERE device_id = ?").Args(deviceId).Run();
  }

  bool HoldsProgress(int64_t accountId) override {
    Query q(c_,
            "SELECT EXISTS(SELECT 1 FROM purchases WHERE account_id = ?1) OR EXISTS(SELECT 1 FROM sessions s "
            "WHERE s.account_id = ?1 AND (s.step != 0 OR EXISTS(SELECT 1 FROM session_values v WHERE v.session_id "
            "= s.id) OR EXISTS(SELECT 1 FROM session_outfits o WHERE o.session_id = s.id) OR EXISTS(SELECT 1 FROM "
            "pays p WHERE p.session_id = s.id)))");
    q.Args(accountId);
    return q.Next() && q.Int(0) != 0;
  }

  void RetireCatalogue() override {
    Query(c_, "UPDATE books SET retired = 1").Run();
    Query(c_, "UPDATE seasons SET retired = 1").Run();
    Query(c_, "UPDATE series SET retired = 1").Run();
  }

  void UpsertBook(const BookRow& b, int32_t position) override {
    Query q(c_,
            "INSERT INTO books(id, position, title, description, tags, bg_preview, image, image_wide, preview, "
            "wardrobe, retired) VALUES(?,?,?,?,?,?,?,?,?,?,0) ON CONFLICT(id) DO UPDATE SET "
            "position = excluded.position, title = excluded.title, description = excluded.description, "
            "tags = excluded.tags, bg_preview = excluded.bg_preview, image = excluded.image, "
            "image_wide = excluded.image_wide, preview = excluded.preview, wardrobe = excluded.wardrobe, "
            "retired = 0");
    q.Args(b.id, position, b.title, b.description, TagsToText(b.tags), b.bgPreview, b.image, b.imageWide, b.preview,
           b.wardrobe)
        .Run();
  }

  void UpsertSeason(const SeasonRow& s, int32_t position) override {
    Query q(c_,
            "INSERT INTO seasons(id, book_id, num, title, position, retired) VALUES(?,?,?,?,?,0) "
            "ON CONFLICT(id) DO UPDATE SET book_id = excluded.book_id, num = excluded.num, "
            "title = excluded.title, position = excluded.position, retired = 0");
    q.Args(s.id, s.bookId, s.num, s.title, position).Run();
  }

  void UpsertSeries(const SeriesRow& s, int32_t position) override {
    Query q(c_,
            "INSERT INTO series(id, season_id, num, position, title, description, image, first_step, status, "
            "document, version, retired) VALUES(?,?,?,?,?,?,?,?,?,?,?,0) ON CONFLICT(id) DO UPDATE SET "
            "season_id = excluded.season_id, num = excluded.num, position = excluded.position, "
            "title = excluded.title, description = excluded.description, image = excluded.image, "
            "first_step = excluded.first_step, status = excluded.status, document = excluded.document, "
            "version = excluded.version, retired = 0");
    q.Args(s.id, s.seasonId, s.num, position, s.title, s.description, s.image, s.first, s.status, s.document, s.version)
        .Run();
  }

  int64_t NextContentVersion() override {
    Query(c_, "UPDATE meta SET value = CAST(value AS INTEGER) + 1 WHERE key = 'content_version'").Run();
    Query q(c_, "SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'content_version'");
    return q.Next() ? q.Int(0) : 0;
  }

  std::vector<BookRow> Books() override {
    Query q(c_,
            "SELECT id, title, description, tags, bg_preview, image, image_wide, preview, wardrobe FROM books "
            "WHERE retired = 0 ORDER BY position, id");
    std::vector<BookRow> out;
    while (q.Next()) {
      BookRow b;
      b.id = q.Int32(0);
      b.title = q.Text(1);
      b.description = q.Text(2);
      b.tags = TagsFromText(q.Text(3));
      b.bgPreview = q.Text(4);
      b.image = q.Text(5);
      b.imageWide = q.Text(6);
      b.preview = q.Text(7);
      b.wardrobe = q.Text(8);
      out.push_back(std::move(b));
    }
    return out;
  }

  std::vector<SeasonRow> SeasonsOf(int32_t bookId) override {
    Query q(c_, "SELECT id, book_id, num, title FROM seasons WHERE book_id = ? AND retired = 0 ORDER BY position, num");
    q.Args(bookId);
    std::vector<SeasonRow> out;
    while (q.Next()) out.push_back(SeasonRow{q.Int32(0), q.Int32(1), q.Int32(2), q.Text(3)});
    return out;
  }

  std::optional<SeasonRow> GetSeason(int32_t seasonId) override {
    Query q(c_, "SELECT id, book_id, num, title FROM seasons WHERE id = ? AND retired = 0");
    q.Args(seasonId);
    if (!q.Next()) return std::nullopt;
    return SeasonRow{q.Int32(0), q.Int32(1), q.Int32(2), q.Text(3)};
  }

  static SeriesRow SeriesFrom(const Query& q) {
    SeriesRow s;
    s.id = q.Int32(0);
    s.seasonId = q.Int32(1);
    s.num = q.Int32(2);
    s.title = q.Text(3);
    s.description = q.Text(4);
    s.image = q.Text(5);
    s.first = q.Text(6);
    s.status = q.Int32(7);
    s.version = q.Int(8);
    return s;
  }

  std::vector<SeriesRow> SeriesOf(int32_t seasonId) override {
    Query q(c_,
            "SELECT id, season_id, num, title, description, image, first_step, status, version FROM series "
            "WHERE season_id = ? AND retired = 0 ORDER BY position, num");
    q.Args(seasonId);
    std::vector<SeriesRow> out;
    while (q.Next()) out.push_back(SeriesFrom(q));
    return out;
  }

  std::optional<SeriesRow> GetSeries(int32_t seriesId, bool withDocument) override {
    if (withDocument) {
      Query q(c_,
              "SELECT id, season_id, num, title, description, image, first_step, status, version, document "
              "FROM series WHERE id = ? AND retired = 0");
      q.Args(seriesId);
      if (!q.Next()) return std::nullopt;
      SeriesRow s = SeriesFrom(q);
      s.document = q.Text(9);
      return s;
    }
    Query q(c_,
            "SELECT id, season_id, num, title, description, image, first_step, status, version FROM series "
            "WHERE id = ? AND retired = 0");
    q.Args(seriesId);
    if (!q.Next()) return std::nullopt;
    return SeriesFrom(q);
  }

  std::optional<int32_t> Position(int64_t accountId, int32_t bookId) override {
    Query q(c_, "SELECT series_id FROM positions WHERE account_id = ? AND book_id = ?");
    q.Args(accountId, bookId);
    if (q.Next()) return q.Int32(0);
    return std::nullopt;
  }

  void SetPosition(int64_t accountId, int32_t bookId, int32_t seriesId) override {
    Query q(c_,
            "INSERT INTO positions(account_id, book_id, series_id) VALUES(?,?,?) "
            "ON CONFLICT(account_id, book_id) DO UPDATE SET series_id = excluded.series_id");
    q.Args(accountId, bookId, seriesId).Run();
  }

  bool IsOpened(int64_t accountId, int32_t seriesId) override {
    Query q(c_, "SELECT 1 FROM opened WHERE account_id = ? AND series_id = ?");
    q.Args(accountId, seriesId);
    return q.Next();
  }

  void MarkOpened(int64_t accountId, int32_t seriesId) override {
    Query q(c_, "INSERT OR IGNORE INTO opened(account_id, series_id) VALUES(?,?)");
    q.Args(accountId, seriesId).Run();
  }

  std::optional<SessionRow> SessionOf(int64_t accountId, int32_t seriesId) override {
    Query q(c_, "SELECT id, account_id, series_id, step FROM sessions WHERE account_id = ? AND series_id = ?");
    q.Args(accountId, seriesId);
    if (!q.Next()) return std::nullopt;
    return SessionRow{q.Int(0), q.Int(1), q.Int32(2), q.Int32(3)};
  }

  std::optional<SessionRow> GetSession(int64_t sessionId) override {
    Query q(c_, "SELECT id, account_id, series_id, step FROM sessions WHERE id = ?");
    q.Args(sessionId);
    if (!q.Next()) return std::nullopt;
    return SessionRow{q.Int(0), q.Int(1), q.Int32(2), q.Int32(3)};
  }

  std::vector<SessionRow> SessionsOfAccount(int64_t accountId) override {
    Query q(c_, "SELECT id, account_id, series_id, step FROM sessions WHERE account_id = ? ORDER BY id");
    q.Args(accountId);
    std::vector<SessionRow> out;
    while (q.Next()) out.push_back(SessionRow{q.Int(0), q.Int(1), q.Int32(2), q.Int32(3)});
    return out;
  }

  int64_t CreateSession(int64_t accountId, int32_t seriesId) override {
    Query q(c_, "INSERT INTO sessions(account_id, series_id, step) VALUES(?,?,0)");
    q.Args(accountId, seriesId).Run();
    return sqlite3_last_insert_rowid(c_.db);
  }

  void SetSessionStep(int64_t sessionId, int32_t step) override {
    Query q(c_, "UPDATE sessions SET step = ? WHERE id = ?");
    q.Args(step, sessionId).Run();
  }

  int64_t ReportSeq(int64_t sessionId, const std::string& deviceId) override {
    Query q(c_, "SELECT seq FROM report_seqs WHERE session_id = ? AND device_id = ?");
    q.Args(sessionId, deviceId);
    return q.Next() ? q.Int(0) : 0;
  }

  void SetReportSeq(int64_t sessionId, const std::string& deviceId, int64_t seq) override {
    Query q(c_,
            "INSERT INTO report_seqs(session_id, device_id, seq) VALUES(?,?,?) "
            "ON CONFLICT(session_id, device_id) DO UPDATE SET seq = excluded.seq");
    q.Args(sessionId, deviceId, seq).Run();
  }

  std::map<int32_t, std::string> SessionValues(int64_t sessionId) override {
    Query q(c_, "SELECT var_id, value FROM session_values WHERE session_id = ?");
    q.Args(sessionId);
    std::map<int32_t, std::string> out;
    while (q.Next()) out[q.Int32(0)] = q.Text(1);
    return out;
  }

  void SetSessionValue(int64_t sessionId, int32_t varId, const std::string& value) override {
    Query q(c_,
            "INSERT INTO session_values(session_id, var_id, value) VALUES(?,?,?) "
            "ON CONFLICT(session_id, var_id) DO UPDATE SET value = excluded.value");
    q.Args(sessionId, varId, value).Run();
  }

  void ClearSessionValues(int64_t sessionId) override {
    Query q(c_, "DELETE FROM session_values WHERE session_id = ?");
    q.Args(sessionId).Run();
  }

  std::vector<OwnedOutfit> Outfits(int64_t sessionId) override {
    Query q(c_, "SELECT var_id, value, title FROM session_outfits WHERE session_id = ? ORDER BY rowid");
    q.Args(sessionId);
    std::vector<OwnedOutfit> out;
    while (q.Next()) out.push_back(OwnedOutfit{q.Int32(0), q.Text(1), q.Text(2)});
    return out;
  }

  bool OwnsOutfit(int64_t sessionId, int32_t varId, const std::string& value) override {
    Query q(c_, "SELECT 1 FROM session_outfits WHERE session_id = ? AND var_id = ? AND value = ?");
    q.Args(sessionId, varId, value);
    return q.Next();
  }

  void AddOutfit(int64_t sessionId, const OwnedOutfit& o) override {
    Query q(c_, "INSERT OR IGNORE INTO session_outfits(session_id, var_id, value, title) VALUES(?,?,?,?)");
    q.Args(sessionId, o.varId, o.value, o.title).Run();
  }

  std::vector<Pays> PaysOf(int64_t sessionId) override {
    Query q(c_, "SELECT step, var_id, value FROM pays WHERE session_id = ? ORDER BY rowid");
    q.Args(sessionId);
    std::vector<Pays> out;
    while (q.Next()) out.push_back(Pays{q.Int32(0), q.Int32(1), q.Int32(2)});
    return out;
  }

  bool HasPay(int64_t sessionId, const Pays& p) override {
    Query q(c_, "SELECT 1 FROM pays WHERE session_id = ? AND step = ? AND var_id = ? AND value = ?");
    q.Args(sessionId, p.Step, p.VarId, p.Value);
    return q.Next();
  }

  void AddPay(int64_t sessionId, const Pays& p) override {
    Query q(c_, "INSERT OR IGNORE INTO pays(session_id, step, var_id, value) VALUES(?,?,?,?)");
    q.Args(sessionId, p.Step, p.VarId, p.Value).Run();
  }

  std::optional<PurchaseRecord> GetPurchase(const std::string& transactionId) override {
    Query q(c_,
            "SELECT transaction_id, account_id, product_id, coins, points, at, report FROM purchases "
            "WHERE transaction_id = ?");
    q.Args(transactionId);
    if (!q.Next()) return std::nullopt;
    return PurchaseRecord{q.Text(0), q.Int(1), q.Text(2), q.Int32(3), q.Int32(4), q.Int(5), q.Text(6)};
  }

  void InsertPurchase(const PurchaseRecord& p) override {
    Query q(c_,
            "INSERT INTO purchases(transaction_id, account_id, product_id, coins, points, at, report) "
            "VALUES(?,?,?,?,?,?,?)");
    q.Args(p.transactionId, p.accountId, p.productId, p.coins, p.points, p.at, p.report).Run();
  }

  void InsertPurchaseFailure(int64_t accountId, const std::string& productId, const std::string& transactionId,
                             const std::string& reason, int64_t at, const std::string& report) override {
    Query q(c_,
            "INSERT INTO purchase_failures(account_id, product_id, transaction_id, reason, at, report) "
            "VALUES(?,?,?,?,?,?)");
    q.Args(accountId, productId, transactionId, reason, at, report).Run();
  }

  void KeepNewestPurchaseFailures(int64_t accountId, int32_t keep) override {
    Query q(c_,
            "DELETE FROM purchase_failures WHERE account_id = ?1 AND id NOT IN "
            "(SELECT id FROM purchase_failures WHERE account_id = ?1 ORDER BY id DESC LIMIT ?2)");
    q.Args(accountId, keep).Run();
  }

  int32_t PurchaseFailureCount(int64_t accountId) override {
    Query q(c_, "SELECT COUNT(*) FROM purchase_failures WHERE account_id = ?");
    q.Args(accountId);
    return q.Next() ? q.Int32(0) : 0;
  }

 private:
  Connection& c_;
};

class SqliteStore final : public Store {
 public:
  SqliteStore(const std::filesystem::path& file, const std::string& synchronous, int readers) {
    writer_ = Open(file, synchronous, true);
    for (int i = 0; i < std::max(1, readers); ++i) {
      all_.push_back(Open(file, synchronous, false));
      idle_.push_back(all_.back().get());
    }
  }

  ~SqliteStore() override {
    // A clean close checkpoints the WAL into the database file.
    all_.clear();
    writer_.reset();
  }

  void Read(const std::function<void(Tx&)>& fn) override {
    Connection* c = Acquire();
    struct Returner {
      SqliteStore* self;
      Connection* c;
      ~Returner() { self->Release(c); }
    } returner{this, c};
    c->Step("BEGIN");
    try {
      SqliteTx tx(*c);
      fn(tx);
      c->Step("COMMIT");
    } catch (...) {
      RollBack(*c);
      throw;
    }
  }

  // Group commit: the writes that arrive while a commit is on its way to the disk wait, and the
  // next of them runs all of them in one transaction with one sync; each write is answered once
  // that commit is durable. A savepoint per write keeps a refused write from undoing the others.
  void Write(const std::function<void(Tx&)>& fn) override {
    PendingWrite me{&fn, nullptr, false};
    std::unique_lock lock(groupMutex_);
    queue_.push_back(&me);
    while (!me.done) {
      if (committing_) {
        groupCv_.wait(lock);
        continue;
      }
      committing_ = true;
      std::vector<PendingWrite*> group;
      group.swap(queue_);
      lock.unlock();
      CommitGroup(group);
      lock.lock();
      committing_ = false;
      for (PendingWrite* w : group) w->done = true;
      groupCv_.notify_all();
    }
    if (me.error) std::rethrow_exception(me.error);
  }

 private:
  struct PendingWrite {
    const std::function<void(Tx&)>* fn;
    std::exception_ptr error;
    bool done = false;
  };

  static std::unique_ptr<Connection> Open(const std::filesystem::path& file, const std::string& synchronous,
                                          bool migrate) {
    auto c = std::make_unique<Connection>();
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.c_str(), &c->db, flags, nullptr) != SQLITE_OK) Fail(c->db, "open " + file.string());
    sqlite3_busy_timeout(c->db, 10000);
    c->Exec("PRAGMA foreign_keys = ON");
    if (migrate) {
      c->Exec("PRAGMA journal_mode = WAL");
      Migrate(*c);
    }
    std::string sync = "PRAGMA synchronous = " + synchronous;
    c->Exec(sync.c_str());
    return c;
  }

  static void RollBack(Connection& c) {
    if (!sqlite3_get_autocommit(c.db)) c.StepQuietly("ROLLBACK");
  }

  // Runs the group on the writing connection and leaves each write's error in it.
  void CommitGroup(const std::vector<PendingWrite*>& group) {
    Connection& c = *writer_;
    std::vector<PendingWrite*> todo = group;
    while (!todo.empty()) {
      std::vector<PendingWrite*> applied;
      bool lost = false;  // SQLite rolled the whole transaction back (an I/O error, a full disk)
      try {
        c.Step("BEGIN IMMEDIATE");
      } catch (...) {
        for (PendingWrite* w : todo) w->error = std::current_exception();
        return;
      }
      std::size_t next = 0;
      for (; next < todo.size() && !lost; ++next) {
        PendingWrite* w = todo[next];
        w->error = nullptr;
        try {
          c.Step("SAVEPOINT request");
          SqliteTx tx(c);
          (*w->fn)(tx);
          c.Step("RELEASE request");
          applied.push_back(w);
        } catch (...) {
          w->error = std::current_exception();
          if (sqlite3_get_autocommit(c.db)) {
            lost = true;
          } else {
            c.StepQuietly("ROLLBACK TO request");
            c.StepQuietly("RELEASE request");
          }
        }
      }
      if (lost) {
        // The writes before the failing one went with the transaction: run them again, and the
        // ones not yet run, in a fresh one.
        std::vector<PendingWrite*> again = applied;
        again.insert(again.end(), todo.begin() + static_cast<std::ptrdiff_t>(next), todo.end());
        todo = std::move(again);
        continue;
      }
      try {
        c.Step("COMMIT");
      } catch (...) {
        RollBack(c);
        for (PendingWrite* w : applied) w->error = std::current_exception();
      }
      return;
    }
  }

  static void Migrate(Connection& c) {
    int version = 0;
    {
      Query q(c, "PRAGMA user_version");
      if (q.Next()) version = q.Int32(0);
    }
    int count = static_cast<int>(sizeof(kMigrations) / sizeof(kMigrations[0]));
    if (version > count)
      throw std::runtime_error("the database is newer than this server (schema " + std::to_string(version) + ")");
    for (int i = version; i < count; ++i) {
      c.Exec("BEGIN IMMEDIATE");
      try {
        c.Exec(kMigrations[i]);
        std::string set = "PRAGMA user_version = " + std::to_string(i + 1);
        c.Exec(set.c_str());
        c.Exec("COMMIT");
      } catch (...) {
        sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
      }
    }
  }

  Connection* Acquire() {
    std::unique_lock lock(poolMutex_);
    poolCv_.wait(lock, [this] { return !idle_.empty(); });
    Connection* c = idle_.back();
    idle_.pop_back();
    return c;
  }

  void Release(Connection* c) {
    {
      std::lock_guard lock(poolMutex_);
      idle_.push_back(c);
    }
    poolCv_.notify_one();
  }

  std::unique_ptr<Connection> writer_;
  std::mutex groupMutex_;
  std::condition_variable groupCv_;
  std::vector<PendingWrite*> queue_;
  bool committing_ = false;

  std::mutex poolMutex_;
  std::condition_variable poolCv_;
  std::vector<Connection*> idle_;
  std::vector<std::unique_ptr<Connection>> all_;
};

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::filesystem::path& file, const std::string& synchronous,
                                       int connections) {
  static std::once_flag configured;
  std::call_once(configured, [] {
    // Only possible before SQLite is first used in the process; later it is refused harmlessly.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_initialize();
  });
  return std::make_unique<SqliteStore>(file, synchronous, connections);
}

}  // namespace fw::gs
