/*
 * Turns strictly written decimal text into integers: the shape is checked before the digits are
 * summed, and the 32-bit reading narrows the 64-bit result.
 */
#include "platform/decimal.h"

#include <limits>

namespace fw {

std::optional<int64_t> ParseDecimal(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  std::string_view digits = negative ? text.substr(1) : text;
  if (digits.empty() || digits.size() > kDecimalMaxDigits) return std::nullopt;
  // "007" and "-0" are refused, so each accepted number has exactly one spelling.
  if (digits.front() == '0' && (digits.size() > 1 || negative)) return std::nullopt;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');  // 18 digits cannot overflow
  }
  return negative ? -value : value;
}

std::optional<int32_t> ParseDecimal32(std::string_view text) {
  auto value = ParseDecimal(text);
  if (!value || *value < std::numeric_limits<int32_t>::min() || *value > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(*value);
}

}  // namespace fw
