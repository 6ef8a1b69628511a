#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace zavrine {

// What the environment tells of the screen Qt's platform plugin will look for.
struct TDisplayEnvironment {
  std::optional<std::string> Platform = std::nullopt;        // QT_QPA_PLATFORM: "name[:options]" entries, ';' between
  std::optional<std::string> Display = std::nullopt;         // DISPLAY, the X server's name
  std::optional<std::string> WaylandDisplay = std::nullopt;  // WAYLAND_DISPLAY, the compositor's socket
  bool Wayland = false;  // a compositor accepts a connection there (or at wayland-0), or WAYLAND_SOCKET hands one over
};

TDisplayEnvironment ReadDisplayEnvironment();

// How long the X server has to answer a connection's setup: one that accepts and never
// answers (a hung server, a stale tunnel) must not hold the program forever.
inline constexpr std::chrono::milliseconds kXServerPatience{10'000};

// Whether an X server accepts a connection at DISPLAY (its authorisation included), and
// answers within kXServerPatience.
bool XServerAnswers(const std::string& display);
// The same within `patience`.
bool XServerAnswersWithin(const std::string& display, std::chrono::milliseconds patience);

// Why the window can have no screen, in one line; nothing where it can, or where only Qt
// can tell (another platform than X asked for, or a Wayland compositor that answers). Decided before
// Qt starts, which otherwise aborts after four lines of its own.
std::optional<std::string> MissingDisplay(const TDisplayEnvironment& environment,
                                          const std::function<bool(const std::string&)>& xServerAnswers);

}  // namespace zavrine
