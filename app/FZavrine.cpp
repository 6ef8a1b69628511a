#include "FZavrine.h"

#include <cstdint>

#include "core/plane/Zoom.h"

TForm20* Form20 = nullptr;

TForm20::TForm20() : zavrine::TRenderState(static_cast<zavrine::TWindowServices&>(*this)) { setupUi(this); }

void TForm20::FormCreate(QObject*) { CreateRenderState(); }

void TForm20::Button1Click(QObject*) {
  ResetView();
  Render();
}

void TForm20::CheckBox1Click(QObject*) { Render(); }

void TForm20::Image1MouseDown(QObject*, TMouseButton, TShiftState, int X, int Y) {
  FDownX = X;
  FDownY = Y;
}

void TForm20::Image1MouseMove(QObject*, TShiftState Shift, int X, int Y) {
  if (!Shift.Contains(ssLeft)) return;
  const std::int64_t side = zavrine::SquareSide(X, Y, FDownX, FDownY);
  if (side <= 0) return;
  // The frame is a child of the form, over the image: not clipped to it.
  Shape1->SetBounds(Image1->Left() + FDownX, Image1->Top() + FDownY, static_cast<int>(side), static_cast<int>(side));
  Shape1->Show();
}

void TForm20::Image1MouseUp(QObject*, TMouseButton, TShiftState, int X, int Y) {
  Shape1->Hide();
  const std::int64_t side = zavrine::SquareSide(X, Y, FDownX, FDownY);
  if (side < zavrine::kMinZoomSide) return;
  // The edges are written in place, one after the other: an edge that overflows stops
  // the handler with the edges before it already moved.
  zavrine::ZoomEdges(FMinX, FMaxX, FMinY, FMaxY, FDownX, FDownY, side, FBitmap->Width(), FBitmap->Height());
  Render();
}

int TForm20::ImageWidth() const { return Image1->width(); }

int TForm20::ImageHeight() const { return Image1->height(); }

bool TForm20::KernelChecked() const { return CheckBox1->Checked(); }

void TForm20::ShowSurface(const zavrine::TPixelSurface& surface) {
  // The picture shares the surface's memory, never copies it: the row table keeps
  // addressing the pixels the image shows. The surface never moves, so it is wrapped
  // once and each later hand-over only repaints. The image control paints it opaque,
  // whatever the top byte of the pixel words holds.
  const auto* bits = reinterpret_cast<const uchar*>(surface.Bits());
  if (Image1->Picture().constBits() == bits)
    Image1->update();
  else
    Image1->SetPicture(QImage(bits, surface.Width(), surface.Height(), surface.BytesPerLine(), QImage::Format_RGB32));
}

void TForm20::SetCaption(std::string_view text) {
  setWindowTitle(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}
