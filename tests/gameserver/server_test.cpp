// The game server on loopback over HTTPS: each endpoint's main path and its refusals.
#include <gtest/gtest.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "gameserver/server_harness.h"
#include "wire/products.h"
#include "wire/receipt.h"
#include "wire/records.h"

namespace fw::test {
namespace {

namespace fs = std::filesystem;

// The body of a step report. The cost is sent as 0 even for a step that has a price, so a balance
// that falls afterwards shows the price came from the server's document. A report's sequence
// number is not part of the body; tests append it to the query as "&seq=".
std::string Report(int32_t session, int32_t step, const std::vector<SessionVariables>& vars = {}) {
  SaveState s;
  s.SessionId = session;
  s.Step = step;
  s.cost = 0;
  s.coins = 999999;  // the client's figure; the server must not trust it
  s.Variables = vars;
  return ToJsonText(s);
}

// The body of an outfit purchase. It names the outfit by the variable and the value it would take,
// for example variable 5 and value 2 for the dress that costs 15 hearts in the fixture book.
std::string Outfit(int32_t session, int32_t step, int32_t varId, int32_t value) {
  PayOutfit p;
  p.SessionId = session;
  p.Step = step;
  p.coins = 999999;
  p.cost = 0;  // the client's price; the server takes the document's
  p.VarId = varId;
  p.Value = value;
  return ToJsonText(p);
}

// Signs the receipt for exactly this product and transaction and nests it as JSON text in
// `message`. The key is the caller's choice, so the same helper makes good receipts and refused
// ones. With the reason "Unknown" a good receipt is credited; with "UserCancelled" the report
// counts as a failed purchase and credits nothing.
std::string Purchase(const std::string& key, const std::string& product, const std::string& transaction,
                     const std::string& reason = "Unknown") {
  PurchaseItem item;
  item.id = product;
  item.trId = transaction;
  item.reason = reason;
  item.message = ToJsonText(SignReceipt(key, product, transaction));
  return ToJsonText(item);
}

// Looks a variable up by id in a startserie or resetserie answer. The text "<missing>" keeps an
// absent variable apart from one that is there with an empty value.
std::string ValueOf(const Json& startSerie, int32_t varId) {
  for (const auto& v : startSerie["Session"]["SessionVariables"])
    if (v.value("VarId", 0) == varId) return v.value("Value", "");
  return "<missing>";
}

// gtest builds a new fixture object for each test, so each test has its own server, data folder
// and clock, and transaction ids or device names may repeat between tests. Tests that must change
// settings before the first start use a ServerHarness of their own instead.
class GameServer : public ::testing::Test {
 protected:
  void SetUp() override { server.Start(); }
  // A player with a token and the day's reward already taken.
  Player NewPlayer(const std::string& device) {
    Player p(server, device);
    EXPECT_EQ(p.Token().status, 200);
    // The first getplayerdata of a day credits the daily reward: 20 hearts at the start plus 5
    // make the 25 that later tests count from. Taking it here keeps it out of the differences they
    // measure. The harness clock stands still unless a test moves it, so no second reward slips
    // in.
    p.PlayerData();
    return p;
  }
  // Changes a balance through the operator's command while the server is running; negative amounts
  // take away. It returns void because ASSERT_EQ needs that, and a failed ASSERT leaves this
  // helper only, not the test that called it.
  void Grant(const std::string& device, int coins, int points) {
    std::string out;
    ASSERT_EQ(RunServerCommand({"player", server.dir(), "grant", device, "--coins", std::to_string(coins), "--points",
                                std::to_string(points)},
                               &out),
              0)
        << out;
  }
  ServerHarness server;
};

TEST_F(GameServer, TokensAreRandomPerRequestAndRefusedWhenWrongOrExpired) {
  Player a(server, "device-a");
  ASSERT_EQ(a.Token().status, 200);
  // The first token is kept because the next Token call overwrites a.token.
  std::string first = a.token;
  EXPECT_EQ(first.size(), 64u);
  ASSERT_EQ(a.Token().status, 200);
  EXPECT_NE(a.token, first);
  // Several token requests may be in flight; the older token stays good until it expires.
  Player older(server, "device-a");
  older.token = first;
  EXPECT_EQ(older.Get("/api/getplayerdata/").status, 200);

  const char* paths[] = {"/api/getplayerdata/",   "/api/getbooks/",        "/api/startserie/101",
                         "/api/getstory/101",     "/api/resetserie/1/1/1", "/api/addpoint/?count=1",
                         "/api/addcoins/?count=3"};
  // Does not ask for a token at all, so the server has not seen this device; the made-up token is
  // what gets refused.
  Player stranger(server, "stranger");
  stranger.token = "not-a-token";
  for (const char* path : paths) {
    Answer answer = stranger.Get(path);
    EXPECT_EQ(answer.status, 401) << path;
    EXPECT_NE(answer.body.find("Unauthenticated."), std::string::npos) << path;
  }
  // The body is well formed but names a session this caller does not own. The answer is 401 and
  // not 404, so the token decides before the report is looked at.
  EXPECT_EQ(stranger.Post("/api/savedata/choice", Report(1, 1)).status, 401);
  // With `false` the request carries no token; a missing one is answered like a wrong one.
  EXPECT_EQ(stranger.Get("/api/getbooks/", false).status, 401);

  // Moves the server's clock by a week, by which time the second token, issued at the starting
  // time, has expired.
  server.SetNow(server.now() + 7 * 24 * 3600);
  Answer expired = a.Get("/api/getplayerdata/");
  EXPECT_EQ(expired.status, 401);
  EXPECT_NE(expired.body.find("Unauthenticated."), std::string::npos);
  // A new token reaches the same account.
  ASSERT_EQ(a.Token().status, 200);
  EXPECT_EQ(a.Get("/api/getplayerdata/").status, 200);
}

TEST_F(GameServer, DailyRewardCountsDaysInARowAndRestartsAfterAMissedDay) {
  Player p(server, "daily");
  ASSERT_EQ(p.Token().status, 200);
  // One look at the player's data on the given day and what it should report. The rows share one
  // player and build on each other, so their order matters.
  struct Step {
    int64_t day;
    int coinsAdded, dayInRow, coins;
  };
  // Table 5,5,10,10,15,15,25; start balance 20.
  const Step steps[] = {
      {0, 5, 1, 25},
      {0, 0, 1, 25},
      {1, 5, 2, 30},
      {2, 10, 3, 40},
      {2, 0, 3, 40},
      {4, 5, 1, 45},
      {5, 5, 2, 50},
      // The clock set back: no day before the last reward is rewarded again, nor that day itself.
      {3, 0, 2, 50},
      {-2, 0, 2, 50},
      {5, 0, 2, 50},
      {6, 10, 3, 60},
  };
  // The balances follow from the table: 20 + 5 = 25 on day 0, + 5 = 30 on day 1, + 10 = 40 on day
  // 2. Day 3 is missed, so day 4 starts the row again with 5 (45), day 5 gives the second 5 (50),
  // and day 6, after the clock was set back and returned, gives the third value, 10 (60).
  for (const auto& s : steps) {
    // The start is 01:00 UTC and this adds an hour, so each look falls at 02:00 of its day, clear
    // of midnight.
    server.SetNow(ServerHarness::kStart + s.day * 86400 + 3600);
    Json data = p.PlayerData();
    EXPECT_EQ(data.value("coinsAdded", -1), s.coinsAdded) << "day " << s.day;
    EXPECT_EQ(data.value("dayInRow", -1), s.dayInRow) << "day " << s.day;
    EXPECT_EQ(data.value("coins", -1), s.coins) << "day " << s.day;
  }
  Json data = p.PlayerData();
  EXPECT_EQ(data.value("points", -1), 2);
  EXPECT_EQ(data.value("lang", ""), "ru");
  EXPECT_EQ(data.value("coinsFree", -1), 0);
  EXPECT_EQ(data.value("pointsFree", -1), 0);
}

TEST_F(GameServer, CatalogueShowsEachPlayersSeriesAndStatus) {
  Player p = NewPlayer("catalogue");
  Json books = p.Get("/api/getbooks/").json()["books"];
  ASSERT_EQ(books.size(), 1u);
  const Json& book = books[0];
  EXPECT_EQ(book.value("Title", ""), "Тестовая книга");
  EXPECT_EQ(book["Tags"], Json::parse(R"(["драма","тест"])"));
  EXPECT_EQ(book.value("Seasons", 0), 1);
  EXPECT_EQ(book["Season"].value("Num", 0), 1);
  EXPECT_EQ(book["Season"].value("Series", 0), 3);
  EXPECT_EQ(book["Season"].value("bgPreview", ""), "#B784C8");
  EXPECT_EQ(book["Season"].value("Wardrobe", ""), server.base() + "/content/book1/pictures/wardrobe.png");
  EXPECT_EQ(book["Serie"].value("Id", 0), 101);
  EXPECT_EQ(book["Serie"].value("First", ""), "1");
  EXPECT_EQ(book["Serie"].value("Status", -1), 1);
  EXPECT_EQ(book["Serie"].value("Step", -1), 0);
  // Every key of every record is there.
  for (const char* key : {"Id", "Title", "Description", "Tags", "Seasons", "Season", "Serie"})
    EXPECT_TRUE(book.contains(key)) << key;
  for (const char* key : {"Id", "Num", "Title", "Description", "Image", "First", "Status", "Step"})
    EXPECT_TRUE(book["Serie"].contains(key)) << key;

  // Reaching the end of series 101 moves the player on to 102, which needs a star.
  int32_t session = p.Start(101);
  // Step 7 is the last of the seven steps of series 101, so reporting it completes the series.
  ASSERT_EQ(p.Post("/api/savedata/choice", Report(session, 7)).status, 200);
  Json serie = p.Get("/api/getbooks/").json()["books"][0]["Serie"];
  EXPECT_EQ(serie.value("Id", 0), 102);
  EXPECT_EQ(serie.value("Num", 0), 2);
  EXPECT_EQ(serie.value("Status", -1), 0);
  // The picker's list: the season's series up to the current one, each with its own status.
  Json reached = p.Get("/api/getbooks/").json()["books"][0]["SeasonSeries"];
  // Stops the test before the indexing below if the list is short.
  ASSERT_EQ(reached.size(), 2u) << reached.dump();
  EXPECT_EQ(reached[0].value("Id", 0), 101);
  EXPECT_EQ(reached[0].value("Status", -1), 1);
  EXPECT_EQ(reached[1].value("Id", 0), 102);
  EXPECT_EQ(reached[1].value("Num", 0), 2);
  EXPECT_EQ(reached[1].value("Status", -1), 0);
  // The two defaults differ on purpose of the comparison: a key missing on both sides gives "?"
  // against "" and fails, where equal defaults would pass.
  for (const char* key : {"Title", "Description", "Image"})
    EXPECT_EQ(reached[1].value(key, "?"), serie.value(key, "")) << key;
  // Another player's catalogue is untouched.
  Player other = NewPlayer("catalogue-other");
  EXPECT_EQ(other.Get("/api/getbooks/").json()["books"][0]["Serie"].value("Id", 0), 101);
}

TEST_F(GameServer, OpeningAClosedSeriesTakesOneStarOnce) {
  Player p = NewPlayer("opener");
  EXPECT_EQ(p.Get("/api/getstory/102").status, 403) << "closed series are not given away";
  Answer opened = p.Get("/api/startserie/102");
  ASSERT_EQ(opened.status, 200) << opened.body;
  // The player begins with 2 stars, so one opening leaves 1. The answer itself carries the new
  // balance, and the next line checks that it was stored as well.
  EXPECT_EQ(opened.json()["Player"].value("points", -1), 1);
  EXPECT_EQ(p.PlayerData().value("points", -1), 1);
  // The series is open for this player now, so starting it again costs nothing and its document
  // may be fetched.
  ASSERT_EQ(p.Get("/api/startserie/102").status, 200);
  EXPECT_EQ(p.PlayerData().value("points", -1), 1) << "charged once";
  EXPECT_EQ(p.Get("/api/getstory/102").status, 200);

  // Not yet available: refused whatever the balance, and nothing changes.
  Answer unavailable = p.Get("/api/startserie/103");
  // 403 means the series cannot be started at all; the missing star below gives 402 instead. The
  // player still has a star here, so the balance is not the reason.
  EXPECT_EQ(unavailable.status, 403);
  EXPECT_NE(unavailable.json().value("error", ""), "");
  EXPECT_EQ(p.PlayerData().value("points", -1), 1);

  // Closed with no star: refused, no session made.
  Player poor = NewPlayer("no-stars");
  // Takes both starting stars, leaving 0.
  Grant("no-stars", 0, -2);
  Answer refused = poor.Get("/api/startserie/102");
  EXPECT_EQ(refused.status, 402);
  EXPECT_NE(refused.json().value("error", ""), "");
  // The document is still withheld, so the refused start did not open the series.
  EXPECT_EQ(poor.Get("/api/getstory/102").status, 403);
  // With exactly one star the same call succeeds and the balance ends at 0, which shows that the
  // refusal before it left no debt.
  Grant("no-stars", 0, 1);
  EXPECT_EQ(poor.Get("/api/startserie/102").status, 200);
  EXPECT_EQ(poor.PlayerData().value("points", -1), 0);
}

TEST_F(GameServer, SessionCarriesEveryVariableAndTheSavedStep) {
  Player p = NewPlayer("session");
  Json first = p.Get("/api/startserie/101").json();
  // Refers into `first`, which has to stay alive and unchanged while `s` is used.
  const Json& s = first["Session"];
  EXPECT_EQ(s.value("FirstStep", 0), 1);
  EXPECT_EQ(s.value("Step", -1), 0);
  EXPECT_EQ(s.value("SerieId", ""), "101");
  EXPECT_EQ(s.value("BookId", 0), 1);
  EXPECT_EQ(s.value("SeasonId", 0), 11);
  EXPECT_EQ(s.value("SeasonNum", 0), 1);
  // The document's seven variables are listed before the player has set one, with their default
  // values; the entry at index 4 is therefore variable 5.
  ASSERT_EQ(s["SessionVariables"].size(), 7u);
  EXPECT_EQ(ValueOf(first, 4), "Аня");
  EXPECT_EQ(s["SessionVariables"][4],
            Json::parse(R"({"VarId":5,"Set":"OutfitGG","Name":"dress","Type":0,"Value":"1"})"));
  int32_t session = s.value("SessionId", 0);

  // Stored literally: quotes, SQL and non-Latin text. The client's Set/Name do not overwrite the document's.
  const std::string tricky = "it's \"quoted\"'); DROP TABLE accounts;-- \\ Юля %s";
  ASSERT_EQ(p.Post("/api/savedata/choice", Report(session, 3, {{4, "Bogus", "Bogus", 7, tricky}, {2, "", "", 0, "3"}}))
                .status,
            200);
  // startserie on a series already begun returns the saved session, which is how these tests read
  // back what the server stored.
  Json again = p.Get("/api/startserie/101").json();
  EXPECT_EQ(again["Session"].value("Step", 0), 3);
  EXPECT_EQ(ValueOf(again, 4), tricky);
  EXPECT_EQ(ValueOf(again, 2), "3");
  // The report called this variable's set "Bogus"; the answer still carries the document's
  // "Names", so only the value was taken from the client.
  EXPECT_EQ(again["Session"]["SessionVariables"][3].value("Set", ""), "Names");
  // The operator sees the same step and values.
  Json record = server.PlayerRecord("session");
  ASSERT_EQ(record["sessions"].size(), 1u) << record.dump();
  EXPECT_EQ(record["sessions"][0].value("Step", 0), 3);
  EXPECT_EQ(record["sessions"][0]["Values"].value("4", ""), tricky);
  EXPECT_EQ(record["sessions"][0]["Values"].value("2", ""), "3");

  // The series document comes with absolute https picture URLs on this server.
  Answer story = p.Get("/api/getstory/101");
  ASSERT_EQ(story.status, 200);
  Json doc = story.json();
  EXPECT_EQ(doc["Heroes"][0].value("Image", ""), server.base() + "/content/book1/pictures/gg.png");
  EXPECT_EQ(doc["Variables"][1].value("Icon", ""), server.base() + "/content/book1/pictures/icon_smart.png");
  EXPECT_EQ(doc["Variables"][4]["Images"][1].value("Image", ""), server.base() + "/content/book1/pictures/dress2.png");
  EXPECT_EQ(doc["Backgrounds"][0].value("Image", ""), server.base() + "/content/book1/pictures/bg_park.png");
  EXPECT_EQ(doc["Items"][0].value("Image", ""), server.base() + "/content/book1/pictures/item_key.png");
  // The count matches the ids used elsewhere: steps 1 to 7 sit at the indexes 0 to 6.
  EXPECT_EQ(doc["Steps"].size(), 7u);
  EXPECT_EQ(doc["Steps"][0].value("Text", ""), "Начало истории, NameGG.");
}

TEST_F(GameServer, PaidStepIsChargedOncePerSessionAndRefusedWhenShort) {
  Player p = NewPlayer("payer");  // 25 hearts after the first day's reward
  int32_t session = p.Start(101);
  // Step 4 costs 10 hearts: 25 - 10 = 15, although the report states a cost of 0 and a balance of
  // 999999.
  ASSERT_EQ(p.Post("/api/savedata/choice", Report(session, 4, {{1, "", "", 0, "1"}})).status, 200);
  EXPECT_EQ(p.PlayerData().value("coins", -1), 15);
  ASSERT_EQ(p.Post("/api/savedata/choice", Report(session, 4, {{1, "", "", 0, "1"}})).status, 200);
  EXPECT_EQ(p.PlayerData().value("coins", -1), 15) << "charged once per session";
  // The payment is remembered by step. A paid answer is recorded with VarId 0 and Value 0, while a
  // bought outfit is recorded with its own variable and value; the record is what keeps a repeated
  // report from being charged.
  Json pays = p.Get("/api/startserie/101").json()["Session"]["Pays"];
  EXPECT_EQ(pays, Json::parse(R"([{"Step":4,"VarId":0,"Value":0}])"));

  Player poor = NewPlayer("short");
  Grant("short", -20, 0);  // 5 hearts left
  int32_t poorSession = poor.Start(101);
  // A free step is saved first, so the refused report has something to disturb: afterwards the
  // session must still stand at step 2.
  ASSERT_EQ(poor.Post("/api/savedata/choice", Report(poorSession, 2, {{6, "", "", 0, "1"}})).status, 200);
  // 5 hearts do not cover the price of 10. The report also sets variable 1, and the checks below
  // see it still at 0, so step, variable and balance are taken together or not at all.
  Answer refused = poor.Post("/api/savedata/choice", Report(poorSession, 4, {{1, "", "", 0, "1"}}));
  EXPECT_EQ(refused.status, 402);
  EXPECT_NE(refused.json().value("error", ""), "");
  Json after = poor.Get("/api/startserie/101").json();
  EXPECT_EQ(after["Session"].value("Step", 0), 2) << "nothing of the refused report is kept";
  EXPECT_EQ(ValueOf(after, 1), "0");
  EXPECT_EQ(poor.PlayerData().value("coins", -1), 5);
}

TEST_F(GameServer, NumberedReportsAreAppliedOnceAndNeverAfterANewerOne) {
  Player p = NewPlayer("numbered");
  int32_t session = p.Start(101);
  // The number is passed as text so that one that is not a number can be sent too.
  auto save = [&](int32_t step, const std::string& value, const std::string& seq) {
    return p.Post("/api/savedata/choice", Report(session, step, {{6, "", "", 0, value}}), "&seq=" + seq).status;
  };
  auto saved = [&] { return p.Get("/api/startserie/101").json(); };
  // 0 stands for a session to which no numbered report has been applied.
  EXPECT_EQ(saved()["Session"].value("LastSeq", -1), 0);
  ASSERT_EQ(save(2, "1", "5"), 200);
  // Going from 5 to 7 is accepted: a number has to be higher than the last one applied, not the
  // next one. That is why 6, which was not sent before, counts as old in the loop below.
  ASSERT_EQ(save(2, "2", "7"), 200);
  // A repeat whose answer was lost, and an older report arriving late: both answered, neither
  // applied, and the answer says so with the last number applied.
  for (const char* seq : {"5", "6", "7"}) {
    Answer a = p.Post("/api/savedata/choice", Report(session, 2, {{6, "", "", 0, "9"}}), std::string("&seq=") + seq);
    EXPECT_EQ(a.status, 200) << seq;
    EXPECT_EQ(a.json(), Json::parse(R"({"message":"not applied","lastSeq":7})")) << seq;
  }
  EXPECT_EQ(ValueOf(saved(), 6), "2");
  // The session answer gives the last number to an installation that lost its own count.
  EXPECT_EQ(saved()["Session"].value("LastSeq", -1), 7);
  // The last number belongs to the session: another player's session in the same series still
  // begins at 0.
  EXPECT_EQ(NewPlayer("numbered-other").Get("/api/startserie/101").json()["Session"].value("LastSeq", -1), 0);
  // A refused report does not take its number: the same number goes through once it can.
  Grant("numbered", -25, 0);
  // With 0 hearts the paid step 4 is refused. Had the number 8 been used up by it, the identical
  // report after the grant would be answered "not applied" and the purchased step lost.
  EXPECT_EQ(save(4, "3", "8"), 402);
  Grant("numbered", 25, 0);
  EXPECT_EQ(save(4, "3", "8"), 200);
  EXPECT_EQ(saved()["Session"].value("Step", 0), 4);
  // A number that cannot be read is refused, not treated as a report without one.
  EXPECT_EQ(save(5, "3", "x"), 422);
}

TEST_F(GameServer, PaidChoiceReportedWithoutVariablesIsChargedOnce) {
  Player p = NewPlayer("paid-no-vars");  // 25 hearts; step 4 costs 10
  int32_t session = p.Start(101);
  // This report has an empty list of variables. The price is tied to reaching step 4, so 25 - 10 =
  // 15 is due without a variable being set.
  Answer first = p.Post("/api/savedata/choice", Report(session, 4));
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(p.PlayerData().value("coins", -1), 15);
  // The same choice again, with no Variables key at all, then the step's own report with a variable.
  ASSERT_EQ(
      p.Post("/api/savedata/choice", R"({"SessionId":)" + std::to_string(session) + R"(,"Step":4,"cost":10})").status,
      200);
  // The third report of the same step, now with a variable: it is saved, and the payment already
  // recorded covers it.
  ASSERT_EQ(p.Post("/api/savedata/choice", Report(session, 4, {{1, "", "", 0, "1"}})).status, 200);
  EXPECT_EQ(p.PlayerData().value("coins", -1), 15) << "charged once per session";
  Json s = p.Get("/api/startserie/101").json()["Session"];
  EXPECT_EQ(s.value("Step", 0), 4);
  EXPECT_EQ(s["Pays"], Json::parse(R"([{"Step":4,"VarId":0,"Value":0}])"));

  // Short of hearts: refused, nothing recorded.
  Player poor = NewPlayer("paid-no-vars-short");
  Grant("paid-no-vars-short", -20, 0);  // 5 hearts
  int32_t poorSession = poor.Start(101);
  EXPECT_EQ(poor.Post("/api/savedata/choice", Report(poorSession, 4)).status, 402);
  Json after = poor.Get("/api/startserie/101").json()["Session"];
  // The session was made by the start, so it is there, but at step 0 as if the report had not been
  // sent.
  EXPECT_EQ(after.value("Step", -1), 0);
  EXPECT_TRUE(after["Pays"].empty());
  EXPECT_EQ(poor.PlayerData().value("coins", -1), 5);
}

TEST_F(GameServer, ReportsNamingWhatDoesNotExistAreRefusedAndChangeNothing) {
  Player p = NewPlayer("refusals");
  int32_t session = p.Start(101);
  Player other = NewPlayer("other-player");
  // A real session id, owned by another account. The answer is the 404 of an id that does not
  // exist, so a caller cannot tell the two apart by status.
  int32_t othersSession = other.Start(101);
  struct Case {
    const char* name;
    const char* path;
    std::string data;
    int status;
  };
  // In the "unknown variable" row the unknown 77 comes along with the valid variable 1; the check
  // after the loop finds variable 1 still at "0", so one bad entry refuses the whole report. The
  // outfit rows separate a value not on offer (9 at step 5) from a step where no outfit is sold
  // (step 4).
  const Case cases[] = {
      {"unknown step", "/api/savedata/choice", Report(session, 999, {{1, "", "", 0, "1"}}), 404},
      {"unknown variable", "/api/savedata/choice", Report(session, 3, {{77, "", "", 0, "1"}, {1, "", "", 0, "1"}}),
       404},
      {"someone else's session", "/api/savedata/choice", Report(othersSession, 3, {{1, "", "", 0, "1"}}), 404},
      {"no session", "/api/savedata/choice", Report(0, 3, {{1, "", "", 0, "1"}}), 404},
      {"malformed JSON", "/api/savedata/choice", "{\"SessionId\":", 422},
      {"not an object", "/api/savedata/choice", "[1,2]", 422},
      {"missing data", "/api/savedata/choice", "", 422},
      {"outfit not offered", "/api/savedata/payoutfit", Outfit(session, 5, 5, 9), 404},
      {"outfit at a step that is no dressing step", "/api/savedata/payoutfit", Outfit(session, 4, 5, 2), 404},
      {"outfit malformed", "/api/savedata/payoutfit", "{{", 422},
  };
  // One session serves the whole table, because a refused report must leave it as it was.
  for (const auto& c : cases) {
    Answer a = p.Post(c.path, c.data);
    EXPECT_EQ(a.status, c.status) << c.name << ": " << a.body;
    EXPECT_TRUE(a.json().is_object() && a.json().contains("error")) << c.name << ": " << a.body;
  }
  Json after = p.Get("/api/startserie/101").json();
  EXPECT_EQ(after["Session"].value("Step", -1), 0);
  EXPECT_EQ(ValueOf(after, 1), "0");
  EXPECT_EQ(p.PlayerData().value("coins", -1), 25);

  struct Get {
    const char* path;
    int status;
  };
  // A bad id in a path is 404, since no such thing exists, while a bad count in the query is 422.
  // 99999999999 is beyond the 32-bit range, whose top is 2147483647. %2B decodes to a plus sign; a
  // bare plus in a query may be read as a space.
  const Get gets[] = {{"/api/startserie/999", 404},
                      {"/api/startserie/abc", 404},
                      {"/api/getstory/999", 404},
                      {"/api/resetserie/1/1/9", 404},
                      {"/api/resetserie/7/1/1", 404},
                      {"/api/nowhere", 404},
                      {"/api/addpoint/?count=x", 422},
                      {"/api/addcoins/?count=", 422},
                      {"/api/startserie/99999999999", 404},
                      // Numbers read one way only: no sign but '-', no padding.
                      {"/api/startserie/0101", 404},
                      {"/api/startserie/+101", 404},
                      {"/api/addpoint/?count=%2B1", 422},
                      {"/api/addpoint/?count=01", 422},
                      {"/api/addcoins/?count=-0", 422}};
  for (const auto& g : gets) {
    Answer a = p.Get(g.path);
    EXPECT_EQ(a.status, g.status) << g.path << ": " << a.body;
    EXPECT_TRUE(a.json().contains("error")) << g.path << ": " << a.body;
  }
}

TEST_F(GameServer, WronglyTypedFieldsAreRefusedNamingTheFieldAndNeverReachTheLog) {
  Player p = NewPlayer("typed");
  int32_t session = p.Start(101);
  const std::string id = std::to_string(session);
  struct Case {
    const char* path;
    std::string data;
    const char* field;  // named in the error
  };
  // 4294967299 is 2^32 + 3: cut to 32 bits it would become 3, a step that exists, so the row shows
  // that the range is checked before the value is narrowed. In the row with two variables the
  // first is sound, and the error must point at index 1.
  const Case cases[] = {
      {"/api/savedata/choice", R"({"SessionId":)" + id + R"(,"Step":3,"Variables":{"a":1}})", "Variables must be"},
      {"/api/savedata/choice", R"({"SessionId":)" + id + R"(,"Step":3,"Variables":[{"VarId":6,"Value":7}]})",
       "Variables[0].Value must be a string"},
      {"/api/savedata/choice",
       R"({"SessionId":)" + id + R"(,"Step":3,"Variables":[{"VarId":6,"Value":"1"},{"VarId":"6","Value":"2"}]})",
       "Variables[1].VarId must be a whole number"},
      {"/api/savedata/choice", R"({"SessionId":)" + id + R"(,"Step":"3"})", "Step must be a whole number"},
      {"/api/savedata/choice", R"({"SessionId":)" + id + R"(,"Step":3.5})", "Step must be a whole number"},
      {"/api/savedata/choice", R"({"SessionId":)" + id + R"(,"Step":4294967299})", "Step must be a whole number"},
      {"/api/savedata/choice", R"({"SessionId":null,"Step":3})", "SessionId must be"},
      {"/api/savedata/payoutfit", R"({"SessionId":)" + id + R"(,"Step":5,"VarId":5,"Value":"2"})",
       "Value must be a whole number"},
      {"/api/buyoffer", R"({"id":"heart_20","trId":"T","reason":7})", "reason must be a string"},
      {"/api/buyoffer", R"({"id":"heart_20","localizedPrice":"99 руб","reason":"UserCancelled"})",
       "localizedPrice must be a number"},
  };
  for (const auto& c : cases) {
    Answer a = p.Post(c.path, c.data);
    EXPECT_EQ(a.status, 422) << c.data << ": " << a.body;
    EXPECT_NE(a.json().value("error", "").find(c.field), std::string::npos) << c.data << ": " << a.body;
  }
  // Rows with a valid Step or a valid first variable must not have been applied in part.
  Json after = p.Get("/api/startserie/101").json();
  EXPECT_EQ(after["Session"].value("Step", -1), 0);
  EXPECT_EQ(ValueOf(after, 6), "0");
  EXPECT_TRUE(after["Session"]["SessionOutfits"].empty());

  // Malformed text with line breaks that look like log lines is not copied into the log.
  const std::string forged = "{\"SessionId\":\naccess GET /api/forged-line 200 0.1ms\n";
  EXPECT_EQ(p.Post("/api/savedata/choice", forged).status, 422);
  PurchaseItem receipt;
  receipt.id = "heart_20";
  receipt.reason = "Unknown";
  receipt.message = "{\nforged-receipt-line";
  // The receipt is malformed JSON inside a well-formed request, so it is answered as a bad receipt
  // with 403, not as malformed data with 422.
  EXPECT_EQ(p.Post("/api/buyoffer", ToJsonText(receipt)).status, 403);
  // Both texts contain "forged-", so one search covers the report and the receipt.
  EXPECT_EQ(server.log().find("forged-"), std::string::npos) << server.log();
}

// A modified client reports what it likes; the document says what may follow what.
TEST_F(GameServer, ForgedReportsOfStepsAndOutfitsAreRefusedAndChangeNothing) {
  // Series 101 with the free answer (3) leading straight to the end: the dressing room (5) and
  // what follows it (6) lie only past the paid answer (4, 10 hearts). Dress 2 costs 15.
  TempDir copy;
  fs::copy(FixtureLibrary(), copy.path(), fs::copy_options::recursive);
  Json doc = Json::parse(std::ifstream(FixtureLibrary() + "/book1/series1.json"));
  // Steps[2] is step 3, the free answer; its only follower is now step 7.
  doc["Steps"][2]["Conns"] = Json::array({7});
  // A picture whose name's digits start with a zero, as emotion pictures' do ("emotion0face1").
  Json padded = doc["Variables"][4]["Images"][1];
  padded["Name"] = "dress03";
  doc["Variables"][4]["Images"].push_back(padded);
  // The temporary stream is closed at the end of this statement, so the import below reads the
  // complete file.
  std::ofstream(copy.path() + "/book1/series1.json") << doc.dump();
  std::string out;
  ASSERT_EQ(RunServerCommand({"import", server.dir(), copy.path()}, &out), 0) << out;

  // A report to send before the one under test. Its body is made by a function because the session
  // id is known only once the case's player has started the series.
  struct Before {
    const char* path;
    std::function<std::string(int32_t)> data;
  };
  // The returned function is called after this lambda has ended, so it holds copies of the step
  // and the variables.
  auto step = [](int32_t id, std::vector<SessionVariables> vars = {}) {
    return Before{"/api/savedata/choice", [id, vars](int32_t s) { return Report(s, id, vars); }};
  };
  auto dress = [](int32_t value) {
    return Before{"/api/savedata/payoutfit", [value](int32_t s) { return Outfit(s, 5, 5, value); }};
  };
  const SessionVariables dress2{5, "OutfitGG", "dress", 0, "2"};
  struct Case {
    const char* name;
    std::vector<Before> before;  // legitimate reports first
    int32_t step;
    std::vector<SessionVariables> vars;
    int status;
  };
  // The refusals fall into three kinds. 402: the way leads through something unpaid, such as step
  // 5 before the 10 hearts of step 4, or dress 2 before its 15. 409: the step cannot follow the
  // saved one, such as 5 after the free answer 3. 422: the outfit's value is not written as a
  // plain number. The value "03" passes although "02" does not, because a picture is named with
  // exactly those digits.
  const Case cases[] = {
      {"dressing room past the unpaid answer", {}, 5, {}, 402},
      {"the step after it", {step(2)}, 6, {}, 402},
      {"the end's far side from the free answer", {step(3)}, 5, {}, 409},
      {"back from the end", {step(3), step(7)}, 1, {}, 409},
      {"from the free answer back to its branch", {step(3)}, 2, {}, 409},
      // Its answers need no condition, so the branch always chooses one: no way back to the start.
      {"a replay from the branch back to the start", {step(2)}, 1, {}, 409},
      {"the paid answer, then on: paid", {step(4)}, 6, {}, 200},
      {"dress on sale, not bought", {step(4)}, 5, {dress2}, 402},
      // What the reader and the server might read differently is no outfit number at all.
      {"the dress zero-padded", {step(4)}, 5, {{5, "OutfitGG", "dress", 0, "02"}}, 422},
      {"the dress zero-padded past a double", {step(4)}, 5, {{5, "OutfitGG", "dress", 0, "0000000000000002"}}, 422},
      {"the dress zero-padded past 18 digits", {step(4)}, 5, {{5, "OutfitGG", "dress", 0, "0000000000000000002"}}, 422},
      {"the dress with a plus", {step(4)}, 5, {{5, "OutfitGG", "dress", 0, "+2"}}, 422},
      {"the dress with a space", {step(4)}, 5, {{5, "OutfitGG", "dress", 0, " 2"}}, 422},
      {"the dress with a space after", {step(4)}, 5, {{5, "OutfitGG", "dress", 0, "2 "}}, 422},
      {"a picture's own digits, the zero included", {step(4)}, 5, {{5, "OutfitGG", "dress", 0, "03"}}, 200},
      // Letters make it no number to either side: no outfit is worn by it.
      {"the dress by its picture name", {step(4)}, 5, {{5, "OutfitGG", "dress", 0, "dress2"}}, 200},
      {"minus zero", {step(4)}, 5, {{5, "OutfitGG", "dress", 0, "-0"}}, 422},
      {"a number too long to hold", {step(4)}, 5, {{5, "OutfitGG", "dress", 0, std::string(40, '9')}}, 422},
      {"the dress bought", {step(4), dress(2)}, 5, {dress2}, 200},
      {"the free dress", {step(4)}, 5, {{5, "OutfitGG", "dress", 0, "1"}}, 200},
      {"the dress worn already, again", {step(4), dress(2), step(5, {dress2})}, 6, {dress2}, 200},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new player for each case, so that neither a payment nor a position carries over.
    Player p = NewPlayer("forger-" + std::to_string(n++));
    // 125 hearts cover the answer (10) and the dress (15) together, so a 402 in this table means
    // not paid for, not too poor.
    Grant(p.device, 100, 0);  // 125 hearts
    int32_t session = p.Start(101);
    for (const auto& b : c.before) ASSERT_EQ(p.Post(b.path, b.data(session)).status, 200) << c.name;
    // Taken after the preparatory reports, so the comparison below isolates the effect of the
    // report under test, payments and outfits included.
    Json before = p.Get("/api/startserie/101").json()["Session"];
    int coins = p.PlayerData().value("coins", -1);
    Answer a = p.Post("/api/savedata/choice", Report(session, c.step, c.vars));
    EXPECT_EQ(a.status, c.status) << c.name << ": " << a.body;
    // An accepted report is meant to change the session, so the comparison applies to refusals.
    if (c.status == 200) continue;
    EXPECT_TRUE(a.json().contains("error")) << c.name;
    EXPECT_EQ(p.Get("/api/startserie/101").json()["Session"], before) << c.name << ": nothing changes";
    EXPECT_EQ(p.PlayerData().value("coins", -1), coins) << c.name;
  }
}

TEST_F(GameServer, OutfitIsChargedOnceAndKeptThroughAReset) {
  Player p = NewPlayer("dresser");  // 25 hearts
  int32_t session = p.Start(101);
  // The dress costs 15: 25 - 15 = 10. The session is still at step 0; buying names the dressing
  // step itself, and no step has to be reported first.
  ASSERT_EQ(p.Post("/api/savedata/payoutfit", Outfit(session, 5, 5, 2)).status, 200);
  EXPECT_EQ(p.PlayerData().value("coins", -1), 10);
  ASSERT_EQ(p.Post("/api/savedata/payoutfit", Outfit(session, 5, 5, 2)).status, 200);
  EXPECT_EQ(p.PlayerData().value("coins", -1), 10) << "charged once";
  // Puts the bought dress on and sets variable 2, so the reset below has two values to bring back.
  ASSERT_EQ(p.Post("/api/savedata/choice", Report(session, 5, {{5, "", "", 0, "2"}, {2, "", "", 0, "4"}})).status, 200);

  Json s = p.Get("/api/startserie/101").json()["Session"];
  EXPECT_EQ(s["SessionOutfits"],
            Json::parse(R"([{"VarId":5,"Set":"OutfitGG","Name":"dress","Title":"Бальное","Value":"2"}])"));
  // The payment carries variable and value, so owning dress 2 says nothing about another value of
  // the same variable.
  EXPECT_EQ(s["Pays"], Json::parse(R"([{"Step":5,"VarId":5,"Value":2}])"));

  // The path takes the book, then the numbers of season and series within it: 1 and 1 here, where
  // their ids are 11 and 101.
  Answer reset = p.Get("/api/resetserie/1/1/1");
  ASSERT_EQ(reset.status, 200) << reset.body;
  Json r = reset.json();
  EXPECT_EQ(r["Session"].value("Step", -1), 0);
  // A reset reuses the session and does not make another, so the outfits and payments tied to this
  // id remain reachable.
  EXPECT_EQ(r["Session"].value("SessionId", 0), session);
  EXPECT_EQ(ValueOf(r, 2), "0") << "variables back to their defaults";
  // The heroine is back in the default dress, "1"; the bought one is owned but no longer worn.
  EXPECT_EQ(ValueOf(r, 5), "1");
  EXPECT_EQ(r["Session"]["SessionOutfits"], s["SessionOutfits"]) << "what was paid for stays";
  EXPECT_EQ(r["Session"]["Pays"], s["Pays"]);
  EXPECT_EQ(p.PlayerData().value("coins", -1), 10);
}

TEST_F(GameServer, OutfitRefusedWhenShortOfHearts) {
  Player p = NewPlayer("outfit-short");
  // 25 - 15 = 10 hearts, 5 short of the dress.
  Grant("outfit-short", -15, 0);  // 10 hearts, the dress costs 15
  int32_t session = p.Start(101);
  EXPECT_EQ(p.Post("/api/savedata/payoutfit", Outfit(session, 5, 5, 2)).status, 402);
  ASSERT_EQ(p.Post("/api/savedata/payoutfit", Outfit(session, 5, 5, 1)).status, 200) << "a free outfit is fine";
  Json s = p.Get("/api/startserie/101").json()["Session"];
  // One entry, the free outfit: the refused purchase left none behind.
  ASSERT_EQ(s["SessionOutfits"].size(), 1u);
  EXPECT_EQ(s["SessionOutfits"][0].value("Value", ""), "1");
  EXPECT_EQ(p.PlayerData().value("coins", -1), 10);
}

TEST_F(GameServer, PurchasesAreCreditedOnceAndOnlyWithAGoodReceipt) {
  std::string key = server.StoreKey();
  ASSERT_FALSE(key.empty());
  Player p = NewPlayer("buyer");  // 25 hearts, 2 stars
  Answer ok = p.Post("/api/buyoffer", Purchase(key, "heart_20", "T-100"));
  ASSERT_EQ(ok.status, 200) << ok.body;
  // The whole body is compared, since the reader relies on it: "OK" marks success and the amounts
  // are those of this purchase, not the balance.
  EXPECT_EQ(ok.body, R"({"message":"OK","coins":20,"points":0})");
  EXPECT_EQ(p.PlayerData().value("coins", -1), 45);
  // Replayed (a lost answer, a retry): answered OK with what it credited, credited once.
  EXPECT_EQ(p.Post("/api/buyoffer", Purchase(key, "heart_20", "T-100")).body,
            R"({"message":"OK","coins":20,"points":0})");
  EXPECT_EQ(p.PlayerData().value("coins", -1), 45);
  ASSERT_EQ(p.Post("/api/buyoffer", Purchase(key, "constant_sale_h150_s10", "T-101")).status, 200);
  Json data = p.PlayerData();
  // 45 + 150 = 195 hearts, and below it 2 + 10 = 12 stars: one product may credit both.
  EXPECT_EQ(data.value("coins", -1), 195);
  EXPECT_EQ(data.value("points", -1), 12);

  // The base of three refused items. The two copies below differ from it in one field each.
  PurchaseItem forged;
  forged.id = "heart_1500";
  forged.trId = "T-102";
  forged.reason = "Unknown";
  forged.message = ToJsonText(SignReceipt("guessed-key", "heart_1500", "T-102"));
  PurchaseItem swapped = forged;  // a good receipt of a cheap pack presented for a dear one
  swapped.message = ToJsonText(SignReceipt(key, "heart_20", "T-102"));
  // It still carries the forged receipt, which alone would give 403; the expected 422 shows that
  // the reason is checked before the signature.
  PurchaseItem unknownReason = forged;
  unknownReason.reason = "Whatever";
  Player thief = NewPlayer("thief");
  struct Case {
    const char* name;
    // A pointer, because a Player owns its connection and cannot be copied into the table.
    Player* who;
    std::string data;
    int status;
  };
  // T-100 was credited to the buyer, so the other account gets 409 for the very receipt that the
  // buyer may repeat with 200. The unknown product has a properly signed receipt, so 404 is about
  // the product alone.
  const Case cases[] = {
      {"forged signature", &p, ToJsonText(forged), 403},
      {"receipt of another product", &p, ToJsonText(swapped), 403},
      {"no receipt", &p, R"({"id":"heart_20","trId":"T-103","isSuccess":1,"message":"","reason":"Unknown"})", 403},
      {"unknown product", &p, Purchase(key, "heart_999999", "T-104"), 404},
      {"unknown reason", &p, ToJsonText(unknownReason), 422},
      {"malformed", &p, "{\"id\":", 422},
      {"another account replays the transaction", &thief, Purchase(key, "heart_20", "T-100"), 409},
  };
  for (const auto& c : cases) {
    Answer a = c.who->Post("/api/buyoffer", c.data);
    EXPECT_EQ(a.status, c.status) << c.name << ": " << a.body;
    EXPECT_EQ(a.body.find("OK"), std::string::npos) << c.name << ": the reader takes \"OK\" for success";
  }
  EXPECT_EQ(p.PlayerData().value("coins", -1), 195);
  EXPECT_EQ(thief.PlayerData().value("coins", -1), 25);

  // A failed purchase is recorded and credits nothing.
  Answer failed = p.Post("/api/buyoffer", Purchase(key, "heart_60", "T-105", "UserCancelled"));
  // Reporting a failed purchase is itself a success: status 200, but with no amounts in the body.
  EXPECT_EQ(failed.status, 200);
  EXPECT_EQ(failed.body, R"({"message":"OK"})");
  EXPECT_EQ(p.PlayerData().value("coins", -1), 195);
  std::string shown;
  ASSERT_EQ(RunServerCommand({"player", server.dir(), "show", "buyer"}, &shown), 0);
  // Counts the cancelled purchase alone; the refused receipts above are not failures in this
  // sense.
  EXPECT_NE(shown.find("\"purchaseFailures\": 1"), std::string::npos) << shown;
}

// Every product on sale credits what its title says: its hearts and its stars, by number.
TEST_F(GameServer, EveryProductCreditsWhatItsTitleSays) {
  std::string key = server.StoreKey();
  Player p = NewPlayer("every-product");
  // Each purchase needs a transaction id of its own, since a repeated one is answered without
  // crediting again.
  int transaction = 500;
  for (const ProductInfo& product : Products()) {
    // Adds the product's id to failures within this pass of the loop.
    SCOPED_TRACE(product.id);
    const std::string title = product.title;
    EXPECT_GT(product.coins + product.points, 0) << "a product that credits nothing is on sale";
    if (product.coins > 0) {
      // Looks for the number and the beginning of the Russian word for hearts, which is common to
      // its inflected forms. The else branch makes sure that a title does not mention hearts the
      // product does not credit; stars are handled the same way below.
      EXPECT_NE(title.find(std::to_string(product.coins) + " серд"), std::string::npos) << title;
    } else {
      EXPECT_EQ(title.find("серд"), std::string::npos) << title;
    }
    if (product.points > 0) {
      EXPECT_NE(title.find(std::to_string(product.points) + " зв"), std::string::npos) << title;
    } else {
      EXPECT_EQ(title.find("зв"), std::string::npos) << title;
    }
    // The balance grows from product to product, so the credit is measured as a difference.
    Json before = p.PlayerData();
    Answer ok = p.Post("/api/buyoffer", Purchase(key, product.id, "T-" + std::to_string(++transaction)));
    ASSERT_EQ(ok.status, 200) << ok.body;
    Json after = p.PlayerData();
    EXPECT_EQ(after.value("coins", 0) - before.value("coins", 0), product.coins);
    EXPECT_EQ(after.value("points", 0) - before.value("points", 0), product.points);
  }
}

TEST_F(GameServer, FreeStarRefillAndVideoRewardKeepToTheirLimits) {
  Player p = NewPlayer("rewards");  // 2 stars: nothing to refill
  // Both helpers return the parsed answer: `granted` is what was given, `next` the seconds until
  // more can be had.
  auto addPoint = [&](int count) { return p.Get("/api/addpoint/?count=" + std::to_string(count)).json(); };
  auto addCoins = [&](int count) { return p.Get("/api/addcoins/?count=" + std::to_string(count)).json(); };
  EXPECT_EQ(addPoint(1).value("granted", -1), 0);
  ASSERT_EQ(p.Get("/api/startserie/102").status, 200);  // spends one star: the refill clock starts now
  // The harness clock does not run by itself, so the star was spent at exactly this second and the
  // limits below can be tested to the second.
  const int64_t spent = server.now();
  Json early = addPoint(1);
  EXPECT_EQ(early.value("granted", -1), 0);
  EXPECT_EQ(early.value("next", -1), 5400) << "the seconds until the star is due";
  // One second before the star is due: the call grants nothing and must name the one second that
  // is left.
  server.SetNow(spent + 5399);
  EXPECT_EQ(addPoint(1).value("next", -1), 1);
  EXPECT_EQ(p.PlayerData().value("starIn", -1), 1);
  server.SetNow(spent + 5400);
  // The request for 5 gets the one star that 5400 s have earned, which brings the balance from 1
  // back to the threshold of 2.
  EXPECT_EQ(addPoint(5).value("granted", -1), 1) << "only what is due";
  Json full = addPoint(1);
  EXPECT_EQ(full.value("granted", -1), 0);
  EXPECT_EQ(full.value("next", -1), 0) << "at the limit no star is coming";
  EXPECT_EQ(p.PlayerData().value("points", -1), 2);
  EXPECT_EQ(addPoint(-3).value("granted", -1), 0);
  EXPECT_EQ(p.PlayerData().value("points", -1), 2) << "a negative count takes nothing";

  // Long away with no stars: the refill stops at the threshold.
  Grant("rewards", 0, -2);
  // Nine periods of 5400 s after the last clock setting. Nine stars are asked for, yet 2 are
  // granted. The clock is then at 16:00 UTC of the starting day, so no daily reward disturbs the
  // hearts counted below.
  server.SetNow(spent + 10 * 5400);
  EXPECT_EQ(addPoint(9).value("granted", -1), 2);
  EXPECT_EQ(p.PlayerData().value("points", -1), 2);

  const int64_t t = server.now();
  EXPECT_EQ(p.PlayerData().value("videoIn", -1), 0);
  // A video is worth 3 hearts whatever count the client asks for.
  Json first = addCoins(100);
  EXPECT_EQ(first.value("granted", -1), 3);
  EXPECT_EQ(first.value("next", -1), 5400);
  EXPECT_EQ(addCoins(3).value("granted", -1), 0);
  // The video's cooldown is 5400 s as well; one second early is still refused.
  server.SetNow(t + 5399);
  Json refused = addCoins(3);
  EXPECT_EQ(refused.value("granted", -1), 0);
  EXPECT_EQ(refused.value("next", -1), 1);
  EXPECT_EQ(p.PlayerData().value("videoIn", -1), 1);
  // The server's clock set back before the last video: what it promises, it pays, and the cooldown
  // then counts from the clock as it stands.
  server.SetNow(t - 3 * 3600);
  EXPECT_EQ(p.PlayerData().value("videoIn", -1), 0);
  // The last video now lies three hours in the future. The wait shown above is 0 and the video is
  // granted; the cooldown restarts from the current clock, so the next one is due after 5400 s and
  // not after three hours more.
  Json setBack = addCoins(3);
  EXPECT_EQ(setBack.value("granted", -1), 3);
  EXPECT_EQ(setBack.value("next", -1), 5400);
  server.SetNow(t - 3 * 3600 + 5400);
  EXPECT_EQ(p.PlayerData().value("videoIn", -1), 0);
  EXPECT_EQ(addCoins(3).value("granted", -1), 3) << "the promised video was refused";
  EXPECT_EQ(addCoins(0).value("granted", -1), 0);
  // Two videos of 3 hearts were granted after the first answer; the refused calls and the count of
  // 0 added nothing.
  EXPECT_EQ(p.PlayerData().value("coins", -1), first.value("coins", 0) + 6);
}

// Nothing the server holds can make a receipt it takes: only the store stand-in's private key can.
TEST_F(GameServer, NoReceiptSignedWithWhatTheServerHoldsIsCredited) {
  // Every text of server.json and of the files it names (certificate, TLS key, CA), and the CA key.
  std::vector<std::string> held;
  // A std::function, since the lambda calls itself through the captured name. It walks down into
  // objects and arrays and gathers the values, with numbers in their JSON spelling; the keys of
  // objects are not gathered.
  std::function<void(const Json&)> collect = [&](const Json& j) {
    if (j.is_string()) held.push_back(j.get<std::string>());
    if (j.is_number()) held.push_back(j.dump());
    if (j.is_structured())
      for (const auto& item : j) collect(item);
  };
  collect(server.settings());
  auto fileText = [](const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  for (const char* file : {"server.pem", "server.key", "ca.pem", "ca.key", "server.json"})
    held.push_back(fileText(fs::path(server.dir()) / file));
  // Without this an empty or shortened list would let the loop below pass while testing next to
  // nothing.
  ASSERT_GT(held.size(), 20u);

  // Held by pointer so that the connection can be closed midway, before the server is stopped.
  auto p = std::make_unique<Player>(NewPlayer("minter"));  // 25 hearts
  int n = 0;
  for (const auto& key : held) {
    // A new transaction for each text, so a refusal cannot come from a repeated id.
    const std::string tr = "M-" + std::to_string(n++);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // The text under the HMAC is product and transaction joined by a bar, for example
    // "heart_1500|M-0".
    const std::string message = "heart_1500|" + tr;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), mac, &size);
    PurchaseItem item;
    item.id = "heart_1500";
    item.trId = tr;
    item.reason = "Unknown";
    // Each text is tried in two ways: as the secret of a shared-key HMAC-SHA256, and as the
    // private key handed to SignReceipt. Both receipts must be refused.
    for (const StoreReceipt& receipt :
         {StoreReceipt{"heart_1500", tr, HexOf(mac, size)}, SignReceipt(key, "heart_1500", tr)}) {
      item.message = ToJsonText(receipt);
      Answer a = p->Post("/api/buyoffer", ToJsonText(item));
      EXPECT_EQ(a.status, 403) << key.substr(0, 40) << ": " << a.body;
    }
  }
  EXPECT_EQ(p->PlayerData().value("coins", -1), 25);

