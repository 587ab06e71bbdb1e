#include "game.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <limits>
#include <set>
#include <unordered_map>

#include "content.h"
#include "platform/decimal.h"
#include "story/out_parser.h"
#include "story/text_util.h"
#include "wire/receipt.h"

namespace fw::gs {

namespace {

// The error body for statuses other than 401; see ErrorBody.
struct ErrorAnswer {
  std::string error;
  FW_RECORD(ErrorAnswer, error)
};

// A numbered report at or below the last one applied for its session from this installation: a
// repeat whose first answer was lost, or one whose number went back. Taken, not applied.
struct NotAppliedAnswer {
  std::string message = "not applied";
  int64_t lastSeq = 0;
  FW_RECORD(NotAppliedAnswer, message, lastSeq)
};

// Serves both as the "OK" of a request that returns no data and, with another text, as the body of
// a 401.
struct MessageAnswer {
  std::string message = "OK";
  FW_RECORD(MessageAnswer, message)
};

// The answer to restoreplayer; `replaced` tells what became of this device's own account: "none"
// (it was the linked one), "linked" (kept, reachable through its own linked identity) or "empty"
// (it held nothing).
struct RestoreAnswer {
  std::string message = "OK";
  std::string replaced;
  FW_RECORD(RestoreAnswer, message, replaced)
};

struct PlayerSession {
  int32_t SerieId = 0;
  int32_t SessionId = 0;
  int32_t Step = 0;
  std::map<std::string, std::string> Values;  // the session's variables by id
  FW_RECORD(PlayerSession, SerieId, SessionId, Step, Values)
};

// What ShowPlayer prints about the account behind a device.
struct PlayerReport {
  std::string device;
  int32_t account = 0;
  int32_t coins = 0;
  int32_t points = 0;
  int32_t dayInRow = 0;
  int32_t coinsFree = 0;
  int32_t pointsFree = 0;
  int32_t purchaseFailures = 0;
  std::vector<PlayerSession> sessions;
  FW_RECORD(PlayerReport, device, account, coins, points, dayInRow, coinsFree, pointsFree, purchaseFailures, sessions)
};

// The reasons BuyOffer accepts. "Unknown" is the odd one out: it marks a report that carries a
// receipt to be credited, while the others are stored as failures.
constexpr const char* kFailureReasons[] = {
    "PurchasingUnavailable", "ExistingPurchasePending", "ProductUnavailable",   "SignatureInvalid",
    "UserCancelled",         "PaymentDeclined",         "DuplicateTransaction", "Unknown"};

template <class T>
std::string Answer(const T& record) {
  return ToJsonText(record);
}

std::string Ok() { return Answer(MessageAnswer{}); }

// The count of a grant request (422 for anything but a decimal number).
int32_t CountOf(const std::string& text) {
  auto count = ParseDecimal32(text);
  if (!count) throw ApiError(422, "count must be an integer (decimal digits, no sign but '-', no leading zero)");
  return *count;
}

int32_t IdFromPath(const std::string& text, const char* what) {
  auto id = ParseDecimal32(text);
  if (!id || *id <= 0) throw ApiError(404, std::string("unknown ") + what);
  return *id;
}

// Callers add in 64 bits and narrow here, so a sum cannot wrap: 2147483000 + 1000 ends at
// 2147483647, and a negative balance ends at 0.
int32_t Saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, 0, std::numeric_limits<int32_t>::max()));
}

// Tokens are stored and looked up by this hash, so the store does not hold the token text that a
// client sends.
std::string Sha256Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  return HexOf(digest, size);
}

// Throws when the generator fails, because a token built from unfilled bytes could be guessed.
std::string NewToken() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for a token");
  return HexOf(bytes, sizeof bytes);
}

// Parses without a log line: the text is the client's and may hold anything, line breaks included.
std::optional<Json> ParseQuietly(std::string_view text) { return ReadJson(text).value; }

// Where a value of the client's JSON does not have the type of the record's field:
// "Variables[0].Value must be a string"; "" when every key present has its field's type.
// Keys the record does not know are ignored, as the reader's own records ignore them.
template <class T>
std::string WrongType(const Json& j, const std::string& path) {
  // path is empty only at the top, where the message speaks of "data"; deeper down it grows as
  // "Variables", "Variables[0]", "Variables[0].Value".
  auto wrong = [&path](const char* what) { return (path.empty() ? "data" : path) + " must be " + what; };
  if constexpr (JsonRecord<T>) {
    if (!j.is_object()) return wrong("an object");
    std::string found;
    // A scratch record: VisitFields passes its fields so that their C++ types can be read, and
    // their values are not used.
    T record{};
    T::VisitFields(record, [&](const char* key, auto& field) {
      auto it = j.find(key);
      // The visit cannot be broken off, so after the first fault the remaining fields are skipped.
      // A missing key is accepted and leaves the field's default; a key holding null is not
      // missing and fails its type check.
      if (!found.empty() || it == j.end()) return;
      found = WrongType<std::decay_t<decltype(field)>>(*it, path.empty() ? std::string(key) : path + "." + key);
    });
    return found;
  } else if constexpr (json_detail::IsVector<T>::value) {
    if (!j.is_array()) return wrong("an array");
    for (std::size_t i = 0; i < j.size(); ++i)
      if (auto found = WrongType<typename T::value_type>(j[i], path + "[" + std::to_string(i) + "]"); !found.empty())
        return found;
    return "";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return j.is_string() ? "" : wrong("a string");
  } else if constexpr (std::is_same_v<T, bool>) {
    return j.is_boolean() ? "" : wrong("true or false");
  } else if constexpr (std::is_integral_v<T>) {
    bool fits = (j.is_number_integer() && j.get<int64_t>() >= std::numeric_limits<T>::min() &&
                 j.get<int64_t>() <= std::numeric_limits<T>::max()) ||
                (j.is_number_unsigned() && j.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<T>::max()));
    return fits ? "" : wrong("a whole number in range");
  } else if constexpr (std::is_floating_point_v<T>) {
    return j.is_number() ? "" : wrong("a number");
  } else {
    static_assert(sizeof(T) == 0, "no type check for this field");
  }
}

template <class T>
T ParseData(const std::string& data) {
  if (data.empty()) throw ApiError(422, "form field \"data\" is missing");
  JsonResult parsed = ReadJson(data);
  if (!parsed.value) throw ApiError(422, "form field \"data\" is not well-formed JSON: " + parsed.error);
  auto& json = parsed.value;
  if (!json->is_object()) throw ApiError(422, "form field \"data\" is not a JSON object");
  if (std::string wrong = WrongType<T>(*json, ""); !wrong.empty()) throw ApiError(422, wrong);
  T record{};
  FromJson(*json, record);
  return record;
}

// Failure reports are kept for support only: every text of one is cut to this many bytes.
constexpr std::size_t kReportTextBytes = 512;
// and an account keeps this many of them.
constexpr int32_t kFailureReportsKept = 100;

