#include "Controls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

#include "ErrorReport.h"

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
  WatchAncestors();
}

// The control hears of two things through its parent and its window: releases that
// Qt's grab gives to the parent, and the window losing the mouse.
void TImage::WatchAncestors() {
  if (QWidget* parent = parentWidget()) {
    parent->removeEventFilter(this);
    parent->installEventFilter(this);
    if (QWidget* top = window(); top != parent) {
      top->removeEventFilter(this);
      top->installEventFilter(this);
    }
  }
}

bool TImage::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange) WatchAncestors();
  return QWidget::event(event);
}

bool TImage::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::WindowBlocked:
    case QEvent::WindowDeactivate:
      if (watched == window()) EndCapture();
      break;
    case QEvent::MouseButtonRelease: {
      // A button other than the left one captures nothing: pressed elsewhere and
      // released over this control, its release is this control's. Qt's grab gives it
      // to the widget that was pressed, and from there it reaches the parent.
      auto* mouse = static_cast<QMouseEvent*>(event);
      QWidget* parent = parentWidget();
      if (watched == parent && mouse->button() != Qt::LeftButton && !FCaptured &&
          parent->childAt(mouse->position().toPoint()) == this)
        RaiseMouseUp(mouse, mapFrom(parent, mouse->position()));
      break;
    }
    default:
      break;
  }
  return false;
}

void TImage::EndCapture() {
  if (!FCaptured) return;
  FCaptured = false;
  emit CaptureLost();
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
  if (FPicture.isNull()) return;
  // RGB32 promises 0xff in the top byte, and a target with an alpha channel would take
  // whatever is there; the surface keeps it 0. Draw a copy with every pixel opaque.
  if (FOpaque.size() != FPicture.size()) FOpaque = QImage(FPicture.size(), QImage::Format_RGB32);
  for (int y = 0; y < FPicture.height(); ++y) {
    const auto* from = reinterpret_cast<const quint32*>(FPicture.constScanLine(y));
    auto* to = reinterpret_cast<quint32*>(FOpaque.scanLine(y));
    for (int x = 0; x < FPicture.width(); ++x) to[x] = from[x] | 0xFF000000u;
  }
  painter.drawImage(picture, FOpaque);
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

void TButton::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
    click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent) {
  connect(this, &QCheckBox::clicked, this, [this] { DispatchEvent([this] { emit OnClick(this); }); });
}
