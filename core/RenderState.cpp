#include "core/RenderState.h"

#include "core/PerfCounter.h"

namespace zavrine {

void TRenderState::CreateRenderState() {
  PrepareRenderState();
  Render();
}

void TRenderState::PrepareRenderState() {
  FBitmap = std::make_unique<TPixelSurface>(FServices.ImageWidth(), FServices.ImageHeight());
  FServices.ShowSurface(*FBitmap);
  // The rows are taken once, here; the surface never moves, so they stay valid.
  FScanLines.resize(static_cast<std::size_t>(FBitmap->Height()));
  for (int row = 0; row < FBitmap->Height(); ++row) FScanLines[static_cast<std::size_t>(row)] = FBitmap->ScanLine(row);
  ResetView();
  InitColors();
  BuildPalette();
}

void TRenderState::ResetView() {
  FBailout = kDefaultBailout;
  FMinY = kDefaultView.MinY;
  FMaxY = kDefaultView.MaxY;
  FMinX = kDefaultView.MinX;
  FMaxX = kDefaultView.MaxX;
}

void TRenderState::Render() {
  // Only the kernel choice and the kernel lie between the two counter reads: the
  // hand-over and the caption are not part of the reported time.
  const std::int64_t t0 = QueryPerformanceCounter();
  if (FServices.KernelChecked())
    ComputeSSE();
  else
    ComputeFPU();
  const std::int64_t t1 = QueryPerformanceCounter();
  const std::int64_t frequency = QueryPerformanceFrequency();
  FServices.ShowSurface(*FBitmap);
  FLastPass = {t1 - t0, frequency};
  const TCaptionText caption = CaptionText(t1 - t0, frequency);
  FServices.SetCaption(caption.View());
}

}  // namespace zavrine
