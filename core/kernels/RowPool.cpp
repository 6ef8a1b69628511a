#include "core/kernels/RowPool.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>

namespace zavrine {

namespace {

void StartDirectly(const std::function<void()>& start) { start(); }

std::atomic<TThreadStarter> gStarter{StartDirectly};

// How long a worker spins for the next pass before it sleeps: longer than the gap between
// passes run back to back, short enough to cost nothing after the last. The caller spins
// for its workers' last blocks as long, then sleeps.
constexpr auto kSpin = std::chrono::microseconds(200);

// Spins until done() or kSpin has passed; whether done().
template <class F>
bool SpinFor(F done) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (done()) return true;
      __builtin_ia32_pause();
    }
    if (std::chrono::steady_clock::now() >= until) return done();
  }
}

}  // namespace

void SetThreadStarter(TThreadStarter starter) { gStarter = starter != nullptr ? starter : StartDirectly; }

TRowPool::TRowPool(int threads) {
  try {
    gStarter.load()([&] {
      for (int i = 1; i < threads; ++i) FWorkers.emplace_back([this] { Work(); });
    });
  } catch (const std::system_error& error) {
    // A joinable thread destroyed unjoined ends the process: end the ones started.
    StopWorkers();
    throw EThreadStart("cannot start " + std::to_string(threads) + " threads: " + error.code().message());
  }
}

TRowPool::~TRowPool() { StopWorkers(); }

void TRowPool::StopWorkers() {
  {
    std::lock_guard lock(FMutex);
    FStop = true;
  }
  FStart.notify_all();
  for (std::thread& worker : FWorkers) worker.join();
  FWorkers.clear();
}

void TRowPool::TakeBlocks() {
  try {
    for (bool first = true;; first = false) {
      // Each block a share of the rows still left, so the blocks shrink as the pass
      // ends and the threads finish together, however unevenly the rows cost.
      int begin = FNextRow.load();
      int end = 0;
      do {
        if (begin >= FHeight) return;
        end = std::min(FHeight, begin + std::max(1, (FHeight - begin) / (4 * Threads())));
      } while (!FNextRow.compare_exchange_weak(begin, end));
      if (first) ++FWorking;
      (*FRows)(begin, end);
    }
  } catch (...) {
    std::lock_guard lock(FMutex);
    if (!FError) FError = std::current_exception();
    FNextRow = FHeight;  // the others stop after their current block
  }
}

void TRowPool::Work() {
  unsigned seen = 0;
  for (;;) {
    if (!SpinFor([&] { return FGeneration.load() != seen; })) {
      std::unique_lock lock(FMutex);
      FStart.wait(lock, [&] { return FStop || FGeneration != seen; });
      if (FStop) return;
    }
    seen = FGeneration;
    TakeBlocks();
    {
      std::lock_guard lock(FMutex);
      --FBusy;
    }
    FDone.notify_one();
  }
}

void TRowPool::Run(int height, const std::function<void(int begin, int end)>& rows) {
  FRows = &rows;
  FHeight = height;
  FWorking = 0;
  FNextRow = 0;
  FError = nullptr;
  if (!FWorkers.empty()) {
    {
      std::lock_guard lock(FMutex);
      FBusy = static_cast<int>(FWorkers.size());
      ++FGeneration;
    }
    FStart.notify_all();
  }
  TakeBlocks();
  if (!FWorkers.empty() && !SpinFor([&] { return FBusy.load() == 0; })) {
    std::unique_lock lock(FMutex);
    FDone.wait(lock, [&] { return FBusy == 0; });
  }
  if (FError) std::rethrow_exception(FError);
}

int AutoThreads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

}  // namespace zavrine
