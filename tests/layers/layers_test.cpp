// The include graph keeps the layers of the source tree: a file includes only its own layer and
// the layers below it, folders of one layer never include each other in a circle, and the game
// server and the series checker see nothing of the reader's screens.
//
// The graph is the compiler's own: the dependencies ninja recorded for every object of the last
// build (`ninja -t deps`), so every form of include counts (angle brackets, relative paths, a
// header found through another's folder) and so does every header a header pulls in. A file's
// layer is the library its object was built into, from the CMake targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = fs::weakly_canonical(FW_SOURCE_DIR);
const fs::path kBuild = fs::weakly_canonical(FW_BINARY_DIR);

// Layers of the tree, lowest first. A layer may include layers of a lower rank, and layers of its
// own rank as long as no circle forms.
const std::map<std::string, int> kRank = {
    {"platform", 0}, {"wire", 1},        {"language", 2}, {"state", 3},    {"story", 4},
    {"server", 5},   {"assets", 6},      {"stage", 6},    {"dialogue", 6}, {"library", 7},
    {"rewards", 7},  {"diagnostics", 7}, {"screens", 8},  {"app", 8},      {"tools", 8},
};

// The layer of each library and program of the source tree. A new one must be placed here.
const std::map<std::string, std::string> kLayerOfTarget = {
    {"fw_platform", "platform"},
    {"fw_sdl", "platform"},
    {"fw_wire", "wire"},
    {"fw_story_language", "language"},
    {"fw_state", "state"},
    {"fw_story", "story"},
    {"fw_server", "server"},
    {"fw_assets", "assets"},
    {"fw_stage", "stage"},
    {"fw_dialogue", "dialogue"},
    {"fw_library", "library"},
    {"fw_rewards", "rewards"},
    {"fw_diagnostics", "diagnostics"},
    {"fw_screens", "screens"},
    {"fw_app", "app"},
    {"fablewick", "app"},
    {"make_demo_picture", "app"},
    {"fw_gameserver", "gameserver"},
    {"fablewick-server", "gameserver"},
    {"fw_story_check", "checker"},
    {"fw_story_tool", "tools"},
    {"fablewick-story", "tools"},
};

// The game server and the series checker link only the bottom of the tree (the server also runs
// the checker on what it imports).
const std::set<std::string> kPlainData = {"platform", "wire", "language"};

bool Allowed(const std::string& from, const std::string& to) {
  if (from == to) return true;
  if (from == "checker") return kPlainData.count(to) > 0;
  if (from == "gameserver") return kPlainData.count(to) > 0 || to == "checker";
  if (to == "gameserver") return false;
  if (to == "checker") return from == "tools";
  return kRank.at(to) <= kRank.at(from);
}

std::string Why(const std::string& from, const std::string& to) {
  if (from == "checker" || from == "gameserver")
    return from + " links only platform/, wire/ and the story language; move what it needs down into wire/";
  if (to == "gameserver" || to == "checker") return to + " is its own program's; nothing of the reader includes it";
  return from + " (layer " + std::to_string(kRank.at(from)) + ") may not include " + to + " (layer " +
         std::to_string(kRank.at(to)) + "); give " + from +
         " an interface that the higher class implements, or move "
         "the code";
}

// What the source tree's objects were compiled from and what they pulled in.
struct Graph {
  struct Object {
    std::string target;
    std::string source;                // relative to the source root
    std::vector<std::string> headers;  // relative to the source root (or "generated/..." of the build)
  };
  std::vector<Object> objects;
  std::string error;  // why there is no graph
};

std::string Run(const std::string& command, int& status) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  if (!pipe) {
    status = -1;
    return out;
  }
  char buf[1 << 16];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe.get())) > 0;) out.append(buf, n);
  status = pclose(pipe.release());
  return out;
}

// A path of the tree, relative to its root: "src/stage/narrative.h", "generated/platform/x.h";
// "" for a system header.
std::string TreePath(const std::string& path) {
  fs::path p = fs::weakly_canonical(fs::path(path).is_absolute() ? fs::path(path) : kBuild / path);
  for (const auto& [base, prefix] :
       {std::pair{kBuild / "src" / "generated", std::string("generated/")}, std::pair{kRoot, std::string()}}) {
    auto rel = p.lexically_relative(base);
    if (!rel.empty() && *rel.begin() != "..") return prefix + rel.generic_string();
  }
  return "";
}

const Graph& TheGraph() {
  static const Graph graph = [] {
    Graph g;
    if (!fs::exists(kBuild / "build.ninja")) {
      g.error = "the build folder " + kBuild.string() + " was not made with Ninja (cmake -G Ninja)";
      return g;
    }
    int status = 0;
    std::istringstream in(Run("'" FW_NINJA "' -C '" + kBuild.string() + "' -t deps 2>&1", status));
    if (status != 0) {
      g.error = "ninja -t deps failed";
      return g;
    }
    Graph::Object* at = nullptr;
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      if (line[0] != ' ') {
        // "<dir>/CMakeFiles/<target>.dir/<source>.o: #deps N, ..."
        at = nullptr;
        auto cm = line.find("CMakeFiles/");
        auto dir = line.find(".dir/", cm);
        if (cm == std::string::npos || dir == std::string::npos) continue;
        std::string folder = line.substr(0, cm);
        if (!folder.starts_with("src/") && !folder.starts_with("app/") && !folder.starts_with("gameserver/") &&
            !folder.starts_with("tools/"))
          continue;
        g.objects.push_back({line.substr(cm + 11, dir - cm - 11), "", {}});
        at = &g.objects.back();
        continue;
      }
      if (!at) continue;
      std::string path = TreePath(line.substr(line.find_first_not_of(' ')));
      if (path.empty()) continue;
      if (at->source.empty())
        at->source = path;  // the first dependency is the source itself
      else
        at->headers.push_back(path);
    }
    return g;
  }();
  return graph;
}

