#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zavrine {

// Threads that share out the rows of a pass. The threads start once and wait between
// passes; the calling thread works too.
//
// Each thread has a range of rows of its own, the same split in every pass, so that it
// writes the lines it wrote last time (still in its core's cache). It takes them a few
// at a time from the front; one that runs out takes half of what another has left, from
// the back, so a slow row, a thread that wakes late and one that the system preempts
// hold up only the few rows they are working on: the rest of their range goes to the
// others. Rows done are counted, and the caller returns once all are done: it waits for
// rows, not for threads, so a thread that wakes after every row is taken costs nothing.
//
// Waking a sleeping thread takes tens of microseconds (more in a virtual machine), a
// tenth of a fast pass, so threads spin a while on what they wait for, but only where
// that costs less than it saves: never with more threads than CPUs (a spinner would
// take the CPU of a thread with rows to do), and never on every CPU (one is left for the
// system's own work, which would otherwise preempt a thread in the middle of its rows).
class TRowPool {
 public:
  // `threads` in all, the caller included; at least 1. Returns once every thread is
  // waiting for a pass, the stack its rows will use already faulted in. Where the system
  // will not start them all, throws EThreadStart, with those already started ended and
  // joined.
  explicit TRowPool(int threads);
  ~TRowPool();
  TRowPool(const TRowPool&) = delete;
  TRowPool& operator=(const TRowPool&) = delete;

  int Threads() const { return static_cast<int>(FWorkers.size()) + 1; }
  // How many threads took rows in the last Run: fewer than Threads() where the rows ran
  // out before the others woke.
  int WorkingThreads() const { return FWorking.load(); }
  // The CPU time the threads of the last Run spent on it, in nanoseconds: each thread's
  // own clock, read around its rows, summed. Waits for every thread to leave that Run
  // (they leave as soon as no row is left); call it outside a timed interval.
  std::int64_t CpuNanoseconds();

  // Calls rows(begin, end) over blocks of rows until all of 0 .. height - 1 are done,
  // on the threads of the pool; returns when all are done. Each row is in exactly one
  // block, of at most `blockRows` rows (a block is one call: the fewer rows, the less a
  // preempted thread holds up, the more calls), fewer as the pass ends. An exception in a block is thrown here
  // once every block begun has ended; rows not yet begun are then skipped.
  void Run(int height, const std::function<void(int begin, int end)>& rows, int blockRows = 1);

  // Sends the threads that spin for the next pass to sleep at once, and returns when none
  // spins: where another pool's pass comes next, they would take its CPUs, and the
  // system would put its woken threads beside them. The next Run wakes them as ever.
  void Rest();

 private:
  // A thread's rows left, begin << 32 | end: taken from the front by the thread itself,
  // from the back by the others, always by one exchange of the whole word.
  struct alignas(64) TRange {
    std::atomic<std::uint64_t> Rows{0};
  };

  void Work(int self);
  bool AwaitPass(std::uint32_t seen);
  void Serve(int self);
  int BlockRows() const;
  bool TakeOwn(int self, int& begin, int& end);
  bool Steal(int self, int& begin, int& end);
  void RowsDone(int rows);
  void SkipRowsLeft();
  void Leave();
  void AwaitIdle();
  bool TakeSpin();
  void StopWorkers();

  std::vector<std::thread> FWorkers;
  std::unique_ptr<TRange[]> FRanges;
  int FCpus = 1;              // the CPUs the pool's threads may run on
  bool FCallerSpins = false;  // not with more threads than CPUs
  int FSpinBudget = 0;        // workers that may spin at once

  // The groups below each have a cache line of their own: the spinners read the first
  // while the threads at work change the second for every block, and the third once a
  // pass.

  // The pass: odd while one runs (workers may enter), even between passes; the workers
  // sleep on it. With it, what the caller writes between passes for the threads inside
  // one to read.
  alignas(64) std::atomic<std::uint32_t> FPass{0};
  std::atomic<bool> FStop{false};
  std::atomic<bool> FResting{false};  // Rest() since the last pass: no spinning
  const std::function<void(int, int)>* FRows = nullptr;
  int FHeight = 0;
  int FBlockRows = 1;

  // Rows done of this pass (the caller sleeps on it), and rows not yet handed to a block.
  alignas(64) std::atomic<std::uint32_t> FDone{0};
  std::atomic<std::uint32_t> FCallerWaits{0};
  std::atomic<int> FUnclaimed{0};

  alignas(64) std::atomic<int> FSleepers{0};
  std::atomic<int> FSpinners{0};
  // Whether the sleepers are still to be woken for this pass: by the first worker that
  // enters it, or by the caller where none spins.
  std::atomic<bool> FWakeDuty{false};
  // Workers inside a pass; the next pass waits for 0 before it changes what they read.
  std::atomic<std::uint32_t> FActive{0};
  std::atomic<std::uint32_t> FIdleWaiter{0};
  std::atomic<int> FWorking{0};
  std::atomic<std::int64_t> FCpu{0};

  // Workers started and ready for their first pass (the constructor waits for them all).
  std::atomic<std::uint32_t> FReady{0};

  std::mutex FErrorMutex;
  std::exception_ptr FError;
};

// The system refused a thread (a limit on processes or memory).
class EThreadStart : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How many threads "auto" means: one per CPU this process may run on.
int AutoThreads();

// Starts a pool's threads: calls `start`, which creates them, on the thread that makes
// the pool. A program may wrap that call to set what a new thread inherits from the one
// that creates it; the default calls it and nothing else. Set before the first pool.
using TThreadStarter = void (*)(const std::function<void()>& start);
void SetThreadStarter(TThreadStarter starter);

}  // namespace zavrine
