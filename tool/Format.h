#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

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

// A double exactly, in hexadecimal floating point: -0x1.8p+0, 0x0p+0; inf and nan as such.
inline std::string HexDouble(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::hex);
  return (std::signbit(value) ? "-0x" : "0x") + std::string(text, result.ptr);
}

// Six significant digits, for reading along: never the exact value.
inline std::string ShortDecimal(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
  return std::string(text, result.ptr);
}

// A JSON number; JSON has none for infinities and NaN, so they are written as null.
inline std::string JsonNumber(double value) { return std::isfinite(value) ? Shortest(value) : "null"; }

// Text for an XML document (SVG): the five characters XML gives a meaning escaped.
inline std::string XmlText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A JSON string, with quotes, backslashes and control characters escaped.
inline std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static constexpr char kDigits[] = "0123456789abcdef";
      out += "\\u00";
      out += kDigits[(c >> 4) & 0xF];
      out += kDigits[c & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

inline std::string Hex(std::uint32_t word) {
  char text[16];
  text[0] = '0';
  text[1] = 'x';
  for (int i = 0; i < 6; ++i) text[2 + i] = "0123456789ABCDEF"[(word >> (20 - 4 * i)) & 0xF];
  return std::string(text, 8);
}

}  // namespace zavrine::tool
