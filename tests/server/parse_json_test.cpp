#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/client_fixture.h"
#include "server/reset_seria_bttn.h"
#include "stage/outfit_prefab.h"
#include "wire/products.h"

namespace fw {
namespace {

using test::Answer;
using test::NoNetwork;

// Whole addresses are compared against this text, so it has to equal the server address a
// ClientWorld uses when none is passed to it.
const std::string kBase = "https://game.test";

// Gives the JSON body of a sent report, which travels as the form field "data". A request without
// that field gives an empty text, so a comparison with the expected body fails instead of reading
// past the form.
std::string Form(const test::ScriptedHttpFake::Sent& s) {
  for (const auto& [k, v] : s.request.form)
    if (k == "data") return v;
  return "";
}

// Type is fixed at 0, which is why the expected report bodies built from these variables carry
// "Type":0.
SessionVariables Var(int id, std::string set, std::string name, std::string value) {
  return {id, std::move(set), std::move(name), 0, std::move(value)};
}

// Stands for the screen's parts that the follow-ups call; each call goes to the test's function.
struct Parts : BookCards,
               BackgroundPreloader,
               FigurePreloader,
               ItemPreloader,
               StatPreloader,
               PurchaseWindows,
               DailyRewardWindow {
  // A test fills in only the functions it watches. Those left empty make the matching call do
  // nothing, so one Parts object can serve as several of the client's helpers at once.
  std::function<void()> createBook, background, hero, outfit, item, stat;
  std::function<void(bool, bool, const std::string&)> toggleFailShopPopap;
  std::function<void(int, int, int)> printShowWindow;
  std::function<void(const GetPlayerData&)> showDailyRewards;

  void CreateBook() override { Call(createBook); }
  void BackgroundDownloder() override { Call(background); }
  void HeroDownloder() override { Call(hero); }
  void OutfitDownloader() override { Call(outfit); }
  void ItemDownloader() override { Call(item); }
  void StatDownloader() override { Call(stat); }
  void ToggleFailShopPopap(bool toggle, bool processing, const std::string& text) override {
    if (toggleFailShopPopap) toggleFailShopPopap(toggle, processing, text);
  }
  void PrintShowWindow(int stars, int hearts, int type) override {
    if (printShowWindow) printShowWindow(stars, hearts, type);
  }
  void ShowDailyRewards(const GetPlayerData& answer) override {
    if (showDailyRewards) showDailyRewards(answer);
  }
  // Calling an empty std::function throws std::bad_function_call, so the check is what lets a test
  // leave a part unset.
  static void Call(const std::function<void()>& f) {
    if (f) f();
  }
};

// The fixture that keeps a data folder, a network and a log across several runs of the program.
// Members are destroyed in reverse order, so `world` must stay declared after `dir`, `http` and
// `log`: it works on the folder and sends through the fake until its end.
struct Client : ::testing::Test {
  test::TempDir dir;
  test::ScriptedHttpFake http;
  LogCapture log;
  std::unique_ptr<test::ClientWorld> world;
  Parts parts;

