// Zavrine: draws the Mandelbrot set and times the kernel that drew it.
#include <QGuiApplication>
#include <cstdio>

#include "Application.h"
#include "Display.h"
#include "FZavrine.h"
#include "core/plane/FloatControl.h"

int main() {
  // Without a screen Qt would abort, after lines of its own: one line instead, and status 1.
  if (const auto missing = zavrine::MissingDisplay(zavrine::ReadDisplayEnvironment(), zavrine::XServerAnswers)) {
    std::fprintf(stderr, "Zavrine: %s\n", missing->c_str());
    return 1;
  }
  // Before any form exists: 64-bit significand, round to nearest, exceptions masked.
  zavrine::SetX87ControlWord();
  TApplication application;
  Application->Initialize();
  // The launcher's name, so a Wayland compositor matches the window to it (and to its icon).
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.zavrine.Zavrine"));
  Application->MainFormOnTaskBar = true;
  Application->CreateForm(Form20);
  Application->Run();
  return 0;
}
