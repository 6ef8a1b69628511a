#pragma once

#include <QString>
#include <QWidget>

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

 private:
  int FFontHeight = 0;
};
