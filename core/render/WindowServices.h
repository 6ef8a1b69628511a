#pragma once

#include <string_view>

namespace zavrine {

class TPixelSurface;

// What the render state asks of the window that shows it. The Qt form, the headless
// tool and the tests each implement it.
class TWindowServices {
 public:
  // Width and height of the image control; read once, by the creation sequence.
  virtual int ImageWidth() const = 0;
  virtual int ImageHeight() const = 0;
  // Whether "SSE enhanced version" is checked; read once per pass, inside the timed interval.
  virtual bool KernelChecked() const = 0;
  // Display hand-over: afterwards the image shows exactly the surface's pixels. It must
  // neither move nor free the surface's memory.
  virtual void ShowSurface(const TPixelSurface& surface) = 0;
  // The window caption.
  virtual void SetCaption(std::string_view text) = 0;

 protected:
  ~TWindowServices() = default;
};

}  // namespace zavrine
