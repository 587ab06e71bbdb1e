#pragma once
// How a text breaks into lines and pages, shared by the window (which draws the lines) and the
// screens (which split a text too long for its panel into pages). The work is linear in the part
// of the text laid out and stops once the lines asked for are full, so no text, however long,
// holds up a frame.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/element.h"

namespace fw {

struct TextLine {
  std::size_t begin = 0, end = 0;  // bytes of the text, the break (space or line feed) left out
  float width = 0;
};

// A letter's width; the window measures it in its fonts.
using LetterWidth = std::function<float(uint32_t letter)>;

// The lines of `text` no wider than `wrap`, broken at spaces and line feeds; a word wider than a
// line is broken between letters. At most `maxLines` lines (0: all).
std::vector<TextLine> BreakTextLines(std::string_view text, float wrap, std::size_t maxLines, const LetterWidth& width);

// The sizes of the letters of a font, in reference pixels, for a style's size and weight. The
// window sets one with its fonts; without it, pages are estimated from the letter size.
class TextMetrics {
 public:
  virtual ~TextMetrics() = default;
  virtual float Advance(uint32_t letter, float fontSize, bool bold) = 0;
  virtual float LineHeight(float fontSize, bool bold) = 0;
};

// Where the first page of `text` ends when set in `style` in a box of `box` reference pixels
// (margins inside it): the byte offset just past its last line (text.size() when it all fits),
// at least one line's worth. `metrics` may be null (an estimate stands in).
std::size_t PageEnd(std::string_view text, const Text& style, Vec2 box, TextMetrics* metrics);
// The offset where the next page starts after a page that ended at `end` (the break skipped).
std::size_t NextPageStart(std::string_view text, std::size_t end);

}  // namespace fw
