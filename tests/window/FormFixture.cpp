#include "FormFixture.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <clocale>

namespace {

constexpr std::int32_t kSentinel = 0x7B0B0B0B;
constexpr QPoint kXServerWindowAt(60, 40);

}  // namespace

TFormFixture::TFormFixture(bool show, TInput input) : FApplication(std::make_unique<TApplication>()), FInput(input) {
  FApplication->Initialize();
  FApplication->MainFormOnTaskBar = true;
  FApplication->OnException = [this](const std::exception& error) { Errors << QString::fromUtf8(error.what()); };
  FApplication->CreateForm(Form20);
  if (!show) return;
  // Room on the screen above and left of the window, so the pointer can go there while
  // the image holds it (the X server has no window manager to place the window).
  if (input == TInput::XServer) Form20->move(kXServerWindowAt);
  Form20->Show();
  if (!QTest::qWaitForWindowExposed(Form20)) qFatal("the form was not shown");
}

TFormFixture::~TFormFixture() {
  // Let go of any button still held, so the next fixture starts with none: away from
  // the window, or for the X server on the form's background beside the check box.
  const QPoint away = FInput == TInput::XServer ? QPoint(492, 5) : QPoint(-1000, -1000);
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton, Qt::BackButton})
    if (FButtons & button) Send(QEvent::MouseButtonRelease, button, away);
  FArrivals.reset();
  delete Form20;
  Form20 = nullptr;
}

void TFormFixture::Send(QEvent::Type type, Qt::MouseButton button, QPoint client) {
  if (type == QEvent::MouseButtonPress) FButtons |= button;
  if (type == QEvent::MouseButtonRelease) FButtons &= ~button;
  if (FInput == TInput::XServer) {
    SendThroughXServer(type, button, client);
    return;
  }
  // QTest's window-level mouse functions keep the buttons held across calls, so a move
  // carries them, as a real drag's does.
  QWindow* window = Form20->windowHandle();
  switch (type) {
    case QEvent::MouseButtonPress:
      QTest::mousePress(window, button, {}, client);
      break;
    case QEvent::MouseButtonRelease:
      QTest::mouseRelease(window, button, {}, client);
      break;
    default:
      QTest::mouseMove(window, client);
      break;
  }
  QCoreApplication::processEvents();
}

namespace {

// X's button numbers.
int XButtonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton:
      return 1;
    case Qt::MiddleButton:
      return 2;
    case Qt::RightButton:
      return 3;
    case Qt::BackButton:
      return 8;
    case Qt::ForwardButton:
      return 9;
    default:
      qFatal("no X button for Qt button %d", int(button));
  }
}

// Notes whether the event awaited has reached the window: the X server sends its events
// in order, so once it has, every event before it has been handled too.
class TArrivals : public QObject {
 public:
  QEvent::Type Type = QEvent::None;
  Qt::MouseButton Button = Qt::NoButton;
  QPoint At;
  bool Arrived = false;

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == Type) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Button && mouse->position().toPoint() == At) Arrived = true;
    }
    return false;
  }
};

}  // namespace

void TFormFixture::SendThroughXServer(QEvent::Type type, Qt::MouseButton button, QPoint client) {
  QWindow* window = Form20->windowHandle();
  if (!FArrivals) {
    FArrivals = std::make_unique<TArrivals>();
    window->installEventFilter(FArrivals.get());
  }
  auto& arrivals = static_cast<TArrivals&>(*FArrivals);
  const QPoint screen = Form20->mapToGlobal(client);
  // A move to where the pointer already is makes no event to wait for.
  if (type == QEvent::MouseMove && QCursor::pos() == screen) return;
  QStringList arguments{QStringLiteral("mousemove"), QString::number(screen.x()), QString::number(screen.y())};
  if (type != QEvent::MouseMove)
    arguments << QString::fromLatin1(type == QEvent::MouseButtonPress ? "mousedown" : "mouseup")
              << QString::number(XButtonOf(button));
  arrivals.Type = type;
  arrivals.Button = type == QEvent::MouseMove ? Qt::NoButton : button;
  arrivals.At = client;
  arrivals.Arrived = false;
  const QString xdotool = qEnvironmentVariable("ZAVRINE_XDOTOOL", QStringLiteral("xdotool"));
  if (QProcess::execute(xdotool, arguments) != 0)
    qFatal("%s %s failed", qPrintable(xdotool), qPrintable(arguments.join(' ')));
  // Generous: how fast a loaded machine passes events on is not what a test checks.
  if (!QTest::qWaitFor([&arrivals] { return arrivals.Arrived; }, 30'000))
    qFatal("the X server's event (%s) did not reach the window", qPrintable(arguments.join(' ')));
}

void TFormFixture::Press(Qt::MouseButton button, QPoint image) {
  Send(QEvent::MouseButtonPress, button, image + Form20->Image1->pos());
}

void TFormFixture::Move(QPoint image) { Send(QEvent::MouseMove, Qt::NoButton, image + Form20->Image1->pos()); }

void TFormFixture::Release(Qt::MouseButton button, QPoint image) {
  Send(QEvent::MouseButtonRelease, button, image + Form20->Image1->pos());
}

void TFormFixture::PressOnForm(Qt::MouseButton button, QPoint client) {
  Send(QEvent::MouseButtonPress, button, client);
}

void TFormFixture::ReleaseOnForm(Qt::MouseButton button, QPoint client) {
  Send(QEvent::MouseButtonRelease, button, client);
}

void TFormFixture::DoubleClick(QPoint image) {
  QTest::mouseDClick(Form20->windowHandle(), Qt::LeftButton, {}, image + Form20->Image1->pos());
  QCoreApplication::processEvents();
}

QImage TFormFixture::Shot() {
  const QImage painted = Form20->grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (FInput == TInput::Synthesized) return painted;
  // The image shows the surface as it was at its last paint; a test may have marked it
  // since. Qt hands a painted region to the server once the server has taken the one
  // before (shared memory), so what the window shows catches up a little later.
  // Generous: how fast it does is not what a test checks; a screen that never does
  // fails the check that reads it.
  Form20->Image1->repaint();
  QImage shown;
  (void)QTest::qWaitFor(
      [&] {
        shown = Form20->screen()->grabWindow(Form20->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        return shown == painted;
      },
      30'000);
  return shown;
}

void TFormFixture::MarkSurface() { Form20->FScanLines[0][0] = kSentinel; }

bool TFormFixture::Rendered() const { return Form20->FScanLines[0][0] != kSentinel; }

QString Describe(const zavrine::TView& view) {
  return QString::asprintf("(%a, %a, %a, %a)", view.MinX, view.MaxX, view.MinY, view.MaxY);
}

QRegularExpression CaptionPattern() {
  const char* separator = std::localeconv()->decimal_point;
  return QRegularExpression(QStringLiteral("^\\d+") +
                            QRegularExpression::escape(QString::fromUtf8(*separator ? separator : ".")) +
                            QStringLiteral("\\d milliseconds$"));
}
