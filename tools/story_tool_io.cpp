#include "story_tool_io.h"

#include <fstream>
#include <sstream>

namespace fw::tool {

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError(path + ": cannot read the file");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Json ReadJsonFile(const std::string& path) {
  std::string text = ReadTextFile(path);
  JsonResult parsed = ReadJson(text);
  if (!parsed.value) throw UsageError(path + ": malformed JSON: " + parsed.error);
  return std::move(*parsed.value);
}

std::vector<std::string> SplitList(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      if (i > start) out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace fw::tool
