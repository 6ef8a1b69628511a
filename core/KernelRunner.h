#pragma once

#include <memory>
#include <vector>

#include "core/Kernels.h"
#include "core/RenderState.h"
#include "core/RowPool.h"

namespace zavrine {

// Runs any kernel over a render state's whole surface, on as many threads as it was
// given. The window's two kernels run as the window runs them where there is one thread.
class TKernelRunner {
 public:
  explicit TKernelRunner(int threads = 1);

  int Threads() const { return FThreads; }

  // One kernel over every pixel, with the view, palette and surface of `state`. The
  // caller checks Supported(id) first. EOverflow passes through (the reference kernel's,
  // or a pixel size too large for a double).
  void Run(TRenderState& state, TKernelId id);

 private:
  int FThreads;
  std::unique_ptr<TRowPool> FPool;  // only where there is more than one thread
  std::vector<double> FColumnX;     // the wide kernels' cx table, kept between passes
};

}  // namespace zavrine
