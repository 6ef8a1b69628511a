/*
 * Parse turns JSON text into a tree of TJsonValue in one forward pass, and Find looks up a member
 * of an object in that tree. Document reads one value and refuses anything but whitespace after
 * it; Value picks the reader from the first character and calls itself for members and elements.
 * The methods share one cursor, FAt, and each leaves it just past what it has read. The first
 * error throws, so no partial tree is returned.
 */
#include "tool/io/JsonValue.h"

#include <charconv>
#include <cmath>

#include "tool/io/Format.h"

namespace zavrine::tool {

// A recursive-descent reader over the text, with a depth limit so that a hostile file
// cannot exhaust the stack.
class TJsonReader {
 public:
  explicit TJsonReader(std::string_view text) : FText(text) {}

  TJsonValue Document() {
    TJsonValue value = Value(0);
    SkipSpace();
    if (FAt != FText.size()) Fail("text after the document");
    return value;
  }

 private:
  static constexpr int kMaxDepth = 64;

  // FAt becomes the offset in the message, so a caller that has read past the fault moves FAt back
  // first.
  [[noreturn]] void Fail(const std::string& what) const { throw EJsonSyntax(what + " at byte " + std::to_string(FAt)); }
  void SkipSpace() {
    while (FAt < FText.size() && (FText[FAt] == ' ' || FText[FAt] == '\t' || FText[FAt] == '\n' || FText[FAt] == '\r'))
      ++FAt;
  }
  // Leading whitespace stays skipped even when the answer is false, so a failed Take leaves the
  // cursor on the next token.
  bool Take(char c) {
    SkipSpace();
    if (FAt < FText.size() && FText[FAt] == c) {
      ++FAt;
      return true;
    }
    return false;
  }
  void Expect(char c) {
    if (!Take(c)) Fail(std::string("expected '") + c + "'");
  }
  // Skips no whitespace and does not check what follows: of "truex" it takes "true", and the
  // caller then fails on the "x".
  bool Word(std::string_view word) {
    if (FText.substr(FAt, word.size()) != word) return false;
    FAt += word.size();
    return true;
  }

  // Where the array that starts here holds numbers alone, how many (the commas between
  // them, plus one); else 0. Only looks: Number() then reads and checks each.
  std::size_t NumbersAhead() const {
    // In [1, 2, 3] two commas give 3. A nested array, a string or a missing ']' gives 0, and the
    // elements then go through Value.
    std::size_t commas = 0;
    for (std::size_t at = FAt; at < FText.size(); ++at) {
      const char c = FText[at];
      if (c == ']') return commas + 1;
      if (c == ',')
        ++commas;
      else if (std::string_view("+-0123456789.eE \t\n\r").find(c) == std::string_view::npos)
        return 0;
    }
    return 0;
  }

  TJsonValue Value(int depth) {
    // The outermost value has depth 0, so 65 arrays inside one another are read and a 66th fails.
    if (depth > kMaxDepth) Fail("nested too deeply");
    // Numbers read straight into FNumbers do not pass here: such an array counts as one value,
    // however long. In a mixed array each number counts.
    if (++FValues > TJsonValue::kMaxValues)
      throw EJsonTooLarge("more than " + std::to_string(TJsonValue::kMaxValues) +
                          " values besides arrays of numbers at byte " + std::to_string(FAt));
    SkipSpace();
    if (FAt >= FText.size()) Fail("unexpected end");
    TJsonValue v;
    const char c = FText[FAt];
    if (c == '{') {
      ++FAt;
      v.FKind = TJsonValue::TKind::Object;
      // Empty objects are settled before the loop, so a '}' after a comma fails as a missing name.
      if (Take('}')) return v;
      do {
        // String expects its quote at the cursor and skips nothing itself.
        SkipSpace();
        std::string name = String();
        Expect(':');
        // Members keep the order of the text, and a repeated name is stored again.
        v.FMembers.emplace_back(std::move(name), Value(depth + 1));
      } while (Take(','));
      Expect('}');
    } else if (c == '[') {
      ++FAt;
      v.FKind = TJsonValue::TKind::Array;
      if (Take(']')) return v;
      if (const std::size_t numbers = NumbersAhead(); numbers > 0) {
        // Stored once, in a vector of the right size: no copies as it grows.
        v.FNumbers.reserve(numbers);
        do {
          SkipSpace();
          v.FNumbers.push_back(Number());
        } while (Take(','));
      } else {
        do v.FArray.push_back(Value(depth + 1));
        while (Take(','));
      }
      Expect(']');
    } else if (c == '"') {
      v.FKind = TJsonValue::TKind::String;
      v.FString = String();
    } else if (Word("true") || Word("false")) {
      v.FKind = TJsonValue::TKind::Bool;
      // The word is already behind the cursor: "true" ends in "ue", "false" in "se".
      v.FBool = FText[FAt - 1] == 'e' && FText[FAt - 2] == 'u';
    } else if (Word("null")) {
      v.FKind = TJsonValue::TKind::Null;
    } else {
      v.FKind = TJsonValue::TKind::Number;
      v.FNumber = Number();
    }
    return v;
  }

