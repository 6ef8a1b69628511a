/*
 * Builds the rows of two Qt Test data tables and plays any such row against a form. A row is a
 * list of steps with the state they must leave: the stored press point, the side of the zoom and
 * the control clicked. The player sends the steps in order through the fixture, checks the
 * selection frame at the points where a row asks for it, then compares the form with the row's
 * expected state. That state is worked out from the default view and an untouched check box, so
 * each row needs a form that nothing has used yet.
 */
#include "Gestures.h"

#include <QDialog>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <iterator>

#include "FormFixture.h"

using zavrine::kDefaultView;
using zavrine::TView;
using zavrine::ViewOf;

// A press reaches the image only over it (or while it holds the capture), a left press
// elsewhere holds the mouse for what it pressed, and once a box has ended the capture,
// events over the image reach it again. A press of any other button captures nothing,
// so a left click meanwhile belongs to the control under the pointer. Buttons beyond
// left, right and middle (back, forward) are not the image's: it reports none of them.
void AddTwoButtonGestures() {
  // The column has to exist before the first newRow, and its name must match the one the tests
  // fetch.
  QTest::addColumn<TGesture>("gesture");
  constexpr auto L = Qt::LeftButton, R = Qt::RightButton, M = Qt::MiddleButton, B = Qt::BackButton;
  using S = TStep;
  // Client points: on "Reset", on the check box's box, and on the form beside both.
  const QPoint reset(45, 20), box(112, 20), form(300, 20);
  // In the rows below, {} fills the fields a step does not use: a Move has no button, and a Frame
  // has neither button nor point. `down` and `side` are in image coordinates, while the form's
  // steps and the frame rectangles are in client coordinates. The image's origin is at client (8,
  // 39).
  auto row = [](const char* name, QList<TStep> steps, QPoint down, int side, TClicked clicked) {
    QTest::newRow(name) << TGesture{std::move(steps), down, side, clicked};
  };
  row("right held on the image, left pressed beside it",
      {{S::Press, R, {100, 100}},
       {S::Press, L, {484, 150}},
       {S::Move, {}, {484, 300}},
       {S::Frame, {}, {}, QRect()},
       {S::Release, L, {484, 300}},
       {S::Release, R, {484, 300}}},
      {100, 100}, 0, TClicked::Nothing);
  row("right held on the image, left pressed beside it and released over it",
      {{S::Press, R, {100, 100}},
       {S::Press, L, {484, 150}},
       {S::Move, {}, {300, 300}},
       {S::Frame, {}, {}, QRect()},
       {S::Release, L, {300, 300}},
       {S::Release, R, {484, 300}}},
      {100, 100}, 0, TClicked::Nothing);
  // The drag covers 200 by 130 pixels and the larger distance gives the side, 200. The frame
  // starts at the press point moved into client coordinates: (100 + 8, 50 + 39) = (108, 89).
  row("right held on the form, left pressed over the image",
      {{S::PressOnForm, R, form},
       {S::Press, L, {100, 50}},
       {S::Move, {}, {300, 180}},
       {S::Frame, {}, {}, QRect(108, 89, 200, 200)},
       {S::Release, L, {300, 180}},
       {S::ReleaseOnForm, R, form}},
      {100, 50}, 200, TClicked::Nothing);
  // Client (492, 100) is image point (484, 61), just beyond the image's 480 columns, so the image
  // stores no press and the point stays (0, 0).
  row("left held on the form, then over the image",
      {{S::PressOnForm, L, {492, 100}},
       {S::Move, {}, {300, 180}},
       {S::Frame, {}, {}, QRect()},
       {S::Release, L, {300, 180}}},
      {0, 0}, 0, TClicked::Nothing);
  // The box hides the frame but the press point survives it. The next move, to (200, 150), is 100
  // from (100, 50) both ways, so the frame comes back with side 100 and the release zooms by that.
  row("a modal box opens and closes while the left button stays down",
      {{S::Press, L, {100, 50}},
       {S::Move, {}, {300, 180}},
       {S::Frame, {}, {}, QRect(108, 89, 200, 200)},
       {S::ModalBox},
       {S::Frame, {}, {}, QRect()},
       {S::Move, {}, {200, 150}},
       {S::Frame, {}, {}, QRect(108, 89, 100, 100)},
       {S::Release, L, {200, 150}}},
      {100, 50}, 100, TClicked::Nothing);
  // The right button is released at client (300, 20), which is image point (292, -19): above the
  // image, so no zoom follows although a press was stored.
  row("right held on the image, left click on Reset",
      {{S::Press, R, {100, 100}},
       {S::PressOnForm, L, reset},
       {S::ReleaseOnForm, L, reset},
       {S::ReleaseOnForm, R, form}},
      {100, 100}, 0, TClicked::Reset);
  row("middle held on the image, left click on the check box",
      {{S::Press, M, {100, 100}}, {S::PressOnForm, L, box}, {S::ReleaseOnForm, L, box}, {S::ReleaseOnForm, M, form}},
      {100, 100}, 0, TClicked::CheckBox);
  // Here the right release does land on the image, 200 from the press both ways, so one row
  // expects both a toggled check box and a zoom.
  row("right held on the image, left click on the check box, right released over the image",
      {{S::Press, R, {100, 100}}, {S::PressOnForm, L, box}, {S::ReleaseOnForm, L, box}, {S::Release, R, {300, 300}}},
      {100, 100}, 200, TClicked::CheckBox);
  row("right held on the form, left click on Reset",
      {{S::PressOnForm, R, form},
       {S::PressOnForm, L, reset},
       {S::ReleaseOnForm, L, reset},
       {S::ReleaseOnForm, R, form}},
      {0, 0}, 0, TClicked::Reset);
  row("middle held on Reset, left click on the check box",
      {{S::PressOnForm, M, reset}, {S::PressOnForm, L, box}, {S::ReleaseOnForm, L, box}, {S::ReleaseOnForm, M, reset}},
      {0, 0}, 0, TClicked::CheckBox);
  row("right held on the image, left pressed on Reset and released beside it",
      {{S::Press, R, {100, 100}}, {S::PressOnForm, L, reset}, {S::ReleaseOnForm, L, form}, {S::ReleaseOnForm, R, form}},
      {100, 100}, 0, TClicked::Nothing);
  row("back button dragged over the image",
      {{S::Press, B, {100, 50}}, {S::Move, {}, {300, 180}}, {S::Frame, {}, {}, QRect()}, {S::Release, B, {300, 180}}},
      {0, 0}, 0, TClicked::Nothing);
  row("back button pressed and released during a left drag",
      {{S::Press, L, {100, 50}},
       {S::Move, {}, {300, 180}},
       {S::Press, B, {300, 180}},
       {S::Frame, {}, {}, QRect(108, 89, 200, 200)},
       {S::Release, B, {300, 180}},
       {S::Frame, {}, {}, QRect(108, 89, 200, 200)},
       {S::Release, L, {300, 180}}},
      {100, 50}, 200, TClicked::Nothing);
  row("back held on the image, left click on Reset",
      {{S::Press, B, {100, 100}},
       {S::PressOnForm, L, reset},
       {S::ReleaseOnForm, L, reset},
       {S::ReleaseOnForm, B, form}},
      {0, 0}, 0, TClicked::Reset);
  // The right press during a left drag reaches the image, which holds the mouse, and
  // moves the start point: the frame's top-left can lie on the controls or outside
  // the window.
  row("left dragging, right pressed on Reset: the frame runs under the check box",
      {{S::Press, L, {100, 100}},
       {S::PressOnForm, R, reset},
       {S::Move, {}, {292, 221}},
       {S::Frame, {}, {}, QRect(45, 20, 255, 255)},
       {S::Painted},
       {S::Release, L, {292, 221}},
       {S::ReleaseOnForm, R, form}},
      {37, -19}, 255, TClicked::Nothing);
  // Client (105, 12) is image point (97, -27), which replaces the left press as the start. The
  // move to (292, 221) is then 195 across and 248 down, hence side 248.
  row("left dragging, right pressed on the check box's top-left corner",
      {{S::Press, L, {100, 100}},
       {S::PressOnForm, R, {105, 12}},
       {S::Move, {}, {292, 221}},
       {S::Frame, {}, {}, QRect(105, 12, 248, 248)},
       {S::Painted},
       {S::Release, L, {292, 221}},
       {S::ReleaseOnForm, R, form}},
      {97, -27}, 248, TClicked::Nothing);
  row("left dragging, right pressed on Reset's top-left corner",
      {{S::Press, L, {100, 100}},
       {S::PressOnForm, R, {8, 8}},
       {S::Move, {}, {300, 300}},
       {S::Frame, {}, {}, QRect(8, 8, 331, 331)},
       {S::Painted},
       {S::Release, L, {300, 300}},
       {S::ReleaseOnForm, R, form}},
      {0, -31}, 331, TClicked::Nothing);
  // The start (-28, -59) makes the move 328 by 359, hence side 359. The frame's right and bottom
  // edges lie at -20 + 359 - 1 = 338; its left and top edges are off the window.
  row("left dragging, right pressed above and left of the window",
      {{S::Press, L, {100, 100}},
       {S::PressOnForm, R, {-20, -20}},
       {S::Move, {}, {300, 300}},
       {S::Frame, {}, {}, QRect(-20, -20, 359, 359)},
       {S::Painted},
       {S::Release, L, {300, 300}},
       {S::ReleaseOnForm, R, form}},
      {-28, -59}, 359, TClicked::Nothing);
}

