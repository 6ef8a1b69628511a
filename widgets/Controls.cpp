#include "Controls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>
#include <optional>

#include "ErrorReport.h"

namespace {

// The buttons the control reports: left, right and middle. Others (back, forward, ...)
// have no TMouseButton and raise no event.
std::optional<TMouseButton> ButtonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton:
      return mbLeft;
    case Qt::RightButton:
      return mbRight;
    case Qt::MiddleButton:
      return mbMiddle;
    default:
      return std::nullopt;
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

// Qt gives the mouse to the widget under the first button pressed and keeps it there
// until every button is up; this control's capture follows the left button alone. So
// the control watches the window's handle, which sees every mouse event before Qt hands
// it to a widget, and takes the events that are its own: over it, or anywhere while a
// left press on it holds the capture. The window itself tells it when the mouse is lost.
void TImage::WatchAncestors() {
  if (QWidget* top = window(); top != this) {
    top->removeEventFilter(this);
    top->installEventFilter(this);
  }
  WatchWindowHandle();
}

void TImage::WatchWindowHandle() {
  QWindow* handle = window() != this ? window()->windowHandle() : nullptr;
  if (handle == FHandle) return;
  if (FHandle) FHandle->removeEventFilter(this);
  FHandle = handle;
  if (FHandle) FHandle->installEventFilter(this);
}

bool TImage::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange) WatchAncestors();
  return QWidget::event(event);
}

bool TImage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FHandle) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Window coordinates are the top-level widget's.
        const QPointF at = mapFrom(window(), mouse->position());
        const bool left = mouse->button() == Qt::LeftButton;
        if (FCapturedElsewhere) {
          if (event->type() == QEvent::MouseButtonRelease && left) FCapturedElsewhere = false;
          return false;
        }
        if (event->type() != QEvent::MouseMove && event->type() != QEvent::MouseButtonRelease && left && !FCaptured &&
            !Over(at)) {
          FCapturedElsewhere = true;
          return false;
        }
        return Route(mouse, at);
      }
      default:
        return false;
    }
  }
  if (watched == window()) {
    switch (event->type()) {
      case QEvent::WinIdChange:
      case QEvent::Show:
        WatchWindowHandle();
        break;
      case QEvent::WindowBlocked:
      case QEvent::WindowDeactivate:
        EndCapture();
        break;
      default:
        break;
    }
  }
  return false;
}

void TImage::EndCapture() {
  FCapturedElsewhere = false;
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

bool TImage::Over(QPointF at) const {
  const QPoint pixel(PixelOf(at.x()), PixelOf(at.y()));
  if (!rect().contains(pixel)) return false;
  // Not where another control lies over this one (the selection frame takes no mouse).
  const QWidget* parent = parentWidget();
  return parent == nullptr || parent->childAt(mapToParent(pixel)) == this;
}

bool TImage::Route(QMouseEvent* event, QPointF at) {
  const QEvent::Type type = event->type();
  const std::optional<TMouseButton> button = ButtonOf(event->button());
  if (type != QEvent::MouseMove && !button) return false;
  // The first press of a double click has been reported; Qt sends the second as a
  // press marked as made into a double click, then the double click itself.
  if (type == QEvent::MouseButtonPress && (event->flags() & Qt::MouseEventCreatedDoubleClick))
    return Over(at) || FCaptured;
  if (!FCaptured && !Over(at)) return false;
  const TShiftState shift = ShiftOf(event, type == QEvent::MouseButtonDblClick ? unsigned{ssDouble} : 0u);
  const int x = PixelOf(at.x()), y = PixelOf(at.y());
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      // A left press over the control captures the mouse until the left button is up.
      if (button == mbLeft) FCaptured = true;
      DispatchEvent([&] { emit OnMouseDown(this, *button, shift, x, y); });
      break;
    }
    case QEvent::MouseMove:
      DispatchEvent([&] { emit OnMouseMove(this, shift, x, y); });
      break;
    case QEvent::MouseButtonRelease: {
      if (button == mbLeft) FCaptured = false;
      DispatchEvent([&] { emit OnMouseUp(this, *button, shift, x, y); });
      break;
    }
    default:
      return false;
  }
  return true;
}

// Events sent to the control itself, not through the window (a window the control is
// not in yet, or a caller that addresses the control directly).
void TImage::mousePressEvent(QMouseEvent* event) { Route(event, event->position()); }
void TImage::mouseDoubleClickEvent(QMouseEvent* event) { Route(event, event->position()); }
void TImage::mouseMoveEvent(QMouseEvent* event) { Route(event, event->position()); }
void TImage::mouseReleaseEvent(QMouseEvent* event) { Route(event, event->position()); }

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
  const int w = width(), h = height();
  if (FBrushStyle == bsSolid && w > 2 && h > 2) painter.fillRect(1, 1, w - 2, h - 2, Qt::white);
  // The outline as four one-pixel bands along the inside of the bounds. A rectangle
  // stroked with a one-pixel pen loses its bottom-right pixel when the clip cuts off
  // its top-left (a frame reaching past the window's top-left corner).
  const QColor pen = PenQColor();
  painter.fillRect(0, 0, w, 1, pen);
  painter.fillRect(0, h - 1, w, 1, pen);
  painter.fillRect(0, 0, 1, h, pen);
  painter.fillRect(w - 1, 0, 1, h, pen);
}

// ---------------------------------------------------------------------------------
// A windowed control: it paints its whole bounds, the form's button face where the
// style leaves the corners, so the selection frame beneath never shows through.
TButton::TButton(QWidget* parent) : QPushButton(parent) {
  setBackgroundRole(QPalette::Window);
  setAutoFillBackground(true);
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

// A windowed control, as the push button: its whole bounds in the button face, beside
// the box and the text too.
TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent) {
  setBackgroundRole(QPalette::Window);
  setAutoFillBackground(true);
  connect(this, &QCheckBox::clicked, this, [this] { DispatchEvent([this] { emit OnClick(this); }); });
}

// A click anywhere in the bounds toggles, not only on the box and the text the style
// measures (in whatever font stands in for the form's).
bool TCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }
