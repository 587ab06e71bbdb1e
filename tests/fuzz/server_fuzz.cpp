// The game server's request handling below the sockets: request lines routed as the HTTPS front
// routes them (path, query, the `data` form field) to the game's rules, on a real SQLite database
// in a temporary folder holding the test library. After every request the accounts are checked:
// no balance below zero, nothing credited by a refused request, and a purchase credited only for
// a receipt the store signed, once.
//
// Input: one request a line, "GET /api/...?..." or "POST /api/...?... DATA", where "$T" stands for
// the last token handed out and "$R:PRODUCT:TRANSACTION;" for a store-signed receipt (escaped
// for a JSON string); "clock +N" moves the server's clock on by N seconds.
#include <httplib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "content.h"
#include "fuzz_input.h"
#include "game.h"
#include "platform/json_record.h"
#include "platform/log.h"
#include "server/receipt.h"
#include "server/records.h"
#include "store.h"

namespace {

namespace fs = std::filesystem;
using fw::gs::ApiError;
using fw::gs::Reply;

constexpr const char* kStoreKey = "fuzz-store-key";
constexpr int kMaxRequests = 64;

void Expect(bool ok) {
  if (!ok) __builtin_trap();
}

class FuzzClock final : public fw::gs::Clock {
 public:
  int64_t Now() override { return now; }
  int64_t now = 1'700'000'000;
};

struct Request {
  std::string method, path, data;
  httplib::Params query;
  std::string Param(const std::string& key) const {
    auto it = query.find(key);
    return it == query.end() ? std::string() : it->second;
  }
  bool Has(const std::string& key) const { return query.count(key) != 0; }
};

// The routes of the HTTPS front, in its order; throws ApiError as its handlers do.
Reply Route(fw::gs::Game& game, const Request& req, bool& matched) {
  std::smatch m;
  matched = true;
  auto is = [&](const char* pattern) { return std::regex_match(req.path, m, std::regex(pattern)); };
  const std::string token = req.Param("api_token");
  auto provider = [&] {
    bool g = req.Has("g"), f = req.Has("f");
    if (g == f) throw ApiError(422, "exactly one of ?g= and ?f= is needed");
    return std::string(g ? "g" : "f");
  };
  if (req.method == "GET") {
    if (is(R"(/api/gettoken/(.+))")) return game.GetToken(m[1]);
    if (is(R"(/api/getplayerdata/?)")) return game.GetPlayerData(token);
    if (is(R"(/api/getbooks/?)")) return game.GetBooks(token);
    if (is(R"(/api/startserie/([^/]+))")) return game.StartSerie(token, m[1]);
    if (is(R"(/api/resetserie/([^/]+)/([^/]+)/([^/]+))")) return game.ResetSerie(token, m[1], m[2], m[3]);
    if (is(R"(/api/getstory/([^/]+))")) return game.GetStory(token, m[1]);
    if (is(R"(/api/addpoint/?)")) return game.AddPoint(token, req.Param("count"));
    if (is(R"(/api/addcoins/?)")) return game.AddCoins(token, req.Param("count"));
    if (is(R"(/api/setplayerdata/?)")) {
      std::string p = provider();
      return game.LinkIdentity(token, p, req.Param(p));
    }
    if (is(R"(/api/restoreplayer/?)")) {
      std::string p = provider();
      return game.RestoreIdentity(token, p, req.Param(p));
    }
  } else if (req.method == "POST") {
    if (is(R"(/api/savedata/choice/?)")) return game.SaveChoice(token, req.data);
    if (is(R"(/api/savedata/payoutfit/?)")) return game.PayOutfit(token, req.data);
    if (is(R"(/api/buyoffer/?)")) return game.BuyOffer(token, req.data);
  }
  matched = false;
  return {404, "{}"};
}

std::string JsonStringBody(const std::string& text) {
  std::string quoted = fw::Json(text).dump();
  return quoted.substr(1, quoted.size() - 2);
}

// Replaces "$T" and "$R:PRODUCT:TRANSACTION;" in a request line.
std::string Expand(const std::string& line, const std::string& token) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line.compare(i, 2, "$T") == 0) {
      out += token;
      ++i;
    } else if (line.compare(i, 3, "$R:") == 0) {
      std::size_t colon = line.find(':', i + 3), end = line.find(';', i + 3);
      if (colon == std::string::npos || end == std::string::npos || colon > end) {
        out += line[i];
        continue;
      }
      fw::StoreReceipt receipt;
      receipt.productId = line.substr(i + 3, colon - i - 3);
      receipt.transactionId = line.substr(colon + 1, end - colon - 1);
      receipt.signature = fw::ReceiptSignature(kStoreKey, receipt.productId, receipt.transactionId);
      out += JsonStringBody(fw::ToJsonText(receipt));
      i = end;
    } else {
      out += line[i];
    }
  }
  return out;
}

Request Parse(const std::string& line) {
  Request req;
  std::size_t space = line.find(' ');
  req.method = line.substr(0, space);
  std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
  std::size_t dataAt = rest.find(' ');
  std::string target = rest.substr(0, dataAt);
  if (dataAt != std::string::npos) req.data = rest.substr(dataAt + 1);
  std::size_t q = target.find('?');
  req.path = httplib::detail::decode_url(target.substr(0, q), false);
  if (q != std::string::npos) httplib::detail::parse_query_text(target.substr(q + 1), req.query);
  return req;
}

