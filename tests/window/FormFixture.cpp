#include "FormFixture.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <clocale>

namespace {

constexpr std::int32_t kSentinel = 0x7B0B0B0B;

}  // namespace

TFormFixture::TFormFixture(bool show) : FApplication(std::make_unique<TApplication>()) {
  FApplication->Initialize();
  FApplication->MainFormOnTaskBar = true;
  FApplication->OnException = [this](const std::exception& error) { Errors << QString::fromUtf8(error.what()); };
  FApplication->CreateForm(Form20);
  if (!show) return;
  Form20->Show();
  if (!QTest::qWaitForWindowExposed(Form20)) qFatal("the form was not shown");
}

TFormFixture::~TFormFixture() {
  // Let go of any button still held, so the next fixture starts with none.
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
    if (FButtons & button) Send(QEvent::MouseButtonRelease, button, {-1000, -1000});
  delete Form20;
  Form20 = nullptr;
}

void TFormFixture::Send(QEvent::Type type, Qt::MouseButton button, QPoint client) {
  // QTest's window-level mouse functions keep the buttons held across calls, so a move
  // carries them, as a real drag's does.
  QWindow* window = Form20->windowHandle();
  switch (type) {
    case QEvent::MouseButtonPress:
      FButtons |= button;
      QTest::mousePress(window, button, {}, client);
      break;
    case QEvent::MouseButtonRelease:
      FButtons &= ~button;
      QTest::mouseRelease(window, button, {}, client);
      break;
    default:
      QTest::mouseMove(window, client);
      break;
  }
  QCoreApplication::processEvents();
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