  // The store stand-in's receipt is credited, once.
  ASSERT_EQ(p->Post("/api/buyoffer", Purchase(server.StoreKey(), "heart_20", "S-1")).status, 200);
  ASSERT_EQ(p->Post("/api/buyoffer", Purchase(server.StoreKey(), "heart_20", "S-1")).status, 200);
  // 25 + 20 = 45: the good receipt was answered twice and credited once.
  EXPECT_EQ(p->PlayerData().value("coins", -1), 45);

  // A server facing real players takes no receipt or assertion of the local stand-ins at all.
  p.reset();  // its connection closes, so the stop need not wait for it
  server.Stop();
  // Written while the server is stopped, so the next start reads the changed settings.
  server.PatchSettings({{"acceptLocalStore", false}, {"acceptLocalSignIn", false}});
  server.Start();
  Player later(server, "minter");
  ASSERT_EQ(later.Token().status, 200);
  // Signed with the right private key and with a new transaction, so the setting alone is the
  // reason for the refusal; the error has to say so by naming the local store.
  Answer refused = later.Post("/api/buyoffer", Purchase(server.StoreKey(), "heart_20", "S-2"));
  EXPECT_EQ(refused.status, 403) << refused.body;
  EXPECT_NE(refused.json().value("error", "").find("local store"), std::string::npos) << refused.body;
  Answer unlinked =
      later.Get("/api/setplayerdata/?g=" + MakeIdentityAssertion(server.SignInKey(), "g", "x", server.now()));
  EXPECT_EQ(unlinked.status, 403) << unlinked.body;
  // The balance from before the restart, with nothing added. The clock has not moved, so there is
  // no daily reward either.
  EXPECT_EQ(later.PlayerData().value("coins", -1), 45);
}

TEST_F(GameServer, LinkingAndRestoringNeedASignedAssertion) {
  std::string key = server.SignInKey();
  Player phone = NewPlayer("old-phone");
  // 25 + 60 = 85 hearts, a balance that tells this account from the tablet's 25 after the restore.
  ASSERT_EQ(phone.Post("/api/buyoffer", Purchase(server.StoreKey(), "heart_60", "L-1")).status, 200);
  std::string assertion = MakeIdentityAssertion(key, "g", "google-123", server.now());
  Answer linked = phone.Get("/api/setplayerdata/?g=" + assertion);
  ASSERT_EQ(linked.status, 200) << linked.body;
  EXPECT_EQ(phone.Get("/api/setplayerdata/?g=" + assertion).status, 200) << "linking again is harmless";

  Player tablet = NewPlayer("new-tablet");
  struct Case {
    const char* name;
    std::string path;
    int status;
  };
  // 403 is for an assertion that does not hold: signed with another key, made for provider "g" but
  // presented as "f", an hour old, or not an assertion at all. A sound one can still fail: 409
  // when the identity already belongs to another account, 404 when it belongs to none. Without a
  // provider the request is incomplete, 422.
  const Case cases[] = {
      {"forged", "/api/setplayerdata/?g=" + MakeIdentityAssertion("nope", "g", "google-9", server.now()), 403},
      {"other provider's", "/api/setplayerdata/?f=" + MakeIdentityAssertion(key, "g", "google-9", server.now()), 403},
      {"expired", "/api/restoreplayer/?g=" + MakeIdentityAssertion(key, "g", "google-123", server.now() - 3600), 403},
      {"garbage", "/api/restoreplayer/?g=123", 403},
      {"no provider", "/api/restoreplayer/", 422},
      {"linked to another account", "/api/setplayerdata/?g=" + assertion, 409},
      {"nobody linked", "/api/restoreplayer/?f=" + MakeIdentityAssertion(key, "f", "fb-1", server.now()), 404},
  };
  for (const auto& c : cases) {
    Answer a = tablet.Get(c.path);
    EXPECT_EQ(a.status, c.status) << c.name << ": " << a.body;
    EXPECT_TRUE(a.json().contains("error")) << c.name;
  }
  // None of the refused calls moved an account: the tablet still has its own 25 hearts.
  EXPECT_EQ(tablet.PlayerData().value("coins", -1), 25);

  Answer restored = tablet.Get("/api/restoreplayer/?g=" + assertion);
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(restored.json().value("message", ""), "OK");
  EXPECT_EQ(restored.json().value("replaced", ""), "empty") << "the tablet's own account held nothing";
  EXPECT_EQ(tablet.PlayerData().value("coins", -1), 85) << "the tablet's token now reaches the linked account";
  // The device has to be tied to the restored account, not just the token it held: a newly issued
  // token must lead there too.
  ASSERT_EQ(tablet.Token().status, 200);
  EXPECT_EQ(tablet.PlayerData().value("coins", -1), 85) << "and so do its new tokens";

  // The account moved: the old phone's tokens are revoked and its next one makes a new account.
  EXPECT_EQ(phone.Get("/api/getplayerdata/").status, 401);
  ASSERT_EQ(phone.Token().status, 200);
  // 25 is the opening balance of a new account, 20 + 5. Seeing 85 here would mean that two devices
  // share the restored account.
  EXPECT_EQ(phone.PlayerData().value("coins", -1), 25);
  EXPECT_EQ(tablet.PlayerData().value("coins", -1), 85);
}

TEST_F(GameServer, RestoringNeverLosesTheAccountItReplaces) {
  std::string key = server.SignInKey();
  std::string storeKey = server.StoreKey();
  Player first = NewPlayer("first-phone");
  ASSERT_EQ(first.Post("/api/buyoffer", Purchase(storeKey, "heart_20", "R-1")).status, 200);  // 45 hearts
  std::string firstId = MakeIdentityAssertion(key, "g", "anna", server.now());
  ASSERT_EQ(first.Get("/api/setplayerdata/?g=" + firstId).status, 200);

  // A second phone that has bought something of its own, linked to nothing: restoring over it is
  // refused, and nothing moves.
  Player second = NewPlayer("second-phone");
  ASSERT_EQ(second.Post("/api/buyoffer", Purchase(storeKey, "heart_60", "R-2")).status, 200);  // 85 hearts
  Answer refused = second.Get("/api/restoreplayer/?g=" + firstId);
  // An account with a purchase and no linked identity could not be reached again once the device
  // left it. The tablet's account in the test above held nothing, so there the restore went
  // through.
  EXPECT_EQ(refused.status, 409) << refused.body;
  EXPECT_NE(refused.json().value("error", "").find("link it first"), std::string::npos) << refused.body;
  // 25 + 60 = 85 and 25 + 20 = 45: both accounts are as before the refusal.
  EXPECT_EQ(second.PlayerData().value("coins", -1), 85);
  EXPECT_EQ(first.PlayerData().value("coins", -1), 45);

  // Linked, it may be replaced, and its identity brings it back on any device.
  std::string secondId = MakeIdentityAssertion(key, "f", "boris", server.now());
  ASSERT_EQ(second.Get("/api/setplayerdata/?f=" + secondId).status, 200);
  Answer restored = second.Get("/api/restoreplayer/?g=" + firstId);
  ASSERT_EQ(restored.status, 200) << restored.body;
  // The answer names what became of the account the device left: "linked" means that its identity
  // can bring it back, as the third phone does next.
  EXPECT_EQ(restored.json().value("replaced", ""), "linked");
  EXPECT_EQ(second.PlayerData().value("coins", -1), 45);
  Player third = NewPlayer("third-phone");
  ASSERT_EQ(third.Get("/api/restoreplayer/?f=" + secondId).status, 200);
  EXPECT_EQ(third.PlayerData().value("coins", -1), 85);
  // Restoring the account a device already holds changes nothing.
  Answer again = second.Get("/api/restoreplayer/?g=" + firstId);
  ASSERT_EQ(again.status, 200) << again.body;
  // The device is on this account already, so nothing is replaced and the account does not count
  // as moved.
  EXPECT_EQ(again.json().value("replaced", ""), "none");
  EXPECT_EQ(second.PlayerData().value("coins", -1), 45);
}

// What one account can make the server keep is bounded: tokens per device and failure reports.
TEST_F(GameServer, AnAccountCannotFillTheDisk) {
  Player p = NewPlayer("filler");
  std::vector<std::string> tokens;
  // Twelve tokens for one device, kept in the order of issue.
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(p.Token().status, 200);
    tokens.push_back(p.token);
  }
  for (int i = 0; i < 12; ++i) {
    // Sets the old token directly. Calling Token here would issue another one and push out one of
    // the eight under test.
    Player same(server, "filler");
    same.token = tokens[i];
    // 12 issued - 8 kept = 4, so the indexes 0 to 3 are refused and 4 to 11 still work.
    EXPECT_EQ(same.Get("/api/getbooks/").status, i < 4 ? 401 : 200) << "token " << i << ": the newest 8 are kept";
  }

