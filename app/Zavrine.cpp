// Zavrine: draws the Mandelbrot set and times the kernel that drew it.
#include "Application.h"
#include "FZavrine.h"
#include "core/FloatControl.h"

int main() {
  // Before any form exists: 64-bit significand, round to nearest, exceptions masked.
  zavrine::SetX87ControlWord();
  TApplication application;
  Application->Initialize();
  Application->MainFormOnTaskBar = true;
  Application->CreateForm(Form20);
  Application->Run();
  return 0;
}
