// The main window driven through real widgets and real mouse events, headless.
#include <QDialog>
#include <QFontInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <clocale>
#include <cmath>
#include <optional>

#include "FormFixture.h"
#include "Gestures.h"

namespace {

using zavrine::kDefaultView;
using zavrine::TView;
using zavrine::ViewOf;

}  // namespace

class FormTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { F.emplace(); }
  void cleanup() { F.reset(); }

  void layoutIsTheStoredOne() {
    TForm20& form = F->Form();
    QCOMPARE(form.size(), QSize(497, 529));
    QCOMPARE(form.Image1->geometry(), QRect(8, 39, 480, 480));
    QCOMPARE(form.Button1->geometry(), QRect(8, 8, 75, 25));
    QCOMPARE(form.CheckBox1->geometry(), QRect(105, 12, 144, 17));
    QCOMPARE(form.Button1->text(), QStringLiteral("Reset"));
    QCOMPARE(form.CheckBox1->text(), QStringLiteral("SSE enhanced version"));
    QVERIFY(!form.CheckBox1->isChecked());
    QVERIFY(!form.Button1->isDefault());
    QVERIFY(!form.Button1->autoDefault());
    QVERIFY(!form.Shape1->isVisible());
    QCOMPARE(form.Shape1->PenQColor(), QColor(170, 255, 65));
    QCOMPARE(form.Shape1->BrushStyle(), TShape::bsClear);
    QCOMPARE(form.font().family(), QStringLiteral("Arial"));
    QCOMPARE(form.font().pixelSize(), 11);
    QCOMPARE(form.Button1->font().pixelSize(), 11);
    // Stacking: the frame over the image, the button and check box over both.
    const QObjectList& children = form.children();
    QVERIFY(children.indexOf(form.Shape1) > children.indexOf(form.Image1));
  }

  void focusStartsOnResetAndTabAlternates() {
    TForm20& form = F->Form();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(QApplication::focusWidget(), form.Button1);
    QTest::keyClick(&form, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.CheckBox1);
    QTest::keyClick(&form, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.Button1);
    // Space on the focused check box toggles it and renders with the other kernel.
    QTest::keyClick(&form, Qt::Key_Tab);
    F->MarkSurface();
    QTest::keyClick(form.CheckBox1, Qt::Key_Space);
    QVERIFY(form.CheckBox1->isChecked());
    QVERIFY(F->Rendered());
  }

  void firstCaptionIsTheTimingOfTheFirstPass() {
    TForm20& form = F->Form();
    QVERIFY2(CaptionPattern().match(form.windowTitle()).hasMatch(), qPrintable(form.windowTitle()));
    QCOMPARE(ViewOf(form), kDefaultView);
    QCOMPARE(form.FScanLines.size(), size_t{480});
    QCOMPARE(form.FBitmap->Pixel(0, 0), 0x080827u);
    QCOMPARE(form.FLastPass.Frequency, 1'000'000'000);
  }

  void resetRendersTheDefaultViewAgain() {
    TForm20& form = F->Form();
    const std::vector<std::int32_t> start(form.FBitmap->Bits(), form.FBitmap->Bits() + 480 * 480);
    F->Press(Qt::LeftButton, {100, 50});
    F->Release(Qt::LeftButton, {300, 180});
    QVERIFY(!(ViewOf(form) == kDefaultView));
    F->MarkSurface();
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(F->Rendered());
    QCOMPARE(ViewOf(form), kDefaultView);
    QCOMPARE(form.FBailout, 100.0);
    QVERIFY(std::equal(start.begin(), start.end(), form.FBitmap->Bits()));
    QVERIFY(!form.CheckBox1->isChecked());
    // In the default view, too, Reset runs a whole pass.
    F->MarkSurface();
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(F->Rendered());
    QVERIFY(CaptionPattern().match(form.windowTitle()).hasMatch());
  }

  void checkBoxSwitchesTheKernelAndKeepsTheView() {
    TForm20& form = F->Form();
    F->Press(Qt::LeftButton, {100, 50});
    F->Release(Qt::LeftButton, {300, 180});
    const TView zoomed = ViewOf(form);
    const std::vector<zavrine::TColor> palette = form.FPalette;
    F->MarkSurface();
    QTest::mouseClick(form.CheckBox1, Qt::LeftButton);
    QVERIFY(form.CheckBox1->isChecked());
    QVERIFY(F->Rendered());
    QCOMPARE(ViewOf(form), zoomed);
    QVERIFY(form.FPalette == palette);
    // The default view differs between the kernels only at known pixels: (360, 80) is one.
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(form.FBitmap->Pixel(360, 80), static_cast<std::uint32_t>(form.FPalette[48]));
    QTest::mouseClick(form.CheckBox1, Qt::LeftButton);
    QCOMPARE(form.FBitmap->Pixel(360, 80), static_cast<std::uint32_t>(form.FPalette[50]));
  }

  // The drag gestures. Each row: button, press point, moves, release point (all image
  // coordinates), the frame expected after the moves, and the zoom expected.
  void drag_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QList<QPoint>>("moves");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<QRect>("frame");  // null: never shown
    QTest::addColumn<int>("side");     // 0: no zoom
    constexpr int L = Qt::LeftButton, R = Qt::RightButton, M = Qt::MiddleButton;
    QTest::newRow("worked example") << L << QPoint(100, 50) << QList<QPoint>{{300, 180}} << QPoint(300, 180)
                                    << QRect(108, 89, 200, 200) << 200;
    QTest::newRow("side 3") << L << QPoint(100, 100) << QList<QPoint>{{103, 101}} << QPoint(103, 101)
                            << QRect(108, 139, 3, 3) << 0;
    QTest::newRow("side 4") << L << QPoint(100, 100) << QList<QPoint>{{104, 102}} << QPoint(104, 102)
                            << QRect(108, 139, 4, 4) << 4;
    QTest::newRow("up and left") << L << QPoint(200, 200) << QList<QPoint>{{150, 150}, {199, 199}} << QPoint(150, 150)
                                 << QRect() << 0;
    QTest::newRow("lower left") << L << QPoint(200, 200) << QList<QPoint>{{150, 300}} << QPoint(150, 300)
                                << QRect(208, 239, 100, 100) << 100;
    QTest::newRow("upper right") << L << QPoint(200, 200) << QList<QPoint>{{260, 150}} << QPoint(260, 150)
                                 << QRect(208, 239, 60, 60) << 60;
    QTest::newRow("back above the start") << L << QPoint(100, 100) << QList<QPoint>{{150, 160}, {90, 90}}
                                          << QPoint(90, 90) << QRect(108, 139, 60, 60) << 0;
    QTest::newRow("back, released at side 5") << L << QPoint(100, 100) << QList<QPoint>{{150, 160}, {90, 90}}
                                              << QPoint(105, 90) << QRect(108, 139, 60, 60) << 5;
    QTest::newRow("right button") << R << QPoint(100, 50) << QList<QPoint>{{300, 180}} << QPoint(300, 180) << QRect()
                                  << 200;
    QTest::newRow("middle button") << M << QPoint(100, 50) << QList<QPoint>{{300, 180}} << QPoint(300, 180) << QRect()
                                   << 200;
    QTest::newRow("right button released beside the image")
        << R << QPoint(400, 100) << QList<QPoint>{{484, 150}} << QPoint(484, 150) << QRect() << 0;
    QTest::newRow("left released beside the image")
        << L << QPoint(400, 100) << QList<QPoint>{{484, 150}} << QPoint(484, 150) << QRect(408, 139, 84, 84) << 84;
    QTest::newRow("left released outside the window")
        << L << QPoint(300, 300) << QList<QPoint>{{700, 600}} << QPoint(700, 600) << QRect(308, 339, 400, 400) << 400;
    QTest::newRow("square past the right edge")
        << L << QPoint(400, 0) << QList<QPoint>{{410, 300}} << QPoint(410, 300) << QRect(408, 39, 300, 300) << 300;
    QTest::newRow("whole image") << L << QPoint(0, 0) << QList<QPoint>{{480, 480}} << QPoint(480, 480)
                                 << QRect(8, 39, 480, 480) << 480;
  }

  void drag() {
    QFETCH(int, button);
    QFETCH(QPoint, press);
    QFETCH(QList<QPoint>, moves);
    QFETCH(QPoint, release);
    QFETCH(QRect, frame);
    QFETCH(int, side);
    TForm20& form = F->Form();
    const auto b = static_cast<Qt::MouseButton>(button);
    F->Press(b, press);
    QCOMPARE(QPoint(form.FDownX, form.FDownY), press);
    QVERIFY(!form.Shape1->isVisible());
    for (QPoint p : moves) F->Move(p);
    QCOMPARE(form.Shape1->isVisible(), !frame.isNull());
    if (!frame.isNull()) QCOMPARE(form.Shape1->geometry(), frame);
    F->MarkSurface();
    F->Release(b, release);
    QVERIFY(!form.Shape1->isVisible());
    QCOMPARE(F->Rendered(), side != 0);
    // The zoom arithmetic itself is the core's, tested there; here the gesture must reach it.
    const TView expected =
        side != 0 ? zavrine::Zoomed(kDefaultView, press.x(), press.y(), side, 480, 480) : kDefaultView;
    QVERIFY2(ViewOf(form) == expected, qPrintable(Describe(ViewOf(form)) + " != " + Describe(expected)));
    QVERIFY(F->Errors.isEmpty());
  }

  // Gestures with two buttons held, or a modal box in the middle.
  void buttonsAndBoxes_data() { AddTwoButtonGestures(); }

  void buttonsAndBoxes() {
    QFETCH(TGesture, gesture);
    PlayGesture(*F, gesture);
  }

  void checkBoxClicks_data() { AddCheckBoxClicks(); }

  void checkBoxClicks() {
    QFETCH(TGesture, gesture);
    PlayGesture(*F, gesture);
  }

  // A right-button release over the image after a press elsewhere uses the last press
  // point the image stored: (0, 0) since start.
  void releaseAfterAPressElsewhereUsesTheLastStoredPoint() {
    TForm20& form = F->Form();
    F->PressOnForm(Qt::RightButton, {300, 20});
    F->Release(Qt::RightButton, {100, 120});
    QCOMPARE(ViewOf(form), zavrine::Zoomed(kDefaultView, 0, 0, 120, 480, 480));
  }

  void doubleClickDoesNotZoom() {
    TForm20& form = F->Form();
    F->MarkSurface();
    F->DoubleClick({100, 100});
    QCOMPARE(QPoint(form.FDownX, form.FDownY), QPoint(100, 100));
    QCOMPARE(ViewOf(form), kDefaultView);
    QVERIFY(!F->Rendered());
  }

  // The frame: a one-pixel outline in its colour, the image visible inside it.
  void frameIsAnOutlineOverTheImage() {
    TForm20& form = F->Form();
    F->Press(Qt::LeftButton, {100, 50});
    F->Move({300, 180});
    const QImage shot = form.grab().toImage();
    const QColor frame(170, 255, 65);
    for (QPoint p : {QPoint(108, 89), QPoint(307, 89), QPoint(108, 288), QPoint(307, 288), QPoint(200, 89)})
      QCOMPARE(shot.pixelColor(p), frame);
    const QPoint inside(200, 150);
    QCOMPARE(shot.pixel(inside) & 0xFFFFFFu, form.FBitmap->Pixel(inside.x() - 8, inside.y() - 39));
    F->Release(Qt::LeftButton, {300, 180});
  }

  // What shows in the image control is the surface, pixel for pixel.
  void imageShowsTheSurface() {
    TForm20& form = F->Form();
    for (int round = 0; round < 2; ++round) {
      const QImage shot = form.Image1->grab().toImage().convertToFormat(QImage::Format_RGB32);
      QCOMPARE(shot.size(), QSize(480, 480));
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 480; ++x)
          if ((shot.pixel(x, y) & 0xFFFFFFu) != form.FBitmap->Pixel(x, y))
            QFAIL(qPrintable(QString("pixel (%1, %2) differs").arg(x).arg(y)));
      F->Press(Qt::LeftButton, {100, 50});
      F->Release(Qt::LeftButton, {300, 180});
    }
  }

  void resizingMovesNothingAndRendersNothing() {
    TForm20& form = F->Form();
    F->MarkSurface();
    form.resize(900, 800);
    QCoreApplication::processEvents();
    QCOMPARE(form.Image1->geometry(), QRect(8, 39, 480, 480));
    form.resize(300, 200);
    QCoreApplication::processEvents();
    QCOMPARE(form.Image1->geometry(), QRect(8, 39, 480, 480));
    QCOMPARE(form.FBitmap->Width(), 480);
    QVERIFY(!F->Rendered());
  }

  // The reference kernel's overflow reaches the error report; the handler stops, the
  // caption keeps its text, and the window goes on working.
  void overflowIsReportedAndTheProgramGoesOn() {
    TForm20& form = F->Form();
    QTest::mouseClick(form.CheckBox1, Qt::LeftButton);  // SSE2: overflowing squares escape
    form.FMinX = 1e155;
    form.FMaxX = 2e155;
    form.FMinY = -1.0;
    form.FMaxY = 0.0;
    QTest::mouseClick(form.Button1, Qt::LeftButton);  // back to the default view
    form.FMinX = 1e155;
    form.FMaxX = 2e155;
    form.FMinY = -1.0;
    form.FMaxY = 0.0;
    form.setWindowTitle(QStringLiteral("previous"));
    QTest::mouseClick(form.CheckBox1, Qt::LeftButton);  // reference kernel: overflow at (0, 0)
    QCOMPARE(F->Errors, QStringList{QStringLiteral("Floating point overflow")});
    QCOMPARE(form.windowTitle(), QStringLiteral("previous"));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(CaptionPattern().match(form.windowTitle()).hasMatch());
    QCOMPARE(F->Errors.size(), 1);
  }

  // A zoom whose width no longer fits a double raises the same error at that step.
  void zoomOverflowStopsTheHandler() {
    TForm20& form = F->Form();
    form.FMinX = -1.5e308;
    form.FMaxX = 1.5e308;
    F->Press(Qt::LeftButton, {10, 10});
    F->Release(Qt::LeftButton, {20, 20});
    QCOMPARE(F->Errors, QStringList{QStringLiteral("Floating point overflow")});
    QCOMPARE(form.FMinX, -1.5e308);
    QCOMPARE(form.FMaxX, 1.5e308);
  }

  // The first pass runs in the creation event, before the window is first shown: the
  // caption is already the timing text while the window is still hidden.
  void captionIsSetBeforeTheWindowIsShown() {
    F.reset();
    F.emplace(false);
    TForm20& form = F->Form();
    QVERIFY(!form.isVisible());
    QVERIFY2(CaptionPattern().match(form.windowTitle()).hasMatch(), qPrintable(form.windowTitle()));
    QCOMPARE(form.FBitmap->Pixel(0, 0), 0x080827u);
  }

  // The caption's decimal separator is the one of the locale the program runs under
  // (a comma under de_DE.UTF-8, a point under C).
  void captionUsesTheLocaleSeparator() {
    TForm20& form = F->Form();
    const QString separator = QString::fromUtf8(std::localeconv()->decimal_point);
    const QString title = form.windowTitle();
    QCOMPARE(title.mid(title.indexOf(QLatin1Char(' ')) - 2, 1), separator.isEmpty() ? QStringLiteral(".") : separator);
  }

  // Return and Enter press the focused push button, as Space does; on the check box
  // they do nothing.
  void returnAndEnterPressTheFocusedButton() {
    TForm20& form = F->Form();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      form.Button1->setFocus();
      form.FMinX = -1.0;  // a reset must bring it back
      F->MarkSurface();
      QTest::keyClick(QApplication::focusWidget(), key);
      QVERIFY(F->Rendered());
      QCOMPARE(ViewOf(form), kDefaultView);
    }
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      form.CheckBox1->setFocus();
      F->MarkSurface();
      QTest::keyClick(QApplication::focusWidget(), key);
      QVERIFY(!F->Rendered());
      QVERIFY(!form.CheckBox1->isChecked());
    }
  }

  // A modal box that opens during a left drag takes the mouse: the capture ends, the
  // frame goes, and the image takes a right-button release from the form again.
  void aModalBoxEndsTheDrag() {
    TForm20& form = F->Form();
    F->Press(Qt::LeftButton, {100, 50});
    F->Move({300, 180});
    QVERIFY(form.Shape1->isVisible());
    QVERIFY(form.Image1->Captured());
    QDialog box(&form);
    // The user lets go of the button over the box, which takes the release, and closes it.
    QTimer::singleShot(0, &box, [&box] {
      QTest::mouseRelease(box.windowHandle(), Qt::LeftButton, {}, {5, 5});
      box.reject();
    });
    box.exec();
    QCoreApplication::processEvents();
    QVERIFY(!form.Image1->Captured());
    QVERIFY(!form.Shape1->isVisible());
    QCOMPARE(ViewOf(form), kDefaultView);
    F->PressOnForm(Qt::RightButton, {300, 20});
    F->Release(Qt::RightButton, {100, 120});
    QCOMPARE(ViewOf(form), zavrine::Zoomed(kDefaultView, 100, 50, 120 - 50, 480, 480));
  }

  // The pixel words keep a zero top byte, yet what the image paints is opaque on any
  // target, one with an alpha channel included.
  void imagePaintsOpaqueOnAnAlphaTarget() {
    TForm20& form = F->Form();
    QImage target(form.Image1->size(), QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    form.Image1->render(&target);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 480; ++x)
        if (target.pixel(x, y) != (0xFF000000u | form.FBitmap->Pixel(x, y)))
          QFAIL(qPrintable(QString("pixel (%1, %2): %3").arg(x).arg(y).arg(target.pixel(x, y), 8, 16)));
  }

 private:
  std::optional<TFormFixture> F;
};

QTEST_MAIN(FormTest)
#include "FormTest.moc"
