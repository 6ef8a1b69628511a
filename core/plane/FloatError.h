#pragma once

#include <stdexcept>

namespace zavrine {

// Raised where a value that the kernels or the zoom store as a double is too large
// for one. The program never unmasks the processor's overflow trap (a trap would
// kill the process); it tests the stored value instead and raises this.
class EOverflow : public std::runtime_error {
 public:
  EOverflow() : std::runtime_error("Floating point overflow") {}
};

// The overflow of the reference kernel, with the pixel at which the pass stopped.
class EPixelOverflow : public EOverflow {
 public:
  EPixelOverflow(int column, int row) : Column(column), Row(row) {}
  int Column;
  int Row;
};

}  // namespace zavrine
