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
  // Without --out the pass is all the work: a timer of the whole command times it.
  if (!settings.Out.empty()) WritePng(image.Width(), image.Height(), image.Bits(), settings.Out, settings.Threads);
  // The image sent to standard output (`-`) takes the caption's place there.
  if (StandardOutputOption(settings).empty()) std::cout << window.Caption << '\n';
  return 0;
}

}  // namespace zavrine::tool
