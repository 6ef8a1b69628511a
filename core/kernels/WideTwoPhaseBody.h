#pragma once

// The two phases of the wide kernels without mask registers (AVX2, packed SSE2), included
// by each one's file, which then defines its vector traits T: those of CheckedStep
// (WideCheckedStep.h) and
//   N             lanes per vector (at most 4: a lane's bit in a word of 16)
//   Zero(), ZeroI()
//   Load(p), LoadI(p), StoreI(p, c) aligned;  LoadU(p) unaligned;  LoadMask(p) integers
//                 as a mask
//   NotLess(a, b) all ones in lanes where not a < b (true for NaN), zero elsewhere
//   Lanes(m)      the lanes of m as bits
//   RunBlock(state)  one block of the blocks' vectors (TBlockState<T>), its text at the
//                 offsets the file asserts
// and its tuning: kScreenVectors, kScreenIterations, kBlockVectors, kBlock, kRefillAt,
// kListSize, kReplayLanes (see TTwoPhase).
//
// The AVX-512 kernel's two phases (KernelAvx512.cpp has the whole account), with 16
// registers and no mask registers, compress or expand: a screen of kScreenIterations
// checked iterations on kScreenVectors vectors of adjacent pixels, then the survivors in
// blocks of kBlock unchecked iterations on kBlockVectors vectors, the lanes that escaped
// in a block replayed with the checked step from the z saved at its start. Lanes are put
// on the lists and taken from them one by one. Where the escape limit is below
// kLastingBailout, an escape need not last, and the file's checked kernel runs instead.
//
// The screen counts a lane's passed tests rather than its live iterations: with such a
// limit an escape lasts from whichever iteration it happens on, the first included (an
// escape there means |c| >= 4, so |z_2| >= |c| (|c| - 1) >= 3 |c|, and from then on the
// AVX-512 kernel's argument holds), so a lane that failed a test fails every later one,
// and its count is its passed tests plus one. That spares the screen a register of live
// lanes per vector: three vectors' z, d and counts fit the sixteen registers.

#include <cstdint>

#include "core/kernels/WideCheckedStep.h"
#include "core/kernels/WideKernel.h"
#include "core/plane/View.h"

namespace zavrine {
namespace {

// The blocks' vectors, at offsets the assembler text of RunBlock knows: z, d = zr^2 - zi^2
// of that z, c, z at the start of the last block, and 2 in every lane.
template <class T>
struct alignas(sizeof(typename T::V)) TBlockState {
  using V = typename T::V;
  static constexpr int K = T::kBlockVectors;
  V Zr[K], Zi[K], D[K], Cx[K], Cy[K];
  V StartZr[K], StartZi[K];
  V Two;
};

// The lanes (as bits) not below the bailout, NaN included: escaped.
template <class T>
unsigned Escaped(typename T::V zr, typename T::V zi, typename T::V bailout) {
  return T::Lanes(T::NotLess(T::Add(T::Mul(zr, zr), T::Mul(zi, zi)), bailout));
}

// A lane between the phases: z, c, its word, the iterations done.
struct TEntry {
  double Zr, Zi, Cx, Cy;
  TColor* Word;
  std::int64_t Done;
};

template <class T>
class TTwoPhase {
  using V = typename T::V;
  using I = typename T::I;
  static constexpr int kLanes = T::N;
  // The screen: vectors in flight, and the iterations a pixel gets before it joins the list.
  static constexpr int kScreenVectors = T::kScreenVectors;
  static constexpr int kScreenIterations = T::kScreenIterations;
  // The blocks: vectors in flight, iterations per block, free lanes before a refill.
  static constexpr int kBlockVectors = T::kBlockVectors;
  static constexpr int kBlock = T::kBlock;
  static constexpr int kRefillAt = T::kRefillAt;
  // Survivors waiting for the blocks: a bound, however many rows the call has.
  static constexpr int kListSize = T::kListSize;
  // Lanes replayed at a time, and the queue that gathers them between blocks.
  static constexpr int kReplayLanes = T::kReplayLanes;
  static constexpr int kQueueSize = kReplayLanes + kBlockVectors * kLanes;

