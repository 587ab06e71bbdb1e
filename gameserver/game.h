#pragma once
// The game's rules, one operation per endpoint, independent of HTTP. The server is authoritative:
// balances, prices and progress come from the store and the series documents, never from the
// figures a client reports.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "server_settings.h"
#include "store.h"
#include "story_carry.h"
#include "wire/list_story.h"
#include "wire/products.h"

namespace fw {
struct IdentityAssertion;
}  // namespace fw

namespace fw::gs {

// What a series document allows a report: the ways on from each step and the outfits on sale.
struct StoryRules;

// The server's notion of now, in Unix seconds.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t Now() = 0;
};

class SystemClock final : public Clock {
 public:
  int64_t Now() override;
};

// Reads the time from a file on every call (a test hook); falls back to the system clock when the
// file holds no number.
class FileClock final : public Clock {
 public:
  explicit FileClock(std::string path) : path_(std::move(path)) {}
  int64_t Now() override;

 private:
  std::string path_;
};

struct Reply {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  Reply() = default;
  Reply(int status, std::string body, Headers headers = {})
      : status(status), body(std::move(body)), headers(std::move(headers)) {}

  int status = 200;
  std::string body;
  // Extra response headers (Retry-After on a 429), sent as they stand.
  Headers headers;
};

// A refusal: the transaction is rolled back and the client gets {"error": message}, with the
// headers given (Retry-After on a 429).
class ApiError : public std::runtime_error {
 public:
  ApiError(int status, const std::string& message, Reply::Headers headers = {})
      : std::runtime_error(message), status_(status), headers_(std::move(headers)) {}
  int status() const { return status_; }
  const Reply::Headers& headers() const { return headers_; }

 private:
  int status_;
  Reply::Headers headers_;
};

// Token buckets of the writing calls, one per account: `burst` calls at once, then `perMinute`.
// Kept in memory on the steady clock (a restart or a step of the wall clock forgives nothing
// that matters: the limit only keeps one account from flooding the disk).
class WriteLimiter {
 public:
  WriteLimiter(int32_t burst, double perMinute) : burst_(burst), perSecond_(perMinute / 60.0) {}
  // 0 when the call may go ahead (it is counted), else the whole seconds until it may.
  int64_t Take(int64_t accountId);

 private:
  struct Bucket {
    double tokens = 0;
    double at = 0;  // steady seconds of the last refill
  };
  double burst_, perSecond_;
  std::mutex mutex_;
  std::map<int64_t, Bucket> buckets_;
};

// The body of a refusal with this status and message ({"message":"Unauthenticated."} for 401).
std::string ErrorBody(int status, const std::string& message);

class Game {
 public:
  Game(Store& store, const ServerSettings& settings, Clock& clock);

  // The https base of picture URLs (known only once the port is bound when it is 0).
  void SetPublicBase(const std::string& base) { publicBase_ = base; }
  // Readiness: whether the database answers now.
  bool DatabaseReady() { return store_.Ready(); }

  Reply GetToken(const std::string& deviceId);
  // Whether the token is one the server issued and still honours (a read; no account is touched).
  bool TokenValid(const std::string& token);
  Reply GetPlayerData(const std::string& token);
  Reply GetBooks(const std::string& token);
  Reply StartSerie(const std::string& token, const std::string& seriesId);
  Reply ResetSerie(const std::string& token, const std::string& bookId, const std::string& seasonNum,
                   const std::string& seriesNum);
  Reply GetStory(const std::string& token, const std::string& seriesId);
  Reply SaveChoice(const std::string& token, const std::string& data, const std::string& seq = "");
  Reply PayOutfit(const std::string& token, const std::string& data);
  Reply BuyOffer(const std::string& token, const std::string& data);
  Reply AddPoint(const std::string& token, const std::string& count);
  Reply AddCoins(const std::string& token, const std::string& count);
  // provider "g" or "f"
  Reply LinkIdentity(const std::string& token, const std::string& provider, const std::string& assertion);
  Reply RestoreIdentity(const std::string& token, const std::string& provider, const std::string& assertion);

  // The reader's log sent from the browser (no mail there): kept per account, cut to its newest
  // kClientLogBytes, the account's newest kClientLogsKept; clientLogBurst at once, then
  // clientLogsPerHour.
  Reply ClientLog(const std::string& token, const std::string& text);
  static constexpr std::size_t kClientLogBytes = 256 * 1024;
  static constexpr int32_t kClientLogsKept = 20;

