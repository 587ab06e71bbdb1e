// A book is one story: what a player reaches in one series of a book is where its next series
// starts. Against the real server: the sample book read with the writer's tool along its scripted
// paths, and a small library of three series sharing one document for the order of sessions and
// the outfits bought.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "gameserver/server_harness.h"
#include "platform/runtime.h"
#include "play_server.h"
#include "stage/hero_prefab.h"
#include "stage/narrative.h"
#include "stage/outfit_prefab.h"
#include "state/variable_manager.h"
#include "story_play.h"
#include "wire/list_story.h"
#include "wire/records.h"

namespace fw {
namespace {

using Values = std::map<std::string, std::string>;  // "Set.Name" -> value

Values ValuesOf(const StartSerie& start) {
  Values out;
  for (const auto& v : start.Session.SessionVariables) out[v.Set + "." + v.Name] = v.Value;
  return out;
}

std::set<std::string> OutfitsOf(const StartSerie& start) {
  std::set<std::string> out;
  for (const auto& o : start.Session.SessionOutfits)
    out.insert(std::to_string(o.VarId) + ":" + o.Value + ":" + o.Set + "." + o.Name);
  return out;
}

// The session answer of a series start or restart; fails the test on anything but 200.
StartSerie Session(test::Player& p, const std::string& path) {
  test::Answer a = p.Get(path);
  EXPECT_EQ(a.status, 200) << path << ": " << a.body;
  return FromJsonText<StartSerie>(a.body);
}

int Coins(test::Player& p) { return p.PlayerData().value("coins", -1); }

int BuyOutfit(test::Player& p, int32_t session, int32_t step, int32_t varId, int32_t value) {
  return p.Post("/api/savedata/payoutfit", ToJsonText(PayOutfit{session, step, 0, 0, varId, value})).status;
}

void Report(test::Player& p, int32_t session, int32_t step, const std::vector<SessionVariables>& variables) {
  test::Answer a = p.Post("/api/savedata/choice", ToJsonText(SaveState{session, step, 0, 0, variables}));
  EXPECT_EQ(a.status, 200) << a.body;
}

void Grant(const test::ServerProcess& server, const std::string& device, int coins) {
  std::string out;
  ASSERT_EQ(test::RunServerCommand({"player", server.dir(), "grant", device, "--coins", std::to_string(coins)}, &out),
            0)
      << out;
}

// ---- the sample book, read with the writer's tool --------------------------------------------

const std::string kBook = std::string(FW_SOURCE_DIR) + "/content/book1/";

test::ServerProcess& SampleServer() {
  static test::ServerProcess server({.content = test::SampleContent()});
  static bool started = [] {
    if (!server.error().empty() || !server.Start()) {
      ADD_FAILURE() << server.error();
      return false;
    }
    return true;
  }();
  EXPECT_TRUE(started);
  return server;
}

// Plays a series on the server with an action script of content/book1/paths; the transcript.
// `atFirstStep` looks at the reader once it waits for the player for the first time.
std::string Read(const std::string& device, const std::string& series, const std::string& script,
                 const std::function<void(tool::StoryPlayer&)>& atFirstStep = {}) {
  tool::ServerPlayOptions options;
  options.url = SampleServer().base();
  options.caFile = SampleServer().ca();
  options.device = device;
  options.series = series;
  std::ifstream actions(kBook + "paths/" + script);
  EXPECT_TRUE(actions.good()) << script;
  std::ostringstream transcript;
  tool::StoryPlayer player(tool::ServerSource(options));
  player.Start(transcript);
  if (atFirstStep) atFirstStep(player);
  for (std::string line; !player.Ended() && std::getline(actions, line);) {
    // The scripts were recorded on each series alone: carried values shorten some lines of series
    // 2, so a tap the script has for a line not shown is spare where the answers already show.
    if (line == "tap" && player.AnswersShown()) continue;
    player.Act(line, transcript);
  }
  EXPECT_TRUE(player.Ended()) << script << "\n" << transcript.str();
  return transcript.str();
}

bool Shows(const std::string& transcript, const std::string& start) {
  std::istringstream in(transcript);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(start)) return true;
  return false;
}

// The lines of series 102 at the branches content/README.md names as wanting series 101's values.
const char* const kMarkAngry = "hero Нина: После твоего отказа";      // b1s2:20
const char* const kMarkCalm = "hero Нина: Он всем рассказывает";      // b1s2:22
const char* const kNinaSecret = "hero Нина: Раз ты сама догадалась";  // b1s2:25
const char* const kTrustArtem = "(Не врёт.";                          // b1s2:41, the heroine's thought
const char* const kArtemHelps = "hero Артём: Я здесь!";               // b1s2:64
const char* const kMarkHelps = "hero Марк: Отойдите, я помогу.";      // b1s2:65

TEST(BookCarry, SeriesTwoOpensWithTheHeroineSeriesOneMadeAndTakesTheBranchesHerValuesOpen) {
  struct Case {
    const char* path;  // series 1 script ("" reads series 2 alone)
    const char* heroine;
    std::vector<const char*> reached, missed;
  };
  const Case cases[] = {
      {"", "Вера", {kMarkCalm, kMarkHelps}, {kMarkAngry, kNinaSecret, kTrustArtem, kArtemHelps}},
      {"friendly", "Маша", {kMarkAngry, kNinaSecret, kTrustArtem}, {kMarkCalm, kArtemHelps, kMarkHelps}},
      {"brave", "Ира", {kMarkAngry}, {kMarkCalm, kNinaSecret, kTrustArtem, kArtemHelps, kMarkHelps}},
      {"paid", "Вера", {kMarkAngry, kArtemHelps}, {kMarkCalm, kNinaSecret, kTrustArtem, kMarkHelps}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("series 1 read along: ") + (*c.path ? c.path : "nothing"));
    const std::string device = std::string("carry-") + (*c.path ? c.path : "alone");
    test::Player p(SampleServer(), device);
    ASSERT_EQ(p.Token().status, 200);
    Grant(SampleServer(), device, 100);

    Values end1;
    std::set<std::string> owned1;
    if (*c.path) {
      Read(device, "101", std::string("series1_") + c.path + ".txt");
      // «Праздничная укладка» (hair 3, 10 hearts) bought at the dressing step b1s1:61.
      const int32_t s101 = p.Start(101);
      const int before = Coins(p);
      ASSERT_EQ(BuyOutfit(p, s101, 61, 53, 3), 200);
      EXPECT_EQ(Coins(p), before - 10);
      StartSerie end = Session(p, "/api/startserie/101");
      end1 = ValuesOf(end);
      owned1 = OutfitsOf(end);
      ASSERT_TRUE(owned1.count("53:3:OutfitGG.hair")) << "bought in series 1";
      EXPECT_EQ(end1["Names.HeroineName"], c.heroine);
    }

    const StartSerie start2 = Session(p, "/api/startserie/102");
    const ListStory doc2 = FromJsonText<ListStory>(p.Get("/api/getstory/102").body);
    ASSERT_FALSE(start2.Session.SessionVariables.empty());
    for (const auto& v : start2.Session.SessionVariables) {
      const Variable* def = nullptr;
      for (const auto& d : doc2.Variables)
        if (d.Id == v.VarId) def = &d;
      ASSERT_NE(def, nullptr) << v.VarId;
      const std::string key = v.Set + "." + v.Name;
      const bool own = def->Global < 0 || def->Name == "screen";
      if (own || !*c.path)
        EXPECT_EQ(v.Value, def->Default) << key << " starts from the series' default";
      else
        EXPECT_EQ(v.Value, end1[key]) << key << " carried from series 1";
    }
    EXPECT_EQ(ValuesOf(start2)["Names.HeroineName"], c.heroine);
    EXPECT_EQ(OutfitsOf(start2), owned1) << "the outfits bought in series 1 are owned in series 2";

    // The reader at 102's first step: the values and the heroine's figure are the carried ones.
    const Values carried = ValuesOf(start2);
    const std::string transcript = Read(device, "102", "series2_doubt.txt", [&](tool::StoryPlayer& player) {
      auto* variables = VariableManager::Instance();
      ASSERT_NE(variables, nullptr);
      EXPECT_EQ(variables->playerName, c.heroine);
      for (const auto& v : variables->LocalVariable) {
        const std::string key = v->Set + "." + v->Name;
        if (v->Set == "Names" || v->Set == "Stats" || v->Set == "Relationship" || v->Set == "Choices") {
          EXPECT_EQ(v->Value, carried.at(key)) << key << " in the reader";
        }
      }
      auto* stage = player.runtime().FindObjectOfType<Narrative>();
      ASSERT_TRUE(stage && stage->GGprefab);
      for (const char* layer : {"face", "dress", "hair"}) {
        auto* worn = stage->GGprefab->Dressed(layer);
        ASSERT_TRUE(worn && !worn->empty() && worn->front()) << layer;
        EXPECT_EQ(worn->front()->Value, carried.at(std::string("OutfitGG.") + layer)) << layer << " worn";
      }
    });
    EXPECT_TRUE(Shows(transcript, std::string("gg ") + c.heroine + ":")) << transcript;
    for (const char* line : c.reached) {
      bool shown = Shows(transcript, line) || Shows(transcript, std::string("gg ") + c.heroine + ": " + line);
      EXPECT_TRUE(shown) << "reached: " << line << "\n" << transcript;
    }
    for (const char* line : c.missed) {
      bool shown = Shows(transcript, line) || Shows(transcript, std::string("gg ") + c.heroine + ": " + line);
      EXPECT_FALSE(shown) << "not reached: " << line;
    }

    // The reading changed series 2's values; a restart goes back to what series 1 carried into it.
    const Values read2 = ValuesOf(Session(p, "/api/startserie/102"));
    EXPECT_NE(read2, ValuesOf(start2));
    const StartSerie restarted = Session(p, "/api/resetserie/1/1/2");
    EXPECT_EQ(restarted.Session.Step, 0);
    EXPECT_EQ(ValuesOf(restarted), ValuesOf(start2));
    EXPECT_EQ(OutfitsOf(restarted), owned1);
  }
}

// ---- three series of one document: the order of sessions and the outfits bought -------------

// The fixture book with series 101, 102 and 103 all open and made of the same document, whose
// progress counter is marked as each series' own.
class ThreeSeries {
 public:
  ThreeSeries() {
    namespace fs = std::filesystem;
    fs::copy(test::FixtureLibrary(), library_.path(), fs::copy_options::recursive);
    const std::string docPath = library_.path() + "/book1/series1.json";
    ListStory doc = FromJsonText<ListStory>(ReadAll(docPath));
    for (auto& v : doc.Variables)
      if (v.Name == "progress") v.Global = -1;
    std::ofstream(docPath) << ToJsonText(doc);
    Json library = *ParseJsonText(ReadAll(library_.path() + "/library.json"));
    for (auto& series : library["books"][0]["Seasons"][0]["Series"]) {
      series["Document"] = "book1/series1.json";
      series["Status"] = 1;
    }
    std::ofstream(library_.path() + "/library.json") << library.dump();
    server_ = std::make_unique<test::ServerProcess>(test::ServerOptions{.content = library_.path()});
    if (!server_->error().empty() || !server_->Start()) ADD_FAILURE() << server_->error();
  }
  test::ServerProcess& server() { return *server_; }

