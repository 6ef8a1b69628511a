#pragma once

#include <optional>
#include <string>

#include "core/kernels/KernelRunner.h"
#include "core/plane/View.h"
#include "core/render/RenderState.h"

namespace zavrine {

// A window with no screen: an image of a chosen size, a kernel switch, and a record of
// what the render state handed to it. The headless tool, the benchmarks and the tests
// all show their render states in it.
class THeadlessWindow : public TWindowServices {
 public:
  THeadlessWindow(int width, int height) : Width(width), Height(height) {
    // Room for any caption, so that setting one in a pass allocates nothing.
    Caption.reserve(128);
  }
  THeadlessWindow(const THeadlessWindow&) = delete;
  THeadlessWindow& operator=(const THeadlessWindow&) = delete;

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

// A render state in a headless window, built up to its first pass: surface, row table,
// default view, palette. Each Render then runs the window's timed pass: for the window's
// two kernels on one thread the very Render of the window, for any other kernel or more
// threads the same pass with that kernel in place of the check box's choice.
class THeadlessRender final : public THeadlessWindow {
 public:
  THeadlessRender(int width, int height, int threads = 1) : THeadlessRender(width, height, MakeRowPool(threads)) {}
  // With the threads of a pool that other renders share (nullptr: the calling thread).
  THeadlessRender(int width, int height, std::shared_ptr<TRowPool> pool)
      : THeadlessWindow(width, height), FRunner(std::move(pool)) {
    State.PrepareRenderState();
    FRunner.Reserve(width);
  }

  // Sets the view, then runs one timed pass of the kernel. EOverflow passes through.
  void Render(const TView& view, TKernelId kernel);
  // The same, with an overflow returned as its message ("... at pixel (c, r)").
  std::optional<std::string> TryRender(const TView& view, TKernelId kernel);

  TRenderState State{*this};
  const TKernelRunner& Runner() const { return FRunner; }

 private:
  TKernelRunner FRunner;
};

}  // namespace zavrine
