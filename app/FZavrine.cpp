#include "FZavrine.h"

#include <cstdint>

#include "core/Mapping.h"

TForm20* Form20 = nullptr;

TForm20::TForm20() : zavrine::TRenderState(static_cast<zavrine::TWindowServices&>(*this)) { setupUi(this); }

void TForm20::FormCreate(QObject*) { CreateRenderState(); }

void TForm20::Button1Click(QObject*) {
  ResetView();
  Render();
}

void TForm20::CheckBox1Click(QObject*) { Render(); }

namespace {

// The side of the dragged square: the larger of the two extents. The square always
// reaches right and down from the press point, whatever way the drag went. 64-bit, so
// no coordinate the window system can report overflows.
std::int64_t SquareSide(std::int32_t x, std::int32_t y, std::int32_t downX, std::int32_t downY) {
  const std::int64_t dx = std::int64_t{x} - downX;
  const std::int64_t dy = std::int64_t{y} - downY;
  return dy >= dx ? dy : dx;
}

}  // namespace

void TForm20::Image1MouseDown(QObject*, TMouseButton, TShiftState, int X, int Y) {
  FDownX = X;
  FDownY = Y;
}

void TForm20::Image1MouseMove(QObject*, TShiftState Shift, int X, int Y) {
  if (!Shift.Contains(ssLeft)) return;
  const std::int64_t side = SquareSide(X, Y, FDownX, FDownY);
  if (side <= 0) return;
  // The frame is a child of the form, over the image: not clipped to it.
  Shape1->SetBounds(Image1->Left() + FDownX, Image1->Top() + FDownY, static_cast<int>(side), static_cast<int>(side));
  Shape1->Show();
}

void TForm20::Image1MouseUp(QObject*, TMouseButton, TShiftState, int X, int Y) {
  Shape1->Hide();
  const std::int64_t side = SquareSide(X, Y, FDownX, FDownY);
  if (side < 4) return;
  const std::int64_t x1 = FDownX + side;  // right and bottom edges of the square, exclusive
  const std::int64_t y1 = FDownY + side;
  const int W = FBitmap->Width();
  const int H = FBitmap->Height();
  using zavrine::StoreDouble;
  // Each right-hand side in the x87 extended format, rounded to double once, when it
  // is stored; the integer factor first times w or h, then divided by W or H. w is
  // taken before any edge moves and h before either y edge does.
  const double w = StoreDouble(static_cast<long double>(FMaxX) - FMinX);
  FMinX = StoreDouble(FMinX + static_cast<long double>(FDownX) * w / W);
  FMaxX = StoreDouble(FMaxX - static_cast<long double>(W - x1) * w / W);
  const double h = StoreDouble(static_cast<long double>(FMaxY) - FMinY);
  FMinY = StoreDouble(FMinY + static_cast<long double>(H - y1) * h / H);
  FMaxY = StoreDouble(FMaxY - static_cast<long double>(FDownY) * h / H);
  Render();
}

int TForm20::ImageWidth() const { return Image1->width(); }

int TForm20::ImageHeight() const { return Image1->height(); }

bool TForm20::KernelChecked() const { return CheckBox1->Checked(); }

void TForm20::ShowSurface(const zavrine::TPixelSurface& surface) {
  // The picture shares the surface's memory, never copies it: the row table keeps
  // addressing the pixels the image shows. The surface never moves, so it is wrapped
  // once and each later hand-over only repaints. RGB32 ignores the zero top byte.
  const auto* bits = reinterpret_cast<const uchar*>(surface.Bits());
  if (Image1->Picture().constBits() == bits)
    Image1->update();
  else
    Image1->SetPicture(QImage(bits, surface.Width(), surface.Height(), surface.BytesPerLine(), QImage::Format_RGB32));
}

void TForm20::SetCaption(std::string_view text) {
  setWindowTitle(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}
