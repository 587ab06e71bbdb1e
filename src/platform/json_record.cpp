#include "platform/json_record.h"

namespace fw {

namespace json_detail {

void LogWrongType(std::string_view path, std::string_view expected, const Json& got) {
  LogWarning("JSON: " + std::string(path.empty() ? "<root>" : path) + ": expected " + std::string(expected) + ", got " +
             got.type_name());
}

}  // namespace json_detail

std::optional<Json> ParseJsonText(std::string_view text) {
  Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) {
    std::string head(text.substr(0, 80));
    LogWarning("JSON: malformed text: " + head);
    return std::nullopt;
  }
  return j;
}

}  // namespace fw