  PurchaseItem failed;
  failed.id = "heart_20";
  failed.trId = "F-1";
  failed.reason = "UserCancelled";
  // Large, but within the 1 MB a request may have, so the report is accepted and has to be cut
  // when stored. The description ends in Cyrillic letters, which take two bytes each in UTF-8.
  failed.message = std::string(300 * 1024, 'm');
  failed.localizedDescription = std::string(50 * 1024, 'd') + "Юля";
  for (int i = 0; i < 110; ++i) ASSERT_EQ(p.Post("/api/buyoffer", ToJsonText(failed)).status, 200) << i;
  // 110 reports were accepted and 100 are kept. They share one transaction id, so failed reports
  // are not merged by it.
  EXPECT_EQ(server.PlayerRecord("filler").value("purchaseFailures", -1), 100);
  std::string out;
  ASSERT_EQ(RunServerCommand({"player", server.dir(), "show", "filler"}, &out), 0) << out;
  // Together the reports are about 38 MB; the database must stay below 8 << 20 = 8388608 bytes.
  EXPECT_LT(server.DatabaseBytes(), 8 << 20) << "110 reports of 350 KB each are kept cut";
  EXPECT_EQ(p.PlayerData().value("coins", -1), 25) << "failures credit nothing";
}

TEST(GameServerLimits, WritingCallsOfOneAccountAreLimitedWithRetryAfter) {
  ServerHarness server;
  // One call comes back every 3 s: room for the refused calls below on a busy machine.
  server.PatchSettings({{"writeBurst", 5}, {"writesPerMinute", 20}});
  // Started after the settings were patched, which is why this test does not use the fixture:
  // there the server is already running.
  server.Start();
  Player p(server, "hasty");
  ASSERT_EQ(p.Token().status, 200);
  int32_t session = p.Start(101);
  Player other(server, "patient");
  ASSERT_EQ(other.Token().status, 200);
  // The burst, then a refusal (one call in 3 s comes back meanwhile).
  int answered = 0;
  Answer refused;
  // Ends at the first refusal. The bound of 20 stops the loop if the limit does not take hold, and
  // the assertion after it then fails.
  for (int i = 0; i < 20 && refused.status == 0; ++i) {
    Answer a = p.Post("/api/savedata/choice", Report(session, 3, {{6, "", "", 0, std::to_string(i)}}));
    if (a.status == 200) ++answered;
    if (a.status == 429) refused = a;
  }
  ASSERT_EQ(refused.status, 429);
  // The burst is 5. Token used one call and Start at most one more, so at least three reports get
  // through before the refusal.
  EXPECT_GE(answered, 3);
  // A second connection of the same device, without a token yet: the limit has to follow the
  // account, not the connection.
  Player sameDevice(server, "hasty");
  struct Case {
    const char* name;
    // Stored as a function, so that the request is sent when the loop reaches its case and not
    // while the table is being built.
    std::function<Answer()> call;
  };
  const Case cases[] = {
      {"step report",
       [&] {
         return p.Post("/api/savedata/choice", Report(session, 3, {{6, "", "", 0, "x"}}));
       }},
      {"outfit", [&] { return p.Post("/api/savedata/payoutfit", Outfit(session, 5, 5, 2)); }},
      {"credit", [&] { return p.Get("/api/addcoins/?count=3"); }},
      {"token", [&] { return sameDevice.Token(); }},
  };
  // Whole seconds until the next call may go: 3 right after the burst, less as time passes.
  auto wait = [](const Answer& a) {
    // Gives the seconds for a header of one digit from 1 to 3 and 0 for everything else, a missing
    // header included, so comparing with 0 checks presence and range at once.
    std::string text = a.header("Retry-After");
    return text.size() == 1 && text[0] >= '1' && text[0] <= '3' ? text[0] - '0' : 0;
  };
  EXPECT_NE(wait(refused), 0) << refused.header("Retry-After");
  for (const auto& c : cases) {
    Answer a = c.call();
    EXPECT_EQ(a.status, 429) << c.name << ": " << a.body;
    EXPECT_NE(wait(a), 0) << c.name << ": " << a.header("Retry-After");
    EXPECT_TRUE(a.json().contains("error")) << c.name << ": " << a.body;
  }
  // Reads go on; other accounts are not held up; nothing of the refused calls was kept.
  EXPECT_EQ(p.Get("/api/getbooks/").status, 200);
  // This is the player's first getplayerdata, so the daily reward comes with it: 20 + 5 = 25. The
  // refused video would have made it 28 and the refused dress 10.
  EXPECT_EQ(p.PlayerData().value("coins", -1), 25);
  EXPECT_EQ(other.Get("/api/startserie/101").status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(3100));  // the pace comes back
  Answer started = p.Get("/api/startserie/101");
  ASSERT_EQ(started.status, 200) << started.body;
  Json s = started.json();
  // The accepted reports stored 0, 1, 2 and so on, so the last of them wrote `answered` - 1. The
  // refused "x" must not appear.
  EXPECT_EQ(ValueOf(s, 6), std::to_string(answered - 1));
  EXPECT_TRUE(s["Session"]["SessionOutfits"].empty());
  // The start above took the call that had come back; waiting a little over 3 s again earns the
  // one for this report.
  std::this_thread::sleep_for(std::chrono::milliseconds(3100));
  EXPECT_EQ(p.Post("/api/savedata/choice", Report(session, 3, {{6, "", "", 0, "later"}})).status, 200);
}

