// The comparison of two runs against cases worked by hand (and checked against an
// independent implementation of the same tests).
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/Sanitized.h"
#include "tool/io/JsonValue.h"
#include "tool/report/RankShift.h"

namespace zavrine::tool {
namespace {

// The exact distribution of U: 5 against 5 has C(10, 5) = 252 orderings, one of them
// with U = 0, one with U = 1, two with U = 2, three with U = 3 (Mann and Whitney's table).
TEST(RankShift, ExactDistributionOfU) {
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
TEST(RankShift, LargeSamplesUseTheNormalApproximation) {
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

// The estimate and the ends of its interval are order statistics of the m n differences
// of log times, selected without storing them: the very ones that sorting every pair
// gives, with ties (times on a coarse grid) and with an odd or even count of pairs.
TEST(RankShift, SelectsTheOrderStatisticsOfAllThePairs) {
  std::mt19937 random(23);
  std::uniform_real_distribution<double> spread(10.0, 14.0);
  const struct {
    std::size_t M, N;
    double Grid;  // 0: times of full precision
  } cases[] = {{3, 4, 0.0}, {7, 7, 0.0}, {5, 9, 0.5}, {21, 30, 0.0}, {40, 25, 0.25}, {64, 63, 0.0}, {50, 50, 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.M) + " against " + std::to_string(c.N) + ", grid " + std::to_string(c.Grid));
    const auto sample = [&](std::size_t count, double scale) {
      std::vector<double> times;
      for (std::size_t i = 0; i < count; ++i) {
        const double t = spread(random) * scale;
        times.push_back(c.Grid > 0 ? std::round(t / c.Grid) * c.Grid : t);
      }
      return times;
    };
    const std::vector<double> base = sample(c.M, 1.0), fresh = sample(c.N, 1.03);
    std::vector<double> all;
    for (double b : base)
      for (double f : fresh) all.push_back(std::log(f) - std::log(b));
    std::sort(all.begin(), all.end());
    const std::size_t count = all.size();
    const TShift s = CompareSamples(base, fresh, 0.05);
    const double median = count % 2 ? all[count / 2] : (all[count / 2 - 1] + all[count / 2]) / 2;
    EXPECT_EQ(s.Ratio, std::exp(median));
    // Low is the k-th smallest ratio and High the k-th largest, for one k.
    const auto ranks = [&](double ratio) {  // the ranks that ratio holds among all the pairs' ratios
      std::size_t below = 0, atMost = 0;
      for (double d : all) {
        below += std::exp(d) < ratio;
        atMost += std::exp(d) <= ratio;
      }
      return std::pair{below + 1, atMost};
    };
    const auto [lowFirst, lowLast] = ranks(s.Low);
    const auto [highFirst, highLast] = ranks(s.High);
    ASSERT_LE(lowFirst, lowLast);
    ASSERT_LE(highFirst, highLast);
    EXPECT_LE(std::max(lowFirst, count + 1 - highLast), std::min(lowLast, count + 1 - highFirst));
  }
}

// 100,000 passes each make 10^10 pairs, 80 GB of differences were they stored. Every
// new pass is a base pass 1.05 times as long.
TEST(RankShift, ManyPassesWithoutStoringThePairs) {
  std::vector<double> base, fresh;
  for (int i = 0; i < 100'000; ++i) {
    base.push_back(0.05 + (i % 997) * 1e-4);
    fresh.push_back(base.back() * 1.05);
  }
  const TShift s = CompareSamples(base, fresh, 0.05);
  EXPECT_FALSE(s.Exact);
  EXPECT_LT(s.P, 1e-6);
  EXPECT_NEAR(s.Ratio, 1.05, 1e-3);
  EXPECT_LT(s.Low, 1.05);
  EXPECT_GT(s.High, 1.05);
  EXPECT_NEAR(s.Confidence, 0.95, 1e-3);
}

TEST(RankShift, NormalQuantileInvertsTheCdf) {
  EXPECT_NEAR(NormalQuantile(0.975), 1.959964, 1e-6);
  EXPECT_NEAR(NormalCdf(1.959964), 0.975, 1e-6);
  EXPECT_NEAR(NormalCdf(0.0), 0.5, 1e-12);
}

TEST(JsonValue, ReadsWhatTheReportsWrite) {
  const TJsonValue v = TJsonValue::Parse(
      R"({"size": [480, 480], "view": [-2.25, 0.75, -1.5e0, 1.5], "name": "a\"b\\c\n\u00e9", "x": null,)"
      R"( "ok": true, "kernels": {"sse": {"ms": [33.5, 33.25]}}})");
  ASSERT_TRUE(v.IsObject());
  EXPECT_EQ((*v.Find("view")->Numbers())[2], -1.5);
  EXPECT_EQ(v.Find("name")->String(), "a\"b\\c\n\xc3\xa9");
  EXPECT_TRUE(v.Find("x")->IsNull());
  EXPECT_TRUE(v.Find("ok")->Bool());
  EXPECT_EQ((*v.Find("kernels")->Find("sse")->Find("ms")->Numbers())[1], 33.25);
  // Arrays of anything but numbers keep their values.
  const TJsonValue mixed = TJsonValue::Parse(R"([1, "two", [], [3, -4e-1], null])");
  ASSERT_EQ(mixed.Array().size(), 5u);
  EXPECT_EQ(mixed.Numbers(), nullptr);
  EXPECT_EQ(mixed.Array()[1].String(), "two");
  EXPECT_EQ(*mixed.Array()[2].Numbers(), std::vector<double>{});
  EXPECT_EQ(*mixed.Array()[3].Numbers(), (std::vector<double>{3, -0.4}));
  EXPECT_EQ(v.Find("missing"), nullptr);
  const std::string deep(100, '[');  // deeper than the reader goes
  for (const std::string& bad : std::vector<std::string>{"", "{", "{\"a\": }", "[1, 2", "[1, ]", "[1 2]", "[1, -]",
                                                         "{\"a\": 1} x", "\"\x01\"", "nul", "1e999", deep})
    EXPECT_THROW(TJsonValue::Parse(bad), EJsonSyntax) << bad;
}

// Strings come out as UTF-8, whatever escapes another writer chose: a character beyond
// U+FFFF as its surrogate pair (Python's json.dump writes one so), and bytes that are not
// UTF-8 or a surrogate alone refused, since every output a string reaches (a JSON of
// diff, a terminal) must stay UTF-8.
TEST(JsonValue, StringsAreUtf8) {
  const struct {
    const char* Json;
    const char* Text;
  } good[] = {{R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
              {R"("a\uD834\uDD1Eb")",
               "a\xf0\x9d\x84\x9e"
               "b"},
              {"\"\xf0\x9f\x98\x80 \xe2\x80\xae\"", "\xf0\x9f\x98\x80 \xe2\x80\xae"}};
  for (const auto& c : good) EXPECT_EQ(TJsonValue::Parse(c.Json).String(), std::string_view(c.Text)) << c.Json;
  EXPECT_EQ(TJsonValue::Parse(R"("\u20ac\u0000")").String(), std::string("\xe2\x82\xac\0", 4));
  for (const char* bad :
       {R"("\ud800")", R"("\ud800x")", R"("\udc00\ud800")", R"("\ud83d\u0041")", R"("\ud83d\")", "\"\xff\"",
        "\"a\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xe2\x82\"", "{\"\xff\": 1}"})
    EXPECT_THROW(TJsonValue::Parse(bad), EJsonSyntax) << bad;
}

// What a document holds, measured in the allocator: a million times in an array take
// their 8 bytes each (a value of every kind in each would take over 90). So a report
// the size of the reader's limit, tens of millions of times, reads in hundreds of
// megabytes, not gigabytes.
TEST(JsonValue, ArraysOfNumbersTakeEightBytesEach) {
#ifdef ZAVRINE_SANITIZED
  GTEST_SKIP() << "the sanitizer's allocator does not report to mallinfo2";
#else
  constexpr std::size_t kTimes = 1'000'000;
  std::string text = R"({"kernels": {"sse": {"ms": [)";
  for (std::size_t i = 0; i < kTimes; ++i) text += i ? ", 0.05" : "0.05";
  text += "]}}}";
  const auto held = [] {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;  // in the heap, and mapped on their own
  };
  const std::size_t before = held();
  const TJsonValue document = TJsonValue::Parse(text);
  const std::size_t bytes = held() - before;
  EXPECT_EQ(document.Find("kernels")->Find("sse")->Find("ms")->Numbers()->size(), kTimes);
  EXPECT_LT(bytes, 10 * kTimes) << bytes << " bytes";
#endif
}

// Anything else, values of every kind by the million, is no report: refused before it
// fills the memory.
TEST(JsonValue, RefusesMoreValuesThanAReportHolds) {
  std::string text = "[";  // one value more than the limit, with the array around them
  for (std::size_t i = 0; i < TJsonValue::kMaxValues; ++i) text += i ? ",[]" : "[]";
  text += "]";
  EXPECT_THROW(TJsonValue::Parse(text), EJsonTooLarge);
  text = "[" + text.substr(4);  // one fewer: the limit
  EXPECT_NO_THROW(TJsonValue::Parse(text));
}

}  // namespace
}  // namespace zavrine::tool
