#pragma once
// The steps a scripted reading plays, found by playing it offline with the real reader.
#include <cstdint>
#include <string>
#include <vector>

#include "wire/list_story.h"

namespace fw::tool {

// Plays DOC with the actions of ACTIONS (a "# coins N" line there gives the starting balance, else
// `coins`) and returns the ids of the steps played, in order. The reader plays several steps
// between two frames (steps that show nothing, a chosen answer); those are filled in along the
// document's followers. Throws UsageError for unreadable files and bad actions.
std::vector<int32_t> PlayedSteps(const std::string& documentPath, const ListStory& document,
                                 const std::string& actionsPath, int32_t coins);

}  // namespace fw::tool
