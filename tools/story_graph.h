#pragma once
// The series as a graph for writers: steps as nodes shaped by type with their first words,
// speakers in colour, conditions and prices on the edges, unreachable steps and dead ends marked,
// and the paths of scripted readings drawn over it. Drawn by Graphviz.
#include <cstdint>
#include <string>
#include <vector>

#include "wire/list_story.h"

namespace fw::tool {

struct GraphPath {
  std::string name;            // shown in the legend (the actions file)
  std::vector<int32_t> steps;  // the steps played, in order
};

// The graph in Graphviz's DOT language; one node per step, nothing else.
std::string GraphDot(const ListStory& document, const std::vector<GraphPath>& paths = {});

// Writes the graph to `file`: SVG or PNG by its extension (drawn by the `dot` program), DOT text
// for .dot and .gv. Throws UsageError for another extension or when `dot` fails.
void WriteGraph(const std::string& dot, const std::string& file);

}  // namespace fw::tool