void AddCheckBoxClicks() {
  QTest::addColumn<TGesture>("gesture");
  // Press and release share one point, and all the points lie above the image, so the stored press
  // stays (0, 0) and there is no zoom.
  auto row = [](const char* name, QPoint at, TClicked clicked) {
    QTest::newRow(name) << TGesture{
        {{TStep::PressOnForm, Qt::LeftButton, at}, {TStep::ReleaseOnForm, Qt::LeftButton, at}}, {0, 0}, 0, clicked};
  };
  // The check box's bounds are (105, 12) to (248, 28).
  row("top-left corner", {105, 12}, TClicked::CheckBox);
  row("box", {112, 20}, TClicked::CheckBox);
  row("text", {170, 20}, TClicked::CheckBox);
  row("right of the text", {239, 20}, TClicked::CheckBox);
  // The bounds are inclusive: x = 248 is the last column that toggles, and 249 below is the first
  // that does not.
  row("right edge", {248, 20}, TClicked::CheckBox);
  row("bottom-right corner", {248, 28}, TClicked::CheckBox);
  row("top edge, right of the text", {244, 12}, TClicked::CheckBox);
  row("beside the right edge", {249, 20}, TClicked::Nothing);
  row("beside the left edge", {104, 20}, TClicked::Nothing);
  row("above", {170, 11}, TClicked::Nothing);
  row("below", {170, 29}, TClicked::Nothing);
}

