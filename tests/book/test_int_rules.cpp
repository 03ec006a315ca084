#include "book/IntRules.h"

#include <gtest/gtest.h>

#include <ostream>

#include <optional>
#include <string>

namespace vlx {
namespace {

// The rules follow the platform's StrToInt (Val for a 32-bit integer):
// - only spaces count as leading blanks; nothing may follow the digits;
// - decimal must fit -2147483648..2147483647;
// - hexadecimal ("$", "0x", "0X", also after a sign) may use all 32 bits and
//   is the bit pattern: "$FFFFFFFF" is -1, "$80000000" is -2147483648; the
//   sign then negates that pattern, so "-$FFFFFFFF" is 1;
// - a prefix or sign without digits is not a number.
struct IntCase {
  const char* name;
  std::string text;
  std::optional<int32_t> expected;
};
void PrintTo(const IntCase& c, std::ostream* os) { *os << c.name; }

class ParseIntCases : public ::testing::TestWithParam<IntCase> {};

TEST_P(ParseIntCases, Parses) { EXPECT_EQ(ParseInt(GetParam().text), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    IntRules, ParseIntCases,
    ::testing::Values(
        IntCase{"Zero", "0", 0},
        IntCase{"Decimal", "42", 42},
        IntCase{"LeadingZeros", "000000000000042", 42},
        IntCase{"Plus", "+7", 7},
        IntCase{"Minus", "-7", -7},
        IntCase{"LeadingSpaces", "   12", 12},
        IntCase{"SpacesBeforeSign", "  -12", -12},
        IntCase{"DecimalMax", "2147483647", 2147483647},
        IntCase{"DecimalMin", "-2147483648", INT32_MIN},
        IntCase{"DecimalOverflow", "2147483648", std::nullopt},
        IntCase{"DecimalUnderflow", "-2147483649", std::nullopt},
        IntCase{"HugeDecimal", "99999999999999999999999999", std::nullopt},
        IntCase{"Dollar", "$1F", 31},
        IntCase{"DollarLower", "$ff", 255},
        IntCase{"ZeroX", "0x10", 16},
        IntCase{"ZeroCapitalX", "0X10", 16},
        IntCase{"SignedDollar", "-$10", -16},
        IntCase{"SignedZeroX", "+0x10", 16},
        IntCase{"HexLeadingZeros", "$0000000000C491", 0xC491},
        IntCase{"HexAllBits", "$FFFFFFFF", -1},
        IntCase{"HexHighBit", "$80000000", INT32_MIN},
        IntCase{"NegatedHexPattern", "-$FFFFFFFF", 1},
        IntCase{"HexOverflow", "$100000000", std::nullopt},
        IntCase{"Empty", "", std::nullopt},
        IntCase{"OnlySpaces", "   ", std::nullopt},
        IntCase{"OnlySign", "-", std::nullopt},
        IntCase{"OnlyDollar", "$", std::nullopt},
        IntCase{"OnlyZeroX", "0x", std::nullopt},
        IntCase{"TrailingSpace", "12 ", std::nullopt},
        IntCase{"TrailingJunk", "12a", std::nullopt},
        IntCase{"HexDigitsInDecimal", "1F", std::nullopt},
        IntCase{"LeadingTab", "\t12", std::nullopt},
        IntCase{"SpaceAfterSign", "- 12", std::nullopt},
        IntCase{"TwoSigns", "--12", std::nullopt},
        IntCase{"BareX", "x10", std::nullopt},
        IntCase{"DollarAfterZero", "0$10", std::nullopt},
        IntCase{"Word", "yes", std::nullopt},
        IntCase{"Fraction", "1.5", std::nullopt},
        IntCase{"EmbeddedNul", std::string("1\0", 2), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IntRules, StrToIntRaisesWithThePlatformsWording) {
  EXPECT_EQ(StrToInt("$10"), 16);
  try {
    StrToInt("12 monkeys");
    FAIL() << "no error";
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'12 monkeys' is not a valid integer value");
  }
  try {
    StrToInt("");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {  // a ConvertError is a runtime_error
    EXPECT_STREQ(e.what(), "'' is not a valid integer value");
  }
}

}  // namespace
}  // namespace vlx
