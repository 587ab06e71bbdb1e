#pragma once
// Checks a series document the way a writer needs: broken references, the heroine, step types,
// names that the containment rules of conditions and effects would confuse, values that are not
// numbers, branch points that can find no way on, outfit keys, print notes, prices, and the shape
// of the step graph. The checker reports; it never changes what the reader does.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/json_record.h"
#include "wire/list_story.h"

namespace fw::tool {

struct Finding {
  std::string level;     // "error" or "warning"
  int32_t step = 0;      // step id; 0 for findings that are not about one step
  std::string message;   // what is wrong and what it breaks for the reader
  int32_t variable = 0;  // variable id for findings about a variable; 0 otherwise
  std::string rule;      // a short stable name of the rule, for editors and tests
  std::string fix;       // one line: what to change
  std::string series;    // in a book check, the series it is about: "series 102 (book1/series2.json)"
  FW_RECORD(Finding, level, step, message, variable, rule, fix, series)
};

std::vector<Finding> CheckDocument(const ListStory& document);
// Reads `json` into `document` as the reader does and checks it: number fields that are not whole
// numbers (errors: the reader reads 0), other values of the wrong type (warnings), then
// CheckDocument. The checker and the import both check this way.
std::vector<Finding> CheckDocumentJson(const Json& json, ListStory& document);
bool HasErrors(const std::vector<Finding>& findings);
// --strict: every warning becomes an error.
void MakeStrict(std::vector<Finding>& findings);
// "error step 12: ...; fix: ...", "warning variable 3: ..." or "error: ..." for the whole document;
// in a book check the series comes first: "error series 102 (book1/series2.json) step 12: ...".
std::string FormatFinding(const Finding& finding);

}  // namespace fw::tool