int Rank(const std::string& layer) { return kRank.count(layer) ? kRank.at(layer) : -1; }
std::string Folder(const std::string& path) { return fs::path(path).parent_path().generic_string(); }
std::string WithoutExtension(const std::string& path) { return fs::path(path).replace_extension().generic_string(); }

// The layer of every file of the tree: a source file is in its object's layer, a header in the
// layer of its own source file; a header with none is in a layer that all of its includers may
// include (its folder's if that is one of them, else the lowest), else in its folder's layer.
std::map<std::string, std::string> Layers(const Graph& g, std::string& unmapped) {
  std::map<std::string, std::string> of;
  for (const auto& o : g.objects) {
    auto it = kLayerOfTarget.find(o.target);
    if (it == kLayerOfTarget.end()) {
      unmapped += o.target + " (" + o.source + ") ";
      continue;
    }
    of[o.source] = it->second;
    of[WithoutExtension(o.source)] = it->second;
  }
  std::map<std::string, std::set<std::string>> includers;
  for (const auto& o : g.objects)
    if (of.count(o.source))
      for (const auto& h : o.headers) includers[h].insert(of[o.source]);
  for (const auto& [header, layers] : includers) {
    if (auto own = of.find(WithoutExtension(header)); own != of.end()) {
      of[header] = own->second;
      continue;
    }
    std::string folder = Folder(header);
    std::string own = folder.substr(folder.rfind('/') + 1);
    if (!kRank.count(own) && own != "gameserver") own = "";
    auto everyoneMay = [&](const std::string& candidate) {
      return std::all_of(layers.begin(), layers.end(), [&](const std::string& l) { return Allowed(l, candidate); });
    };
    // Its folder's layer when that fits (layers of one rank may include each other), else the
    // lowest that fits.
    std::string chosen;
    for (const std::string& l : layers)
      if (everyoneMay(l) && (chosen.empty() || l == own || (chosen != own && Rank(l) < Rank(chosen)))) chosen = l;
    of[header] = chosen.empty() ? own : chosen;
  }
  return of;
}

struct Include {
  std::string source, header, from, to;
};

std::vector<Include> Includes(std::string& problem) {
  const Graph& g = TheGraph();
  std::vector<Include> out;
  if (!g.error.empty()) {
    problem = g.error;
    return out;
  }
  std::string unmapped;
  auto layer = Layers(g, unmapped);
  if (!unmapped.empty()) problem = "targets without a layer (add them to kLayerOfTarget): " + unmapped;
  for (const auto& o : g.objects) {
    auto from = layer.find(o.source);
    if (from == layer.end()) continue;
    for (const auto& h : o.headers) {
      auto to = layer.find(h);
      if (to != layer.end() && !to->second.empty() && to->second != from->second)
        out.push_back({o.source, h, from->second, to->second});
    }
  }
  return out;
}

TEST(Layers, TheCompilersIncludeGraphIsThere) {
  std::string problem;
  auto includes = Includes(problem);
  if (!TheGraph().error.empty()) GTEST_SKIP() << TheGraph().error;
  EXPECT_EQ(problem, "");
  EXPECT_GT(TheGraph().objects.size(), 50u) << "build everything before the tests (ninja -C build)";
}

TEST(Layers, IncludesPointDown) {
  std::string problem;
  auto includes = Includes(problem);
  if (!TheGraph().error.empty()) GTEST_SKIP() << TheGraph().error;
  // One line per header and layer: a header that breaks the rule breaks it for every includer.
  std::map<std::string, std::string> wrong;
  for (const Include& inc : includes)
    if (!Allowed(inc.from, inc.to))
      wrong.try_emplace(inc.from + " " + inc.header,
                        inc.source + " pulls in " + inc.header + "  -- " + Why(inc.from, inc.to));
  std::string text;
  for (const auto& [key, line] : wrong) text += line + "\n";
  EXPECT_EQ(text, "") << "includes against the layers (top of src/CMakeLists.txt):\n" << text;
}

TEST(Layers, FoldersOfOneLayerDoNotIncludeEachOtherInACircle) {
  std::string problem;
  auto includes = Includes(problem);
  if (!TheGraph().error.empty()) GTEST_SKIP() << TheGraph().error;
  std::map<std::string, std::set<std::string>> edges;
  for (const Include& inc : includes)
    if (kRank.count(inc.from) && kRank.count(inc.to) && kRank.at(inc.from) == kRank.at(inc.to))
      edges[inc.from].insert(inc.to);
  // A depth-first walk; a layer met again on the current path closes a circle. Every path of
  // includes between two folders shows as an edge, so a circle here is a circle of includes.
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
  for (const auto& [layer, _] : edges)
    if (state[layer] == 0 && circle.empty()) visit(layer);
  EXPECT_EQ(circle, "") << "folders of one layer include each other in a circle: " << circle
                        << "; give one of them an interface the other implements";
}

}  // namespace
