#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "core/render/Caption.h"

namespace zavrine {
namespace {

struct TCaptionCase {
  const char* Name;
  std::int64_t Counts;
  std::int64_t Frequency;
  const char* DecimalPoint;
  const char* Caption;
};

void PrintTo(const TCaptionCase& c, std::ostream* out) { *out << c.Name; }

// Rows at 10 MHz are in units of 0.1 microseconds; at 1 GHz in nanoseconds.
const TCaptionCase kCaptions[] = {
    {"HalfOf2_15RoundsUp", 21'500, 10'000'000, ".", "2.2 milliseconds"},
    {"ExactHalf2_25RoundsUp", 22'500, 10'000'000, ".", "2.3 milliseconds"},
    {"BelowOneKeepsLeadingZero", 4'200, 10'000'000, ".", "0.4 milliseconds"},
    {"NoThousandsSeparator", 12'345'678, 10'000'000, ".", "1234.6 milliseconds"},
    {"JustBelowAHalfTenth", 499, 10'000'000, ".", "0.0 milliseconds"},
    {"HalfATenthRoundsUp", 500, 10'000'000, ".", "0.1 milliseconds"},
    {"CounterDidNotAdvance", 0, 10'000'000, ".", "0.0 milliseconds"},
    {"CarryIntoTheIntegerPart", 9'500, 10'000'000, ".", "1.0 milliseconds"},
    {"CarryAddsADigit", 9'999'500, 10'000'000, ".", "1000.0 milliseconds"},
    {"Nanoseconds", 123'456'789, 1'000'000'000, ".", "123.5 milliseconds"},
    {"OneCount", 1, 1'000'000'000, ".", "0.0 milliseconds"},
    {"DecimalComma", 123'000, 10'000'000, ",", "12,3 milliseconds"},
    {"MultiByteSeparator", 123'000, 10'000'000, "\u066B", "12\u066B3 milliseconds"},
    // Beyond 18 significant digits the value reads as its 18-digit rounding.
    {"LargestCount", std::numeric_limits<std::int64_t>::max(), 1, ".", "9223372036854775810000.0 milliseconds"},
};

class Caption : public ::testing::TestWithParam<TCaptionCase> {};

TEST_P(Caption, ReadsAsExpected) {
  const TCaptionCase& c = GetParam();
  EXPECT_EQ(FormatMilliseconds(ElapsedMilliseconds(c.Counts, c.Frequency), c.DecimalPoint).View(), c.Caption);
}

INSTANTIATE_TEST_SUITE_P(FromCounts, Caption, ::testing::ValuesIn(kCaptions),
                         [](const auto& p) { return std::string(p.param.Name); });

// Plain double arithmetic reads 2.1 for 2.15 ms: the value must be formed in the
// extended format and cut from its 18-digit rounding.
TEST(CaptionValue, IsFormedInExtendedPrecision) {
  EXPECT_EQ(FormatMilliseconds(2.15L, ".").View(), "2.2 milliseconds");
  EXPECT_EQ(FormatMilliseconds(2.25L, ".").View(), "2.3 milliseconds");
  EXPECT_EQ(FormatMilliseconds(2.149999999999999L, ".").View(), "2.1 milliseconds");
  EXPECT_EQ(FormatMilliseconds(-1.25L, ".").View(), "-1.3 milliseconds");
  EXPECT_THROW(FormatMilliseconds(std::numeric_limits<long double>::infinity(), "."), std::out_of_range);
}

// The separator comes from the C library's LC_NUMERIC at each call.
class CaptionLocale : public ::testing::Test {
 protected:
  void TearDown() override { std::setlocale(LC_NUMERIC, "C"); }
};

TEST_F(CaptionLocale, FollowsTheCurrentNumericLocale) {
  ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
  EXPECT_EQ(CaptionText(123'000, 10'000'000).View(), "12.3 milliseconds");
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
    // Under CI the locale is part of the set-up, so its absence is a failure.
    const char* ci = std::getenv("CI");
    constexpr const char* kWhy =
        "the de_DE.UTF-8 locale is missing: install the Debian package locales and run "
        "'localedef -i de_DE -f UTF-8 de_DE.UTF-8' (./test.sh does)";
    if (ci != nullptr && std::string_view(ci) == "true") FAIL() << kWhy;
    GTEST_SKIP() << kWhy;
  }
  EXPECT_EQ(CaptionText(123'000, 10'000'000).View(), "12,3 milliseconds");
  // No thousands separator even where the locale has one.
  EXPECT_EQ(CaptionText(12'345'678, 10'000'000).View(), "1234,6 milliseconds");
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(CaptionText(123'000, 10'000'000).View(), "12.3 milliseconds");
}

}  // namespace
}  // namespace zavrine
