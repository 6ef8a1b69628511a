/*
 * Runs the render state without a screen: a view and a kernel choice go in, one pass runs, and an
 * overflow comes out as an exception or as text.
 */
#include "tool/HeadlessWindow.h"

#include "core/FloatError.h"

namespace zavrine::tool {

THeadlessWindow::THeadlessWindow(TSize size) : FSize(size) {
  // No first pass: the tool renders the view it is asked for.
  FState.PrepareRenderState();
  FCaption.reserve(64);
}

void THeadlessWindow::Render(const TView& view, bool sse) {
  FState.FMinX = view.MinX;
  FState.FMaxX = view.MaxX;
  FState.FMinY = view.MinY;
  FState.FMaxY = view.MaxY;
  // KernelChecked reports this flag to the render state, so it has to be set before the pass
  // starts.
  FSse = sse;
  FState.Render();
}

std::optional<std::string> THeadlessWindow::TryRender(const TView& view, bool sse) {
  try {
    Render(view, sse);
  } catch (const EPixelOverflow& error) {
    return std::string(error.what()) + " at pixel (" + std::to_string(error.Column) + ", " + std::to_string(error.Row) +
           ")";
  } catch (const EOverflow& error) {
    return std::string(error.what());
  }
  return std::nullopt;
}

}  // namespace zavrine::tool
