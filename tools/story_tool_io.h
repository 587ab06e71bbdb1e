#pragma once
// Input helpers of the authoring tool: every failure is a one-line message naming the file or the
// argument, turned into exit status 2 by main.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/json_record.h"

namespace fw::tool {

// Bad input: a missing file, malformed JSON, an unknown option or action.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string ReadTextFile(const std::string& path);  // throws UsageError
Json ReadJsonFile(const std::string& path);         // throws UsageError

// Reads a record leniently; the lines the reader logs about wrong types are returned.
template <class T>
T ReadRecordFile(const std::string& path, std::vector<std::string>* complaints = nullptr) {
  Json j = ReadJsonFile(path);
  LogCapture capture;
  T out{};
  FromJson(j, out);
  if (complaints) *complaints = capture.Lines();
  return out;
}

std::vector<std::string> SplitList(const std::string& text, char separator);

// The balance a path file asks for with a line "# coins N", if it has one (the last one counts).
std::optional<int32_t> CoinsLine(const std::string& actions);

}  // namespace fw::tool
