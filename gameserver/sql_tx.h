/*
 * Carries out the Tx storage interface with mostly one statement per method: a Query takes the
 * arguments in placeholder order, is stepped with Next or Run, and its columns are copied into row
 * structs. A missing row comes back as nullopt, false, 0 or an empty list. SqlTx itself neither
 * begins nor commits a transaction, so making several calls atomic is up to the code that drives
 * it. ConnectionPool is separate: it owns connections and lends each to one Lease at a time,
 * blocking while none is idle.
 */
#pragma once
// The storage's queries, written once for both databases: SqlTx runs them over a driver's
// connection and statement types. They use SQLite's placeholders (?, ?N); the PostgreSQL driver
// turns them into $N when it prepares a statement.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store.h"

namespace fw::gs {

// The list is stored as JSON text in the single tags column; TagsFromText reads it back.
inline std::string TagsToText(const std::vector<std::string>& tags) { return Json(tags).dump(); }

// Text that does not parse gives an empty list, so a bad tags column does not stop the book from
// being read.
inline std::vector<std::string> TagsFromText(const std::string& text) {
  std::vector<std::string> tags;
  if (auto j = ParseJsonText(text)) FromJson(*j, tags);
  return tags;
}

// Driver::Connection: one connection with its prepared statements, keyed by the address of the
// statement's text. Driver::Query(connection, sql): a statement in use, with Args(...), Next()
// (true while rows come), Run(), Int(col), Int32(col) and Text(col). Driver::kInsertionOrder: the
// column that orders a table's rows as they were inserted.
template <class Driver>
class SqlTx final : public Tx {
 public:
  using Connection = typename Driver::Connection;
  using Query = typename Driver::Query;

  // Keeps only a reference, so the connection must outlive this object.
  explicit SqlTx(Connection& c) : c_(c) {}

  std::optional<int64_t> AccountOfDevice(const std::string& deviceId) override {
    Query q(c_, "SELECT account_id FROM devices WHERE device_id = ?");
    q.Args(deviceId);
    if (q.Next()) return q.Int(0);
    return std::nullopt;
  }

  // The database assigns the id and RETURNING hands it back; a.id is ignored. 0 means that no row
  // came back. This is the one place that writes created_at, which UpdateAccount leaves alone.
  int64_t CreateAccount(const AccountRow& a) override {
    Query q(c_,
            "INSERT INTO accounts(coins, points, lang, coins_free, points_free, last_reward_day, day_in_row, "
            "star_clock, last_video_at, created_at) VALUES(?,?,?,?,?,?,?,?,?,?) RETURNING id");
    q.Args(a.coins, a.points, a.lang, a.coinsFree, a.pointsFree, a.lastRewardDay, a.dayInRow, a.starClock,
           a.lastVideoAt, a.createdAt);
    return q.Next() ? q.Int(0) : 0;
  }

  // A device belongs to one account at a time: binding it again moves it to the new one. Its
  // tokens keep their old account until MoveDeviceTokens is called.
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
    // The column numbers follow the order of the SELECT list, so a column added in the middle
    // shifts all those after it.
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

  // Overwrites every listed column, not just the changed ones, so start from a row that GetAccount
  // returned; a half-filled one would reset the rest. An unknown id changes nothing and is not
  // reported.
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

  // A token whose expires_at equals now has expired, in step with TokenOwnerOf: one that expires
  // at 100 is accepted at 99, and refused and deletable at 100.
  void DeleteExpiredTokens(const std::string& deviceId, int64_t now) override {
    Query q(c_, "DELETE FROM tokens WHERE device_id = ? AND expires_at <= ?");
    q.Args(deviceId, now).Run();
  }