TEST_F(GameServer, PicturesAreServedWithValidatorsAndNothingOutsideTheContentFolder) {
  auto client = server.Client();
  auto picture = client->Get("/content/book1/pictures/gg.png");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200);
  EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
  // A PNG file starts with the byte 0x89 followed by the letters PNG, hence the offset of 1.
  EXPECT_EQ(picture->body.substr(1, 3), "PNG");
  std::string etag = picture->get_header_value("ETag");
  EXPECT_FALSE(etag.empty());
  EXPECT_NE(picture->get_header_value("Cache-Control").find("max-age"), std::string::npos);
  // Sends the validator back as a browser cache would; 304 without a body tells the client to use
  // its stored copy.
  auto again = client->Get("/content/book1/pictures/gg.png", httplib::Headers{{"If-None-Match", etag}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 304);
  EXPECT_TRUE(again->body.empty());

  // A link inside the content folder that points outside it is refused as well.
  fs::create_symlink(server.dir() + "/server.key", server.dir() + "/content/book1/pictures/escape.png");
  // Plain and percent-encoded parent folders in both letter cases, a doubled slash, the link made
  // above, a missing picture and a folder. They get the same 404 in JSON, so the answer does not
  // reveal whether something exists at the target.
  const char* refused[] = {"/content/../server.key",
                           "/content/%2e%2e/server.key",
                           "/content/book1/../../server.key",
                           "/content/book1/%2E%2E/%2E%2E/ca.key",
                           "/content//etc/passwd",
                           "/content/book1/pictures/escape.png",
                           "/content/book1/pictures/none.png",
                           "/content/book1"};
  for (const char* path : refused) {
    // The client does not follow the link or tidy the path for the test; what matters is that an
    // answer comes and that it holds no key text.
    auto r = client->Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 404) << path;
    EXPECT_EQ(r->body.find("PRIVATE KEY"), std::string::npos) << path;
    EXPECT_EQ(r->get_header_value("Content-Type").rfind("application/json", 0), 0u) << path;
  }
}

