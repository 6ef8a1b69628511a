#pragma once

#include <string>

#include "core/RenderState.h"

namespace zavrine::testing {

// A window with no screen: the size and kernel a test chooses, and a record of what
// the render state handed to it.
class TTestWindow final : public TWindowServices {
 public:
  TTestWindow(int width, int height) : Width(width), Height(height) { Caption.reserve(64); }

  int ImageWidth() const override { return Width; }
  int ImageHeight() const override { return Height; }
  bool KernelChecked() const override { return Sse; }
  void ShowSurface(const TPixelSurface&) override { ++HandOvers; }
  void SetCaption(std::string_view text) override {
    Caption.assign(text);
    ++Captions;
  }

  int Width;
  int Height;
  bool Sse = false;
  int HandOvers = 0;
  int Captions = 0;
  std::string Caption;
};

}  // namespace zavrine::testing
