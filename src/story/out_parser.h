#pragma once
// The effect language of a step's `Out` text: "Class.Variable=Value" items separated by ";".
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_record.h"

namespace fw {

struct OutParserStruct {
  std::string ClassKey;
  std::string VarKey;
  std::string Action;  // "equal", "plus", "minus", "multiply" or "divide"
  std::string Value;   // without its operator
  bool operator==(const OutParserStruct&) const = default;
  FW_RECORD(OutParserStruct, ClassKey, VarKey, Action, Value)
};

class OutParser {
 public:
  explicit OutParser(std::string_view strOut);
  const std::vector<OutParserStruct>& getOutChanges() const { return responseList; }

  std::vector<OutParserStruct> responseList;
};

}  // namespace fw