 private:
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  test::TempDir library_;
  std::unique_ptr<test::ServerProcess> server_;
};

ThreeSeries& Library() {
  static ThreeSeries library;
  return library;
}

SessionVariables Var(int32_t id, const char* set, const char* name, const char* value) {
  return SessionVariables{id, set, name, 0, value};
}

TEST(BookCarry, TheLatestSessionBeforeWinsAndTheSeriesOwnStartFresh) {
  struct Reading {
    int32_t series;
    const char* smart;
  };
  struct Case {
    const char* device;
    std::vector<Reading> order;
    const char* smartAt103;
  };
  for (const Case& c : {
           Case{"in-order", {{101, "5"}, {102, "7"}}, "7"},
           // 102 read first starts from its defaults; 101, started later, is the latest session.
           Case{"backwards", {{102, "7"}, {101, "5"}}, "5"},
       }) {
    SCOPED_TRACE(c.device);
    test::Player p(Library().server(), c.device);
    ASSERT_EQ(p.Token().status, 200);
    for (const Reading& r : c.order) {
      StartSerie start = Session(p, "/api/startserie/" + std::to_string(r.series));
      // Nothing read after it in the book is carried back into an earlier series.
      if (r.series == 101) {
        EXPECT_EQ(ValuesOf(start)["Stats.Smart"], "0");
      }
      Report(p, start.Session.SessionId, 3,
             {Var(2, "Stats", "Smart", r.smart), Var(4, "Names", "NameGG", "Оля"), Var(6, "Process", "progress", "2"),
              Var(7, "Process", "screen", "3")});
    }
    const Values third = ValuesOf(Session(p, "/api/startserie/103"));
    EXPECT_EQ(third.at("Stats.Smart"), c.smartAt103);
    EXPECT_EQ(third.at("Names.NameGG"), "Оля");
    EXPECT_EQ(third.at("Process.progress"), "0") << "marked as the series' own";
    EXPECT_EQ(third.at("Process.screen"), "0") << "the background starts fresh";
    EXPECT_EQ(third.at("Choices.park"), "0") << "never reached: the document's default";
  }
}

TEST(BookCarry, AnOutfitBoughtInOneSeriesIsNeverSoldAgainInTheBook) {
  // Dress 2 ("Бальное", 15 hearts) of the dressing step 5, bought in one series and offered again
  // by another series of the book: one later or earlier in the book, started before or after the
  // purchase.
  struct Case {
    const char* device;
    int32_t buyIn, offeredIn;
    bool offeredStartedFirst;
  };
  for (const Case& c : {Case{"later-series", 101, 102, false}, Case{"earlier-series", 102, 101, false},
                        Case{"started-before", 101, 102, true}}) {
    SCOPED_TRACE(c.device);
    test::Player p(Library().server(), c.device);
    ASSERT_EQ(p.Token().status, 200);
    const std::string offered = "/api/startserie/" + std::to_string(c.offeredIn);
    if (c.offeredStartedFirst) {
      EXPECT_FALSE(OutfitsOf(Session(p, offered)).count("5:2:OutfitGG.dress"));
    }
    const int32_t bought = p.Start(c.buyIn);
    const int start = Coins(p);
    ASSERT_EQ(BuyOutfit(p, bought, 5, 5, 2), 200);
    ASSERT_EQ(Coins(p), start - 15);

    // Listed as owned before it is offered: the reader's dressing room shows no price for it.
    const StartSerie other = Session(p, offered);
    EXPECT_TRUE(OutfitsOf(other).count("5:2:OutfitGG.dress")) << "owned in the other series too";
    ASSERT_EQ(BuyOutfit(p, other.Session.SessionId, 5, 5, 2), 200);
    EXPECT_EQ(Coins(p), start - 15) << "charged once in the book";
    ASSERT_EQ(BuyOutfit(p, bought, 5, 5, 2), 200);
    EXPECT_EQ(Coins(p), start - 15);
  }
}

}  // namespace
}  // namespace fw