  // Deletes all but the last `keep` tokens inserted for the device: with tokens A, B and C added
  // in that order and keep = 2, A goes. Other devices' tokens are untouched, because both the
  // DELETE and its subquery filter on ?1.
  void KeepNewestTokens(const std::string& deviceId, int32_t keep) override {
    // Static because connections key their prepared statements by the address of the text: a local
    // string would give an address that changes or is reused for other SQL.
    static const std::string sql = InInsertionOrder(
        "DELETE FROM tokens WHERE device_id = ?1 AND {order} NOT IN "
        "(SELECT {order} FROM tokens WHERE device_id = ?1 ORDER BY {order} DESC LIMIT ?2)");
    Query q(c_, sql.c_str());
    q.Args(deviceId, keep).Run();
  }

  std::optional<TokenOwner> TokenOwnerOf(const std::string& hash, int64_t now) override {
    Query q(c_, "SELECT account_id, device_id FROM tokens WHERE hash = ? AND expires_at > ?");
    q.Args(hash, now);
    if (!q.Next()) return std::nullopt;
    return TokenOwner{q.Int(0), q.Text(1)};
  }

  // Goes with BindDevice when a device changes account, so that tokens already issued lead to the
  // new one. The arguments are bound in the order of the SQL, account first, not in that of the
  // parameters.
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

  // Unlike BindDevice this has no conflict clause, so it does not move an existing link; ask
  // AccountOfIdentity first.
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

  // Removes the device's tokens and then its binding; the account and its sessions stay. These are
  // two statements, so they take effect together only inside a transaction.
  void ForgetDevice(const std::string& deviceId) override {
    Query(c_, "DELETE FROM tokens WHERE device_id = ?").Args(deviceId).Run();
    Query(c_, "DELETE FROM devices WHERE device_id = ?").Args(deviceId).Run();
  }

  // Progress means a purchase, or a session that has left step 0 or has a stored value, outfit or
  // pay. A session fresh from CreateSession does not count, and neither do the coins and points in
  // the account row. The CASE turns the condition into 1 or 0, because PostgreSQL would otherwise
  // return a boolean where Int expects a number.
  bool HoldsProgress(int64_t accountId) override {
    Query q(c_,
            "SELECT CASE WHEN EXISTS(SELECT 1 FROM purchases WHERE account_id = ?1) OR EXISTS(SELECT 1 FROM "
            "sessions s WHERE s.account_id = ?1 AND (s.step != 0 OR EXISTS(SELECT 1 FROM session_values v WHERE "
            "v.session_id = s.id) OR EXISTS(SELECT 1 FROM session_outfits o WHERE o.session_id = s.id) OR "
            "EXISTS(SELECT 1 FROM pays p WHERE p.session_id = s.id))) THEN 1 ELSE 0 END");
    q.Args(accountId);
    return q.Next() && q.Int(0) != 0;
  }

  // First step of a catalogue update: everything is marked retired, then each Upsert sets its own
  // row back to 0. With books 1 and 2 stored and 2 and 3 upserted afterwards, only 1 stays hidden.
  // Called after the upserts it would hide the whole catalogue. Rows are kept rather than deleted,
  // so ids held by sessions and positions still have their row.
  void RetireCatalogue() override {
    Query(c_, "UPDATE books SET retired = 1").Run();
    Query(c_, "UPDATE seasons SET retired = 1").Run();
    Query(c_, "UPDATE series SET retired = 1").Run();
  }

  // Inserts the book or replaces all its fields. Both branches set retired to 0, which brings back
  // a book that RetireCatalogue has just hidden. `position` is the sort key that Books uses.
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

  // Works as UpsertBook does; the conflict is on the id alone, so a season can move to another
  // book and keep its id.
  void UpsertSeason(const SeasonRow& s, int32_t position) override {
    Query q(c_,
            "INSERT INTO seasons(id, book_id, num, title, position, retired) VALUES(?,?,?,?,?,0) "
            "ON CONFLICT(id) DO UPDATE SET book_id = excluded.book_id, num = excluded.num, "
            "title = excluded.title, position = excluded.position, retired = 0");
    q.Args(s.id, s.bookId, s.num, s.title, position).Run();
  }

