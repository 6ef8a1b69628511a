#include "Controls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

#include "Application.h"

namespace {

TMouseButton ButtonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::RightButton:
      return mbRight;
    case Qt::MiddleButton:
      return mbMiddle;
    default:
      return mbLeft;
  }
}

TShiftState ShiftOf(const QMouseEvent* event, unsigned extra = 0) {
  unsigned flags = extra;
  const Qt::MouseButtons buttons = event->buttons();
  if (buttons & Qt::LeftButton) flags |= ssLeft;
  if (buttons & Qt::RightButton) flags |= ssRight;
  if (buttons & Qt::MiddleButton) flags |= ssMiddle;
  const Qt::KeyboardModifiers keys = event->modifiers();
  if (keys & Qt::ShiftModifier) flags |= ssShift;
  if (keys & Qt::AltModifier) flags |= ssAlt;
  if (keys & Qt::ControlModifier) flags |= ssCtrl;
  return flags;
}

// Whole pixels: a fraction of a pixel (on a scaled screen) belongs to the pixel it lies in.
int PixelOf(qreal coordinate) { return qFloor(coordinate); }

}  // namespace

// ---------------------------------------------------------------------------------
TImage::TImage(QWidget* parent) : QWidget(parent) {
  // Moves are reported without a button held, too.
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImage::SetPicture(const QImage& picture) {
  FPicture = picture;
  update();
}

void TImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // At its own size, not stretched; on a scaled screen each pixel covers a square of
  // device pixels, so the picture keeps the control's size in window coordinates.
  const QRect picture(QPoint(0, 0), FPicture.size());
  if (!picture.contains(rect())) painter.fillRect(rect(), palette().window());
  if (!FPicture.isNull()) painter.drawImage(picture, FPicture);
}

// Qt grabs the mouse for the widget under every pressed button. Only a left press
// captures here: without it, events away from the control do not reach it.
bool TImage::Reaches(QMouseEvent* event) const {
  return FCaptured || rect().contains(PixelOf(event->position().x()), PixelOf(event->position().y()));
}

void TImage::Press(QMouseEvent* event, unsigned extra) {
  if (event->button() == Qt::LeftButton) FCaptured = true;
  if (!Reaches(event)) return;
  const TMouseButton button = ButtonOf(event->button());
  const TShiftState shift = ShiftOf(event, extra);
  const int x = PixelOf(event->position().x()), y = PixelOf(event->position().y());
  DispatchEvent([&] { emit OnMouseDown(this, button, shift, x, y); });
}

void TImage::mousePressEvent(QMouseEvent* event) { Press(event, 0); }

// The second press of a double click.
void TImage::mouseDoubleClickEvent(QMouseEvent* event) { Press(event, ssDouble); }

void TImage::mouseMoveEvent(QMouseEvent* event) {
  if (!Reaches(event)) return;
  const TShiftState shift = ShiftOf(event);
  const int x = PixelOf(event->position().x()), y = PixelOf(event->position().y());
  DispatchEvent([&] { emit OnMouseMove(this, shift, x, y); });
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
  const bool reaches = Reaches(event);
  if (event->button() == Qt::LeftButton) FCaptured = false;
  if (reaches) RaiseMouseUp(event, event->position());
}

void TImage::ReleaseFromParent(QMouseEvent* event) {
  if (!FCaptured) RaiseMouseUp(event, mapFrom(parentWidget(), event->position()));
}

void TImage::RaiseMouseUp(QMouseEvent* event, QPointF position) {
  const TMouseButton button = ButtonOf(event->button());
  const TShiftState shift = ShiftOf(event);
  const int x = PixelOf(position.x()), y = PixelOf(position.y());
  DispatchEvent([&] { emit OnMouseUp(this, button, shift, x, y); });
}

// ---------------------------------------------------------------------------------
TShape::TShape(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void TShape::setPenColor(int color) {
  FPenColor = color;
  update();
}

void TShape::setBrushStyle(TBrushStyle style) {
  FBrushStyle = style;
  update();
}

QColor TShape::PenQColor() const { return QColor(FPenColor & 0xFF, (FPenColor >> 8) & 0xFF, (FPenColor >> 16) & 0xFF); }

void TShape::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(QPen(PenQColor(), 1));
  painter.setBrush(FBrushStyle == bsClear ? QBrush(Qt::NoBrush) : QBrush(Qt::white));
  // A one-pixel pen around (0, 0, w - 1, h - 1) covers the outermost pixels of the bounds.
  painter.drawRect(0, 0, width() - 1, height() - 1);
}

// ---------------------------------------------------------------------------------
TButton::TButton(QWidget* parent) : QPushButton(parent) {
  setAutoDefault(false);
  connect(this, &QPushButton::clicked, this, [this] { DispatchEvent([this] { emit OnClick(this); }); });
}

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent) {
  connect(this, &QCheckBox::clicked, this, [this] { DispatchEvent([this] { emit OnClick(this); }); });
}
