#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zavrine::tool {

// Bad input on the command line: one line on stderr, exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure that is not the caller's input (a file that cannot be written): exit status 1.
class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TSize {
  int Width = 480;
  int Height = 480;
};

// The default view, the one the window opens with.
struct TView {
  double MinX = -2.25;
  double MaxX = 0.75;
  double MinY = -1.5;
  double MaxY = 1.5;
};

inline constexpr int kMaxSide = 16384;

// Walks the arguments of one subcommand, one option at a time.
class TArgumentReader {
 public:
  explicit TArgumentReader(std::span<char* const> args) : FArgs(args) {}
  bool Done() const { return FNext >= FArgs.size(); }
  std::string_view Next() { return FArgs[FNext++]; }
  // The value after `option`; a UsageError names the option where it is missing.
  std::string_view Value(std::string_view option);

 private:
  std::span<char* const> FArgs;
  std::size_t FNext = 0;
};

// Decimal or hexadecimal floating point ("-0x1.8p+0"), exactly, whatever the locale.
// Rejects anything else, NaN and infinities.
double ParseDouble(std::string_view option, std::string_view text);
// A whole number from `min` to `max`.
int ParseInt(std::string_view option, std::string_view text, int min, int max);
// WxH, each side from 1 to kMaxSide.
TSize ParseSize(std::string_view option, std::string_view text);
// Four edges after --view: MINX MAXX MINY MAXY.
TView ReadView(TArgumentReader& reader, std::string_view option);

// --size and --view, which every subcommand takes. True where `option` was one of them.
bool ReadImageOption(std::string_view option, TArgumentReader& reader, TSize& size, TView& view);

enum class TKernels { Fpu, Sse, Both };
// "fpu", "sse" or, where `allowBoth`, "both".
TKernels ParseKernels(std::string_view option, std::string_view text, bool allowBoth);

}  // namespace zavrine::tool
