/*
 * Routes reported exceptions to one process-wide handler, or to a message box while that handler
 * is empty.
 */
#include "ErrorReport.h"

#include <QApplication>
#include <QMessageBox>
#include <stdexcept>

namespace {

// Constructed empty on the first call, so it is usable even during static initialization.
std::function<void(const std::exception&)>& Handler() {
  static std::function<void(const std::exception&)> handler;
  return handler;
}

}  // namespace

void SetErrorHandler(std::function<void(const std::exception&)> handler) { Handler() = std::move(handler); }

// Without the catch-all, an exception thrown by the handler would terminate the program at
// noexcept.
void ReportException(const std::exception& error) noexcept {
  try {
    if (Handler())
      Handler()(error);
    else
      QMessageBox::critical(nullptr, QApplication::applicationName(), QString::fromUtf8(error.what()));
  } catch (...) {
    // Nothing is left to report an error in the error report with.
  }
}

void ReportUnknownException() noexcept { ReportException(std::runtime_error("Unknown error")); }
