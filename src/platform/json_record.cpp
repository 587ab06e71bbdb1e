/*
 * Holds two readers of JSON text that share one string scanner and one number scanner, so both
 * accept the same strings and numbers. The pull reader walks the text value by value for the
 * one-pass read and reports a fault only as a sticky `failed` flag. The tree parser builds a Json
 * value and says where and why the text is wrong. Because a failed pull read is repeated through
 * the tree parser, the first may refuse text freely but must not accept what the second refuses.
 * Both stop at the same nesting depth.
 */
#include "platform/json_record.h"

#include <charconv>
#include <cmath>

#include "platform/hex.h"

namespace fw {

namespace json_detail {

// An empty path means the value at the root. A wrong type inside a list reads like "JSON:
// Items[2].Id: expected integer, got string"; an integer outside the field's range still shows
// "got number", since type_name() knows no finer kind.
void LogWrongType(std::string_view path, std::string_view expected, const Json& got) {
  LogWarning("JSON: " + std::string(path.empty() ? "<root>" : path) + ": expected " + std::string(expected) + ", got " +
             got.type_name());
}

// Decides from the first character alone and consumes only white space, so it can be called
// repeatedly. kTrue therefore means just "starts with t"; the read that follows checks the rest.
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

// The length is compared first so the view never reaches past end_. What follows the word is not
// looked at: "nullx" passes here and fails at the next NextItem or AtEnd, where the x is neither
// separator, close nor end.
bool TextReader::Literal(std::string_view word) {
  SkipSpace();
  if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return Fail();
  p_ += word.size();
  return true;
}

bool TextReader::ReadNull() { return Literal("null"); }

// `out` is set before the word is verified, so after a false return its content means nothing; the
// caller starts again from a default record.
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

// Expects a code point up to 0x10FFFF that is no surrogate; ScanString sorts those out beforehand.
// Each byte after the first carries six bits: 0x20AC becomes E2 82 AC.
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
  // Tests the bound before reading, so a sequence cut off by the end of the text counts as
  // malformed instead of being read past.
  auto in = [&](std::size_t k, unsigned lo, unsigned hi) { return p + k < end && p[k] >= lo && p[k] <= hi; };
  const unsigned c = p[0];
  // C0 and C1 are absent because they could only encode ASCII in two bytes. The narrowed
  // second-byte ranges below serve the same strictness: E0 and F0 exclude overlong forms, ED
  // excludes surrogates (from D800), and F4 excludes values above 10FFFF.
  if (c >= 0xC2 && c <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (c == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (c == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (c == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (c == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  return 0;
}

// A JSON string from the opening quote at p to past its closing quote, unescaped into out;
// nullptr when well-formed, else what is wrong (p is left at the fault).
const char* ScanString(const char*& p, const char* end, std::string& out) {
  // Clearing first lets callers reuse one buffer, even one that was moved from. On a fault it
  // holds the part read so far.
  out.clear();
  if (p == end || *p != '"') return "expected a string in double quotes";
  ++p;
  for (;;) {
    // The plain run up to the next quote, escape, control or non-ASCII byte, appended at once.
    const char* run = p;
    while (p != end) {
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++p;
    }
    out.append(run, p);
    if (p == end) return "the string is not closed";
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      ++p;
      return nullptr;
    }
    if (c < 0x20) return "a control character in a string (write it as an escape)";
    if (c >= 0x80) {
      std::size_t n =
          Utf8Length(reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(end));
      if (n == 0) return "a byte that is not UTF-8 in a string";
      out.append(p, n);
      p += n;
      continue;
    }
    // An escape.
    const char* escape = p;
    // A backslash as the last character would otherwise make the next line read past the end.
    if (++p == end) return "the string is not closed";
    char e = *p++;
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
        // Moves p only when all four digits are good. The callers still reset p to the backslash
        // on failure, so the reported position is the start of the escape.
        auto hex4 = [&p, end](uint32_t& v) {
          if (end - p < 4) return false;
          v = 0;
          for (int k = 0; k < 4; ++k) {
            int d = HexDigit(p[k]);
            if (d < 0) return false;
            v = v * 16 + static_cast<uint32_t>(d);
          }
          p += 4;
          return true;
        };
        uint32_t cp = 0;
        if (!hex4(cp)) {
          p = escape;
          return "expected four hexadecimal digits after \\u";
        }
        // A low half may only appear straight after a high one, where the branch below consumes
        // it; met here it has no partner.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          p = escape;
          return "a lone low surrogate escape";
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          uint32_t low = 0;
          // The order matters: the length is checked before p[0] and p[1] are read, and p steps
          // over the backslash and u only once both have matched, so that hex4 starts at the
          // digits.
          if (end - p < 2 || p[0] != '\\' || p[1] != 'u' || (p += 2, !hex4(low)) || low < 0xDC00 || low > 0xDFFF) {
            p = escape;
            return "a high surrogate escape without its low half";
          }
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(out, cp);
        break;
      }
      default:
        p = escape;
        return "an unknown escape in a string";
    }
  }
}

// A JSON number at p, to past its end. An integer beyond 64 bits is read as a double, as JSON
// readers commonly do; a double beyond its range is refused.
const char* ScanNumber(const char*& p, const char* end, TextReader::Number& out) {
  using Number = TextReader::Number;
  const char* start = p;
  auto digit = [&p, end] { return p != end && *p >= '0' && *p <= '9'; };
  bool negative = false;
  if (p != end && *p == '-') {
    negative = true;
    ++p;
  }
  if (!digit()) return "expected a digit";
  // A leading zero ends the integer part. In "012" the scan stops after the 0, and the caller
  // refuses the 1 because it expects a separator or the end.
  if (*p == '0') {
    ++p;
  } else {
    while (digit()) ++p;
  }
  bool isFloat = false;
  if (p != end && *p == '.') {
    isFloat = true;
    ++p;
    if (!digit()) return "expected a digit after the decimal point";
    while (digit()) ++p;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    isFloat = true;
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (!digit()) return "expected a digit in the exponent";
    while (digit()) ++p;
  }
  // Without fraction or exponent the exact 64-bit types come first: signed after a minus, unsigned
  // otherwise. 18446744073709551615 still fits as unsigned; one more overflows and falls through
  // to the double below. "1.0" and "1e2" are doubles even though their values are whole.
  if (!isFloat) {
    if (negative) {
      auto [stop, ec] = std::from_chars(start, p, out.i);
      if (ec == std::errc() && stop == p) {
        out.type = Number::kSigned;
        return nullptr;
      }
    } else {
      auto [stop, ec] = std::from_chars(start, p, out.u);
      if (ec == std::errc() && stop == p) {
        out.type = Number::kUnsigned;
        return nullptr;
      }
    }
  }
  auto [stop, ec] = std::from_chars(start, p, out.f);
  if (ec != std::errc() || stop != p || !std::isfinite(out.f)) {
    // Back to the first character, so that the position in the message points at the number and
    // not behind it.
    p = start;
    return "a number out of range";
  }
  out.type = Number::kFloat;
  return nullptr;
}

}  // namespace

// Skips no white space itself, unlike ReadNumber: call it after Peek or NextItem, which leave p_
// on the first character of the item. The scanner's message is dropped, as the tree parser finds
// it again.
bool TextReader::ReadString(std::string& out) {
  if (ScanString(p_, end_, out) != nullptr) return Fail();
  return true;
}

bool TextReader::ReadNumber(Number& out) {
  SkipSpace();
  if (ScanNumber(p_, end_, out) != nullptr) return Fail();
  return true;
}

bool TextReader::Open(char open) {
  SkipSpace();
  // With depth_ at 128 another opening is refused, so 128 levels pass and the 129th fails, just as
  // in TreeParser::Parse. This also bounds the recursion of SkipValue.
  if (p_ == end_ || *p_ != open || depth_ >= kJsonMaxDepth) return Fail();
  ++p_;
  ++depth_;
  first_ = true;
  return true;
}

// False means either the close or a fault, so callers must look at `failed` to tell them apart. A
// comma directly before the close, as in [1,], returns true here and then fails when the value or
// key is read.
bool TextReader::NextItem(char close) {
  SkipSpace();
  if (p_ == end_) return Fail();
  if (*p_ == close) {
    ++p_;
    --depth_;
    // One flag serves all levels: the container just closed was itself an item of the one around
    // it, so that one is past its first item. In [[],1] the outer list must now see a comma.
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

// Leaves p_ just after the colon; the caller has to read or skip the value before asking for the
// next key.
bool TextReader::NextKey(std::string& key) {
  if (!NextItem('}')) return false;
  if (!ReadString(key)) return false;
  SkipSpace();
  if (p_ == end_ || *p_ != ':') return Fail();
  ++p_;
  return true;
}

// Skipped values are checked as strictly as those that are read, so a bad escape or an
// out-of-range number under an unknown key still fails the pass.
bool TextReader::SkipValue() {
  std::string scratch;
  switch (Peek()) {
    case Kind::kObject:
      if (!BeginObject()) return false;
      while (NextKey(scratch))
        if (!SkipValue()) return false;
      // The loop also ends when NextKey meets a fault, hence the flag and not a plain true.
      return !failed;
    case Kind::kArray:
      if (!BeginArray()) return false;
      while (NextElement())
        if (!SkipValue()) return false;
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

// The view points into the text given to the reader, without a copy, and must not outlive it. It
// starts after the white space, at the value itself. ReadValue hands it to ReadJson to fill Json
// fields.
bool TextReader::RawValue(std::string_view& out) {
  SkipSpace();
  const char* start = p_;
  if (!SkipValue()) return false;
  out = std::string_view(start, static_cast<std::size_t>(p_ - start));
  return true;
}

// Needed after the outermost value, since nothing else would notice text trailing behind it.
bool TextReader::AtEnd() {
  SkipSpace();
  return p_ == end_;
}

}  // namespace json_detail

namespace {

// Builds the tree in one loop with its own stack of open arrays and objects, so that no text,
// however deep, can use up the call stack.
class TreeParser {
 public:
  explicit TreeParser(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  JsonResult Run() {
    JsonResult result;
    // Tested before any scanning, and a byte-order mark counts towards the size.
    if (static_cast<std::size_t>(end_ - begin_) > kJsonMaxBytes) {
      result.error =
          "line 1, column 1: the text is longer than the limit of " + std::to_string(kJsonMaxBytes) + " bytes";
      return result;
    }
    // A byte-order mark before the text is allowed, as common readers allow it.
    if (end_ - p_ >= 3 && std::string_view(p_, 3) == "\xEF\xBB\xBF") p_ += 3;
    Json root;
    // The value is set only after a full parse; on a fault the half-built tree is dropped and
    // `value` stays empty.
    if (const char* fault = Parse(root)) {
      result.error = Where() + ": " + fault;
      return result;
    }
    result.value = std::move(root);
    return result;
  }

 private:
  void SkipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  // A mismatch consumes nothing, so the words can be tried one after another.
  bool Word(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }
  // "line L, column C" of p_, columns counted in characters.
  std::string Where() const {
    // Counts from the beginning of the text each time, which is affordable because it runs only
    // once, for a fault. UTF-8 continuation bytes (10xxxxxx) add no column.
    int line = 1, column = 1;
    for (const char* c = begin_; c < p_; ++c) {
      if (*c == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) {
        ++column;
      }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
  }

  // After '{' or ',' in an object: the key and its colon, then the slot for the value.
  const char* Key(Json& object, Json*& slot) {
    SkipSpace();
    if (p_ == end_ || *p_ != '"') return "expected a key in double quotes";
    if (const char* fault = json_detail::ScanString(p_, end_, key_)) return fault;
    SkipSpace();
    if (p_ == end_ || *p_ != ':') return "expected ':' after the key";
    ++p_;
    slot = &object[key_];  // a repeated key: the last value is kept
    return nullptr;
  }

  // Alternates between filling `slot` with a value and handling what follows a value. For
  // {"a":[1]}: the brace opens and Key points slot at "a", the bracket opens and adds an element,
  // 1 fills it, then ] and } close in the inner loop until `open` is empty.
  const char* Parse(Json& root) {
    // The raw pointers hold because only the innermost container ever grows. Growing one may move
    // its children, but any child that was open has been popped by then.
    std::vector<Json*> open;  // the arrays and objects not yet closed, innermost last
    Json* slot = &root;       // where the next value goes
    for (;;) {
      // A value into slot.
      SkipSpace();
      if (p_ == end_) return "expected a value, found the end of the text";
      const char c = *p_;
      if (c == '{' || c == '[') {
        if (open.size() >= static_cast<std::size_t>(kJsonMaxDepth))
          return c == '{' ? "an object nested deeper than the limit of 128 levels"
                          : "an array nested deeper than the limit of 128 levels";
        static_assert(kJsonMaxDepth == 128, "the messages above name the limit");
        ++p_;
        *slot = c == '{' ? Json::object() : Json::array();
        open.push_back(slot);
        SkipSpace();
        // Empty containers are closed at once, as otherwise a key or value would be demanded. They
        // then count as a finished value and go on to the separator loop.
        if (p_ != end_ && *p_ == (c == '{' ? '}' : ']')) {
          ++p_;
          open.pop_back();
        } else if (c == '{') {
          // `*slot` is bound as the object before Key redirects `slot` to the new member, so
          // passing both is sound; the container's own address is already in `open`.
          if (const char* fault = Key(*slot, slot)) return fault;
          continue;
        } else {
          // A null placeholder makes room for the element; the next turn of the loop overwrites
          // it.
          slot->push_back(nullptr);
          slot = &slot->back();
          continue;
        }
      } else if (c == '"') {
        if (const char* fault = json_detail::ScanString(p_, end_, text_)) return fault;
        *slot = std::move(text_);
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        json_detail::TextReader::Number n;
        if (const char* fault = json_detail::ScanNumber(p_, end_, n)) return fault;
        if (n.type == json_detail::TextReader::Number::kSigned)
          *slot = n.i;
        else if (n.type == json_detail::TextReader::Number::kUnsigned)
          *slot = n.u;
        else
          *slot = n.f;
      } else if (Word("true")) {
        *slot = true;
      } else if (Word("false")) {
        *slot = false;
      } else if (Word("null")) {
        *slot = nullptr;
      } else {
        return "expected a value";
      }
      // After a value: a separator or the close of the innermost array or object.
      for (;;) {
        SkipSpace();
        // Nothing open means the root value is complete, and only white space may follow it.
        if (open.empty()) return p_ == end_ ? nullptr : "expected the end of the text";
        Json& inner = *open.back();
        const char close = inner.is_object() ? '}' : ']';
        if (p_ != end_ && *p_ == close) {
          ++p_;
          open.pop_back();
          // The container just closed is itself a finished value of its parent, so look again for
          // a separator or close. This is how "]]}" unwinds several levels.
          continue;
        }
        if (p_ == end_ || *p_ != ',') return inner.is_object() ? "expected ',' or '}'" : "expected ',' or ']'";
        ++p_;
        if (inner.is_object()) {
          if (const char* fault = Key(inner, slot)) return fault;
        } else {
          inner.push_back(nullptr);
          slot = &inner.back();
        }
        break;
      }
    }
  }

  // Kept apart from p_ so that Where can count lines from the start.
  const char* begin_;
  const char* p_;
  const char* end_;
  std::string key_, text_;
};

}  // namespace

JsonResult ReadJson(std::string_view text) { return TreeParser(text).Run(); }

std::optional<Json> ParseJsonText(std::string_view text) {
  JsonResult parsed = ReadJson(text);
  // Tests the optional, not the JSON value: the text "null" parses well and is returned as a Json
  // null, not as nullopt.
  if (!parsed.value) {
    // At most the first 80 bytes go into the log line, however long the text is.
    std::string head(text.substr(0, 80));
    LogWarning("JSON: malformed text (" + parsed.error + "): " + head);
    return std::nullopt;
  }
  return std::move(parsed.value);
}

}  // namespace fw
