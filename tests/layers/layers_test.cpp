// The include graph keeps the layers of the source tree: a file includes only its own layer and
// the layers below it, folders of one layer never include each other in a circle, and the game
// server and the series checker see nothing of the reader's screens.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = FW_SOURCE_DIR;

// Units of the tree, lowest first. A unit may include units of a lower rank, and units of its own
// rank as long as no circle forms.
const std::map<std::string, int> kRank = {
    {"platform", 0}, {"wire", 1},        {"language", 2}, {"state", 3},    {"story", 4},
    {"server", 5},   {"assets", 6},      {"stage", 6},    {"dialogue", 6}, {"library", 7},
    {"rewards", 7},  {"diagnostics", 7}, {"screens", 8},  {"app", 8},      {"tools", 8},
};

// Units whose programs link only the bottom of the tree: the game server and the series checker.
const std::set<std::string> kPlainDataOnly = {"gameserver", "checker"};
const std::set<std::string> kPlainData = {"platform", "wire", "language"};

bool IsLanguageFile(const std::string& stem) {
  return stem == "conditions" || stem == "out_parser" || stem == "text_util";
}

bool IsCheckerFile(const std::string& stem) {
  return stem == "story_check" || stem == "story_tool_io" || stem == "story_generate" || stem == "story_carry";
}

// The unit of a file (relative to the source root), or "" when the rules do not cover it.
std::string UnitOf(const fs::path& rel) {
  auto it = rel.begin();
  if (it == rel.end()) return "";
  std::string top = it->string();
  std::string stem = rel.stem().string();
  if (top == "app") return "app";
  if (top == "gameserver") return "gameserver";
  if (top == "tools") return IsCheckerFile(stem) ? "checker" : "tools";
  if (top != "src" || ++it == rel.end()) return "";
  std::string folder = it->string();
  if (folder == "story" && IsLanguageFile(stem)) return "language";
  return kRank.count(folder) ? folder : "";
}

// The unit an include names ("story/conditions.h" -> "language"), or "" for a local include.
std::string UnitOfInclude(const std::string& include) {
  auto slash = include.find('/');
  if (slash == std::string::npos) return "";
  std::string folder = include.substr(0, slash);
  std::string stem = fs::path(include).stem().string();
  if (folder == "story" && IsLanguageFile(stem)) return "language";
  return kRank.count(folder) ? folder : "";
}

struct Include {
  std::string file;  // relative to the source root
  std::string header;
  std::string from, to;  // units
};

std::vector<Include> ScanIncludes() {
  static const std::regex kInclude(R"re(^\s*#\s*include\s+"([^"]+)")re");
  std::vector<Include> out;
  for (const char* top : {"src", "app", "gameserver", "tools"}) {
    for (const auto& entry : fs::recursive_directory_iterator(kRoot / top)) {
      if (!entry.is_regular_file()) continue;
      auto ext = entry.path().extension();
      if (ext != ".h" && ext != ".cpp") continue;
      fs::path rel = fs::relative(entry.path(), kRoot);
      std::string from = UnitOf(rel);
      if (from.empty()) continue;
      std::ifstream in(entry.path());
      std::string line;
      std::smatch m;
      while (std::getline(in, line)) {
        if (!std::regex_search(line, m, kInclude)) continue;
        std::string to = UnitOfInclude(m[1]);
        if (!to.empty() && to != from) out.push_back({rel.generic_string(), m[1], from, to});
      }
    }
  }
  return out;
}

std::string Why(const Include& inc) {
  if (kPlainDataOnly.count(inc.from))
    return inc.from + " links only platform/, wire/ and the story language; move what it needs down into wire/";
  return inc.from + " (layer " + std::to_string(kRank.at(inc.from)) + ") may not include " + inc.to + " (layer " +
         std::to_string(kRank.at(inc.to)) + "); give " + inc.from +
         " an interface that the higher class implements, or move the code";
}

bool Allowed(const Include& inc) {
  if (kPlainDataOnly.count(inc.from)) return kPlainData.count(inc.to) > 0;
  return kRank.at(inc.to) <= kRank.at(inc.from);
}

TEST(Layers, IncludesPointDown) {
  std::ostringstream wrong;
  for (const Include& inc : ScanIncludes())
    if (!Allowed(inc)) wrong << inc.file << ": " << inc.header << "  -- " << Why(inc) << "\n";
  EXPECT_EQ(wrong.str(), "") << "includes against the layers (top of src/CMakeLists.txt):\n" << wrong.str();
}

TEST(Layers, FoldersOfOneLayerDoNotIncludeEachOtherInACircle) {
  std::map<std::string, std::set<std::string>> edges;
  for (const Include& inc : ScanIncludes())
    if (kRank.count(inc.from) && kRank.at(inc.from) == kRank.at(inc.to)) edges[inc.from].insert(inc.to);
  // A depth-first walk; a unit met again on the current path closes a circle.
  std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
  std::vector<std::string> path;
  std::string circle;
  std::function<void(const std::string&)> visit = [&](const std::string& u) {
    state[u] = 1;
    path.push_back(u);
    for (const std::string& v : edges[u]) {
      if (!circle.empty()) break;
      if (state[v] == 1) {
        for (auto it = std::find(path.begin(), path.end(), v); it != path.end(); ++it) circle += *it + " -> ";
        circle += v;
      } else if (state[v] == 0) {
        visit(v);
      }
    }
    path.pop_back();
    state[u] = 2;
  };
  for (const auto& [unit, _] : edges)
    if (state[unit] == 0 && circle.empty()) visit(unit);
  EXPECT_EQ(circle, "") << "folders of one layer include each other in a circle: " << circle
                        << "; give one of them an interface the other implements";
}

}  // namespace