TEST_F(GameServer, OversizedBodiesAreRefusedWithJson) {
  Player p = NewPlayer("big");
  int32_t session = p.Start(101);
  // Anything up to 1 MB is a report like any other: many variables, long values.
  std::vector<SessionVariables> many;
  // 1 + i % 7 runs through the ids 1 to 7 again and again, so one report names each variable
  // several hundred times.
  for (int i = 0; i < 3000; ++i) many.push_back({1 + i % 7, "Stats", "Smart", 0, std::to_string(i)});
  // Variable 4 comes once more at the end. The check below finds this value, so the last entry for
  // a variable wins.
  many.push_back({4, "", "", 0, std::string(200 * 1024, 'y')});
  Answer large = p.Post("/api/savedata/choice", Report(session, 3, many));
  ASSERT_EQ(large.status, 200) << large.body.substr(0, 200);
  EXPECT_EQ(ValueOf(p.Get("/api/startserie/101").json(), 4), std::string(200 * 1024, 'y'));
  // A multipart form carries the same field.
  auto client = server.Client();
  httplib::MultipartFormDataItems form{{"data", Report(session, 3, {{6, "", "", 0, "9"}}), "", ""}};
  auto multipart = client->Post(("/api/savedata/choice?api_token=" + p.token).c_str(), form);
  ASSERT_TRUE(multipart);
  EXPECT_EQ(multipart->status, 200) << multipart->body;
  EXPECT_EQ(ValueOf(p.Get("/api/startserie/101").json(), 6), "9");

  // 1100 * 1024 bytes are more than 1 MB (1048576) before the rest of the report and the URL
  // encoding are added.
  std::string huge = Report(session, 3, {{4, "", "", 0, std::string(1100 * 1024, 'x')}});
  Answer a = p.Post("/api/savedata/choice", huge);
  EXPECT_EQ(a.status, 413);
  EXPECT_TRUE(a.json().contains("error")) << a.body.substr(0, 200);
  // Reads through a new connection and a new token, so the check does not depend on the connection
  // that carried the refused body.
  Player fresh(server, "big");
  ASSERT_EQ(fresh.Token().status, 200);
  EXPECT_EQ(ValueOf(fresh.Get("/api/startserie/101").json(), 4), std::string(200 * 1024, 'y'));
}

