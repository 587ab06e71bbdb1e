// fablewick-story graph and stats on the sample library and on small fixtures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/json_record.h"
#include "story_tool_run.h"

namespace {

namespace fs = std::filesystem;
// The trailing slash lets a test append a series name directly. FW_SOURCE_DIR must reach the
// compiler as a string literal, because it is passed to the std::string constructor.
const std::string kContent = std::string(FW_SOURCE_DIR) + "/content/";

// The tool with the arguments of a command line (split at spaces; the paths here have none).
fw::test::ToolOutput Tool(const std::string& args) {
  std::vector<std::string> split;
  std::istringstream in(args);
  for (std::string a; in >> a;) split.push_back(a);
  return fw::test::RunStoryTool(split);
}

// Binary mode keeps every byte as stored, which the PNG signature check needs because it contains
// \r\n. A file that cannot be opened gives an empty string, so a missing output shows up in the
// caller's check of the contents.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Well-formed XML: every element closed in order, one root. Enough to tell a drawn SVG from a cut one.
bool WellFormed(const std::string& xml, std::string& why) {
  // Names of the elements still waiting for their closing tag, the innermost at the back.
  std::vector<std::string> open;
  std::size_t roots = 0;
  for (std::size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    // A comment may contain '<' and '>', so the scan jumps to its "-->" before looking for the
    // next tag.
    if (xml.compare(at, 4, "<!--") == 0) {
      at = xml.find("-->", at);
      // The assignment binds tighter than the comma, so this stores the reason in why and then
      // returns false. The other failures below use the same form.
      if (at == std::string::npos) return why = "unclosed comment", false;
      continue;
    }
    if (xml.compare(at, 2, "<?") == 0 || xml.compare(at, 2, "<!") == 0) continue;
    // A tag is taken to end at the first '>', so the check relies on attribute values that hold no
    // bare one.
    std::size_t end = xml.find('>', at);
    if (end == std::string::npos) return why = "unclosed tag", false;
    std::string tag = xml.substr(at + 1, end - at - 1);
    if (tag.starts_with("/")) {
      std::string name = tag.substr(1);
      if (open.empty() || open.back() != name) return why = "</" + name + "> closes nothing open", false;
      open.pop_back();
    } else if (!tag.ends_with("/")) {
      if (open.empty()) ++roots;
      // Attributes are cut off at the first white space, so <svg width="8"> is remembered as svg
      // and matches </svg>. A tag without attributes is kept whole, because substr accepts npos as
      // the length.
      open.push_back(tag.substr(0, tag.find_first_of(" \t\n")));
    } else if (open.empty()) {
      // A self-closing element is complete at once and never goes on the stack, but outside every
      // other element it still counts as a root.
      ++roots;
    }
    at = end;
  }
  if (!open.empty()) return why = "<" + open.back() + "> never closed", false;
  // Text without any element arrives here with 0 roots, so an empty or missing file is rejected as
  // well.
  if (roots != 1) return why = std::to_string(roots) + " root elements", false;
  return true;
}

// gtest builds a new fixture for each test, so the directory is created before a test and removed
// with its contents after it. Files never pass from one test to the next.
class StoryGraph : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) { return (dir_ / name).string(); }
  std::string Write(const std::string& name, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file. The tool can therefore read the whole text as soon as the path is returned.
    std::ofstream(Path(name)) << text;
    return Path(name);
  }
  // The process id keeps test processes running at the same time out of each other's directory.
  fs::path dir_ = fs::temp_directory_path() / ("fw_story_graph_" + std::to_string(::getpid()));
};

