// fablewick-story as writers run it: exit statuses and output lines on small fixtures.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const std::string kTool = std::string(FW_BINARY_DIR) + "/bin/fablewick-story";
const std::string kFixtures = std::string(FW_SOURCE_DIR) + "/tests/fixtures/";

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Makes one word for the shell out of any argument. Inside single quotes only the quote itself is
// special, so it is closed, escaped and opened again: it's becomes 'it'\''s'. Without this the >
// and && in a condition such as "Relationship.Leo >= 4 && Stats.Charm == 5" would be a redirection
// and a second command.
std::string Quote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the tool through the shell and collects its three results by different ways: standard
// output through the pipe, standard error through a file, the exit status from pclose. The files
// in.txt and err.txt are shared by all calls in this process and written anew each time, so calls
// must follow one another. With no input given the tool finds an empty file and meets the end of
// its input at once.
Result RunTool(const std::vector<std::string>& args, const std::string& input = "") {
  auto dir = std::filesystem::temp_directory_path() / ("fw_story_cli_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string inPath = (dir / "in.txt").string(), errPath = (dir / "err.txt").string();
  // The temporary stream closes at the semicolon, so the input is complete before the shell opens
  // it.
  std::ofstream(inPath) << input;
  std::string command = Quote(kTool);
  for (const auto& a : args) command += " " + Quote(a);
  // popen in "r" mode carries one direction only, so input and error text have to go through
  // files. The redirections are written unquoted, their paths quoted.
  command += " <" + Quote(inPath) + " 2>" + Quote(errPath);
  Result r;
  FILE* pipe = ::popen(command.c_str(), "r");
  // Read until fread gives 0, which is when the tool has closed its output; stopping sooner could
  // leave it blocked on a full pipe. The buffer has no closing zero, hence the append with a
  // length.
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) r.out.append(buffer, n);
  // pclose waits for the command to finish. Only after it is err.txt complete, so the file is read
  // below and not before.
  int raw = ::pclose(pipe);
  // The raw value is a wait status, not the exit code. Anything but a normal exit gives -1, which
  // matches none of the expected 0, 1 and 2.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream err(errPath);
  std::stringstream ss;
  ss << err.rdbuf();
  r.err = ss.str();
  return r;
}

// A line break at the very end adds no empty line: "a\nb\n" gives two lines. Empty text gives an
// empty list, and back() must not be called on that.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) lines.push_back(line);
  return lines;
}

