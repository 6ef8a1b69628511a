#include <iostream>
#include <string>
#include <vector>

#include "core/render/HeadlessWindow.h"
#include "core/render/Iterations.h"
#include "tool/cli/Commands.h"
#include "tool/io/Format.h"
#include "tool/io/PngFile.h"
#include "tool/report/PixelTrace.h"

namespace zavrine::tool {

namespace {

constexpr std::int32_t kMarked = 0xFF00FF;

// The kernel whose image a kernel promises, pixel for pixel: the reference kernel its
// own, the SSE2 kernel and every wide kernel the SSE2 kernel's.
TKernelId ImageOf(TKernelId kernel) {
  return KernelInfo(kernel).Window == TWindowChoice::Unchecked ? kernel : WindowKernel(TWindowChoice::Checked).Id;
}

}  // namespace

int CompareCommand(const TSettings& settings) {
  const TSize size = settings.Size;
  const TView& view = settings.View;
  const TKernelId first = settings.KernelList.at(0), second = settings.KernelList.at(1);
  const std::string firstName(KernelInfo(first).Name), secondName(KernelInfo(second).Name);
  // The verdict follows the reference and the SSE2 kernel's orbits: for them alone.
  if (settings.Explain &&
      !(KernelInfo(first).Window == TWindowChoice::Unchecked && KernelInfo(second).Window == TWindowChoice::Checked))
    throw UsageError("--explain: explains the kernels " + WindowPair() + " only; the wide kernels give the " +
                     std::string(WindowKernel(TWindowChoice::Checked).Name) + " image exactly");
  // Two kernels that promise one image are held to it count for count: the window's
  // palette shows some neighbouring counts in one colour.
  const bool counts = settings.Counts || ImageOf(first) == ImageOf(second);
  const std::shared_ptr<TRowPool> pool = MakeRowPool(settings.Threads);
  THeadlessRender firstRender(size.Width, size.Height, pool), secondRender(size.Width, size.Height, pool);
  if (counts)
    for (THeadlessRender* render : {&firstRender, &secondRender}) UseCountPalette(render->State);
  const std::optional<std::string> firstError = firstRender.TryRender(view, first);
  if (const auto secondError = secondRender.TryRender(view, second)) {
    if (firstError) std::cout << firstName << ": " << *firstError << '\n';
    std::cout << secondName << ": " << *secondError << '\n';
    return 1;
  }
  if (firstError) {
    std::cout << firstName << ": " << *firstError << "; nothing compared\n";
    std::cout << secondName << ": " << secondRender.Caption << '\n';
    return 1;
  }

  const TPixelSurface& a = *firstRender.State.FBitmap;
  const TPixelSurface& b = *secondRender.State.FBitmap;
  // A pixel word is a colour, or with the palette of counts the count itself.
  const auto shown = [counts](std::uint32_t word) { return counts ? std::to_string(word) : Hex(word); };
  std::vector<std::string> listed;
  long long differing = 0;
  for (int row = 0; row < size.Height; ++row)
    for (int column = 0; column < size.Width; ++column)
      if (a.Pixel(column, row) != b.Pixel(column, row)) {
        ++differing;
        if (static_cast<long long>(listed.size()) < settings.Limit) {
          std::string line = std::to_string(column) + "," + std::to_string(row) + " " + firstName + " " +
                             shown(a.Pixel(column, row)) + " " + secondName + " " + shown(b.Pixel(column, row));
          if (settings.Explain) line += "\n  " + VerdictText(TracePixel(size, view, column, row).Verdict);
          listed.push_back(std::move(line));
        }
      }
  std::cout << differing << " of " << static_cast<long long>(size.Width) * size.Height
            << (counts ? " iteration counts differ\n" : " pixels differ\n");
  for (const std::string& line : listed) std::cout << line << '\n';
  if (differing > static_cast<long long>(listed.size()))
    std::cout << "(" << differing - static_cast<long long>(listed.size()) << " more not listed)\n";

  if (!settings.Diff.empty()) {
    // The reference image in its colours: with the palette of counts, one more pass.
    THeadlessRender coloured(size.Width, size.Height, pool);
    if (counts) coloured.Render(view, first);
    TPixelSurface& picture = counts ? *coloured.State.FBitmap : *firstRender.State.FBitmap;
    for (int row = 0; row < size.Height; ++row)
      for (int column = 0; column < size.Width; ++column)
        if (a.Pixel(column, row) != b.Pixel(column, row)) picture.ScanLine(row)[column] = kMarked;
    WritePng(picture.Width(), picture.Height(), picture.Bits(), settings.Diff);
  }
  return 0;
}

}  // namespace zavrine::tool