TEST_F(GameServer, StateSurvivesARestart) {
  std::string before, token;
  {
    // The inner block ends the player's life before the server is stopped; what is compared later
    // is copied out first.
    Player p = NewPlayer("restart");
    int32_t session = p.Start(101);
    ASSERT_EQ(p.Post("/api/savedata/choice", Report(session, 4, {{3, "", "", 0, "5"}})).status, 200);
    // Together with step 4 this spends everything: 25 - 10 - 15 = 0. A balance of 0 after the
    // restart therefore shows that both payments were stored.
    ASSERT_EQ(p.Post("/api/savedata/payoutfit", Outfit(session, 5, 5, 2)).status, 200);
    before = p.Get("/api/startserie/101").body;
    token = p.token;
  }  // its connection closes, so the stop need not wait for it
  server.Stop();
  server.Start();
  Player same(server, "restart");
  // Token is not called on purpose of the test: the token from before the restart must still be
  // accepted.
  same.token = token;  // tokens are kept too
  // The complete answer is compared, so step, variables, outfits and payments have to come back
  // the same, in the same order.
  EXPECT_EQ(same.Get("/api/startserie/101").body, before);
  Json data = same.PlayerData();
  EXPECT_EQ(data.value("coins", -1), 0);
  EXPECT_EQ(data.value("coinsAdded", -1), 0) << "the day's reward is not given twice";
}