  double Number() {
    const std::size_t start = FAt;
    while (FAt < FText.size() && std::string_view("+-0123456789.eE").find(FText[FAt]) != std::string_view::npos) ++FAt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(FText.data() + start, FText.data() + FAt, value);
    // The whole run must be one finite number: "1-2" stops early at the '-', and "1e999" is out of
    // range. An empty run, as at an unknown word, fails here too.
    if (start == FAt || error != std::errc() || end != FText.data() + FAt || !std::isfinite(value)) {
      FAt = start;
      Fail("not a value");
    }
    return value;
  }

  // The four hexadecimal digits of a \\u escape, its "\\u" already read.
  unsigned CodeUnit() {
    unsigned code = 0;
    const auto [end, error] =
        std::from_chars(FText.data() + FAt, FText.data() + std::min(FAt + 4, FText.size()), code, 16);
    if (error != std::errc() || end != FText.data() + FAt + 4) Fail("bad \\u escape");
    FAt += 4;
    return code;
  }

  std::string String() {
    if (FAt >= FText.size() || FText[FAt] != '"') Fail("expected a string");
    ++FAt;
    std::string out;
    while (true) {
      if (FAt >= FText.size()) Fail("unterminated string");
      const char c = FText[FAt++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) Fail("control character in a string");
      if (c != '\\') {
        // JSON text is UTF-8: a stray byte would reach every output the string goes to.
        const std::size_t length = Utf8Sequence(FText, FAt - 1);
        if (length == 0) {
          // The cursor is already past the bad byte; stepping back makes the message name its
          // offset.
          --FAt;
          Fail("a string that is not UTF-8");
        }
        out.append(FText.substr(FAt - 1, length));
        // The first byte was taken when c was read, so only the rest of the sequence is skipped.
        FAt += length - 1;
        continue;
      }
      if (FAt >= FText.size()) Fail("unterminated string");
      const char e = FText[FAt++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned code = CodeUnit();
          // A code point beyond U+FFFF comes as two escapes, a surrogate pair; a surrogate
          // alone is no character.
          if (code >= 0xDC00 && code <= 0xDFFF) Fail("a lone surrogate in a \\u escape");
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (!Word("\\u")) Fail("a lone surrogate in a \\u escape");
            const unsigned low = CodeUnit();
            if (low < 0xDC00 || low > 0xDFFF) Fail("a lone surrogate in a \\u escape");
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          // The code is written as one to four UTF-8 bytes: E9 becomes C3 A9, 20AC becomes E2 82
          // AC, 1F600 becomes F0 9F 98 80.
          if (code < 0x80) {
            out += static_cast<char>(code);
          } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
          } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        default:
          Fail("bad escape");
      }
    }
  }

  std::string_view FText;
  // Never beyond FText.size(), which the substr in Word relies on: a larger start would throw
  // std::out_of_range.
  std::size_t FAt = 0;
  std::size_t FValues = 0;
};

TJsonValue TJsonValue::Parse(std::string_view text) { return TJsonReader(text).Document(); }

// A linear search: the first of several equal names wins, and null means there is none. The
// pointer leads into this value's own members, so it must not outlive them.
const TJsonValue* TJsonValue::Find(std::string_view name) const {
  for (const auto& [key, value] : FMembers)
    if (key == name) return &value;
  return nullptr;
}

}  // namespace zavrine::tool
