#include "core/kernels/KernelRunner.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>

#include "core/plane/FloatError.h"

namespace zavrine {

std::shared_ptr<TRowPool> MakeRowPool(int threads) {
  return threads > 1 ? std::make_shared<TRowPool>(threads) : nullptr;
}

namespace {

// The most pixels of a block of rows (the pool makes them fewer as a pass ends): eight
// rows of the window's image, two of a 2048-pixel one. A wide kernel's call empties its
// lanes at the end, which costs about half a percent of a block of this size; a thread
// preempted in a block holds up only that block.
constexpr int kBlockPixels = 4096;

// Runs the kernel's rows over the pool's threads. Each block of rows stops at its own
// first overflow, and every block runs, so the overflow reported is the first in the
// order the kernel visits pixels on one thread.
void RunBlocks(TRowPool& pool, const TKernelInfo& kernel, const TKernelJob& job) {
  std::mutex mutex;
  std::optional<EPixelOverflow> first;
  const auto before = [&kernel](const EPixelOverflow& a, const EPixelOverflow& b) {
    return kernel.Order == TPixelOrder::ColumnByColumn ? std::pair(a.Column, a.Row) < std::pair(b.Column, b.Row)
                                                       : std::pair(a.Row, a.Column) < std::pair(b.Row, b.Column);
  };
  pool.Run(
      job.Height,
      [&](int begin, int end) {
        try {
          kernel.Rows(job, begin, end);
        } catch (const EPixelOverflow& overflow) {
          std::lock_guard lock(mutex);
          if (!first || before(overflow, *first)) first = overflow;
        }
      },
      std::max(1, kBlockPixels / std::max(job.Width, 1)));
  if (first) throw *first;
}

}  // namespace

void FillColumnTable(std::vector<double>& columns, const TKernelJob& job) {
  if (job.Height > 0 && std::isinf(job.Grid.Cy(0))) throw EPixelOverflow(0, 0);
  columns.resize(static_cast<std::size_t>(job.Width) + kColumnPadding);
  for (int column = 0; column < job.Width; ++column) {
    const double cx = job.Grid.Cx(column);
    if (std::isinf(cx)) throw EPixelOverflow(column, 0);
    columns[static_cast<std::size_t>(column)] = cx;
  }
  for (int row = 1; row < job.Height; ++row)
    if (std::isinf(job.Grid.Cy(row))) throw EPixelOverflow(0, row);
  for (std::size_t i = static_cast<std::size_t>(job.Width); i < columns.size(); ++i) columns[i] = kPaddingX;
}

void TKernelRunner::Reserve(int width) {
  FColumnX.resize(static_cast<std::size_t>(std::max(width, 0)) + kColumnPadding);
}

void TKernelRunner::Run(const TPassInput& pass, TKernelId id) {
  const TKernelInfo& kernel = KernelInfo(id);
  FLaneIterations = 0;
  TKernelJob job = JobFor(pass);
  if (kernel.ReadsColumnTable) {
    FillColumnTable(FColumnX, job);
    job.ColumnX = FColumnX.data();
    job.LaneIterations = &FLaneIterations;
  }
  if (FPool)
    RunBlocks(*FPool, kernel, job);
  else
    kernel.Rows(job, 0, job.Height);
}

}  // namespace zavrine
