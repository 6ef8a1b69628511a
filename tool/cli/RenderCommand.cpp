#include <iostream>

#include "core/render/HeadlessWindow.h"
#include "tool/cli/Commands.h"
#include "tool/io/PngFile.h"

namespace zavrine::tool {

int RenderCommand(const TSettings& settings) {
  THeadlessRender window(settings.Size.Width, settings.Size.Height, settings.Threads);
  if (const auto error = window.TryRender(settings.View, settings.Kernel)) {
    std::cerr << "zavrine-bench: " << *error << "; no image written\n";
    return 1;
  }
  WritePng(*window.State.FBitmap, settings.Out);
  std::cout << window.Caption << '\n';
  return 0;
}

int KernelsCommand(const TSettings&) {
  for (const TKernelInfo& kernel : AllKernels())
    if (Supported(kernel.Id))
      std::cout << kernel.Name << std::string(12 - kernel.Name.size(), ' ') << kernel.Description << '\n';
  std::cout << "best" << std::string(8, ' ') << "the widest of these: " << KernelInfo(BestKernel()).Name << '\n';
  return 0;
}

}  // namespace zavrine::tool
