// fablewick-story: the writer's tool. Checks series documents, evaluates conditions and effects,
// and plays a series offline as a transcript.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/log.h"
#include "play_server.h"
#include "story/conditions.h"
#include "story/out_parser.h"
#include "story/text_util.h"
#include "story_check.h"
#include "story_check_book.h"
#include "story_graph.h"
#include "story_graph_path.h"
#include "story_new_book.h"
#include "story_new_series.h"
#include "story_play.h"
#include "story_stats.h"
#include "story_text.h"
#include "story_tool_io.h"

namespace fw::tool {
namespace {

// Turns a command word and its arguments into calls of the checker, compiler, graph, statistics,
// book makers, condition and effect parsers or player, and turns the outcome into printed text and
// an exit status. Main picks the command's function, which sorts its arguments with ParseArgs,
// reads its input and prints the answer. Arguments that ParseArgs cannot express, "-o FILE" and
// the file list of --actions, are taken out of argv before it runs. Bad input travels as a
// UsageError up to Main, which prints it and returns 2; status 1 is left for input that was read
// but has mistakes or errors in it.
constexpr const char* kUsage = R"(usage: fablewick-story COMMAND ...

  check DOC.json|FILE.fws|BOOK_DIR [--strict] [--json]
      A series written as text is compiled first (its mistakes as with compile); each finding about
      a step or variable then begins with "FILE:LINE:COLUMN: " where the text writes it (in --json,
      "line" and "column").
      Checks a series document; one line per finding: "error step ID: WHAT; fix: HOW",
      "warning variable ID: ..." or "error: ..." for the whole document. Exit status 1 when there
      are errors, 0 otherwise; --strict counts every warning as an error; --json prints one JSON
      array of {"level","step","message","variable","rule","fix","series"} (step and variable 0,
      series "": none).
      Errors: a step id used twice, a follower that names no step, a step other than an end of
      series without followers, an end of series with several followers, Hero, Bg or Item naming
      no record, a dressing step without Hero, not exactly one heroine (Type 1) named "GG", no
      steps, no end-of-series step; a variable name inside another's (or inside "screen"), empty,
      with digits, other characters than A-Z or a class word; a set in two classes or holding a
      character's key; one character key inside another; a Stats, Relationship or Process default
      that is not a whole number; an effect naming no variable, of the wrong class, changing a stat
      or relationship without + or - or by a value that is not a whole number, or putting on an
      outfit without a picture; a condition naming no variable or an untestable layer; a branch
      point whose conditions can all be false at once with no free follower (the reader would go
      back to the first step); outfit keys (variable id and option number) that collide or have
      no number; an offer of no option; a print note that is not closed or whose words are in the
      effects; a negative price, or a price on a step that no menu offers (the server would take it
      unseen); steps that show nothing and lead back to each other; a loop that no end of series can
      be reached from; an id, type, price, follower or outfit value that is not a whole JSON number
      (the reader reads 0); a name entry without a variable of set "Names"; "NameGG" misspelt in a
      text; a set that is a misspelt class word ("Stat"); a text over 1000 letters. What a finding
      causes is told under it: the steps a wrong follower cuts off are not findings of their own.
      Warnings: an unknown step type, a condition the reader logs as unknown, reading another
      class or comparing with != or a single =, an effect item that is skipped, starts with white space, sets a choice to nothing,
      drops its operator or names another class, a relationship naming no character, a choice
      default other than 0 or 1, followers past the first of a step that never branches,
      answers beside followers with conditions, stat changes on a branch point played twice, a
      condition weighed at once on a stat whose change still waits behind another notice, a
      heroine without a face, dress or hair to wear (drawn as a white shape), a
      dressing step without outfits, a character of an unknown type, two print notes, an outfit
      set of nobody or a layer the stage does not draw, a step unreachable from the first step, a
      step id 0, other values of the wrong JSON type, a text longer than its panel shows at the
      default text size (about 165 letters for a character's line, 198 for narration).
      BOOK_DIR (a folder beside a library.json) checks its book as one story: every series in the
      order library.json lists them (each line then names its series first), and errors for a
      series listed but missing, a picture named but not in the content folder, one stored picture
      name (a background's, character's, item's or icon's id, an outfit key) meaning different
      pictures in two series (a stored picture is never fetched again), and a variable a later
      series reads that an earlier one set under a nearly equal name (renamed: it does not carry);
      a warning for a variable read that neither an earlier series nor its own sets.
  compile FILE.fws [-o DOC.json]
      Compiles a series written as text (the format is described in content/README.md) to its
      document, on standard output without -o. Mistakes are printed as "FILE:LINE:COLUMN: WHAT",
      exit status 1.
  decompile DOC.json [-o FILE.fws]
      Writes a series document as text; compiling that text gives the same document, byte for byte.
  graph DOC.json [-o FILE] [--actions FILE...] [--coins N]
      Draws the series with Graphviz: one node per step, shaped by its type (box: a line, double
      box: titled, hexagon: dressing, parallelogram: naming, note: item, 3-D box: background,
      double octagon: end, circle: a step that shows nothing, diamond: a silent branch point),
      with its id and first words, filled in the colour of its speaker; conditions and prices on
      the edges; unreachable steps dashed, steps with no way to an end in red; the steps and
      edges of each --actions reading (played offline; a "# coins N" line gives its balance) in
      a colour of their own. FILE.svg and FILE.png are drawn by the dot program, FILE.dot gets
      the graph's text; without -o the text goes to standard output.
  stats DOC.json
      The numbers to balance a series by: for each end of series the number of ways to it from
      the first step and the hearts they cost (paid answers of the menus), the hearts on the least
      and the most expensive way with their paid answers, the variables set but never read, read
      but never set, and the stats and relationships that no condition tests. Ways through loops
      are counted without playing a step twice; when that walk stops at its bound the figures say
      "at least" and "at most". Conditions are not weighed: a line names the steps with conditions,
      whose ways are counted even where a condition cannot hold.
  new-book DIR [--title TEXT]
      Makes a book to start from in the new folder DIR: DIR/series1.json (one series that passes
      check --strict and plays to its end), its pictures in DIR/pictures (cover.png for the covers,
      and one file for each name the reader stores a picture under: bg1.png, hero1.png, hero2.png,
      gg_face1.png, gg_dress1.png, gg_hair1.png), and DIR/paths/series1_walk.txt (a reading to the end), and
      adds the book
      with its season and series to the library.json beside DIR (made when there is none), with
      ids after the highest ones there. content/README.md has the rest of the way.
  new-series BOOK_DIR
      Adds the next series to the book in BOOK_DIR: BOOK_DIR/seriesN.json with the characters,
      variables and pictures of its last series (so everything carries and keeps its pictures), a
      title step and an end to write between, BOOK_DIR/paths/seriesN_walk.txt, and the series in
      the book's last season of the library.json beside BOOK_DIR.
  eval --variables VARS.json [--outfit face=N,decoration=N,dress=N,hair=N] [--figures NAME,...] 'IN TEXT'
      Prints true or false: the value of the condition text.
  choose --variables VARS.json [--outfit ...] [--figures ...] CANDIDATES.json
      Prints the id of the follower the reader takes among the candidate steps.
  effects 'OUT TEXT'
      Prints the parsed effects, one JSON object a line.
  play DOC.json [--session SESSION.json | --carry FILE] [--coins N] [--actions FILE]
      Plays the series offline and prints what the reader shows. Actions, one a line, from FILE or
      standard input: tap, choose N, name TEXT, dress [FACE DRESS HAIR DECORATION] (each an
      option's place in the room's list from 1, its name or its title, or - to keep what is shown);
      a line "# coins N" in FILE gives the balance. An action that cannot be taken where the reading
      stands (a tap at a menu, a choice that is not shown) exits with 2 and names it.
      --carry starts the series as the book's next one: every variable that carries takes the value
      FILE says was reached in the series before (matched by Set and Name), and the outfits owned
      there stay owned. FILE is a StartSerie record, a step report, a JSON array of
      SessionVariables, or the transcript of the series before (its "report" lines, in order).
  play --server URL [--ca FILE] [--device ID] --series ID [--reset] [--drain SECONDS] [--actions FILE]
      The same against a game server: the session, the document, the player data and every report
      go to the server at URL (https; --ca trusts that CA file), as the account of device ID.
      --reset replays the series from its first step. At the end it waits up to SECONDS (60) for
      the reports not yet taken by the server; if some are left it says how many, keeps them in
      its data folder and exits with 1. A report sent again prints as "report-repeat JSON".

Bad input (a missing file, malformed JSON, an unknown option or action) exits with status 2.
)";

// Log lines go to standard error, so that standard output holds only the answer.
struct LogToStderr {
  // The subscription's number, needed to end exactly this one in the destructor.
  int handle;
  // Subscribes for the lifetime of the object, so a command declares it before the first call
  // whose log lines should be seen. The log type is ignored: a line is echoed whatever its level.
  LogToStderr()
      : handle(LogStream::Instance().Subscribe(
            [](const std::string& message, const std::string&, LogType) { std::cerr << message << '\n'; })) {}
  // Runs on a UsageError too, so the callback does not stay behind when a command fails halfway.
  ~LogToStderr() { LogStream::Instance().Unsubscribe(handle); }
};

// A command line sorted by ParseArgs. Names are kept with their leading dashes, so Option and Flag
// must be asked for "--coins", not "coins".
struct Args {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;  // --name value
  std::vector<std::string> flags;                            // --name

