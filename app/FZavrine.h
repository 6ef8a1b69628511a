#pragma once

#include "Controls.h"
#include "Form.h"
#include "core/render/RenderState.h"
#include "ui_FZavrine.h"

// The main window. Its controls (Image1, Shape1, Button1, CheckBox1) and the binding of
// their events to the handlers below come from the stored form FZavrine.ui; the render
// state it carries draws into Image1 and times each pass into the caption.
class TForm20 : public TForm, public Ui_TForm20, public zavrine::TWindowServices, public zavrine::TRenderState {
  Q_OBJECT

 public:
  TForm20();

 public slots:
  void FormCreate(QObject* Sender);
  void Button1Click(QObject* Sender);
  void Image1MouseDown(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void Image1MouseMove(QObject* Sender, TShiftState Shift, int X, int Y);
  void Image1MouseUp(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void CheckBox1Click(QObject* Sender);

 private:
  int ImageWidth() const override;
  int ImageHeight() const override;
  bool KernelChecked() const override;
  void ShowSurface(const zavrine::TPixelSurface& surface) override;
  void SetCaption(std::string_view text) override;
};

extern TForm20* Form20;
