#pragma once
// Checks a series document the way a writer needs: broken references, the heroine, step types,
// conditions the reader would not understand, and the shape of the step graph.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/json_record.h"
#include "wire/list_story.h"

namespace fw::tool {

struct Finding {
  std::string level;  // "error" or "warning"
  int32_t step = 0;   // step id; 0 for findings about the whole document
  std::string message;
  FW_RECORD(Finding, level, step, message)
};

std::vector<Finding> CheckDocument(const ListStory& document);
bool HasErrors(const std::vector<Finding>& findings);
// "error step 12: ..." or "warning: ..." for a finding without a step.
std::string FormatFinding(const Finding& finding);

}  // namespace fw::tool