  // Gives the first value when an option is repeated, and null when it is absent, so a caller can
  // tell "not given" from an empty value. The pointer leads into `options` and holds only while
  // the Args lives and that list is unchanged.
  const std::string* Option(const std::string& name) const {
    for (const auto& [k, v] : options)
      if (k == name) return &v;
    return nullptr;
  }
  bool Flag(const std::string& name) const {
    for (const auto& f : flags)
      if (f == name) return true;
    return false;
  }
};

// Sorts the arguments from index `first` on, against the two lists of names the command accepts.
// An argument is an option when it starts with "--" and has more after it; "-", "--" and "-o"
// therefore land among the positional ones, and callers that check the number of those refuse them
// there. Options and positional arguments may be mixed in any order.
Args ParseArgs(int argc, char** argv, int first, const std::vector<std::string>& withValue,
               const std::vector<std::string>& withoutValue) {
  Args args;
  for (int i = first; i < argc; ++i) {
    std::string a = argv[i];
    if (a.size() > 2 && a.starts_with("--")) {
      bool known = false;
      for (const auto& name : withValue)
        if (a == name) {
          if (i + 1 >= argc) throw UsageError(a + ": needs a value");
          // Takes the next argument as the value whatever it looks like: "--coins --strict" gives
          // --coins the value "--strict". The step of `i` does not disturb the comparisons that
          // follow, since they use the copy in `a`.
          args.options.emplace_back(a, argv[++i]);
          known = true;
        }
      for (const auto& name : withoutValue)
        if (a == name) {
          args.flags.push_back(a);
          known = true;
        }
      // Checked after both lists, so a name in neither stops the command instead of being passed
      // over.
      if (!known) throw UsageError(a + ": unknown option");
    } else {
      args.positional.push_back(a);
    }
  }
  return args;
}

// Builds the world that conditions are weighed in from --variables, --outfit and --figures. The
// variables go into the caller's `storage`, because the returned world holds only pointers to
// them: `storage` must outlive the world and must not grow or shrink afterwards.
ConditionWorld ReadWorld(const Args& args, std::vector<SessionVariables>& storage) {
  const std::string* vars = args.Option("--variables");
  if (!vars) throw UsageError("--variables: the variables file is required");
  Json j = ReadJsonFile(*vars);
  if (!j.is_array()) throw UsageError(*vars + ": expected a JSON array of variables");
  FromJson(j, storage);
  ConditionWorld world;
  // Pointers are taken only once FromJson has filled the vector; adding elements later could move
  // them and leave the pointers dangling.
  for (auto& v : storage) world.variables.push_back(&v);
  if (const std::string* outfit = args.Option("--outfit")) {
    for (const std::string& item : SplitList(*outfit, ',')) {
      std::size_t eq = item.find('=');
      // For "face=3" the layer is "face" and the number 3. An item without "=" has no number and
      // is refused below, as is one whose right side ParseInt does not accept.
      std::optional<int32_t> n = eq == std::string::npos ? std::nullopt : story_text::ParseInt(item.substr(eq + 1));
      std::string layer = eq == std::string::npos ? item : item.substr(0, eq);
      // The number is checked before the layer name, so "hat=x" is reported for its form and
      // "hat=2" for its unknown layer.
      if (!n) throw UsageError("--outfit: \"" + item + "\" is not LAYER=NUMBER");
      if (layer == "face")
        world.faceNum = *n;
      else if (layer == "decoration")
        world.decorationNum = *n;
      else if (layer == "dress")
        world.dressNum = *n;
      else if (layer == "hair")
        world.hairNum = *n;
      else
        throw UsageError("--outfit: unknown layer \"" + layer + "\"");
    }
  }
  if (const std::string* figures = args.Option("--figures")) world.figureNames = SplitList(*figures, ',');
  return world;
}

// A text's mistakes as FILE:LINE:COLUMN: WHAT; whether there were any.
bool PrintMistakes(const std::string& path, const CompiledSeries& compiled) {
  // Goes to standard error, because compile without -o uses standard output for the document
  // itself.
  for (const TextMistake& m : compiled.mistakes)
    std::cerr << path << ':' << m.line << ':' << m.column << ": " << m.message << '\n';
  return !compiled.mistakes.empty();
}

// The "-o FILE" of a command, taken out of its arguments.
std::optional<std::string> TakeOutput(int& argc, char** argv) {
  // Must run before ParseArgs, which would count "-o" and its file as positional arguments. The
  // remaining arguments are moved down inside argv: from "compile a.fws -o b.json" argc goes from
  // 5 to 3 and argv[2] stays "a.fws". If -o is given twice, the later file is used.
  std::optional<std::string> out;
  // The program and the command at 0 and 1 stay where they are. `kept` never passes `i`, so no
  // argument is overwritten before it has been read.
  int kept = 2;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "-o") {
      if (i + 1 >= argc) throw UsageError("-o: needs a file");
      out = argv[++i];
      continue;
    }
    argv[kept++] = argv[i];
  }
  // Changes the caller's argc, so that the leftover entries past the kept ones are not parsed.
  argc = kept;
  return out;
}

