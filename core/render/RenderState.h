#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/kernels/KernelJob.h"
#include "core/kernels/Types.h"
#include "core/plane/View.h"
#include "core/render/Caption.h"
#include "core/render/PerfCounter.h"
#include "core/render/PixelSurface.h"
#include "core/render/WindowServices.h"

namespace zavrine {

// Timing of the last completed pass, as the counter gave it.
struct TPassTiming {
  std::int64_t Counts = 0;
  std::int64_t Frequency = 0;
};

// Everything needed to compute and show one image of the Mandelbrot set, and the
// render pass that produces it. The window's form builds it with FormCreate and calls
// it from its handlers; the headless tool and the tests drive it the same way.
class TRenderState {
 public:
  explicit TRenderState(TWindowServices& services) : FServices(services) {}
  TRenderState(const TRenderState&) = delete;
  TRenderState& operator=(const TRenderState&) = delete;

  // Creation sequence: PrepareRenderState, then the first Render. Runs once.
  void CreateRenderState();
  // The creation sequence up to its first pass: surface at the image's size, handed to
  // the image, row table, ResetView, InitColors, BuildPalette.
  void PrepareRenderState();

  // Writes the default escape limit and view rectangle; does not render.
  void ResetView();
  // The five colour stops.
  void InitColors();
  // The 512-entry palette, blended from the colour stops.
  void BuildPalette();
  // One timed pass with the kernel the window's check box selects, then the hand-over
  // and the caption. A kernel's EOverflow passes through: the pixels written so far
  // stay, and the caption keeps its previous text.
  void Render();

  // Reference kernel: x87 extended arithmetic, every named value stored as a double,
  // column by column through PutPixel.
  void ComputeFPU();
  // Scalar SSE2 double kernel: the whole iteration in registers, row by row.
  void ComputeSSE();

  // One timed pass, exactly as Render, with `kernel` in place of the check box's choice:
  // counter, kernel, counter, frequency, hand-over, caption.
  template <class F>
  void TimedPass(F&& kernel);
  // Stores palette entry (count AND kPaletteMask) at the given pixel; checks no bound.
  // Kept as one of the render state's own operations, as the window's design names
  // them; the reference kernel pays a real call of the free PutPixel it forwards to for
  // every pixel, and nothing else calls this one.
  void PutPixel(int column, int row, int count) {
    zavrine::PutPixel(FScanLines.data(), FPalette.data(), column, row, count);
  }

  std::unique_ptr<TPixelSurface> FBitmap;
  std::vector<PIntegerArray> FScanLines;
  double FBailout = 0.0;
  double FMinY = 0.0;
  double FMaxY = 0.0;
  double FMinX = 0.0;
  double FMaxX = 0.0;
  std::vector<TColor> FColors;
  std::vector<TColor> FPalette;
  std::int32_t FDownX = 0;
  std::int32_t FDownY = 0;

  // Not part of the picture: what the last pass measured, for the headless tool.
  TPassTiming FLastPass;

 private:
  TWindowServices& FServices;
};

template <class F>
void TRenderState::TimedPass(F&& kernel) {
  // Only the kernel (and, in Render, the kernel choice) lies between the two counter
  // reads: the hand-over and the caption are not part of the reported time.
  const std::int64_t t0 = QueryPerformanceCounter();
  kernel();
  const std::int64_t t1 = QueryPerformanceCounter();
  const std::int64_t frequency = QueryPerformanceFrequency();
  FServices.ShowSurface(*FBitmap);
  FLastPass = {t1 - t0, frequency};
  const TCaptionText caption = CaptionText(t1 - t0, frequency);
  FServices.SetCaption(caption.View());
}

// The view rectangle of a render state as one value, and the other way round.
inline TView ViewOf(const TRenderState& state) { return {state.FMinX, state.FMaxX, state.FMinY, state.FMaxY}; }
// What a kernel reads of a render state for one pass.
inline TPassInput PassOf(const TRenderState& state) {
  return {state.FScanLines.data(), state.FBitmap->Width(), state.FBitmap->Height(),
          ViewOf(state),           state.FBailout,         state.FPalette.data()};
}
inline void SetView(TRenderState& state, const TView& view) {
  state.FMinX = view.MinX;
  state.FMaxX = view.MaxX;
  state.FMinY = view.MinY;
  state.FMaxY = view.MaxY;
}

}  // namespace zavrine
