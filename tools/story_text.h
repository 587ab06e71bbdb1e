#pragma once
// The plain-text form of a series document (.fws): what a writer types in an editor, compiled to
// the document and written back from it. Decompiling a document and compiling the text gives the
// same bytes: whatever the friendly lines cannot say is carried by explicit field lines or a
// record's JSON, so no document loses anything on the way.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json_record.h"

namespace fw::tool {

// A mistake in the text, at its line and column (both from 1; columns count characters).
struct TextMistake {
  int line = 0;
  int column = 0;
  std::string message;
};

struct TextPlace {
  int line = 0;
  int column = 0;
};

struct CompiledSeries {
  std::string document;  // the series document as written to disk; empty when there are mistakes
  std::vector<TextMistake> mistakes;
  // Where each step and variable id is first written, so that what is said about a record of the
  // document can point at its text.
  std::map<int32_t, TextPlace> steps, variables;
  // Where a step's field line is first written: (step id, document field name, as "In").
  std::map<std::pair<int32_t, std::string>, TextPlace> fields;
};

CompiledSeries CompileSeriesText(std::string_view text);

// The text of a document. Throws UsageError when its top level is not the six record lists.
std::string DecompileSeries(const Json& document);

// A document as the sample library stores it: one record a line, records compact.
std::string WriteSeriesDocument(const Json& document);

}  // namespace fw::tool
