#pragma once

#include <exception>
#include <functional>

// Where an error raised in an event handler goes. The controls and the form raise their
// events through DispatchEvent; the application object installs its error handling
// here, and without one an error is shown in a message box of its own.

// Replaces the error handling; an empty function restores the message box.
void SetErrorHandler(std::function<void(const std::exception&)> handler);

// Hand an error to the error handling. They never throw.
void ReportException(const std::exception& error) noexcept;
void ReportUnknownException() noexcept;

// Runs an event handler the way the message loop does: an exception it raises stops it
// and goes to the error handling, and the loop goes on.
template <class F>
void DispatchEvent(F&& handler) noexcept {
  try {
    handler();
  } catch (const std::exception& error) {
    ReportException(error);
  } catch (...) {
    ReportUnknownException();
  }
}