  // Also stores the document and its version, which are replaced together so that the version read
  // by SeriesFrom belongs to the stored text.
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

  // Adds one and returns the new number in a single statement, so two callers cannot be given the
  // same one. meta.value is text, hence the casts both ways: "9" becomes "10" and 10 is returned.
  // Without a content_version row nothing is updated and the result is 0.
  int64_t NextContentVersion() override {
    Query q(c_,
            "UPDATE meta SET value = CAST(CAST(value AS BIGINT) + 1 AS TEXT) WHERE key = 'content_version' "
            "RETURNING CAST(value AS BIGINT)");
    return q.Next() ? q.Int(0) : 0;
  }

  // Lists books that are not retired in catalogue order; the id settles equal positions so that
  // the order stays stable.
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

  // A retired season is reported as missing, just as SeasonsOf leaves it out.
  std::optional<SeasonRow> GetSeason(int32_t seasonId) override {
    Query q(c_, "SELECT id, book_id, num, title FROM seasons WHERE id = ? AND retired = 0");
    q.Args(seasonId);
    if (!q.Next()) return std::nullopt;
    return SeasonRow{q.Int32(0), q.Int32(1), q.Int32(2), q.Text(3)};
  }

  // Reads columns 0 to 8, which the queries in SeriesOf and GetSeries must select in exactly this
  // order. The document is not among them and stays empty unless the caller fills it.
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

  // withDocument chooses between two fixed statements, so the document text is fetched only on
  // request. It is selected last, as column 9, which leaves the columns that SeriesFrom reads in
  // place. A retired series gives nullopt either way.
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

  // Keeps one series per account and book; a later call replaces the earlier one.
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

  // May be repeated: a series that is already marked stays as it is.
  void MarkOpened(int64_t accountId, int32_t seriesId) override {
    Query q(c_, "INSERT INTO opened(account_id, series_id) VALUES(?,?) ON CONFLICT DO NOTHING");
    q.Args(accountId, seriesId).Run();
  }

  // Looks a session up by its account and series, where GetSession takes the session's own id.
  // Neither creates one; nullopt tells the caller to use CreateSession.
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

  // A new session starts at step 0 with no values, which HoldsProgress treats as nothing done yet.
  // Returns the new id, or 0 when no row came back.
  int64_t CreateSession(int64_t accountId, int32_t seriesId) override {
    Query q(c_, "INSERT INTO sessions(account_id, series_id, step) VALUES(?,?,0) RETURNING id");
    q.Args(accountId, seriesId);
    return q.Next() ? q.Int(0) : 0;
  }

  void SetSessionStep(int64_t sessionId, int32_t step) override {
    Query q(c_, "UPDATE sessions SET step = ? WHERE id = ?");
    q.Args(step, sessionId).Run();
  }

  // Each device has its own counter within a session. 0 also stands for a device with no stored
  // number, so the two cases cannot be told apart.
  int64_t ReportSeq(int64_t sessionId, const std::string& deviceId) override {
    Query q(c_, "SELECT seq FROM report_seqs WHERE session_id = ? AND device_id = ?");
    q.Args(sessionId, deviceId);
    return q.Next() ? q.Int(0) : 0;
  }

  // Stores the number as given, even if it is lower than the present one; the caller has to
  // compare it with ReportSeq first.
  void SetReportSeq(int64_t sessionId, const std::string& deviceId, int64_t seq) override {
    Query q(c_,
            "INSERT INTO report_seqs(session_id, device_id, seq) VALUES(?,?,?) "
            "ON CONFLICT(session_id, device_id) DO UPDATE SET seq = excluded.seq");
    q.Args(sessionId, deviceId, seq).Run();
  }

  // The map sorts by variable id, so the query needs no ORDER BY.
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

  // Removes the values only; the session's step, outfits and pays stay as they are.
  void ClearSessionValues(int64_t sessionId) override {
    Query q(c_, "DELETE FROM session_values WHERE session_id = ?");
    q.Args(sessionId).Run();
  }

