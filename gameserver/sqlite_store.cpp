// SQLite backend: WAL, foreign keys, numbered migrations, bound parameters only.
//
// Durability: synchronous=FULL by default, so a commit is on disk (WAL fsync) before the answer
// leaves, even across a power cut; NORMAL would only survive a crash of the process.
// Concurrency: a pool of connections for readers, which run in parallel on WAL snapshots, and one
// connection for writers, whose writes are grouped into shared transactions (one sync for all the
// writes that arrive together); a busy handler waits for other processes such as
// `fablewick-server player grant`. SQLite's memory statistics are off: their global mutex was the
// server's busiest lock.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "metrics.h"
#include "platform/log.h"
#include "sql_tx.h"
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
    // 4: logs the reader sends from the browser
    R"sql(
CREATE TABLE client_logs(
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  device_id TEXT NOT NULL,
  at INTEGER NOT NULL,
  text TEXT NOT NULL);
CREATE INDEX client_logs_by_account ON client_logs(account_id, id);
)sql",
};

[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
  std::string text = "sqlite: " + what + ": " + (db ? sqlite3_errmsg(db) : "no database");
  // Locked by another process past the wait: nothing changed, and a moment later it may pass.
  if (db && (sqlite3_errcode(db) == SQLITE_BUSY || sqlite3_errcode(db) == SQLITE_LOCKED)) throw StoreUnavailable(text);
  throw std::runtime_error(text);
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

struct SqliteDriver {
  using Connection = gs::Connection;
  using Query = gs::Query;
  static constexpr const char* kInsertionOrder = "rowid";
};
using SqliteTx = SqlTx<SqliteDriver>;

class SqliteStore final : public Store {
 public:
  SqliteStore(const std::filesystem::path& file, const std::string& synchronous, int readers) {
    writer_ = Open(file, synchronous, true, &stopping_);
    for (int i = 0; i < std::max(1, readers); ++i) readers_.Add(Open(file, synchronous, false, &stopping_));
  }

  ~SqliteStore() override {
    // A clean close checkpoints the WAL into the database file.
    readers_.Clear();
    writer_.reset();
  }

  void Read(const std::function<void(Tx&)>& fn) override {
    ConnectionPool<Connection>::Lease c(readers_);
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
  // first of them runs all of them in one transaction with one sync; each write is answered once
  // that commit is durable. A savepoint per write keeps a refused write from undoing the others.
  // Each waiter sleeps on its own condition variable and is woken alone, either because its
  // commit is done or because it leads the next one: waking every waiter at each commit made the
  // context switches cost more than the writes.
  void Write(const std::function<void(Tx&)>& fn) override {
    PendingWrite me;
    me.fn = &fn;
    std::unique_lock lock(groupMutex_);
    queue_.push_back(&me);
    if (committing_) me.wake.wait(lock, [&] { return me.done || me.leads; });
    if (!me.done) {
      committing_ = true;
      std::vector<PendingWrite*> group;
      group.swap(queue_);
      lock.unlock();
      CommitGroup(group);
      metrics::CountCommitGroup(group.size());
      lock.lock();
      // Notified under the lock: a waiter that sees `done` returns and takes its variable with it.
      for (PendingWrite* w : group) {
        w->done = true;
        if (w != &me) w->wake.notify_one();
      }
      if (queue_.empty()) {
        committing_ = false;
      } else {
        queue_.front()->leads = true;
        queue_.front()->wake.notify_one();
      }
    }
    if (me.error) std::rethrow_exception(me.error);
  }

 private:
  struct PendingWrite {
    const std::function<void(Tx&)>* fn = nullptr;
    std::exception_ptr error;
    bool done = false;
    bool leads = false;  // runs the next commit for everything queued by then
    std::condition_variable wake;
  };

  void Stopping() override { stopping_ = true; }

  // Waits for a lock another process holds: up to 10 s while serving, 1 s once the server stops
  // (its last writes and the closing checkpoint then give up rather than hold the stop).
  static int WaitForLock(void* stopping, int count) {
    const int limitMs = static_cast<const std::atomic<bool>*>(stopping)->load() ? 1000 : 10000;
    if (count * 5 >= limitMs) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 1;
  }

  static std::unique_ptr<Connection> Open(const std::filesystem::path& file, const std::string& synchronous,
                                          bool migrate, std::atomic<bool>* stopping) {
    auto c = std::make_unique<Connection>();
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.c_str(), &c->db, flags, nullptr) != SQLITE_OK) Fail(c->db, "open " + file.string());
    sqlite3_busy_handler(c->db, &WaitForLock, stopping);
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
      Log("sqlite: applied migration " + std::to_string(i + 1));
    }
  }

  std::unique_ptr<Connection> writer_;
  std::atomic<bool> stopping_{false};
  std::mutex groupMutex_;
  std::vector<PendingWrite*> queue_;
  bool committing_ = false;

  ConnectionPool<Connection> readers_;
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

bool CopySqliteDatabase(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
  sqlite3* source = nullptr;
  sqlite3* target = nullptr;
  auto fail = [&](sqlite3* db, const std::string& what) {
    error = what + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    return false;
  };
  bool ok = false;
  if (sqlite3_open_v2(from.c_str(), &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ok = fail(source, "cannot open " + from.string());
  } else if (sqlite3_open_v2(to.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    ok = fail(target, "cannot open " + to.string());
  } else {
    // The server may be writing meanwhile: the copy waits for its locks, page by page.
    sqlite3_busy_timeout(source, 5000);
    sqlite3_busy_timeout(target, 5000);
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    if (!backup) {
      ok = fail(target, "cannot copy into " + to.string());
    } else {
      int rc = SQLITE_OK;
      for (int waits = 0; waits < 500;) {
        rc = sqlite3_backup_step(backup, 256);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
          ++waits;
          sqlite3_sleep(20);
        } else if (rc != SQLITE_OK) {
          break;
        }
      }
      sqlite3_backup_finish(backup);
      ok = rc == SQLITE_DONE || fail(target, "cannot copy " + from.string() + " into " + to.string());
    }
  }
  sqlite3_close(source);
  sqlite3_close(target);
  return ok;
}

}  // namespace fw::gs