TEST_F(StoryGraph, EverySampleSeriesIsAValidSvgWithOneNodePerStep) {
  for (const char* series : {"book1/series1", "book1/series2", "book1/series3", "book2/series1", "book3/series1"}) {
    std::string svg = Path("graph.svg");
    // All series write to the same file name. Without the removal, a run that wrote nothing could
    // pass on the drawing of the series before it.
    fs::remove(svg);
    fw::test::ToolOutput r = Tool("graph " + kContent + series + ".json -o " + svg);
    ASSERT_EQ(r.status, 0) << series;
    std::string text = Read(svg);
    std::string why;
    EXPECT_TRUE(WellFormed(text, why)) << series << ": " << why;
    EXPECT_NE(text.find("<svg"), std::string::npos) << series;
    auto doc = fw::ParseJsonText(Read(kContent + series + ".json"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(Count(text, "class=\"node\""), (*doc)["Steps"].size()) << series;
    // Without -o the tool prints the graph as DOT text, where each edge has one arrow. The arrows
    // give the expected number of edges in the SVG.
    EXPECT_EQ(Count(text, "class=\"edge\""), Count(Tool("graph " + kContent + series + ".json").out, " -> ")) << series;
  }
  fw::test::ToolOutput png = Tool("graph " + kContent + "book1/series3.json -o " + Path("graph.png"));
  EXPECT_EQ(png.status, 0);
  EXPECT_EQ(Read(Path("graph.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(Tool("graph " + kContent + "book1/series3.json -o " + Path("graph.jpg")).status, 2);
}

TEST_F(StoryGraph, MarksUnreachableStepsDeadEndsConditionsPricesAndSpeakers) {
  // Step 1 leads through 2 to the branch at 4 and on to the end at 8, or through 3 to step 5,
  // which only leads to itself. Step 9 leads to the end, but no step leads to it.
  std::string doc = Write("doc.json", R"({
    "Heroes": [{"Id": 1, "Type": 1, "Title": "Вера", "Name": "GG"}, {"Id": 2, "Type": 0, "Title": "Лео", "Name": "Leo"}],
    "Variables": [{"Id": 1, "Set": "Stats", "Name": "Wit", "Default": "1"}],
    "Steps": [
      {"Id": 1, "Hero": "1", "Text": "Что \"теперь\"?", "Conns": [2, 3]},
      {"Id": 2, "Text": "Идти", "Cost": 5, "Conns": [4]},
      {"Id": 3, "Text": "Стоять", "Conns": [5]},
      {"Id": 4, "Conns": [6, 7]},
      {"Id": 5, "Hero": "2", "Text": "Мы застряли навсегда.", "Conns": [5]},
      {"Id": 6, "Text": "Умно.", "In": "Stats.Wit >= 2", "Conns": [8]},
      {"Id": 7, "Text": "Ну ладно.", "In": "Stats.Wit < 2", "Conns": [8]},
      {"Id": 8, "Type": 9, "Text": "Конец."},
      {"Id": 9, "Text": "Забытый шаг", "Conns": [8]}]})");
  fw::test::ToolOutput r = Tool("graph " + doc);
  ASSERT_EQ(r.status, 0);
  const std::string& dot = r.out;
  // Node lines and edge lines both begin with two spaces and an s, so the arrows are subtracted.
  // The followers above make 10 edges, so 19 such lines leave 9 nodes.
  EXPECT_EQ(Count(dot, "\n  s") - Count(dot, " -> "), 9u) << dot;  // one node per step
  EXPECT_NE(dot.find("s9 [label=\"9\\nЗабытый шаг\\n(unreachable)\""), std::string::npos) << dot;
  EXPECT_NE(dot.find("s5 [label=\"5\\nЛео: Мы застряли навсегда.\\n(no way to an end)\""), std::string::npos) << dot;
  EXPECT_NE(dot.find("s1 [label=\"1\\nВера: Что \\\"теперь\\\"?\""), std::string::npos) << dot;  // quotes escaped
  // A price belongs to the answer's own step but is drawn on the edge into it: step 2 costs 5, so
  // 1 -> 2 carries the label. The condition of step 6 is placed the same way on 4 -> 6.
  EXPECT_NE(dot.find("s1 -> s2 [label=\"5 ♥\"]"), std::string::npos) << dot;
  EXPECT_NE(dot.find("s4 -> s6 [label=\"Stats.Wit >= 2\"]"), std::string::npos) << dot;
  EXPECT_NE(dot.find("s4 [label=\"4\", shape=diamond"), std::string::npos) << dot;
  EXPECT_NE(dot.find("s8 [label=\"8\\nend: Конец.\", shape=doubleoctagon"), std::string::npos) << dot;
  // The heroine and Лео get fills of their own; narration stays white.
  auto fill = [&dot](const std::string& node) {
    // The two leading spaces and the " [" match only the line that declares the node, not an edge
    // that starts or ends at it.
    std::size_t at = dot.find("  " + node + " [");
    std::size_t f = dot.find("fillcolor=\"", at);
    // 11 is the length of fillcolor=" and 7 that of a colour such as #ffffff.
    return dot.substr(f + 11, 7);
  };
  EXPECT_NE(fill("s1"), fill("s5"));
  EXPECT_EQ(fill("s2"), "#ffffff");
}

TEST_F(StoryGraph, HighlightsThePathOfEachReading) {
  std::string doc = kContent + "book2/series1.json";
  // Colours follow the order of the action files: the truce comes first and is drawn in #d62728,
  // the rivals second in #1f77b4. Swapping the arguments would swap the colours expected below.
  fw::test::ToolOutput r = Tool("graph " + doc + " --actions " + kContent + "book2/paths/series1_truce.txt " +
                                kContent + "book2/paths/series1_rivals.txt");
  ASSERT_EQ(r.status, 0);
  const std::string& dot = r.out;
  // At step 8 the readings part: the truce takes 9, the rivals 10; both meet again at 13.
  EXPECT_NE(dot.find("s8 -> s9 [color=\"#d62728\", penwidth=2.5]"), std::string::npos) << dot;
  EXPECT_NE(dot.find("s8 -> s10 [color=\"#1f77b4\", penwidth=2.5]"), std::string::npos) << dot;
  // An edge that both readings take gets both colours in one list, which Graphviz draws as
  // parallel lines.
  EXPECT_NE(dot.find("s32 -> s33 [color=\"#d62728:#1f77b4\", penwidth=2.5]"), std::string::npos) << dot;
  EXPECT_NE(dot.find("series1_truce"), std::string::npos);
}

TEST_F(StoryGraph, StatsCountWaysHeartsAndVariableUses) {
  // The delimiter J is needed because the condition of step 6 contains )" and would end a plain
  // raw string there. LOOP is no JSON until the lambda below replaces it with the followers of
  // step 4.
  std::string steps = R"J(
      {"Id": 1, "Hero": "1", "Text": "Да или нет?", "Conns": [2, 3]},
      {"Id": 2, "Text": "Да", "Out": "Choices.Yes=1;Stats.Wit=+1", "Conns": [4]},
      {"Id": 3, "Text": "Нет", "Cost": 5, "Out": "Choices.Unused=1", "Conns": [4]},
      {"Id": 4, "Conns": LOOP},
      {"Id": 5, "Text": "Вперёд.", "In": "Choices.Yes || Process.Map == 1", "Conns": [7]},
      {"Id": 6, "Text": "Назад.", "In": "!(Choices.Yes)", "Conns": [8]},
      {"Id": 7, "Type": 9, "Text": "Одна"},
      {"Id": 8, "Type": 9, "Text": "Другая"})J";
  std::string head = R"({"Heroes": [{"Id": 1, "Type": 1, "Name": "GG"}],
    "Variables": [{"Id": 1, "Set": "Choices", "Name": "Yes", "Default": "0"},
                  {"Id": 2, "Set": "Choices", "Name": "Unused", "Default": "0"},
                  {"Id": 3, "Set": "Stats", "Name": "Wit", "Default": "0"},
                  {"Id": 4, "Set": "Process", "Name": "Map", "Default": "0"}],
    "Steps": [)";
  auto with = [&](const std::string& loop) {
    // The template is copied so that LOOP is still there for the next call.
    std::string s = steps;
    s.replace(s.find("LOOP"), 4, loop);
    return head + s + "]}";
  };
  fw::test::ToolOutput plain = Tool("stats " + Write("plain.json", with("[5, 6]")));
  ASSERT_EQ(plain.status, 0);
  // Either answer leads to step 4 and from there to either end, so each end has two ways, one free
  // and one through step 3 for 5 hearts. Answering with step 3 leaves Choices.Yes at 0, so step 5
  // could not follow, yet that way is counted, as the conditions line says.
  EXPECT_EQ(plain.out,
            "steps: 8\n"
            "end 7 \"Одна\": 2 ways, 0 to 5 hearts\n"
            "end 8 \"Другая\": 2 ways, 0 to 5 hearts\n"
            "hearts on the least expensive way: 0\n"
            "hearts on the most expensive way: 5 (paid answers: steps 3)\n"
            "conditions: not taken into account; a way through a step with a condition is counted even where the "
            "condition cannot hold (steps 5, 6)\n"
            "set but never read:\n"
            "  Choices.Unused (variable 2), set at steps 3\n"
            "read but never set in this series (the value is its Default or comes from an earlier series):\n"
            "  Process.Map (variable 4), read at steps 5\n"
            "stats and relationships no condition tests (shown in the stats panel only):\n"
            "  Stats.Wit (variable 3), changed at steps 2\n");
  // A way back to the first step: the same ways, each played without repeating a step.
  fw::test::ToolOutput loop = Tool("stats " + Write("loop.json", with("[5, 6, 1]")));
  ASSERT_EQ(loop.status, 0);
  EXPECT_NE(loop.out.find("loops: "), std::string::npos) << loop.out;
  EXPECT_NE(loop.out.find("end 7 \"Одна\": 2 ways, 0 to 5 hearts\n"), std::string::npos) << loop.out;
  EXPECT_NE(loop.out.find("end 8 \"Другая\": 2 ways, 0 to 5 hearts\n"), std::string::npos) << loop.out;

  // The ways of a sample series multiply at every independent branch point.
  fw::test::ToolOutput sample = Tool("stats " + kContent + "book2/series1.json");
  EXPECT_NE(sample.out.find("end 33 \"Конец истории.\": 16 ways, 0 to 0 hearts"), std::string::npos) << sample.out;
}

// Where two answers join again, the drawn reading is the answer taken, not the lowest id.
TEST_F(StoryGraph, AReadingFollowsTheAnswerTakenWhereAnswersJoin) {
  std::string doc = Write("join.json", R"({"Heroes": [{"Id": 1, "Type": 1, "Name": "GG"}],
    "Variables": [{"Id": 1, "Set": "Stats", "Name": "Wit", "Default": "0"}],
    "Steps": [{"Id": 1, "Text": "Утро.", "Conns": [2]}, {"Id": 2, "Hero": "1", "Text": "Куда?", "Conns": [3, 4]},
              {"Id": 3, "Text": "Налево", "Conns": [5]}, {"Id": 4, "Text": "Направо", "Conns": [5]},
              {"Id": 5, "Text": "Пришли.", "Conns": [6]}, {"Id": 6, "Type": 9, "Text": "Конец."}]})");
  for (const char* answer : {"1", "2"}) {
    // choose counts the answers from 1 in the order of Conns, so "choose 1" takes step 3 and
    // "choose 2" takes step 4.
    std::string path =
        Write(std::string("join") + answer + ".txt", std::string("tap\nchoose ") + answer + "\ntap\ntap\n");
    fw::test::ToolOutput r = Tool("graph " + doc + " --actions " + path);
    ASSERT_EQ(r.status, 0) << r.out;
    const bool left = std::string(answer) == "1";
    // Comparing with left checks both directions: the edge must be coloured for its own answer and
    // must not be for the other one.
    EXPECT_EQ(r.out.find(std::string("s2 -> s3 [color=")) != std::string::npos, left) << answer << r.out;
    EXPECT_EQ(r.out.find(std::string("s4 -> s5 [color=")) != std::string::npos, !left) << answer << r.out;
  }
}

// A walk cut short at its bound has not seen every way: its figures are bounds and say so.
TEST_F(StoryGraph, StatsSayBoundsWhenTheWalkStopsEarly) {
  fw::Json doc = fw::Json::parse(R"({"Heroes": [{"Id": 1, "Type": 1, "Name": "GG"}], "Steps": []})");
  constexpr int kSteps = 14;  // every step leads to every other: far more simple ways than the walk's bound
  for (int i = 1; i <= kSteps; ++i) {
    fw::Json conns = fw::Json::array();
    // Step 1 is left out as a follower, since a way that starts there cannot return without
    // repeating a step. The other 13 steps can still be visited in any order and any number, which
    // gives about 17 billion ways to the end.
    for (int j = 2; j <= kSteps; ++j)
      if (j != i) conns.push_back(j);
    // Each step can also go straight to the end, so even a short walk finds complete ways.
    conns.push_back(99);
    doc["Steps"].push_back(
        {{"Id", i}, {"Hero", "1"}, {"Text", "Шаг"}, {"Cost", i == kSteps ? 3 : 0}, {"Conns", conns}});
  }
  doc["Steps"].push_back({{"Id", 99}, {"Type", 9}, {"Text", "Конец"}});
  fw::test::ToolOutput r = Tool("stats " + Write("many.json", doc.dump()));
  ASSERT_EQ(r.status, 0);
  // Ways not yet walked can only add to the count, raise the highest price or lower the lowest
  // one. That is why the count and the maximum say "at least" and the minimum says "at most".
  EXPECT_NE(r.out.find("(counting stopped at its bound)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("end 99 \"Конец\": at least "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("hearts on the least expensive way: at most 0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("hearts on the most expensive way: at least "), std::string::npos) << r.out;
}

}  // namespace