  // Outfits come back in the order they were added. The text is static for the same reason as in
  // KeepNewestTokens: its address is the key of the prepared statement.
  std::vector<OwnedOutfit> Outfits(int64_t sessionId) override {
    static const std::string sql =
        InInsertionOrder("SELECT var_id, value, title FROM session_outfits WHERE session_id = ? ORDER BY {order}");
    Query q(c_, sql.c_str());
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

  // When the insert conflicts with a stored outfit, the old row stays, including its title.
  void AddOutfit(int64_t sessionId, const OwnedOutfit& o) override {
    Query q(c_, "INSERT INTO session_outfits(session_id, var_id, value, title) VALUES(?,?,?,?) ON CONFLICT DO NOTHING");
    q.Args(sessionId, o.varId, o.value, o.title).Run();
  }

  std::vector<Pays> PaysOf(int64_t sessionId) override {
    static const std::string sql =
        InInsertionOrder("SELECT step, var_id, value FROM pays WHERE session_id = ? ORDER BY {order}");
    Query q(c_, sql.c_str());
    q.Args(sessionId);
    std::vector<Pays> out;
    while (q.Next()) out.push_back(Pays{q.Int32(0), q.Int32(1), q.Int32(2)});
    return out;
  }

  // A pay is matched on step, variable and value together, so the same variable with another
  // value, or at another step, is a different pay.
  bool HasPay(int64_t sessionId, const Pays& p) override {
    Query q(c_, "SELECT 1 FROM pays WHERE session_id = ? AND step = ? AND var_id = ? AND value = ?");
    q.Args(sessionId, p.Step, p.VarId, p.Value);
    return q.Next();
  }

  // A repeated pay that conflicts with the stored row is ignored, so recording it again neither
  // fails nor adds a second one.
  void AddPay(int64_t sessionId, const Pays& p) override {
    Query q(c_, "INSERT INTO pays(session_id, step, var_id, value) VALUES(?,?,?,?) ON CONFLICT DO NOTHING");
    q.Args(sessionId, p.Step, p.VarId, p.Value).Run();
  }

  std::optional<PurchaseRecord> GetPurchase(const std::string& transactionId) override {
    Query q(c_,
            "SELECT transaction_id, account_id, product_id, coins, points, at, report FROM purchases "
            "WHERE transaction_id = ?");
    q.Args(transactionId);
    if (!q.Next()) return std::nullopt;
    // Filled by position, so the SELECT list must keep the order of PurchaseRecord's fields.
    return PurchaseRecord{q.Text(0), q.Int(1), q.Text(2), q.Int32(3), q.Int32(4), q.Int(5), q.Text(6)};
  }

  // Has no conflict clause, so a repeated transaction is not quietly skipped; look it up with
  // GetPurchase before inserting and crediting.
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

  // Keeps the `keep` failures with the highest ids of this account: ids 4, 7 and 9 with keep = 2
  // leave 7 and 9. A keep of 0 removes them all. Insert the new failure first, so that it is
  // counted among those kept.
  void KeepNewestPurchaseFailures(int64_t accountId, int32_t keep) override {
    Query q(c_,
            "DELETE FROM purchase_failures WHERE account_id = ?1 AND id NOT IN "
            "(SELECT id FROM purchase_failures WHERE account_id = ?1 ORDER BY id DESC LIMIT ?2)");
    q.Args(accountId, keep).Run();
  }

  // Counts the stored rows, so failures already removed by KeepNewestPurchaseFailures are not
  // included.
  int32_t PurchaseFailureCount(int64_t accountId) override {
    Query q(c_, "SELECT COUNT(*) FROM purchase_failures WHERE account_id = ?");
    q.Args(accountId);
    return q.Next() ? q.Int32(0) : 0;
  }

  void InsertClientLog(int64_t accountId, const ClientLogRow& log) override {
    Query q(c_, "INSERT INTO client_logs(account_id, device_id, at, text) VALUES(?,?,?,?)");
    q.Args(accountId, log.deviceId, log.at, log.text).Run();
  }

  // Trims by id in the same way as the purchase failures. The limit is per account, so all its
  // devices share it.
  void KeepNewestClientLogs(int64_t accountId, int32_t keep) override {
    Query q(c_,
            "DELETE FROM client_logs WHERE account_id = ?1 AND id NOT IN "
            "(SELECT id FROM client_logs WHERE account_id = ?1 ORDER BY id DESC LIMIT ?2)");
    q.Args(accountId, keep).Run();
  }

  // Oldest first, the reverse of the order in which KeepNewestClientLogs picks the rows to keep.
  std::vector<ClientLogRow> ClientLogsOf(int64_t accountId) override {
    Query q(c_, "SELECT at, device_id, text FROM client_logs WHERE account_id = ? ORDER BY id");
    q.Args(accountId);
    std::vector<ClientLogRow> out;
    while (q.Next()) out.push_back(ClientLogRow{q.Int(0), q.Text(1), q.Text(2)});
    return out;
  }

 private:
  // The statement with {order} replaced by the driver's insertion-order column.
  static std::string InInsertionOrder(std::string sql) {
    const std::string mark = "{order}";
    // Replaces every mark, since KeepNewestTokens has three. The search resumes at the replaced
    // spot, so the loop ends as long as the column name does not itself contain the mark.
    for (auto at = sql.find(mark); at != std::string::npos; at = sql.find(mark, at))
      sql.replace(at, mark.size(), Driver::kInsertionOrder);
    return sql;
  }

  Connection& c_;
};

// The connections a store hands out, one request at a time.
template <class Connection>
class ConnectionPool {
 public:
  // all_ takes ownership while idle_ gets a plain pointer to the same connection. No lock is taken
  // and no waiter is woken, so fill the pool before the first Lease.
  void Add(std::unique_ptr<Connection> c) {
    idle_.push_back(c.get());
    all_.push_back(std::move(c));
  }
  // Destroys the connections, so no Lease may be alive: it would be left with a dangling pointer
  // and put it back into idle_.
  void Clear() {
    idle_.clear();
    all_.clear();
  }

