#include "core/render/Caption.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zavrine {

long double ElapsedMilliseconds(std::int64_t counts, std::int64_t frequency) {
  // Every int64 converts exactly: the extended format has a 64-bit significand.
  return static_cast<long double>(counts) / static_cast<long double>(frequency) * 1000.0L;
}

TCaptionText FormatMilliseconds(long double ms, std::string_view decimalPoint) {
  static constexpr std::string_view kUnit = " milliseconds";
  static constexpr int kSignificant = 18;

  if (!(ms > -1e40L && ms < 1e40L)) throw std::out_of_range("milliseconds out of range");

  // glibc prints the exact decimal expansion rounded to nearest: d.ddddddddddddddddde+XX.
  char scientific[48];
  std::snprintf(scientific, sizeof scientific, "%.*Le", kSignificant - 1, ms);
  const char* p = scientific;
  const bool negative = *p == '-';
  if (negative) ++p;
  char digits[kSignificant];
  int count = 0;
  for (; *p != 'e' && *p != '\0'; ++p)
    if (*p >= '0' && *p <= '9' && count < kSignificant) digits[count++] = *p;
  const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;

  // Digits that stand before the cut: those of the integer part and one decimal.
  const int kept = exponent + 2;
  // The kept digits as a decimal string, padded with zeros where the value has fewer
  // significant digits than places before the cut; at least "00" (one integer digit and
  // one decimal), with a spare place in front for a carry.
  char number[64];
  const int width = kept > 2 ? kept : 2;
  number[0] = '0';
  for (int i = 0; i < width; ++i) {
    const int source = i - (width - kept);  // index into digits, negative for the leading pad
    number[1 + i] = (source >= 0 && source < kSignificant) ? digits[source] : '0';
  }
  if (kept >= 0 && kept < kSignificant && digits[kept] >= '5') {
    for (int i = width; i >= 0; --i) {
      if (number[i] == '9') {
        number[i] = '0';
      } else {
        ++number[i];
        break;
      }
    }
  }
  // Drop leading zeros of the integer part but keep one digit before the separator.
  int first = 0;
  while (first < width - 1 && number[first] == '0') ++first;

  TCaptionText caption;
  char* out = caption.FText;
  if (negative) *out++ = '-';
  for (int i = first; i < width; ++i) *out++ = number[i];
  std::memcpy(out, decimalPoint.data(), decimalPoint.size());
  out += decimalPoint.size();
  *out++ = number[width];
  std::memcpy(out, kUnit.data(), kUnit.size());
  out += kUnit.size();
  caption.FSize = static_cast<std::size_t>(out - caption.FText);
  return caption;
}

TCaptionText CaptionText(std::int64_t counts, std::int64_t frequency) {
  const char* decimalPoint = std::localeconv()->decimal_point;
  if (decimalPoint == nullptr || *decimalPoint == '\0') decimalPoint = ".";
  // A separator is a character, at most a few bytes of UTF-8.
  return FormatMilliseconds(ElapsedMilliseconds(counts, frequency),
                            std::string_view(decimalPoint, strnlen(decimalPoint, 8)));
}

}  // namespace zavrine
