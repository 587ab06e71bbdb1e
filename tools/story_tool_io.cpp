/*
 * Loads whole files and splits small texts for the tool. JSON loading goes through the plain file
 * read, so both failures surface as UsageError with the path in front.
 */
#include "story_tool_io.h"

#include <fstream>
#include <sstream>

#include "story/text_util.h"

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

std::optional<int32_t> CoinsLine(const std::string& actions) {
  std::optional<int32_t> coins;
  std::istringstream lines(actions);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("# coins ")) {
      // The prefix is eight characters, so "# coins 50" leaves "50". A bad number throws even if a
      // later line is valid.
      auto n = story_text::ParseInt(story_text::TrimSpace(line.substr(8)));
      if (!n) throw UsageError("\"" + line + "\": the balance is not a number");
      coins = *n;
    }
  return coins;
}

std::vector<std::string> SplitList(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The extra pass at text.size() closes the last piece. Empty pieces are dropped: "a,,b," split
  // at ',' gives "a" and "b".
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      if (i > start) out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace fw::tool
