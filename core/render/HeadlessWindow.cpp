/*
 * Runs a timed pass through the state's own Render or the runner, and can turn an overflow into
 * text.
 */
#include "core/render/HeadlessWindow.h"

#include "core/plane/FloatError.h"

namespace zavrine {

void THeadlessRender::Render(const TView& view, TKernelId kernel) {
  SetView(State, view);
  const TWindowChoice choice = KernelInfo(kernel).Window;
  if (FRunner.Threads() == 1 && choice != TWindowChoice::None) {
    // KernelChecked reports this flag, so it is set before the pass.
    Sse = choice == TWindowChoice::Checked;
    State.Render();
  } else {
    State.TimedPass([&] { FRunner.Run(PassOf(State), kernel); });
  }
}

std::optional<std::string> THeadlessRender::TryRender(const TView& view, TKernelId kernel) {
  try {
    // The derived exception is caught first; the EOverflow handler would take it too and lose the
    // pixel.
    Render(view, kernel);
  } catch (const EPixelOverflow& error) {
    return std::string(error.what()) + " at pixel (" + std::to_string(error.Column) + ", " + std::to_string(error.Row) +
           ")";
  } catch (const EOverflow& error) {
    return std::string(error.what());
  }
  return std::nullopt;
}

}  // namespace zavrine
