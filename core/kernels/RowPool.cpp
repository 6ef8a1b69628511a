#include "core/kernels/RowPool.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <string>
#include <system_error>

#include "core/kernels/Cpus.h"

namespace zavrine {

namespace {

void StartDirectly(const std::function<void()>& start) { start(); }

std::atomic<TThreadStarter> gStarter{StartDirectly};

// How long a thread spins before it sleeps: a worker for the next pass, longer than the
// gap between passes run back to back and short enough to cost nothing after the last;
// the caller as long for the last rows, and for the workers to leave the last pass.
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

// The system's wait on a word: sleeps while `word` holds `expected`, until woken (or
// spuriously). The atomics around it order everything; the word is only where to sleep.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);
void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}
void FutexWake(std::atomic<std::uint32_t>& word, int count) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

std::uint64_t Pack(int begin, int end) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(begin)) << 32 | static_cast<std::uint32_t>(end);
}
int Begin(std::uint64_t rows) { return static_cast<int>(rows >> 32); }
int End(std::uint64_t rows) { return static_cast<int>(rows & 0xFFFF'FFFFu); }

// The most stack a thread's rows may use: the deepest kernel's frame (tens of KiB for a
// wide one) and the calls above it, with room to spare.
constexpr std::size_t kStackBytes = 128 * 1024;

// A thread's stack is faulted in page by page on first use: touched here, below the
// frame of the loop that calls the rows, the pages the rows will use are in before
// the first pass, and that pass, timed, takes no page fault. At most half of what is
// left of the stack, however small the system made it.
[[gnu::noinline]] void TouchStack() {
  pthread_attr_t attributes;
  if (::pthread_getattr_np(::pthread_self(), &attributes) != 0) return;
  void* low = nullptr;
  std::size_t size = 0;
  const int status = ::pthread_attr_getstack(&attributes, &low, &size);
  ::pthread_attr_destroy(&attributes);
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const auto bottom = reinterpret_cast<std::uintptr_t>(low);
  if (status != 0 || here <= bottom) return;
  const std::size_t bytes = std::min(kStackBytes, (here - bottom) / 2);
  auto* stack = static_cast<volatile unsigned char*>(__builtin_alloca(bytes));
  for (std::size_t i = 0; i < bytes; i += 4096) stack[i] = 0;  // every page
}

}  // namespace

void SetThreadStarter(TThreadStarter starter) { gStarter = starter != nullptr ? starter : StartDirectly; }

TRowPool::TRowPool(int threads) {
  threads = std::max(threads, 1);
  FCpus = ProcessCpus();
  FCallerSpins = threads <= FCpus;
  // With a thread on every CPU, one worker sleeps: the caller spins for the last rows,
  // and the other workers leave one CPU to the system.
  FSpinBudget = FCallerSpins ? std::clamp(FCpus - 2, 0, threads - 1) : 0;
  FRanges = std::make_unique<TRange[]>(static_cast<std::size_t>(threads));
  try {
    gStarter.load()([&] {
      for (int i = 1; i < threads; ++i) FWorkers.emplace_back([this, i] { Work(i); });
    });
  } catch (const std::system_error& error) {
    // A joinable thread destroyed unjoined ends the process: end the ones started.
    StopWorkers();
    throw EThreadStart("cannot start " + std::to_string(threads) + " threads: " + error.code().message());
  }
  // Every thread ready, its stack in, before the first pass: one still starting would
  // fault its pages in during that pass.
  for (std::uint32_t ready; (ready = FReady.load()) != static_cast<std::uint32_t>(threads - 1);)
    FutexWait(FReady, ready);
}

TRowPool::~TRowPool() { StopWorkers(); }

void TRowPool::StopWorkers() {
  FStop = true;
  FPass += 2;  // no pass runs: it stays even, and a sleeper's word changes
  FutexWake(FPass, INT_MAX);
  for (std::thread& worker : FWorkers) worker.join();
  FWorkers.clear();
}

bool TRowPool::TakeSpin() {
  int spinners = FSpinners.load();
  while (spinners < FSpinBudget)
    if (FSpinners.compare_exchange_weak(spinners, spinners + 1)) return true;
  return false;
}

bool TRowPool::AwaitPass(std::uint32_t seen) {
  const auto ready = [&](std::uint32_t pass) { return FStop.load() || ((pass & 1) != 0 && pass != seen); };
  if (!ready(FPass.load()) && !FResting.load() && TakeSpin()) {
    SpinFor([&] { return ready(FPass.load()) || FResting.load(); });
    --FSpinners;
    if (ready(FPass.load())) return !FStop.load();
  }
  for (;;) {
    // Counted as a sleeper before the last look, so that a pass opened after it wakes it.
    ++FSleepers;
    const std::uint32_t pass = FPass.load();
    const bool go = ready(pass);
    if (!go) FutexWait(FPass, pass);
    --FSleepers;
    if (go) return !FStop.load();
  }
}

void TRowPool::Work(int self) {
  TouchStack();
  ++FReady;
  FutexWake(FReady, 1);
  std::uint32_t seen = 0;
  while (AwaitPass(seen)) {
    // Inside before the pass is looked at again: the caller changes nothing a thread
    // inside reads, so the pass read now is whole, or over.
    ++FActive;
    const std::uint32_t pass = FPass.load();
    if ((pass & 1) != 0 && pass != seen) {
      seen = pass;
      if (FWakeDuty.exchange(false) && FSleepers.load() > 0)
        FutexWake(FPass, FCallerSpins ? INT_MAX : std::max(FCpus - 1, 1));
      Serve(self);
    }
    Leave();
  }
}

void TRowPool::Leave() {
  if (--FActive == 0 && FIdleWaiter.load() != 0) FutexWake(FActive, 1);
}

int TRowPool::BlockRows() const {
  // Blocks shrink to single rows as the pass ends: the threads then finish within a
  // row of each other, and one preempted holds up a row at most.
  return std::clamp(FUnclaimed.load() / (2 * Threads()), 1, FBlockRows);
}

bool TRowPool::TakeOwn(int self, int& begin, int& end) {
  std::atomic<std::uint64_t>& range = FRanges[static_cast<std::size_t>(self)].Rows;
  std::uint64_t rows = range.load();
  for (;;) {
    const int b = Begin(rows), e = End(rows);
    if (b >= e) return false;
    const int n = std::min(BlockRows(), e - b);
    if (range.compare_exchange_weak(rows, Pack(b + n, e))) {
      FUnclaimed -= n;
      begin = b;
      end = b + n;
      return true;
    }
  }
}

bool TRowPool::Steal(int self, int& begin, int& end) {
  const int threads = Threads();
  // Rows in a range or on their way to one are unclaimed: while any are, some range
  // holds them or a thread that works is about to put them in its own.
  for (int i = 1; i < threads && FUnclaimed.load() > 0; ++i) {
    std::atomic<std::uint64_t>& range = FRanges[static_cast<std::size_t>((self + i) % threads)].Rows;
    std::uint64_t rows = range.load();
    for (;;) {
      const int b = Begin(rows), e = End(rows);
      if (b >= e) break;
      const int n = (e - b + 1) / 2;
      if (range.compare_exchange_weak(rows, Pack(b, e - n))) {
        // The first block of the back half now, the rest into this thread's own range
        // (empty, and only its owner fills it), for the others to take from in turn.
        const int taken = std::min(BlockRows(), n);
        FRanges[static_cast<std::size_t>(self)].Rows.store(Pack(e - n + taken, e));
        FUnclaimed -= taken;
        begin = e - n;
        end = e - n + taken;
        return true;
      }
    }
  }
  return false;
}

void TRowPool::RowsDone(int rows) {
  if (rows > 0 &&
      FDone.fetch_add(static_cast<std::uint32_t>(rows)) + static_cast<std::uint32_t>(rows) ==
          static_cast<std::uint32_t>(FHeight) &&
      FCallerWaits.load() != 0)
    FutexWake(FDone, 1);
}

void TRowPool::SkipRowsLeft() {
  for (int t = 0; t < Threads(); ++t) {
    std::atomic<std::uint64_t>& range = FRanges[static_cast<std::size_t>(t)].Rows;
    std::uint64_t rows = range.load();
    while (Begin(rows) < End(rows) && !range.compare_exchange_weak(rows, Pack(End(rows), End(rows)))) {
    }
    const int skipped = std::max(End(rows) - Begin(rows), 0);
    FUnclaimed -= skipped;
    RowsDone(skipped);
  }
}

void TRowPool::Serve(int self) {
  int begin = 0, end = 0;
  if (!TakeOwn(self, begin, end) && !Steal(self, begin, end)) return;
  ++FWorking;
  const std::int64_t cpu = ThreadCpuNanoseconds();
  do {
    try {
      (*FRows)(begin, end);
    } catch (...) {
      {
        std::lock_guard lock(FErrorMutex);
        if (!FError) FError = std::current_exception();
      }
      SkipRowsLeft();
    }
    RowsDone(end - begin);
  } while (TakeOwn(self, begin, end) || Steal(self, begin, end));
  FCpu += ThreadCpuNanoseconds() - cpu;
}

void TRowPool::AwaitIdle() {
  const auto idle = [&] { return FActive.load() == 0; };
  if (idle() || (FCallerSpins && SpinFor(idle))) return;
  FIdleWaiter = 1;
  for (std::uint32_t active; (active = FActive.load()) != 0;) FutexWait(FActive, active);
  FIdleWaiter = 0;
}

std::int64_t TRowPool::CpuNanoseconds() {
  AwaitIdle();
  return FCpu.load();
}

void TRowPool::Run(int height, const std::function<void(int begin, int end)>& rows, int blockRows) {
  // No thread is inside the last pass when this one is set up. They leave as soon as
  // its rows are taken: only one preempted just then holds this up.
  AwaitIdle();
  FRows = &rows;
  FHeight = std::max(height, 0);
  FBlockRows = std::max(blockRows, 1);
  FDone = 0;
  FUnclaimed = FHeight;
  FWorking = 0;
  FCpu = 0;
  FError = nullptr;
  const auto threads = static_cast<std::int64_t>(Threads());
  for (std::int64_t t = 0; t < threads; ++t)
    FRanges[static_cast<std::size_t>(t)].Rows.store(
        Pack(static_cast<int>(FHeight * t / threads), static_cast<int>(FHeight * (t + 1) / threads)));

  FResting = false;
  FWakeDuty = true;
  ++FPass;  // open: odd
  // The first worker in wakes those asleep; where none spins, nobody is coming, so the
  // caller does. Beyond a thread per CPU, no more wake than can run beside it.
  if (FSpinners.load() == 0 && FWakeDuty.exchange(false) && FSleepers.load() > 0)
    FutexWake(FPass, FCallerSpins ? INT_MAX : std::max(FCpus - 1, 1));
  Serve(0);

  const auto done = [&] { return FDone.load() == static_cast<std::uint32_t>(FHeight); };
  if (!done() && !(FCallerSpins && SpinFor(done))) {
    FCallerWaits = 1;
    for (std::uint32_t rowsDone; (rowsDone = FDone.load()) != static_cast<std::uint32_t>(FHeight);)
      FutexWait(FDone, rowsDone);
    FCallerWaits = 0;
  }
  ++FPass;  // over: even
  if (FError) std::rethrow_exception(FError);
}

void TRowPool::Rest() {
  FResting = true;
  while (FSpinners.load() > 0) __builtin_ia32_pause();
}

int AutoThreads() { return ProcessCpus(); }

}  // namespace zavrine
