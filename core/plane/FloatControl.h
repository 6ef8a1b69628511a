#pragma once

#include <cstdint>

namespace zavrine {

// x87 control word: 64-bit significand, round to nearest even, every exception masked.
inline constexpr std::uint16_t kX87ControlWord = 0x037F;

// Loads kX87ControlWord. Program start-up calls it once; nothing changes it afterwards.
// The exceptions stay masked: overflow is found by testing stored values (Mapping.h),
// since an unmasked trap would end the process. The SSE control register is left as
// the system gives it to a new thread.
void SetX87ControlWord();

std::uint16_t X87ControlWord();

}  // namespace zavrine
