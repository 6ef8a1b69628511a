/*
 * Traces one pixel of the image and prints the result as JSON or text, turning an overflow during
 * the trace into a RunError.
 */
#include <iostream>

#include "core/plane/FloatError.h"
#include "tool/cli/Commands.h"
#include "tool/report/PixelTrace.h"

namespace zavrine::tool {

int TraceCommand(const TSettings& settings) {
  const auto [column, row] = settings.Pixel;
  // Coordinates count from 0: an image 800 wide takes columns up to 799 and refuses 800.
  if (column >= settings.Size.Width || row >= settings.Size.Height)
    throw UsageError("--pixel: " + std::to_string(column) + "," + std::to_string(row) + " lies outside the " +
                     std::to_string(settings.Size.Width) + "x" + std::to_string(settings.Size.Height) + " image");
  TTraceReport report;
  try {
    report = TraceReport(settings.Size, settings.View, column, row, settings.All);
  } catch (const EOverflow& error) {
    throw RunError(error.what());
  }
  std::cout << (settings.Json ? TraceJson(report) : TraceText(report));
  return 0;
}

}  // namespace zavrine::tool
