#include "Form.h"

#include "ErrorReport.h"

TForm::TForm(QWidget* parent) : QWidget(parent) {}

void TForm::setFontName(const QString& name) {
  QFont f = font();
  // Where the family is missing, fontconfig substitutes a metric-compatible one
  // (Liberation Sans for Arial).
  f.setFamilies({name});
  setFont(f);
}

void TForm::setFontHeight(int height) {
  FFontHeight = height;
  QFont f = font();
  f.setPixelSize(height < 0 ? -height : height);
  setFont(f);
}

void TForm::DoCreate() {
  DispatchEvent([this] { emit OnCreate(this); });
}

void TForm::Show() {
  show();
  if (focusWidget() == nullptr) {
    for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain())
      if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
        w->setFocus(Qt::TabFocusReason);
        break;
      }
  }
}
