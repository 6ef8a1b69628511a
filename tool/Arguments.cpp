/*
 * Turns command-line text into checked values: numbers, sizes, views and kernel choices. The
 * parsers need the option's name just for the UsageError they throw, and they accept a text only
 * if the whole of it parses. ReadImageOption() ties several of them together: it matches the
 * option, draws its values from the TArgumentReader and stores the result. Reading moves the
 * reader forward, so an option's values must be taken before the next option is read.
 */
#include "tool/Arguments.h"

#include <charconv>
#include <cmath>

namespace zavrine::tool {

namespace {

std::string Quote(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back('\'');
  quoted.append(text);
  quoted.push_back('\'');
  return quoted;
}

}  // namespace

// Next() indexes without a check, so Done() has to be asked first. The next argument is taken
// whatever it looks like, so a value may start with '-'.
std::string_view TArgumentReader::Value(std::string_view option) {
  if (Done()) throw UsageError(std::string(option) + ": missing value");
  return Next();
}

// The sign and the 0x prefix are taken off by hand, as from_chars accepts neither '+' nor a
// prefix. "-0x1.8p+0" leaves "1.8p+0", read as hexadecimal 1.5, and the sign is put back last:
// -1.5.
double ParseDouble(std::string_view option, std::string_view text) {
  const std::string problem = std::string(option) + ": " + Quote(text) + " is not a finite number";
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  auto format = std::chars_format::general;
  // A bare "0x" fails this test and stays decimal: from_chars reads the 0, stops at the x, and the
  // check of end refuses it.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    format = std::chars_format::hex;
    digits.remove_prefix(2);
  }
  // from_chars takes no sign of its own but '-', and never looks at the locale.
  if (digits.empty() || digits.front() == '-' || digits.front() == '+') throw UsageError(problem);
  double value = 0.0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, format);
  // 1e999 lands here: its form is right, so it gets a message of its own.
  if (error == std::errc::result_out_of_range)
    throw UsageError(std::string(option) + ": " + Quote(text) + " is out of the range of a double");
  // from_chars also accepts "inf" and "nan", hence isfinite().
  if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) throw UsageError(problem);
  return negative ? -value : value;
}

// Read as long long, so that 3000000000 still parses and fails on the range, with a message that
// names the limits. The cast at the end loses nothing, as min and max are ints.
int ParseInt(std::string_view option, std::string_view text, int min, int max) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty())
    throw UsageError(std::string(option) + ": " + Quote(text) + " is not a whole number");
  if (value < min || value > max)
    throw UsageError(std::string(option) + ": " + Quote(text) + " must lie from " + std::to_string(min) + " to " +
                     std::to_string(max));
  return static_cast<int>(value);
}

TSize ParseSize(std::string_view option, std::string_view text) {
  const auto x = text.find_first_of("xX");
  const std::string problem = std::string(option) + ": " + Quote(text) + " is not of the form WxH";
  if (x == std::string_view::npos) throw UsageError(problem);
  // from_chars moves end past the digits even when the number is too large, so an oversized side
  // is told apart from a malformed one. "1x2x3" is malformed: its second part, "2x3", stops at the
  // x.
  auto side = [&](std::string_view part) {
    long long value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || end != part.data() + part.size() ||
        (error != std::errc() && error != std::errc::result_out_of_range))
      throw UsageError(problem);
    if (error == std::errc::result_out_of_range || value < 1 || value > kMaxSide)
      throw UsageError(std::string(option) + ": each side must lie from 1 to " + std::to_string(kMaxSide) + ", not " +
                       Quote(part));
    return static_cast<int>(value);
  };
  return {side(text.substr(0, x)), side(text.substr(x + 1))};
}

TView ReadView(TArgumentReader& reader, std::string_view option) {
  TView view;
  double* edges[] = {&view.MinX, &view.MaxX, &view.MinY, &view.MaxY};
  for (double* edge : edges) {
    if (reader.Done()) throw UsageError(std::string(option) + ": needs four values, MINX MAXX MINY MAXY");
    *edge = ParseDouble(option, reader.Next());
  }
  return view;
}

// On false the reader has not moved, so the caller can go on to try its own options.
bool ReadImageOption(std::string_view option, TArgumentReader& reader, TSize& size, TView& view) {
  if (option == "--size")
    size = ParseSize(option, reader.Value(option));
  else if (option == "--view")
    view = ReadView(reader, option);
  else
    return false;
  return true;
}

TKernels ParseKernels(std::string_view option, std::string_view text, bool allowBoth) {
  if (text == "fpu") return TKernels::Fpu;
  if (text == "sse") return TKernels::Sse;
  if (allowBoth && text == "both") return TKernels::Both;
  throw UsageError(std::string(option) + ": unknown kernel " + Quote(text) +
                   (allowBoth ? " (fpu, sse or both)" : " (fpu or sse)"));
}

}  // namespace zavrine::tool
