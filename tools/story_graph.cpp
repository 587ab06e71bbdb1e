/*
 * Draws a series document as a Graphviz graph with a node for its steps and an edge for their
 * links, and saves it as DOT text or as a picture. GraphDot only builds the text: it takes
 * reachability from the checker, lays the given paths over the graph in colour and adds a legend
 * as the graph's label. WriteGraph takes that text and chooses by file extension between saving it
 * directly and running the `dot` program on a temporary copy. Failures to write or draw are thrown
 * as UsageError.
 */
#include "story_graph.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "story/text_util.h"
#include "story_check_parts.h"
#include "story_tool_io.h"

// POSIX leaves this declaration to the program; it hands the current environment on to `dot`.
extern char** environ;

namespace fw::tool {

namespace {

constexpr const char* kFont = "DejaVu Sans";
constexpr const char* kHeroineColour = "#f6c9dc";
constexpr const char* kNarrationColour = "#ffffff";
constexpr const char* kSpeakerColours[] = {"#c6dcf5", "#cfe8c9", "#ffe2b8", "#dcd0ef", "#bfe5e0", "#eef2c1"};
// The position of a path in the list picks its colour, modulo the palette size, so nodes, edges
// and legend agree without a shared table. A seventh path gets the first colour again.
constexpr const char* kPathColours[] = {"#d62728", "#1f77b4", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b"};

// A text inside a double-quoted DOT string.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Doubling the backslash keeps DOT from reading sequences such as \N in a story text as its
    // own escapes.
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n' || c == '\r') {
      out += ' ';
      continue;
    }
    out += c;
  }
  return out;
}

// A text inside an HTML-like label.
std::string Html(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

// The first few words of a text, whole UTF-8 characters only.
std::string FirstWords(const std::string& text, std::size_t words = 5, std::size_t bytes = 40) {
  std::string out;
  std::size_t count = 0;
  bool cut = false;
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    // The ellipsis appears only if something is left over: a text of exactly five short words
    // comes back whole.
    if (count == words || out.size() + word.size() > bytes) {
      cut = true;
      break;
    }
    out += (out.empty() ? "" : " ") + word;
    ++count;
  }
  if (out.empty() && !text.empty()) {  // one long word: cut it at a character boundary
    // If byte 40 is a UTF-8 continuation byte, the cut moves back to the start of that character,
    // since half a character would make the DOT text invalid UTF-8.
    std::size_t end = std::min(bytes, text.size());
    while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    out = text.substr(0, end);
    cut = end < text.size();
  }
  return cut ? out + "…" : out;
}

struct NodeLook {
  std::string shape;
  std::string style;
  std::string peripheries;
};

NodeLook LookOf(const Step& s) {
  // Silent steps are sorted out before the switch, because their type alone would give them an
  // ordinary box. A silent branch point becomes a diamond whatever its type; other silent steps
  // become circles only if ordinary.
  if (check::IsSilent(s) && (s.Type == kStepOrdinary || check::IsBranchPoint(s)))
    return {check::IsBranchPoint(s) ? "diamond" : "circle", "filled", ""};
  switch (s.Type) {
    case kStepTitled:
      return {"box", "rounded,filled", "2"};
    case kStepDressing:
      return {"hexagon", "filled", ""};
    case kStepNameEntry:
      return {"parallelogram", "filled", ""};
    case kStepItem:
      return {"note", "filled", ""};
    case kStepBackground:
      return {"box3d", "filled", ""};
    case kStepEnd:
      return {"doubleoctagon", "filled", ""};
    case kStepOrdinary:
      return {"box", "rounded,filled", ""};
    default:
      return {"box", "filled,dashed", ""};
  }
}

}  // namespace

