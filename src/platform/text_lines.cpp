#include "platform/text_lines.h"

#include <algorithm>
#include <cmath>

namespace fw {

namespace {

// The code point at p (advancing p); a byte that starts no sequence stands for itself.
uint32_t NextLetter(std::string_view text, std::size_t& p) {
  const auto c = static_cast<unsigned char>(text[p++]);
  if (c < 0x80) return c;
  int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  uint32_t cp = more == 3 ? c & 0x07 : more == 2 ? c & 0x0F : c & 0x1F;
  while (more-- > 0 && p < text.size() && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80)
    cp = (cp << 6) | (static_cast<unsigned char>(text[p++]) & 0x3F);
  return cp;
}

}  // namespace

std::vector<TextLine> BreakTextLines(std::string_view text, float wrap, std::size_t maxLines,
                                     const LetterWidth& width) {
  std::vector<TextLine> lines;
  const float space = width(' ');
  std::size_t p = 0;  // the next word
  std::size_t lineBegin = 0, lineEnd = 0;
  float lineWidth = 0;
  bool lineHasWord = false;
  // Ends the line being filled; true when no more lines are wanted.
  auto close = [&](std::size_t next) {
    lines.push_back({lineBegin, lineEnd, lineWidth});
    lineBegin = lineEnd = next;
    lineWidth = 0;
    lineHasWord = false;
    return maxLines > 0 && lines.size() >= maxLines;
  };
  for (;;) {
    // The word at p: letters up to a space, a line feed or the end, measured only while it fits.
    const float before = lineHasWord ? lineWidth + space : 0;
    float wordWidth = 0;
    std::size_t q = p;
    bool fits = true;
    while (q < text.size() && text[q] != ' ' && text[q] != '\n') {
      std::size_t next = q;
      const float w = width(NextLetter(text, next));
      if (before + wordWidth + w > wrap && (lineHasWord || wordWidth > 0)) {
        fits = false;
        break;
      }
      wordWidth += w;
      q = next;
    }
    if (!fits && lineHasWord) {
      // The word starts the next line (and is measured again there, at most one line's worth).
      if (close(p)) return lines;
      continue;
    }
    if (!fits) {
      // A word wider than a line alone: broken between letters, the rest on the next line.
      lineEnd = q;
      lineWidth = wordWidth;
      if (close(q)) return lines;
      p = q;
      continue;
    }
    lineWidth = before + wordWidth;
    lineHasWord = true;
    lineEnd = q;
    if (q >= text.size()) {
      close(q);
      return lines;
    }
    p = q + 1;  // past the space or the line feed
    if (text[q] == '\n' && close(p)) return lines;
  }
}

std::size_t PageEnd(std::string_view text, const Text& style, Vec2 box, TextMetrics* metrics) {
  const float wrap = box.x - style.marginLeft - style.marginRight;
  const float height = box.y - style.marginTop - style.marginBottom;
  const float size = std::max(1.0f, style.fontSize);
  // A little room kept on each line and between lines: the window lays the page out again with
  // kerning and at its own scale.
  const float wrapKept = std::max(1.0f, wrap * 0.96f);
  const float lineHeight = metrics ? metrics->LineHeight(size, style.bold) : size * 1.25f;
  const std::size_t lines = std::max<std::size_t>(
      1, lineHeight > 0 ? static_cast<std::size_t>(std::floor(height / (lineHeight * 1.02f))) : 1);
  LetterWidth width = [&](uint32_t letter) {
    if (metrics) return metrics->Advance(letter, size, style.bold);
    return size * (letter == ' ' ? 0.3f : 0.55f);
  };
  std::vector<TextLine> laid = BreakTextLines(text, wrapKept, lines + 1, width);
  if (laid.size() <= lines) return text.size();
  // The page ends with its last line (the break after it belongs to neither page).
  return laid[lines - 1].end > 0 ? laid[lines - 1].end : laid[lines].begin;
}

std::size_t NextPageStart(std::string_view text, std::size_t end) {
  while (end < text.size() && (text[end] == ' ' || text[end] == '\n')) ++end;
  return end;
}

}  // namespace fw
