#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace zavrine::tool {

// Numbers for tables and JSON: always a '.' and never a thousands separator, whatever
// the locale (only the caption follows the user's separator, as the window's does).
inline std::string Fixed(double value, int decimals) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return std::string(text, result.ptr);
}

// The shortest text that reads back as the same double.
inline std::string Shortest(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

inline std::string Hex(std::uint32_t word) {
  char text[16];
  text[0] = '0';
  text[1] = 'x';
  for (int i = 0; i < 6; ++i) text[2 + i] = "0123456789ABCDEF"[(word >> (20 - 4 * i)) & 0xF];
  return std::string(text, 8);
}

}  // namespace zavrine::tool
