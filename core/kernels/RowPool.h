#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zavrine {

// Threads that share out the rows of a pass: each takes the next block of rows as it
// comes free, a quarter of its share of the rows left, so the blocks shrink to single
// rows as the pass ends and a row full of slow pixels holds up no other thread. The
// threads start once and wait between passes; the calling thread works too. Waking a
// sleeping thread takes tens of microseconds (more in a virtual machine), a tenth of a
// fast pass, so each side first spins a while on what it waits for: a worker for the next
// pass, the caller for the workers to finish.
class TRowPool {
 public:
  // `threads` in all, the caller included; at least 1. Where the system will not start
  // them all, throws EThreadStart, with those already started ended and joined.
  explicit TRowPool(int threads);
  ~TRowPool();
  TRowPool(const TRowPool&) = delete;
  TRowPool& operator=(const TRowPool&) = delete;

  int Threads() const { return static_cast<int>(FWorkers.size()) + 1; }
  // How many threads took rows in the last Run: fewer than Threads() where the rows ran
  // out before the others woke.
  int WorkingThreads() const { return FWorking.load(); }

  // Calls rows(begin, end) over blocks of rows until all of 0 .. height - 1 are done,
  // on every thread of the pool; returns when all are done. Each row is in exactly one
  // block. An exception in a block is thrown here once every thread has stopped.
  void Run(int height, const std::function<void(int begin, int end)>& rows);

 private:
  void Work();
  void TakeBlocks();
  void StopWorkers();

  std::vector<std::thread> FWorkers;
  std::mutex FMutex;
  std::condition_variable FStart;
  std::condition_variable FDone;
  const std::function<void(int, int)>* FRows = nullptr;
  int FHeight = 0;
  std::atomic<int> FNextRow{0};
  std::atomic<int> FWorking{0};
  // Changed under FMutex (the waits' predicates read them), read without it while spinning.
  std::atomic<int> FBusy{0};
  std::atomic<unsigned> FGeneration{0};
  bool FStop = false;
  std::exception_ptr FError;
};

// The system refused a thread (a limit on processes or memory).
class EThreadStart : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How many threads "auto" means: one per logical processor.
int AutoThreads();

// Starts a pool's threads: calls `start`, which creates them, on the thread that makes
// the pool. A program may wrap that call to set what a new thread inherits from the one
// that creates it; the default calls it and nothing else. Set before the first pool.
using TThreadStarter = void (*)(const std::function<void()>& start);
void SetThreadStarter(TThreadStarter starter);

}  // namespace zavrine