  static_assert(kScreenIterations % 2 == 0 && kScreenIterations >= 2 && kScreenIterations < kLastTestedIteration,
                "the screen tests iteration 1 and leaves survivors to the blocks");
  static_assert(kListSize >= (kScreenVectors + kBlockVectors) * kLanes, "a screen and a refill fit the list");
  static_assert(kLanes <= 4 && kBlockVectors * kLanes <= 16 && kReplayLanes % kLanes == 0,
                "a vector's lanes and the held lanes are bits of one word");

 public:
  TTwoPhase(const TKernelJob& job, int rowBegin, int rowEnd)
      : FJob(job),
        FRow(rowBegin),
        FRowEnd(job.Width > 0 ? rowEnd : rowBegin),
        FBailout(T::Set(job.Bailout)),
        FTwo(HiddenTwo<T>()) {}

  void Run() {
    if (PixelsLeft()) StartRow();
    for (int j = 0; j < kBlockVectors; ++j)
      FState.Zr[j] = FState.Zi[j] = FState.D[j] = FState.Cx[j] = FState.Cy[j] = T::Zero();
    FState.Two = T::Set(2.0);
    for (int lane = 0; lane < kBlockVectors * kLanes; ++lane) {
      FDone[lane] = 0;
      FWord[lane] = nullptr;
    }
    int free = kBlockVectors * kLanes;
    for (;;) {
      if (free >= kRefillAt) free -= Refill();
      if (free == kBlockVectors * kLanes) break;
      free += Blocks();
    }
    Replay(0);
    if (FJob.LaneIterations != nullptr) *FJob.LaneIterations += FLaneIterations;
  }

 private:
  bool PixelsLeft() const { return FRow < FRowEnd; }
  void NextRow() {
    FColumn = 0;
    if (++FRow < FRowEnd) StartRow();
  }
  void StartRow() {
    FLine = FJob.Rows[FRow];
    FRowCy = FJob.Grid.Cy(FRow);
  }

  // Screens pixels until the list has `wanted` or the rows are done, room allowing.
  void Screen(int wanted) {
    for (int i = FHead; i < FTail; ++i) FList[i - FHead] = FList[i];
    FTail -= FHead;
    FHead = 0;
    while (PixelsLeft() && FTail < wanted && FTail + kScreenVectors * kLanes <= kListSize) ScreenGroup();
  }

  void ScreenGroup() {
    V zr[kScreenVectors], zi[kScreenVectors], d[kScreenVectors], inside[kScreenVectors];
    alignas(sizeof(V)) V cx[kScreenVectors], cy[kScreenVectors];
    I passed[kScreenVectors];
    TColor* first[kScreenVectors];
    unsigned valid[kScreenVectors];
    for (int j = 0; j < kScreenVectors; ++j) {
      zr[j] = zi[j] = d[j] = inside[j] = cx[j] = cy[j] = T::Zero();
      passed[j] = T::ZeroI();
      first[j] = nullptr;
      valid[j] = 0;
      if (!PixelsLeft()) continue;
      const int lanes = FJob.Width - FColumn < kLanes ? FJob.Width - FColumn : kLanes;
      valid[j] = (1u << lanes) - 1;
      // The column table is padded, so a load of a whole vector is always inside it.
      cx[j] = T::LoadU(FJob.ColumnX + FColumn);
      cy[j] = T::Set(FRowCy);
      first[j] = FLine + FColumn;
      FColumn += lanes;
      if (FColumn == FJob.Width) NextRow();
    }
    int steps = 0;
    while (steps < kScreenIterations) {
      // c from memory: hoisted into registers, it would push z out.
      const V *x = cx, *y = cy;
      asm volatile("" : "+r"(x), "+r"(y));
      for (int twice = 0; twice < 2; ++twice) {
#pragma GCC unroll 4
        for (int j = 0; j < kScreenVectors; ++j) {
          const V product = T::Mul(zi[j], zr[j]);
          zr[j] = T::Add(d[j], x[j]);
          zi[j] = T::Add(T::Twice(product, FTwo), y[j]);
          const V zr2 = T::Mul(zr[j], zr[j]), zi2 = T::Mul(zi[j], zi[j]);
          d[j] = T::Sub(zr2, zi2);
          // Not less (NaN included) is an escape, as in the SSE2 kernel.
          inside[j] = T::Less(T::Add(zr2, zi2), FBailout);
          passed[j] = T::Count(passed[j], inside[j]);
        }
      }
      unsigned any = 0;
      for (int j = 0; j < kScreenVectors; ++j) any |= T::Lanes(inside[j]) & valid[j];
      steps += 2;
      if (any == 0) break;
    }
    FLaneIterations += std::int64_t{steps} * kScreenVectors * kLanes;
    for (int j = 0; j < kScreenVectors; ++j) {
      const unsigned survivors = T::Lanes(inside[j]) & valid[j];
      for (int lane = 0; lane < kLanes; ++lane) {
        if ((valid[j] >> lane & 1) == 0) continue;
        if ((survivors >> lane & 1) == 0) {
          // Escaped: one more than the tests it passed, within the screen.
          first[j][lane] = FJob.Palette[(passed[j][lane] + 1) & kPaletteMask];
          continue;
        }
        FList[FTail++] = {zr[j][lane], zi[j][lane], cx[j][lane], cy[j][lane], first[j] + lane, kScreenIterations};
      }
    }
  }

