// The game server's request handling below the sockets: request lines through the router the
// HTTPS front hands every request to (path, query, the `data` form field), on a real SQLite database
// in a temporary folder holding the test library. After every request the accounts are checked:
// no balance below zero, nothing credited by a refused request, and a purchase credited only for
// a receipt the store signed, once.
//
// Input: one request a line, "GET /api/...?..." or "POST /api/...?... DATA", where "$T" stands for
// the last token handed out and "$R:PRODUCT:TRANSACTION;" for a store-signed receipt (escaped
// for a JSON string); "clock +N" moves the server's clock on by N seconds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "content.h"
#include "fuzz_input.h"
#include "game.h"
#include "platform/json_record.h"
#include "platform/log.h"
#include "router.h"
#include "store.h"
#include "wire/receipt.h"
#include "wire/records.h"

namespace {

namespace fs = std::filesystem;

// The store stand-in's key pair: requests are signed with the private half, the server holds the public one.
constexpr const char* kStorePrivateKey = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
constexpr const char* kStorePublicKey = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
constexpr int kMaxRequests = 64;

void Expect(bool ok) {
  if (!ok) __builtin_trap();
}

class FuzzClock final : public fw::gs::Clock {
 public:
  int64_t Now() override { return now; }
  int64_t now = 1'700'000'000;
};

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
      fw::StoreReceipt receipt =
          fw::SignReceipt(kStorePrivateKey, line.substr(i + 3, colon - i - 3), line.substr(colon + 1, end - colon - 1));
      out += JsonStringBody(fw::ToJsonText(receipt));
      i = end;
    } else {
      out += line[i];
    }
  }
  return out;
}

// A request line as the front hands it to the router: the target split and decoded, the data
// sent as the url-encoded form's field as it stands (so the input may also carry "%XX", "+" and
// "&more=fields").
fw::gs::Request Parse(const std::string& line) {
  fw::gs::Request req;
  std::size_t space = line.find(' ');
  req.method = line.substr(0, space);
  std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
  std::size_t dataAt = rest.find(' ');
  fw::gs::ParseTarget(rest.substr(0, dataAt), req);
  if (dataAt != std::string::npos) {
    req.headers["content-type"] = "application/x-www-form-urlencoded";
    req.body = "data=" + rest.substr(dataAt + 1);
  }
  req.headers["content-length"] = std::to_string(req.body.size());
  return req;
}

// The form field as the router reads it.
std::string DataOf(const fw::gs::Request& req) {
  return fw::gs::FormField(req.Header("content-type"), req.body, "data").value_or("");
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
int32_t MaxCredit(const fw::gs::Request& req, const fw::gs::ServerSettings& settings,
                  const fw::PurchaseItem* purchase) {
  if (req.path.starts_with("/api/getplayerdata")) {
    int32_t most = 0;
    for (int32_t r : settings.dailyReward) most = std::max(most, r);
    return most;
  }
  if (req.path.starts_with("/api/addcoins")) return settings.videoCoins;
  if (purchase) {
    const fw::ProductInfo* product = fw::FindProduct(purchase->id);
    return product ? product->coins : 0;
  }
  return 0;
}

struct World {
  fs::path templateDb;
  std::string templateBytes;  // the database with the library imported
  fs::path workDir;
  fw::gs::ServerSettings settings;
};

World& Setup() {
  static fw::fuzz::ProcessFolder folder("server");
  static World world = [] {
    World w;
    w.workDir = folder.path() / "work";
    w.templateDb = folder.path() / "template.db";
    w.settings.storePublicKey = kStorePublicKey;
    w.settings.signInPublicKey = fw::NewSigningKeys().publicKey;
    w.settings.synchronous = "OFF";
    w.settings.contentFolder = (folder.path() / "content").string();
    w.settings.publicBase = "https://127.0.0.1:8443";
    auto store = fw::gs::OpenSqliteStore(w.templateDb, "NORMAL", 1);
    auto problems = fw::gs::ImportContent(*store, fs::path(FW_SOURCE_DIR) / "tests/gameserver/fixtures/library",
                                          w.settings.contentFolder);
    Expect(problems.empty());
    store.reset();
    std::ifstream in(w.templateDb, std::ios::binary);
    w.templateBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
  // Written through a stream: copy_file gives up on the signal of libFuzzer's hang timer (EINTR).
  std::ofstream(db, std::ios::binary) << world.templateBytes;

  auto store = fw::gs::OpenSqliteStore(db, "OFF", 1);
  FuzzClock clock;
  fw::gs::Game game(*store, world.settings, clock);
  game.SetPublicBase(world.settings.publicBase);
  fw::gs::Router router(game, world.settings.contentFolder);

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
    fw::gs::Request req = Parse(Expand(line, token));
    const auto before = Accounts(*store);
    fw::gs::Response reply;
    if (auto refused = router.Precheck(req))
      reply = *refused;
    else
      reply = router.Route(req);
    if (std::getenv("FW_FUZZ_VERBOSE"))
      std::fprintf(stderr, "%d %s %s\n", reply.status, req.path.c_str(), reply.body.substr(0, 80).c_str());
    const auto after = Accounts(*store);
    Expect(reply.status >= 200 && reply.status < 600);
    if (reply.file.empty()) Expect(fw::ParseJsonText(reply.body).has_value());

    std::optional<fw::PurchaseItem> purchase;
    if (req.path.starts_with("/api/buyoffer")) purchase = fw::FromJsonText<fw::PurchaseItem>(DataOf(req));
    bool creditsPurchase = false;
    if (purchase && reply.status == 200 && purchase->reason == "Unknown") {
      // Accepted: the receipt verifies with the store's key, for this product.
      fw::StoreReceipt receipt;
      auto json = fw::ParseJsonText(purchase->message);
      Expect(json && json->is_object());
      fw::FromJson(*json, receipt);
      Expect(fw::VerifyReceipt(kStorePublicKey, receipt) && receipt.productId == purchase->id);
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
