#pragma once
// The one reading of a number written as text, shared by the reader and the game server so that
// both sides take the same texts as the same numbers: decimal digits, a '-' before them for a
// negative number, no other sign, no white space, no leading zero ("0" itself aside, "-0" refused)
// and at most 18 digits, so that every accepted text fits 64 bits. Everything else is no number.
#include <cstdint>
#include <optional>
#include <string_view>

namespace fw {

inline constexpr std::size_t kDecimalMaxDigits = 18;

std::optional<int64_t> ParseDecimal(std::string_view text);
// The same, and within int32.
std::optional<int32_t> ParseDecimal32(std::string_view text);

}  // namespace fw