  // Gives free lanes survivors from the list, screening more where it runs short.
  // Returns the lanes filled.
  int Refill() {
    constexpr int kAll = kBlockVectors * kLanes;
    if (FTail - FHead < kAll && PixelsLeft()) Screen(kAll);
    int filled = 0;
    for (int j = 0; j < kBlockVectors && FHead < FTail; ++j) {
      bool any = false;
      for (int lane = 0; lane < kLanes && FHead < FTail; ++lane) {
        const int at = j * kLanes + lane;
        if (FHeld >> at & 1) continue;
        const TEntry& e = FList[FHead++];
        FState.Zr[j][lane] = e.Zr;
        FState.Zi[j][lane] = e.Zi;
        FState.Cx[j][lane] = e.Cx;
        FState.Cy[j][lane] = e.Cy;
        FWord[at] = e.Word;
        FDone[at] = e.Done;
        FHeld |= 1u << at;
        any = true;
        ++filled;
      }
      // zr^2 - zi^2 of every lane: for the lanes held already the value they have.
      if (any) FState.D[j] = T::Sub(T::Mul(FState.Zr[j], FState.Zr[j]), T::Mul(FState.Zi[j], FState.Zi[j]));
    }
    return filled;
  }

  // Blocks until a held lane escapes or the first reaches the last tested iteration; then
  // the escaped lanes are queued for their replay and the lanes past the last tested
  // iteration that never escaped stored as 0. Returns the lanes freed.
  int Blocks() {
    std::int64_t fewest = kLastTestedIteration;
    for (int at = 0; at < kBlockVectors * kLanes; ++at)
      if ((FHeld >> at & 1) != 0 && FDone[at] < fewest) fewest = FDone[at];
    // A held lane has not reached the last tested iteration: at least one block.
    const auto blocks = static_cast<int>((kLastTestedIteration - fewest + kBlock - 1) / kBlock);
    unsigned escaped = 0;
    int done = 0;
    do {
      T::RunBlock(FState);
      for (int j = 0; j < kBlockVectors; ++j)
        escaped |= Escaped<T>(FState.Zr[j], FState.Zi[j], FBailout) << (j * kLanes);
      escaped &= FHeld;
      ++done;
    } while (escaped == 0 && done < blocks);
    FLaneIterations += std::int64_t{done} * kBlock * kBlockVectors * kLanes;
    int freed = 0;
    for (int at = 0; at < kBlockVectors * kLanes; ++at) {
      if ((FHeld >> at & 1) == 0) continue;
      FDone[at] += std::int64_t{done} * kBlock;
      const int j = at / kLanes, lane = at % kLanes;
      if ((escaped >> at & 1) != 0) {
        // Iterations done at the last block's start.
        FQueue[FQueued++] = {
            FState.StartZr[j][lane], FState.StartZi[j][lane], FState.Cx[j][lane], FState.Cy[j][lane], FWord[at],
            FDone[at] - kBlock};
      } else if (FDone[at] >= kLastTestedIteration) {
        *FWord[at] = FJob.Palette[0];
      } else {
        continue;
      }
      FHeld &= ~(1u << at);
      ++freed;
    }
    // Whole replays only, so fewer than kReplayLanes stay queued.
    while (FQueued >= kReplayLanes) Replay(FQueued - kReplayLanes);
    return freed;
  }