// Text to the file named by -o, or to standard output.
int WriteOutput(const std::optional<std::string>& path, const std::string& text) {
  if (!path) {
    std::cout << text;
    return 0;
  }
  // Binary mode keeps line ends as they are in the text, so the file has the same bytes on every
  // platform.
  std::ofstream out(*path, std::ios::binary);
  out << text;
  // Closing flushes the buffer, so the test after it also catches a write that fails only then, as
  // on a full disk. A file that could not be opened fails the same test.
  out.close();
  if (!out) throw UsageError(*path + ": cannot write the file");
  return 0;
}

// Takes a book folder, a text series or a JSON document and brings all three to one list of
// findings, which is then made strict, printed and turned into the exit status in the same way.
int Check(int argc, char** argv) {
  Args args = ParseArgs(argc, argv, 2, {}, {"--json", "--strict"});
  if (args.positional.size() != 1) throw UsageError("check: one document or book folder is needed");
  const std::string& path = args.positional[0];
  // Stays empty unless the input is a .fws file; `place` and the printing below use that to tell
  // whether there are text lines to point at.
  std::optional<CompiledSeries> text;
  std::vector<Finding> findings;
  if (std::filesystem::is_directory(path)) {
    findings = CheckBookFolder(path);
  } else {
    if (path.ends_with(".fws")) {
      text = CompileSeriesText(ReadTextFile(path));
      // A text with mistakes is not checked further: no findings are printed, with --json no array
      // either, and the status is 1.
      if (PrintMistakes(path, *text)) return 1;
    }
    ListStory doc;
    findings = CheckDocumentJson(text ? Json::parse(text->document) : ReadJsonFile(path), doc);
  }
  // Has to come before the printing and before HasErrors, so that the levels shown and the exit
  // status agree.
  if (args.Flag("--strict")) MakeStrict(findings);
  // A finding about a step or variable of a text points at the line that writes it.
  // The field line a rule is about, when the text writes one; else the step's head.
  auto fieldOf = [](const std::string& rule) -> std::string {
    // These rule names must match the ones the checks report. A rule renamed there without a
    // change here would still be shown, but placed at the step's head instead of the field's line.
    if (rule.starts_with("condition-") || rule == "unknown-condition") return "In";
    if (rule.starts_with("effect-") || rule == "print-note" || rule == "skipped-effect" || rule == "spaced-effect" ||
        rule == "choice-value")
      return "Out";
    if (rule.ends_with("-price")) return "Cost";
    if (rule == "missing-follower") return "Conns";
    if (rule == "dressing-offer" || rule == "dressing-without-outfits") return "Outfits";
    if (rule == "unknown-background") return "Bg";
    if (rule == "unknown-item") return "Item";
    // No field belongs to the rule; `place` then uses the step's own position unless a field is
    // stored under the empty name.
    return "";
  };
  // Tries the field's line, then the step's head, and for a finding without a step the variable's
  // line. An effect rule on step 12 looks up {12, "Out"} first, then step 12 itself. Nothing is
  // returned for a JSON document, a book folder or a finding about the whole document.
  auto place = [&](const Finding& f) -> std::optional<TextPlace> {
    if (!text) return std::nullopt;
    if (f.step)
      if (auto it = text->fields.find({f.step, fieldOf(f.rule)}); it != text->fields.end()) return it->second;
    // Step 0 stands for "no step", so the finding's variable is looked up instead; with both at 0
    // there is no place to give.
    const auto& places = f.step ? text->steps : text->variables;
    auto it = places.find(f.step ? f.step : f.variable);
    if ((!f.step && !f.variable) || it == places.end()) return std::nullopt;
    return it->second;
  };
  if (args.Flag("--json")) {
    Json out = Json::array();
    for (const Finding& f : findings) {
      Json j = ToJson(f);
      // The comma joins both assignments under the one if, so "line" and "column" are either both
      // present or both left out.
      if (auto p = place(f)) j["line"] = p->line, j["column"] = p->column;
      out.push_back(std::move(j));
    }
    // Texts from a document can hold bytes that are not valid UTF-8. By default dump throws on
    // them; with `replace` it writes the replacement character and the array is still printed.
    std::cout << out.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  } else {
    for (const Finding& f : findings) {
      // A finding without a place still gets the file name when the input was a text; for a
      // document or a folder the line starts with the finding itself.
      if (auto p = place(f))
        std::cout << path << ':' << p->line << ':' << p->column << ": ";
      else if (text)
        std::cout << path << ": ";
      std::cout << FormatFinding(f) << '\n';
    }
  }
  return HasErrors(findings) ? 1 : 0;
}