  // A connection for as long as the lease lives; it waits while every one is in use.
  class Lease {
   public:
    // Blocks until a connection is idle. A thread that already holds the only connection and asks
    // for a second Lease waits forever.
    explicit Lease(ConnectionPool& pool) : pool_(pool), c_(pool.Acquire()) {}
    ~Lease() { pool_.Release(c_); }
    // A copy would release the same connection twice, and two threads could then be given it at
    // once.
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Connection& operator*() const { return *c_; }
    Connection* operator->() const { return c_; }

   private:
    ConnectionPool& pool_;
    Connection* c_;
  };

 private:
  Connection* Acquire() {
    std::unique_lock lock(mutex_);
    // The condition is checked again after each wake-up, as a wait may end for no reason or
    // another thread may have taken the connection first.
    cv_.wait(lock, [this] { return !idle_.empty(); });
    // Takes the connection returned last, so under light load the same few are reused along with
    // their prepared statements.
    Connection* c = idle_.back();
    idle_.pop_back();
    return c;
  }

  void Release(Connection* c) {
    {
      std::lock_guard lock(mutex_);
      idle_.push_back(c);
    }
    // One connection came back, so one waiter is enough. The lock is already released, which lets
    // that thread go on without blocking on it.
    cv_.notify_one();
  }

  // Guards idle_ in Acquire and Release.
  std::mutex mutex_;
  std::condition_variable cv_;
  // Connections not on lease; the pointers are owned by all_.
  std::vector<Connection*> idle_;
  // Every connection of the pool, leased or not, which keeps them alive until Clear or the pool's
  // end.
  std::vector<std::unique_ptr<Connection>> all_;
};

}  // namespace fw::gs