  // Replays the queued lanes from `first` to the end (kReplayLanes at most) with the
  // checked step from the block's start, until all have escaped (within kBlock steps,
  // where the block's end found them); a count past the last tested iteration is 0.
  void Replay(int first) {
    const int n = FQueued - first;
    if (n <= 0) return;
    constexpr int kVectors = kReplayLanes / kLanes;
    alignas(sizeof(V)) double zr[kReplayLanes] = {}, zi[kReplayLanes] = {}, cx[kReplayLanes] = {},
                              cy[kReplayLanes] = {};
    alignas(sizeof(V)) std::int64_t count[kReplayLanes] = {}, live[kReplayLanes] = {};
    for (int i = 0; i < n; ++i) {
      const TEntry& e = FQueue[first + i];
      zr[i] = e.Zr;
      zi[i] = e.Zi;
      cx[i] = e.Cx;
      cy[i] = e.Cy;
      count[i] = e.Done;
      live[i] = -1;
    }
    V vzr[kVectors], vzi[kVectors], vzr2[kVectors], vzi2[kVectors], vlive[kVectors];
    I vcount[kVectors];
    for (int j = 0; j < kVectors; ++j) {
      vzr[j] = T::Load(zr + j * kLanes);
      vzi[j] = T::Load(zi + j * kLanes);
      vzr2[j] = T::Mul(vzr[j], vzr[j]);
      vzi2[j] = T::Mul(vzi[j], vzi[j]);
      vcount[j] = T::LoadI(count + j * kLanes);
      vlive[j] = T::LoadMask(live + j * kLanes);
    }
    int steps = 0;
    for (unsigned any = 1; any != 0; ++steps) {
      any = 0;
      for (int j = 0; j < kVectors; ++j) {
        CheckedStep<T>(vzr[j], vzi[j], vzr2[j], vzi2[j], T::Load(cx + j * kLanes), T::Load(cy + j * kLanes), vcount[j],
                       vlive[j], FTwo, FBailout);
        any |= T::Lanes(vlive[j]);
      }
    }
    FLaneIterations += std::int64_t{steps} * kReplayLanes;
    for (int j = 0; j < kVectors; ++j) T::StoreI(count + j * kLanes, vcount[j]);
    for (int i = 0; i < n; ++i)
      *FQueue[first + i].Word = FJob.Palette[(count[i] > kLastTestedIteration ? 0 : count[i]) & kPaletteMask];
    FQueued = first;
  }

  const TKernelJob& FJob;
  int FRow, FRowEnd, FColumn = 0;
  PIntegerArray FLine = nullptr;
  double FRowCy = 0.0;
  const V FBailout, FTwo;
  std::int64_t FLaneIterations = 0;
  TBlockState<T> FState;
  std::int64_t FDone[kBlockVectors * kLanes];
  TColor* FWord[kBlockVectors * kLanes];
  unsigned FHeld = 0;
  TEntry FList[kListSize];
  int FHead = 0, FTail = 0;
  TEntry FQueue[kQueueSize];
  int FQueued = 0;
};

// The two phases where an escape lasts; elsewhere `Checked`, the file's kernel that tests
// every iteration.
template <class T, void (*Checked)(const TKernelJob&, int, int)>
void TwoPhaseRows(const TKernelJob& job, int rowBegin, int rowEnd) {
  if (job.Bailout >= kLastingBailout)
    TTwoPhase<T>(job, rowBegin, rowEnd).Run();
  else
    Checked(job, rowBegin, rowEnd);
}

// The loop that bounds the kernel: the blocks alone on c = kFloorCx, each block's end
// tested.
template <class T>
double TwoPhaseFloor(std::int64_t iterations) {
  TBlockState<T> state;
  const typename T::V bailout = T::Set(kDefaultBailout);
  for (int j = 0; j < T::kBlockVectors; ++j) {
    state.Zr[j] = state.Zi[j] = state.D[j] = state.Cy[j] = T::Zero();
    state.Cx[j] = T::Set(kFloorCx);
  }
  state.Two = T::Set(2.0);
  unsigned escaped = 0;
  for (std::int64_t i = 0; i < iterations; i += T::kBlock) {
    T::RunBlock(state);
    for (int j = 0; j < T::kBlockVectors; ++j) escaped |= Escaped<T>(state.Zr[j], state.Zi[j], bailout);
  }
  // Every vector's z and the tests go into the result, so none of their work is dead.
  double result = static_cast<double>(escaped);
  for (int j = 0; j < T::kBlockVectors; ++j) result += state.Zr[j][0] + state.Zi[j][0];
  return result;
}

}  // namespace
}  // namespace zavrine
