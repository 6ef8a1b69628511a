/*
 * Renders one view with both kernels and reports where the two images differ. The arguments are
 * read in full first, then each kernel draws into a window of its own, and an error from either
 * ends the command with status 1 before any comparison. Otherwise the pixels are compared row by
 * row, the count and a limited list are printed, and with --diff the reference image is marked and
 * written.
 */
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tool/Arguments.h"
#include "tool/Commands.h"
#include "tool/Format.h"
#include "tool/HeadlessWindow.h"
#include "tool/PngFile.h"

namespace zavrine::tool {

// The numbers here are typed out: 16384 must match kMaxSide, 100 the initial limit, and the
// default size and view those of TSize and TView.
const char* const kCompareHelp =
    "usage: zavrine-bench compare [--size WxH] [--view MINX MAXX MINY MAXY] [--diff FILE.png] [--limit N]\n"
    "\n"
    "Renders the view with both kernels and compares the images pixel for pixel. Prints\n"
    "'N of M pixels differ', then one line per differing pixel: column,row and the\n"
    "reference (fpu) and SSE2 (sse) pixel words.\n"
    "\n"
    "  --size WxH         image size in pixels, each side 1 to 16384 (default 480x480)\n"
    "  --view MINX MAXX MINY MAXY\n"
    "                     the part of the plane, decimal or hexadecimal floating point\n"
    "                     (default -2.25 0.75 -1.5 1.5)\n"
    "  --diff FILE.png    also write the reference image with every differing pixel\n"
    "                     in magenta (0xFF00FF), a colour the palette never uses\n"
    "  --limit N          list at most N pixels (default 100; 0 lists none)\n"
    "\n"
    "Exit status: 0 compared, 1 the reference kernel overflowed (reported, the SSE2\n"
    "pass still runs, nothing is compared) or the file could not be written, 2 bad\n"
    "arguments.\n";

namespace {

constexpr std::int32_t kMarked = 0xFF00FF;

}  // namespace

int CompareCommand(std::span<char* const> args) {
  TArgumentReader reader(args);
  TSize size;
  TView view;
  std::optional<std::string> diff;
  int limit = 100;
  while (!reader.Done()) {
    const std::string_view option = reader.Next();
    // Help ends the command at once, leaving later arguments unread; a bad option before it has
    // already thrown.
    if (option == "--help" || option == "-h") {
      std::cout << kCompareHelp;
      return 0;
    }
    if (ReadImageOption(option, reader, size, view)) continue;
    if (option == "--diff")
      diff = std::string(reader.Value(option));
    else if (option == "--limit")
      limit = ParseInt(option, reader.Value(option), 0, 1'000'000'000);
    else
      throw UsageError("unknown option '" + std::string(option) + "'");
  }
  // Checked before the renders, so that a bad argument does not cost two passes.
  if (diff && diff->empty()) throw UsageError("--diff: empty file name");

  // Two windows, because both bitmaps must exist at the same time for the comparison.
  THeadlessWindow fpu(size), sse(size);
  // The error is kept, not returned at once, so that the SSE2 pass still runs and can be reported.
  const std::optional<std::string> fpuError = fpu.TryRender(view, false);
  if (const auto sseError = sse.TryRender(view, true)) {
    if (fpuError) std::cout << "fpu: " << *fpuError << '\n';
    std::cout << "sse: " << *sseError << '\n';
    return 1;
  }
  if (fpuError) {
    std::cout << "fpu: " << *fpuError << "; nothing compared\n";
    std::cout << "sse: " << sse.Caption() << '\n';
    return 1;
  }

  // Not const, unlike b: the marks for --diff are written straight into this bitmap.
  TPixelSurface& a = *fpu.State().FBitmap;
  const TPixelSurface& b = *sse.State().FBitmap;
  std::vector<std::string> listed;
  long long differing = 0;
  for (int row = 0; row < size.Height; ++row)
    for (int column = 0; column < size.Width; ++column)
      if (a.Pixel(column, row) != b.Pixel(column, row)) {
        ++differing;
        // Counting goes on past the limit. With 250 differing pixels and a limit of 100, the
        // output is the total, 100 lines and "(150 more not listed)". The lines are collected
        // first because the total is printed above them.
        if (static_cast<long long>(listed.size()) < limit)
          listed.push_back(std::to_string(column) + "," + std::to_string(row) + " fpu " + Hex(a.Pixel(column, row)) +
                           " sse " + Hex(b.Pixel(column, row)));
      }
  std::cout << differing << " of " << static_cast<long long>(size.Width) * size.Height << " pixels differ\n";
  for (const std::string& line : listed) std::cout << line << '\n';
  if (differing > static_cast<long long>(listed.size()))
    std::cout << "(" << differing - static_cast<long long>(listed.size()) << " more not listed)\n";

  // Each mark replaces a pixel that has just been compared, so it cannot disturb the comparisons
  // still to come. With no differences the file is the plain reference image.
  if (diff) {
    for (int row = 0; row < size.Height; ++row)
      for (int column = 0; column < size.Width; ++column)
        if (a.Pixel(column, row) != b.Pixel(column, row)) a.ScanLine(row)[column] = kMarked;
    WritePng(a, *diff);
  }
  // 0 even when pixels differ: the status says that the comparison took place, not how it came
  // out.
  return 0;
}

}  // namespace zavrine::tool
