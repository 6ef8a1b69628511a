#include "Form.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include "Controls.h"
#include "ErrorReport.h"

TForm::TForm(QWidget* parent) : QWidget(parent) {}

void TForm::setFontName(const QString& name) {
  QFont f = font();
  // Where the family is missing, fontconfig substitutes a metric-compatible one
  // (Liberation Sans for Arial).
  f.setFamilies({name});
  setFont(f);
}

void TForm::setFontHeight(int height) {
  FFontHeight = height;
  QFont f = font();
  f.setPixelSize(height < 0 ? -height : height);
  setFont(f);
}

void TForm::DoCreate() {
  DispatchEvent([this] { emit OnCreate(this); });
}

void TForm::Show() {
  show();
  if (focusWidget() == nullptr) {
    for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain())
      if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
        w->setFocus(Qt::TabFocusReason);
        break;
      }
  }
}

bool TForm::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::WinIdChange:
    case QEvent::Show:
      WatchWindowHandle();
      break;
    case QEvent::WindowBlocked:
    case QEvent::WindowDeactivate:
      // Another window took the mouse: the capture ends without a release.
      FLeftCapture = nullptr;
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void TForm::WatchWindowHandle() {
  QWindow* handle = windowHandle();
  if (handle == FHandle) return;
  if (FHandle) FHandle->removeEventFilter(this);
  FHandle = handle;
  if (FHandle) FHandle->installEventFilter(this);
}

bool TForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched != FHandle) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
      return RouteLeftCapture(static_cast<QMouseEvent*>(event));
    default:
      return false;
  }
}

// Only a left press captures the mouse: until the left button is up, the events go to
// the control it pressed; otherwise to the control under the pointer. Qt instead gives
// the mouse to the widget under the first button pressed until every button is up, or,
// where the image took that press for itself, to nobody: a left press made while the
// right or middle button is held would go to the wrong control, or its release nowhere.
// That press and what follows it until the left release are delivered here. The image
// control routes its own events.
bool TForm::RouteLeftCapture(QMouseEvent* mouse) {
  const QEvent::Type type = mouse->type();
  if (!FLeftCapture) {
    const bool leftWithOthers =
        type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && mouse->buttons() != Qt::LeftButton;
    if (!leftWithOthers) return false;
    QWidget* target = childAt(mouse->position().toPoint());
    if (target == nullptr) target = this;
    if (qobject_cast<TImage*>(target) != nullptr) return false;
    FLeftCapture = target;
    // A click gives the focus to what takes it by a click, as Qt does for its own presses.
    for (QWidget* w = target; w != nullptr; w = w->isWindow() ? nullptr : w->parentWidget())
      if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) {
        w->setFocus(Qt::MouseFocusReason);
        break;
      }
  }
  const QPointer<QWidget> target = FLeftCapture;
  if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) FLeftCapture = nullptr;
  // The second press of a double click comes as a press marked so, then the double
  // click itself; a widget gets only the latter, as from Qt.
  if (type == QEvent::MouseButtonPress && (mouse->flags() & Qt::MouseEventCreatedDoubleClick)) return true;
  QMouseEvent delivered(type, target->mapFrom(this, mouse->position()), mouse->scenePosition(), mouse->globalPosition(),
                        mouse->button(), mouse->buttons(), mouse->modifiers(), mouse->pointingDevice());
  delivered.setTimestamp(mouse->timestamp());
  QCoreApplication::sendEvent(target, &delivered);
  return true;
}
