// fablewick-story check BOOK_DIR and new-series: a book made by the tool, its second series changed
// in one place, is refused for what breaks reading the series one after another.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/json_record.h"
#include "story_tool_run.h"

namespace {

namespace fs = std::filesystem;
using fw::Json;
using fw::test::ToolOutput;

Json ReadJson(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

// The temporary stream closes at the end of the statement, so the file is complete before the tool
// is run on it.
void WriteJson(const fs::path& path, const Json& json) { std::ofstream(path) << json.dump(1); }

// Returns a reference into `doc`, so assigning through it edits the document; adding to
// "Variables" may invalidate it. An unknown name throws and fails the test instead of quietly
// changing nothing.
Json& VariableNamed(Json& doc, const std::string& name) {
  for (Json& v : doc["Variables"])
    if (v["Name"] == name) return v;
  throw std::runtime_error("no variable " + name);
}

// Gives each test a fresh library folder: library.json at its root and the book in tale/ with two
// series, the first from new-book and the second from new-series. Paths inside the documents, such
// as tale/series2.json, are relative to that root. If either command fails, the ASSERT keeps the
// test body from running, while TearDown still removes the folder.
class BookCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(root_);
    fs::create_directories(root_);
    ASSERT_EQ(fw::test::RunStoryTool({"new-book", (root_ / "tale").string()}).status, 0);
    ToolOutput made = fw::test::RunStoryTool({"new-series", (root_ / "tale").string()});
    ASSERT_EQ(made.status, 0) << made.out;
  }
  void TearDown() override { fs::remove_all(root_); }
  // The process id keeps test programs running at the same time out of each other's folder; SetUp
  // clears leftovers from an earlier process with the same id.
  fs::path root_ = fs::temp_directory_path() / ("fw_book_check_" + std::to_string(::getpid()));
};

TEST_F(BookCheck, ANewBookWithANewSeriesIsCleanAndPlaysToItsEnd) {
  // With --strict a warning fails the check as well, so status 0 and empty output together mean
  // that nothing at all was reported.
  ToolOutput check = fw::test::RunStoryTool({"check", "--strict", (root_ / "tale").string()});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out, "");
  Json library = ReadJson(root_ / "library.json");
  const Json& series = library["books"][0]["Seasons"][0]["Series"];
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[1].value("Document", ""), "tale/series2.json");
  EXPECT_EQ(series[1].value("Num", 0), 2);
  EXPECT_NE(series[1].value("Id", 0), series[0].value("Id", 0));
  // Plays the second series along the walk file found in the book's paths folder, so that file
  // must fit the generated steps.
  ToolOutput play = fw::test::RunStoryTool(
      {"play", (root_ / "tale/series2.json").string(), "--actions", (root_ / "tale/paths/series2_walk.txt").string()});
  EXPECT_EQ(play.status, 0) << play.out;
  EXPECT_TRUE(play.out.ends_with("end\n")) << play.out;
}

// Each case alters copies of the two series and the library in one respect, writes them out and
// checks the whole book. `level` decides the exit status expected without --strict, and `line`
// must occur in the output; other lines reported beside it do not fail the case.
TEST_F(BookCheck, EachFaultAcrossTheSeriesIsReported) {
  struct Fault {
    const char* name;
    std::function<void(Json& first, Json& second, Json& library)> make;
    const char* level;
    const char* line;  // the start of its line in the text form
  };
  const Fault faults[] = {
      {"a carried choice renamed in the second series",
       [](Json&, Json& second, Json&) {
         // Only the name changes, in the second series' own declaration, so that document still
         // agrees with itself and the break shows only against series 1.
         VariableNamed(second, "Helped")["Name"] = "Helpd";
         // The first step now leads to two new steps with opposite conditions, both going on to
         // step 2, so whichever value the variable holds there is one way forward.
         second["Steps"][0]["Conns"] = {3, 4};
         second["Steps"].push_back({{"Id", 3}, {"Text", "Мира машет."}, {"In", "Choices.Helpd"}, {"Conns", {2}}});
         second["Steps"].push_back({{"Id", 4}, {"Text", "Мира молчит."}, {"In", "!(Choices.Helpd)"}, {"Conns", {2}}});
       },
       "error",
       "error series 2 (tale/series2.json) step 3: the condition reads \"Helpd\" (set Choices), which no earlier "
       "series has; series 1 (tale/series1.json) sets \"Helped\" (set Choices): renamed, the value reached there "
       "does not carry"},
      {"a variable read that no series sets",
       [](Json&, Json& second, Json&) {
         // Declared with a default but set by no step, so reading it is legal and always gives
         // "0". That makes it a warning: a plain check exits 0, a strict one 1.
         second["Variables"].push_back({{"Id", 6}, {"Set", "Choices"}, {"Name", "Brave"}, {"Default", "0"}});
         second["Steps"][0]["Conns"] = {3, 4};
         second["Steps"].push_back({{"Id", 3}, {"Text", "Смело."}, {"In", "Choices.Brave"}, {"Conns", {2}}});
         second["Steps"].push_back({{"Id", 4}, {"Text", "Робко."}, {"In", "!(Choices.Brave)"}, {"Conns", {2}}});
       },
       "warning",
       "warning series 2 (tale/series2.json) step 3: \"Brave\" (set Choices) is read here, but neither an earlier "
       "series nor this one sets it"},
      {"a character id drawn with another picture in the second series",
       [](Json&, Json& second, Json&) { second["Heroes"][1]["Image"] = "tale/pictures/bg1.png"; }, "error",
       "error series 2 (tale/series2.json): character 2 is the picture \"tale/pictures/bg1.png\", but in series 1 "
       "(tale/series1.json) the reader stored \"tale/pictures/hero2.png\" under the same name (Hero/2.png)"},
      {"an outfit key drawn with another picture in the second series",
       [](Json&, Json& second, Json&) {
         // The key dress1 stays and only its picture differs, so the two series disagree about
         // what one key shows.
         VariableNamed(second, "dress")["Images"][0]["Image"] = "tale/pictures/bg1.png";
       },
       "error",
       "error series 2 (tale/series2.json): option \"dress1\" of variable 52 is the picture \"tale/pictures/bg1.png\", "
       "but in series 1"},
      {"a series listed but missing",
       [](Json&, Json&, Json& library) {
         // Copies the second entry and points it at a document that is never written; the series
         // files stay untouched. The copy keeps Num 2, yet the expected line says series 3.
         Json third = library["books"][0]["Seasons"][0]["Series"][1];
         third["Id"] = 3;
         third["Document"] = "tale/series3.json";
         library["books"][0]["Seasons"][0]["Series"].push_back(third);
       },
       "error", "error series 3 (tale/series3.json): library.json lists the series, but its document is missing"},
      {"a picture named but absent",
       [](Json&, Json& second, Json&) { second["Backgrounds"][0]["Image"] = "tale/pictures/gone.png"; }, "error",
       "error series 2 (tale/series2.json): background 1 is the picture \"tale/pictures/gone.png\", which is not "
       "in the content folder"},
  };
  const fs::path book = root_ / "tale";
  const Json first = ReadJson(book / "series1.json"), second = ReadJson(book / "series2.json"),
             library = ReadJson(root_ / "library.json");
  for (const Fault& f : faults) {
    // Starts from the unchanged documents so that faults do not pile up. All three files are
    // rewritten each round, which also undoes the previous case.
    Json a = first, b = second, lib = library;
    f.make(a, b, lib);
    WriteJson(book / "series1.json", a);
    WriteJson(book / "series2.json", b);
    WriteJson(root_ / "library.json", lib);
    ToolOutput r = fw::test::RunStoryTool({"check", book.string()});
    EXPECT_EQ(r.status, std::string(f.level) == "error" ? 1 : 0) << f.name << ": " << r.out;
    EXPECT_NE(r.out.find(f.line), std::string::npos) << f.name << ": " << r.out;
    // Strict mode turns the warning into a failure, so the status is 1 for both levels.
    EXPECT_EQ(fw::test::RunStoryTool({"check", "--strict", book.string()}).status, 1) << f.name;
    // Each series alone is sound: the fault is only in reading them one after another.
    const bool inOneSeries = std::string(f.name).find("missing") == std::string::npos &&
                             std::string(f.name).find("absent") == std::string::npos;
    // Chosen by the words "missing" and "absent" in the case names, so renaming a case can change
    // whether this runs. The first four cases qualify. Given a file instead of the book's folder,
    // the tool checks that one document, and the unset variable still passes because this run is
    // not strict.
    if (inOneSeries) {
      EXPECT_EQ(fw::test::RunStoryTool({"check", (book / "series2.json").string()}).status, 0) << f.name;
    }
  }
}

}  // namespace
