#pragma once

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
  // Creates the form as the program entry does; shows it unless `show` is false.
  explicit TFormFixture(bool show = true);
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

  // Puts a sentinel into pixel (0, 0); a render pass overwrites every pixel.
  void MarkSurface();
  bool Rendered() const;

  QStringList Errors;

 private:
  void Send(QEvent::Type type, Qt::MouseButton button, QPoint client);

  std::unique_ptr<TApplication> FApplication;
  Qt::MouseButtons FButtons;
};

QString Describe(const zavrine::TView& view);

// The caption a pass gives under the C library's current locale, as a pattern.
QRegularExpression CaptionPattern();
