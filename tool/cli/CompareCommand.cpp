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
  // Both passes store counts on one surface; a count fits in a byte, so the first pass's
  // are kept in one each while the second runs. A kernel stores palette[count & mask],
  // so the window's palette gives every pixel's colour from its count, the reference
  // image included, with no pass of its own.
  static_assert(kLastTestedIteration <= 255, "a count must fit in a byte");
  THeadlessRender render(size.Width, size.Height, MakeRowPool(settings.Threads));
  const std::vector<TColor> palette = render.State.FPalette;
  UseCountPalette(render.State);
  const auto colour = [&palette](std::uint32_t count) {
    return static_cast<std::uint32_t>(palette[count & kPaletteMask]);
  };
  TPixelSurface& surface = *render.State.FBitmap;
  const std::size_t pixels = static_cast<std::size_t>(size.Width) * static_cast<std::size_t>(size.Height);
  std::vector<std::uint8_t> firstCounts;
  const std::optional<std::string> firstError = render.TryRender(view, first);
  if (!firstError) {
    firstCounts.resize(pixels);
    const std::int32_t* words = surface.Bits();
    for (std::size_t i = 0; i < pixels; ++i) firstCounts[i] = static_cast<std::uint8_t>(words[i]);
  }
  if (const auto secondError = render.TryRender(view, second)) {
    if (firstError) std::cout << firstName << ": " << *firstError << '\n';
    std::cout << secondName << ": " << *secondError << '\n';
    return 1;
  }
  if (firstError) {
    std::cout << firstName << ": " << *firstError << "; nothing compared\n";
    std::cout << secondName << ": " << render.Caption << '\n';
    return 1;
  }

  // A pixel is its count, or with the window's palette its colour.
  const auto shown = [&](std::uint32_t count) { return counts ? std::to_string(count) : Hex(colour(count)); };
  const bool diff = !settings.Diff.empty();
  std::vector<std::string> listed;
  long long differing = 0;
  for (int row = 0; row < size.Height; ++row) {
    const std::uint8_t* a = firstCounts.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(size.Width);
    std::int32_t* line = surface.ScanLine(row);
    for (int column = 0; column < size.Width; ++column) {
      const std::uint32_t countA = a[column], countB = static_cast<std::uint32_t>(line[column]);
      const bool differs = counts ? countA != countB : colour(countA) != colour(countB);
      if (differs) {
        ++differing;
        if (static_cast<long long>(listed.size()) < settings.Limit) {
          std::string text = std::to_string(column) + "," + std::to_string(row) + " " + firstName + " " +
                             shown(countA) + " " + secondName + " " + shown(countB);
          if (settings.Explain) text += "\n  " + VerdictText(TracePixel(size, view, column, row).Verdict);
          listed.push_back(std::move(text));
        }
      }
      // The reference image in its colours, where the diff is wanted: the second pass's
      // counts are read just before.
      if (diff) line[column] = differs ? kMarked : static_cast<std::int32_t>(colour(countA));
    }
  }
  // The image sent to standard output (`-`) takes the list's place there.
  if (StandardOutputOption(settings).empty()) {
    std::cout << differing << " of " << static_cast<long long>(pixels)
              << (counts ? " iteration counts differ\n" : " pixels differ\n");
    for (const std::string& line : listed) std::cout << line << '\n';
    if (differing > static_cast<long long>(listed.size()))
      std::cout << "(" << differing - static_cast<long long>(listed.size()) << " more not listed)\n";
  }
  if (diff) WritePng(surface.Width(), surface.Height(), surface.Bits(), settings.Diff, settings.Threads);
  return 0;
}

}  // namespace zavrine::tool