  // Operator commands. They throw ApiError(404) for an unknown device.
  std::string ShowPlayer(const std::string& deviceId);
  std::string Grant(const std::string& deviceId, int32_t coins, int32_t points);
  // The logs of the device's account, oldest first, each under a line naming its time and sender.
  std::string ShowClientLogs(const std::string& deviceId);

  const ServerSettings& settings() const { return settings_; }
  const std::string& publicBase() const { return publicBase_; }

 private:
  struct CachedStory {
    int64_t version = -1;
    std::shared_ptr<const ListStory> story;
    std::shared_ptr<const StoryRules> rules;
    std::string served;  // with absolute picture URLs
  };

  TokenOwner Authenticate(Tx& tx, const std::string& token);
  // Counts a writing call of the account; 429 with Retry-After when it comes too fast. `counted`
  // (false before the write) keeps a write that PostgreSQL runs again after a lost race from
  // being counted again.
  void Throttle(int64_t accountId, bool& counted);
  AccountRow AccountOf(Tx& tx, int64_t accountId);
  int32_t VideoIn(const AccountRow& account, int64_t now) const;
  int32_t StarIn(const AccountRow& account, int64_t now) const;
  // The account of the token's owner (401 for an unknown token).
  AccountRow AccountOfToken(Tx& tx, const std::string& token);
  // A session of the account, its series and the series' story (404 for an unknown session or
  // one of another account).
  struct SessionInPlay {
    SessionRow session;
    SeriesRow series;
    std::shared_ptr<const CachedStory> cached;
  };
  SessionInPlay SessionOf(Tx& tx, const AccountRow& account, int64_t sessionId);
  // Takes the price in hearts (402 when they do not cover it); free for an account with free hearts.
  static void Charge(Tx& tx, AccountRow& account, int32_t cost);
  // Refuses a report that moves past a paid step not paid for (402) or to a step that cannot
  // follow the saved one (409), or that wears an outfit on sale that is not owned (402).
  static void CheckReport(Tx& tx, const AccountRow& account, const SessionInPlay& play, const SaveState& report);
  // The verified identity of the assertion; a bad token is refused (401) before a bad
  // assertion (403).
  // The public keys that verify now: the current one first, then the retired ones still in grace.
  std::vector<std::string> KeysNow(bool store, int64_t now) const;
  IdentityAssertion VerifiedIdentity(const std::string& token, const std::string& provider,
                                     const std::string& assertion);
  std::shared_ptr<const CachedStory> Story(Tx& tx, const SeriesRow& series);
  void OpenSeries(Tx& tx, AccountRow& account, const SeriesRow& series);
  ::fw::StartSerie SessionAnswer(Tx& tx, const AccountRow& account, const SessionRow& session, const SeriesRow& series,
                                 const ListStory& story);
  int32_t StatusFor(Tx& tx, int64_t accountId, const SeriesRow& series);
  void AdvancePosition(Tx& tx, int64_t accountId, const SeriesRow& series);
  Reply StartOrReset(const std::string& token, const std::function<SeriesRow(Tx&)>& find, bool reset);
  // Calls fn for each of the account's sessions of the other series of the book of `series` (only
  // those earlier in the book's order when `before`), in the order they were started.
  void ForOtherSessionsOfBook(Tx& tx, int64_t accountId, const SeriesRow& series, bool before,
                              const std::function<void(const SessionRow&, const ListStory&)>& fn);
  // The options bought in the other series of the book.
  tool::CarriedState OutfitsOfBook(Tx& tx, int64_t accountId, const SeriesRow& series);
  // A first start or a restart: the session's values begin with what the book's series before it
  // carry (the latest session wins). Outfits owned anywhere in the book are listed by SessionAnswer.
  void StartFromCarried(Tx& tx, int64_t accountId, int64_t sessionId, const SeriesRow& series, const ListStory& story);
  // Whether the option was bought in another series of the book (matched by Set and Name).
  bool BoughtInBook(Tx& tx, int64_t accountId, const SeriesRow& series, const ListStory& story, int32_t varId,
                    const std::string& value);
  int64_t Today(int64_t now) const;

  Store& store_;
  ServerSettings settings_;
  Clock& clock_;
  WriteLimiter limiter_;
  WriteLimiter logLimiter_;
  std::string publicBase_;
  std::mutex cacheMutex_;
  std::map<int32_t, std::shared_ptr<const CachedStory>> cache_;
};

}  // namespace fw::gs
