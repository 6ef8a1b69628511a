/*
 * Draws a view with a chosen kernel and no form, either letting an overflow propagate or returning
 * it as text.
 */
#include "core/HeadlessWindow.h"

#include "core/FloatError.h"

namespace zavrine {

void THeadlessRender::Render(const TView& view, TKernelId kernel) {
  SetView(State, view);
  // State.Render chooses only between these two kernels, so any other kernel, or several threads,
  // needs the runner.
  if (FRunner.Threads() == 1 && (kernel == TKernelId::Fpu || kernel == TKernelId::Sse)) {
    Sse = kernel == TKernelId::Sse;
    State.Render();
  } else {
    State.TimedPass([&] { FRunner.Run(State, kernel); });
  }
}

std::optional<std::string> THeadlessRender::TryRender(const TView& view, TKernelId kernel) {
  try {
    Render(view, kernel);
  } catch (const EPixelOverflow& error) {
    return std::string(error.what()) + " at pixel (" + std::to_string(error.Column) + ", " + std::to_string(error.Row) +
           ")";
  } catch (const EOverflow& error) {
    return std::string(error.what());
  }
  // Empty means the pass completed; exceptions other than the two overflow types still propagate.
  return std::nullopt;
}

}  // namespace zavrine
