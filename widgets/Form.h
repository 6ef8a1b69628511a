#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <QWindow>

// A top-level form. Its layout, controls and event bindings come from a stored form
// description (a Qt Designer form compiled by uic), which sets the properties below.
class TForm : public QWidget {
  Q_OBJECT
  // The form's font, inherited by its controls: a family name and a height in pixels,
  // negative for the character height without internal leading (the em height).
  Q_PROPERTY(QString FontName READ FontName WRITE setFontName)
  Q_PROPERTY(int FontHeight READ FontHeight WRITE setFontHeight)

 public:
  explicit TForm(QWidget* parent = nullptr);

  QString FontName() const { return font().family(); }
  void setFontName(const QString& name);
  int FontHeight() const { return FFontHeight; }
  void setFontHeight(int height);

  // Runs the creation event, after the form and all its controls are constructed and
  // their stored properties applied; an error in it is reported and creation goes on.
  void DoCreate();

  // Shows the form where the window system places a new window, with the keyboard focus
  // on the first control in tab order.
  void Show();

 signals:
  void OnCreate(QObject* Sender);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void WatchWindowHandle();
  // Takes a mouse event of the window for the control that a left press made while
  // another button was held; true where it did.
  bool RouteLeftCapture(QMouseEvent* mouse);

  int FFontHeight = 0;
  // The window's handle, watched for the mouse before Qt hands it to a widget.
  QPointer<QWindow> FHandle;
  // The control holding the mouse from such a left press until the left button is up.
  QPointer<QWidget> FLeftCapture;
};