std::string GraphDot(const ListStory& doc, const std::vector<GraphPath>& paths) {
  auto index = check::StepIndex(doc);
  check::Shape shape = check::ShapeOf(doc);

  // Speakers: the heroine, then the other characters in document order.
  std::map<std::string, std::string> colour;
  // Keys are ids turned into text because a step names its speaker as a string.
  std::map<std::string, std::string> speaker;  // Hero text -> display name
  std::size_t next = 0;
  for (const Hero& h : doc.Heroes) {
    std::string id = std::to_string(h.Id);
    speaker[id] = h.Title.empty() ? h.Name : h.Title;
    // The counter moves only for characters other than the heroine, so she uses up no palette
    // entry.
    colour[id] = h.Type == 1 ? kHeroineColour : kSpeakerColours[next++ % std::size(kSpeakerColours)];
  }

  // Which paths pass each edge and visit each step.
  std::map<std::pair<int32_t, int32_t>, std::vector<std::size_t>> pathEdges;
  std::map<int32_t, std::size_t> visitedBy;
  for (std::size_t p = 0; p < paths.size(); ++p) {
    const auto& steps = paths[p].steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      // emplace keeps the first entry, so a step shared by several paths takes the colour of the
      // earliest one.
      visitedBy.emplace(steps[i], p);
      if (i + 1 < steps.size()) {
        auto& on = pathEdges[{steps[i], steps[i + 1]}];
        // A path that goes round a loop passes the same edge repeatedly but is listed once, so the
        // edge gets one stripe for it.
        if (std::find(on.begin(), on.end(), p) == on.end()) on.push_back(p);
      }
    }
  }

  std::ostringstream dot;
  dot << "digraph series {\n"
      << "  graph [rankdir=TB, nodesep=0.3, ranksep=0.45, fontname=\"" << kFont << "\", labelloc=t];\n"
      << "  node [fontname=\"" << kFont << "\", fontsize=10, margin=\"0.08,0.04\"];\n"
      << "  edge [fontname=\"" << kFont << "\", fontsize=9, color=\"#555555\", arrowsize=0.7];\n";

  for (std::size_t i = 0; i < doc.Steps.size(); ++i) {
    const Step& s = doc.Steps[i];
    std::string words;
    switch (s.Type) {
      case kStepTitled:
        words = "«" + FirstWords(s.Title) + "» " + FirstWords(s.Text, 3);
        break;
      case kStepDressing:
        words = "dressing: " + std::to_string(s.Outfits.size()) + " outfits";
        break;
      case kStepNameEntry:
        words = "naming the heroine";
        break;
      case kStepItem:
        words = "item " + s.Item + (s.Text.empty() ? "" : ": " + FirstWords(s.Text, 3));
        break;
      case kStepBackground:
        words = "background " + std::to_string(s.Bg);
        break;
      case kStepEnd:
        words = "end" + (s.Text.empty() ? "" : ": " + FirstWords(s.Text, 4));
        break;
      default:
        words = FirstWords(s.Text);
    }
    if (!s.Hero.empty() && s.Type != kStepDressing) {
      auto who = speaker.find(s.Hero);
      // A speaker id that no character has is shown with a question mark, as in "?7: text", and
      // the node is filled grey.
      words = (who == speaker.end() ? "?" + s.Hero : who->second) + ": " + words;
    }
    // The line break is DOT's own two-character escape and is joined on after Escape, which would
    // otherwise double its backslash and print it literally.
    std::string label = std::to_string(s.Id) + (words.empty() ? "" : "\\n" + Escape(words));
    std::string penColour = "#333333", fontColour = "#000000";
    std::string style = LookOf(s).style;
    double pen = 1;
    // The checker's flags are indexed by position in doc.Steps, not by step id.
    if (!shape.reached[i]) {
      label += "\\n(unreachable)";
      style += ",dashed";
      penColour = "#999999";
      fontColour = "#777777";
    } else if (shape.anyEnd && !shape.reachesEnd[i]) {
      label += "\\n(no way to an end)";
      penColour = "#cc0000";
      pen = 2.5;
    }
    // A path's outline replaces the grey or red one chosen above; the warning in the label
    // remains.
    if (auto v = visitedBy.find(s.Id); v != visitedBy.end()) {
      penColour = kPathColours[v->second % std::size(kPathColours)];
      pen = 2.5;
    }
    auto fill = s.Hero.empty() ? std::string(kNarrationColour) : (colour.count(s.Hero) ? colour[s.Hero] : "#eeeeee");
    NodeLook look = LookOf(s);
    dot << "  s" << s.Id << " [label=\"" << label << "\", shape=" << look.shape << ", style=\"" << style
        << "\", fillcolor=\"" << fill << "\", color=\"" << penColour << "\", fontcolor=\"" << fontColour
        << "\", penwidth=" << pen;
    if (!look.peripheries.empty()) dot << ", peripheries=" << look.peripheries;
    // The sizes are minimums: with fixedsize off, Graphviz enlarges the shape to fit its label.
    if (look.shape == "circle" || look.shape == "diamond") dot << ", width=0.3, height=0.3, fixedsize=false";
    dot << "];\n";
  }

  std::set<int32_t> drawn;
  for (const Step& s : doc.Steps) {
    if (!drawn.insert(s.Id).second) continue;  // a repeated id: the reader plays only the first
    const bool branch = check::IsBranchPoint(s);
    const bool menu = branch && !check::IsSilent(s);
    for (std::size_t c = 0; c < s.Conns.size(); ++c) {
      int32_t to = s.Conns[c];
      // A link to a missing id is left out, since naming it in an edge would make DOT create an
      // extra node.
      if (!index.count(to)) continue;
      const Step& f = doc.Steps[index.at(to)];
      std::string label;
      if (branch && !f.In.empty()) label = f.In;
      // A price is shown only where the step is a visible choice and the follower has no
      // condition.
      if (menu && f.In.empty() && f.Cost > 0) label += (label.empty() ? "" : "\n") + std::to_string(f.Cost) + " ♥";
      dot << "  s" << s.Id << " -> s" << to << " [";
      std::string sep;
      if (!label.empty()) {
        dot << "label=\"" << Escape(label) << "\"";
        sep = ", ";
      }
      // Without a branch only the first link is followed. Labels above are set only for branch
      // points, so this one never competes with another.
      if (!branch && c > 0) {
        dot << sep << "style=dotted, label=\"never taken\"";
        sep = ", ";
      }
      if (auto on = pathEdges.find({s.Id, to}); on != pathEdges.end()) {
        std::string colours;
        // A colour list such as "#d62728:#1f77b4" makes Graphviz draw parallel lines, one for each
        // path.
        for (std::size_t p : on->second)
          colours += (colours.empty() ? "" : ":") + std::string(kPathColours[p % std::size(kPathColours)]);
        dot << sep << "color=\"" << colours << "\", penwidth=2.5";
      }
      dot << "];\n";
    }
  }

  // The legend is the graph's label, so that every node is a step.
  std::ostringstream legend;
  legend << "<<table border=\"0\" cellborder=\"1\" cellspacing=\"0\" cellpadding=\"3\"><tr>";
  legend << "<td bgcolor=\"" << kNarrationColour << "\">narration</td>";
  for (const Hero& h : doc.Heroes) {
    std::string id = std::to_string(h.Id);
    legend << "<td bgcolor=\"" << colour[id] << "\">" << Html(speaker[id]) << (h.Type == 1 ? " (heroine)" : "")
           << "</td>";
  }
  for (std::size_t p = 0; p < paths.size(); ++p)
    legend << "<td><font color=\"" << kPathColours[p % std::size(kPathColours)] << "\">━ " << Html(paths[p].name)
           << "</font></td>";
  legend << "</tr></table>>";
  // The outer angle brackets mark the label as HTML-like, so it must stand without quotes. Names
  // inside have gone through Html rather than Escape.
  dot << "  label=" << legend.str() << ";\n}\n";
  return dot.str();
}

