// Thousands of random press, move and release sequences, any button, at points inside
// the image, beside it and at negative coordinates, against a plain model of what
// reaches the image and how a release moves the view.
#include <QTest>
#include <optional>
#include <random>

#include "FormFixture.h"

namespace {

struct TModel {
  int DownX = 0, DownY = 0;
  zavrine::TView View = zavrine::kDefaultView;

  static bool InImage(QPoint p) { return p.x() >= 0 && p.y() >= 0 && p.x() < 480 && p.y() < 480; }

  // A release with the press's button. Only a left press captures, and only one on the
  // image captures for it; any other release reaches the image only over it.
  void Release(bool pressedOnImage, bool left, QPoint p) {
    const bool reaches = left ? pressedOnImage : InImage(p);
    if (!reaches) return;
    const long long dx = p.x() - DownX, dy = p.y() - DownY;
    const long long side = dy >= dx ? dy : dx;
    if (side < 4) return;
    // The arithmetic of one zoom is the core's, tested on its own.
    View = zavrine::Zoomed(View, DownX, DownY, side, 480, 480);
  }
};

}  // namespace

class ZoomModelTest : public QObject {
  Q_OBJECT

 private slots:
  void randomGesturesMatchTheModel() {
    TFormFixture f;
    TForm20& form = f.Form();
    // The SSE2 kernel, and views far from the set, keep each render to a few
    // milliseconds; the zoom arithmetic does not care where the view lies.
    QTest::mouseClick(form.CheckBox1, Qt::LeftButton);
    std::mt19937_64 random(20261215);
    auto coordinate = [&] {
      switch (random() % 4) {
        case 0:
          return static_cast<int>(random() % 40) - 40;  // left of or above the image
        case 1:
          return 480 + static_cast<int>(random() % 40);  // right of or below it
        default:
          return static_cast<int>(random() % 480);
      }
    };
    // Two statements: the order of the two draws must not depend on the compiler.
    auto point = [&] {
      const int x = coordinate();
      const int y = coordinate();
      return QPoint(x, y);
    };
    const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
    TModel model;
    int zooms = 0;
    for (int sequence = 0; sequence < 3000; ++sequence) {
      if (sequence % 8 == 0) {
        std::uniform_real_distribution<double> origin(20.0, 1000.0), size(1e-9, 50.0);
        const double x = origin(random), y = origin(random), s = size(random);
        form.FMinX = x;
        form.FMaxX = x + s;
        form.FMinY = y;
        form.FMaxY = y + s;
      }
      model.View = zavrine::ViewOf(form);
      const Qt::MouseButton button = buttons[random() % 4];
      // Presses away from the image go to the form, not the image, and never to the
      // button or the check box, whose clicks would change the view or the kernel.
      QPoint press = point();
      if (random() % 5 == 0) press = QPoint(-3 - static_cast<int>(random() % 5), 10);
      if (QWidget* under = form.childAt(press + form.Image1->pos()); under != nullptr && under != form.Image1)
        press = QPoint(-5, 10);
      const bool onImage = TModel::InImage(press);
      if (onImage) {
        f.Press(button, press);
        model.DownX = press.x();
        model.DownY = press.y();
      } else {
        f.PressOnForm(button, press + form.Image1->pos());
      }
      for (int m = static_cast<int>(random() % 4); m > 0; --m) f.Move(point());
      const QPoint release = point();
      f.Release(button, release);
      const zavrine::TView before = model.View;
      model.Release(onImage, button == Qt::LeftButton, release);
      zooms += !(model.View == before);
      QVERIFY2(zavrine::ViewOf(form) == model.View,
               qPrintable(QString("sequence %1: %2 != %3")
                              .arg(sequence)
                              .arg(Describe(zavrine::ViewOf(form)), Describe(model.View))));
      QCOMPARE(QPoint(form.FDownX, form.FDownY), QPoint(model.DownX, model.DownY));
      QVERIFY(!form.Shape1->isVisible());
    }
    QVERIFY(f.Errors.isEmpty());
    QVERIFY2(zooms > 500, qPrintable(QString::number(zooms)));
  }
};

QTEST_MAIN(ZoomModelTest)
#include "ZoomModelTest.moc"
