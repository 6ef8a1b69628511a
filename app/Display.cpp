#include "Display.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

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

// Whether `probe` says yes within `patience`: a server that accepted the connection and
// never answers (or whose queue of connections is full) would keep the program, and Qt
// after it, waiting for ever. It runs on a thread of its own; one still waiting then is
// left to the end of the process, and counts as no.
bool AnswersInTime(std::function<bool()> probe, std::chrono::milliseconds patience = kXServerPatience) {
  struct TAnswer {
    std::mutex Lock;
    std::condition_variable Given;
    std::optional<bool> Value;
  };
  const auto answer = std::make_shared<TAnswer>();
  const auto ask = [answer, probe = std::move(probe)] {
    const bool value = probe();
    const std::lock_guard lock(answer->Lock);
    answer->Value = value;
    answer->Given.notify_all();
  };
  try {
    std::thread(ask).detach();
  } catch (const std::system_error&) {
    ask();  // no thread to be had: asked here, unbounded
  }
  std::unique_lock lock(answer->Lock);
  return answer->Given.wait_for(lock, patience, [&] { return answer->Value.has_value(); }) && *answer->Value;
}

// Whether something accepts a connection on the Unix socket at path.
bool SocketAnswers(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Not blocking: a compositor whose queue of connections is full would hold connect.
  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (descriptor < 0) return false;
  const bool answers = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(descriptor);
  return answers;
}

// A variable's value as the line shows it: control characters escaped (\x1b), so that
// the value can neither break the line nor drive the terminal.
std::string Shown(const std::string& value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string shown;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += kDigits[byte >> 4];
      shown += kDigits[byte & 0xF];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace

TDisplayEnvironment ReadDisplayEnvironment() {
  TDisplayEnvironment environment;
  environment.Platform = Variable("QT_QPA_PLATFORM");
  environment.Display = Variable("DISPLAY");
  environment.WaylandDisplay = Variable("WAYLAND_DISPLAY");
  // As the Wayland client library finds its compositor: a socket handed over, or the
  // one WAYLAND_DISPLAY names (wayland-0 without it) in the runtime folder, or a path.
  if (Variable("WAYLAND_SOCKET")) {
    environment.Wayland = true;
  } else {
    const std::string name = environment.WaylandDisplay.value_or("wayland-0");
    if (name.front() == '/') {
      environment.Wayland = AnswersInTime([name] { return SocketAnswers(name); });
    } else if (const auto runtime = Variable("XDG_RUNTIME_DIR")) {
      environment.Wayland = AnswersInTime([path = *runtime + "/" + name] { return SocketAnswers(path); });
    }
  }
  return environment;
}

bool XServerAnswersWithin(const std::string& display, std::chrono::milliseconds patience) {
  // xcb_connect waits for the reply to its setup without a bound.
  return AnswersInTime(
      [display] {
        // Asked for the screen, xcb also checks that the server has the one DISPLAY names
        // (":0.1" on a server with one screen); Qt would take it and fail, or crash on ":0.-1".
        int screen = -1;
        xcb_connection_t* connection = xcb_connect(display.c_str(), &screen);
        bool answers = xcb_connection_has_error(connection) == 0;
        if (answers) answers = screen >= 0 && screen < xcb_setup_roots_length(xcb_get_setup(connection));
        xcb_disconnect(connection);
        return answers;
      },
      patience);
}

bool XServerAnswers(const std::string& display) { return XServerAnswersWithin(display, kXServerPatience); }

std::optional<std::string> MissingDisplay(const TDisplayEnvironment& environment,
                                          const std::function<bool(const std::string&)>& xServerAnswers) {
  const bool platformNamed = environment.Platform.has_value();
  if (platformNamed) {
    if (!OnlyX(*environment.Platform)) return std::nullopt;
  } else if (environment.Wayland) {
    return std::nullopt;
  }
  // Where Qt would have tried Wayland first, the line says it found no compositor either.
  const bool waylandTried = !platformNamed && environment.WaylandDisplay;
  if (!environment.Display) {
    if (platformNamed)
      return "no display: QT_QPA_PLATFORM asks for X and DISPLAY is not set; set it, or run it under xvfb-run";
    if (waylandTried)
      return "no display: no Wayland compositor answers at WAYLAND_DISPLAY=" + Shown(*environment.WaylandDisplay) +
             " and DISPLAY is not set; run it under xvfb-run";
    return "no display: set DISPLAY or WAYLAND_DISPLAY, or run it under xvfb-run";
  }
  if (!xServerAnswers(*environment.Display)) {
    std::string line = "no display: no X server answers at DISPLAY=" + Shown(*environment.Display) +
                       " (or it refused the connection, has no such screen or did not answer within " +
                       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kXServerPatience).count()) +
                       " s)";
    if (waylandTried) line += ", nor a Wayland compositor at WAYLAND_DISPLAY=" + Shown(*environment.WaylandDisplay);
    return line + "; start one, or run it under xvfb-run";
  }
  return std::nullopt;
}

}  // namespace zavrine
