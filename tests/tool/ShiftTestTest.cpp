// The comparison of two runs against cases worked by hand (and checked against an
// independent implementation of the same tests).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tool/JsonValue.h"
#include "tool/ShiftTest.h"

namespace zavrine::tool {
namespace {

// The exact distribution of U: 5 against 5 has C(10, 5) = 252 orderings, one of them
// with U = 0, one with U = 1, two with U = 2, three with U = 3 (Mann and Whitney's table).
TEST(ShiftTest, ExactDistributionOfU) {
  const std::vector<double> counts = ExactUCounts(5, 5);
  ASSERT_EQ(counts.size(), 26u);
  double total = 0.0;
  for (double c : counts) total += c;
  EXPECT_EQ(total, 252.0);
  EXPECT_EQ(counts[0], 1.0);
  EXPECT_EQ(counts[1], 1.0);
  EXPECT_EQ(counts[2], 2.0);
  EXPECT_EQ(counts[3], 3.0);
  EXPECT_EQ(counts[25], 1.0);  // symmetric
  EXPECT_EQ(counts[12], counts[13]);
  // 3 against 2: C(5, 2) = 10 orderings, U = 0 .. 6 with counts 1 1 2 2 2 1 1.
  EXPECT_EQ(ExactUCounts(3, 2), (std::vector<double>{1, 1, 2, 2, 2, 1, 1}));
}

struct TShiftCase {
  const char* Name;
  std::vector<double> Base, New;
  double U, P;
  bool Exact;
  double Ratio, Low, High, Confidence;
};

void PrintTo(const TShiftCase& c, std::ostream* out) { *out << c.Name; }

class Shift : public ::testing::TestWithParam<TShiftCase> {};

TEST_P(Shift, MatchesTheHandWorkedFigures) {
  const TShiftCase& c = GetParam();
  const TShift s = CompareSamples(c.Base, c.New, 0.05);
  EXPECT_DOUBLE_EQ(s.U, c.U);
  EXPECT_NEAR(s.P, c.P, 1e-4);
  EXPECT_EQ(s.Exact, c.Exact);
  EXPECT_NEAR(s.Ratio, c.Ratio, 1e-9);
  EXPECT_NEAR(s.Low, c.Low, 1e-9);
  EXPECT_NEAR(s.High, c.High, 1e-9);
  EXPECT_NEAR(s.Confidence, c.Confidence, 1e-4);
}

const TShiftCase kShiftCases[] = {
    // Every new pass slower than every base pass: U = 0, p = 2/252. Of the 25 ratios
    // new/base the 13th is 17/12; the interval takes the 3rd smallest (14/12 > 15/13 >
    // 15/14: 15/13) and the 3rd largest (19/10, 18/10, 19/11: 19/11), since
    // P(U <= 2) = 4/252 <= 0.025 < P(U <= 3) = 7/252, and so covers 1 - 8/252.
    {"AllSlower",
     {10, 11, 12, 13, 14},
     {15, 16, 17, 18, 19},
     0.0,
     2.0 / 252,
     true,
     17.0 / 12,
     15.0 / 13,
     19.0 / 11,
     1.0 - 8.0 / 252},
    // The same times: no change, p = 1 (ties between the samples: the normal
    // approximation). The interval: the 3rd smallest ratio 11/14, the 3rd largest 14/11.
    {"Identical",
     {10, 11, 12, 13, 14},
     {10, 11, 12, 13, 14},
     12.5,
     1.0,
     false,
     1.0,
     11.0 / 14,
     14.0 / 11,
     1.0 - 8.0 / 252},
    // Ties: ranks 1, 3, 3, 3, 6, 6, 6, 8; the base's rank sum 13, U = 3; variance
    // 16/12 (9 - 48/56) = 10.857; z = (|3 - 8| - 0.5) / 3.2950 = 1.3657; p = 0.1720.
    // 4 against 4 is too few for 95 %: P(U <= 0) = 1/70 but P(U <= 1) = 2/70 > 0.025,
    // so the interval is the whole range, 11/12 to 13/10, and covers 1 - 2/70.
    {"Ties", {10, 11, 11, 12}, {11, 12, 12, 13}, 3.0, 0.17204, false, 12.0 / 11, 11.0 / 12, 13.0 / 10, 1.0 - 2.0 / 70},
};

INSTANTIATE_TEST_SUITE_P(HandWorked, Shift, ::testing::ValuesIn(kShiftCases),
                         [](const auto& p) { return std::string(p.param.Name); });

// Above 20 passes each the normal approximation takes over; with every new pass slower
// it still finds the change, and the interval holds the true ratio.
TEST(ShiftTest, LargeSamplesUseTheNormalApproximation) {
  std::vector<double> base, fresh;
  for (int i = 0; i < 30; ++i) {
    base.push_back(100.0 + i * 0.1);
    fresh.push_back(110.0 + i * 0.11);  // 1.1 times each base pass
  }
  const TShift s = CompareSamples(base, fresh, 0.05);
  EXPECT_FALSE(s.Exact);
  EXPECT_LT(s.P, 1e-6);
  EXPECT_NEAR(s.Ratio, 1.1, 0.01);
  EXPECT_LT(s.Low, 1.1);
  EXPECT_GT(s.High, 1.1);
  EXPECT_NEAR(s.Confidence, 0.95, 0.01);
}

TEST(ShiftTest, NormalQuantileInvertsTheCdf) {
  EXPECT_NEAR(NormalQuantile(0.975), 1.959964, 1e-6);
  EXPECT_NEAR(NormalCdf(1.959964), 0.975, 1e-6);
  EXPECT_NEAR(NormalCdf(0.0), 0.5, 1e-12);
}

TEST(JsonValue, ReadsWhatTheReportsWrite) {
  const TJsonValue v = TJsonValue::Parse(
      R"({"size": [480, 480], "view": [-2.25, 0.75, -1.5e0, 1.5], "name": "a\"b\\c\n\u00e9", "x": null,)"
      R"( "ok": true, "kernels": {"sse": {"ms": [33.5, 33.25]}}})");
  ASSERT_TRUE(v.IsObject());
  EXPECT_EQ(v.Find("view")->Array()[2].Number(), -1.5);
  EXPECT_EQ(v.Find("name")->String(), "a\"b\\c\n\xc3\xa9");
  EXPECT_TRUE(v.Find("x")->IsNull());
  EXPECT_TRUE(v.Find("ok")->Bool());
  EXPECT_EQ(v.Find("kernels")->Find("sse")->Find("ms")->Array()[1].Number(), 33.25);
  EXPECT_EQ(v.Find("missing"), nullptr);
  const std::string deep(100, '[');  // deeper than the reader goes
  for (const std::string& bad :
       std::vector<std::string>{"", "{", "{\"a\": }", "[1, 2", "{\"a\": 1} x", "\"\x01\"", "nul", "1e999", deep})
    EXPECT_THROW(TJsonValue::Parse(bad), EJsonSyntax) << bad;
}

}  // namespace
}  // namespace zavrine::tool