TEST(StoryToolCheck, CleanDocumentPasses) {
  Result r = RunTool({"check", kFixtures + "short_series.json"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
}

// Each expected text has to start some line of the output. The order is left open, further
// findings are allowed, and a text that stops before "; fix: " leaves the advice free to change.
// Two of the texts fit the same line about follower 77: the short one pins the fault, the long one
// what follows from it.
TEST(StoryToolCheck, ReportsEveryKindOfFinding) {
  Result r = RunTool({"check", kFixtures + "broken_series.json"});
  EXPECT_EQ(r.status, 1);
  auto lines = Lines(r.out);
  for (const char* expected : {
           "error: heroine 1 is named \"Alice\", not \"GG\"",
           "error: the document has 2 heroines (characters of Type 1); one is needed",
           "error step 2: the step id is used more than once; the first step with it is played",
           "error step 1: follower 77 names no step",
           "error step 1: Hero \"9\" names no character",
           "error step 2: Bg 5 names no background",
           "error step 2: Item \"3\" names no item",
           "error step 2: the step has no follower",
           "warning step 2: unknown step type 4; it is shown as an ordinary step",
           "warning step 2: the reader does not understand the condition \"Mood.happy\"",
           "warning step 2: the effect \"oops\" is skipped (it needs \"Class.Variable=Value\")",
           // what the wrong follower causes is told under it
           "error step 1: follower 77 names no step; the reader would jump to the last step; because of it 2 steps "
           "cannot be reached: 5, 4; and from 2 steps no end of series can be reached: 1, 2; fix: name an existing "
           "step id in Conns (step 5, which no step leads to, may be the one meant)",
           // the items left after the print note are checked as the reader parses them
           "warning step 5: the effect \"Choices.metLeo=maybe\" changes nothing: a choice is set with 1, true, 0 or "
           "false",
           "warning step 5: the effect \"junk\" is skipped (it needs \"Class.Variable=Value\")",
           // quoted texts never break the one-line-per-finding format
           "warning step 5: the reader does not understand the condition \"Mood\\nbad\"",
       })
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(expected); }))
        << expected << "\n"
        << r.out;

  // The JSON is searched as plain text, not parsed, so these checks also pin the order of the
  // fields and the lack of spaces between them.
  Result json = RunTool({"check", kFixtures + "broken_series.json", "--json"});
  EXPECT_EQ(json.status, 1);
  // The bracket before the closing quote ends the raw literal and is not searched for: the text
  // looked for stops at "names no step;". The same holds for "(step 5, " in the next check.
  EXPECT_NE(json.out.find(R"({"level":"error","step":1,"message":"follower 77 names no step;)"), std::string::npos)
      << json.out;
  EXPECT_NE(
      json.out.find(R"("variable":0,"rule":"missing-follower","fix":"name an existing step id in Conns (step 5, )"),
      std::string::npos)
      << json.out;
}

// Step 3 is led to by step 2 alone, and step 2 is an end of series, so its follower does not count
// as a way on. Step 3 leads back to the end, which keeps it free of other faults.
TEST(StoryToolCheck, StepsAfterAnEndOfSeriesAreUnreachable) {
  std::string doc = (std::filesystem::temp_directory_path() / "fw_story_after_end.json").string();
  std::ofstream(doc) << R"({"Heroes": [{"Id": 1, "Type": 1, "Name": "GG"}], "Steps": [
    {"Id": 1, "Text": "a", "Conns": [2]}, {"Id": 2, "Type": 9, "Text": "end", "Conns": [3]},
    {"Id": 3, "Text": "never", "Conns": [2]}]})";
  Result r = RunTool({"check", doc});
  // An unreachable step is a warning, and without --strict a warning leaves the status at 0.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("warning step 3: the step cannot be reached from the first step; fix: ")) << r.out;
  // One line in all: the single follower on the end step brings no finding of its own.
  EXPECT_EQ(Lines(r.out).size(), 1u) << r.out;
}

// The value goes to standard output and all remarks to standard error, so a script can read the
// first line without filtering.
TEST(StoryToolEval, PrintsTheValueAndLogsToStandardError) {
  std::string vars = kFixtures + "variables.json";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  for (const Case& c : {
           Case{{"--figures", "GG,Leo", "Relationship.Leo >= 4 && Stats.Charm == 5"}, "true\n"},
           Case{{"Relationship.Mia >= 4"}, "true\n"},  // no such figure: every relationship counts
           Case{{"--figures", "GG,Leo", "Relationship.Leo > 4"}, "false\n"},
           Case{{"--outfit", "face=2,dress=12", "OutfitGG.dress == 12"}, "true\n"},
           Case{{"--outfit", "face=2", "OutfitGG.face == 3"}, "false\n"},
           Case{{"!(Choices.metLeo)"}, "true\n"},
       }) {
    // The flags of a case go between the variables and the expression. The expression is last,
    // which is why c.args.back() can name the case in a failure message.
    std::vector<std::string> args{"eval", "--variables", vars};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = RunTool(args);
    // The status is 0 for "false" as well: it tells whether the tool could evaluate the condition,
    // not what came out.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
  }
  // A value of the wrong JSON type reads as "" and says so on standard error.
  std::string numeric = (std::filesystem::temp_directory_path() / "fw_story_numeric_vars.json").string();
  // The number 5 stands where a string is expected. Read as "", it does not equal 5, although a
  // glance at the file suggests it should.
  std::ofstream(numeric) << R"([{"Set":"Stats","Name":"Charm","Value":5}])";
  Result typed = RunTool({"eval", "--variables", numeric, "Stats.Charm == 5"});
  EXPECT_EQ(typed.out, "false\n");
  EXPECT_NE(typed.err.find("Value"), std::string::npos) << typed.err;

  // A class the tool does not know makes the condition false instead of stopping the run; the
  // remark on standard error is the only sign of it.
  Result unknown = RunTool({"eval", "--variables", vars, "Mood.x"});
  EXPECT_EQ(unknown.out, "false\n");
  EXPECT_NE(unknown.err.find("Unknown condition Mood.x"), std::string::npos);
}

