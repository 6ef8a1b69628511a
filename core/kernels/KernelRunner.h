#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/kernels/KernelJob.h"
#include "core/kernels/Kernels.h"
#include "core/kernels/RowPool.h"

namespace zavrine {

// A pool for `threads` threads, or none where one thread (the caller's) does it all.
// EThreadStart where the system will not start them.
std::shared_ptr<TRowPool> MakeRowPool(int threads);

// cx of every column of the job exactly as the scalar kernels form it, then the padding
// (the table a wide kernel reads). A cx or cy too large for a double throws
// EPixelOverflow at the pixel where the SSE2 kernel stops: row 0's cy, then each cx of
// row 0, then each later row's cy.
void FillColumnTable(std::vector<double>& columns, const TKernelJob& job);

// Runs any kernel of the table over a whole surface, on as many threads as it was given:
// the job built once per pass, then the kernel's rows.
class TKernelRunner {
 public:
  // A pool of its own.
  explicit TKernelRunner(int threads = 1) : TKernelRunner(MakeRowPool(threads)) {}
  // A pool shared with other runners (nullptr: the calling thread alone).
  explicit TKernelRunner(std::shared_ptr<TRowPool> pool) : FPool(std::move(pool)) {}

  int Threads() const { return FPool ? FPool->Threads() : 1; }
  // Lane-iterations the last pass of a wide kernel executed, idle lanes included; 0
  // after a scalar kernel.
  std::int64_t LaneIterations() const { return FLaneIterations.load(); }

  // Makes the column table a wide kernel reads for surfaces `width` pixels wide, so that
  // the first pass at that width allocates nothing and faults in no page. Call it outside
  // any timed interval; a pass at another width still sizes the table itself.
  void Reserve(int width);

  // One kernel over every pixel of the pass. The caller checks Supported(id) first.
  // EOverflow passes through (a stored value of the reference kernel, or a pixel size or
  // c too large for a double). The pixel of an overflow is the one the kernel meets
  // first on one thread, whatever the number of threads.
  void Run(const TPassInput& pass, TKernelId id);

 private:
  std::shared_ptr<TRowPool> FPool;  // only where there is more than one thread
  std::vector<double> FColumnX;     // the column table, kept between passes
  std::atomic<std::int64_t> FLaneIterations{0};
};

}  // namespace zavrine
