#include "tool/HeadlessWindow.h"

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
  FSse = sse;
  FState.Render();
}

}  // namespace zavrine::tool