std::map<int64_t, fw::gs::AccountRow> Accounts(fw::gs::Store& store) {
  std::map<int64_t, fw::gs::AccountRow> out;
  store.Read([&](fw::gs::Tx& tx) {
    for (int64_t id = 1;; ++id) {
      auto account = tx.GetAccount(id);
      if (!account) break;
      out[id] = *account;
    }
  });
  return out;
}

// What a request may add to one account's hearts, at most.
int32_t MaxCredit(const Request& req, const fw::gs::ServerSettings& settings, const fw::PurchaseItem* purchase) {
  if (req.path.starts_with("/api/getplayerdata")) {
    int32_t most = 0;
    for (int32_t r : settings.dailyReward) most = std::max(most, r);
    return most;
  }
  if (req.path.starts_with("/api/addcoins")) return settings.videoCoins;
  if (purchase) {
    const fw::gs::Product* product = fw::gs::FindProduct(purchase->id);
    return product ? product->coins : 0;
  }
  return 0;
}

struct World {
  fs::path templateDb;
  fs::path workDir;
  fw::gs::ServerSettings settings;
};

World& Setup() {
  static fw::fuzz::ProcessFolder folder("server");
  static World world = [] {
    World w;
    w.workDir = folder.path() / "work";
    w.templateDb = folder.path() / "template.db";
    w.settings.storeKey = kStoreKey;
    w.settings.signInKey = "fuzz-sign-in-key";
    w.settings.synchronous = "OFF";
    w.settings.contentFolder = (folder.path() / "content").string();
    w.settings.publicBase = "https://127.0.0.1:8443";
    auto store = fw::gs::OpenSqliteStore(w.templateDb, "NORMAL", 1);
    auto problems = fw::gs::ImportContent(*store, fs::path(FW_SOURCE_DIR) / "tests/gameserver/fixtures/library",
                                          w.settings.contentFolder);
    Expect(problems.empty());
    return w;
  }();
  return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  World& world = Setup();
  fw::LogCapture quiet;
  std::error_code ec;
  fs::remove_all(world.workDir, ec);
  fs::create_directories(world.workDir);
  const fs::path db = world.workDir / "fablewick.db";
  fs::copy_file(world.templateDb, db);

  auto store = fw::gs::OpenSqliteStore(db, "OFF", 1);
  FuzzClock clock;
  fw::gs::Game game(*store, world.settings, clock);
  game.SetPublicBase(world.settings.publicBase);

  std::set<std::string> credited;  // transactions credited so far
  std::string token;
  std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
  int requests = 0;
  for (std::string line; requests < kMaxRequests && std::getline(lines, line);) {
    if (line.starts_with("clock +")) {
      clock.now += std::clamp<int64_t>(std::atoll(line.c_str() + 7), 0, 400 * 24 * 3600);
      continue;
    }
    ++requests;
    Request req = Parse(Expand(line, token));
    const auto before = Accounts(*store);
    Reply reply{0, {}};
    bool matched = false;
    try {
      reply = Route(game, req, matched);
    } catch (const ApiError& e) {
      reply = {e.status(), fw::gs::ErrorBody(e.status(), e.what())};
    }
    if (!matched) continue;
    if (std::getenv("FW_FUZZ_VERBOSE"))
      std::fprintf(stderr, "%d %s %s\n", reply.status, req.path.c_str(), reply.body.substr(0, 80).c_str());
    const auto after = Accounts(*store);
    Expect(reply.status >= 200 && reply.status < 600);
    Expect(fw::ParseJsonText(reply.body).has_value());

    std::optional<fw::PurchaseItem> purchase;
    if (req.path.starts_with("/api/buyoffer")) purchase = fw::FromJsonText<fw::PurchaseItem>(req.data);
    bool creditsPurchase = false;
    if (purchase && reply.status == 200 && purchase->reason == "Unknown") {
      // Accepted: the receipt verifies with the store's key, for this product.
      fw::StoreReceipt receipt;
      auto json = fw::ParseJsonText(purchase->message);
      Expect(json && json->is_object());
      fw::FromJson(*json, receipt);
      Expect(fw::VerifyReceipt(kStoreKey, receipt) && receipt.productId == purchase->id);
      creditsPurchase = credited.insert(receipt.transactionId).second;
    }
    for (const auto& [id, account] : after) {
      Expect(account.coins >= 0 && account.points >= 0);
      auto was = before.find(id);
      if (was == before.end()) {
        Expect(req.path.starts_with("/api/gettoken/") && account.coins == world.settings.startCoins);
        continue;
      }
      const int64_t added = int64_t{account.coins} - was->second.coins;
      if (reply.status != 200) Expect(added == 0 && account.points == was->second.points);
      Expect(added <= MaxCredit(req, world.settings, creditsPurchase ? &*purchase : nullptr));
    }
    if (req.path.starts_with("/api/gettoken/") && reply.status == 200)
      token = fw::FromJsonText<fw::TokenReader>(reply.body).token;
  }
  return 0;
}