// The text cut to at most maxBytes, at a character boundary.
std::string CutText(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // Steps back over UTF-8 continuation bytes (10xxxxxx), so no character is split. For the bytes
  // 61 C3 A9 cut to 2, the byte at index 2 is a continuation, the one at index 1 is not, and one
  // byte is kept.
  std::size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Takes a copy, so the caller's item keeps its full texts. BuyOffer depends on that: the receipt
// in message must be verified uncut.
PurchaseItem CutReport(PurchaseItem item) {
  for (std::string* text : {&item.id, &item.trId, &item.isoCurrencyCode, &item.localizedDescription,
                            &item.localizedTitle, &item.message, &item.reason})
    *text = CutText(*text, kReportTextBytes);
  return item;
}

// The pointer leads into story and is valid only as long as that story is alive and unchanged.
const Variable* FindVariable(const ListStory& story, int32_t id) {
  for (const auto& v : story.Variables)
    if (v.Id == id) return &v;
  return nullptr;
}

}  // namespace

struct StoryRules {
  // Indices into Steps: where the reader's cursor may go from each step.
  std::vector<std::vector<std::size_t>> next;
  std::unordered_map<int32_t, std::size_t> indexOf;
  // Per outfit variable: the values sold in a dressing room and never given away (not offered
  // free, not the starting outfit, not put on by a step's effects).
  std::map<int32_t, std::set<int64_t>> sold;
  std::set<int32_t> outfitVariables;
  // Per outfit variable: the digits of its pictures' names as the reader writes them ("01" for
  // "emotion0face1"), which a report may hold although they are not plain decimal numbers.
  std::map<int32_t, std::set<std::string>> pictureDigits;
};

