#include "core/HeadlessWindow.h"

#include "core/FloatError.h"

namespace zavrine {

void THeadlessRender::Render(const TView& view, bool sse) {
  SetView(State, view);
  Sse = sse;
  State.Render();
}

std::optional<std::string> THeadlessRender::TryRender(const TView& view, bool sse) {
  try {
    Render(view, sse);
  } catch (const EPixelOverflow& error) {
    return std::string(error.what()) + " at pixel (" + std::to_string(error.Column) + ", " + std::to_string(error.Row) +
           ")";
  } catch (const EOverflow& error) {
    return std::string(error.what());
  }
  return std::nullopt;
}

}  // namespace zavrine
