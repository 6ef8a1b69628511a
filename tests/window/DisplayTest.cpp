// Whether the program refuses to start for want of a screen, from the environment and
// the X server's answer: it must refuse exactly where Qt would find no screen, and leave
// every other platform (the tests' offscreen one among them) to Qt.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>

#include "Display.h"

namespace {

using zavrine::MissingDisplay;
using zavrine::TDisplayEnvironment;

struct TCase {
  const char* Name;
  TDisplayEnvironment Environment;
  bool XAnswers = false;          // what the X server named by DISPLAY does, if asked
  const char* Refusal = nullptr;  // a part of the one line, or null where the program starts
};

const TCase kCases[] = {
    {.Name = "NothingSet", .Environment = {}, .Refusal = "no display: set DISPLAY or WAYLAND_DISPLAY"},
    {.Name = "DisplayAnswers", .Environment = {.Display = ":0"}, .XAnswers = true, .Refusal = nullptr},
    {.Name = "DisplayNobodyAnswers",
     .Environment = {.Display = ":99"},
     .Refusal = "no X server answers at DISPLAY=:99"},
    // A value that would break the line or drive the terminal is shown escaped.
    {.Name = "DisplayWithControlCharacters",
     .Environment = {.Display = ":99\n\x1b[2J", .WaylandDisplay = "w\r"},
     .Refusal = "DISPLAY=:99\\x0a\\x1b[2J (or it refused the connection, has no such screen or did not answer "
                "within 10 s), nor a Wayland compositor at "
                "WAYLAND_DISPLAY=w\\x0d;"},
    {.Name = "WaylandSession", .Environment = {.WaylandDisplay = "wayland-1", .Wayland = true}, .Refusal = nullptr},
    {.Name = "WaylandBesideDeadX",
     .Environment = {.Display = ":99", .WaylandDisplay = "wayland-1", .Wayland = true},
     .Refusal = nullptr},
    {.Name = "WaylandAtItsDefault", .Environment = {.Wayland = true}, .Refusal = nullptr},
    {.Name = "WaylandNobodyAnswers",
     .Environment = {.WaylandDisplay = "wayland-9"},
     .Refusal = "no Wayland compositor answers at WAYLAND_DISPLAY=wayland-9 and DISPLAY is not set"},
    {.Name = "WaylandNobodyAnswersBesideX",
     .Environment = {.Display = ":0", .WaylandDisplay = "wayland-9"},
     .XAnswers = true,
     .Refusal = nullptr},
    {.Name = "WaylandAndXNobodyAnswers",
     .Environment = {.Display = ":99", .WaylandDisplay = "wayland-9"},
     .Refusal = "DISPLAY=:99 (or it refused the connection, has no such screen or did not answer within 10 s), nor a "
                "Wayland compositor at WAYLAND_DISPLAY=wayland-9"},
    {.Name = "Offscreen", .Environment = {.Platform = "offscreen"}, .Refusal = nullptr},
    {.Name = "OffscreenBesideDeadX", .Environment = {.Platform = "offscreen", .Display = ":99"}, .Refusal = nullptr},
    {.Name = "MinimalWithOptions", .Environment = {.Platform = "minimal:enable_fonts"}, .Refusal = nullptr},
    {.Name = "WaylandAsked", .Environment = {.Platform = "wayland"}, .Refusal = nullptr},
    {.Name = "XOrOffscreen", .Environment = {.Platform = "xcb;offscreen"}, .Refusal = nullptr},
    {.Name = "XAskedNoDisplay", .Environment = {.Platform = "xcb"}, .Refusal = "QT_QPA_PLATFORM asks for X"},
    {.Name = "XAskedDeadX", .Environment = {.Platform = "xcb", .Display = ":99"}, .Refusal = "DISPLAY=:99"},
    {.Name = "XAskedInWaylandSession",
     .Environment = {.Platform = "xcb", .WaylandDisplay = "wayland-1", .Wayland = true},
     .Refusal = "asks for X"},
    {.Name = "XWithOptionsAnswers",
     .Environment = {.Platform = "xcb:nograb", .Display = "localhost:10.0"},
     .XAnswers = true,
     .Refusal = nullptr},
};

// A row is shown by its name in a failure, not as bytes.
void PrintTo(const TCase& row, std::ostream* out) { *out << row.Name; }

class MissingDisplayTest : public testing::TestWithParam<TCase> {};

TEST_P(MissingDisplayTest, RefusesOnlyWithoutAScreen) {
  const TCase& row = GetParam();
  std::optional<std::string> asked;
  const auto answers = [&](const std::string& display) {
    asked = display;
    return row.XAnswers;
  };
  const std::optional<std::string> refusal = MissingDisplay(row.Environment, answers);
  if (row.Refusal == nullptr) {
    EXPECT_FALSE(refusal.has_value()) << *refusal;
  } else {
    ASSERT_TRUE(refusal.has_value());
    EXPECT_NE(refusal->find(row.Refusal), std::string::npos) << *refusal;
    EXPECT_EQ(refusal->find_first_of("\n\r\x1b"), std::string::npos) << "one line: " << *refusal;
  }
  // The X server is asked only where it alone decides, and at the display named.
  if (asked) {
    EXPECT_EQ(*asked, row.Environment.Display.value_or("(none)"));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, MissingDisplayTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& param) { return std::string(param.param.Name); });

// An X server that accepts the connection and never answers its setup (hung, or a
// stale tunnel): the question is given up at the deadline, not waited on forever. The
// socket is the abstract one xcb tries first for DISPLAY=:N.
TEST(XServerAnswers, NotWhereTheServerNeverReplies) {
  const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(server, 0);
  std::string display;
  for (int number = 4300; number < 4400 && display.empty(); ++number) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // abstract: a leading NUL
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(server, reinterpret_cast<const sockaddr*>(&address), length) == 0)
      display = ":" + std::to_string(number);
  }
  ASSERT_FALSE(display.empty()) << "no free display from :4300 to :4399";
  ASSERT_EQ(::listen(server, 4), 0);
  EXPECT_FALSE(zavrine::XServerAnswersWithin(display, std::chrono::milliseconds(200)));
  // The connection the question left waiting ends with the socket.
  ::close(server);
}

}  // namespace
