#pragma once

#include <QCheckBox>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <QWindow>
#include <cstdint>

// Mouse buttons and the shift state, as the image control reports them with its events.
// There are three: a press or release of any other button (back, forward) is reported
// by no event, and the left-button flag is for the left button alone.
enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum TShiftStateFlag : unsigned {
  ssShift = 1u << 0,
  ssAlt = 1u << 1,
  ssCtrl = 1u << 2,
  ssLeft = 1u << 3,
  ssRight = 1u << 4,
  ssMiddle = 1u << 5,
  ssDouble = 1u << 6,
};

// The keys and buttons held at an event, and a double click.
class TShiftState {
 public:
  constexpr TShiftState(unsigned flags = 0) : FFlags(flags) {}
  constexpr bool Contains(TShiftStateFlag flag) const { return (FFlags & flag) != 0; }
  constexpr unsigned Flags() const { return FFlags; }

 private:
  unsigned FFlags;
};

// An image control: shows a picture at its own size, top-left on top-left, and reports
// the mouse in its own coordinates. A left-button press captures the mouse until that
// button is released, so moves and the release reach the control wherever they happen;
// any other button does not capture, and only events over the control reach it then.
class TImage : public QWidget {
  Q_OBJECT

 public:
  explicit TImage(QWidget* parent = nullptr);

  int Left() const { return x(); }
  int Top() const { return y(); }

  // The picture to show. The image's pixels are not copied: it may wrap memory that
  // its owner writes later, and what is there at each repaint is what shows.
  void SetPicture(const QImage& picture);
  const QImage& Picture() const { return FPicture; }

  // Whether a left press holds the mouse captured for the control.
  bool Captured() const { return FCaptured; }

 signals:
  void OnMouseDown(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void OnMouseMove(QObject* Sender, TShiftState Shift, int X, int Y);
  void OnMouseUp(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  // The window lost the mouse (a modal box opened, another window was activated) while
  // a left press held it: the capture ended without a release.
  void CaptureLost();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // Reports a mouse event at `at` (the control's coordinates) where it is the
  // control's: over it, or anywhere while it holds the capture. True where it was.
  bool Route(QMouseEvent* event, QPointF at);
  bool Over(QPointF at) const;
  void WatchAncestors();
  void WatchWindowHandle();
  void EndCapture();

  QImage FPicture;
  // What paintEvent draws: the picture with every pixel opaque, made at paint time so a
  // render pass never copies the surface.
  QImage FOpaque;
  bool FCaptured = false;
  // A left press elsewhere in the window holds the mouse for another control (or the
  // form) until that button is up: nothing reaches this one meanwhile.
  bool FCapturedElsewhere = false;
  // The window's handle, watched for the mouse before Qt hands it to a widget.
  QPointer<QWindow> FHandle;
};

// A shape control: a rectangle outline one pixel wide along the inside of its bounds.
// With a clear brush the interior shows what lies beneath. It takes no mouse input.
class TShape : public QWidget {
  Q_OBJECT
  // Pen colour in the packing 0x00BBGGRR.
  Q_PROPERTY(int PenColor READ PenColor WRITE setPenColor)
  Q_PROPERTY(TBrushStyle BrushStyle READ BrushStyle WRITE setBrushStyle)

 public:
  enum TBrushStyle { bsSolid, bsClear };
  Q_ENUM(TBrushStyle)

  explicit TShape(QWidget* parent = nullptr);

  int PenColor() const { return FPenColor; }
  void setPenColor(int color);
  TBrushStyle BrushStyle() const { return FBrushStyle; }
  void setBrushStyle(TBrushStyle style);
  QColor PenQColor() const;

  // Position and size in one operation, in the parent's client coordinates.
  void SetBounds(int left, int top, int width, int height) { setGeometry(left, top, width, height); }
  void Show() { setVisible(true); }
  void Hide() { setVisible(false); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int FPenColor = 0;
  TBrushStyle FBrushStyle = bsSolid;
};

// A push button that raises OnClick when pressed by mouse or keyboard: Space, and also
// Return and Enter while it has the focus.
class TButton : public QPushButton {
  Q_OBJECT

 public:
  explicit TButton(QWidget* parent = nullptr);

 signals:
  void OnClick(QObject* Sender);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// A two-state check box; OnClick is raised after a click anywhere in its bounds, or the
// Space key, has toggled it.
class TCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  explicit TCheckBox(QWidget* parent = nullptr);
  bool Checked() const { return isChecked(); }

 signals:
  void OnClick(QObject* Sender);

 protected:
  bool hitButton(const QPoint& pos) const override;
};