void WriteGraph(const std::string& dot, const std::string& file) {
  // A name without a dot, such as "graph", gives an empty extension and is refused below.
  std::string extension =
      file.substr(file.find_last_of('.') == std::string::npos ? file.size() : file.find_last_of('.') + 1);
  if (extension == "dot" || extension == "gv") {
    std::ofstream out(file, std::ios::binary);
    out << dot;
    if (!out) throw UsageError(file + ": cannot write the file");
    return;
  }
  if (extension != "svg" && extension != "png") throw UsageError(file + ": the graph is written as .svg, .png or .dot");

  // dot reads the graph from a file of its own; no shell is involved.
  std::string source = (std::filesystem::temp_directory_path() / "fablewick-graph-XXXXXX").string();
  // mkstemp writes the unique name into the string itself, so `source` afterwards holds the real
  // path for `dot` and for the removal.
  int fd = ::mkstemp(source.data());
  if (fd < 0) throw UsageError(std::string("graph: ") + std::strerror(errno));
  bool complete = ::write(fd, dot.data(), dot.size()) == static_cast<ssize_t>(dot.size());
  ::close(fd);
  std::string format = "-T" + extension, output = "-o" + file;
  char* argv[] = {const_cast<char*>("dot"), format.data(), output.data(), source.data(), nullptr};
  pid_t pid = -1;
  // posix_spawnp returns its error number instead of setting errno. An incomplete write is given
  // the same form, so both reach one check after the temporary file is removed.
  int rc = complete ? posix_spawnp(&pid, "dot", nullptr, nullptr, argv, environ) : EIO;
  int status = 0;
  // Waiting comes before the removal because `dot` is still reading the file. The wait resumes
  // when a signal interrupts it.
  if (rc == 0)
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  ::unlink(source.c_str());
  if (rc != 0) throw UsageError("graph: cannot run dot (" + std::string(std::strerror(rc)) + "); install graphviz");
  // An end by signal counts as a failure as well as a nonzero exit code.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw UsageError("graph: dot could not draw " + file);
}

}  // namespace fw::tool
