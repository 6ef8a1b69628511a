#pragma once

#include <QApplication>
#include <QPointer>
#include <exception>
#include <functional>
#include <memory>

#include "Form.h"

// The application object: sets up Qt, creates forms, runs the message loop, and is
// where an error raised in any event handler ends up.
class TApplication {
 public:
  TApplication();
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Starts Qt, unless a QApplication exists already (as in a test). The program's own
  // command line is never passed to Qt: it reads none.
  void Initialize();

  // The main form's window carries the taskbar entry, with its caption and icon. Every
  // top-level Qt window does; the flag is kept for what it says.
  bool MainFormOnTaskBar = false;

  // Constructs a form and runs its creation event; the first form created becomes the
  // main form. An error in the creation event is reported and construction goes on.
  template <class T>
  void CreateForm(T*& reference) {
    reference = new T();
    if (FMainForm == nullptr) FMainForm = reference;
    AfterConstruction(*reference);
  }

  // Shows the main form and dispatches events until it is closed.
  void Run();

  // Default error handling, installed by Initialize for every event handler: the
  // error's message in a message box over the main form. A test may put a recorder in
  // its place.
  void HandleException(const std::exception& error);
  std::function<void(const std::exception&)> OnException;

 private:
  void AfterConstruction(TForm& form);

  std::unique_ptr<QApplication> FQtApplication;
  QPointer<TForm> FMainForm;
};

// The one application object of the program, or null before it exists.
extern TApplication* Application;
