// The series text format: every sample series and every odd record survive decompile and compile
// byte for byte, hand-written text means what the format says, and each kind of mistake is
// reported at its line and column.
#include "story_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/json_record.h"
#include "story_tool_io.h"
#include "story_tool_run.h"

namespace {

namespace fs = std::filesystem;
using fw::Json;
using fw::tool::CompiledSeries;
using fw::tool::CompileSeriesText;
using fw::tool::DecompileSeries;
using fw::tool::WriteSeriesDocument;

// Puts each mistake on a line of its own as LINE:COLUMN: message. An empty result means the text
// compiled without mistakes, which the tests below rely on.
std::string Mistakes(const CompiledSeries& c) {
  std::string out;
  for (const auto& m : c.mistakes)
    out += std::to_string(m.line) + ":" + std::to_string(m.column) + ": " + m.message + "\n";
  return out;
}

// Decompiles, compiles and returns the document written again (empty with the mistakes printed).
std::string RoundTrip(const Json& doc) {
  std::string text = DecompileSeries(doc);
  CompiledSeries back = CompileSeriesText(text);
  // EXPECT is used because gtest's ASSERT macros only work in functions returning void. After a
  // mistake the document is empty, so the caller's comparison fails as well.
  EXPECT_EQ(Mistakes(back), "") << text;
  return back.document;
}

TEST(StoryText, EverySampleSeriesComesBackByteForByte) {
  std::vector<fs::path> series;
  // The search goes one level deep: the directories in content, then the files directly inside
  // them. Action files in a folder such as book2/paths are not picked up.
  for (const auto& book : fs::directory_iterator(fs::path(FW_SOURCE_DIR) / "content"))
    if (book.is_directory())
      for (const auto& f : fs::directory_iterator(book.path()))
        if (f.path().filename().string().starts_with("series") && f.path().extension() == ".json")
          series.push_back(f.path());
  // With no series found the loop below would check nothing and the test would pass.
  ASSERT_FALSE(series.empty());
  // Directory iteration has no fixed order, so sorting gives each run the same sequence.
  std::sort(series.begin(), series.end());
  for (const fs::path& path : series) {
    SCOPED_TRACE(path.string());
    std::string original = fw::tool::ReadTextFile(path.string());
    // The expected side is the raw file, not a document written again. A sample must therefore be
    // stored exactly as the series writer lays it out, and one reformatted by hand fails here even
    // if its data is unchanged.
    EXPECT_EQ(RoundTrip(fw::tool::ReadJsonFile(path.string())), original);
  }
}

// Builds a complete series around the given steps and heroes. It declares the variable
// Stats.Courage and background 1, which some of the steps below refer to.
Json Document(const Json& steps, const Json& heroes) {
  Json doc = Json::object();
  doc["Variables"] = Json::parse(R"([{"Id":1,"Global":0,"Set":"Stats","Name":"Courage","Title":"Смелость","Type":2,
      "Default":"1","Icon":"","Images":[]}])");
  doc["Icons"] = Json::array();
  doc["Steps"] = steps;
  doc["Heroes"] = heroes;
  doc["Backgrounds"] = Json::parse(R"([{"Id":1,"Image":"bg.png"}])");
  doc["Items"] = Json::array();
  return doc;
}

// Steps name these characters by id written as a string: "1" is Вера, "2" is Лео.
Json StandardHeroes() {
  return Json::parse(R"([{"Id":1,"Type":1,"Title":"Вера","Name":"GG","Color":"","Image":""},
                         {"Id":2,"Type":0,"Title":"Лео","Name":"Leo","Color":"","Image":""}])");
}

// Starts from a step with all the usual keys at their empty values and overwrites those in
// changes, so a test names only what matters to it. Step(2, {}) is a plain empty step. Steps with
// missing keys have to be parsed from JSON instead.
Json Step(int id, const Json& changes) {
  Json s = Json::parse(R"({"Id":0,"Type":0,"Title":"","Text":"","Color":"","In":"","Out":"","Cost":0,"Hero":"",
                           "Bg":0,"Conns":[],"Outfits":[],"Item":""})");
  s["Id"] = id;
  for (auto it = changes.begin(); it != changes.end(); ++it) s[it.key()] = *it;
  return s;
}

