#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace zavrine::tool {

// What std::to_chars wrote into `text`; where it did not fit, the same number in
// scientific notation, which always fits. Every number goes through here, so that none
// is ever shown as a buffer it failed to fill.
inline std::string Written(const char* text, std::to_chars_result result, double value, int precision) {
  if (result.ec == std::errc()) return std::string(text, static_cast<std::size_t>(result.ptr - text));
  char scientific[64];
  const auto fallback = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific,
                                      std::clamp(precision, 0, 17));
  return fallback.ec == std::errc() ? std::string(scientific, fallback.ptr) : std::string("?");
}

// Numbers for tables and JSON: always a '.' and never a thousands separator, whatever
// the locale (only the caption follows the user's separator, as the window's does). A
// magnitude too large for a table's fixed notation (1e62 and up) is given in scientific
// notation with as many decimals.
inline std::string Fixed(double value, int decimals) {
  char text[64];
  return Written(text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals), value,
                 decimals);
}

// A ratio for reading: four significant digits and at least three decimals (3.652,
// 0.2738, 0.03236), so that a ratio well below 1 keeps as many digits as its inverse.
inline std::string RatioFigure(double value) {
  const double magnitude = std::fabs(value);
  const int decimals = magnitude > 0.0 && std::isfinite(magnitude)
                           ? std::clamp(3 - static_cast<int>(std::floor(std::log10(magnitude))), 3, 17)
                           : 3;
  return Fixed(value, decimals);
}

// The shortest text that reads back as the same double.
inline std::string Shortest(double value) {
  char text[64];
  return Written(text, std::to_chars(text, text + sizeof text, value), value, 17);
}

// A double exactly, in hexadecimal floating point: -0x1.8p+0, 0x0p+0; inf and nan as such.
inline std::string HexDouble(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::hex);
  if (result.ec != std::errc()) return Shortest(value);  // never: 64 characters hold any double
  return (std::signbit(value) ? "-0x" : "0x") + std::string(text, result.ptr);
}

// Six significant digits, for reading along: never the exact value.
inline std::string ShortDecimal(double value) {
  char text[64];
  return Written(text, std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6), value, 5);
}

// A JSON number; JSON has none for infinities and NaN, so they are written as null.
inline std::string JsonNumber(double value) { return std::isfinite(value) ? Shortest(value) : "null"; }

// The length of the UTF-8 sequence at `text[i]` (1 for ASCII), or 0 where the bytes
// there are not UTF-8: the lead byte gives the length, and the second byte must lie in
// the range that makes it neither overlong nor a surrogate nor beyond U+10FFFF.
inline std::size_t Utf8Sequence(std::string_view text, std::size_t i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  if (byte < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (byte >= 0xC2 && byte <= 0xDF)
    length = 2;
  else if (byte >= 0xE0 && byte <= 0xEF)
    length = 3;
  else if (byte >= 0xF0 && byte <= 0xF4)
    length = 4;
  if (byte == 0xE0) low = 0xA0;
  if (byte == 0xED) high = 0x9F;
  if (byte == 0xF0) low = 0x90;
  if (byte == 0xF4) high = 0x8F;
  bool valid = length > 0 && i + length <= text.size();
  for (std::size_t k = 1; valid && k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    valid = k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
  }
  return valid ? length : 0;
}

// Whether all of `text` is UTF-8.
inline bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8Sequence(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Text for a terminal or a log, on one line: line breaks, tabs and other control
// characters (C0, DEL and C1, which a terminal may obey), the Unicode line separators and
// bidi controls, and bytes that are not UTF-8, are shown escaped (\n, \t, \x1b), so
// that text from a file or an argument can neither move the cursor, nor start an escape
// sequence, nor reverse the text after it.
inline std::string OneLine(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string line;
  const auto escaped = [&](unsigned char byte) {
    line += "\\x";
    line += kDigits[byte >> 4];
    line += kDigits[byte & 0xF];
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (text[i] == '\n') {
      line += "\\n";
      ++i;
    } else if (text[i] == '\t') {
      line += "\\t";
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      escaped(byte);
      ++i;
    } else if (byte < 0x80) {
      line += text[i++];
    } else {
      const std::size_t length = Utf8Sequence(text, i);
      // U+0080 to U+009F are the C1 control characters.
      if (length == 0 || (byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F)) {
        escaped(byte);
        ++i;
        continue;
      }
      // The line and paragraph separators (U+2028, U+2029) end a line too, and the bidi
      // embeddings, overrides and isolates (U+202A to U+202E, U+2066 to U+2069) reorder
      // what follows them on the line, the figures beside a name included: escaped, each
      // byte.
      if (length == 3 && byte == 0xE2) {
        const auto second = static_cast<unsigned char>(text[i + 1]), third = static_cast<unsigned char>(text[i + 2]);
        if ((second == 0x80 && third >= 0xA8 && third <= 0xAE) || (second == 0x81 && third >= 0xA6 && third <= 0xA9)) {
          for (std::size_t k = 0; k < 3; ++k) escaped(static_cast<unsigned char>(text[i + k]));
          i += 3;
          continue;
        }
      }
      line.append(text.substr(i, length));
      i += length;
    }
  }
  return line;
}

// Text for a Markdown document, inline: on one line (OneLine), with the characters
// that would end a table cell ('|'), open HTML ('<', '&'), a link, a code span or an
// emphasis escaped with a backslash, as CommonMark allows for any punctuation.
inline std::string MarkdownText(std::string_view text) {
  std::string out;
  for (const char c : OneLine(text)) {
    if (std::string_view("\\|<&[]`*_~").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Text for an XML document (SVG), in an element or an attribute: the five characters
// XML gives a meaning escaped, on one line (OneLine), since XML allows no control
// character and a UTF-8 document no other bytes.
inline std::string XmlText(std::string_view text) {
  std::string out;
  const std::string line = OneLine(text);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // U+FFFE and U+FFFF are UTF-8 but no XML character: escaped like a stray byte.
    if (line.compare(i, 3, "\xEF\xBF\xBE") == 0 || line.compare(i, 3, "\xEF\xBF\xBF") == 0) {
      out += line[i + 2] == '\xBE' ? "\\xef\\xbf\\xbe" : "\\xef\\xbf\\xbf";
      i += 2;
      continue;
    }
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