// What `fablewick-story check DOC` prints.
std::string StoryCheckOutput(const std::string& doc) {
  // Stays empty when the program cannot be started. A caller that loops over the lines then checks
  // nothing, so a test that depends on output has to make sure there was some.
  std::string out;
  // The single quotes hold the path together for the shell, which works as long as the path has no
  // single quote in it. The pipe carries standard output alone.
  FILE* pipe = ::popen((std::string("'") + FW_BINARY_DIR + "/bin/fablewick-story' check '" + doc + "'").c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

TEST_F(GameServer, ImportRefusesABrokenDocumentAndKeepsTheCatalogue) {
  Player p = NewPlayer("importer");
  // The raw text of the catalogue, compared after the failed imports.
  std::string before = p.Get("/api/getbooks/").body;
  Json good = Json::parse(std::ifstream(FixtureLibrary() + "/book1/series1.json"));

  // `breakIt` makes one change to a copy of the good document, so the expected message can be put
  // down to that change.
  struct Case {
    const char* name;
    std::function<void(Json&)> breakIt;
    const char* expected;
  };
  // The indexes count from 0 and the ids from 1: Steps[3] is step 4, whose price of 10 is put in
  // quotes here, and Steps[5] is step 6, which is sent back to 5 so that the two form the loop the
  // message names.
  const Case cases[] = {
      {"duplicate step id", [](Json& d) { d["Steps"][1]["Id"] = 1; }, "more than once"},
      {"missing follower", [](Json& d) { d["Steps"][0]["Conns"] = Json::array({42}); }, "follower 42"},
      {"step without a way on", [](Json& d) { d["Steps"][0]["Conns"] = Json::array(); }, "no follower"},
      {"unknown hero", [](Json& d) { d["Steps"][1]["Hero"] = "9"; }, "Hero"},
      {"unknown background", [](Json& d) { d["Steps"][0]["Bg"] = 5; }, "Bg 5"},
      {"unknown item", [](Json& d) { d["Steps"][5]["Item"] = "3"; }, "Item"},
      {"two heroines", [](Json& d) { d["Heroes"][1]["Type"] = 1; }, "heroines"},
      {"heroine not GG", [](Json& d) { d["Heroes"][0]["Name"] = "Anna"; }, "\"GG\""},
      {"missing picture", [](Json& d) { d["Backgrounds"][0]["Image"] = "book1/pictures/nope.png"; }, "not found"},
      {"picture outside", [](Json& d) { d["Heroes"][0]["Image"] = "../../server.key"; }, "leaves"},
      // The checker's own wording, as `fablewick-story check` prints it.
      {"price in quotes", [](Json& d) { d["Steps"][3]["Cost"] = "10"; },
       "Steps[3].Cost is \"10\", not a whole number: the reader reads it as 0, so the price is not charged"},
      {"loop with no way out", [](Json& d) { d["Steps"][5]["Conns"] = Json::array({5}); },
       "error step 5: the steps 5, 6 lead back to each other, and no end of series can be reached from there"},
  };
  for (const auto& c : cases) {
    TempDir copy;
    fs::copy(FixtureLibrary(), copy.path(), fs::copy_options::recursive);
    Json doc = good;
    c.breakIt(doc);
    std::ofstream(copy.path() + "/book1/series1.json") << doc.dump();
    // Titles change too, so a partial import would show.
    Json lib = Json::parse(std::ifstream(copy.path() + "/library.json"));
    // The library's title is sound in itself. If the import stored the library before checking the
    // series, the changed title would show in the catalogue.
    lib["books"][0]["Title"] = "Changed";
    std::ofstream(copy.path() + "/library.json") << lib.dump();
    std::string out;
    EXPECT_NE(RunServerCommand({"import", server.dir(), copy.path()}, &out), 0) << c.name;
    EXPECT_NE(out.find(c.expected), std::string::npos) << c.name << ": " << out;
    // Every error the writer's checker finds in the document stops the import, in the same words.
    std::istringstream checked(StoryCheckOutput(copy.path() + "/book1/series1.json"));
    for (std::string line; std::getline(checked, line);)
      if (line.starts_with("error")) {
        EXPECT_NE(out.find(line), std::string::npos) << c.name << ": " << line << "\n" << out;
      }
  }
  // Compared once after all the cases: a change left by one of them would still be visible.
  EXPECT_EQ(p.Get("/api/getbooks/").body, before);

  // A sound import while serving replaces the catalogue and the served documents.
  TempDir copy;
  fs::copy(FixtureLibrary(), copy.path(), fs::copy_options::recursive);
  Json lib = Json::parse(std::ifstream(copy.path() + "/library.json"));
  lib["books"][0]["Title"] = "Новое название";
  std::ofstream(copy.path() + "/library.json") << lib.dump();
  Json doc = good;
  doc["Steps"][0]["Text"] = "Другое начало";
  std::ofstream(copy.path() + "/book1/series1.json") << doc.dump();
  std::string out;
  ASSERT_EQ(RunServerCommand({"import", server.dir(), copy.path()}, &out), 0) << out;
  EXPECT_EQ(p.Get("/api/getbooks/").json()["books"][0].value("Title", ""), "Новое название");
  // The session is started anew, and the document then fetched is the replaced one, without the
  // server having been restarted.
  ASSERT_EQ(p.Get("/api/startserie/101").status, 200);
  EXPECT_EQ(p.Get("/api/getstory/101").json()["Steps"][0].value("Text", ""), "Другое начало");
}

TEST_F(GameServer, ImportNamesWhereADocumentIsMalformed) {
  std::string good;
  {
    std::ifstream in(FixtureLibrary() + "/book1/series1.json");
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  // 200000 levels are far beyond the limit of 128. A parser that recursed without a limit could
  // run out of stack and take the process down.
  const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
  struct Case {
    const char* name;
    const char* file;
    std::string text;
    std::string expected;
  };
  // Column 136 can be counted: {"Deep": takes 8 characters and is level 1, so the first bracket,
  // at column 9, is level 2 and the bracket of level 129, the first beyond the limit, is at 136.
  // In the library text the closing brace is the 14th character. good.substr(1) drops the brace
  // that the new beginning supplies.
  const Case cases[] = {
      {"trailing comma", "/book1/series1.json", "{\n  \"Steps\": [],\n}",
       "book1/series1.json: malformed JSON: line 3, column 1: expected a key in double quotes"},
      {"nesting inside an object", "/book1/series1.json", "{\"Deep\":" + deep + "," + good.substr(1),
       "book1/series1.json: malformed JSON: line 1, column 136: an array nested deeper than the limit of 128 levels"},
      {"nesting inside an array", "/book1/series1.json", "[" + deep + "]",
       "an array nested deeper than the limit of 128 levels"},
      {"library with a trailing comma", "/library.json", "{\"books\": [],}",
       "library.json: malformed JSON: line 1, column 14: expected a key in double quotes"},
  };
  for (const auto& c : cases) {
    TempDir copy;
    fs::copy(FixtureLibrary(), copy.path(), fs::copy_options::recursive);
    std::ofstream(copy.path() + c.file) << c.text;
    std::string out;
    // Exactly 1 is expected, not just a failure: a process ended by a signal would not report a
    // regular refusal.
    EXPECT_EQ(RunServerCommand({"import", server.dir(), copy.path()}, &out), 1) << c.name << ": " << out;
    EXPECT_NE(out.find(c.expected), std::string::npos) << c.name << ": " << out.substr(0, 400);
  }
}

TEST_F(GameServer, DeeplyNestedDataIsRefusedNamingTheLimit) {
  Player p = NewPlayer("deep");
  int32_t session = p.Start(101);
  const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
  // Builds 100000 nested objects around the number 1 and closes them again, so the text is valid
  // JSON apart from its depth.
  std::string deepObjects;
  for (int i = 0; i < 100'000; ++i) deepObjects += "{\"a\":";
  deepObjects += "1" + std::string(100'000, '}');
  // The depth is put in three places: in a field the report has, in one it does not have, and at
  // the top. The limit must hold while the text is parsed, before it is known which fields matter.
  const std::string bodies[] = {
      "{\"SessionId\":" + std::to_string(session) + ",\"Step\":3,\"Variables\":" + deep + "}",
      "{\"SessionId\":" + std::to_string(session) + ",\"Extra\":" + deepObjects + "}",
      deep,
  };
  // As a multipart form the 400 KB are sent as they are (URL-encoded they pass the body limit).
  auto client = server.Client();
  for (const std::string& body : bodies) {
    httplib::MultipartFormDataItems form{{"data", body, "", ""}};
    auto a = client->Post(("/api/savedata/choice?api_token=" + p.token).c_str(), form);
    // A server that died on the body would give no answer at all, and the test ends here instead
    // of reading a null result.
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 422) << body.size() << ": " << a->body.substr(0, 200);
    EXPECT_NE(a->body.find("nested deeper than the limit of 128 levels"), std::string::npos) << a->body.substr(0, 200);
  }
  // The server is still there, and the session where it was.
  EXPECT_EQ(p.Get("/api/startserie/101").json()["Session"].value("Step", -1), 0);
}

// A book read as one story: the second series draws character 1 with another picture than the
// first, which a reader of the first would never see (stored pictures are not fetched again).
TEST_F(GameServer, ImportRefusesWhatTheBookCheckRefusesInItsWords) {
  TempDir copy;
  fs::copy(FixtureLibrary(), copy.path(), fs::copy_options::recursive);
  Json doc = Json::parse(std::ifstream(copy.path() + "/book1/series2.json"));
  // The picture exists in the library, so the missing-file check is not what refuses the import;
  // the series is also acceptable when looked at alone.
  doc["Heroes"][0]["Image"] = "book1/pictures/alex.png";
  std::ofstream(copy.path() + "/book1/series2.json") << doc.dump();
  std::string out;
  EXPECT_NE(RunServerCommand({"import", server.dir(), copy.path()}, &out), 0);
  // Passes the folder of the book, not one document, so the checker compares the series with each
  // other.
  std::istringstream checked(StoryCheckOutput(copy.path() + "/book1"));
  // Records that the checker reported at least one error. Without it an empty output would skip
  // the loop's comparison and pass unnoticed.
  bool any = false;
  for (std::string line; std::getline(checked, line);)
    if (line.starts_with("error")) {
      any = true;
      EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
  EXPECT_TRUE(any) << "the book check finds the collision";
  EXPECT_NE(out.find("character 1 is the picture \"book1/pictures/alex.png\""), std::string::npos) << out;
}

TEST_F(GameServer, ImportRefusesLinksAndPicturesThatDoNotDecode) {
  Player p = NewPlayer("import-files");
  std::string before = p.Get("/api/getbooks/").body;
  const std::string secret = server.dir() + "/server.json";
  // Each case replaces one file of a sound library.
  auto linkTo = [](const fs::path& target) {
    // The target is captured by value, because the returned function runs after linkTo has ended.
    return [target](const fs::path& f) {
      // A symbolic link cannot be created where a file already stands.
      fs::remove(f);
      fs::create_symlink(target, f);
    };
  };
  // Moves the real file or folder aside and leaves a link to it in its place. The link points to
  // sound content within the library, so a refusal is about the link itself and not about where it
  // leads.
  auto movedAndLinked = [](const fs::path& f) {
    fs::path real = f.parent_path() / ("real-" + f.filename().string());
    fs::rename(f, real);
    fs::create_symlink(real, f);
  };
  struct Case {
    const char* name;
    const char* file;  // relative to the library
    std::function<void(const fs::path&)> make;
    const char* expected;
  };
  const Case cases[] = {
      {"picture linked to server.json", "book1/pictures/gg.png", linkTo(secret), "symbolic link"},
      {"picture linked to a picture", "book1/pictures/gg.png", movedAndLinked, "symbolic link"},
      {"folder of pictures linked", "book1/pictures", movedAndLinked, "symbolic link"},
      {"document linked to server.json", "book1/series2.json", linkTo(secret), "symbolic link"},
      {"library linked", "library.json", movedAndLinked, "symbolic link"},
      {"text named .png", "book1/pictures/bg_park.png",
       [&](const fs::path& f) { fs::copy_file(secret, f, fs::copy_options::overwrite_existing); }, "not a PNG or JPEG"},
      {"truncated PNG", "book1/pictures/dress2.png",
       [](const fs::path& f) {
         // The length 16 is given because the text has zero bytes in it; without it the string
         // would end at the first one. It holds the 8-byte PNG signature and the start of the
         // header chunk, so a look at the signature alone would accept the file.
         std::ofstream(f, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
       },
       "not a PNG or JPEG"},
      {"a folder where a picture is named", "book1/pictures/item_key.png",
       [](const fs::path& f) {
         fs::remove(f);
         fs::create_directory(f);
       },
       "not a plain file"},
  };
  for (const auto& c : cases) {
    TempDir copy;
    fs::copy(FixtureLibrary(), copy.path(), fs::copy_options::recursive);
    c.make(fs::path(copy.path()) / c.file);
    std::string out;
    EXPECT_NE(RunServerCommand({"import", server.dir(), copy.path()}, &out), 0) << c.name;
    EXPECT_NE(out.find(c.expected), std::string::npos) << c.name << ": " << out;
    // The path is reduced to its last part, for example "gg.png", so the check does not depend on
    // how the message writes the folders before it.
    const std::string named = fs::path(c.file).filename().string();
    EXPECT_NE(out.find(named), std::string::npos) << c.name << ": the file is named: " << out;
  }
  EXPECT_EQ(p.Get("/api/getbooks/").body, before);
  auto client = server.Client();
  auto served = client->Get("/content/book1/pictures/gg.png");
  ASSERT_TRUE(served);
  // These two words are keys of the settings files. Their absence shows that the linked
  // server.json did not end up being served as a picture.
  EXPECT_EQ(served->body.find("storeKey"), std::string::npos);
  EXPECT_EQ(served->body.find("listenAddress"), std::string::npos);

  // A link planted in the served folder is not written through by the next import.
  fs::path planted = fs::path(server.dir()) / "content/book1/pictures/wide.png";
  fs::remove(planted);
  fs::create_symlink(server.dir() + "/server.json", planted);
  // Read before the import, since a write through the planted link would land in server.json.
  const std::string settingsBefore = server.settings().dump();
  std::string out;
  // The library itself is sound, so the link in the destination folder is what stops the import,
  // and the message has to name it.
  EXPECT_NE(RunServerCommand({"import", server.dir(), FixtureLibrary()}, &out), 0);
  EXPECT_NE(out.find("wide.png"), std::string::npos) << out;
  EXPECT_EQ(server.settings().dump(), settingsBefore);
}

TEST_F(GameServer, ImportTakesBookSeasonAndSeriesIdsAsSeparateNumbers) {
  TempDir copy;
  fs::copy(FixtureLibrary(), copy.path(), fs::copy_options::recursive);
  Json lib = Json::parse(std::ifstream(copy.path() + "/library.json"));
  lib["books"][0]["Seasons"][0]["Id"] = 1;
  // The series get the ids 1, 2 and 3, so the number 1 now stands for the book, its season and its
  // first series at once.
  for (int i = 0; i < 3; ++i) lib["books"][0]["Seasons"][0]["Series"][i]["Id"] = i + 1;
  std::ofstream(copy.path() + "/library.json") << lib.dump();
  std::string out;
  ASSERT_EQ(RunServerCommand({"import", server.dir(), copy.path()}, &out), 0) << out;
  Player p = NewPlayer("small-ids");
  Json book = p.Get("/api/getbooks/").json()["books"][0];
  EXPECT_EQ(book.value("Id", 0), 1);
  EXPECT_EQ(book["Season"].value("Id", 0), 1);
  EXPECT_EQ(book["Serie"].value("Id", 0), 1);

  // Within one kind an id is still used once only.
  lib["books"][0]["Seasons"][0]["Series"][1]["Id"] = 1;
  // Reuses the document changed above, now with the id 1 on the first two series.
  std::ofstream(copy.path() + "/library.json") << lib.dump();
  EXPECT_NE(RunServerCommand({"import", server.dir(), copy.path()}, &out), 0);
  EXPECT_NE(out.find("series id 1 is used twice"), std::string::npos) << out;
}

TEST_F(GameServer, AccessLogNamesEachRequestButNeverItsTokenOrSecrets) {
  Json settings = server.settings();
  std::string storeKey = server.StoreKey(), signInKey = server.SignInKey();
  std::string assertion = MakeIdentityAssertion(signInKey, "g", "log-1", server.now());
  // A recognisable token that the server did not issue: a refused credential must stay out of the
  // log as well as a good one.
  std::string token, refused = "0123456789abcdef-refused-token";
  {
    Player p = NewPlayer("logged");
    token = p.token;
    ASSERT_EQ(p.Get("/api/setplayerdata/?g=" + assertion).status, 200);
    ASSERT_EQ(p.Post("/api/buyoffer", Purchase(storeKey, "heart_20", "LOG-1")).status, 200);
    EXPECT_EQ(p.Get("/api/getstory/999").status, 404);
    Player stranger(server, "stranger");
    stranger.token = refused;
    EXPECT_EQ(stranger.Get("/api/getbooks/").status, 401);
  }  // connections closed, so the stop need not wait for them
  // Stopping first means that the log read below contains the lines of all the requests above.
  server.Stop();

  std::ifstream in(server.dir() + "/server.log");
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The setplayerdata line ends its path at the slash, directly before the status, although the
  // request had the assertion in its query: the query is left out of the log.
  for (const char* line :
       {"access GET /api/getplayerdata/ 200 [0-9.]+ms", "access GET /api/setplayerdata/ 200 ",
        "access POST /api/buyoffer 200 ", "access GET /api/getstory/999 404 ", "access GET /api/getbooks/ 401 "})
    EXPECT_TRUE(std::regex_search(log, std::regex(line))) << line;
  // Covers what travelled in the requests (both tokens, the assertion, the receipt's signature)
  // and the two private keys that made them. The assertion reads the settings and keys before the
  // stop, so nothing here depends on a later change.
  const std::string secrets[] = {token,    refused,  assertion, SignReceipt(storeKey, "heart_20", "LOG-1").signature,
                                 storeKey, signInKey};
  for (const auto& secret : secrets) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(GameServer, CertificateIsGoodForLocalhostAsWell) {
  // Built by hand because the host name matters: verification compares it with the names in the
  // certificate, and the other tests connect to 127.0.0.1.
  httplib::SSLClient client("localhost", server.port());
  client.set_ca_cert_path(server.ca().c_str());
  client.enable_server_certificate_verification(true);
  auto r = client.Get("/api/gettoken/by-name");
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 200);
}

TEST(GameServerCommands, EveryCommandExplainsItself) {
  for (const char* command : {"init", "serve", "import", "player", "keys"}) {
    std::string out;
    // Asking for help has to succeed with status 0, without a data folder being given.
    EXPECT_EQ(RunServerCommand({command, "--help"}, &out), 0) << command;
    EXPECT_NE(out.find(std::string("usage: fablewick-server ") + command), std::string::npos) << out;
  }
  std::string out;
  EXPECT_NE(RunServerCommand({"launch"}, &out), 0);
  TempDir dir;
  // An empty folder has no settings file. Besides failing, the command has to mention init, which
  // is the command that creates one.
  EXPECT_NE(RunServerCommand({"serve", dir.path()}, &out), 0) << "no settings: refused";
  EXPECT_NE(out.find("init"), std::string::npos) << out;
}

TEST(GameServerCommands, InitTakesThePortAndRefusesABadOne) {
  TempDir dir;
  std::string out;
  ASSERT_EQ(RunServerCommand({"init", dir.path() + "/srv", "--port", "9555"}, &out), 0) << out;
  EXPECT_EQ(Json::parse(std::ifstream(dir.path() + "/srv/server.json")).value("port", 0), 9555);
  EXPECT_EQ(Json::parse(std::ifstream(dir.path() + "/srv/client-settings.json")).value("serverUrl", ""),
            "https://127.0.0.1:9555");
  // Not a number, above the highest port 65535, and below zero.
  for (const char* bad : {"x", "70000", "-1"}) {
    EXPECT_NE(RunServerCommand({"init", dir.path() + "/bad", "--port", bad}, &out), 0) << bad;
    // The port is checked before the settings are written, so a refused init leaves no settings
    // file for serve to pick up.
    EXPECT_FALSE(fs::exists(dir.path() + "/bad/server.json")) << bad;
  }
}

TEST(GameServerCommands, InitWritesSettingsForTheReader) {
  TempDir dir;
  std::string out;
  ASSERT_EQ(RunServerCommand({"init", dir.path() + "/srv"}, &out), 0) << out;
  for (const char* file : {"fablewick.db", "server.pem", "server.key", "ca.pem"})
    EXPECT_TRUE(fs::is_regular_file(dir.path() + "/srv/" + file)) << file;
  Json client = Json::parse(std::ifstream(dir.path() + "/srv/client-settings.json"));
  // Without --port the settings get 8443, and the same number has to appear in the reader's
  // address and in the server's settings.
  EXPECT_EQ(client.value("serverUrl", ""), "https://127.0.0.1:8443");
  EXPECT_EQ(client.value("caFile", ""), dir.path() + "/srv/ca.pem");
  Json server = Json::parse(std::ifstream(dir.path() + "/srv/server.json"));
  EXPECT_EQ(server.value("port", 0), 8443);
  EXPECT_EQ(server.value("listenAddress", ""), "127.0.0.1");
  // The reader's stand-ins get the private keys, the server only their public halves.
  EXPECT_TRUE(CanSign(client.value("storeKey", "")));
  EXPECT_TRUE(CanSign(client.value("signInKey", "")));
  // The public half is derived again from the private key and compared, so the two files are known
  // to belong to the same pair.
  EXPECT_EQ(server.value("storePublicKey", ""), PublicKeyOf(client.value("storeKey", "")));
  EXPECT_EQ(server.value("signInPublicKey", ""), PublicKeyOf(client.value("signInKey", "")));
  // Purchases and sign-ins have separate pairs; a key for one must not serve for the other.
  EXPECT_NE(client.value("storeKey", ""), client.value("signInKey", ""));
  // Searches the whole file as text, so a private key would be found under whatever name it was
  // stored.
  EXPECT_EQ(server.dump().find(client.value("storeKey", "")), std::string::npos);
  EXPECT_EQ(server.dump().find(client.value("signInKey", "")), std::string::npos);
  // Masks out the read permission for others; none may be left on the TLS key.
  EXPECT_EQ(fs::status(dir.path() + "/srv/server.key").permissions() & fs::perms::others_read, fs::perms::none);
  EXPECT_NE(RunServerCommand({"init", dir.path() + "/srv"}, &out), 0) << "never overwrites";
}

TEST(GameServerCommands, DataFolderDatabaseAndKeysAreTheServersOwn) {
  ServerHarness server;
  // An older data folder, opened to everyone, is closed at the next start.
  fs::permissions(server.dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(server.dir() + "/fablewick.db",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  server.Start();
  Player p(server, "private");
  ASSERT_EQ(p.Token().status, 200);
  // An empty name gives the folder itself, since the path then ends in a slash.
  auto mode = [&](const std::string& name) { return fs::status(server.dir() + "/" + name).permissions(); };
  EXPECT_EQ(mode(""), fs::perms::owner_all);
  std::vector<std::string> files = {"fablewick.db", "server.key", "ca.key", "server.json", "client-settings.json"};
  if (TestDatabaseBackend() == "sqlite") files.insert(files.end(), {"fablewick.db-wal", "fablewick.db-shm"});
  // The SQLite journal files exist while the database is open, so the modes are read while the
  // server is running; with another backend they are not in the list.
  for (const std::string& file : files) {
    ASSERT_TRUE(fs::exists(server.dir() + "/" + file)) << file;
    EXPECT_EQ(mode(file), fs::perms::owner_read | fs::perms::owner_write) << file;
  }
}

TEST(GameServerCommands, ServeRefusesADataFolderOrDatabaseItCannotWrite) {
  struct Case {
    const char* name;
    // Damages a data folder that init has just made, before the first start.
    std::function<void(ServerHarness&)> spoil;
    std::string expected;
  };
  // The expected texts pair the path with the system's own error message, so the operator sees
  // which file is at fault and why.
  std::vector<Case> cases = {
      {"database is a folder",
       [](ServerHarness& s) {
         fs::remove(s.dir() + "/fablewick.db");
         fs::create_directory(s.dir() + "/fablewick.db");
       },
       "fablewick.db: Is a directory"},
      {"data folder is a file",
       [](ServerHarness& s) {
         std::ofstream(s.dir() + "/not-a-folder") << "x";
         s.PatchSettings({{"dataFolder", "not-a-folder"}});
       },
       "not-a-folder: Not a directory"},
  };
  if (geteuid() != 0) {  // permissions do not hold back root
    cases.push_back({"database read-only",
                     [](ServerHarness& s) { fs::permissions(s.dir() + "/fablewick.db", fs::perms::owner_read); },
                     "fablewick.db: Permission denied"});
  }
  for (const auto& c : cases) {
    ServerHarness server;
    c.spoil(server);
    // Calls the base class's Start, which returns whether the server came up. The harness's own
    // version would turn the expected failure into a failed test.
    EXPECT_FALSE(server.ServerProcess::Start()) << c.name;
    EXPECT_NE(server.log().find(c.expected), std::string::npos) << c.name << ": " << server.log();
  }
}

TEST(GameServerCommands, KeysReplaceTheSharedSecretsOfAnOlderDataFolder) {
  ServerHarness server;
  // A data folder of the shared-secret days: a store secret, no public key.
  server.PatchSettings({{"storeKey", "old-shared-secret"}, {"storePublicKey", ""}});
  server.Start();
  // Read from the reader's settings, so this is the private key init made and not the shared
  // secret patched into the server's file. Its receipts are sound, but with the public key blanked
  // the server has nothing to verify them with.
  const std::string oldKey = server.StoreKey();
  {
    Player p(server, "upgrader");
    ASSERT_EQ(p.Token().status, 200);
    EXPECT_EQ(p.Post("/api/buyoffer", Purchase(oldKey, "heart_20", "K-1")).status, 403)
        << "no public key: none verifies";
  }
  // The start must not pass over the old setting silently: the log says that it is no longer
  // taken.
  EXPECT_NE(server.log().find("no longer takes"), std::string::npos) << server.log();
  server.Stop();

  std::string out;
  ASSERT_EQ(RunServerCommand({"keys", server.dir()}, &out), 0) << out;
  Json settings = server.settings();
  // The command removes the shared secret and puts the public halves of a new pair in the server's
  // file, while the private ones go to the reader's.
  EXPECT_FALSE(settings.contains("storeKey"));
  EXPECT_EQ(settings.value("storePublicKey", ""), PublicKeyOf(server.StoreKey()));
  EXPECT_EQ(settings.value("signInPublicKey", ""), PublicKeyOf(server.SignInKey()));
  EXPECT_NE(server.StoreKey(), oldKey);
  EXPECT_EQ(server.ReaderSettings().value("serverUrl", ""), "https://127.0.0.1:" + std::to_string(server.port()))
      << "the rest of the reader's settings stays";
  server.Start();
  Player again(server, "upgrader");
  ASSERT_EQ(again.Token().status, 200);
  // The receipt signed with the former private key stays refused after the keys were replaced; the
  // one with the new key is credited, which shows that the rotation reached both files.
  EXPECT_EQ(again.Post("/api/buyoffer", Purchase(oldKey, "heart_20", "K-2")).status, 403);
  EXPECT_EQ(again.Post("/api/buyoffer", Purchase(server.StoreKey(), "heart_20", "K-3")).status, 200);
}

TEST(GameServerCommands, ServeOnAFreePortPointsTheReaderSettingsAtIt) {
  ServerHarness server;  // initialised with port 0
  Json before = Json::parse(std::ifstream(server.dir() + "/client-settings.json"));
  // Port 0 asks the system for a free port, so the address in the file is not usable until the
  // server has started and filled in the real one.
  EXPECT_EQ(before.value("serverUrl", ""), "https://127.0.0.1:0");
  server.Start();
  Json after = Json::parse(std::ifstream(server.dir() + "/client-settings.json"));
  EXPECT_EQ(after.value("serverUrl", ""), server.base());
  // The defaults differ ("" and "x"), so a key missing before and after fails here and does not
  // compare as equal.
  EXPECT_EQ(after.value("caFile", ""), before.value("caFile", "x"));
  EXPECT_EQ(after.value("storeKey", ""), before.value("storeKey", "x"));
}

}  // namespace
}  // namespace fw::test
