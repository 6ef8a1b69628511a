#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/kernels/Kernels.h"
#include "core/plane/View.h"
#include "tool/report/Report.h"

// The measuring behind `zavrine-bench run`: the kernels' passes, alternating; the clock
// they ran at; each kernel's floor; the iterations of one pass.

namespace zavrine::tool {

struct TMeasurePlan {
  TSize Size = {};
  TView View = kDefaultView;
  std::vector<TKernelId> Kernels = {};  // in the order they alternate, none twice
  int Runs = 1;                         // timed passes per kernel
  int Warmup = 0;                       // untimed passes per kernel first
  // The counts of threads that share out the rows of each pass, ascending; several: each
  // kernel at each count, the counts taking turns as the kernels do, 1 first.
  std::vector<int> Threads = {1};
  bool Floors = true;  // time each kernel's floor after the passes
};

// The images a run holds at once: one per kernel and count, and the one that counts the
// iterations; in bytes.
std::uint64_t ImageBytes(const TMeasurePlan& plan);
// Why the run cannot be made in the memory `available` (bytes; none known: no limit):
// its images would not fit. Empty where they do.
std::string MemoryProblem(const TMeasurePlan& plan, std::optional<std::uint64_t> available);

// After each round of passes (one per kernel and count): the passes done of `total`, and
// the first kernel's figures so far at the first count.
using TMeasureProgress = std::function<void(int done, int total, const TKernelReport& first)>;

// The raw figures: per kernel its times, CPU times, cycles and threads of each timed
// pass, its floor and its iteration counts, or the error that stopped it; the clock and
// the machine's context. Analyse derives the rest.
// A plan whose images would not fit in the memory available is refused (UsageError)
// before anything is allocated.
TRunReport Measure(const TMeasurePlan& plan, const TMeasureProgress& progress = {});

}  // namespace zavrine::tool
