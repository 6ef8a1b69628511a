#include <iostream>

#include "core/render/HeadlessWindow.h"
#include "tool/cli/Commands.h"
#include "tool/io/PngFile.h"

namespace zavrine::tool {

int RenderCommand(const TSettings& settings) {
  THeadlessRender window(settings.Size.Width, settings.Size.Height, settings.Threads);
  if (const auto error = window.TryRender(settings.View, settings.Kernel)) {
    PrintError(*error + "; no image written");
    return 1;
  }
  const TPixelSurface& image = *window.State.FBitmap;
  WritePng(image.Width(), image.Height(), image.Bits(), settings.Out, settings.Threads);
  std::cout << window.Caption << '\n';
  return 0;
}

}  // namespace zavrine::tool
