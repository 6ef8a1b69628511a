#include "core/KernelRunner.h"

#include <mutex>
#include <optional>
#include <utility>

#include "core/FloatError.h"
#include "core/Mapping.h"
#include "core/WideKernel.h"

namespace zavrine {

std::shared_ptr<TRowPool> MakeRowPool(int threads) {
  return threads > 1 ? std::make_shared<TRowPool>(threads) : nullptr;
}

namespace {

// Runs `rows` over the pool's threads. Each block of rows stops at its own first
// overflow, and every block runs, so the overflow reported is the first in the order
// the kernel visits pixels on one thread: the reference kernel goes down each column in
// turn, every other kernel along each row.
void RunBlocks(TRowPool& pool, int height, TKernelId id, const std::function<void(int, int)>& rows) {
  std::mutex mutex;
  std::optional<EPixelOverflow> first;
  const auto before = [id](const EPixelOverflow& a, const EPixelOverflow& b) {
    return id == TKernelId::Fpu ? std::pair(a.Column, a.Row) < std::pair(b.Column, b.Row)
                                : std::pair(a.Row, a.Column) < std::pair(b.Row, b.Column);
  };
  pool.Run(height, [&](int begin, int end) {
    try {
      rows(begin, end);
    } catch (const EPixelOverflow& overflow) {
      std::lock_guard lock(mutex);
      if (!first || before(overflow, *first)) first = overflow;
    }
  });
  if (first) throw *first;
}

}  // namespace

void TKernelRunner::Run(TRenderState& state, TKernelId id) {
  const int width = state.FBitmap->Width();
  const int height = state.FBitmap->Height();
  FLaneIterations = 0;
  if (!FPool && id == TKernelId::Fpu) return state.ComputeFPU();
  if (!FPool && id == TKernelId::Sse) return state.ComputeSSE();

  std::function<void(int, int)> rows;
  TWideJob job{};
  if (id == TKernelId::Fpu) {
    rows = [&state](int begin, int end) { state.ComputeFPURows(begin, end); };
  } else if (id == TKernelId::Sse) {
    rows = [&state](int begin, int end) { state.ComputeSSERows(begin, end); };
  } else {
    // cx of every column exactly as the scalar kernels form it, once per pass. A cx or
    // cy too large for a double stops the pass at the pixel where the SSE2 kernel
    // would stop: row 0's cy, then each cx of row 0, then each later row's cy.
    const double dx = PixelStep(state.FMinX, state.FMaxX, width);
    const double dy = PixelStep(state.FMinY, state.FMaxY, height);
    if (height > 0 && std::isinf(RowY(0, dy, state.FMaxY))) throw EPixelOverflow(0, 0);
    FColumnX.resize(static_cast<std::size_t>(width) + kColumnPadding);
    for (int column = 0; column < width; ++column) {
      const double cx = ColumnX(column, dx, state.FMinX);
      if (std::isinf(cx)) throw EPixelOverflow(column, 0);
      FColumnX[static_cast<std::size_t>(column)] = cx;
    }
    for (int row = 1; row < height; ++row)
      if (std::isinf(RowY(row, dy, state.FMaxY))) throw EPixelOverflow(0, row);
    for (std::size_t i = static_cast<std::size_t>(width); i < FColumnX.size(); ++i) FColumnX[i] = kPaddingX;
    job = {state.FScanLines.data(), width,           dy, state.FMaxY, state.FBailout, state.FPalette.data(),
           FColumnX.data(),         &FLaneIterations};
    const auto wide = id == TKernelId::Avx512 ? WideRowsAvx512 : id == TKernelId::Avx2 ? WideRowsAvx2 : WideRowsSse2;
    rows = [&job, wide](int begin, int end) { wide(job, begin, end); };
  }
  if (FPool)
    RunBlocks(*FPool, height, id, rows);
  else
    rows(0, height);
}

}  // namespace zavrine