// Records the friendly lines cannot say, or say only with care, each in a small document of its
// own: the text must carry them all the same.
TEST(StoryText, OddRecordsComeBackByteForByte) {
  struct Case {
    const char* name;
    Json steps;
    // Used by the cases that list only a name and steps. A case that needs other characters gives
    // them as its third member.
    Json heroes = StandardHeroes();
  };
  // Each case holds values that a simpler notation would change. "Note: not a line" looks like a
  // character named Note speaking, and "#2 yes" looks like a labelled step. For emotions, Leo(2)
  // stands for OutfitLeo.emotion=2, so a value of 03 written as Leo(3) would come back as 3. A
  // trailing semicolon, the value x or Leo's emotion on a step of hero 1 would be lost in the same
  // way.
  const std::vector<Case> cases = {
      {"text that reads as a speaker", Json::array({Step(1, {{"Text", "Note: not a line"}}), Step(2, {{"Type", 9}})})},
      {"text that reads as a kind, an id, a choice, a comment, the separator or nothing",
       Json::array({Step(1, {{"Text", "@home"}, {"Conns", {2}}}), Step(2, {{"Text", "#2 yes"}, {"Conns", {3}}}),
                    Step(3, {{"Text", "* star"}, {"Conns", {4}}}), Step(4, {{"Text", "// slash"}, {"Conns", {5}}}),
                    Step(5, {{"Text", "---"}, {"Conns", {6}}}), Step(6, {{"Conns", {7}}}), Step(7, {{"Type", 9}})})},
      {"quotes, edge spaces, new lines and tabs",
       Json::array({
           Step(1, {{"Text", "\"quoted\" start"}, {"Conns", {2}}}),
           Step(2, {{"Text", " padded "}, {"Hero", "2"}, {"Conns", {3}}}),
           Step(3, {{"Text", "two\nlines\tand tab"}, {"Out", " Stats.Courage=+1"}}),
       })},
      {"a speaker naming no character, and two characters with one key",
       Json::array({Step(1, {{"Text", "кто-то"}, {"Hero", "7"}, {"Conns", {2}}}),
                    Step(2, {{"Text", "двое"}, {"Hero", "2"}, {"Type", 9}})}),
       Json::parse(R"([{"Id":1,"Type":1,"Title":"Вера","Name":"GG","Color":"","Image":""},
                       {"Id":2,"Type":0,"Title":"Лео","Name":"Leo","Color":"","Image":""},
                       {"Id":3,"Type":0,"Title":"Лео 2","Name":"Leo","Color":"","Image":""}])")},
      {"emotions that are not the plain form",
       Json::array({Step(1, {{"Hero", "2"}, {"Out", "OutfitLeo.emotion=1;"}, {"Conns", {2}}}),
                    Step(2, {{"Hero", "2"}, {"Out", "OutfitLeo.emotion=x;Stats.Courage=+1"}, {"Conns", {3}}}),
                    Step(3, {{"Hero", "1"}, {"Out", "OutfitLeo.emotion=2"}, {"Conns", {4}}}),
                    Step(4, {{"Hero", "2"}, {"Out", "OutfitLeo.emotion=03;print(\"x\")"}})})},
      {"followers: none before the end, to a missing step, back, and past choices",
       Json::array({Step(1, {{"Conns", {3, 4}}, {"Text", "a"}}), Step(3, {{"Text", "b"}, {"Conns", Json::array()}}),
                    Step(4, {{"Text", "c"}, {"Conns", {99}}}), Step(5, {{"Text", "d"}, {"Conns", {6, 7, 1}}}),
                    Step(6, {{"Text", "e"}, {"Conns", {1}}}), Step(7, {{"Text", "f"}, {"Conns", {1}}}),
                    Step(8, {{"Conns", {1, 1}}})})},
      {"fields out of their usual step",
       Json::array(
           {Step(5, {{"Title", "t"}, {"Item", "3"}, {"Bg", 1}, {"Color", "#fff"}, {"Cost", -2}, {"Conns", {6}}}),
            Step(6, {{"Type", 5}, {"Conns", {7}}}), Step(7, {{"Type", 1}, {"Conns", {8}}}),
            Step(8, {{"Type", 4}, {"Conns", {9}}}), Step(9, {{"Type", 6}, {"Text", "фон с текстом"}, {"Conns", {10}}}),
            Step(10, {{"Type", 2}, {"Hero", "1"}, {"Outfits", Json::parse(R"([{"VarId":52,"Title":"Платье",
                              "Value":2,"Cost":0},{"VarId":53,"Title":"","Value":1,"Cost":20}])")}})})},
      {"a condition the reader does not know", Json::array({Step(1, {{"In", "Courage"}, {"Text", "x"}})})},
      {"a step with extra or missing keys, and ids out of order",
       Json::array({Json::parse(R"({"Id":4,"Type":0,"Extra":1})"), Step(9, {{"Conns", {4}}}),
                    Json::parse(R"({"Id":"10","Type":0.5})"), Step(2, {})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json doc = Document(c.steps, c.heroes);
    // These documents have no file to compare with, so the expected text comes from the same
    // writer. Both sides share its layout, and a difference can only come from the trip through
    // the text.
    EXPECT_EQ(RoundTrip(doc), WriteSeriesDocument(doc));
  }
}

TEST(StoryText, OddDeclarationsComeBackByteForByte) {
  Json doc = Document(Json::array({Step(1, {{"Text", "x"}})}), StandardHeroes());
  // A declaration line is split into words and key=value fields. A name containing '=', quotes
  // inside a value and an image title with a space each have to survive that.
  doc["Variables"].push_back(Json::parse(R"({"Id":2,"Global":-1,"Set":"Vars","Name":"a=b","Title":"","Type":0,
      "Default":"with \"quotes\"","Icon":"","Images":[{"Name":"dress1","Image":"","Title":"x y"}]})"));
  // Missing keys must stay missing and not come back filled with default values. The extra key
  // More in the second icon and the background without an Id test the same rule for other lists.
  doc["Variables"].push_back(Json::parse(R"({"Id":3,"Name":"Short"})"));
  doc["Icons"].push_back(Json::parse(R"({"Id":1,"Name":"Courage","Image":"i.png"})"));
  doc["Icons"].push_back(Json::parse(R"({"Id":2,"Name":"Odd","Image":"i.png","More":[1]})"));
  doc["Heroes"].push_back(
      Json::parse(R"({"Id":5,"Type":4,"Title":"Кот","Name":"Cat","Color":"#000","Image":"c.png"})"));
  doc["Items"].push_back(Json::parse(R"({"Id":1,"Image":""})"));
  doc["Backgrounds"].push_back(Json::parse(R"({"Image":"no-id.png"})"));
  EXPECT_EQ(RoundTrip(doc), WriteSeriesDocument(doc));
}

// Hand-written text: the implied followers, choices, speakers with emotions, prices, a name entry
// and a dressing room come out as the reader reads them.
TEST(StoryText, WrittenTextMeansWhatItSays) {
  // The line --- ends the declarations and starts the steps. A step without a label gets the next
  // number after the step before it, so the choice labelled #20 is followed by 21, 22 and 23.
  const char* text = R"(// a short series
var 3 Courage Stats Смелость type=2 default=1
heroine 1 GG Вера
hero 2 Leo Лео color=#123456
bg 1 bg.png
item 4 key.png
---
@bg 1
@name
Leo(2): Привет, NameGG!
  do: Stats.Courage=+1
  * Привет!
    price: 10
    if: Stats.Courage >= 1
  * #20 Пока.
    go: #1
@item 4 Ключ
@dress GG:
  outfit: 52 2 "Синее платье" 15
@end Конец.
)";
  CompiledSeries c = CompileSeriesText(text);
  // A text with mistakes gives an empty document, which could not be parsed below, so the test
  // stops here.
  ASSERT_EQ(Mistakes(c), "");
  Json doc = Json::parse(c.document);
  const Json& s = doc["Steps"];
  // The loop below indexes the steps by position, so the count has to be right first.
  ASSERT_EQ(s.size(), 8u);
  struct Want {
    int id, type;
    std::string hero, text, in, out;
    int cost;
    std::vector<int> conns;
  };
  // The first choice, step 4, has no go line and continues at 21, the first step after the
  // choices, while go: #1 sends step 20 back to the start. In step 3 the emotion from Leo(2) is
  // put in front of the text of its do line, joined by a semicolon.
  const std::vector<Want> want = {
      {1, 6, "", "", "", "", 0, {2}},
      {2, 3, "", "", "", "", 0, {3}},
      {3, 0, "2", "Привет, NameGG!", "", "OutfitLeo.emotion=2;Stats.Courage=+1", 0, {4, 20}},
      {4, 0, "", "Привет!", "Stats.Courage >= 1", "", 10, {21}},
      {20, 0, "", "Пока.", "", "", 0, {1}},
      {21, 5, "", "Ключ", "", "", 0, {22}},
      {22, 2, "1", "", "", "", 0, {23}},
      {23, 9, "", "Конец.", "", "", 0, {}},
  };
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(want[i].id));
    EXPECT_EQ(s[i]["Id"], want[i].id);
    EXPECT_EQ(s[i]["Type"], want[i].type);
    EXPECT_EQ(s[i]["Hero"], want[i].hero);
    EXPECT_EQ(s[i]["Text"], want[i].text);
    EXPECT_EQ(s[i]["In"], want[i].in);
    EXPECT_EQ(s[i]["Out"], want[i].out);
    EXPECT_EQ(s[i]["Cost"], want[i].cost);
    EXPECT_EQ(s[i]["Conns"], Json(want[i].conns));
  }
  // These indexes are positions, not ids: s[5] is step 21 and s[6] is step 22. A background is
  // stored as a number, an item as a string.
  EXPECT_EQ(s[0]["Bg"], 1);
  EXPECT_EQ(s[5]["Item"], "4");
  // The words of an outfit line are the variable id, the value, the title and the price, in that
  // order.
  EXPECT_EQ(s[6]["Outfits"], Json::parse(R"([{"VarId":52,"Title":"Синее платье","Value":2,"Cost":15}])"));
  // Type and Image are not in the text: hero gives Type 0, and a missing image is stored as an
  // empty string.
  EXPECT_EQ(doc["Heroes"][1],
            Json::parse(R"({"Id":2,"Type":0,"Title":"Лео","Name":"Leo","Color":"#123456","Image":""})"));
}

TEST(StoryText, MistakesAreReportedAtTheirLineAndColumn) {
  const std::string head = "heroine 1 GG Вера\n---\n";  // two lines: the text under test starts on line 3
  struct Case {
    const char* name;
    std::string text;
    // Only the start is compared, so the rest of a message can change without breaking these
    // cases.
    std::string want;  // "LINE:COLUMN: " and the start of the message
  };
  const std::vector<Case> cases = {
      {"a field indented by three", "Текст\n   do: Stats.Courage=+1\n", "4:4: bad indentation"},
      {"a tab", "Текст\n\tdo: x\n", "4:1: bad indentation"},
      {"a choice's field under by two", "Вопрос\n  * Ответ\n  do: x\n", "5:3: bad indentation"},
      {"a field before any step", "  if: Stats.Courage > 1\n", "3:3: bad indentation"},
      {"an unknown label", "Раз\n  go: #2 #77\nДва\n", "4:10: unknown label #77"},
      {"a label that is not one", "Раз\n  go: two\n", "4:7: a follower is #"},
      {"an unknown character", "Текст\nБорис сказал\nBoris(1): Привет\n", "5:1: unknown character \"Boris\""},
      {"an unknown character after a kind", "@end Nobody: пока\n", "3:6: unknown character \"Nobody\""},
      {"a bad condition", "Раз\n  * Два\n    if: Courage > 1\n", "5:9: bad condition"},
      {"an unknown field", "Раз\n  cost: 5\n", "4:3: unknown field \"cost\""},
      {"an unknown raw field", "Раз\n  .Price: 5\n", "4:3: unknown field \"Price\""},
      {"an unknown step kind", "@jump 4\n", "3:1: unknown step kind \"@jump\""},
      {"a price that is no number", "Раз\n  price: много\n", "4:10: the price must be a whole number"},
      {"an unclosed quote", "\"Раз\n", "3:1: the quoted text is not closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = Mistakes(CompileSeriesText(head + c.text));
    EXPECT_TRUE(got.starts_with(c.want)) << got;
  }
  // Declarations: the column of the word at fault.
  EXPECT_TRUE(Mistakes(CompileSeriesText("heroine 1 GG Вера colour=#fff\n---\n"))
                  .starts_with("1:19: unknown field \"colour\""));
  // Columns count characters, not UTF-8 bytes: in the check above, Вера takes four columns, so
  // colour stands at 19 and not at 23. A missing word is reported just past the end of the line,
  // here at 8 because "var 2 X" is 7 characters long.
  EXPECT_TRUE(Mistakes(CompileSeriesText("heroine 1 GG Вера\nvar 2 X\n---\n")).starts_with("2:8: expected: var ID"));
  EXPECT_TRUE(Mistakes(CompileSeriesText("villain 1 X\n---\n")).starts_with("1:1: unknown declaration"));
  // Every mistake of a text is reported, not only the first, and no document is written.
  CompiledSeries many = CompileSeriesText(head + "Раз\n  cost: 1\nBoris: x\n");
  // The whole output is compared here, including the list of known fields, so adding a field to
  // the format means changing this text too. The mistakes come in the order of their lines.
  EXPECT_EQ(Mistakes(many),
            "4:3: unknown field \"cost\" (if, do, price, bg, item, title, color, outfit, go, .FIELD)\n"
            "5:1: unknown character \"Boris\"\n");
  EXPECT_EQ(many.document, "");
}

// The commands as a writer runs them: files in and out, mistakes as FILE:LINE:COLUMN on exit 1.
TEST(StoryText, CommandsWriteFilesAndReportMistakes) {
  fs::path dir = fs::temp_directory_path() / ("fw_story_text_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string series = (fs::path(FW_SOURCE_DIR) / "content/book2/series1.json").string();
  const std::string text = (dir / "s.fws").string(), back = (dir / "s.json").string();
  // The same round trip as above, but through the command line: series to text, text back to a
  // second file, then both JSON files compared as bytes.
  EXPECT_EQ(fw::test::RunStoryTool({"decompile", series, "-o", text}).status, 0);
  EXPECT_EQ(fw::test::RunStoryTool({"compile", text, "-o", back}).status, 0);
  EXPECT_EQ(fw::tool::ReadTextFile(back), fw::tool::ReadTextFile(series));
  {
    std::ofstream bad(text);
    bad << "heroine 1 GG Вера\n---\nРаз\n  go: #5\n";
  }
  fw::test::ToolOutput r = fw::test::RunStoryTool({"compile", text}, true);
  EXPECT_EQ(r.status, 1);
  // The path is printed as it was given on the command line. Comparing for equality also shows
  // that nothing else is printed.
  EXPECT_EQ(r.out, text + ":4:7: unknown label #5\n");
  // The checks above are all EXPECT, which let the test go on after a failure, so the directory is
  // still removed. A failing ASSERT would return before this line.
  fs::remove_all(dir);
}

// check on a text: a finding about a step or variable points at the line that writes it, a
// finding about a condition at the condition's line.
TEST(StoryText, CheckPointsFindingsAtTheText) {
  fs::path dir = fs::temp_directory_path() / ("fw_story_text_check_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string text = (dir / "s.fws").string();
  {
    std::ofstream out(text);
    out << "var 1 Courage Stats Смелость type=2 default=1\n"
           "var 2 Flag Choices Флаг default=7\n"
           "heroine 1 GG Вера\n"
           "---\n"
           "Начало.\n"
           "  * Раз\n"
           "    if: Stats.Bravery >= 2\n"
           "  * Два\n"
           "@end Конец.\n";
  }
  fw::test::ToolOutput r = fw::test::RunStoryTool({"check", text});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(text + ":5:1: warning step 1: the branch point"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(text + ":2:1: warning variable 2: the choice \"Flag\""), std::string::npos) << r.out;
  // The finding points at the word if, in column 5 after four spaces, and not at the condition
  // itself in column 9. The compiler's "bad condition" mistake uses the column of the condition
  // instead.
  EXPECT_NE(r.out.find(text + ":7:5: error step 2: the condition \"Stats.Bravery >= 2\""), std::string::npos) << r.out;
  fw::test::ToolOutput json = fw::test::RunStoryTool({"check", text, "--json"});
  Json findings = Json::parse(json.out);
  // Starts as false, so the test fails both when the finding is missing and when it is reported at
  // another place.
  bool placed = false;
  for (const Json& f : findings)
    if (f["step"] == 2 && f["rule"] == "condition-no-variable") placed = f["line"] == 7 && f["column"] == 5;
  EXPECT_TRUE(placed) << json.out;
  {
    std::ofstream out(text);
    // This text does not compile, because Boris is not declared. check then prints the mistake in
    // the same form as compile does, and nothing more.
    out << "heroine 1 GG Вера\n---\nBoris: x\n";
  }
  r = fw::test::RunStoryTool({"check", text}, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, text + ":3:1: unknown character \"Boris\"\n");
  fs::remove_all(dir);
}

}  // namespace
