#pragma once
// One mapping mechanism for every JSON record.
//
// A record declares its fields once, in order, beside its members:
//
//   struct Serie {
//     int32_t Id = 0;
//     std::string Title;
//     FW_RECORD(Serie, Id, Title)
//   };
//
// Keys are the member names, exact and case-sensitive; they are written in
// declaration order without white space (or indented). Reading is lenient: a
// missing key leaves the default, an extra key is ignored, a value of the wrong
// type leaves the default and logs a line, malformed text gives an empty record
// and a log line. Nothing here throws to the caller.
//
// Text is read in one pass straight into the record (TextReader below), without a
// JSON tree. Whatever that pass does not take as it stands (malformed text, a value
// of the wrong type, a repeated key, a number out of range) sends the whole text to
// the tree reader, which logs and fills exactly as it always has: the fast pass only
// ever gives the result the tree reader would give.
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "platform/log.h"

namespace fw {

using Json = nlohmann::ordered_json;

// Every JSON text is read within these bounds, whoever reads it, so that no text can exhaust
// the stack or the memory: longer or deeper text is refused as malformed.
inline constexpr std::size_t kJsonMaxBytes = std::size_t{32} * 1024 * 1024;
inline constexpr int kJsonMaxDepth = 128;  // arrays and objects inside one another

struct JsonResult {
  std::optional<Json> value;  // nullopt when the text is malformed or beyond the bounds
  std::string error;          // then where and what: "line 3, column 14: expected ',' or '}'"
};
// Parses text quietly (the caller decides what to say).
JsonResult ReadJson(std::string_view text);

// --- field list macro -------------------------------------------------------
#define FW_PARENS ()
#define FW_EXPAND(...) FW_EXPAND4(FW_EXPAND4(FW_EXPAND4(FW_EXPAND4(__VA_ARGS__))))
#define FW_EXPAND4(...) FW_EXPAND3(FW_EXPAND3(FW_EXPAND3(FW_EXPAND3(__VA_ARGS__))))
#define FW_EXPAND3(...) FW_EXPAND2(FW_EXPAND2(FW_EXPAND2(FW_EXPAND2(__VA_ARGS__))))
#define FW_EXPAND2(...) FW_EXPAND1(FW_EXPAND1(FW_EXPAND1(FW_EXPAND1(__VA_ARGS__))))
#define FW_EXPAND1(...) __VA_ARGS__
#define FW_FOR_EACH(macro, ...) __VA_OPT__(FW_EXPAND(FW_FOR_EACH_HELPER(macro, __VA_ARGS__)))
#define FW_FOR_EACH_HELPER(macro, a1, ...) macro(a1) __VA_OPT__(FW_FOR_EACH_AGAIN FW_PARENS(macro, __VA_ARGS__))
#define FW_FOR_EACH_AGAIN() FW_FOR_EACH_HELPER
#define FW_RECORD_FIELD_(f) visit(#f, self.f);

// Declares the record's fields in key order. The first argument names the record
// (used in log lines).
#define FW_RECORD(Type, ...)                             \
  static constexpr const char* kRecordName = #Type;      \
  template <class Self, class Visitor>                   \
  static void VisitFields(Self& self, Visitor&& visit) { \
    FW_FOR_EACH(FW_RECORD_FIELD_, __VA_ARGS__)           \
  }

template <class T>
concept JsonRecord = requires(T& t) {
  { T::kRecordName } -> std::convertible_to<const char*>;
};

namespace json_detail {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsStringMap : std::false_type {};
template <class V>
struct IsStringMap<std::map<std::string, V>> : std::true_type {};

void LogWrongType(std::string_view path, std::string_view expected, const Json& got);

template <class T>
Json ToJsonValue(const T& value);

template <class T>
void FromJsonValue(const Json& j, T& out, const std::string& path);

template <class T>
Json ToJsonValue(const T& value) {
  if constexpr (JsonRecord<T>) {
    Json obj = Json::object();
    T::VisitFields(value, [&obj](const char* key, const auto& field) { obj[key] = ToJsonValue(field); });
    return obj;
  } else if constexpr (IsVector<T>::value) {
    Json arr = Json::array();
    for (const auto& item : value) arr.push_back(ToJsonValue(item));
    return arr;
  } else if constexpr (IsOptional<T>::value) {
    return value ? ToJsonValue(*value) : Json(nullptr);
  } else if constexpr (IsStringMap<T>::value) {
    Json obj = Json::object();
    for (const auto& [k, v] : value) obj[k] = ToJsonValue(v);
    return obj;
  } else if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else {
    return Json(value);
  }
}

template <class T>
void FromJsonValue(const Json& j, T& out, const std::string& path) {
  if constexpr (JsonRecord<T>) {
    if (!j.is_object()) {
      LogWrongType(path, "object", j);
      return;
    }
    T::VisitFields(out, [&j, &path](const char* key, auto& field) {
      auto it = j.find(key);
      if (it == j.end() || it->is_null()) return;
      FromJsonValue(*it, field, path.empty() ? std::string(key) : path + "." + key);
    });
  } else if constexpr (IsVector<T>::value) {
    if (!j.is_array()) {
      LogWrongType(path, "array", j);
      return;
    }
    out.clear();
    out.reserve(j.size());
    std::size_t index = 0;
    for (const auto& item : j) {
      typename T::value_type element{};
      FromJsonValue(item, element, path + "[" + std::to_string(index++) + "]");
      out.push_back(std::move(element));
    }
  } else if constexpr (IsOptional<T>::value) {
    typename T::value_type inner{};
    FromJsonValue(j, inner, path);
    out = std::move(inner);
  } else if constexpr (IsStringMap<T>::value) {
    if (!j.is_object()) {
      LogWrongType(path, "object", j);
      return;
    }
    for (auto it = j.begin(); it != j.end(); ++it) {
      typename T::mapped_type v{};
      FromJsonValue(it.value(), v, path + "." + it.key());
      out[it.key()] = std::move(v);
    }
  } else if constexpr (std::is_same_v<T, Json>) {
    out = j;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (j.is_string())
      out = j.get<std::string>();
    else
      LogWrongType(path, "string", j);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (j.is_boolean())
      out = j.get<bool>();
    else
      LogWrongType(path, "boolean", j);
  } else if constexpr (std::is_integral_v<T>) {
    if (j.is_number_integer()) {
      auto wide = j.get<int64_t>();
      if (wide < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
          (wide > 0 && static_cast<uint64_t>(wide) > static_cast<uint64_t>(std::numeric_limits<T>::max())))
        LogWrongType(path, "integer in range", j);
      else
        out = static_cast<T>(wide);
    } else if (j.is_number_unsigned()) {
      auto wide = j.get<uint64_t>();
      if (wide > static_cast<uint64_t>(std::numeric_limits<T>::max()))
        LogWrongType(path, "integer in range", j);
      else
        out = static_cast<T>(wide);
    } else {
      LogWrongType(path, "integer", j);
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    if (j.is_number())
      out = j.get<T>();
    else
      LogWrongType(path, "number", j);
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON mapping");
  }
}

// A pull reader over JSON text for the one-pass read. It accepts only what the tree
// reader accepts (the same grammar, strict UTF-8, no byte-order mark); any doubt
// sets `failed`, and the caller then reads the text the old way.
class TextReader {
 public:
  explicit TextReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  enum class Kind { kObject, kArray, kString, kNumber, kTrue, kFalse, kNull, kOther };
  struct Number {
    enum Type { kSigned, kUnsigned, kFloat } type = kSigned;
    int64_t i = 0;
    uint64_t u = 0;
    double f = 0;
  };

  bool failed = false;

  Kind Peek();
  bool Fail() {
    failed = true;
    return false;
  }
  bool ReadString(std::string& out);
  bool ReadNumber(Number& out);
  bool ReadBool(bool& out);
  bool ReadNull();
  // Objects: BeginObject, then NextKey until it returns false; the value follows each key.
  bool BeginObject() { return Open('{'); }
  bool NextKey(std::string& key);
  // Arrays: BeginArray, then NextElement until it returns false.
  bool BeginArray() { return Open('['); }
  bool NextElement() { return NextItem(']'); }
  // Recursive, but never deeper than the nesting bound (Open refuses more).
  bool SkipValue();
  // The text of the value that starts here, skipped.
  bool RawValue(std::string_view& out);
  bool AtEnd();

 private:
  void SkipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool Literal(std::string_view word);
  bool Open(char open);
  // Past the separator before the next item; false at the closing character (or on a fault).
  bool NextItem(char close);

  const char* p_;
  const char* end_;
  bool first_ = false;  // at the first key or element of the object or array just begun
  int depth_ = 0;       // arrays and objects open; deeper text than the bound is left to the tree reader
};

template <class T>
void ReadValue(TextReader& r, T& out);

template <class T>
void ReadRecord(TextReader& r, T& out) {
  if (r.Peek() != TextReader::Kind::kObject || !r.BeginObject()) {
    r.Fail();
    return;
  }
  uint64_t seen = 0;
  std::string key;
  while (!r.failed && r.NextKey(key)) {
    bool known = false;
    int index = 0;
    T::VisitFields(out, [&](const char* name, auto& field) {
      const int at = index++;
      if (known || r.failed || key != name) return;
      known = true;
      if (at >= 64 || (seen & (uint64_t{1} << at))) {
        r.Fail();  // a repeated key: the tree reader keeps the last one
        return;
      }
      seen |= uint64_t{1} << at;
      if (r.Peek() == TextReader::Kind::kNull) {
        r.ReadNull();
        return;
      }
      ReadValue(r, field);
    });
    if (!known && !r.failed) r.SkipValue();
  }
}

template <class T>
void ReadValue(TextReader& r, T& out) {
  using Kind = TextReader::Kind;
  if constexpr (JsonRecord<T>) {
    ReadRecord(r, out);
  } else if constexpr (IsVector<T>::value) {
    if (r.Peek() != Kind::kArray || !r.BeginArray()) {
      r.Fail();
      return;
    }
    out.clear();
    while (!r.failed && r.NextElement()) {
      typename T::value_type element{};
      ReadValue(r, element);
      out.push_back(std::move(element));
    }
  } else if constexpr (IsOptional<T>::value) {
    typename T::value_type inner{};
    ReadValue(r, inner);
    out = std::move(inner);
  } else if constexpr (IsStringMap<T>::value) {
    if (r.Peek() != Kind::kObject || !r.BeginObject()) {
      r.Fail();
      return;
    }
    T read;
    std::string key;
    while (!r.failed && r.NextKey(key)) {
      typename T::mapped_type v{};
      ReadValue(r, v);
      if (!read.emplace(key, std::move(v)).second) r.Fail();  // a repeated key
    }
    for (auto& [k, v] : read) out[k] = std::move(v);
  } else if constexpr (std::is_same_v<T, Json>) {
    std::string_view raw;
    if (!r.RawValue(raw)) return;
    JsonResult parsed = ReadJson(raw);
    if (parsed.value)
      out = std::move(*parsed.value);
    else
      r.Fail();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (r.Peek() != Kind::kString) {
      r.Fail();
      return;
    }
    r.ReadString(out);
  } else if constexpr (std::is_same_v<T, bool>) {
    r.ReadBool(out);
  } else if constexpr (std::is_integral_v<T>) {
    TextReader::Number n;
    if (r.Peek() != Kind::kNumber || !r.ReadNumber(n) || n.type == TextReader::Number::kFloat) {
      r.Fail();
      return;
    }
    // As the tree reader: an unsigned value is taken as a signed 64-bit one, then range-checked.
    const int64_t wide = n.type == TextReader::Number::kUnsigned ? static_cast<int64_t>(n.u) : n.i;
    if (wide < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        (wide > 0 && static_cast<uint64_t>(wide) > static_cast<uint64_t>(std::numeric_limits<T>::max())))
      r.Fail();
    else
      out = static_cast<T>(wide);
  } else if constexpr (std::is_floating_point_v<T>) {
    TextReader::Number n;
    if (r.Peek() != Kind::kNumber || !r.ReadNumber(n)) {
      r.Fail();
      return;
    }
    if (n.type == TextReader::Number::kFloat)
      out = static_cast<T>(n.f);
    else if (n.type == TextReader::Number::kUnsigned)
      out = static_cast<T>(n.u);
    else
      out = static_cast<T>(n.i);
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON mapping");
  }
}

// One pass from text into a default record; false (and `out` unspecified) when the
// pass could not take the text as it stands.
template <class T>
bool ReadTextDirectly(std::string_view text, T& out) {
  if (text.size() > kJsonMaxBytes) return false;
  TextReader r(text);
  ReadValue(r, out);
  return !r.failed && r.AtEnd();
}

}  // namespace json_detail

// Record -> JSON value, keys in declaration order.
template <class T>
Json ToJson(const T& record) {
  return json_detail::ToJsonValue(record);
}

// Record -> text; compact (no white space) unless indented.
template <class T>
std::string ToJsonText(const T& record, bool indented = false) {
  return ToJson(record).dump(indented ? 4 : -1, ' ', false, Json::error_handler_t::replace);
}

// JSON value -> record, leniently, into an existing record (fields not present keep their values).
template <class T>
void FromJson(const Json& j, T& out) {
  json_detail::FromJsonValue(j, out, "");
}

// Parses text; malformed text logs a line with the error and yields nullopt.
std::optional<Json> ParseJsonText(std::string_view text);

// Text -> record. Malformed text gives a default record and a log line.
template <class T>
T FromJsonText(std::string_view text) {
  T out{};
  if (json_detail::ReadTextDirectly(text, out)) return out;
  out = T{};
  if (auto j = ParseJsonText(text)) FromJson(*j, out);
  return out;
}

// Text -> record, as FromJsonText, but nullopt when the text is malformed (logged).
template <class T>
std::optional<T> FromJsonTextIfWellFormed(std::string_view text) {
  std::optional<T> out(std::in_place);
  if (json_detail::ReadTextDirectly(text, *out)) return out;
  *out = T{};
  auto j = ParseJsonText(text);
  if (!j) return std::nullopt;
  FromJson(*j, *out);
  return out;
}

}  // namespace fw