  // Default answers, matched by a part of the address: "/api/add" serves both addpoint and
  // addcoins, and "/api/savedata/" both the step and the outfit reports. A test that scripts the
  // same or a longer part afterwards gets its own answer instead. An address with no script is
  // answered like a missing network.
  void SetUp() override {
    http.On("/api/gettoken/", Answer(R"({"token":"T1"})"));
    http.On("/api/getplayerdata/", Answer(R"({"data":{"lang":"ru","coins":50,"points":2}})"));
    http.On("/api/getbooks/", Answer(R"({"books":[{"Id":7,"Title":"Book"}]})"));
    http.On("/api/savedata/", Answer("{}"));
    http.On("/api/add", Answer("{}"));
  }
  // The world is made only if there is none, so a test may build one itself first, with another
  // device id or server address, and Open keeps it. A second call changes the screen within the
  // same run, and what the run holds, such as the token, stays.
  void Open(int screen = 0) {
    if (!world) world = std::make_unique<test::ClientWorld>(dir.path(), http);
    world->Open(screen);
  }
  // A new program on an emptied data folder, nothing sent yet.
  void Fresh(int screen) {
    // The old world has to end before the folder is emptied, since its files and outbox are in use
    // until then. The folder itself stays because the next world opens at the same path.
    world.reset();
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(e.path());
    // Only the list of sent requests is cleared. Answers scripted by an earlier case stay in
    // force, and so do the log lines, so a loop that cares sets or clears them itself.
    http.sent.clear();
    Open(screen);
  }
  // Ends the program and starts it again on the same data folder.
  void Restart(int screen = 0) {
    // Ending the world first makes the next one read the outbox from disk, as a new start of the
    // program would. The requests already sent stay in the fake's list until the test clears them.
    world.reset();
    Open(screen);
  }
  Runtime& rt() { return world->rt; }
  ParseJson& client() { return world->client(); }
  StorageData& storage() { return world->storage(); }
  VariableManager& variables() { return world->variables(); }
  LoadingHelper& loading() { return world->loading(); }
  // Reads the session's variables into the store and makes `changed` the pending changes.
  void Changes(const std::vector<SessionVariables>& session, const std::vector<std::string>& changed) {
    // The session is loaded before the changes are added, so they are changes to loaded variables.
    // A changed value is the loaded text with "1" put after it: "2" is reported as "21" and "4" as
    // "41", which tells a changed value from a loaded one in the expected bodies. A name that is
    // not in the session is skipped.
    variables().LoadLocalVariable(session);
    for (const auto& name : changed)
      for (const auto& v : session)
        if (v.Name == name) variables().AddChangeVariable(v.Name, v.Value + "1", v.VarId);
  }
};

TEST_F(Client, FirstStartGetsATokenBeforeTheCatalogueAndOnlyOnce) {
  Open();
  int cards = 0;
  // Adds the number of books instead of counting calls, so the expected 1 proves two things: the
  // cards are built once, and only after the catalogue's single book was read. A call made too
  // early would add 0, a second call would give 2.
  parts.createBook = [&] { cards += static_cast<int>(client().booksData.books.size()); };
  client().bookSpawner = &parts;
  client().GetBook();
  rt().RunSeconds(0.5);

  // Stops the test here if fewer requests went out, since the lines below index into the list. The
  // three are the token, the catalogue and the player data.
  ASSERT_GE(http.sent.size(), 3u);
  EXPECT_EQ(http.sent[0].request.url, kBase + "/api/gettoken/device-1");
  EXPECT_EQ(http.Count("/api/getbooks/"), 1u);
  EXPECT_EQ(http.To("/api/getbooks/")[0].request.url, kBase + "/api/getbooks/?api_token=T1");
  EXPECT_EQ(http.To("/api/getplayerdata/")[0].request.url, kBase + "/api/getplayerdata/?api_token=T1");
  EXPECT_TRUE(log.Contains("GetToken1"));
  EXPECT_EQ(storage().token, "T1");
  EXPECT_EQ(cards, 1);
  EXPECT_EQ(variables().coins, 50);

  // The library opened again in the same run keeps the token.
  world->Open(0);
  // The screen and its client are used anew, yet the token count stays at 1 while the catalogue
  // count goes to 2: the token is held outside the screen.
  client().GetBook();
  rt().RunSeconds(0.5);
  EXPECT_EQ(http.Count("/api/gettoken/"), 1u);
  EXPECT_EQ(http.Count("/api/getbooks/"), 2u);
}

TEST_F(Client, RefusedAndExpiredAnswersRenewTheTokenAndRepeat) {
  // 401 carrying "Unauthenticated." is an HTTP error: the body is not read.
  // 200 carrying it is read into the record, logged, and repeated after a new token.
  struct Case {
    HttpResponse first;
    bool bodyRead;
    std::string logged;
  };
  const std::string body = R"({"books":[{"Id":9}],"message":"Unauthenticated."})";
  const Case cases[] = {
      {Answer(body, 401), false, "-------Error BookRequest: HTTP 401"},
      {Answer(body, 200), true, "-------Error: BooksData: " + body},
  };
  for (const auto& c : cases) {
    http.sent.clear();
    world.reset();
    Open();
    // With a token already present the catalogue is asked for at once, so the single token request
    // counted below is the renewal and not a first start.
    storage().token = "old";
    std::vector<int> seen;  // first book id when each answer arrived
    // The two answers are given in turn: the refusal to the first request, the good catalogue to
    // the repeat. Their book ids differ, 9 and 1, so the record shows which body was read last.
    http.Script("/api/getbooks/", {c.first, Answer(R"({"books":[{"Id":1}]})")});
    http.On("/api/gettoken/", Answer(R"({"token":"fresh"})"));
    client().GetBook();
    // Three frames bring in the first answer but end before the repeat, which waits a second. The
    // record checked next therefore holds only what the refused answer left: book 9 after status
    // 200, nothing after 401.
    rt().RunFrames(3);
    EXPECT_EQ(client().booksData.books.size(), c.bodyRead ? 1u : 0u);
    if (c.bodyRead) {
      EXPECT_EQ(client().booksData.books[0].Id, 9);
    }
    rt().RunSeconds(2);
    EXPECT_TRUE(log.Contains(c.logged)) << c.logged;
    EXPECT_EQ(http.Count("/api/gettoken/"), 1u);
    auto books = http.To("/api/getbooks/");
    ASSERT_EQ(books.size(), 2u);
    EXPECT_EQ(books[1].request.url, kBase + "/api/getbooks/?api_token=fresh");
    EXPECT_EQ(client().booksData.books[0].Id, 1);
    // A repeated catalogue request repeats the player-data request too.
    EXPECT_EQ(http.Count("/api/getplayerdata/"), 2u);
    log.Clear();
  }
}

TEST_F(Client, TheDeviceIdEndsTheTokenAddressUnchanged) {
  // The world is built by hand so that the device id is in place before the screen opens; Open
  // then finds this world and keeps it. The id holds a space, a slash, a question mark and an
  // ampersand, and the expected address has them as they are, with no escaping.
  world = std::make_unique<test::ClientWorld>(dir.path(), http);
  world->device.id = "a b/c?d&e";
  Open();
  client().StartRoutine(client().TokenRequest());
  rt().RunFrames(2);
  ASSERT_EQ(http.Count("/api/gettoken/"), 1u);
  EXPECT_EQ(http.To("/api/gettoken/")[0].request.url, kBase + "/api/gettoken/a b/c?d&e");
  EXPECT_EQ(storage().token, "T1");
}

TEST_F(Client, TokenFailuresOpenTheErrorPanel) {
  // One case for each way to fail: an answer that parses but has an empty token, no network, and
  // an HTTP error. The panel shows the server's body for the first, and for the other two the
  // isNetworkError flag tells them apart.
  struct Case {
    HttpResponse answer;
    std::string panel;
    std::string logged;
  };
  const Case cases[] = {
      {Answer(R"({"token":""})"), "Error TokenRequest\nServer: {\"token\":\"\"}", "------No Json Data(tokenRequest)"},
      {NoNetwork(), "Error TokenRequest\nisNetworkError:True\n Server: Could not resolve host",
       "-------Error TokenRequest : Could not resolve host"},
      {Answer("down", 503), "Error TokenRequest\nisNetworkError:False\n Server: HTTP 503",
       "-------Error TokenRequest : HTTP 503"},
  };
  for (const auto& c : cases) {
    world.reset();
    Open();
    // A token is put in beforehand so that the check at the end can show that a failed request
    // leaves the stored one alone, and an empty token in the answer does not replace it.
    storage().token = "kept";
    http.On("/api/gettoken/", c.answer);
    client().StartRoutine(client().TokenRequest());
    rt().RunFrames(3);
    EXPECT_TRUE(log.Contains(c.logged)) << c.logged;
    EXPECT_TRUE(loading().ErrorPanelOpen());
    EXPECT_EQ(loading().messageErrorReward->text->text, c.panel);
    EXPECT_EQ(storage().token, "kept");
    log.Clear();
  }
}

TEST_F(Client, WithoutANetworkOrdinaryRequestsLogAndAreNotRepeated) {
  Open();
  storage().token = "T";
  http.offline = true;
  // (Opening a series is the exception: see OpeningASeriesRepeatsNetworkFailuresThenOpensTheErrorPanel.)
  client().GetPlayerData();
  // A refused request would by now have been repeated after 1, 3, 7, 15 and 31 seconds, so a count
  // of 1 after a minute means that no repeat is planned, not that it is still to come.
  rt().RunSeconds(60);
  EXPECT_EQ(http.Count("/api/getplayerdata/"), 1u);
  EXPECT_TRUE(log.Contains("-------Error GetPlayerDataRequest: Network"));
  EXPECT_FALSE(loading().ErrorPanelOpen());
}

TEST_F(Client, EveryRoutineLogsItsOwnLinesForEachKindOfAnswer) {
  // Lines exactly as logged; "" where the kind has no line of its own.
  struct Routine {
    // The part of the address doubles as the key under which the case's answer is scripted, so it
    // must match the request that `start` makes.
    std::string urlPart;
    std::function<void(ParseJson&)> start;
    // One expected line for each kind of answer. The last is for an answer with an empty body,
    // which the catalogue and session routines log as missing JSON while the point and coin
    // reports log it as a success.
    std::string httpError, network, expired, emptyOrSuccess;
  };
  const std::string expiredBody = R"({"message":"Unauthenticated."})";
  // SaveSteps is given a cost of 10 because a free step with no changed variable is not reported,
  // so there would be no answer to log. AddPoints stands here twice because the sign of the count
  // picks the success line: 1 logs "Add Point", -1 logs "Minus Point".
  const Routine routines[] = {
      {"/api/getbooks/", [](ParseJson& p) { p.GetBook(); }, "-------Error BookRequest: HTTP 401",
       "-------Error BookRequest: Network", "-------Error: BooksData: " + expiredBody,
       "------No Json Data: BooksData)"},
      {"/api/startserie/", [](ParseJson& p) { p.GetSeria("42"); }, "----------Error SeriaStartRequest: HTTP 401",
       "----------Error SeriaStartRequest: Network", "-------Error: SeriaStart: " + expiredBody,
       "No Json Data: SeriaStart)"},
      {"/api/resetserie/", [](ParseJson& p) { p.StartRoutine(p.ResetRequest(3, 2, 5)); },
       "-------ErrorResetSeria------HTTP 401", "-------ResetSeria:  Network", "-------Error: ResetSeria " + expiredBody,
       "No Json Data(ResetSeria)"},
      {"/api/getstory/", [](ParseJson& p) { p.StartRoutine(p.SeriaRequest("42")); },
       "-------Error SeriaRequest HTTP 401", "-------Error SeriaRequest: Network------",
       "-------Error: SeriaRequest " + expiredBody, "------No Json Data(SeriaRequest)"},
      {"/api/getplayerdata/", [](ParseJson& p) { p.GetPlayerData(); }, "-------Error GetPlayerDataRequest: HTTP 401",
       "-------Error GetPlayerDataRequest: Network", "-------Error GetPlayerDataRequest: " + expiredBody, ""},
      {"/api/savedata/choice", [](ParseJson& p) { p.SaveSteps(5, 0, 10); }, "----------Error SaveStepHTTP 401",
       "------------Error SaveStep: Network", "-------Error: Step5" + expiredBody, ""},
      {"/api/addpoint/", [](ParseJson& p) { p.AddPoints(1); }, "-------Error Points Add: HTTP 401",
       "-------Error Network-----", "-------Error: Points Add: " + expiredBody, "Add Point"},
      {"/api/addpoint/", [](ParseJson& p) { p.AddPoints(-1); }, "-------Error Points Add: HTTP 401",
       "-------Error Network-----", "-------Error: Points Add: " + expiredBody, "Minus Point"},
      {"/api/addcoins/", [](ParseJson& p) { p.AddCoins(3); }, "-------Error AddCoins: HTTP 401",
       "-------Error AddCoins: NetWork", expiredBody, "Add Coins"},
  };
  enum Kind { kHttpError, kNetwork, kExpired, kEmpty };
  for (const auto& routine : routines)
    for (Kind kind : {kHttpError, kNetwork, kExpired, kEmpty}) {
      // The emptied folder matters for the reports: one that was refused or met no network stays
      // in the outbox, and at the next case it would go out ahead of the report under test.
      Fresh(1);
      storage().token = "T";
      http.On(routine.urlPart, kind == kHttpError ? Answer(expiredBody, 401)
                               : kind == kNetwork ? NoNetwork()
                               : kind == kExpired ? Answer(expiredBody)
                                                  : Answer(""));
      // Cleared after the opening, so the lines searched below come from the routine and what
      // follows it.
      log.Clear();
      routine.start(client());
      rt().RunFrames(4);  // the answer and the token request; a repeat waits a second
      const std::string& expected = kind == kHttpError ? routine.httpError
                                    : kind == kNetwork ? routine.network
                                    : kind == kExpired ? routine.expired
                                                       : routine.emptyOrSuccess;
      if (expected.empty()) continue;
      // Whole lines are compared instead of searching for a part, so a changed dash, space or
      // colon, or extra text at either end, fails the case. The texts differ from routine to
      // routine in just such details.
      const auto& lines = log.Lines();
      EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
          << routine.urlPart << " kind " << kind << ": " << expected;
    }
  world.reset();
}

TEST_F(Client, RefusedRequestsAreRepeatedAfterAGrowingPause) {
  Open();
  storage().token = "T";
  http.On("/api/getplayerdata/", Answer("", 500));
  client().GetPlayerData();
  // The tries fall at about 0, 1, 3, 7, 15, 31, 61, 91 and 121 seconds. The seven pauses checked
  // need eight tries, the last of them at 91 seconds, so 130 leaves room for the small delay that
  // the token request adds before a repeat.
  rt().RunSeconds(130);
  auto tries = http.To("/api/getplayerdata/");
  const double pauses[] = {1, 2, 4, 8, 16, 30, 30};
  ASSERT_GE(tries.size(), std::size(pauses) + 1);
  for (std::size_t i = 0; i < std::size(pauses); ++i)
    EXPECT_NEAR(tries[i + 1].time - tries[i].time, pauses[i], 0.1) << "repeat " << i + 1;
  // One token request before each repeat (and perhaps one after the last try).
  EXPECT_GE(http.Count("/api/gettoken/"), tries.size() - 1);
  EXPECT_LE(http.Count("/api/gettoken/"), tries.size());
  // The ends of the range: the first pause is 1 second, and a large count stays at 30. Forty
  // doublings would not fit a 32-bit number, so the limit has to hold without the pause
  // overflowing on the way.
  EXPECT_EQ(ParseJson::RepeatPause(0), 1);
  EXPECT_EQ(ParseJson::RepeatPause(40), 30);
}

TEST_F(Client, PurchaseIsRepeatedUntilTakenShowingTheFailureAfterFiveSends) {
  Open();
  storage().token = "T";
  std::vector<std::string> popups;
  client().mainMenu = &parts;
  // Writes a popup call as two digits and its text: the first digit is whether it is shown, the
  // second whether it is in the processing state. So "11:" is the purchase under way, "10:" a
  // failure and "00:" the popup closing.
  parts.toggleFailShopPopap = [&](bool active, bool processing, const std::string& text) {
    popups.push_back(std::string(active ? "1" : "0") + (processing ? "1:" : "0:") + text);
  };
  std::vector<std::string> thanks;
  parts.printShowWindow = [&](int stars, int hearts, int type) {
    thanks.push_back(std::to_string(stars) + "/" + std::to_string(hearts) + "/" + std::to_string(type));
  };
  http.On("/api/buyoffer", Answer(R"({"message":"error"})"));
  StoreProduct product;
  product.id = "heart_20";
  product.transactionID = "tr-1";
  product.receipt = "receipt";
  client().SendPurchase(product, PurchaseFailureReason::Unknown);
  // The same transaction id as before. It must not make a second entry in the outbox, which the
  // five sends and the single kept entry below confirm.
  client().SendPurchase(product, PurchaseFailureReason::Unknown);  // the store offering it again
  // The sends fall at about 0, 1, 3, 7 and 15 seconds and the sixth is due near 31, so 16 seconds
  // gives exactly the five after which the failure is shown.
  rt().RunSeconds(16);

  auto sends = http.To("/api/buyoffer");
  ASSERT_EQ(sends.size(), 5u);
  EXPECT_EQ(sends[0].request.method, "POST");
  EXPECT_EQ(Form(sends[0]),
            R"({"id":"heart_20","trId":"tr-1","isSuccess":1,"isoCurrencyCode":"","localizedDescription":"",)"
            R"("localizedPrice":0.0,"localizedTitle":"","message":"receipt","reason":"Unknown"})");
  EXPECT_EQ(popups.front(), "11:heart_20");
  EXPECT_EQ(popups.back(), R"(10:[isNetworkError:False]  [Server:{"message":"error"}||]  [PurchaseID:heart_20])");
  // The count of sends starts again at 0 once the failure was shown, although the purchase itself
  // stays in the outbox and goes on being sent.
  EXPECT_EQ(client().purchaseTry, 0);
  EXPECT_TRUE(thanks.empty());
  ASSERT_EQ(Outbox(&world->files).Entries().size(), 1u) << "kept, once, until the server takes it";

  // The server takes it: the popup closes, the thank-you shows what it credited, the balance is read.
  popups.clear();
  http.On("/api/buyoffer", Answer(R"({"message":"OK","coins":20,"points":0})"));
  // Taken before the purchase goes through, so that the check below sees exactly one more balance
  // read, whatever was read earlier.
  std::size_t refreshes = http.Count("/api/getplayerdata/");
  // Longer than the longest pause of 30 seconds, so the next try is sure to fall within it; it is
  // due about 15 seconds from here.
  rt().RunSeconds(31);
  EXPECT_EQ(popups, (std::vector<std::string>{"00:heart_20"}));
  EXPECT_EQ(thanks, (std::vector<std::string>{"0/20/0"}));
  EXPECT_EQ(http.Count("/api/getplayerdata/"), refreshes + 1);
  EXPECT_TRUE(log.Contains(R"(purchase:{"message":"OK","coins":20,"points":0})"));
  EXPECT_TRUE(Outbox(&world->files).Empty());

  // A cancelled purchase is reported without a receipt and shown as a failure, never thanked.
  popups.clear();
  product.transactionID = "tr-2";
  // The product still carries its receipt and the server still answers OK with 20 coins. The empty
  // message and the unchanged count of thanks below therefore come from the reason passed here.
  client().SendPurchase(product, PurchaseFailureReason::UserCancelled);
  rt().RunFrames(3);
  EXPECT_EQ(popups, (std::vector<std::string>{"10:" + ParseJson::FailureText(PurchaseFailureReason::UserCancelled) +
                                              "  [PurchaseID:heart_20]"}));
  auto last = FromJsonText<PurchaseItem>(http.To("/api/buyoffer").back().request.form.at(0).second);
  EXPECT_EQ(last.trId, "tr-2");
  EXPECT_EQ(last.message, "");
  EXPECT_EQ(last.reason, "UserCancelled");
  // The list was not cleared since the first purchase, so 1 is that earlier thank-you and the
  // cancelled purchase added none.
  EXPECT_EQ(thanks.size(), 1u);
}

TEST_F(Client, ResetFlagsChooseTheSessionRequest) {
  struct Case {
    bool resetCurrent, resetBook;
    std::string url;
    bool isReset, bookFlagAfter;
  };
  // The reset address is book, season, series. Resetting the current series asks for 3/2/5 as
  // stored, while resetting the book puts 1 in place of series 5. With both flags set the current
  // series wins, and only its flag is used up, so ResetBook is still set afterwards.
  const Case cases[] = {
      {false, false, "/api/startserie/42?api_token=T", false, false},
      {true, false, "/api/resetserie/3/2/5?api_token=T", true, false},
      {false, true, "/api/resetserie/3/2/1?api_token=T", true, false},
      {true, true, "/api/resetserie/3/2/5?api_token=T", true, true},
  };
  Open(1);
  for (const auto& c : cases) {
    http.sent.clear();
    storage().token = "T";
    storage().bookId = 3;
    storage().numberSeason = 2;
    storage().numberSeria = 5;
    storage().ResetCurrentSeria = c.resetCurrent;
    storage().ResetBook = c.resetBook;
    storage().isReset = false;
    client().GetSeria("42");
    // No frame has run yet: the request leaves and the flags change within the call to GetSeria,
    // before there is an answer.
    ASSERT_FALSE(http.sent.empty());
    EXPECT_EQ(http.sent[0].request.url, kBase + c.url);
    EXPECT_FALSE(storage().ResetCurrentSeria);
    EXPECT_EQ(storage().ResetBook, c.bookFlagAfter);
    EXPECT_EQ(storage().isReset, c.isReset);
    rt().RunFrames(2);
  }
}

TEST_F(Client, ARefusedReplayOpensTheErrorPanelInsteadOfRepeating) {
  // 404 (no such series) and 403 (not open for this player) are final; a 500 or an expired token
  // are repeated as before.
  struct Case {
    HttpResponse answer;
    bool final;
  };
  const Case cases[] = {{Answer(R"({"error":"unknown series"})", 404), true},
                        {Answer(R"({"error":"this series is not open for this player"})", 403), true},
                        {Answer("", 500), false}};
  for (const Case& c : cases) {
    Fresh(1);
    storage().token = "T";
    http.On("/api/resetserie/", c.answer);
    http.On("/api/gettoken/", Answer(R"({"token":"T"})"));
    client().StartRoutine(client().ResetRequest(3, 1, 0));
    // Long enough for a refusal that is repeated to show it: after a 500 the tries fall at about
    // 0, 1, 3, 7 and 15 seconds, well over the two asked for below. A final refusal stays at one
    // request and asks for no token.
    rt().RunSeconds(20);
    EXPECT_EQ(loading().ErrorPanelOpen(), c.final) << c.answer.status;
    if (c.final) {
      EXPECT_EQ(http.Count("/api/resetserie/"), 1u) << c.answer.status;
      EXPECT_EQ(http.Count("/api/gettoken/"), 0u);
    } else {
      EXPECT_GT(http.Count("/api/resetserie/"), 2u);
    }
  }
  world.reset();
}

TEST_F(Client, ReplayButtonsSetTheFlagsAndOpenTheReader) {
  Open(0);
  // There are no points, yet the reader opens, because status is 1. With status 0 the same lack of
  // points stops it, as ASeriesThatNeedsAStarDoesNotOpenWithoutOne checks.
  variables().points = 0;
  storage().status = 1;
  storage().numberSeria = 5;
  auto& button = rt().ScreenRoot().AddChild("Replay").AddComponent<ResetSeriaBttn>();
  button.ResetSeria();  // nothing picked yet: no replay
  EXPECT_FALSE(storage().ResetCurrentSeria);
  button.resetPrevious = true;  // only how the pick was made: the picked series is asked for
  button.seria = 4;
  button.season = 2;
  button.ResetSeria();
  EXPECT_TRUE(storage().ResetCurrentSeria);
  EXPECT_EQ(storage().numberSeria, 4);
  EXPECT_EQ(storage().numberSeason, 2);
  rt().RunSeconds(2.5);
  EXPECT_EQ(rt().CurrentScreenIndex(), 1);

  // A new button on the screen now open. It is given a season but no series, since ResetBook
  // itself sets the series to 1.
  auto& again = rt().ScreenRoot().AddChild("ReplayBook").AddComponent<ResetSeriaBttn>();
  again.season = 1;
  again.ResetBook();
  EXPECT_TRUE(storage().ResetBook);
  EXPECT_EQ(storage().numberSeria, 1);
}

TEST_F(Client, ASeriesThatNeedsAStarDoesNotOpenWithoutOne) {
  Open(0);
  Element& panel = rt().ScreenRoot().AddChild("LowStar");
  loading().lowStarPanel = &panel;
  // Hidden first, so that finding it active at the end shows that LoadStory opened it.
  panel.SetActive(false);
  variables().points = 0;
  storage().status = 0;
  loading().LoadStory();
  // More than the 2.5 seconds in which the replay test reaches the reader, so still being on
  // screen 0 means the opening was refused and not merely unfinished.
  rt().RunSeconds(3);
  EXPECT_EQ(rt().CurrentScreenIndex(), 0);
  EXPECT_TRUE(panel.activeSelf());
}

TEST_F(Client, ADailyRewardIsOfferedOnlyInTheLibrary) {
  http.On("/api/getplayerdata/",
          Answer(R"({"data":{"coins":30,"points":1,"dayInRow":2,"coinsAdded":5,"coinsFree":1}})"));
  for (int screen : {0, 1}) {
    world.reset();
    Open(screen);
    storage().token = "T";
    int offered = 0;
    client().popupManager = &parts;
    // Adds up the coins offered, so 5 means one offer and 10 would mean the window was shown
    // twice. The balance is taken over on both screens; only the offer depends on the screen.
    parts.showDailyRewards = [&](const GetPlayerData& answer) { offered += answer.data.coinsAdded; };
    client().GetPlayerData();
    rt().RunFrames(2);
    EXPECT_EQ(offered, screen == 0 ? 5 : 0) << "screen " << screen;
    EXPECT_EQ(variables().coins, 30);
    EXPECT_TRUE(variables().coinsFree);
    // The answer has no pointsFree, and a missing field reads as false, while coinsFree given as 1
    // reads as true.
    EXPECT_FALSE(variables().pointsFree);
  }
}

TEST_F(Client, SessionThenDocumentFillTheStoreAndStartThePreloadersInOrder) {
  http.On("/api/startserie/",
          Answer(R"({"Session":{"FirstStep":10,"SessionId":77,"Step":12,"SerieId":"42",)"
                 R"("SessionVariables":[{"VarId":1,"Set":"Stats","Name":"Ум","Type":1,"Value":"3"}]}})"));
  http.On("/api/getstory/", Answer(R"({"Variables":[{"Id":1,"Set":"Stats","Name":"Ум","Title":"Ум","Default":"0"}]})"));
  Open(1);
  storage().token = "T";
  std::vector<std::string> calls;
  parts.background = [&] { calls.push_back("back"); };
  parts.hero = [&] { calls.push_back("hero"); };
  parts.outfit = [&] { calls.push_back("outfit"); };
  parts.item = [&] { calls.push_back("item"); };
  // Records how many variables the document held at the moment of the call. "stat1" therefore
  // shows that the document had been read before the stat preloader started.
  parts.stat = [&] { calls.push_back("stat" + std::to_string(client().seriaData.Variables.size())); };
  client().backgroundHelper = &parts;
  client().heroHelper = &parts;
  client().itemHelper = &parts;
  client().statHelper = &parts;
  client().GetSeria("42");
  // One frame takes in the session, fills the variables from it and sends the request for the
  // document. The document arrives in the next frame, so no preloader may have run in between.
  rt().RunFrame();
  EXPECT_EQ(storage().startSerie.Session.SessionId, 77);
  ASSERT_EQ(variables().LocalVariable.size(), 1u);
  EXPECT_EQ(variables().LocalVariable[0]->Value, "3");
  ASSERT_EQ(http.Count("/api/getstory/"), 1u);
  EXPECT_EQ(http.To("/api/getstory/")[0].request.url, kBase + "/api/getstory/42?api_token=T");
  EXPECT_TRUE(calls.empty());
  rt().RunFrame();
  EXPECT_EQ(calls, (std::vector<std::string>{"back", "hero", "outfit", "item", "stat1"}));
  ASSERT_EQ(variables().stats.size(), 1u);
  // The value is the session's 3 and not the document's default 0: the document says which stats
  // exist, the session how far they have come.
  EXPECT_EQ(variables().stats[0].value, 3);
}

// A report's number ("&seq=N" after the token) and its address without it.
std::string WithoutSeq(const std::string& url) {
  // Cuts from the number to the end, which relies on the number being the last parameter. The rest
  // can then be compared whole, without the test knowing the number.
  auto at = url.find("&seq=");
  return at == std::string::npos ? url : url.substr(0, at);
}
uint64_t SeqOf(const std::string& url) {
  auto at = url.find("&seq=");
  // Skips the five characters of "&seq=" and reads the digits after them. An address without a
  // number gives 0.
  return at == std::string::npos ? 0 : std::stoull(url.substr(at + 5));
}

TEST_F(Client, StepReports) {
  Open(1);
  storage().token = "T";
  storage().startSerie.Session.SessionId = 77;
  variables().coins = 20;
  const std::vector<SessionVariables> session = {Var(1, "OutfitGG", "dressGG", "1"), Var(2, "Stats", "Ум", "2")};

  // No changed variable: a free step is not reported; a paid one is, with an empty list, since
  // the server charges and records a paid step only from its report; so is the end of a series,
  // whose report alone moves the player on.
  variables().LoadLocalVariable(session);
  struct Quiet {
    int32_t step, type, cost;
    std::string sent;  // "" = no report
  };
  const Quiet quiet[] = {
      {5, 0, 0, ""},
      {5, kStepDressing, 0, ""},
      {5, 0, 10, R"({"SessionId":77,"Step":5,"cost":10,"coins":20,"Variables":[]})"},
      {9, kStepEnd, 0, R"({"SessionId":77,"Step":9,"cost":0,"coins":20,"Variables":[]})"},
  };
  for (const auto& q : quiet) {
    http.sent.clear();
    client().SaveSteps(q.step, q.type, q.cost);
    rt().RunFrames(2);
    auto sent = http.To("/api/savedata/choice");
    ASSERT_EQ(sent.size(), q.sent.empty() ? 0u : 1u) << q.step << "/" << q.type << "/" << q.cost;
    if (!q.sent.empty()) {
      EXPECT_EQ(Form(sent[0]), q.sent);
    }
  }
  http.sent.clear();

  // A dressing step sends the heroine's variables; the stat goes with the next report, whenever
  // this one is answered. A refused report is repeated with the same variables.
  http.Script("/api/savedata/choice", {Answer("", 500), Answer("{}")});
  Changes(session, {"dressGG", "Ум"});
  client().SaveSteps(6, kStepDressing, 0);
  EXPECT_TRUE(variables().ChangeVariable.empty());
  rt().RunFrames(2);
  rt().RunSeconds(1.5);
  auto posts = http.To("/api/savedata/choice");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(WithoutSeq(posts[0].request.url), kBase + "/api/savedata/choice?api_token=T");
  EXPECT_EQ(SeqOf(posts[0].request.url), SeqOf(posts[1].request.url)) << "a repeat keeps its number";
  const std::string dressing =
      R"({"SessionId":77,"Step":6,"cost":0,"coins":20,"Variables":[{"VarId":1,"Set":"OutfitGG","Name":"dressGG","Type":0,"Value":"11"}]})";
  EXPECT_EQ(Form(posts[0]), dressing);
  EXPECT_EQ(Form(posts[1]), dressing);

  client().SaveSteps(7, 0, 3);
  rt().RunFrames(2);
  posts = http.To("/api/savedata/choice");
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(
      Form(posts[2]),
      R"({"SessionId":77,"Step":7,"cost":3,"coins":20,"Variables":[{"VarId":2,"Set":"Stats","Name":"Ум","Type":0,"Value":"21"}]})");

  // A dressing step whose variables all lack "GG" sends an empty list.
  Changes(session, {"Ум"});
  client().SaveSteps(8, kStepDressing, 0);
  rt().RunFrames(2);
  EXPECT_EQ(Form(http.To("/api/savedata/choice").back()),
            R"({"SessionId":77,"Step":8,"cost":0,"coins":20,"Variables":[]})");
}

TEST_F(Client, OutfitAndCurrencyReports) {
  Open(1);
  storage().token = "T";
  storage().startSerie.Session.SessionId = 77;
  variables().coins = 20;
  auto& outfit = rt().ScreenRoot().AddChild("Outfit").AddComponent<OutfitPrefab>();
  outfit.VarId = 4;
  // Kept as text here but sent as a number, "Value":3 without quotes in the body below.
  outfit.Value = "3";
  outfit.cost = 15;
  // The answer is not JSON and still counts as taken: it is logged as it came, and the reports
  // made afterwards go out.
  http.On("/api/savedata/payoutfit", Answer("saved"));
  client().PayOutfit(6, outfit);
  rt().RunFrames(2);
  auto posts = http.To("/api/savedata/payoutfit");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(Form(posts[0]), R"({"SessionId":77,"Step":6,"coins":20,"cost":15,"VarId":4,"Value":3})");
  EXPECT_TRUE(log.Contains("Send Outfit"));
  EXPECT_TRUE(log.Contains("payOutfit:saved"));

  client().AddPoints(1);
  rt().RunFrames(2);
  client().AddCoins(3);
  rt().RunFrames(2);
  EXPECT_EQ(WithoutSeq(http.To("/api/addpoint/")[0].request.url), kBase + "/api/addpoint/?count=1&api_token=T");
  EXPECT_EQ(WithoutSeq(http.To("/api/addcoins/")[0].request.url), kBase + "/api/addcoins/?count=3&api_token=T");
  // The numbers rise in the order the reports were made, across the different addresses, so all
  // three kinds share one sequence.
  EXPECT_LT(SeqOf(http.To("/api/savedata/payoutfit")[0].request.url), SeqOf(http.To("/api/addpoint/")[0].request.url));
  EXPECT_LT(SeqOf(http.To("/api/addpoint/")[0].request.url), SeqOf(http.To("/api/addcoins/")[0].request.url));
  EXPECT_TRUE(log.Contains("Add Point"));
  EXPECT_TRUE(log.Contains("Add Coins"));
  EXPECT_EQ(http.Count("/api/getplayerdata/"), 2u);
}

TEST_F(Client, UnansweredReportsWaitInTheOutboxAcrossARestartAndGoFirst) {
  Open(1);
  storage().token = "T";
  storage().startSerie.Session.SessionId = 77;
  variables().coins = 20;
  http.offline = true;
  Changes({Var(2, "Stats", "Ум", "2")}, {"Ум"});
  client().SaveSteps(5, 0, 0);
  auto& outfit = rt().ScreenRoot().AddChild("Outfit").AddComponent<OutfitPrefab>();
  outfit.VarId = 4;
  outfit.Value = "3";
  client().PayOutfit(6, outfit);
  client().AddCoins(3);
  rt().RunSeconds(10);
  EXPECT_TRUE(log.Contains("------------Error SaveStep: Network"));
  // Only the oldest is tried while the network is down; the others wait behind it.
  EXPECT_EQ(http.Count("/api/savedata/payoutfit"), 0u);
  EXPECT_EQ(Outbox(&world->files).Entries().size(), 3u);

  // The program ends; the next run sends them once it has a token, before anything newer.
  Restart(0);
  http.offline = false;
  http.sent.clear();
  // Made before the new run has a token, so it can only be queued. It must line up behind the
  // three read back from the journal, though it is the first report of this run.
  client().AddPoints(1);  // newer than the three above
  client().GetBook();
  rt().RunSeconds(1);
  std::vector<std::string> order;
  for (const auto& s : http.sent)
    for (const char* part : {"/api/savedata/choice", "/api/savedata/payoutfit", "/api/addcoins/", "/api/addpoint/"})
      if (s.request.url.find(part) != std::string::npos) order.push_back(part);
  EXPECT_EQ(order, (std::vector<std::string>{"/api/savedata/choice", "/api/savedata/payoutfit", "/api/addcoins/",
                                             "/api/addpoint/"}));
  EXPECT_EQ(
      Form(http.To("/api/savedata/choice")[0]),
      R"({"SessionId":77,"Step":5,"cost":0,"coins":20,"Variables":[{"VarId":2,"Set":"Stats","Name":"Ум","Type":0,"Value":"21"}]})");
  // The report was made under token "T" and goes out with "T1": the token is put into the address
  // at sending and is not kept with the report.
  EXPECT_EQ(WithoutSeq(http.To("/api/savedata/choice")[0].request.url), kBase + "/api/savedata/choice?api_token=T1");
  EXPECT_TRUE(Outbox(&world->files).Empty());
}

TEST_F(Client, AWaitingOutboxGoesAsSoonAsTheServerAnswersAgain) {
  Open(1);
  storage().token = "T";
  http.offline = true;
  client().AddCoins(3);
  rt().RunSeconds(3.5);  // tries at 0, 1 and 3 seconds
  EXPECT_EQ(http.Count("/api/addcoins/"), 3u);
  http.offline = false;
  rt().RunSeconds(0.5);  // the next try is due at 7 s, but the server answers a read first
  // Its answer shows that the server can be reached again, which ends the wait early. The fourth
  // try then comes at about 4 seconds instead of 7.
  client().GetPlayerData();
  rt().RunFrames(4);
  EXPECT_EQ(http.Count("/api/addcoins/"), 4u);
  EXPECT_TRUE(Outbox(&world->files).Empty());
}

TEST_F(Client, AReportRefusedForAnExpiredTokenIsNotOvertakenByNewerOnes) {
  Open(1);
  storage().token = "old";
  http.On("/api/gettoken/", Answer(R"({"token":"new"})"));
  // The step report meets the expired token; the credit behind it would pass with any token.
  http.On("/api/savedata/choice", [](const HttpRequest& request) {
    return request.url.find("api_token=old") != std::string::npos ? Answer(R"({"message":"Unauthenticated."})", 401)
                                                                  : Answer("{}");
  });
  Changes({Var(2, "Stats", "Ум", "2")}, {"Ум"});
  client().SaveSteps(5, 0, 0);
  client().AddCoins(3);
  rt().RunSeconds(3);
  std::vector<std::string> order;
  // Step reports sent with the old token are left out, while a credit is noted whatever its token.
  // A credit that slipped past the refused step would thus come first in the list.
  for (const auto& s : http.sent)
    if (s.request.url.find("/api/savedata/choice?api_token=new") != std::string::npos)
      order.push_back("choice");
    else if (s.request.url.find("/api/addcoins/") != std::string::npos)
      order.push_back("addcoins");
  EXPECT_EQ(order, (std::vector<std::string>{"choice", "addcoins"}));
  EXPECT_TRUE(Outbox(&world->files).Empty());
}

// How the line treats each kind of answer to the front report: repeated in place (with or without
// a token), or set aside for good so that the ones behind go on.
TEST_F(Client, EachRefusalOfTheFrontReportIsRepeatedInPlaceOrSetAsideForGood) {
  struct Case {
    long status;
    std::string body;
    bool forGood;
    bool asksToken;
  };
  // Refusals of the report itself (404, 402, 422) are final, since sending it again would change
  // nothing. An expired token is known by its message even under status 200 and leads to a token
  // request. 503, 429 and 408 are passing troubles, repeated with the same token.
  const Case cases[] = {
      {404, R"({"error":"unknown step"})", true, false},
      {402, R"({"error":"not enough hearts"})", true, false},
      {422, R"({"error":"bad"})", true, false},
      {401, R"({"message":"Unauthenticated."})", false, true},
      {200, R"({"message":"Unauthenticated."})", false, true},
      {503, "", false, false},
      {429, "", false, false},
      {408, "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // The folder is emptied as well, so the file of refused reports found below can only come from
    // this case.
    Fresh(1);
    storage().token = "T";
    http.On("/api/gettoken/", Answer(R"({"token":"T"})"));
    http.Script("/api/savedata/choice", {Answer(c.body, c.status), Answer("{}")});
    Changes({Var(2, "Stats", "Ум", "2")}, {"Ум"});
    client().SaveSteps(5, 0, 0);
    client().AddCoins(3);
    // Less than the one-second pause: a report to be repeated is still at the front and holds the
    // credit back, while one set aside has already let it through.
    rt().RunFrames(3);
    EXPECT_EQ(http.Count("/api/addcoins/"), c.forGood ? 1u : 0u) << "nothing overtakes a report still in line";
    rt().RunSeconds(3);
    EXPECT_EQ(http.Count("/api/savedata/choice"), c.forGood ? 1u : 2u);
    EXPECT_EQ(http.Count("/api/addcoins/"), 1u);
    EXPECT_EQ(http.Count("/api/gettoken/"), c.asksToken ? 1u : 0u);
    EXPECT_TRUE(Outbox(&world->files).Empty());
    auto kept = world->files.ReadText(Outbox::kRefusedFileName);
    EXPECT_EQ(kept.has_value(), c.forGood);
    if (c.forGood && kept) {
      // The file has one JSON record to a line, and the first is taken up to its newline. It keeps
      // the report together with the status and the server's answer.
      auto line = FromJsonText<RefusedReport>(kept->substr(0, kept->find('\n')));
      EXPECT_EQ(line.status, c.status);
      EXPECT_EQ(line.answer, c.body);
      EXPECT_EQ(line.report.step, 5);
      // The balance is read again and the player told once.
      EXPECT_GE(http.Count("/api/getplayerdata/"), 2u);
      EXPECT_EQ(world->device.toasts, (std::vector<std::string>{ParseJson::kRefusedToast}));
    } else {
      EXPECT_TRUE(world->device.toasts.empty());
    }
  }
}

TEST_F(Client, AccountLinkingUsesThisClientsTokenAnswer) {
  Open(0);
  // Run first because the linking addresses below use the token from this client's own token
  // answer.
  client().StartRoutine(client().TokenRequest());
  rt().RunFrames(2);
  http.On("/api/setplayerdata/", Answer("linked"));
  // The network's name picks the parameter that carries the id: "Google" gives g=, and "FB" in the
  // call further down gives f=.
  client().LoginWithSocial("Google", "123");
  rt().RunFrames(2);
  EXPECT_EQ(http.sent.back().request.url, kBase + "/api/setplayerdata/?g=123&api_token=T1");
  EXPECT_TRUE(log.Contains("-------Success LoginWithSocial : linked"));

  // No answer is scripted for this address, so the fake fails it like a missing network, and the
  // failure opens the error panel as well as being logged.
  client().RestoreWithSocial("FB", "55");
  rt().RunFrames(2);
  EXPECT_EQ(http.sent.back().request.url, kBase + "/api/restoreplayer/?f=55&api_token=T1");
  EXPECT_TRUE(log.Contains("-------Error RestoreWithSocial : Could not resolve host"));
  EXPECT_EQ(loading().messageErrorReward->text->text,
            "Error RestoreWithSocial\nisNetworkError:True\n Server: Could not resolve host");
}

TEST_F(Client, ErrorPanelShowsTheLastMessageAndItsButtonReturnsToTheLibrary) {
  Open(1);
  loading().NoInternetConection("first");
  loading().NoInternetConection("second");
  // Reaches the button by its place in the panel, so moving the panel's children breaks this line.
  Element* close = loading().errorRewardPanel->Child(0)->Child(3);
  EXPECT_EQ(loading().messageErrorReward->text->text, "second");
  // Showing the panel twice must replace the button's action, not add another, or one click would
  // run it twice.
  EXPECT_EQ(close->button->onClick.size(), 1u);
  close->button->Click();
  rt().RunFrame();
  EXPECT_EQ(rt().CurrentScreenIndex(), 0);
}

TEST_F(Client, AServerAddressThatIsNotHttpsIsNeverContacted) {
  // The address has to be given when the world is made, so the world is built before Open. The
  // empty list below means that not even the token was asked for.
  world = std::make_unique<test::ClientWorld>(dir.path(), http, "http://game.test");
  Open(0);
  client().GetBook();
  rt().RunFrames(3);
  EXPECT_TRUE(http.sent.empty());
  EXPECT_TRUE(loading().ErrorPanelOpen());
}

}  // namespace
}  // namespace fw

namespace fw {
namespace {

// Opening a series over a failing network: the session and the document are asked for again
// with the usual pause, and after 30 s without an answer the error panel opens (a way back).
TEST_F(Client, OpeningASeriesRepeatsNetworkFailuresThenOpensTheErrorPanel) {
  struct Case {
    const char* failing;  // the address that meets no network
    bool comesBack;       // the network returns after 10 s
  };
  const Case cases[] = {{"/api/startserie/", false}, {"/api/getstory/", false}, {"/api/startserie/", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.failing) + (c.comesBack ? " back" : ""));
    world.reset();
    http.sent.clear();
    http.On("/api/startserie/", Answer(R"({"Session":{"SessionId":77,"SerieId":"42"}})"));
    http.On("/api/getstory/", Answer(R"({"Steps":[]})"));
    http.On(c.failing, NoNetwork());
    Open(1);
    storage().token = "T";
    client().GetSeria("42");
    // The tries at about 0, 1, 3 and 7 seconds make the four expected, and the 30-second limit is
    // still well ahead.
    rt().RunSeconds(10);
    EXPECT_GE(http.Count(c.failing), 4u);
    EXPECT_FALSE(loading().ErrorPanelOpen());
    if (c.comesBack) {
      http.On(c.failing, Answer(R"({"Session":{"SessionId":77,"SerieId":"42"}})"));
      // The next try, at about 15 seconds, gets the session. Running on to 40 seconds passes the
      // limit, so the closed panel shows that the answer ended the count and not that time was
      // short.
      rt().RunSeconds(30);
      EXPECT_EQ(http.Count("/api/getstory/"), 1u);
      EXPECT_FALSE(loading().ErrorPanelOpen());
      continue;
    }
    // Brings the total to 31 seconds, just over the limit.
    rt().RunSeconds(21);
    EXPECT_TRUE(loading().ErrorPanelOpen());
    const std::size_t tries = http.Count(c.failing);
    // Twice the longest pause, so a repeat still waiting when the panel opened would have gone out
    // by now.
    rt().RunSeconds(60);
    EXPECT_EQ(http.Count(c.failing), tries) << "no repeat once the panel is open";
  }
}

}  // namespace
}  // namespace fw

