// The two-button gestures again, with the events made by a real X server: Qt's own
// grab of the pointer and its platform plugin take part as they do for a user's hand.
#include <QTest>
#include <optional>

#include "FormFixture.h"
#include "Gestures.h"

class RealMouseTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { F.emplace(true, TFormFixture::TInput::XServer); }
  void cleanup() { F.reset(); }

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

 private:
  std::optional<TFormFixture> F;
};

QTEST_MAIN(RealMouseTest)
#include "RealMouseTest.moc"
