/*
 * Reads JSON text in place, one value at a time, without building a tree; ParseJsonText is the
 * separate route that does build one. Callers Peek at the next value, then call the matching
 * reader, which advances p_ towards end_. Objects and arrays are opened and then stepped through
 * by NextKey or NextElement until these return false. That false means either a clean close or an
 * error, and the failed flag tells which. The reader is strict, and some valid input, such as very
 * deep nesting, is left to the tree reader.
 */
#include "platform/json_record.h"

#include <charconv>
#include <cmath>

#include "platform/hex.h"

namespace fw {

namespace json_detail {

void LogWrongType(std::string_view path, std::string_view expected, const Json& got) {
  LogWarning("JSON: " + std::string(path.empty() ? "<root>" : path) + ": expected " + std::string(expected) + ", got " +
             got.type_name());
}

// Skips white space but does not consume the value. Only the first byte is judged: "tru" reports
// kTrue, and Literal rejects it later.
TextReader::Kind TextReader::Peek() {
  SkipSpace();
  if (p_ == end_) return Kind::kOther;
  switch (*p_) {
    case '{':
      return Kind::kObject;
    case '[':
      return Kind::kArray;
    case '"':
      return Kind::kString;
    case 't':
      return Kind::kTrue;
    case 'f':
      return Kind::kFalse;
    case 'n':
      return Kind::kNull;
    default:
      return (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) ? Kind::kNumber : Kind::kOther;
  }
}

// Matches the word only. Whatever follows it, as the x in "nullx", is left for the next read to
// refuse.
bool TextReader::Literal(std::string_view word) {
  SkipSpace();
  if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return Fail();
  p_ += word.size();
  return true;
}

bool TextReader::ReadNull() { return Literal("null"); }

bool TextReader::ReadBool(bool& out) {
  switch (Peek()) {
    case Kind::kTrue:
      out = true;
      return Literal("true");
    case Kind::kFalse:
      out = false;
      return Literal("false");
    default:
      return Fail();
  }
}

namespace {

// Splits the code point into six-bit groups behind a lead byte: U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of the well-formed UTF-8 sequence that starts at p (a byte >= 0x80), 0 if there is none.
std::size_t Utf8Length(const unsigned char* p, const unsigned char* end) {
  auto in = [&](std::size_t k, unsigned lo, unsigned hi) { return p + k < end && p[k] >= lo && p[k] <= hi; };
  const unsigned c = p[0];
  // C0 and C1 could only begin overlong forms, so two-byte leads start at C2.
  if (c >= 0xC2 && c <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  // A second byte below A0 would be an overlong form of a two-byte character; F0 has the same
  // guard at 90.
  if (c == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  // Stopping at 9F shuts out the surrogates U+D800 to U+DFFF.
  if (c == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (c == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  // Stopping at 8F keeps the code point at or below U+10FFFF.
  if (c == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  return 0;
}

}  // namespace

// Expects p_ on the opening quote, as it skips no white space itself; Peek and NextItem do that
// for their callers. On failure out may hold part of the string.
bool TextReader::ReadString(std::string& out) {
  out.clear();
  if (p_ == end_ || *p_ != '"') return Fail();
  ++p_;
  for (;;) {
    // The plain run up to the next quote, escape, control or non-ASCII byte, appended at once.
    const char* run = p_;
    while (p_ != end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++p_;
    }
    out.append(run, p_);
    if (p_ == end_) return Fail();
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      return true;
    }
    // JSON allows control characters in strings only as escapes.
    if (c < 0x20) return Fail();
    if (c >= 0x80) {
      std::size_t n =
          Utf8Length(reinterpret_cast<const unsigned char*>(p_), reinterpret_cast<const unsigned char*>(end_));
      if (n == 0) return Fail();
      out.append(p_, n);
      p_ += n;
      continue;
    }
    // An escape.
    if (++p_ == end_) return Fail();
    char e = *p_++;
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        // Reads four hex digits and moves p_ only when all of them are valid.
        auto hex4 = [this](uint32_t& v) {
          if (end_ - p_ < 4) return false;
          v = 0;
          for (int k = 0; k < 4; ++k) {
            int d = HexDigit(p_[k]);
            if (d < 0) return false;
            v = v * 16 + static_cast<uint32_t>(d);
          }
          p_ += 4;
          return true;
        };
        uint32_t cp = 0;
        if (!hex4(cp)) return Fail();
        // A low surrogate has no meaning without a high one before it.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return Fail();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          uint32_t low = 0;
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return Fail();
          p_ += 2;
          if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return Fail();
          // Joins the ten payload bits of each half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
          // 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(out, cp);
        break;
      }
      default:
        return Fail();
    }
  }
}

// Walks the JSON grammar first and converts afterwards, since from_chars alone would accept forms
// JSON forbids, such as "01" or "1.".
bool TextReader::ReadNumber(Number& out) {
  SkipSpace();
  const char* start = p_;
  auto digit = [this] { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; };
  bool negative = false;
  if (p_ != end_ && *p_ == '-') {
    negative = true;
    ++p_;
  }
  if (!digit()) return Fail();
  // A leading zero stands alone: "012" stops after the 0, leaving "12" for the next read to
  // refuse.
  if (*p_ == '0') {
    ++p_;
  } else {
    while (digit()) ++p_;
  }
  bool isFloat = false;
  if (p_ != end_ && *p_ == '.') {
    isFloat = true;
    ++p_;
    if (!digit()) return Fail();
    while (digit()) ++p_;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    isFloat = true;
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (!digit()) return Fail();
    while (digit()) ++p_;
  }
  if (!isFloat) {
    // An integer that does not fit 64 bits is a float to the tree reader; left to it.
    if (negative) {
      auto [end, ec] = std::from_chars(start, p_, out.i);
      if (ec != std::errc() || end != p_) return Fail();
      out.type = Number::kSigned;
    } else {
      auto [end, ec] = std::from_chars(start, p_, out.u);
      if (ec != std::errc() || end != p_) return Fail();
      out.type = Number::kUnsigned;
    }
    return true;
  }
  auto [end, ec] = std::from_chars(start, p_, out.f);
  // Values beyond a float's range, and conversions that stop short of the scanned text, fail.
  if (ec != std::errc() || end != p_ || !std::isfinite(out.f)) return Fail();
  out.type = Number::kFloat;
  return true;
}

bool TextReader::Open(char open) {
  SkipSpace();
  if (p_ == end_ || *p_ != open) return Fail();
  ++p_;
  first_ = true;
  return true;
}

// Steps to the next item, consuming the comma before every item but the first. In "[1,]" the comma
// is taken and true returned, so the value read that follows must reject the bracket.
bool TextReader::NextItem(char close) {
  SkipSpace();
  if (p_ == end_) return Fail();
  if (*p_ == close) {
    ++p_;
    // One flag serves all nesting levels. A container that closes was itself an item of its
    // parent, so the parent must now see a comma: in "[[],1]" the inner close leaves first_ false
    // for the outer array.
    first_ = false;
    return false;
  }
  if (!first_) {
    if (*p_ != ',') return Fail();
    ++p_;
    SkipSpace();
  }
  first_ = false;
  return true;
}

bool TextReader::NextKey(std::string& key) {
  if (!NextItem('}')) return false;
  // A key that fails to read also returns false, so loops over keys must check failed afterwards.
  if (!ReadString(key)) return false;
  SkipSpace();
  if (p_ == end_ || *p_ != ':') return Fail();
  ++p_;
  return true;
}

bool TextReader::SkipValue(int depth) {
  // Deep nesting is left to the tree reader.
  if (depth > 256) return Fail();
  std::string scratch;
  switch (Peek()) {
    case Kind::kObject:
      if (!BeginObject()) return false;
      while (NextKey(scratch))
        if (!SkipValue(depth + 1)) return false;
      // The loop also ends on an error, so the flag decides the result.
      return !failed;
    case Kind::kArray:
      if (!BeginArray()) return false;
      while (NextElement())
        if (!SkipValue(depth + 1)) return false;
      return !failed;
    case Kind::kString:
      return ReadString(scratch);
    case Kind::kNumber: {
      Number n;
      return ReadNumber(n);
    }
    case Kind::kTrue:
      return Literal("true");
    case Kind::kFalse:
      return Literal("false");
    case Kind::kNull:
      return Literal("null");
    default:
      return Fail();
  }
}

// The view points into the source text, without surrounding white space, and is valid only while
// that text lives. Skipping the value also checks its syntax.
bool TextReader::RawValue(std::string_view& out) {
  SkipSpace();
  const char* start = p_;
  if (!SkipValue()) return false;
  out = std::string_view(start, static_cast<std::size_t>(p_ - start));
  return true;
}

// Lets a caller detect leftover text after the top-level value.
bool TextReader::AtEnd() {
  SkipSpace();
  return p_ == end_;
}

}  // namespace json_detail

std::optional<Json> ParseJsonText(std::string_view text) {
  // With exceptions off, the library reports malformed text as a discarded value. The warning
  // quotes at most 80 bytes of it.
  Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) {
    std::string head(text.substr(0, 80));
    LogWarning("JSON: malformed text: " + head);
    return std::nullopt;
  }
  return j;
}

}  // namespace fw