// Splits the arguments itself first, since ParseArgs gives an option exactly one value, then lets
// ParseArgs handle what is left.
int Graph(int argc, char** argv) {
  // --actions takes one file or more: every argument after it up to the next option.
  std::vector<std::string> rest, actionFiles;
  std::optional<std::string> output;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "-o") {
      if (i + 1 >= argc) throw UsageError("-o: needs a file");
      output = argv[++i];
      continue;
    }
    if (std::string(argv[i]) != "--actions") {
      rest.push_back(argv[i]);
      continue;
    }
    // At least one file must follow. In "a.json --actions x.txt y.txt --coins 5" the list takes
    // x.txt and y.txt and stops at --coins. A document written straight after the action files
    // would be taken as one of them, so it belongs before --actions or behind another option.
    if (i + 1 >= argc || std::string(argv[i + 1]).starts_with("-")) throw UsageError("--actions: needs a file");
    while (i + 1 < argc && !std::string(argv[i + 1]).starts_with("-")) actionFiles.push_back(argv[++i]);
  }
  // An argv of the same layout as the real one, so ParseArgs can start at 2 as usual. The entries
  // point into the strings of `rest`, which must stay unchanged until the parsing is done.
  std::vector<char*> kept{argv[0], argv[1]};
  for (std::string& r : rest) kept.push_back(r.data());
  Args args = ParseArgs(static_cast<int>(kept.size()), kept.data(), 2, {"--coins"}, {});
  if (args.positional.size() != 1) throw UsageError("graph: one document is needed");
  // The balance for readings whose file has no "# coins N" line; PlayedSteps lets such a line win
  // over it.
  int32_t coins = 0;
  if (const std::string* c = args.Option("--coins")) {
    std::optional<int32_t> n = story_text::ParseInt(*c);
    if (!n) throw UsageError("--coins: \"" + *c + "\" is not a number");
    coins = *n;
  }
  // Read once for drawing. PlayedSteps is given this record for finding the way between steps, and
  // the path as well, because it plays the series from the file.
  ListStory doc = ReadRecordFile<ListStory>(args.positional[0]);
  std::vector<GraphPath> paths;
  // The legend shows the file's name without folder and extension: "paths/series1_walk.txt"
  // becomes "series1_walk".
  for (const std::string& file : actionFiles)
    paths.push_back({std::filesystem::path(file).stem().string(), PlayedSteps(args.positional[0], doc, file, coins)});
  std::string dot = GraphDot(doc, paths);
  if (output)
    WriteGraph(dot, *output);
  else
    std::cout << dot;
  return 0;
}

