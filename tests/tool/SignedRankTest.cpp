// The rounds' statistics of ab (the signed-rank test and the Hodges-Lehmann interval),
// against values worked by hand: the 2^n sign patterns of the ranks counted, and the
// Walsh averages listed and sorted.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tool/report/SignedRank.h"

namespace zavrine::tool {
namespace {

struct TRoundsCase {
  const char* Name;
  std::vector<double> LogRatios;
  double WPlus, P;
  bool Exact;
  double Estimate, Low, High;  // log of the ratio and of its interval's ends
  double Confidence;
};

void PrintTo(const TRoundsCase& c, std::ostream* out) { *out << c.Name; }

const TRoundsCase kRounds[] = {
    // Every sign pattern alike: all three positive is 1 of 8, twice for two sides. Walsh
    // averages 1 1.5 2 2 2.5 3; too few rounds for 95 %: the widest, 1 - 2/8.
    {"ThreeSlowerRounds", {1, 2, 3}, 6, 0.25, true, 2, 1, 3, 0.75},
    // 2/64: six rounds are the fewest that can reach p < 0.05.
    {"SixSlowerRounds", {1, 2, 3, 4, 5, 6}, 21, 0.03125, true, 3.5, 1, 6, 1 - 2.0 / 64},
    // Ranks 2 3 5 positive, W+ 10; the subsets of 1..5 summing to at most 5 are 10 of 32.
    // Walsh averages sorted: -4 -2.5 -1 -1 -0.5 0.5 0.5 1 2 2 2.5 3 3.5 4 5.
    {"MixedSigns", {-1, 2, 3, -4, 5}, 10, 0.625, true, 1, -4, 5, 1 - 2.0 / 32},
    // Mean ranks 1.5 1.5 3.5 3.5, doubled 3 3 7 7: W+ 8.5, doubled 17 of 20; sums at most
    // 3 are 3 of 16 patterns. Walsh averages -1 0 0.5 0.5 1 1.5 1.5 2 2 2.
    {"TiedMagnitudes", {1, -1, 2, 2}, 8.5, 0.375, true, 1.25, -1, 2, 1 - 2.0 / 16},
    // The tied round leaves the test (as {1, 2, 3}) but not the estimate: Walsh averages
    // 0 0.5 1 1 1.5 1.5 2 2 2.5 3.
    {"ZeroRoundLeftOut", {0, 1, 2, 3}, 6, 0.25, true, 1.5, 0, 3, 1 - 2.0 / 16},
    {"AllRoundsTie", {0, 0, 0}, 0, 1, true, 0, 0, 0, 0.75},
    // P(W+ <= 8) = 25/1024 is the last tail within 2.5 %: the interval runs from the 9th
    // Walsh average of 1..10 (3) to the 9th from the top (8).
    {"TenSlowerRounds", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 55, 2.0 / 1024, true, 5.5, 3, 8, 1 - 50.0 / 1024},
};

class Rounds : public ::testing::TestWithParam<TRoundsCase> {};

TEST_P(Rounds, MatchTheHandWorkedFigures) {
  const TRoundsCase& c = GetParam();
  const TSignedRank s = SignedRankTest(c.LogRatios, 0.05);
  EXPECT_DOUBLE_EQ(s.WPlus, c.WPlus);
  EXPECT_NEAR(s.P, c.P, 1e-12);
  EXPECT_EQ(s.Exact, c.Exact);
  EXPECT_NEAR(std::log(s.Ratio), c.Estimate, 1e-12);
  EXPECT_NEAR(std::log(s.Low), c.Low, 1e-12);
  EXPECT_NEAR(std::log(s.High), c.High, 1e-12);
  EXPECT_NEAR(s.Confidence, c.Confidence, 1e-12);
  // NEW and BASE swapped: the same p, the ratio and its interval inverted.
  std::vector<double> swapped;
  for (const double d : c.LogRatios) swapped.push_back(-d);
  const TSignedRank back = SignedRankTest(swapped, 0.05);
  EXPECT_NEAR(back.P, s.P, 1e-12);
  EXPECT_NEAR(std::log(back.Ratio), -c.Estimate, 1e-12);
  EXPECT_NEAR(std::log(back.Low), -c.High, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Table, Rounds, ::testing::ValuesIn(kRounds),
                         [](const auto& p) { return std::string(p.param.Name); });

// Beyond the exact table: the normal approximation with the continuity correction,
// W+ 930 (the even ranks 2..60) against a mean of 915 and a variance of 60 61 121 / 24;
// the interval between the 648th Walsh average and the 648th from the top.
TEST(Rounds, ManyRoundsTakeTheNormalApproximation) {
  std::vector<double> d;
  for (int i = 1; i <= 60; ++i) d.push_back(i % 2 ? -i : i);
  const TSignedRank s = SignedRankTest(d, 0.05);
  EXPECT_FALSE(s.Exact);
  EXPECT_DOUBLE_EQ(s.WPlus, 930);
  EXPECT_NEAR(s.P, 0.9149926751975315, 1e-9);
  EXPECT_NEAR(std::log(s.Ratio), 0.5, 1e-12);
  EXPECT_NEAR(std::log(s.Low), -9.5, 1e-12);
  EXPECT_NEAR(std::log(s.High), 10.5, 1e-12);
  EXPECT_NEAR(s.Confidence, 0.9510731772468273, 1e-9);
}

// The counts of W+ for n = 4, listed by hand from the 16 subsets of 1..4; and the least
// p-value n rounds can give.
TEST(Rounds, ExactDistributionAndItsFloor) {
  EXPECT_EQ(ExactSignedRankCounts(4), (std::vector<double>{1, 1, 1, 2, 2, 2, 2, 2, 1, 1, 1}));
  EXPECT_DOUBLE_EQ(SmallestSignedRankP(5), 0.0625);
  EXPECT_DOUBLE_EQ(SmallestSignedRankP(6), 0.03125);
  EXPECT_DOUBLE_EQ(SmallestSignedRankP(1), 1.0);
}

}  // namespace
}  // namespace zavrine::tool
