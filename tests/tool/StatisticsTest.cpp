// The statistics of a run, against tables worked by hand.
#include <gtest/gtest.h>

#include "tool/report/Statistics.h"

namespace zavrine::tool {
namespace {

struct TSampleCase {
  const char* Name;
  std::vector<double> Values;
  double Mean, StdDev, Median, Q1, Q3;
  int Outliers;
};

void PrintTo(const TSampleCase& c, std::ostream* out) { *out << c.Name; }

const TSampleCase kSamples[] = {
    // sd = sqrt(10 / 4)
    {"Even", {12, 10, 14, 11, 13}, 12.0, 1.5811388300841898, 12.0, 11.0, 13.0, 0},
    // median 10.05, MAD 0.1: 30 scores 0.6745 * 19.95 / 0.1 = 134.6, 10.2 only 1.01
    {"OneSlowPass", {10.0, 10.2, 10.1, 9.9, 10.0, 30.0}, 80.2 / 6, 8.149273996293577, 10.05, 10.0, 10.175, 1},
    // MAD 0: the mean absolute deviation 0.8 stands in; 9 scores 0.7979 * 4 / 0.8 = 3.99
    {"MostlyEqual", {5, 5, 9, 5, 5}, 5.8, 1.7888543819998317, 5.0, 5.0, 5.0, 1},
    {"Single", {7.5}, 7.5, 0.0, 7.5, 7.5, 7.5, 0},
};

class Summary : public ::testing::TestWithParam<TSampleCase> {};

TEST_P(Summary, MatchesTheHandWorkedFigures) {
  const TSampleCase& c = GetParam();
  const TSummary s = Summarize(c.Values);
  EXPECT_EQ(s.Count, c.Values.size());
  EXPECT_DOUBLE_EQ(s.Mean, c.Mean);
  EXPECT_NEAR(s.StdDev, c.StdDev, 1e-12);
  EXPECT_NEAR(s.Cv, c.StdDev / c.Mean, 1e-12);
  EXPECT_DOUBLE_EQ(s.Median, c.Median);
  EXPECT_DOUBLE_EQ(s.Q1, c.Q1);
  EXPECT_DOUBLE_EQ(s.Q3, c.Q3);
  EXPECT_EQ(s.Outliers, c.Outliers);
}

INSTANTIATE_TEST_SUITE_P(Samples, Summary, ::testing::ValuesIn(kSamples),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST(Warnings, FollowFromTheFigures) {
  // A large spread (sd 20 over a mean of 105) with no single outlier.
  const TSummary spread = Summarize(std::vector<double>{100, 80, 120, 95, 130});
  const std::vector<std::string> w = KernelWarnings({"fpu", spread, 0});
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].rfind("fpu: the times vary by 19.0 %", 0), 0u) << w[0];
  EXPECT_NE(w[0].find("the ratio less so"), std::string::npos) << w[0];
  // A run of one kernel on one count has no ratio to speak of.
  const std::vector<std::string> alone = KernelWarnings({"fpu", spread, 0, false});
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0].find("ratio"), std::string::npos) << alone[0];

  const TSummary slow = Summarize(std::vector<double>{10.0, 10.2, 10.1, 9.9, 10.0, 30.0});
  EXPECT_EQ(KernelWarnings({"sse", slow, 2}).size(), 3u);  // spread, an outlier, preempted passes

  EXPECT_TRUE(KernelWarnings({"sse", Summarize(std::vector<double>{10.0, 10.1, 10.0}), 0}).empty());
}

// The load is weighed against the cores the run leaves idle beside its own threads.
TEST(Warnings, LoadCountsTheRunsOwnThreads) {
  struct {
    double Load;
    int Cpus, Threads;
    const char* Warning;  // nullptr: none
  } const cases[] = {
      {0.9, 2, 1, nullptr},
      {1.5, 2, 1, "the load average was 1.50 at the start, more than the 1 core left beside this run's 1 thread"},
      {0.1, 1, 1, "the load average was 0.10 at the start, more than the 0 cores left beside this run's 1 thread"},
      {0.1, 2, 2, "the load average was 0.10 at the start, more than the 0 cores left beside this run's 2 threads"},
      {0.1, 2, 3, "the load average was 0.10 at the start, more than the 0 cores left beside this run's 3 threads"},
      {1.9, 4, 2, nullptr},
      {2.5, 4, 2, "the load average was 2.50 at the start, more than the 2 cores left beside this run's 2 threads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Load << " on " << c.Cpus << " cpus, " << c.Threads << " threads");
    const std::vector<std::string> w = LoadWarnings(c.Load, c.Cpus, c.Threads);
    if (c.Warning == nullptr) {
      EXPECT_TRUE(w.empty()) << w.front();
    } else {
      ASSERT_EQ(w.size(), 1u);
      EXPECT_EQ(w[0].rfind(std::string(c.Warning) + ": other work competes", 0), 0u) << w[0];
    }
  }
}

// A pass is preempted where its wall time exceeds its CPU time shared among the threads
// that ran in it, and no more of them than there are processors.
TEST(Warnings, PreemptedCountsOnlyTheThreadsThatRan) {
  struct {
    const char* Name;
    int Ran, Cpus;
    double Ms, CpuMs;
    int Preempted;
  } const cases[] = {
      {"one thread, on its own", 1, 2, 10.0, 10.0, 0},
      {"one thread, waiting", 1, 2, 11.0, 10.0, 1},
      {"two threads, both busy", 2, 2, 5.0, 10.0, 0},
      {"eight threads taking turns on two processors", 8, 2, 5.0, 10.0, 0},
      {"eight threads on two processors, waiting", 8, 2, 6.0, 10.0, 1},
      {"eight threads, one took all the rows", 1, 8, 10.0, 10.0, 0},
  };
  for (const auto& c : cases) {
    const std::vector<double> ms{c.Ms}, cpu{c.CpuMs};
    const std::vector<int> ran{c.Ran};
    EXPECT_EQ(PreemptedPasses(ms, cpu, ran, c.Cpus), c.Preempted) << c.Name;
  }
}

TEST(Warnings, ClockEstimatesThatDisagree) {
  const std::vector<std::string> apart = ClockWarnings(1.6, 3.3);
  ASSERT_EQ(apart.size(), 1u);
  EXPECT_EQ(apart[0].rfind("the clock was 1.60 GHz before the passes and 3.30 GHz after, 106 % apart", 0), 0u)
      << apart[0];
  EXPECT_TRUE(ClockWarnings(3.30, 3.40).empty());  // 3 %
  EXPECT_TRUE(ClockWarnings(0.0, 0.0).empty());    // the cycle counter was used instead
}

}  // namespace
}  // namespace zavrine::tool
