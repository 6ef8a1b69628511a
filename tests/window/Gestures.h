#pragma once

#include <QList>
#include <QMetaType>
#include <QPoint>
#include <QRect>

class TFormFixture;

// One step of a gesture with more than one button, or a modal box in between.
struct TStep {
  enum TKind { Press, PressOnForm, Move, Release, ReleaseOnForm, ModalBox, Frame, Painted };
  TStep() = default;
  TStep(TKind kind, Qt::MouseButton button = Qt::NoButton, QPoint at = {}, QRect expect = {})
      : Kind(kind), Button(button), At(at), Expect(expect) {}
  TKind Kind = Frame;
  Qt::MouseButton Button = Qt::NoButton;
  QPoint At;     // image coordinates; client coordinates for the form's steps
  QRect Expect;  // Frame: the frame's geometry now (null: hidden)
};
// Painted: the frame as the window shows it now. Every pixel of its outline inside the
// window shows the pen's colour, but where the button or the check box lies over it;
// no pixel of either control does.

// The control that a gesture clicked, if any.
enum class TClicked { Nothing, Reset, CheckBox };

// A gesture and what it must leave: the press point the image stored, the zoom from the
// default view (side 0: none) and the control clicked.
struct TGesture {
  QList<TStep> Steps;
  QPoint Down;
  int Side = 0;
  TClicked Clicked = TClicked::Nothing;
};

Q_DECLARE_METATYPE(TGesture)

// The gestures with two buttons held, or with a modal box in the middle, as rows of a
// Qt Test data table with the one column "gesture". One table for synthesized events
// and for a real X server's, so a row added runs on both.
void AddTwoButtonGestures();

// Left clicks at points of the client area in and around the check box: one anywhere in
// its bounds toggles it, one beside them does not.
void AddCheckBoxClicks();

// Plays a gesture on a fresh form and checks what it left.
void PlayGesture(TFormFixture& fixture, const TGesture& gesture);