int Stats(int argc, char** argv) {
  Args args = ParseArgs(argc, argv, 2, {}, {});
  if (args.positional.size() != 1) throw UsageError("stats: one document is needed");
  ListStory doc = ReadRecordFile<ListStory>(args.positional[0]);
  // The figures do not affect the exit status: a document that could be read gives 0 whatever they
  // say.
  std::cout << FormatStats(doc, StatsOf(doc));
  return 0;
}

int NewBookCommand(int argc, char** argv) {
  Args args = ParseArgs(argc, argv, 2, {"--title"}, {});
  if (args.positional.size() != 1) throw UsageError("new-book: one folder is needed");
  NewBook request;
  request.folder = args.positional[0];
  // Without --title the request keeps the title that NewBook starts with.
  if (const std::string* title = args.Option("--title")) request.title = *title;
  // Runs before the first output, so when it throws, no line claims that something was written.
  NewBookResult made = MakeNewBook(request);
  std::filesystem::path folder(request.folder);
  // The ids and the library's path come from the result, but the names of the document, the walk
  // and the picture folder are spelled out here again; they must be kept in step with what
  // MakeNewBook writes.
  std::cout << "book " << made.book << ", season " << made.season << ", series " << made.series << " in "
            << made.library << (made.libraryCreated ? " (new)" : "") << "\n"
            << "wrote " << (folder / "series1.json").string() << ", " << (folder / "paths/series1_walk.txt").string()
            << " and the pictures";
  // The same list that NewBookPictures gives other callers, so a picture added there is named here
  // without a change.
  for (const NewBookPicture& p : NewBookPictures()) std::cout << " " << p.file;
  std::cout << " in " << (folder / "pictures").string() << "\n";
  return 0;
}

