#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zavrine {

// Elapsed milliseconds of a pass: the count difference, formed exactly as an integer,
// divided by the frequency and then multiplied by 1000, both in the x87 extended format.
long double ElapsedMilliseconds(std::int64_t counts, std::int64_t frequency);

// A caption held in place, so that a render pass allocates nothing to form it.
class TCaptionText {
 public:
  std::string_view View() const { return {FText, FSize}; }

 private:
  friend TCaptionText FormatMilliseconds(long double, std::string_view);
  char FText[96] = {};
  std::size_t FSize = 0;
};

// "%.1f milliseconds" with `decimalPoint` as the separator: the value is taken to 18
// significant decimal digits (round to nearest), then cut after the first decimal, a
// first dropped digit of 5 or more rounding up. No thousands separator. Throws
// std::out_of_range for a value that is not finite or not below 1e40 in magnitude.
TCaptionText FormatMilliseconds(long double ms, std::string_view decimalPoint);

// The caption of a pass of `counts` at `frequency` counts per second, with the decimal
// separator of the C library's current LC_NUMERIC locale, read at each call.
TCaptionText CaptionText(std::int64_t counts, std::int64_t frequency);

}  // namespace zavrine
