#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/kernels/KernelJob.h"

// The kernel table: the one place that says which kernels there are and maps each to
// its code. The runner, the render state, the headless window, the tool's choices and
// help, and the benchmarks all read it.

namespace zavrine {

enum class TKernelId { Fpu, Sse, Sse2Packed, Avx2, Avx512 };

// The window's check box, "SSE enhanced version", chooses between two kernels.
enum class TWindowChoice { None, Unchecked, Checked };

// The order in which a kernel visits pixels on one thread: an overflow is reported at
// the first pixel in that order.
enum class TPixelOrder { RowByRow, ColumnByColumn };

struct TKernelInfo {
  TKernelId Id;
  std::string_view Name;         // as the tool spells it
  std::string_view Description;  // one line
  std::string_view Feature;      // what the processor must offer, in words ("AVX2"); empty for none beyond x86-64
  bool (*Available)();           // whether this processor (and the operating system) runs it
  int Lanes;                     // pixels per vector
  TRowsFunction Rows;
  bool ReadsColumnTable;  // the job must carry the column table
  TPixelOrder Order;
  TWindowChoice Window;
  // The kernel's floor: its hot loop alone, `iterations` times, on a point that never
  // escapes, without the bookkeeping around it (the result only keeps the loop alive).
  // Each of its iterations is FloorLanes lane-iterations (lanes times the vectors in
  // flight). FloorLimit says what bounds that loop on a current core; Bookkeeping what
  // the kernel does besides it.
  double (*Floor)(std::int64_t iterations);
  int FloorLanes;
  std::string_view FloorLimit;
  std::string_view Bookkeeping;
};

// In the order the tool lists them.
std::span<const TKernelInfo> AllKernels();
const TKernelInfo* FindKernelInfo(std::string_view name);
const TKernelInfo& KernelInfo(TKernelId id);
// The kernel the window runs with its check box in the given state.
const TKernelInfo& WindowKernel(TWindowChoice choice);

inline bool Supported(TKernelId id) { return KernelInfo(id).Available(); }
// The widest kernel this processor runs: the fastest.
TKernelId BestKernel();

// The floors of the two scalar kernels, and the clock chain that turns a time into
// cycles: `multiplies` dependent 64-bit multiplies, 3 cycles each on every current AMD
// and Intel core and folded by none (the result only keeps the chain alive).
double SseFloor(std::int64_t iterations);
double FpuFloor(std::int64_t iterations);
std::uint64_t MultiplyChain(std::int64_t multiplies);
inline constexpr int kMultiplyCycles = 3;

}  // namespace zavrine
