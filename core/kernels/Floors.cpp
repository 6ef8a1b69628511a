// The floors of the two scalar kernels: the escape-time recurrence alone, hand-scheduled,
// on a point inside the set (c = kFloorCx) so it never escapes. The SSE2 loop keeps
// everything in registers; the x87 loop stores nr, ni and mag as doubles and reloads
// them, as the reference kernel must. A kernel's time per iteration on a view wholly
// inside the set, over this, says what its own code adds to the recurrence.
//
// Beside them, the clock chain that turns times into cycles.
#include <cstdint>

#include "core/kernels/Kernels.h"
#include "core/kernels/WideKernel.h"
#include "core/plane/View.h"

namespace zavrine {

double SseFloor(std::int64_t iterations) {
  double zr = 0, zi = 0, zr2 = 0, zi2 = 0, t, mag;
  const double cx = kFloorCx, cy = 0.0, bailout = kDefaultBailout;
  std::int64_t n = iterations;
  asm volatile(
      "1:\n\t"
      "movapd %[zr2], %[t]\n\t"
      "subsd %[zi2], %[t]\n\t"
      "addsd %[cx], %[t]\n\t"
      "mulsd %[zr], %[zi]\n\t"
      "addsd %[zi], %[zi]\n\t"
      "addsd %[cy], %[zi]\n\t"
      "movapd %[t], %[zr]\n\t"
      "movapd %[zr], %[zr2]\n\t"
      "mulsd %[zr], %[zr2]\n\t"
      "movapd %[zi], %[zi2]\n\t"
      "mulsd %[zi], %[zi2]\n\t"
      "movapd %[zr2], %[mag]\n\t"
      "addsd %[zi2], %[mag]\n\t"
      "comisd %[mag], %[bailout]\n\t"
      "jbe 2f\n\t"
      "dec %[n]\n\t"
      "jnz 1b\n"
      "2:"
      : [zr] "+x"(zr), [zi] "+x"(zi), [zr2] "+x"(zr2), [zi2] "+x"(zi2), [t] "=&x"(t), [mag] "=&x"(mag), [n] "+r"(n)
      : [cx] "x"(cx), [cy] "x"(cy), [bailout] "x"(bailout)
      : "cc");
  return zr;
}

double FpuFloor(std::int64_t iterations) {
  struct {
    double zr, zi, mag, cx, cy;
  } v{0.0, 0.0, 0.0, kFloorCx, 0.0};
  const double bailout = kDefaultBailout;
  std::int64_t n = iterations;
  asm volatile(
      "1:\n\t"
      "fldl %[zi]\n\t"
      "fmul %%st(0), %%st\n\t"  // zi * zi
      "fldl %[zr]\n\t"
      "fmul %%st(0), %%st\n\t"  // zr * zr
      "fsub %%st(1), %%st\n\t"  // zr^2 - zi^2
      "fstp %%st(1)\n\t"
      "faddl %[cx]\n\t"  // + cx
      "fldl %[zr]\n\t"
      "fadd %%st(0), %%st\n\t"  // 2 zr
      "fmull %[zi]\n\t"         // * zi
      "faddl %[cy]\n\t"         // + cy
      "fstpl %[zi]\n\t"         // ni, stored
      "fstpl %[zr]\n\t"         // nr, stored
      "fldl %[zr]\n\t"
      "fmul %%st(0), %%st\n\t"
      "fldl %[zi]\n\t"
      "fmul %%st(0), %%st\n\t"
      "faddp\n\t"
      "fstpl %[mag]\n\t"  // mag, stored
      "movsd %[mag], %%xmm0\n\t"
      "comisd %[bailout], %%xmm0\n\t"
      "ja 2f\n\t"
      "dec %[n]\n\t"
      "jnz 1b\n"
      "2:"
      : [zr] "+m"(v.zr), [zi] "+m"(v.zi), [mag] "+m"(v.mag), [n] "+r"(n)
      : [cx] "m"(v.cx), [cy] "m"(v.cy), [bailout] "x"(bailout)
      : "cc", "xmm0", "st", "st(1)");
  return v.zr;
}

// Some cores fold chains of immediate adds at rename and run several per cycle, so an
// add chain can read as a clock two to five times too fast; no x86-64 core folds a
// multiply. The factor is 1, so the value never changes.
std::uint64_t MultiplyChain(std::int64_t multiplies) {
  std::uint64_t value = 1, factor = 1;
  asm volatile("" : "+r"(factor));
  for (std::int64_t i = 0; i < multiplies / 8; ++i)
    asm volatile(
        "imul %1, %0\n\timul %1, %0\n\timul %1, %0\n\timul %1, %0\n\t"
        "imul %1, %0\n\timul %1, %0\n\timul %1, %0\n\timul %1, %0"
        : "+r"(value)
        : "r"(factor));
  return value;
}

}  // namespace zavrine
