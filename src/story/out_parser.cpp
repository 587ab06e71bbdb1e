/*
 * Splits a step's effect text into records of class, variable, action and value, kept in text
 * order for StoryTale::_Out to apply; an item without a dot, or without an equals sign after it,
 * is dropped silently.
 */
#include "story/out_parser.h"

#include "story/text_util.h"

namespace fw {

OutParser::OutParser(std::string_view strOut) {
  std::string text = story_text::TrimSpace(strOut);
  if (text.empty()) return;
  std::size_t pos = 0;
  // After the last item pos becomes size() + 1, which ends the loop; a trailing ";" leaves it at
  // size(), giving one empty piece that is skipped.
  while (pos <= text.size()) {
    std::size_t semi = text.find(';', pos);
    std::size_t end = semi == std::string::npos ? text.size() : semi;
    std::string_view piece(text.data() + pos, end - pos);
    pos = end + 1;
    if (piece.empty()) continue;

    std::size_t dot = piece.find('.');
    if (dot == std::string_view::npos) continue;
    std::string_view rest = piece.substr(dot + 1);
    // Anything from a second dot on is cut, so "Stats.a=+1.5" yields plus with "1".
    std::size_t secondDot = rest.find('.');
    if (secondDot != std::string_view::npos) rest = rest.substr(0, secondDot);
    std::size_t eq = rest.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view value = rest.substr(eq + 1);
    std::size_t nextEq = value.find('=');
    if (nextEq != std::string_view::npos) value = value.substr(0, nextEq);

    OutParserStruct effect;
    effect.ClassKey = std::string(piece.substr(0, dot));
    effect.VarKey = std::string(rest.substr(0, eq));
    effect.Action = "equal";
    if (!value.empty()) {
      switch (value.front()) {
        case '/':
          effect.Action = "divide";
          break;
        case '*':
          effect.Action = "multiply";
          break;
        case '+':
          effect.Action = "plus";
          break;
        case '-':
          effect.Action = "minus";
          break;
        default:
          break;
      }
      // A leading sign is an operator, not part of the number: "=-5" becomes minus with "5".
      if (effect.Action != "equal") value.remove_prefix(1);
    }
    effect.Value = std::string(value);
    responseList.push_back(std::move(effect));
  }
}

}  // namespace fw
