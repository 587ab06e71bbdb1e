#pragma once
// The naming rules of outfit variables: option values, hero names and outfit keys.
#include <cstdint>
#include <string>

#include "story/text_util.h"

namespace fw::outfit_names {

using story_text::Contains;

inline std::string RemoveAll(std::string text, const std::string& part) {
  if (part.empty()) return text;
  for (std::size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos))
    text.erase(pos, part.size());
  return text;
}

// All decimal digits of a text, in order: dress12 -> "12", emotion2face1 -> "21".
inline std::string Digits(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out.push_back(c);
  return out;
}

// The hero name of an outfit variable's Set: "OutfitGG" -> "GG".
inline std::string HeroName(const std::string& set) { return RemoveAll(set, "Outfit"); }

// Variable id in decimal followed directly by the option value.
inline std::string Key(int32_t varId, const std::string& value) { return std::to_string(varId) + value; }

inline bool IsLayerWord(const std::string& word) {
  return word == "face" || word == "emotion" || word == "decoration" || word == "dress" || word == "hair";
}

}  // namespace fw::outfit_names
