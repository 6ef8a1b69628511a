/*
 * Renders the chosen view once, saves it as a PNG and prints the caption; an overflow goes to
 * standard error with exit code 1 and writes no file.
 */
#include <iostream>

#include "core/HeadlessWindow.h"
#include "tool/Commands.h"
#include "tool/PngFile.h"

namespace zavrine::tool {

int RenderCommand(const TSettings& settings) {
  THeadlessRender window(settings.Size.Width, settings.Size.Height);
  if (const auto error = window.TryRender(settings.View, settings.Kernels == TKernels::Sse)) {
    std::cerr << "zavrine-bench: " << *error << "; no image written\n";
    return 1;
  }
  WritePng(*window.State.FBitmap, settings.Out);
  std::cout << window.Caption << '\n';
  return 0;
}

}  // namespace zavrine::tool