namespace {

// Compares the shot with the frame pixel by pixel, collecting every mismatch before it fails so
// that the message can show where they lie. A failed check returns from this function alone; the
// caller has to ask whether the test failed.
void CheckPaintedFrame(const QImage& shot, TForm20& form) {
  QVERIFY(form.Shape1->isVisible());
  // The loops use one coordinate pair for both shot pixels and widget geometry, which holds only
  // if the sizes agree.
  QCOMPARE(shot.size(), form.size());
  const QRect frame = form.Shape1->geometry();
  // The alpha byte is masked off here and in the comparison below, so that colours alone decide.
  const QRgb pen = form.Shape1->PenQColor().rgb() & 0xFFFFFFu;
  const QRect controls[] = {form.Button1->geometry(), form.CheckBox1->geometry()};
  QStringList missing, showing;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QPoint p(x, y);
      const bool covered =
          std::any_of(std::begin(controls), std::end(controls), [p](QRect c) { return c.contains(p); });
      // QRect's right() and bottom() are the last column and row inside it, so this is an outline
      // one pixel wide. Edges outside the window are never visited and so cannot count as missing.
      const bool outline =
          frame.contains(p) && (x == frame.left() || x == frame.right() || y == frame.top() || y == frame.bottom());
      const bool shows = (shot.pixel(p) & 0xFFFFFFu) == pen;
      if (covered && shows) showing << QString("(%1, %2)").arg(x).arg(y);
      if (!covered && outline && !shows) missing << QString("(%1, %2)").arg(x).arg(y);
    }
  // At most eight points are printed; the count in the message is the full one.
  auto first = [](const QStringList& list) { return QStringList(list.mid(0, 8)).join(' '); };
  QVERIFY2(showing.isEmpty(),
           qPrintable(QString("%1 pixels of a control show the frame: %2").arg(showing.size()).arg(first(showing))));
  QVERIFY2(missing.isEmpty(),
           qPrintable(QString("%1 pixels of the outline are missing: %2").arg(missing.size()).arg(first(missing))));
}

}  // namespace