TEST(StoryToolChoose, PrintsTheChosenId) {
  Result r = RunTool({"choose", "--variables", kFixtures + "variables.json", kFixtures + "candidates.json"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The whole output is the id and a line break, with no label to strip.
  EXPECT_EQ(r.out, "107\n");
}

// Three items go in and two records come out. "+2.5" becomes the action plus with the value 2, its
// fraction dropped; the blank after the first semicolon stays in the class key as " Choices";
// "bad" has no class, variable or value and is left out without changing the status.
TEST(StoryToolEffects, PrintsOneRecordPerEffect) {
  Result r = RunTool({"effects", "Stats.Charm=+2.5; Choices.a=1;bad"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "{\"ClassKey\":\"Stats\",\"VarKey\":\"Charm\",\"Action\":\"plus\",\"Value\":\"2\"}\n"
            "{\"ClassKey\":\" Choices\",\"VarKey\":\"a\",\"Action\":\"equal\",\"Value\":\"1\"}\n");
}

// Status 2 means that the tool could not do its work, as opposed to 1, which a check gives when it
// has found errors.
TEST(StoryTool, BadInputExitsWithTwoAndNamesIt) {
  auto dir = std::filesystem::temp_directory_path();
  std::string malformed = (dir / "fw_story_malformed.json").string();
  // The text is 11 characters long, so the value that is missing would start at column 12, as the
  // expected message says.
  std::ofstream(malformed) << "{\"Steps\": [";
  // Far deeper than a call stack could follow, inside an object and alone.
  const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
  std::string deepInObject = (dir / "fw_story_deep_object.json").string();
  // The array starts after 22 characters, at column 23. The object around it is level 1, so the
  // 128th bracket, at column 23 + 127 = 150, opens level 129 and is the first beyond the limit of
  // 128.
  std::ofstream(deepInObject) << "{\"Steps\": [], \"Deep\": " + deep + "}";
  std::string deepArray = (dir / "fw_story_deep_array.json").string();
  std::ofstream(deepArray) << deep;
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  // Each row holds the arguments and a piece of text the complaint has to contain: the file, flag,
  // layer or command that is wrong, or the reason. In the row with --bogus the document itself is
  // sound, so only the flag can be the cause.
  for (const Case& c : {
           Case{{"check", "/nonexistent/doc.json"}, "/nonexistent/doc.json"},
           Case{{"check", malformed},
                malformed + ": malformed JSON: line 1, column 12: expected a value, found the end of the text"},
           Case{{"check", deepInObject},
                deepInObject +
                    ": malformed JSON: line 1, column 150: an array nested deeper than the limit of 128 levels"},
           Case{{"check", deepArray}, "an array nested deeper than the limit of 128 levels"},
           Case{{"play", deepInObject}, "nested deeper than the limit of 128 levels"},
           Case{{"eval", "--variables", malformed, "x"}, malformed},
           Case{{"eval", "x"}, "--variables"},
           Case{{"eval", "--variables", kFixtures + "variables.json", "--outfit", "shoes=1", "x"}, "shoes"},
           Case{{"choose", "--variables", kFixtures + "variables.json", "/nonexistent/c.json"}, "/nonexistent/c.json"},
           Case{{"check", kFixtures + "short_series.json", "--bogus"}, "--bogus"},
           Case{{"frobnicate"}, "frobnicate"},
       }) {
    Result r = RunTool(c.args);
    EXPECT_EQ(r.status, 2) << c.args.front();
    // One line and no more, even for the arrays of 200,000 levels: the input must not be echoed,
    // and a crash of the tool would show here or in the status.
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
  }
  // Help that was asked for is a success and goes to standard output, where it can be paged or
  // searched.
  Result help = RunTool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: fablewick-story"), std::string::npos);
  EXPECT_NE(help.out.find("Errors:"), std::string::npos);  // which findings fail a check
  EXPECT_NE(help.out.find("Warnings:"), std::string::npos);
}

}  // namespace

namespace {

// The actions come from standard input, one to a line. The name typed in replaces the suggested
// "Алиса", as the later lines with "Маша" show. Answers are counted from 1: "choose 2" takes 104,
// the one marked (2), which the 5 coins can pay for, and leads to "Ты уходишь одна."
TEST(StoryToolPlay, PlaysTheShortSeriesToItsEnd) {
  Result r = RunTool({"play", kFixtures + "short_series.json", "--coins", "5"},
                     "tap\nname Маша\ntap\ntap\nchoose 2\ntap\ntap\ntap\n");
  EXPECT_EQ(r.status, 0) << r.err;
  auto lines = Lines(r.out);
  // Each text must equal a complete line, but its position is not checked; only "end" has a fixed
  // place, the last.
  for (const char* expected :
       {"title Глава 1", "background 1", "author Утро в городе.", "name-entry Алиса", "author Маша...",
        "hero Лео: Привет, Маша!", "notice Лео + 2", "gg Маша: ...", "choices 103=Улыбнуться | 104=Уйти (2)",
        "author Ты уходишь одна.", "item 7", "author Конец серии.", "end"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\n" << r.out;
  EXPECT_EQ(lines.back(), "end");
}

// Running out of actions and giving an impossible action are different outcomes: the first is a
// normal stop with status 0 and "waiting" as the last line, the second ends with status 2 and
// names the action.
TEST(StoryToolPlay, StopsWaitingWhenActionsRunOutAndRejectsBadOnes) {
  Result waiting = RunTool({"play", kFixtures + "short_series.json"}, "tap\n");
  EXPECT_EQ(waiting.status, 0) << waiting.err;
  EXPECT_EQ(Lines(waiting.out).back(), "waiting");

  struct Bad {
    const char* actions;
    const char* message;  // names the action that cannot be taken
  };
  // The rows break the run of the test above at one point each. After the first tap it types a
  // name, so a tap there is refused. Where it chooses an answer, a tap is refused as well, and so
  // is "choose 3" with two answers on show.
  for (const Bad& b : {
           Bad{"jump\n", "fablewick-story: unknown action: jump"},
           Bad{"tap\nname Маша\ntap\ntap\nchoose 3\n", "fablewick-story: choose 3: 2 answers are shown"},
           Bad{"dress\n", "fablewick-story: dress: the dressing room is not open"},
           Bad{"tap\ntap\ntap\n", "fablewick-story: tap: the advance control is hidden (the name entry is shown"},
           Bad{"tap\nname Маша\ntap\ntap\ntap\n",
               "fablewick-story: tap: the advance control is hidden (the answers are shown"},
       }) {
    Result bad = RunTool({"play", kFixtures + "short_series.json"}, b.actions);
    EXPECT_EQ(bad.status, 2) << b.actions;
    EXPECT_NE(bad.err.find(b.message), std::string::npos) << bad.err;
  }
  EXPECT_EQ(RunTool({"play", "/nonexistent/doc.json"}).status, 2);
}

}  // namespace

namespace {

// The first line of the transcript that starts with `prefix`, or "".
std::string FirstLine(const std::string& transcript, const std::string& prefix) {
  // "" stands for no such line, and callers compare with it to show that something was or was not
  // printed. A prefix should end in its blank or colon, as "gg " does, or it may fit a longer
  // word.
  for (const std::string& line : Lines(transcript))
    if (line.starts_with(prefix)) return line;
  return "";
}

// Series 2 of the sample book after series 1 read along its `brave` path: the heroine named "Ира"
// refused Марк (Choices.RefusedMark) and ended with Смелость 3 and Проницательность 1.
TEST(StoryToolPlay, CarryStartsTheNextSeriesFromTheStateTheOneBeforeReached) {
  const std::string book = std::string(FW_SOURCE_DIR) + "/content/book1/";
  const auto dir = std::filesystem::temp_directory_path() / ("fw_story_carry_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Result first = RunTool({"play", book + "series1.json", "--actions", book + "paths/series1_brave.txt"});
  // ASSERT, because the output of this run is the input of a case below; with a failed first
  // series that case would say nothing about carrying.
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(Lines(first.out).back(), "end");
  const std::string transcript = (dir / "series1.txt").string();
  // The output is saved as it stands and handed to --carry: the state is to be found in the
  // transcript itself, without a separate export.
  std::ofstream(transcript) << first.out;
  const std::string variables = (dir / "variables.json").string();
  // The plain form: a list of variables at the top level. It holds only what the two checks read,
  // the name and the refusal, next to the background.
  std::ofstream(variables) << R"([{"VarId":1,"Set":"Names","Name":"HeroineName","Type":4,"Value":"Ира"},
    {"VarId":13,"Set":"Choices","Name":"RefusedMark","Type":1,"Value":"1"},
    {"VarId":2,"Set":"Background","Name":"screen","Type":0,"Value":"7"}])";
  const std::string session = (dir / "session.json").string();
  // The same two values, nested as in a session and under the ids 99 and 98. They can reach series
  // 2 only if variables are matched by Set and Name, not by VarId.
  std::ofstream(session) << R"({"Session":{"SessionVariables":[
    {"VarId":99,"Set":"Names","Name":"HeroineName","Type":4,"Value":"Ира"},
    {"VarId":98,"Set":"Choices","Name":"RefusedMark","Type":1,"Value":"1"}]}})";

  // One way of starting series 2, with the two lines that reveal the state it started from: the
  // heroine's name in her first line, and what Нина says about the refusal.
  struct Case {
    const char* what;
    std::string carry;  // "" plays series 2 from its defaults
    const char* heroine;
    const char* nina;  // Нина's line at the branch b1s2:19 that reads Choices.RefusedMark
  };
  // After the refusal Нина's answer at b1s2:19 is one line shorter: the carried readings tap once less
  // before the third menu (a tap where the menu is shown cannot be made).
  const std::string carried = (dir / "series2_doubt_carried.txt").string();
  {
    std::ifstream in(book + "paths/series2_doubt.txt");
    std::vector<std::string> actions;
    for (std::string line; std::getline(in, line);) actions.push_back(line);
    // Index 17 is the 18th line. The assertion stops the test if the path file has been edited and
    // another action stands there, since removing that one would send the play off course in a way
    // that is hard to trace.
    ASSERT_EQ(actions.at(17), "tap");
    actions.erase(actions.begin() + 17);
    std::ofstream out(carried);
    for (const std::string& line : actions) out << line << '\n';
  }
  for (const Case& c : {
           Case{"defaults", "", "gg Вера:", "hero Нина: Он всем рассказывает"},
           Case{"transcript", transcript, "gg Ира:", "hero Нина: После твоего отказа"},
           Case{"variables", variables, "gg Ира:", "hero Нина: После твоего отказа"},
           Case{"session (other ids, same Set and Name)", session, "gg Ира:", "hero Нина: После твоего отказа"},
       }) {
    // The carried cases need the shortened list of actions, the defaults the full one. With the
    // wrong list a tap would be one too many or one too few before a menu.
    std::vector<std::string> args{"play", book + "series2.json", "--actions",
                                  c.carry.empty() ? book + "paths/series2_doubt.txt" : carried};
    if (!c.carry.empty()) args.insert(args.end(), {"--carry", c.carry});
    Result r = RunTool(args);
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    // Reaching the end shows that the actions fitted the branch taken, as an action too many at a
    // menu stops the run.
    EXPECT_EQ(Lines(r.out).back(), "end") << c.what;
    // The first line the heroine speaks is enough: "Вера" is the default name, "Ира" can only come
    // from the carried state.
    EXPECT_TRUE(FirstLine(r.out, "gg ").starts_with(c.heroine)) << c.what << "\n" << r.out;
    EXPECT_NE(FirstLine(r.out, c.nina), "") << c.what << "\n" << r.out;
  }

  const std::string report = (dir / "report.json").string();
  // Valid JSON in which there is nothing to carry. It has to be refused, not taken for an empty
  // state.
  std::ofstream(report) << R"({"nothing":1})";
  // What --carry does not accept: standing beside --session or --server, a file without variables,
  // a list of actions in place of a transcript, and a file that does not exist.
  for (const std::vector<std::string>& bad : {
           std::vector<std::string>{"play", book + "series2.json", "--carry", transcript, "--session", session},
           std::vector<std::string>{"play", "--server", "https://127.0.0.1:1", "--series", "102", "--carry", session},
           std::vector<std::string>{"play", book + "series2.json", "--carry", report},
           std::vector<std::string>{"play", book + "series2.json", "--carry", book + "paths/series2_doubt.txt"},
           std::vector<std::string>{"play", book + "series2.json", "--carry", "/nonexistent/carry.json"},
       }) {
    Result r = RunTool(bad, "tap\n");
    EXPECT_EQ(r.status, 2) << bad.back() << "\n" << r.out;
    EXPECT_NE(r.err.find("fablewick-story: "), std::string::npos) << r.err;
  }
  std::filesystem::remove_all(dir);
}

