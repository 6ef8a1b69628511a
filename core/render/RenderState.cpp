#include "core/render/RenderState.h"

#include "core/kernels/Kernels.h"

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

// The kernel table's rows for the check box clear and checked, over the whole surface on
// this thread; the grid is formed once, before the first pixel.
void TRenderState::ComputeFPU() {
  const TKernelJob job = JobFor(PassOf(*this));
  WindowKernel(TWindowChoice::Unchecked).Rows(job, 0, job.Height);
}

void TRenderState::ComputeSSE() {
  const TKernelJob job = JobFor(PassOf(*this));
  WindowKernel(TWindowChoice::Checked).Rows(job, 0, job.Height);
}

void TRenderState::Render() {
  TimedPass([this] {
    if (FServices.KernelChecked())
      ComputeSSE();
    else
      ComputeFPU();
  });
}

}  // namespace zavrine