int NewSeriesCommand(int argc, char** argv) {
  Args args = ParseArgs(argc, argv, 2, {}, {});
  if (args.positional.size() != 1) throw UsageError("new-series: one book folder is needed");
  NewSeriesResult made = MakeNewSeries(args.positional[0]);
  // Both paths come from the result, since the number in seriesN depends on the book and is not
  // known here.
  std::cout << "series " << made.series << ": wrote " << made.document << " and " << made.walk
            << ", listed in library.json\n";
  return 0;
}

int Eval(int argc, char** argv) {
  Args args = ParseArgs(argc, argv, 2, {"--variables", "--outfit", "--figures"}, {});
  if (args.positional.size() != 1) throw UsageError("eval: one condition text is needed");
  // Declared before ReadWorld is called, so that log lines from reading the variables are echoed
  // too.
  LogToStderr echo;  // the reader's complaints about the files too
  // Declared before the evaluator, whose world points into it: locals are destroyed in reverse
  // order, so the variables outlast their user.
  std::vector<SessionVariables> storage;
  ConditionEvaluator evaluator(ReadWorld(args, storage));
  // The value is told by the printed word alone. The status is 0 for false as well, so a script
  // has to read the output.
  std::cout << (evaluator.InParser(args.positional[0]) ? "true" : "false") << '\n';
  return 0;
}

