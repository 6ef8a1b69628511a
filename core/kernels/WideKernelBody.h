#pragma once

// The body of the packed SSE2 kernel, included by its file after that has defined its
// vector traits T (with two lanes a vector rarely waits long for its slower pixel, and
// this scheme beat the checked batches of WideBatchBody.h there):
//   V, M          a vector of doubles, a mask of lanes
//   N             lanes per vector
//   Set(x)        every lane x;  Zero();  LoadU(p), Store(p, v) unaligned
//   Add, Sub, Mul lane by lane, each rounded to double: one instruction each
//   NotLess(a, b) lanes where not a < b (true for NaN: the SSE2 kernel's escape test)
//   NoLanes()     the empty mask;  Or(a, b);  None(m);  Full(m) every lane set
//   Blend(a, b, m) b where m holds, a elsewhere;  Clear(v, m) 0 where m holds
//
// Each lane runs exactly the SSE2 kernel's steps on its pixel: t = (zr2 - zi2) + cx;
// zi = zi * zr; zi = zi + zi; zi = zi + cy; zr = t; zr2 = zr * zr; zi2 = zi * zi;
// escape when not zr2 + zi2 < bailout. So every lane's count, and every pixel word, is the
// SSE2 kernel's. Iteration 256 is never tested there, and nothing here computes it.
//
// K slots of N pixels are in flight at once, so that K independent chains hide the
// latency of the one chain an iteration is; a slot whose lanes have all escaped (or that
// has reached iteration 255) stores its pixels and takes the next N pixels at once, so
// a slow pixel holds up only its own vector. A lane that escapes records its count in a
// branch taken rarely and is parked: z = 0 and c = 0 is a fixed point that never
// escapes, so the hot loop needs no mask of live lanes, only the escape test.

#include <cstdint>

#include "core/kernels/WideKernel.h"
#include "core/plane/Mapping.h"
#include "core/plane/View.h"

namespace zavrine {
namespace {

// One vector of pixels in flight: N lanes of one row, from `Column` on.
template <class T>
struct TSlot {
  typename T::V Zr, Zi, Zr2, Zi2, Cx, Cy, Count;
  typename T::M Done;  // lanes that have escaped (and are parked)
  int Iteration;
  int Row, Column;
  bool Live;  // false once no pixels were left to take
};

// Hands out the pass's pixels, N at a time, row by row.
template <class T>
class TFeeder {
 public:
  TFeeder(const TKernelJob& job, int rowBegin, int rowEnd)
      : FJob(job),
        FRowBegin(rowBegin),
        FGroupsPerRow((job.Width + T::N - 1) / T::N),
        FGroups(static_cast<std::int64_t>(rowEnd - rowBegin) * FGroupsPerRow) {}

  TSlot<T> Next() {
    TSlot<T> slot{};
    slot.Live = FNext < FGroups;
    if (!slot.Live) return slot;
    const std::int64_t group = FNext++;
    slot.Row = FRowBegin + static_cast<int>(group / FGroupsPerRow);
    slot.Column = static_cast<int>(group % FGroupsPerRow) * T::N;
    if (slot.Row != FCachedRow) {
      FCachedRow = slot.Row;
      FCachedY = FJob.Grid.Cy(slot.Row);
    }
    slot.Cx = T::LoadU(FJob.ColumnX + slot.Column);
    slot.Cy = T::Set(FCachedY);
    slot.Zr = slot.Zi = slot.Zr2 = slot.Zi2 = slot.Count = T::Zero();
    slot.Done = T::NoLanes();
    slot.Iteration = 0;
    return slot;
  }

  // Iterations the slots ran, each on every lane: added as a slot is renewed, and for
  // each slot once at the end.
  std::int64_t Executed = 0;

  // Stores the slot's pixels: palette entry (count AND kPaletteMask), as the SSE2 kernel does.
  void Store(const TSlot<T>& slot) const {
    double counts[T::N];
    T::Store(counts, slot.Count);
    const PIntegerArray line = FJob.Rows[slot.Row];
    const int lanes = FJob.Width - slot.Column < T::N ? FJob.Width - slot.Column : T::N;
    for (int i = 0; i < lanes; ++i) line[slot.Column + i] = FJob.Palette[static_cast<int>(counts[i]) & kPaletteMask];
  }

 private:
  const TKernelJob& FJob;
  int FRowBegin;
  int FGroupsPerRow;
  std::int64_t FGroups;
  std::int64_t FNext = 0;
  int FCachedRow = -1;
  double FCachedY = 0.0;
};

// The state of one slot in separate variables, never in an aggregate: the compiler keeps
// each vector of the hot loop in a register only where no structure holds it (a slot of
// seven 512-bit vectors is more than it splits up).
template <class T>
struct TSlotState {
  typename T::V &Zr, &Zi, &Zr2, &Zi2, &Cx, &Cy, &Count;
  typename T::M& Done;
  int& Iteration;
  int& Row;
  int& Column;
  bool& Live;

