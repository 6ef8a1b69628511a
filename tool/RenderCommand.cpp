#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "tool/Arguments.h"
#include "tool/Commands.h"
#include "tool/HeadlessWindow.h"
#include "tool/PngFile.h"

namespace zavrine::tool {

const char* const kRenderHelp =
    "usage: zavrine-bench render --kernel fpu|sse [--size WxH] [--view MINX MAXX MINY MAXY] --out FILE.png\n"
    "\n"
    "Runs one timed render pass, exactly as the window does, writes the image as an\n"
    "8-bit RGB PNG and prints the window's caption, the kernel's own time.\n"
    "\n"
    "  --kernel fpu|sse   fpu: the x87 reference kernel; sse: the scalar SSE2 kernel\n"
    "  --size WxH         image size in pixels, each side 1 to 16384 (default 480x480)\n"
    "  --view MINX MAXX MINY MAXY\n"
    "                     the part of the plane to draw, decimal or hexadecimal\n"
    "                     floating point such as -0x1.8p+0 (default -2.25 0.75 -1.5 1.5)\n"
    "  --out FILE.png     where to write the image\n"
    "\n"
    "Exit status: 0 done, 1 the reference kernel overflowed or the file could not be\n"
    "written (no file is left), 2 bad arguments.\n";

int RenderCommand(std::span<char* const> args) {
  TArgumentReader reader(args);
  std::optional<bool> sse;
  TSize size;
  TView view;
  std::optional<std::string> out;
  while (!reader.Done()) {
    const std::string_view option = reader.Next();
    if (option == "--help" || option == "-h") {
      std::cout << kRenderHelp;
      return 0;
    }
    if (ReadImageOption(option, reader, size, view)) continue;
    if (option == "--kernel")
      sse = ParseKernels(option, reader.Value(option), false) == TKernels::Sse;
    else if (option == "--out")
      out = std::string(reader.Value(option));
    else
      throw UsageError("unknown option '" + std::string(option) + "'");
  }
  if (!sse) throw UsageError("--kernel: missing (fpu or sse)");
  if (!out || out->empty()) throw UsageError("--out: missing");

  THeadlessWindow window(size);
  if (const auto error = window.TryRender(view, *sse)) {
    std::cerr << "zavrine-bench: " << *error << "; no image written\n";
    return 1;
  }
  WritePng(*window.State().FBitmap, *out);
  std::cout << window.Caption() << '\n';
  return 0;
}

}  // namespace zavrine::tool
