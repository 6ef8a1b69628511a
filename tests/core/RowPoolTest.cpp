// The row pool on its own: every row once whatever the threads, the rows, the blocks;
// a pass that waits for rows, not for threads; errors once every block has ended; the
// threads' CPU time summed; and the CPUs a thread may run on.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/kernels/Cpus.h"
#include "core/kernels/RowPool.h"

namespace zavrine {
namespace {

// The CPUs of the calling thread's mask, in order.
std::vector<int> MaskCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

// Burns `ms` of the calling thread's own CPU time.
void Burn(double ms) {
  const std::int64_t until = ThreadCpuNanoseconds() + static_cast<std::int64_t>(ms * 1e6);
  while (ThreadCpuNanoseconds() < until) {
  }
}

struct TSplit {
  const char* Name;
  int Threads, Height, BlockRows;
};

const TSplit kSplits[] = {
    {"OneThread", 1, 37, 1},   {"TwoThreads", 2, 480, 4},         {"NoRows", 4, 0, 1},
    {"OneRow", 4, 1, 1},       {"MoreThreadsThanRows", 16, 5, 1}, {"BlocksLargerThanAShare", 3, 10, 64},
    {"PrimeRows", 7, 1009, 3}, {"ManyThreads", 64, 200, 2},
};

class RowPoolSplit : public ::testing::TestWithParam<TSplit> {};

// Every row in exactly one block of at most the block size, pass after pass: the ranges
// are reset between passes, and a thread that comes late to one takes nothing of the next.
TEST_P(RowPoolSplit, GivesEveryRowToExactlyOneBlock) {
  const TSplit& s = GetParam();
  TRowPool pool(s.Threads);
  for (int pass = 0; pass < 200; ++pass) {
    std::vector<std::atomic<int>> hits(static_cast<std::size_t>(s.Height));
    std::atomic<int> oversized{0};
    pool.Run(
        s.Height,
        [&](int begin, int end) {
          if (end - begin > s.BlockRows || begin >= end) ++oversized;
          for (int row = begin; row < end; ++row) ++hits[static_cast<std::size_t>(row)];
        },
        s.BlockRows);
    ASSERT_EQ(oversized, 0) << "pass " << pass;
    for (int row = 0; row < s.Height; ++row)
      ASSERT_EQ(hits[static_cast<std::size_t>(row)], 1) << "row " << row << ", pass " << pass;
    ASSERT_GE(pool.WorkingThreads(), s.Height > 0 ? 1 : 0);
    ASSERT_LE(pool.WorkingThreads(), std::min(s.Threads, std::max(s.Height, 1)));
  }
}

INSTANTIATE_TEST_SUITE_P(Splits, RowPoolSplit, ::testing::ValuesIn(kSplits),
                         [](const ::testing::TestParamInfo<TSplit>& p) { return std::string(p.param.Name); });

// A thread starts each pass on the rows it had the pass before: the front of its own
// share, which the others take from only at the back.
TEST(RowPool, EachThreadStartsOnTheRowsItHadLastPass) {
  constexpr int kThreads = 2, kHeight = 32;
  TRowPool pool(kThreads);
  for (int pass = 0; pass < 5; ++pass) {
    std::mutex mutex;
    std::vector<std::pair<std::thread::id, int>> firsts;
    std::set<std::thread::id> seen;
    pool.Run(kHeight, [&](int begin, int) {
      {
        std::lock_guard lock(mutex);
        if (seen.insert(std::this_thread::get_id()).second) firsts.emplace_back(std::this_thread::get_id(), begin);
      }
      // Long enough that a worker that wakes late still finds the front of its share.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    for (const auto& [thread, first] : firsts)
      EXPECT_EQ(first, thread == std::this_thread::get_id() ? 0 : kHeight / kThreads) << "pass " << pass;
  }
}

// Pools that take turns, each sent to rest after its pass, as a run on several counts of
// threads does: resting keeps no thread from the next pass, and every row is done once.
TEST(RowPool, RestedPoolsTakingTurnsDoEveryRowOnce) {
  TRowPool first(3), second(5);
  for (int pass = 0; pass < 200; ++pass) {
    TRowPool& pool = pass % 2 == 0 ? first : second;
    const int height = 1 + pass % 17;
    std::vector<std::atomic<int>> times(static_cast<std::size_t>(height));
    pool.Run(height, [&](int begin, int end) {
      for (int row = begin; row < end; ++row) ++times[static_cast<std::size_t>(row)];
    });
    pool.Rest();
    for (int row = 0; row < height; ++row) ASSERT_EQ(times[static_cast<std::size_t>(row)], 1) << "pass " << pass;
  }
  first.Rest();  // twice in a row, and on a pool that has already rested
}

// A worker that never wakes during a pass does not hold it up: the caller waits for the
// rows, and takes those of the sleeping threads itself. Here every worker is held in a
// signal handler for the whole pass.
sem_t gRelease;
std::atomic<int> gHeld{0}, gReleased{0};

void HoldThread(int) {
  const int saved = errno;
  ++gHeld;
  while (::sem_wait(&gRelease) != 0) {
  }
  ++gReleased;
  errno = saved;
}

TEST(RowPool, PassDoesNotWaitForAWorkerThatNeverWakes) {
  constexpr int kThreads = 4, kHeight = 64;
  gHeld = 0;
  gReleased = 0;
  ASSERT_EQ(::sem_init(&gRelease, 0, 0), 0);
  struct sigaction action {};
  action.sa_handler = HoldThread;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  TRowPool pool(kThreads);
  // Find the workers: a pass slow enough that each takes rows.
  std::mutex mutex;
  std::set<pthread_t> workers;
  pool.Run(kHeight, [&](int, int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard lock(mutex);
    workers.insert(pthread_self());
  });
  workers.erase(pthread_self());
  ASSERT_EQ(workers.size(), static_cast<std::size_t>(kThreads - 1)) << "not every worker took rows";
  pool.CpuNanoseconds();  // every worker out of the pass, waiting for the next
  for (pthread_t worker : workers) ASSERT_EQ(::pthread_kill(worker, SIGUSR1), 0);
  while (gHeld.load() < kThreads - 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  std::vector<int> hits(kHeight, 0);
  std::set<pthread_t> ran;
  pool.Run(kHeight, [&](int begin, int end) {
    std::lock_guard lock(mutex);
    ran.insert(pthread_self());
    for (int row = begin; row < end; ++row) ++hits[static_cast<std::size_t>(row)];
  });
  EXPECT_EQ(ran, std::set<pthread_t>{pthread_self()});
  EXPECT_EQ(pool.WorkingThreads(), 1);
  EXPECT_EQ(hits, std::vector<int>(kHeight, 1));

  for (int i = 0; i < kThreads - 1; ++i) ::sem_post(&gRelease);
  // Back from the handler, they take part again.
  std::vector<std::atomic<int>> again(kHeight);
  pool.Run(kHeight, [&](int begin, int end) {
    for (int row = begin; row < end; ++row) ++again[static_cast<std::size_t>(row)];
  });
  for (int row = 0; row < kHeight; ++row) EXPECT_EQ(again[static_cast<std::size_t>(row)], 1) << row;
  pool.CpuNanoseconds();
  // Every handler returned before the signal's action is given back.
  while (gReleased.load() < kThreads - 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::sigaction(SIGUSR1, &previous, nullptr);
  ::sem_destroy(&gRelease);
}

// An exception in a block is thrown once every block begun has ended, whichever thread
// threw it; the rows not begun are skipped, and the next pass runs whole.
TEST(RowPool, ThrowsOnceEveryBlockBegunHasEnded) {
  TRowPool pool(4);
  for (int pass = 0; pass < 20; ++pass) {
    std::atomic<int> running{0}, thrown{0};
    try {
      pool.Run(400, [&](int begin, int) {
        ++running;
        const bool fail = begin == 150;
        if (!fail) std::this_thread::sleep_for(std::chrono::microseconds(200));
        --running;
        if (fail) {
          ++thrown;
          throw std::runtime_error("row 150");
        }
      });
      ADD_FAILURE() << "no exception, pass " << pass;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "row 150");
      EXPECT_EQ(running, 0) << "a block still ran when the error came, pass " << pass;
    }
    EXPECT_EQ(thrown, 1);
    std::atomic<int> rows{0};
    pool.Run(100, [&](int begin, int end) { rows += end - begin; });
    EXPECT_EQ(rows, 100);
  }
}

// The CPU time of a pass is every thread's own, summed: each block burns 2 ms of its
// thread's clock, so the pass took at least all of them, wherever they ran.
TEST(RowPool, SumsEveryThreadsOwnCpuTime) {
  constexpr int kBlocks = 12;
  TRowPool pool(4);
  for (int pass = 0; pass < 3; ++pass) {
    pool.Run(kBlocks, [](int begin, int end) { Burn(2.0 * (end - begin)); });
    EXPECT_GE(pool.CpuNanoseconds(), kBlocks * 2'000'000) << "pass " << pass;
  }
}

// ProcessCpus counts the CPUs of the calling thread's mask, not the machine's, and auto
// means as many threads.
TEST(ProcessCpus, CountsTheCpusOfTheThreadsMask) {
  const std::vector<int> mask = MaskCpus();
  ASSERT_FALSE(mask.empty());
  EXPECT_EQ(ProcessCpus(), static_cast<int>(mask.size()));
  EXPECT_EQ(AutoThreads(), ProcessCpus());
  for (std::size_t wanted : {std::size_t{1}, std::size_t{2}}) {
    if (wanted > mask.size()) continue;
    int counted = 0, autoThreads = 0;
    std::thread([&] {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (std::size_t i = 0; i < wanted; ++i) CPU_SET(mask[mask.size() - 1 - i], &set);
      ASSERT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
      counted = ProcessCpus();
      autoThreads = AutoThreads();
    }).join();
    EXPECT_EQ(counted, static_cast<int>(wanted));
    EXPECT_EQ(autoThreads, static_cast<int>(wanted));
  }
}

}  // namespace
}  // namespace zavrine