namespace fw {
namespace {

// A paid purchase the server refuses for good: shown once, in words, kept in the refused file for
// support, and never sent again when the store offers the transaction again (it is finished).
TEST_F(Client, APurchaseRefusedForGoodIsShownOnceInWordsAndNeverSentAgain) {
  Open();
  storage().token = "T";
  std::vector<std::string> popups;
  client().mainMenu = &parts;
  parts.toggleFailShopPopap = [&](bool active, bool processing, const std::string& text) {
    popups.push_back(std::string(active ? "1" : "0") + (processing ? "1:" : "0:") + text);
  };
  http.On("/api/buyoffer", Answer(R"({"error":"the store receipt does not verify"})", 403));
  StoreProduct product;
  product.id = "heart_20";
  product.transactionID = "tr-9";
  product.receipt = "receipt";
  for (int start = 0; start < 3; ++start) {  // the store offers it again at each initialisation
    SCOPED_TRACE(start);
    if (start > 0) Restart();
    storage().token = "T";
    client().mainMenu = &parts;
    client().SendPurchase(product, PurchaseFailureReason::Unknown);
    rt().RunSeconds(5);
  }
  EXPECT_EQ(http.Count("/api/buyoffer"), 1u);
  EXPECT_EQ(popups, (std::vector<std::string>{"11:heart_20", std::string("10:") + ParseJson::kPurchaseRefusedText +
                                                                 "  [PurchaseID:heart_20]"}));
  const std::string refused = world->files.ReadText(Outbox::kRefusedFileName).value_or("");
  EXPECT_EQ(std::count(refused.begin(), refused.end(), '\n'), 1) << refused;
  EXPECT_NE(refused.find("tr-9"), std::string::npos);
  EXPECT_TRUE(Outbox(&world->files).Empty());
}

// The balance shown once the player data arrives is the server's as it will be when the waiting
// reports are in: a paid answer and an outfit not yet reported are not spendable again, a reward
// and a purchase waiting to be credited count (the purchase apart, as pending).
TEST_F(Client, TheBalanceShownCountsTheReportsStillWaiting) {
  Open(1);
  storage().token = "T";
  storage().startSerie.Session.SessionId = 77;
  http.On("/api/getplayerdata/", Answer(R"({"data":{"lang":"ru","coins":25,"points":2}})"));
  http.On("/api/savedata/", NoNetwork());
  http.On("/api/add", NoNetwork());
  http.On("/api/buyoffer", NoNetwork());
  client().SaveStepsPost(4, 0, 15, {});
  OutfitPurchase dress;
  dress.cost = 5;
  client().PayOutfit(5, dress);
  client().AddCoins(10);
  client().AddPoints(1);
  StoreProduct product;
  product.id = "heart_20";
  product.transactionID = "tr-1";
  product.receipt = "receipt";
  client().SendPurchase(product, PurchaseFailureReason::Unknown);
  client().GetPlayerData();
  rt().RunFrames(5);
  const int heartPack = FindProduct("heart_20")->coins;
  EXPECT_EQ(variables().coins, 25 - 15 - 5 + 10 + heartPack);
  EXPECT_EQ(variables().points, 3);
  EXPECT_EQ(variables().pendingCoins, heartPack);
}

// Opening a series while the server refuses it (a 503 spell, a 500, a refused token): the same
// 30 s as for a network failure, then the error panel; a token is asked for only when the answer
// says the token is bad.
TEST_F(Client, OpeningASeriesThroughHttpErrorsEndsOnTheErrorPanelAndRenewsTheTokenOnlyOn401) {
  struct Case {
    int status;
    bool tokens;  // a new token is asked for
  };
  for (const Case c : {Case{503, false}, Case{500, false}, Case{401, true}}) {
    SCOPED_TRACE(c.status);
    world.reset();
    http.sent.clear();
    http.On("/api/startserie/", Answer("{}", c.status));
    Open(1);
    storage().token = "T";
    client().GetSeria("42");
    rt().RunSeconds(29);
    EXPECT_FALSE(loading().ErrorPanelOpen());
    EXPECT_GE(http.Count("/api/startserie/"), 4u);
    if (c.tokens)
      EXPECT_EQ(http.Count("/api/gettoken/"), http.Count("/api/startserie/"));
    else
      EXPECT_EQ(http.Count("/api/gettoken/"), 0u);
    rt().RunSeconds(2);
    EXPECT_TRUE(loading().ErrorPanelOpen());
    const std::size_t tries = http.Count("/api/startserie/");
    rt().RunSeconds(60);
    EXPECT_EQ(http.Count("/api/startserie/"), tries) << "no repeat once the panel is open";
  }
}

// The session is read, or reset, only once the step and outfit reports made before are answered:
// read earlier, it would start the reader at an old step, and the late reports would then take the
// server on past the step the reader replays from. Reports that never go out end the opening on
// the error panel in the same 30 s.
TEST_F(Client, ASeriesIsOpenedOrResetOnlyBehindTheReportsMadeBefore) {
  for (bool reset : {false, true}) {
    for (bool answered : {true, false}) {
      SCOPED_TRACE(std::string(reset ? "reset" : "open") + (answered ? "" : ", never answered"));
      Fresh(1);
      storage().token = "T";
      storage().startSerie.Session.SessionId = 77;
      http.On("/api/savedata/", NoNetwork());
      http.On("/api/startserie/", Answer(R"({"Session":{"SessionId":77,"SerieId":"42","Step":9}})"));
      http.On("/api/resetserie/", Answer(R"({"Session":{"SessionId":77,"SerieId":"42"}})"));
      http.On("/api/getstory/", Answer(R"({"Steps":[]})"));
      for (int step = 10; step < 13; ++step) client().SaveStepsPost(step, 0, 0, {Var(2, "Stats", "Ум", "1")});
      client().PayOutfit(12, OutfitPurchase{});
      storage().ResetCurrentSeria = reset;
      client().GetSeria("42");
      const char* session = reset ? "/api/resetserie/" : "/api/startserie/";
      rt().RunSeconds(10);
      EXPECT_EQ(http.Count(session), 0u) << "asked for while reports wait";
      if (!answered) {
        rt().RunSeconds(21);
        EXPECT_TRUE(loading().ErrorPanelOpen());
        EXPECT_EQ(http.Count(session), 0u);
        continue;
      }
      http.On("/api/savedata/", Answer("{}"));
      rt().RunSeconds(31);
      EXPECT_TRUE(Outbox(&world->files).Empty());
      ASSERT_EQ(http.Count(session), 1u);
      // Asked for after the last report went out.
      std::size_t lastReport = 0, asked = 0;
      for (std::size_t i = 0; i < http.sent.size(); ++i) {
        if (http.sent[i].request.url.find("/api/savedata/") != std::string::npos) lastReport = i;
        if (http.sent[i].request.url.find(session) != std::string::npos) asked = i;
      }
      EXPECT_GT(asked, lastReport);
      EXPECT_FALSE(loading().ErrorPanelOpen());
    }
  }
}

// Report numbers: a new list counts from 1, not from the clock; the session answer raises the
// count above the last number the server applied for this installation, and the count is kept
// with the journal. A report the server answers as not applied leaves the line with a log line.
TEST_F(Client, ReportNumbersGoOnAboveTheServersAndANotAppliedAnswerIsLogged) {
  Fresh(1);
  storage().token = "T";
  http.On("/api/startserie/", Answer(R"({"Session":{"SessionId":77,"SerieId":"42","LastSeq":5000}})"));
  http.On("/api/getstory/", Answer(R"({"Steps":[]})"));
  client().SaveStepsPost(1, 0, 0, {});
  rt().RunFrames(3);
  auto posts = http.To("/api/savedata/choice");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(SeqOf(posts[0].request.url), 1u);

  client().GetSeria("42");
  rt().RunFrames(5);
  Restart(1);  // the count is kept with the journal across runs
  storage().token = "T";
  LogCapture log;
  http.On("/api/savedata/choice", Answer(R"({"message":"not applied","lastSeq":5001})"));
  client().SaveStepsPost(2, 0, 0, {});
  rt().RunFrames(3);
  posts = http.To("/api/savedata/choice");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(SeqOf(posts[1].request.url), 5001u);
  EXPECT_TRUE(Outbox(&world->files).Empty());
  EXPECT_TRUE(log.Contains("not applied by the server")) << "a distinct answer is logged";
}

// The variables a dressing report holds back go with the next report of the session, in the
// order made, however late the dressing report is answered. When no later report can carry them
// (the player went back to the library), they go with the dressing report itself: never as a late
// report of the old step after newer ones.
TEST_F(Client, HeldBackVariablesGoWithTheNextReportAndNeverAsALateOne) {
  const std::vector<SessionVariables> session = {Var(1, "OutfitGG", "dressGG", "1"), Var(2, "Stats", "Ум", "2"),
                                                 Var(3, "Process", "screen", "4")};
  const std::string gg = R"({"VarId":1,"Set":"OutfitGG","Name":"dressGG","Type":0,"Value":"11"})";
  const std::string mind = R"({"VarId":2,"Set":"Stats","Name":"Ум","Type":0,"Value":"21"})";
  for (bool leftForTheLibrary : {false, true}) {
    SCOPED_TRACE(leftForTheLibrary);
    Fresh(1);
    storage().token = "T";
    storage().startSerie.Session.SessionId = 77;
    http.offline = true;
    Changes(session, {"dressGG", "Ум", "screen"});
    client().SaveSteps(6, kStepDressing, 0);
    rt().RunFrames(2);
    // What was sent, each report once however often it was tried.
    std::vector<std::string> sent;
    auto collect = [&] {
      for (const auto& post : http.To("/api/savedata/choice"))
        if (sent.empty() || sent.back() != Form(post)) sent.push_back(Form(post));
    };
    if (leftForTheLibrary) {
      Open(0);
      http.offline = false;
      rt().RunSeconds(31);  // the longest pause between tries
      collect();
      // Tried while reading without them (the next report would carry them), then with them.
      EXPECT_EQ(sent, (std::vector<std::string>{
                          R"({"SessionId":77,"Step":6,"cost":0,"coins":0,"Variables":[)" + gg + "]}",
                          R"({"SessionId":77,"Step":6,"cost":0,"coins":0,"Variables":[)" + gg + "," + mind +
                              R"(,{"VarId":3,"Set":"Process","Name":"screen","Type":0,"Value":"41"}]})",
                      }));
      EXPECT_TRUE(Outbox(&world->files).Empty());
      continue;
    }
    // The background changes again before the dressing report is answered: the next report
    // carries its current value and the held stat.
    variables().AddChangeVariable("screen", "5", 3);
    client().SaveSteps(7, 0, 0);
    http.offline = false;
    rt().RunSeconds(3);
    client().SaveSteps(8, 0, 0);
    rt().RunFrames(3);
    collect();
    const std::string screen5 = R"({"VarId":3,"Set":"Process","Name":"screen","Type":0,"Value":"5"})";
    EXPECT_EQ(sent, (std::vector<std::string>{
                        R"({"SessionId":77,"Step":6,"cost":0,"coins":0,"Variables":[)" + gg + "]}",
                        R"({"SessionId":77,"Step":7,"cost":0,"coins":0,"Variables":[)" + screen5 + "," + mind + "]}",
                    }));
    EXPECT_EQ(variables().LocalVariable[2]->Value, "5");
  }
}

}  // namespace
}  // namespace fw
