/*
 * Works on text byte by byte and keeps no state between calls. Removal is replacement by an empty
 * text, and white-space trimming is character trimming with a fixed set. SplitPrintNote combines
 * these helpers: it cuts out the note first, then removes that note from the whole text to get the
 * rest.
 */
#include "story/text_util.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <vector>

#include "platform/decimal.h"

namespace fw::story_text {

// Signs and separators are dropped as well, so "-12" gives "12".
std::string Digits(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out.push_back(c);
  return out;
}

std::optional<int32_t> ParseInt(std::string_view text) { return ParseDecimal32(text); }

std::string RemoveAll(std::string text, std::string_view part) { return ReplaceAll(std::move(text), part, ""); }

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // An empty `from` would match at `pos` without moving it, and the loop would never end.
  // SplitPrintNote relies on this guard when a note trims down to nothing.
  if (from.empty()) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out.append(to);
    // Searching resumes behind the match in the source, so inserted text is not searched again:
    // "aaa" with "aa" to "a" gives "aa".
    pos = hit + from.size();
  }
  out.append(text, pos, std::string::npos);
  return out;
}

std::string TrimChars(std::string_view text, std::string_view chars) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && chars.find(text[begin]) != std::string_view::npos) ++begin;
  while (end > begin && chars.find(text[end - 1]) != std::string_view::npos) --end;
  return std::string(text.substr(begin, end - begin));
}

// Matches whole entries because Cyrillic letters share UTF-8 bytes, and trimming single bytes
// could cut a character in half. A length of 0 ends each loop.
std::string TrimLetters(std::string_view text, const std::string* letters, std::size_t count) {
  auto startsWithLetter = [&](std::string_view t) -> std::size_t {
    for (std::size_t i = 0; i < count; ++i)
      if (!letters[i].empty() && t.starts_with(letters[i])) return letters[i].size();
    return 0;
  };
  auto endsWithLetter = [&](std::string_view t) -> std::size_t {
    for (std::size_t i = 0; i < count; ++i)
      if (!letters[i].empty() && t.ends_with(letters[i])) return letters[i].size();
    return 0;
  };
  while (std::size_t n = startsWithLetter(text)) text.remove_prefix(n);
  while (std::size_t n = endsWithLetter(text)) text.remove_suffix(n);
  return std::string(text);
}

std::string TrimSpace(std::string_view text) { return TrimChars(text, " \t\n\r\v\f"); }

const std::array<std::string, 66> kCyrillicLetters = {
    "А", "Б", "В", "Г", "Д", "Е", "Ё", "Ж", "З", "И", "Й", "К", "Л", "М", "Н", "О", "П", "Р", "С", "Т", "У", "Ф",
    "Х", "Ц", "Ч", "Ш", "Щ", "Ъ", "Ы", "Ь", "Э", "Ю", "Я", "а", "б", "в", "г", "д", "е", "ё", "ж", "з", "и", "й",
    "к", "л", "м", "н", "о", "п", "р", "с", "т", "у", "ф", "х", "ц", "ч", "ш", "щ", "ъ", "ы", "ь", "э", "ю", "я"};

std::optional<PrintNote> SplitPrintNote(std::string_view out, std::string_view trim) {
  static constexpr std::string_view kOpen = "print(";
  static constexpr std::string_view kClose = "\")";
  std::size_t open = out.find(kOpen);
  std::size_t close = out.rfind(kClose);
  // An equal position passes and gives an empty note; a smaller one would make the unsigned length
  // below wrap around.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open + kOpen.size())
    return std::nullopt;
  std::size_t begin = open + kOpen.size();
  PrintNote split;
  split.note = TrimChars(RemoveAll(std::string(out.substr(begin, close - begin)), kOpen), trim);
  std::string rest = RemoveAll(RemoveAll(std::string(out), split.note), kOpen);
  rest = TrimLetters(rest, kCyrillicLetters.data(), kCyrillicLetters.size());
  split.rest = TrimChars(rest, trim);
  return split;
}

std::size_t EditDistanceIgnoringCase(std::string_view a, std::string_view b) {
  // The cast matters: std::tolower is undefined for negative values, which UTF-8 bytes can be
  // where char is signed.
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  // One row replaces the full table: before pass i, row[j] is the distance from the first i - 1
  // bytes of `a` to the first j of `b`. For "ab" and "B" it goes from 0,1 to 1,1 to 2,1, so the
  // result is 1.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saves the old value before it is overwritten, as the next column needs it as its diagonal.
      std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

}  // namespace fw::story_text
