#pragma once

#include <cstdint>
#include <span>
#include <string>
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

// An instruction-set extension a kernel's file is built for, named as the compiler's -m
// flag, the processor check and lscpu's flags all spell it. Present asks the processor
// and, for the wide registers, whether the operating system saves them.
struct TCpuFeature {
  std::string_view Name;
  bool (*Present)();
};

struct TKernelInfo {
  TKernelId Id;
  std::string_view Name;         // as the tool spells it
  std::string_view Description;  // one line
  // What the kernel's file is built for beyond x86-64: every one is checked before it runs.
  std::span<const TCpuFeature> Needs = {};
  int Lanes;  // pixels per vector
  TRowsFunction Rows;
  // The instruction-set flags its file is built with beyond the common ones, as the build
  // gave them ("-mavx2 -mbmi2 -mpopcnt"); empty for a kernel built with the common flags.
  const char* FileFlags = "";
  bool ReadsColumnTable = false;  // the job must carry the column table
  TPixelOrder Order = TPixelOrder::RowByRow;
  TWindowChoice Window = TWindowChoice::None;
  // The kernel's floor: its hot loop alone, `iterations` times, on a point that never
  // escapes, without the bookkeeping around it (the result only keeps the loop alive).
  // Each of its iterations runs FloorVectors vectors. FloorLimit says what bounds that
  // loop on a current core; Bookkeeping what the kernel does besides it.
  double (*Floor)(std::int64_t iterations);
  int FloorVectors = 1;
  std::string_view FloorLimit;
  std::string_view Bookkeeping;

  // Whether this processor (and its operating system) runs the kernel.
  bool Available() const;
  // The lane-iterations in one iteration of the floor.
  int FloorLanes() const { return Lanes * FloorVectors; }
};

// The features of `kernel` this processor lacks, as "avx512dq, avx512bw"; empty when it runs.
std::string MissingFeatures(const TKernelInfo& kernel);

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
