#pragma once
// Small text helpers shared by the condition and effect languages. Story values are text;
// numbers are decimal integers read when needed.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fw::story_text {

inline bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Every decimal digit of the text, in order, joined ("a1b2" -> "12", "ab" -> "").
std::string Digits(std::string_view text);

// A decimal int32 as the game server reads one (platform/decimal.h): "-12" and "7", never "+3",
// " 7", "07" or "-0"; nullopt for anything else, the empty text included.
std::optional<int32_t> ParseInt(std::string_view text);
// The same with 0 for anything that is not a decimal int32 (arithmetic on story values).
inline int32_t IntOrZero(std::string_view text) { return ParseInt(text).value_or(0); }

// Removes every occurrence of `part` (nothing when `part` is empty).
std::string RemoveAll(std::string text, std::string_view part);
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);

// Trims, from both ends, the characters (single bytes) of `chars`.
std::string TrimChars(std::string_view text, std::string_view chars);
// Trims, from both ends, whole UTF-8 sequences that are among `letters` (each entry one character).
std::string TrimLetters(std::string_view text, const std::string* letters, std::size_t count);
// Trims ASCII white space from both ends.
std::string TrimSpace(std::string_view text);

// The edits (a byte put in, taken out or changed) that turn one text into the other, ASCII letters
// compared without case: how near a mistyped name is to a known one.
std::size_t EditDistanceIgnoringCase(std::string_view a, std::string_view b);

// The Russian letters, upper and lower case, one per entry.
extern const std::array<std::string, 66> kCyrillicLetters;

// An effect text's print note `print("...")` and what is left of the text around it.
struct PrintNote {
  std::string note;  // without the opener, the closing quote and the `trim` characters at its ends
  std::string rest;  // the text without the note and the opener, trimmed of Russian letters and `trim`
};
// nullopt when the text holds no complete note (an opener before a closing `")`).
std::optional<PrintNote> SplitPrintNote(std::string_view out, std::string_view trim);

}  // namespace fw::story_text
