#pragma once

#include <QImage>
#include <QPoint>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <memory>

#include "Application.h"
#include "FZavrine.h"
#include "core/plane/Zoom.h"

// The real program's form, created and shown as the program entry does, with the error
// message box replaced by a recorder. Mouse input goes through the window, as a user's
// does, so Qt's grab and the image control's capture both take part.
class TFormFixture {
 public:
  // Where mouse input comes from: made by Qt Test and handed to the window, or made by
  // the X server itself (xdotool through the XTEST extension) on the platform xcb.
  enum class TInput { Synthesized, XServer };

  // Creates the form as the program entry does; shows it unless `show` is false.
  explicit TFormFixture(bool show = true, TInput input = TInput::Synthesized);
  ~TFormFixture();

  TForm20& Form() { return *Form20; }

  // Mouse at image coordinates (they may lie outside the image, or the window).
  void Press(Qt::MouseButton button, QPoint image);
  void Move(QPoint image);
  void Release(Qt::MouseButton button, QPoint image);
  // Press at a point of the form's client area, not the image.
  void PressOnForm(Qt::MouseButton button, QPoint client);
  void ReleaseOnForm(Qt::MouseButton button, QPoint client);
  void DoubleClick(QPoint image);

  // The form's client area as it shows now, painted first: for the X server, what the
  // server holds in the window's pixels.
  QImage Shot();

  // Puts a sentinel into pixel (0, 0); a render pass overwrites every pixel.
  void MarkSurface();
  bool Rendered() const;

  QStringList Errors;

 private:
  void Send(QEvent::Type type, Qt::MouseButton button, QPoint client);
  void SendThroughXServer(QEvent::Type type, Qt::MouseButton button, QPoint client);

  std::unique_ptr<TApplication> FApplication;
  Qt::MouseButtons FButtons;
  TInput FInput;
  // The X server's events as the window receives them, watched to know when the last
  // one sent has arrived.
  std::unique_ptr<QObject> FArrivals;
};

QString Describe(const zavrine::TView& view);

// The caption a pass gives under the C library's current locale, as a pattern.
QRegularExpression CaptionPattern();