  void Assign(const TSlot<T>& s) const {
    Zr = s.Zr, Zi = s.Zi, Zr2 = s.Zr2, Zi2 = s.Zi2, Cx = s.Cx, Cy = s.Cy, Count = s.Count;
    Done = s.Done, Iteration = s.Iteration, Row = s.Row, Column = s.Column, Live = s.Live;
  }
  TSlot<T> Value() const { return {Zr, Zi, Zr2, Zi2, Cx, Cy, Count, Done, Iteration, Row, Column, Live}; }
};

// A finished slot's pixels stored and the next ones taken; out of line, in the rare path.
template <class T>
[[gnu::noinline]] void Renew(TSlot<T>* slot, TFeeder<T>& feeder, int& liveSlots) {
  if (!slot->Live) return;
  feeder.Executed += slot->Iteration;
  feeder.Store(*slot);
  *slot = feeder.Next();
  liveSlots -= !slot->Live;
}

// A lane that escapes records its count in a branch taken rarely and is parked: z = 0
// and c = 0 is a fixed point that never escapes, so the hot loop needs no mask of live
// lanes, only the escape test.
template <class T>
[[gnu::always_inline]] inline void Step(TSlotState<T> s, typename T::V bailout, TFeeder<T>& feeder, int& liveSlots) {
  const typename T::V t = T::Add(T::Sub(s.Zr2, s.Zi2), s.Cx);
  typename T::V y = T::Mul(s.Zi, s.Zr);
  y = T::Add(y, y);  // doubling by addition is exact
  s.Zi = T::Add(y, s.Cy);
  s.Zr = t;
  s.Zr2 = T::Mul(s.Zr, s.Zr);
  s.Zi2 = T::Mul(s.Zi, s.Zi);
  const typename T::M out = T::NotLess(T::Add(s.Zr2, s.Zi2), bailout);
  ++s.Iteration;
  bool finished = s.Iteration == kLastTestedIteration;  // lanes still inside after this test keep count 0
  if (!T::None(out)) [[unlikely]] {
    s.Count = T::Blend(s.Count, T::Set(static_cast<double>(s.Iteration)), out);
    s.Done = T::Or(s.Done, out);
    s.Zr = T::Clear(s.Zr, out);
    s.Zi = T::Clear(s.Zi, out);
    s.Zr2 = T::Clear(s.Zr2, out);
    s.Zi2 = T::Clear(s.Zi2, out);
    s.Cx = T::Clear(s.Cx, out);
    s.Cy = T::Clear(s.Cy, out);
    finished = finished || T::Full(s.Done);
  }
  if (finished) [[unlikely]] {
    TSlot<T> slot = s.Value();
    Renew(&slot, feeder, liveSlots);
    s.Assign(slot);
  }
}

// Steps every slot once per round until no slot has pixels left; the slots are
// references to separate variables, so the compiler keeps them in registers.
template <class T, class... Slots>
[[gnu::always_inline]] inline void StepSlots(typename T::V bailout, TFeeder<T>& feeder, const Slots&... slots) {
  int liveSlots = 0;
  ((slots.Assign(feeder.Next()), liveSlots += slots.Live), ...);
  while (liveSlots > 0) (Step(slots, bailout, feeder, liveSlots), ...);
  // Every slot has run out of pixels: what each ran since it last took some was idle.
  ((feeder.Executed += slots.Iteration), ...);
}

// Declares slot j's variables.
#define ZAVRINE_SLOT(j)                                                                  \
  typename T::V zr##j, zi##j, zr2##j, zi2##j, cx##j, cy##j, count##j;                    \
  typename T::M done##j;                                                                 \
  int iteration##j, row##j, column##j;                                                   \
  bool live##j;                                                                          \
  const TSlotState<T> slot##j{zr##j,    zi##j,   zr2##j,       zi2##j, cx##j,     cy##j, \
                              count##j, done##j, iteration##j, row##j, column##j, live##j};

template <class T, int K>
void WideRows(const TKernelJob& job, int rowBegin, int rowEnd) {
  static_assert(K == 3, "three slots, as many as 16 registers hold");
  TFeeder<T> feeder(job, rowBegin, rowEnd);
  const typename T::V bailout = T::Set(job.Bailout);
  ZAVRINE_SLOT(0)
  ZAVRINE_SLOT(1)
  ZAVRINE_SLOT(2)
  StepSlots<T>(bailout, feeder, slot0, slot1, slot2);
  if (job.LaneIterations != nullptr) *job.LaneIterations += feeder.Executed * T::N;
}

#undef ZAVRINE_SLOT

}  // namespace
}  // namespace zavrine