// Shares its options and the lifetime rules of `storage` with Eval, but weighs a list of candidate
// steps instead of one text.
int Choose(int argc, char** argv) {
  Args args = ParseArgs(argc, argv, 2, {"--variables", "--outfit", "--figures"}, {});
  if (args.positional.size() != 1) throw UsageError("choose: one candidates file is needed");
  LogToStderr echo;  // the reader's complaints about the files too
  std::vector<SessionVariables> storage;
  ConditionEvaluator evaluator(ReadWorld(args, storage));
  Json j = ReadJsonFile(args.positional[0]);
  if (!j.is_array()) throw UsageError(args.positional[0] + ": expected a JSON array of steps");
  std::vector<Step> steps;
  FromJson(j, steps);
  std::vector<Step*> candidates;
  // The evaluator takes pointers, so `steps` must not change size from here on. The order of the
  // file is kept.
  for (Step& s : steps) candidates.push_back(&s);
  std::cout << evaluator.In(candidates) << '\n';
  return 0;
}

int Effects(int argc, char** argv) {
  Args args = ParseArgs(argc, argv, 2, {}, {});
  if (args.positional.size() != 1) throw UsageError("effects: one effect text is needed");
  OutParser parser(args.positional[0]);
  // One object a line lets the output be read line by line. A text without effects prints nothing
  // and still gives 0.
  for (const OutParserStruct& effect : parser.getOutChanges()) std::cout << ToJsonText(effect) << '\n';
  return 0;
}

// Makes the source for play against a server. Arguments that describe an offline reading are
// refused rather than ignored, so nobody believes that a given balance or session was used.
// Options left out keep the defaults of ServerPlayOptions.
std::unique_ptr<StorySource> ServerSourceFrom(const Args& args, const std::string& server) {
  if (!args.positional.empty() || args.Option("--session") || args.Option("--coins") || args.Option("--carry"))
    throw UsageError("play --server: the document, session, carried values and balance come from the server");
  ServerPlayOptions options;
  options.url = server;
  if (const std::string* ca = args.Option("--ca")) options.caFile = *ca;
  if (const std::string* device = args.Option("--device")) options.device = *device;
  if (const std::string* series = args.Option("--series")) options.series = *series;
  options.reset = args.Flag("--reset");
  return ServerSource(options);
}

// Plays offline or against a server with the same StoryPlayer; the two differ in the source it is
// given and in how long it may wait at the end.
int Play(int argc, char** argv) {
  Args args =
      ParseArgs(argc, argv, 2,
                {"--session", "--carry", "--coins", "--actions", "--server", "--ca", "--device", "--series", "--drain"},
                {"--reset"});
  // Doubles as the sign of server play: while it is null, the code below asks for a document and
  // takes the balance from the arguments.
  std::unique_ptr<StorySource> source;
  if (const std::string* server = args.Option("--server")) source = ServerSourceFrom(args, *server);
  if (!source && args.positional.size() != 1) throw UsageError("play: one document is needed");
  PlayOptions options;
  if (!source) options.documentPath = args.positional[0];
  if (const std::string* s = args.Option("--session")) options.sessionPath = *s;
  if (const std::string* c = args.Option("--carry")) options.carryPath = *c;
  // Both say which values the variables start with, so giving the two together has no clear
  // meaning.
  if (!options.sessionPath.empty() && !options.carryPath.empty())
    throw UsageError("play: --session resumes a series, --carry starts one; give one of them");
  if (const std::string* c = args.Option("--coins")) {
    std::optional<int32_t> n = story_text::ParseInt(*c);
    if (!n) throw UsageError("--coins: \"" + *c + "\" is not a number");
    options.coins = *n;
  }
  std::istringstream actionsFile;
  std::istream* actions = &std::cin;
  // The file is read whole, because it is searched for its balance line before the first action is
  // played. Actions from standard input are not searched, so there the balance comes from --coins.
  if (const std::string* a = args.Option("--actions")) {
    actionsFile.str(ReadTextFile(*a));
    // A path file's "# coins N" gives its balance offline, as graph --actions reads it.
    if (auto coins = CoinsLine(actionsFile.str()); coins && !source) options.coins = *coins;
    actions = &actionsFile;
  }
  double drain = -1;  // offline: nothing to wait for
  // The default wait in seconds; --drain below may replace it, also with 0.
  if (source) drain = 60;
  if (const std::string* d = args.Option("--drain")) {
    std::optional<int32_t> n = story_text::ParseInt(*d);
    // Without a server no report is waiting to be taken, so the option is refused instead of
    // having no effect.
    if (!source) throw UsageError("--drain: only with --server");
    if (!n || *n < 0) throw UsageError("--drain: \"" + *d + "\" is not a number of seconds");
    drain = *n;
  }
  const bool server = source != nullptr;
  // The offline source is made only now, when document, session, carried values and balance are
  // settled. In server play `source` is moved into the player and is empty afterwards, so later
  // code must ask `server` instead.
  StoryPlayer player(server ? std::move(source) : OfflineSource(options));
  // The exit status is the player's. `actions` may point at actionsFile, which is declared earlier
  // and so outlives the player.
  return player.Run(*actions, std::cout, drain);
}

