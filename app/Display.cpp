#include "Display.h"

#include <sys/stat.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

namespace zavrine {

namespace {

std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Whether every entry of a QT_QPA_PLATFORM list is X's plugin: only then must X answer.
// Any other (offscreen, minimal, wayland, eglfs, vnc, ...) is Qt's to judge.
bool OnlyX(std::string_view platforms) {
  bool any = false;
  while (!platforms.empty()) {
    const std::size_t end = platforms.find(';');
    std::string_view entry = platforms.substr(0, end);
    entry = entry.substr(0, entry.find(':'));  // the options after the name
    if (!entry.empty()) {
      if (entry != "xcb") return false;
      any = true;
    }
    if (end == std::string_view::npos) break;
    platforms.remove_prefix(end + 1);
  }
  return any;
}

}  // namespace

TDisplayEnvironment ReadDisplayEnvironment() {
  TDisplayEnvironment environment;
  environment.Platform = Variable("QT_QPA_PLATFORM");
  environment.Display = Variable("DISPLAY");
  // The Wayland client library falls back to wayland-0 in the runtime folder.
  environment.Wayland = Variable("WAYLAND_DISPLAY") || Variable("WAYLAND_SOCKET");
  if (!environment.Wayland) {
    if (const auto runtime = Variable("XDG_RUNTIME_DIR")) {
      struct stat status {};
      environment.Wayland = stat((*runtime + "/wayland-0").c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
    }
  }
  return environment;
}

bool XServerAnswers(const std::string& display) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  const bool answers = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return answers;
}

std::optional<std::string> MissingDisplay(const TDisplayEnvironment& environment,
                                          const std::function<bool(const std::string&)>& xServerAnswers) {
  const bool platformNamed = environment.Platform.has_value();
  if (platformNamed) {
    if (!OnlyX(*environment.Platform)) return std::nullopt;
  } else if (environment.Wayland) {
    return std::nullopt;
  }
  if (!environment.Display) {
    if (platformNamed)
      return "no display: QT_QPA_PLATFORM asks for X and DISPLAY is not set; set it, or run it under xvfb-run";
    return "no display: set DISPLAY or WAYLAND_DISPLAY, or run it under xvfb-run";
  }
  if (!xServerAnswers(*environment.Display))
    return "no display: no X server answers at DISPLAY=" + *environment.Display +
           " (or it refused the connection); start one, or run it under xvfb-run";
  return std::nullopt;
}

}  // namespace zavrine