namespace {

// An outfit's number as a document names it: the digits of the text joined ("dress02" -> 2).
std::optional<int64_t> OutfitNumber(const std::string& text) {
  std::string digits = story_text::Digits(text);
  if (digits.empty()) return std::nullopt;
  const std::size_t first = digits.find_first_not_of('0');
  return ParseDecimal(first == std::string::npos ? "0" : std::string_view(digits).substr(first));
}

// Whether some reader, an older one included, could take the text for a number: white space, a
// sign and digits. Such a text that is not a plain decimal number is refused, since the two sides
// might read it differently; text with letters is no number to anyone.
bool LooksLikeANumber(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  if (b < e && (text[b] == '+' || text[b] == '-')) ++b;
  if (b == e) return false;
  for (std::size_t i = b; i < e; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// The number of an outfit value in a report or a session: the digits of one of the variable's
// pictures, or a plain decimal number; nullopt for text that names no number to anyone, and
// `refused` for text that looks like a number the two sides might read differently.
std::optional<int64_t> ReportedOutfitNumber(const StoryRules& rules, int32_t varId, const std::string& text,
                                            bool& refused) {
  refused = false;
  if (auto pictures = rules.pictureDigits.find(varId);
      pictures != rules.pictureDigits.end() && pictures->second.count(text))
    return OutfitNumber(text);
  auto number = ParseDecimal(text);
  refused = !number && LooksLikeANumber(text);
  return number;
}

std::shared_ptr<const StoryRules> RulesOf(const ListStory& story) {
  auto rules = std::make_shared<StoryRules>();
  const auto& steps = story.Steps;
  for (std::size_t i = 0; i < steps.size(); ++i) rules->indexOf.try_emplace(steps[i].Id, i);
  // The reader's lookup of a step id: 0 is the first step, an unknown id the last one.
  auto cursorOf = [&](int32_t id) -> std::size_t {
    if (id == 0 || steps.empty()) return 0;
    auto it = rules->indexOf.find(id);
    return it != rules->indexOf.end() ? it->second : steps.size() - 1;
  };
  rules->next.resize(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    for (int32_t id : steps[i].Conns) rules->next[i].push_back(cursorOf(id));
    // A branch whose conditions choose nothing sends the cursor to the first step; one with a
    // follower without a condition always chooses something, so it has no way back.
    if (steps[i].Conns.size() >= 2) {
      bool allConditional = true;
      for (int32_t id : steps[i].Conns) allConditional = allConditional && !steps[cursorOf(id)].In.empty();
      if (allConditional) rules->next[i].push_back(0);
    }
  }

  std::map<int32_t, std::set<int64_t>> given;
  for (const auto& v : story.Variables) {
    if (v.Set.find("Outfit") == std::string::npos) continue;
    rules->outfitVariables.insert(v.Id);
    for (const auto& image : v.Images)
      if (std::string digits = story_text::Digits(image.Name); !digits.empty())
        rules->pictureDigits[v.Id].insert(digits);
    if (auto n = OutfitNumber(v.Default)) given[v.Id].insert(*n);
    if (!v.Images.empty())
      if (auto n = OutfitNumber(v.Images.front().Name)) given[v.Id].insert(*n);
  }
  for (const auto& step : steps) {
    for (const auto& o : step.Outfits) (o.Cost > 0 ? rules->sold : given)[o.VarId].insert(o.Value);
    const OutParser effects(step.Out);
    for (const auto& effect : effects.getOutChanges()) {
      if (effect.ClassKey.find("Outfit") == std::string::npos) continue;
      for (const auto& v : story.Variables)
        if (v.Set == effect.ClassKey && v.Name == effect.VarKey)
          if (auto n = OutfitNumber(effect.Value)) given[v.Id].insert(*n);
    }
  }
  for (auto& [varId, values] : rules->sold)
    for (int64_t n : given[varId]) values.erase(n);
  return rules;
}

}  // namespace

// A token bucket per account: it holds up to burst_ tokens, refills with time, and a write costs
// one. Returns 0 when a token was taken, else the seconds to wait. A burst_ of 0 or less turns the
// limit off.
int64_t WriteLimiter::Take(int64_t accountId) {
  if (burst_ <= 0) return 0;
  // The steady clock, so that setting the system time neither fills nor drains a bucket.
  const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  std::lock_guard lock(mutex_);
  if (buckets_.size() > 100000) {
    // Forget the accounts whose buckets have filled again: they start full anyway.
    for (auto it = buckets_.begin(); it != buckets_.end();)
      it = it->second.tokens + (now - it->second.at) * perSecond_ >= burst_ ? buckets_.erase(it) : std::next(it);
  }
  // An account seen for the first time starts with a full bucket, whose refill below adds nothing
  // as its time is now.
  auto [it, fresh] = buckets_.try_emplace(accountId, Bucket{burst_, now});
  Bucket& b = it->second;
  b.tokens = std::min(burst_, b.tokens + (now - b.at) * perSecond_);
  b.at = now;
  if (b.tokens >= 1) {
    b.tokens -= 1;
    return 0;
  }
  // Rounded up, so that a token is there when the wait ends: with 0.2 tokens and 0.5 per second,
  // 0.8 / 0.5 = 1.6 gives 2. It stays at 1 or more because 0 means success.
  return std::max<int64_t>(1, static_cast<int64_t>(std::ceil((1 - b.tokens) / perSecond_)));
}

int64_t SystemClock::Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Reads the file at each call, so changing the number in it moves the server's time while it runs.
// A missing file or one without a number gives the system time.
int64_t FileClock::Now() {
  std::ifstream in(path_);
  long long value = 0;
  if (in >> value) return value;
  return SystemClock().Now();
}

// A 401 has the same body whatever the message, so it does not tell why a token was refused.
std::string ErrorBody(int status, const std::string& message) {
  if (status == 401) return Answer(MessageAnswer{"Unauthenticated."});
  return Answer(ErrorAnswer{message});
}

Game::Game(Store& store, const ServerSettings& settings, Clock& clock)
    : store_(store),
      settings_(settings),
      clock_(clock),
      limiter_(settings.writeBurst, settings.writesPerMinute),
      logLimiter_(settings.clientLogBurst, settings.clientLogsPerHour / 60.0),
      publicBase_(settings.publicBase) {}

// Takes one token of the account's rate limit, or throws 429 with the wait in Retry-After. The
// limiter lives outside the store, so without counted a Write that runs again would use up a
// second token for the same request.
void Game::Throttle(int64_t accountId, bool& counted) {
  if (counted) return;
  if (int64_t wait = limiter_.Take(accountId))
    throw ApiError(429, "too many requests; try again in " + std::to_string(wait) + " s",
                   {{"Retry-After", std::to_string(wait)}});
  counted = true;
}

// The number of the calendar day, shifted by the server's dayOffset in seconds. Division in C++
// rounds towards zero, so negative times are moved first: -1 gives (-1 - 86399) / 86400 = -1,
// where plain division would give 0 and join two days.
int64_t Game::Today(int64_t now) const {
  int64_t local = now + settings_.dayOffset;
  return local >= 0 ? local / 86400 : (local - 86399) / 86400;
}

// Finds who holds a token. The length is limited before hashing, so an oversized header costs
// little. Malformed, unknown and expired tokens get the same answer.
TokenOwner Game::Authenticate(Tx& tx, const std::string& token) {
  if (token.empty() || token.size() > 256) throw ApiError(401, "Unauthenticated.");
  auto owner = tx.TokenOwnerOf(Sha256Hex(token), clock_.Now());
  if (!owner) throw ApiError(401, "Unauthenticated.");
  return *owner;
}

bool Game::TokenValid(const std::string& token) {
  if (token.empty() || token.size() > 256) return false;
  bool known = false;
  store_.Read([&](Tx& tx) { known = tx.TokenOwnerOf(Sha256Hex(token), clock_.Now()).has_value(); });
  return known;
}

// A token or device may lead to an account id without a row; that too is answered with 401.
AccountRow Game::AccountOf(Tx& tx, int64_t accountId) {
  auto account = tx.GetAccount(accountId);
  if (!account) throw ApiError(401, "Unauthenticated.");
  return *account;
}

AccountRow Game::AccountOfToken(Tx& tx, const std::string& token) {
  return AccountOf(tx, Authenticate(tx, token).accountId);
}

// Loads a session with its series and parsed story. A session of another account gets the same 404
// as one that does not exist, so session ids cannot be probed.
Game::SessionInPlay Game::SessionOf(Tx& tx, const AccountRow& account, int64_t sessionId) {
  auto session = tx.GetSession(sessionId);
  if (!session || session->accountId != account.id) throw ApiError(404, "unknown session");
  auto series = tx.GetSeries(session->seriesId, false);
  if (!series) throw ApiError(404, "unknown series");
  // Must come before the return, which moves the series away.
  auto cached = Story(tx, *series);
  return {std::move(*session), std::move(*series), std::move(cached)};
}

// Takes hearts from the account and stores it. The caller's account is changed as well, so an
// answer built from it shows the new balance. A balance equal to the cost is enough: 10 hearts pay
// for a cost of 10.
void Game::Charge(Tx& tx, AccountRow& account, int32_t cost) {
  if (account.coinsFree) return;
  if (account.coins < cost) throw ApiError(402, "not enough hearts");
  account.coins -= cost;
  tx.UpdateAccount(account);
}

std::vector<std::string> Game::KeysNow(bool store, int64_t now) const {
  std::vector<std::string> keys{store ? settings_.storePublicKey : settings_.signInPublicKey};
  for (const auto& retired : settings_.retiredKeys) {
    const std::string& key = store ? retired.storePublicKey : retired.signInPublicKey;
    if (now <= retired.acceptedUntil && !key.empty()) keys.push_back(key);
  }
  return keys;
}

IdentityAssertion Game::VerifiedIdentity(const std::string& token, const std::string& provider,
                                         const std::string& assertion) {
  const int64_t now = clock_.Now();
  std::optional<IdentityAssertion> identity;
  for (const auto& key : KeysNow(false, now))
    if (!identity) identity = VerifyIdentityAssertion(key, provider, assertion, now, settings_.assertionLifetime);
  if (!identity || !settings_.acceptLocalSignIn) {
    store_.Read([&](Tx& tx) { Authenticate(tx, token); });
    if (!settings_.acceptLocalSignIn) throw ApiError(403, "this server takes no assertion of the local sign-in");
    throw ApiError(403, "the identity assertion does not verify");
  }
  return *identity;
}

// Gives the parsed story, its rules and the ready JSON answer of a series. The lock is held only
// around the map, not while loading and parsing, so two threads may build the same story; the
// later one replaces an equal entry. Callers keep their shared_ptr, so replacing an entry does not
// pull a story from under them.
std::shared_ptr<const Game::CachedStory> Game::Story(Tx& tx, const SeriesRow& series) {
  {
    std::lock_guard lock(cacheMutex_);
    auto it = cache_.find(series.id);
    // An import gives its series a new version, so an entry from before it no longer matches and
    // is built again.
    if (it != cache_.end() && it->second->version == series.version) return it->second;
  }
  auto full = tx.GetSeries(series.id, true);
  if (!full) throw ApiError(404, "unknown series");
  auto cached = std::make_shared<CachedStory>();
  cached->version = full->version;
  auto story = std::make_shared<ListStory>(FromJsonText<ListStory>(full->document));
  // Built before the story is shared between threads: lookups then only read it.
  story->stepLookup.Rebuild(story->Steps);
  // A copy receives the absolute URLs; the story used for the rules keeps the document's own
  // references.
  ListStory served = *story;
  RewritePictures(served, publicBase_);
  cached->served = ToJsonText(served);
  cached->rules = RulesOf(*story);
  // Last use of the local pointer: the lines above still read through it.
  cached->story = std::move(story);
  std::lock_guard lock(cacheMutex_);
  cache_[series.id] = cached;
  return cached;
}

// The status as this player sees it: 0 needs a star, 1 is open, 2 is not available yet. A star
// once paid turns 0 into 1; a 2 stays 2 even if the series was opened earlier.
int32_t Game::StatusFor(Tx& tx, int64_t accountId, const SeriesRow& series) {
  if (series.status == 0 && tx.IsOpened(accountId, series.id)) return 1;
  return series.status;
}

// Opens a series for the account, for one star if it needs one. It is paid once, as later calls
// find it marked as opened. With pointsFree the series is marked without taking a star, so it
// stays open should that flag be removed.
void Game::OpenSeries(Tx& tx, AccountRow& account, const SeriesRow& series) {
  if (series.status == 2) throw ApiError(403, "this series is not available yet");
  if (series.status != 0 || tx.IsOpened(account.id, series.id)) return;
  if (!account.pointsFree) {
    if (account.points < 1) throw ApiError(402, "a star is needed to open this series");
    // With starRefillBelow at 3, going from 3 stars to 2 starts the clock. Going from 2 to 1
    // leaves it running, so the time already waited for the next star is not lost.
    bool wasFull = account.points >= settings_.starRefillBelow;
    account.points -= 1;
    // The refill starts counting when the player drops below the threshold.
    if (wasFull && account.points < settings_.starRefillBelow) account.starClock = clock_.Now();
    tx.UpdateAccount(account);
  }
  tx.MarkOpened(account.id, series.id);
}

::fw::StartSerie Game::SessionAnswer(Tx& tx, const AccountRow& account, const SessionRow& session,
                                     const SeriesRow& series, const ListStory& story) {
  ::fw::StartSerie answer;
  Session& s = answer.Session;
  s.FirstStep = FirstStepOf(series.first, story);
  s.SessionId = static_cast<int32_t>(session.id);
  auto season = tx.GetSeason(series.seasonId);
  if (season) {
    s.BookId = season->bookId;
    s.SeasonId = season->id;
    s.SeasonNum = season->num;
  }
  s.Step = session.step;
  s.SerieId = std::to_string(series.id);
  auto values = tx.SessionValues(session.id);
  // The document decides which variables are sent: each gets its default, replaced by the saved
  // value if there is one. Saved values of variables that have left the document are not sent.
  for (const auto& v : story.Variables) {
    SessionVariables value = DefaultOf(v);
    if (auto it = values.find(v.Id); it != values.end()) value.Value = it->second;
    s.SessionVariables.push_back(std::move(value));
  }
  for (const auto& o : tx.Outfits(session.id)) {
    // An outfit stays in the list even when its variable has left the document; set and name are
    // then empty.
    const Variable* v = FindVariable(story, o.varId);
    s.SessionOutfits.push_back(SessionOutfits{o.varId, v ? v->Set : "", v ? v->Name : "", o.title, o.value});
  }
  // What was bought in the book's other series is owned here too, so the dressing room offers it free.
  tool::AddOwnedOutfits(OutfitsOfBook(tx, account.id, series), story, s.SessionOutfits);
  s.Pays = tx.PaysOf(session.id);
  answer.Player = Player{account.lang, account.coins, account.points};
  return answer;
}

// Moves the player's position in the book to the series after this one, across season borders.
// With season 1 holding 11 and 12 and season 2 holding 21, finishing 12 sets 21. Finishing 21, the
// last, changes nothing.
void Game::AdvancePosition(Tx& tx, int64_t accountId, const SeriesRow& series) {
  auto season = tx.GetSeason(series.seasonId);
  if (!season) return;
  auto seasons = tx.SeasonsOf(season->bookId);
  bool passed = false;
  for (const auto& candidateSeason : seasons) {
    for (const auto& candidate : tx.SeriesOf(candidateSeason.id)) {
      if (passed) {
        tx.SetPosition(accountId, season->bookId, candidate.id);
        return;
      }
      // Set after the test above, so it is the next candidate that gets chosen and not the series
      // itself.
      passed = candidate.id == series.id;
    }
  }
}

// Signs a device in: finds its account or creates one with the starting balance, and returns a new
// token. The client receives the token's text here; the store gets its hash.
Reply Game::GetToken(const std::string& deviceId) {
  if (deviceId.empty() || deviceId.size() > 256) throw ApiError(422, "a device id of 1 to 256 characters is needed");
  for (unsigned char c : deviceId)
    if (c < 0x20 || c == 0x7f) throw ApiError(422, "the device id holds control characters");
  // Made outside the write, so that a write that runs again stores the hash of the very token that
  // is returned.
  std::string token = NewToken();
  int64_t now = clock_.Now();
  bool counted = false;  // by Throttle, once however often the write runs
  store_.Write([&](Tx& tx) {
    auto accountId = tx.AccountOfDevice(deviceId);
    if (!accountId) {
      AccountRow account;
      account.coins = std::max(0, settings_.startCoins);
      account.points = std::max(0, settings_.startPoints);
      account.starClock = now;
      account.createdAt = now;
      accountId = tx.CreateAccount(account);
      tx.BindDevice(deviceId, *accountId);
    }
    // Comes after the lookup because the limit is counted per account, and a new device has none
    // until then.
    Throttle(*accountId, counted);
    tx.DeleteExpiredTokens(deviceId, now);
    tx.InsertToken(Sha256Hex(token), *accountId, deviceId, now + settings_.tokenLifetime);
    // Runs after the insert, so the new token is among those counted, and the oldest beyond
    // tokensPerDevice go.
    tx.KeepNewestTokens(deviceId, settings_.tokensPerDevice);
  });
  return {200, Answer(TokenReader{token})};
}

// Returns the player's balance and grants the daily reward when one is due. The check runs in a
// Read first, so a call on a day already rewarded needs no write.
Reply Game::GetPlayerData(const std::string& token) {
  int64_t now = clock_.Now();
  int64_t today = Today(now);
  ::fw::GetPlayerData answer;
  auto fill = [&](const AccountRow& a, int32_t added) {
    answer.data =
        Data{a.lang, a.coins, a.points, a.dayInRow, added, a.coinsFree, a.pointsFree, VideoIn(a, now), StarIn(a, now)};
  };
  bool due = false;
  store_.Read([&](Tx& tx) {
    AccountRow account = AccountOfToken(tx, token);
    // Once per reward day, and never again for a day before the last one (a clock set back).
    due = today > account.lastRewardDay;
    fill(account, 0);
  });
  if (due) {
    // The first call of a new calendar day grants the day's reward; checked again under the write lock.
    store_.Write([&](Tx& tx) {
      AccountRow account = AccountOfToken(tx, token);
      int32_t added = 0;
      // Another call may have granted the reward between the read and this write; added then stays
      // 0 and the answer shows the balance as it is.
      if (today > account.lastRewardDay) {
        // A streak goes on only from the day before: last reward on day 100 and today 101 turns 3
        // into 4, while today 103 starts again at 1.
        account.dayInRow = account.lastRewardDay == today - 1 ? account.dayInRow + 1 : 1;
        const auto& table = settings_.dailyReward;
        // The day of the streak picks the entry, and days past the end repeat the last one: in a
        // table of 5, day 1 reads index 0 and day 7 reads index 4.
        added = std::max(0, table[std::min<std::size_t>(static_cast<std::size_t>(account.dayInRow), table.size()) - 1]);
        account.coins = Saturate(int64_t{account.coins} + added);
        account.lastRewardDay = today;
        tx.UpdateAccount(account);
      }
      fill(account, added);
    });
  }
  return {200, Answer(answer)};
}

// Builds the list of books, each with the season and series the player has reached. Seasons and
// series come from the store in catalogue order, and the answer keeps it.
Reply Game::GetBooks(const std::string& token) {
  BooksReader answer;
  store_.Read([&](Tx& tx) {
    int64_t accountId = Authenticate(tx, token).accountId;
    for (const auto& b : tx.Books()) {
      auto seasons = tx.SeasonsOf(b.id);
      std::optional<SeriesRow> current;
      if (auto pos = tx.Position(accountId, b.id)) current = tx.GetSeries(*pos, false);
      // Without a stored position, or when its series is not found, the book starts at the first
      // series of the first season that has one.
      if (!current) {
        for (const auto& season : seasons) {
          auto list = tx.SeriesOf(season.id);
          if (!list.empty()) {
            current = list.front();
            break;
          }
        }
      }
      // A book with no series to show is left out of the list.
      if (!current) continue;
      auto season = tx.GetSeason(current->seasonId);
      if (!season) continue;
      Book book;
      book.Id = b.id;
      book.Title = b.title;
      book.Description = b.description;
      book.Tags = b.tags;
      book.Seasons = static_cast<int32_t>(seasons.size());
      book.Season.Id = season->id;
      book.Season.Num = season->num;
      book.Season.Title = season->title;
      book.Season.Series = static_cast<int32_t>(tx.SeriesOf(season->id).size());
      book.Season.Image = PictureUrl(publicBase_, b.image);
      book.Season.ImageWide = PictureUrl(publicBase_, b.imageWide);
      book.Season.Preview = PictureUrl(publicBase_, b.preview);
      book.Season.Wardrobe = PictureUrl(publicBase_, b.wardrobe);
      book.Season.Status = 1;
      book.Season.bgPreview = b.bgPreview;
      book.Serie.Id = current->id;
      book.Serie.Num = current->num;
      book.Serie.Title = current->title;
      book.Serie.Description = current->description;
      book.Serie.Image = PictureUrl(publicBase_, current->image);
      book.Serie.First = current->first;
      book.Serie.Status = StatusFor(tx, accountId, *current);
      auto session = tx.SessionOf(accountId, current->id);
      book.Serie.Step = session ? session->step : 0;
      for (const auto& row : tx.SeriesOf(season->id)) {
        // SeasonSeries holds the season's series up to the current one, by number: with series 3
        // current, 1 to 3 are listed and 4 is not.
        if (row.num > current->num) continue;
        Serie reached;
        reached.Id = row.id;
        reached.Num = row.num;
        reached.Title = row.title;
        reached.Description = row.description;
        reached.Image = PictureUrl(publicBase_, row.image);
        reached.First = row.first;
        // The current series reuses the status worked out above, which saves a second lookup.
        reached.Status = row.id == current->id ? book.Serie.Status : StatusFor(tx, accountId, row);
        book.SeasonSeries.push_back(std::move(reached));
      }
      answer.books.push_back(std::move(book));
    }
  });
  return {200, Answer(answer)};
}

Reply Game::StartOrReset(const std::string& token, const std::function<SeriesRow(Tx&)>& find, bool reset) {
  ::fw::StartSerie answer;
  bool counted = false;  // by Throttle, once however often the write runs
  store_.Write([&](Tx& tx) {
    const TokenOwner owner = Authenticate(tx, token);
    AccountRow account = AccountOf(tx, owner.accountId);
    Throttle(account.id, counted);
    SeriesRow series = find(tx);
    auto cached = Story(tx, series);
    OpenSeries(tx, account, series);
    auto session = tx.SessionOf(account.id, series.id);
    if (!session) {
      session = SessionRow{tx.CreateSession(account.id, series.id), account.id, series.id, 0};
      StartFromCarried(tx, account.id, session->id, series, *cached->story);
    } else if (reset) {
      // Back to the start, with what the series before it carry; outfits and paid steps stay paid for.
      tx.SetSessionStep(session->id, 0);
      tx.ClearSessionValues(session->id);
      StartFromCarried(tx, account.id, session->id, series, *cached->story);
      session->step = 0;
    }
    if (auto season = tx.GetSeason(series.seasonId)) tx.SetPosition(account.id, season->bookId, series.id);
    answer = SessionAnswer(tx, account, *session, series, *cached->story);
    answer.Session.LastSeq = tx.ReportSeq(session->id, owner.deviceId);
  });
  return {200, Answer(answer)};
}

// Calls fn for the account's sessions in other series of the same book: with before set, those in
// series ahead of this one; without it, all others. For a book of 11, 12 and 21 and the series 12,
// that is 11, or 11 and 21.
void Game::ForOtherSessionsOfBook(Tx& tx, int64_t accountId, const SeriesRow& series, bool before,
                                  const std::function<void(const SessionRow&, const ListStory&)>& fn) {
  auto season = tx.GetSeason(series.seasonId);
  if (!season) return;
  std::map<int32_t, SeriesRow> others;
  bool passed = false;
  for (const auto& s : tx.SeasonsOf(season->bookId))
    for (auto& candidate : tx.SeriesOf(s.id)) {
      // Turns true at the series itself and stays so, across seasons as well, which marks
      // everything from there on as not before it.
      passed = passed || candidate.id == series.id;
      if (candidate.id != series.id && !(before && passed)) others.emplace(candidate.id, std::move(candidate));
    }
  for (const SessionRow& s : tx.SessionsOfAccount(accountId)) {  // in the order they were started
    auto it = others.find(s.seriesId);
    // The pointer returned by Story lives until this statement ends, so the reference is good
    // during the call; fn must not keep it.
    if (it != others.end()) fn(s, *Story(tx, it->second)->story);
  }
}

// Gathers the outfits bought in the book's other series, earlier and later ones alike. Set and
// name are left empty because Add is given the story that defines the variables.
tool::CarriedState Game::OutfitsOfBook(Tx& tx, int64_t accountId, const SeriesRow& series) {
  tool::CarriedState owned;
  ForOtherSessionsOfBook(tx, accountId, series, false, [&](const SessionRow& s, const ListStory& story) {
    std::vector<SessionOutfits> outfits;
    for (const auto& o : tx.Outfits(s.id)) outfits.push_back(SessionOutfits{o.varId, "", "", o.title, o.value});
    owned.Add(story, {}, outfits);
  });
  return owned;
}

// Writes the starting values that the earlier series of the book hand on to this one. Later series
// are left out, so replaying an early one does not start from what happened after it.
void Game::StartFromCarried(Tx& tx, int64_t accountId, int64_t sessionId, const SeriesRow& series,
                            const ListStory& story) {
  tool::CarriedState reached;
  ForOtherSessionsOfBook(tx, accountId, series, true, [&](const SessionRow& s, const ListStory& before) {
    reached.Add(before, tx.SessionValues(s.id));
  });
  for (const auto& [varId, value] : reached.ValuesFor(story)) tx.SetSessionValue(sessionId, varId, value);
}

bool Game::BoughtInBook(Tx& tx, int64_t accountId, const SeriesRow& series, const ListStory& story, int32_t varId,
                        const std::string& value) {
  // The variable is looked up for its Set and Name, and ownership is asked by those, not by the
  // id, which belongs to this document.
  const Variable* v = FindVariable(story, varId);
  return v && OutfitsOfBook(tx, accountId, series).Owns(v->Set, v->Name, value);
}

Reply Game::StartSerie(const std::string& token, const std::string& seriesId) {
  int32_t id = IdFromPath(seriesId, "series");
  return StartOrReset(
      token,
      [&](Tx& tx) {
        auto series = tx.GetSeries(id, false);
        if (!series) throw ApiError(404, "unknown series");
        return *series;
      },
      false);
}

// The path gives a book id but season and series numbers, so the series has to be searched for;
// the first match in catalogue order is taken.
Reply Game::ResetSerie(const std::string& token, const std::string& bookId, const std::string& seasonNum,
                       const std::string& seriesNum) {
  int32_t book = IdFromPath(bookId, "book");
  int32_t seasonN = IdFromPath(seasonNum, "season");
  int32_t seriesN = IdFromPath(seriesNum, "series");
  return StartOrReset(
      token,
      [&](Tx& tx) {
        for (const auto& season : tx.SeasonsOf(book)) {
          if (season.num != seasonN) continue;
          for (const auto& series : tx.SeriesOf(season.id))
            if (series.num == seriesN) return series;
        }
        throw ApiError(404, "unknown series");
      },
      true);
}

// Serves the document with absolute picture URLs. Only a series that StatusFor reports as open is
// given out, so the star must have been paid through StartSerie before.
Reply Game::GetStory(const std::string& token, const std::string& seriesId) {
  int32_t id = IdFromPath(seriesId, "series");
  std::shared_ptr<const CachedStory> cached;
  store_.Read([&](Tx& tx) {
    int64_t accountId = Authenticate(tx, token).accountId;
    auto series = tx.GetSeries(id, false);
    if (!series) throw ApiError(404, "unknown series");
    if (StatusFor(tx, accountId, *series) != 1) throw ApiError(403, "this series is not open for this player");
    cached = Story(tx, *series);
  });
  // The shared pointer outlives the read, and its text was built when the story was cached, so
  // nothing is serialised per request.
  return {200, cached->served};
}

void Game::CheckReport(Tx& tx, const AccountRow& account, const SessionInPlay& play, const SaveState& report) {
  const ListStory& story = *play.cached->story;
  const StoryRules& rules = *play.cached->rules;
  const bool free = account.coinsFree != 0;

  // The step: reachable from the saved one along the ways on, passing no paid step that is not
  // paid for (a paid step may itself be the one reported: the report pays for it).
  std::set<int32_t> paid;
  for (const auto& p : tx.PaysOf(play.session.id))
    if (p.VarId == 0) paid.insert(p.Step);
  std::vector<std::size_t> starts;
  auto saved = rules.indexOf.find(play.session.step);
  if (play.session.step != 0 && saved != rules.indexOf.end()) {
    starts.push_back(saved->second);
  } else {
    // Not started (or the saved step left the document): wherever the reader may begin.
    if (auto first = rules.indexOf.find(FirstStepOf(play.series.first, story)); first != rules.indexOf.end())
      starts.push_back(first->second);
    starts.push_back(0);
    if (play.session.step != 0) starts.push_back(story.Steps.size() - 1);
  }
  const std::size_t target = rules.indexOf.at(report.Step);
  auto reachable = [&](bool payingOnly) {
    std::vector<char> seen(story.Steps.size(), 0);
    std::vector<std::size_t> todo;
    for (std::size_t s : starts)
      if (!seen[s]) {
        seen[s] = 1;
        todo.push_back(s);
      }
    while (!todo.empty()) {
      std::size_t at = todo.back();
      todo.pop_back();
      if (at == target) return true;
      const Step& step = story.Steps[at];
      bool start = std::find(starts.begin(), starts.end(), at) != starts.end();
      if (payingOnly && !start && !free && step.Cost > 0 && !paid.count(step.Id)) continue;
      for (std::size_t to : rules.next[at])
        if (!seen[to]) {
          seen[to] = 1;
          todo.push_back(to);
        }
    }
    return false;
  };
  if (!reachable(true)) {
    if (reachable(false))
      throw ApiError(402, "step " + std::to_string(report.Step) + " lies past a paid step not paid for");
    throw ApiError(409, "step " + std::to_string(report.Step) + " cannot follow the saved step " +
                            std::to_string(play.session.step));
  }

  // Outfits: one on sale must be owned (bought through payoutfit) unless it is worn already.
  if (free) return;
  std::map<int32_t, std::string> current;
  for (const auto& v : report.Variables) {
    if (!rules.outfitVariables.count(v.VarId)) continue;
    auto sold = rules.sold.find(v.VarId);
    bool refused = false;
    auto number = ReportedOutfitNumber(rules, v.VarId, v.Value, refused);
    if (refused)
      throw ApiError(422, "the outfit value \"" + CutText(v.Value, 40) + "\" of variable " + std::to_string(v.VarId) +
                              " is not a decimal number (digits, no sign, no leading zero, at most 18)");
    if (sold == rules.sold.end() || !number || !sold->second.count(*number)) continue;
    if (current.empty()) current = tx.SessionValues(play.session.id);
    auto worn = current.find(v.VarId);
    bool oddWorn = false;
    if (worn != current.end() && ReportedOutfitNumber(rules, v.VarId, worn->second, oddWorn) == number && !oddWorn)
      continue;
    if (tx.OwnsOutfit(play.session.id, v.VarId, std::to_string(*number))) continue;
    throw ApiError(402, "outfit " + v.Value + " of variable " + std::to_string(v.VarId) + " is not owned");
  }
}

Reply Game::SaveChoice(const std::string& token, const std::string& data, const std::string& seqText) {
  auto report = ParseData<SaveState>(data);
  // The installation numbers its reports; one already applied, or older than the last applied,
  // is a repeat whose first answer was lost (or one overtaken): answered as done, not applied.
  int64_t seq = 0;
  if (!seqText.empty()) {
    auto parsed = ParseDecimal(seqText);
    if (!parsed || *parsed <= 0) throw ApiError(422, "seq must be a positive integer");
    seq = *parsed;
  }
  bool counted = false;     // by Throttle, once however often the write runs
  int64_t notApplied = -1;  // the last number applied, when this report's is not above it
  store_.Write([&](Tx& tx) {
    notApplied = -1;
    const TokenOwner owner = Authenticate(tx, token);
    AccountRow account = AccountOf(tx, owner.accountId);
    Throttle(account.id, counted);
    const SessionInPlay play = SessionOf(tx, account, report.SessionId);
    if (seq > 0) {
      if (const int64_t last = tx.ReportSeq(play.session.id, owner.deviceId); seq <= last) {
        notApplied = last;
        return;
      }
      tx.SetReportSeq(play.session.id, owner.deviceId, seq);
    }
    const ListStory& story = *play.cached->story;
    const Step* step = story.FindStep(report.Step);
    if (!step) throw ApiError(404, "unknown step " + std::to_string(report.Step));
    for (const auto& v : report.Variables)
      if (!FindVariable(story, v.VarId)) throw ApiError(404, "unknown variable " + std::to_string(v.VarId));
    CheckReport(tx, account, play, report);
    // The price is the document's; the client's cost and coins are not trusted.
    Pays paid{step->Id, 0, 0};
    if (step->Cost > 0 && !tx.HasPay(play.session.id, paid)) {
      Charge(tx, account, step->Cost);
      tx.AddPay(play.session.id, paid);
    }
    for (const auto& v : report.Variables) tx.SetSessionValue(play.session.id, v.VarId, v.Value);
    tx.SetSessionStep(play.session.id, step->Id);
    if (step->Type == kStepEnd) AdvancePosition(tx, account.id, play.series);
  });
  if (notApplied >= 0) return {200, Answer(NotAppliedAnswer{"not applied", notApplied})};
  return {200, Ok()};
}

// Buys an outfit offered by a dressing step. It records ownership and payment only; the outfit is
// put on when SaveChoice reports the variable, and CheckReport then finds it owned.
Reply Game::PayOutfit(const std::string& token, const std::string& data) {
  auto report = ParseData<fw::PayOutfit>(data);
  bool counted = false;  // by Throttle, once however often the write runs
  store_.Write([&](Tx& tx) {
    AccountRow account = AccountOfToken(tx, token);
    Throttle(account.id, counted);
    const SessionInPlay play = SessionOf(tx, account, report.SessionId);
    const Step* step = play.cached->story->FindStep(report.Step);
    if (!step || step->Type != kStepDressing)
      throw ApiError(404, "unknown dressing step " + std::to_string(report.Step));
    // The offer must match variable and value within this step. Its price and title are taken from
    // the document, not from the request.
    const Outfit* offer = nullptr;
    for (const auto& o : step->Outfits)
      if (o.VarId == report.VarId && o.Value == report.Value) offer = &o;
    if (!offer) throw ApiError(404, "this dressing step offers no such outfit");
    std::string value = std::to_string(offer->Value);
    if (tx.OwnsOutfit(play.session.id, offer->VarId, value)) return;  // bought before: charged once
    if (BoughtInBook(tx, account.id, play.series, *play.cached->story, offer->VarId, value)) {
      // Bought in another series of the book: owned here too, and never sold again.
      tx.AddOutfit(play.session.id, OwnedOutfit{offer->VarId, value, offer->Title});
      return;
    }
    // A free offer is recorded as owned without touching the balance.
    if (offer->Cost > 0) Charge(tx, account, offer->Cost);
    tx.AddOutfit(play.session.id, OwnedOutfit{offer->VarId, value, offer->Title});
    tx.AddPay(play.session.id, Pays{step->Id, offer->VarId, offer->Value});
  });
  return {200, Ok()};
}

Reply Game::BuyOffer(const std::string& token, const std::string& data) {
  auto item = ParseData<PurchaseItem>(data);
  bool knownReason = false;
  for (const char* r : kFailureReasons) knownReason = knownReason || item.reason == r;
  if (!knownReason) throw ApiError(422, "unknown purchase reason");
  int64_t now = clock_.Now();
  if (item.reason != "Unknown") {
    // A failed purchase: kept for support, credits nothing.
    const PurchaseItem kept = CutReport(item);
    bool counted = false;  // by Throttle, once however often the write runs
    store_.Write([&](Tx& tx) {
      int64_t accountId = Authenticate(tx, token).accountId;
      Throttle(accountId, counted);
      tx.InsertPurchaseFailure(accountId, kept.id, kept.trId, kept.reason, now, ToJsonText(kept));
      tx.KeepNewestPurchaseFailures(accountId, kFailureReportsKept);
    });
    return {200, Ok()};
  }
  const ProductInfo* product = FindProduct(item.id);
  store_.Read([&](Tx& tx) { Authenticate(tx, token); });
  if (!product) throw ApiError(404, "unknown product");
  auto receiptJson = ParseQuietly(item.message);
  StoreReceipt receipt;
  if (receiptJson && receiptJson->is_object()) FromJson(*receiptJson, receipt);
  if (!settings_.acceptLocalStore) throw ApiError(403, "this server takes no receipt of the local store");
  bool verified = false;
  for (const auto& key : KeysNow(true, now)) verified = verified || VerifyReceipt(key, receipt);
  if (!verified || receipt.productId != item.id || (!item.trId.empty() && item.trId != receipt.transactionId)) {
    // The very receipt this account was credited for, sent again after its key was retired, is
    // answered as it was then: the player's repeat must not turn into a refusal.
    std::optional<PurchaseAnswer> before;
    const std::string message = CutReport(item).message;
    store_.Read([&](Tx& tx) {
      int64_t accountId = Authenticate(tx, token).accountId;
      auto earlier = tx.GetPurchase(item.trId.empty() ? receipt.transactionId : item.trId);
      if (!earlier || earlier->accountId != accountId || earlier->productId != item.id) return;
      auto report = FromJsonTextIfWellFormed<PurchaseItem>(earlier->report);
      if (!report || report->message != message) return;
      before = PurchaseAnswer{};
      before->coins = earlier->coins;
      before->points = earlier->points;
    });
    if (before) return {200, Answer(*before)};
    throw ApiError(403, "the store receipt does not verify");
  }
  PurchaseAnswer credited;
  bool counted = false;  // by Throttle, once however often the write runs
  store_.Write([&](Tx& tx) {
    AccountRow account = AccountOfToken(tx, token);
    Throttle(account.id, counted);
    if (auto earlier = tx.GetPurchase(receipt.transactionId)) {
      if (earlier->accountId != account.id) throw ApiError(409, "this transaction was credited to another account");
      credited.coins = earlier->coins;  // a repeated report of a purchase already credited
      credited.points = earlier->points;
      return;
    }
    account.coins = Saturate(int64_t{account.coins} + product->coins);
    account.points = Saturate(int64_t{account.points} + product->points);
    tx.UpdateAccount(account);
    tx.InsertPurchase(PurchaseRecord{receipt.transactionId, account.id, item.id, product->coins, product->points, now,
                                     ToJsonText(CutReport(item))});
    credited.coins = product->coins;
    credited.points = product->points;
  });
  return {200, Answer(credited)};
}

// Seconds until the video pays again. A clock set back before the last video pays at once rather
// than promise a wait that the clock, still behind, would then refuse.
int32_t Game::VideoIn(const AccountRow& account, int64_t now) const {
  if (account.lastVideoAt < 0 || account.lastVideoAt > now) return 0;
  const int64_t cooldown = settings_.videoCooldownSeconds;
  return static_cast<int32_t>(std::clamp<int64_t>(account.lastVideoAt + cooldown - now, 0, cooldown));
}

// Seconds until the next free star is due: 0 when one is due now or the refill is full.
int32_t Game::StarIn(const AccountRow& account, int64_t now) const {
  if (account.points >= settings_.starRefillBelow) return 0;
  const int64_t period = settings_.starRefillSeconds;
  if (period <= 0) return 0;
  // When the clock stands at or before starClock, a full period is reported and not more.
  if (now <= account.starClock)
    return static_cast<int32_t>(std::min<int64_t>(account.starClock - now + period, period));
  const int64_t since = now - account.starClock;
  return since >= period ? 0 : static_cast<int32_t>(period - since);
}

// Grants the free stars that have come due. The client's count is only an upper limit; the server
// works out from starClock how many there are, so asking for more or asking often gains nothing.
Reply Game::AddPoint(const std::string& token, const std::string& countText) {
  const int32_t count = CountOf(countText);
  PointsAnswer answer;
  bool counted = false;  // by Throttle, once however often the write runs
  store_.Write([&](Tx& tx) {
    AccountRow account = AccountOfToken(tx, token);
    Throttle(account.id, counted);
    int64_t now = clock_.Now();
    int64_t due = 0;
    // One star per full period, and no more than are missing up to the threshold. With a period of
    // 3600, a threshold of 3, no stars and 8000 seconds gone, 8000 / 3600 = 2 are due.
    if (account.points < settings_.starRefillBelow && now > account.starClock)
      due = std::min<int64_t>((now - account.starClock) / settings_.starRefillSeconds,
                              settings_.starRefillBelow - account.points);
    // A negative count grants nothing, and 5 asked with 2 due grants 2.
    int32_t granted = static_cast<int32_t>(std::clamp<int64_t>(count, 0, due));
    if (granted > 0) {
      account.points += granted;
      // The clock moves on by the periods used, so the rest still counts: after those 2 stars, 800
      // of the 8000 seconds remain and the next star is 2800 away. At the threshold it restarts
      // from now, and OpenSeries sets it again when the player drops below.
      account.starClock = account.points >= settings_.starRefillBelow
                              ? now
                              : account.starClock + int64_t{granted} * settings_.starRefillSeconds;
      tx.UpdateAccount(account);
    }
    answer.points = account.points;
    answer.granted = granted;
    answer.next = StarIn(account, now);
  });
  return {200, Answer(answer)};
}

Reply Game::AddCoins(const std::string& token, const std::string& countText) {
  const int32_t count = CountOf(countText);
  CoinsAnswer answer;
  bool counted = false;  // by Throttle, once however often the write runs
  store_.Write([&](Tx& tx) {
    AccountRow account = AccountOfToken(tx, token);
    Throttle(account.id, counted);
    int64_t now = clock_.Now();
    int32_t granted = 0;
    bool ready = VideoIn(account, now) == 0;
    if (count > 0 && ready) {
      granted = std::min(count, settings_.videoCoins);
      account.coins = Saturate(int64_t{account.coins} + granted);
      account.lastVideoAt = now;
      tx.UpdateAccount(account);
    }
    answer.coins = account.coins;
    answer.granted = granted;
    answer.next = VideoIn(account, now);
  });
  return {200, Answer(answer)};
}

// Ties a sign-in identity to the account so that RestoreIdentity can find it from another device.
// Linking the same pair again succeeds without a change; an identity of another account is not
// taken over.
Reply Game::LinkIdentity(const std::string& token, const std::string& provider, const std::string& assertion) {
  const IdentityAssertion identity = VerifiedIdentity(token, provider, assertion);
  bool counted = false;  // by Throttle, once however often the write runs
  store_.Write([&](Tx& tx) {
    int64_t accountId = Authenticate(tx, token).accountId;
    Throttle(accountId, counted);
    auto linked = tx.AccountOfIdentity(identity.provider, identity.subject);
    if (linked && *linked != accountId) throw ApiError(409, "this identity is linked to another account");
    if (!linked) tx.LinkIdentity(identity.provider, identity.subject, accountId);
  });
  return {200, Ok()};
}

// Moves this device to the account linked to the identity. What becomes of the device's present
// account is settled first, and a refusal comes before anything is moved.
Reply Game::RestoreIdentity(const std::string& token, const std::string& provider, const std::string& assertion) {
  const IdentityAssertion identity = VerifiedIdentity(token, provider, assertion);
  RestoreAnswer answer;
  bool counted = false;  // by Throttle, once however often the write runs
  store_.Write([&](Tx& tx) {
    TokenOwner owner = Authenticate(tx, token);
    Throttle(owner.accountId, counted);
    auto linked = tx.AccountOfIdentity(identity.provider, identity.subject);
    if (!linked) throw ApiError(404, "no account is linked to this identity");
    if (*linked == owner.accountId) {
      // The device is on the right account already. The steps below still run, which signs the
      // account's other devices out.
      answer.replaced = "none";
    } else if (tx.HasIdentity(owner.accountId)) {
      answer.replaced = "linked";  // restored, in its turn, through its own identity
    } else if (!tx.HoldsProgress(owner.accountId)) {
      answer.replaced = "empty";
    } else {
      throw ApiError(409,
                     "this device's account holds progress that no identity is linked to; link it first, or it "
                     "would be lost");
    }
    // The account moves: the devices that held it lose it and every token they hold.
    for (const auto& device : tx.DevicesOf(*linked))
      if (device != owner.deviceId) tx.ForgetDevice(device);
    tx.BindDevice(owner.deviceId, *linked);
    // The tokens change owner together with the device; otherwise the token the client goes on
    // using would still lead to the account it has just left.
    tx.MoveDeviceTokens(owner.deviceId, *linked);
  });
  return {200, Answer(answer)};
}

std::string Game::ShowPlayer(const std::string& deviceId) {
  PlayerReport report;
  store_.Read([&](Tx& tx) {
    auto accountId = tx.AccountOfDevice(deviceId);
    if (!accountId) throw ApiError(404, "unknown device " + deviceId);
    AccountRow a = AccountOf(tx, *accountId);
    report = PlayerReport{deviceId,     static_cast<int32_t>(a.id),    a.coins, a.points, a.dayInRow, a.coinsFree,
                          a.pointsFree, tx.PurchaseFailureCount(a.id), {}};
    for (const auto& s : tx.SessionsOfAccount(a.id)) {
      PlayerSession shown{s.seriesId, static_cast<int32_t>(s.id), s.step, {}};
      for (const auto& [varId, value] : tx.SessionValues(s.id)) shown.Values[std::to_string(varId)] = value;
      report.sessions.push_back(std::move(shown));
    }
  });
  return ToJsonText(report, true);
}

// Adds to the balance of the account behind a device. Negative amounts take away, and Saturate
// stops at 0: 5 hearts with a grant of -8 leave 0. The report returned is read after the write and
// shows the new balance.
std::string Game::Grant(const std::string& deviceId, int32_t coins, int32_t points) {
  store_.Write([&](Tx& tx) {
    auto accountId = tx.AccountOfDevice(deviceId);
    if (!accountId) throw ApiError(404, "unknown device " + deviceId);
    AccountRow a = AccountOf(tx, *accountId);
    a.coins = Saturate(int64_t{a.coins} + coins);
    a.points = Saturate(int64_t{a.points} + points);
    tx.UpdateAccount(a);
  });
  return ShowPlayer(deviceId);
}

namespace {

// The text as valid UTF-8 without NUL (both databases store it as text): every byte that does not
// begin a well-formed character becomes '?'.
std::string CleanUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    bool good = length > 0 && i + length <= text.size() && c != 0 && c != 0xC0 && c != 0xC1 && c < 0xF5;
    for (std::size_t k = 1; good && k < length; ++k) good = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (good && length == 3) {
      auto c1 = static_cast<unsigned char>(text[i + 1]);
      good = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);  // overlong, surrogates
    }
    if (good && length == 4) {
      auto c1 = static_cast<unsigned char>(text[i + 1]);
      good = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);  // overlong, past U+10FFFF
    }
    if (!good) {
      out += '?';
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

// The newest maxBytes of a log (the end is nearest the trouble), starting at a character.
std::string LogTail(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t start = text.size() - maxBytes;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return "[" + std::to_string(start) + " bytes before this cut off]\n" + text.substr(start);
}

// Control bytes of a stored log (but line breaks and tabs) shown as \xNN, so that printing it
// cannot drive the operator's terminal.
std::string TerminalSafe(const std::string& text) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string UtcTime(int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

}  // namespace

Reply Game::ClientLog(const std::string& token, const std::string& text) {
  if (text.empty()) throw ApiError(422, "the log is empty");
  int64_t accountId = 0;
  store_.Read([&](Tx& tx) { accountId = Authenticate(tx, token).accountId; });
  if (int64_t wait = logLimiter_.Take(accountId))
    throw ApiError(429, "too many logs; try again in " + std::to_string(wait) + " s",
                   {{"Retry-After", std::to_string(wait)}});
  const std::string kept = CleanUtf8(LogTail(text, kClientLogBytes));
  const int64_t now = clock_.Now();
  bool counted = false;  // by Throttle, once however often the write runs
  store_.Write([&](Tx& tx) {
    TokenOwner owner = Authenticate(tx, token);
    Throttle(owner.accountId, counted);
    tx.InsertClientLog(owner.accountId, ClientLogRow{now, owner.deviceId, kept});
    tx.KeepNewestClientLogs(owner.accountId, kClientLogsKept);
  });
  return {200, Ok()};
}

std::string Game::ShowClientLogs(const std::string& deviceId) {
  std::vector<ClientLogRow> logs;
  store_.Read([&](Tx& tx) {
    auto accountId = tx.AccountOfDevice(deviceId);
    if (!accountId) throw ApiError(404, "unknown device " + deviceId);
    logs = tx.ClientLogsOf(*accountId);
  });
  std::string out;
  for (const auto& log : logs) {
    out += "--- " + UtcTime(log.at) + " from " + TerminalSafe(log.deviceId) + ", " + std::to_string(log.text.size()) +
           " bytes\n";
    out += TerminalSafe(log.text);
    if (!log.text.empty() && log.text.back() != '\n') out += '\n';
  }
  return out;
}

}  // namespace fw::gs
