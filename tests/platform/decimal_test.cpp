#include "platform/decimal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace fw {
namespace {

// Each text is a number to both the reader and the game server, or to neither.
TEST(Decimal, ReadsOnlyPlainDecimalNumbers) {
  struct Case {
    std::string text;
    std::optional<int64_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"3", 3},
      {"-3", -3},
      {"1234567890", 1234567890},
      {"999999999999999999", 999999999999999999},    // 18 digits
      {"-999999999999999999", -999999999999999999},  // and negative
      {"1000000000000000000", std::nullopt},         // 19 digits
      {"0000000000000003", std::nullopt},            // zero-padded past what a double holds
      {"03", std::nullopt},
      {"00", std::nullopt},
      {"-0", std::nullopt},
      {"-03", std::nullopt},
      {"+3", std::nullopt},
      {" 3", std::nullopt},
      {"3 ", std::nullopt},
      {"3\n", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"--3", std::nullopt},
      {"3.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"dress3", std::nullopt},
      {"٣", std::nullopt},  // a digit of another script
      {std::string("3\0", 2), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value) << "\"" << c.text << "\"";
}

TEST(Decimal, NarrowsToInt32OnlyWithinItsRange) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  const Case cases[] = {
      {"2147483647", 2147483647},    {"-2147483648", -2147483647 - 1}, {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt}, {"99999999999", std::nullopt},    {"007", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDecimal32(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace fw