int Compile(int argc, char** argv) {
  std::optional<std::string> output = TakeOutput(argc, argv);
  Args args = ParseArgs(argc, argv, 2, {}, {});
  if (args.positional.size() != 1) throw UsageError("compile: one text file is needed");
  const std::string& path = args.positional[0];
  CompiledSeries compiled = CompileSeriesText(ReadTextFile(path));
  // Returns before WriteOutput, so a text with mistakes leaves an existing output file as it was.
  if (PrintMistakes(path, compiled)) return 1;
  return WriteOutput(output, compiled.document);
}

int Decompile(int argc, char** argv) {
  std::optional<std::string> output = TakeOutput(argc, argv);
  Args args = ParseArgs(argc, argv, 2, {}, {});
  if (args.positional.size() != 1) throw UsageError("decompile: one document is needed");
  const std::string& path = args.positional[0];
  Json doc = ReadJsonFile(path);
  std::string text;
  try {
    text = DecompileSeries(doc);
  } catch (const UsageError& e) {
    throw UsageError(path + ": " + e.what());
  }
  return WriteOutput(output, text);
}

// Handles help first, then hands over to the command's function and returns its status.
int Main(int argc, char** argv) {
  if (argc < 2) {
    // A missing command is a mistake: the usage goes to standard error with status 2. Help that
    // was asked for goes to standard output with 0.
    std::cerr << kUsage;
    return 2;
  }
  std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage;
    return 0;
  }
  // Looks through the arguments before any command starts, so "new-book DIR --help" prints the
  // usage and makes no folder.
  for (int i = 2; i < argc; ++i)
    if (std::string(argv[i]) == "--help") {
      std::cout << kUsage;
      return 0;
    }
  // Bad input has to arrive here as a UsageError to become a message and status 2, so code called
  // by the commands should report it with that type.
  try {
    if (command == "check") return Check(argc, argv);
    if (command == "compile") return Compile(argc, argv);
    if (command == "decompile") return Decompile(argc, argv);
    if (command == "graph") return Graph(argc, argv);
    if (command == "stats") return Stats(argc, argv);
    if (command == "new-book") return NewBookCommand(argc, argv);
    if (command == "new-series") return NewSeriesCommand(argc, argv);
    if (command == "eval") return Eval(argc, argv);
    if (command == "choose") return Choose(argc, argv);
    if (command == "effects") return Effects(argc, argv);
    if (command == "play") return Play(argc, argv);
    // Thrown inside the try, so an unknown command is printed and answered with 2 like other bad
    // input.
    throw UsageError(command + ": unknown command (try --help)");
  } catch (const UsageError& e) {
    std::cerr << "fablewick-story: " << e.what() << '\n';
    return 2;
  }
}

}  // namespace
}  // namespace fw::tool

// The qualified name reaches Main although it stands in an unnamed namespace, because both are in
// the same translation unit.
int main(int argc, char** argv) { return fw::tool::Main(argc, argv); }
