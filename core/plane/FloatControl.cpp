/*
 * Loads and stores the calling thread's x87 control word through a 16-bit memory operand.
 */
#include "core/plane/FloatControl.h"

namespace zavrine {

void SetX87ControlWord() {
  const std::uint16_t word = kX87ControlWord;
  asm volatile("fldcw %0" : : "m"(word));
}

std::uint16_t X87ControlWord() {
  std::uint16_t word = 0;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

}  // namespace zavrine
