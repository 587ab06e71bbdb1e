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
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/log.h"

namespace fw {

using Json = nlohmann::ordered_json;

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

// Parses text; malformed text logs a line and yields nullopt.
std::optional<Json> ParseJsonText(std::string_view text);

// Text -> record. Malformed text gives a default record and a log line.
template <class T>
T FromJsonText(std::string_view text) {
  T out{};
  if (auto j = ParseJsonText(text)) FromJson(*j, out);
  return out;
}

}  // namespace fw
