#pragma once

#include <optional>
#include <string>

#include "core/RenderState.h"
#include "tool/Arguments.h"

namespace zavrine::tool {

// The window as the tool sees it: an image of a chosen size, a kernel switch, and a
// caption it keeps. The render state it carries runs exactly the window's passes.
class THeadlessWindow final : public TWindowServices {
 public:
  // Builds the render state at `size`; no pass runs until the first Render.
  explicit THeadlessWindow(TSize size);

  // Sets the view and the kernel, then runs one Render. EOverflow passes through.
  void Render(const TView& view, bool sse);
  // The same, with an overflow returned as its message ("... at pixel (c, r)") instead.
  std::optional<std::string> TryRender(const TView& view, bool sse);

  TRenderState& State() { return FState; }
  const std::string& Caption() const { return FCaption; }

  int ImageWidth() const override { return FSize.Width; }
  int ImageHeight() const override { return FSize.Height; }
  bool KernelChecked() const override { return FSse; }
  void ShowSurface(const TPixelSurface&) override {}
  void SetCaption(std::string_view text) override { FCaption.assign(text); }

 private:
  TSize FSize;
  bool FSse = false;
  std::string FCaption;
  TRenderState FState{*this};
};

}  // namespace zavrine::tool