void PlayGesture(TFormFixture& fixture, const TGesture& gesture) {
  TForm20& form = fixture.Form();
  fixture.MarkSurface();
  for (int i = 0; i < gesture.Steps.size(); ++i) {
    const TStep& step = gesture.Steps[i];
    switch (step.Kind) {
      case TStep::Press:
        fixture.Press(step.Button, step.At);
        break;
      case TStep::PressOnForm:
        fixture.PressOnForm(step.Button, step.At);
        break;
      case TStep::Move:
        fixture.Move(step.At);
        break;
      case TStep::Release:
        fixture.Release(step.Button, step.At);
        break;
      case TStep::ReleaseOnForm:
        fixture.ReleaseOnForm(step.Button, step.At);
        break;
      // The braces give the dialog a scope of its own, so that it is destroyed before the next
      // step and no later case label jumps past its construction.
      case TStep::ModalBox: {
        QDialog box(&form);
        // Queued before exec(), which blocks in its own event loop: the timer fires inside that
        // loop and closes the box. Set afterwards, it would never run.
        QTimer::singleShot(0, &box, &QDialog::reject);
        box.exec();
        // Delivers what closing the box left in the queue before the next step is played.
        QCoreApplication::processEvents();
        break;
      }
      case TStep::Frame:
        // A null rectangle stands for a hidden frame. A failure here leaves PlayGesture at once,
        // so the row's remaining releases are not sent.
        QVERIFY2(form.Shape1->isVisible() == !step.Expect.isNull(), qPrintable(QString("step %1").arg(i)));
        if (!step.Expect.isNull()) QCOMPARE(form.Shape1->geometry(), step.Expect);
        break;
      case TStep::Painted:
        CheckPaintedFrame(fixture.Shot(), form);
        // Without this, a failure inside the helper would be recorded but the playback would carry
        // on.
        if (QTest::currentTestFailed()) return;
        break;
    }
  }
  // (0, 0) is the value of a form whose image has received no press.
  QCOMPARE(QPoint(form.FDownX, form.FDownY), gesture.Down);
  // Reset renders the default view again; the check box toggles and renders.
  QCOMPARE(fixture.Rendered(), gesture.Side != 0 || gesture.Clicked != TClicked::Nothing);
  // Assumes the box started unchecked and was toggled at most once.
  QCOMPARE(form.CheckBox1->isChecked(), gesture.Clicked == TClicked::CheckBox);
  // A click on the check box changes the kernel and not the view, so a zoom is reckoned from the
  // default view in either case.
  const TView expected = gesture.Side != 0
                             ? zavrine::Zoomed(kDefaultView, gesture.Down.x(), gesture.Down.y(), gesture.Side, 480, 480)
                             : kDefaultView;
  QVERIFY2(ViewOf(form) == expected, qPrintable(Describe(ViewOf(form)) + " != " + Describe(expected)));
  QVERIFY(fixture.Errors.isEmpty());
}