// The sample's paid path with its dressing room choice replaced: what she leaves in is reported.
TEST(StoryToolPlay, DressChoosesOptionsByPlaceOrNameAndAPathFileGivesItsBalance) {
  const std::string book = std::string(FW_SOURCE_DIR) + "/content/book1/";
  std::ifstream in(book + "paths/series1_paid.txt");
  std::stringstream text;
  text << in.rdbuf();
  // Gives the path of a copy of the actions with one line replaced. The search includes both line
  // breaks, 7 characters in all, so it finds only a bare "dress" line; if there is none, replace
  // throws and the test fails. The calls share one file name, so each copy must be used before the
  // next is made.
  auto withDress = [&](const std::string& dress) {
    std::string actions = text.str();
    actions.replace(actions.find("\ndress\n"), 7, "\n" + dress + "\n");
    auto path = std::filesystem::temp_directory_path() / ("fw_story_dress_" + std::to_string(::getpid()) + ".txt");
    std::ofstream(path) << actions;
    return path.string();
  };
  // The path file says "# coins 30": without --coins its paid answer is taken all the same.
  Result given = RunTool({"play", book + "series1.json", "--actions", book + "paths/series1_paid.txt"});
  Result told = RunTool({"play", book + "series1.json", "--coins", "30", "--actions", book + "paths/series1_paid.txt"});
  EXPECT_EQ(given.status, 0) << given.err;
  // Equal transcripts show that the balance in the path file acts just as the flag does; the
  // missing "no-money" shows that it was enough.
  EXPECT_EQ(given.out, told.out);
  EXPECT_EQ(FirstLine(given.out, "no-money"), "");

  struct Case {
    const char* dress;
    const char* worn;  // the dress reported at the dressing step
  };
  // The second place after the action is the one for the dress. The number 2 and the name dress2
  // pick the same option there, and a bare "dress" leaves in dress 1. The last row fills other
  // places too, without disturbing the dress.
  for (const Case& c :
       {Case{"dress", "1"}, Case{"dress - 2 - -", "2"}, Case{"dress - dress2 - -", "2"}, Case{"dress 1 2 1 -", "2"}}) {
    Result r = RunTool({"play", book + "series1.json", "--actions", withDress(c.dress)});
    EXPECT_EQ(r.status, 0) << c.dress << ": " << r.err;
    // The prefix singles out the report of step 61, as a play may print several. If it is missing,
    // the text is "" and the check below fails.
    std::string report = FirstLine(r.out, "report {\"SessionId\":1,\"Step\":61,");
    // The quote after the number is part of the search, so 2 does not match a value such as 20.
    EXPECT_NE(report.find(std::string(R"("Name":"dress","Type":6,"Value":")") + c.worn + "\""), std::string::npos)
        << c.dress << ": " << report;
  }
  // The paid dress costs 20 and 15 hearts are left: the room stays open and the next tap cannot be made.
  Result poor = RunTool({"play", book + "series1.json", "--actions", withDress("dress - 3 - -")});
  EXPECT_EQ(poor.status, 2);
  EXPECT_NE(FirstLine(poor.out, "no-money"), "");
  EXPECT_NE(poor.err.find("tap: the advance control is hidden (the dressing room is open"), std::string::npos)
      << poor.err;
  // An option that does not exist, on the other hand, is refused at the dress action itself, and
  // the message repeats the action and the number of options.
  Result none = RunTool({"play", book + "series1.json", "--actions", withDress("dress - 9 - -")});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("dress - 9 - -: dress \"9\" is none of the 3 options shown"), std::string::npos) << none.err;
}

}  // namespace
