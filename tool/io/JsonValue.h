#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A JSON document read back: what the tool's own reports hold (objects, arrays, numbers,
// strings, true, false, null). Numbers are read exactly as doubles, whatever the locale.
// An array of numbers alone, as a report's times are, is kept as doubles, 8 bytes each,
// so a report of many passes reads in memory of the order of its size.

namespace zavrine::tool {

class EJsonSyntax : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A document with more values than a report could hold, arrays of numbers apart.
class EJsonTooLarge : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TJsonValue {
 public:
  enum class TKind { Null, Bool, Number, String, Array, Object };

  // Values a document may hold besides the elements of its arrays of numbers: a run
  // report has a few dozen a kernel.
  static constexpr std::size_t kMaxValues = 1'000'000;

  // The document in `text`; EJsonSyntax, with the byte offset, where it is not JSON;
  // EJsonTooLarge where it holds more than kMaxValues.
  static TJsonValue Parse(std::string_view text);

  TKind Kind() const { return FKind; }
  bool IsNull() const { return FKind == TKind::Null; }
  bool IsNumber() const { return FKind == TKind::Number; }
  bool IsString() const { return FKind == TKind::String; }
  bool IsObject() const { return FKind == TKind::Object; }

  bool Bool() const { return FBool; }
  double Number() const { return FNumber; }
  const std::string& String() const { return FString; }
  // The elements of an array that holds anything but numbers; empty for an array of
  // numbers alone, which Numbers() gives.
  const std::vector<TJsonValue>& Array() const { return FArray; }
  // The elements of an array of numbers alone (an empty array too); nullptr for anything else.
  const std::vector<double>* Numbers() const { return FKind == TKind::Array && FArray.empty() ? &FNumbers : nullptr; }
  // The members of an object in the order they were written.
  const std::vector<std::pair<std::string, TJsonValue>>& Members() const { return FMembers; }
  // A member of an object, or nullptr where there is none (or this is no object).
  const TJsonValue* Find(std::string_view name) const;

 private:
  friend class TJsonReader;
  TKind FKind = TKind::Null;
  bool FBool = false;
  double FNumber = 0.0;
  std::string FString;
  std::vector<TJsonValue> FArray;  // an array's elements, unless they are all numbers
  std::vector<double> FNumbers;    // or else those
  std::vector<std::pair<std::string, TJsonValue>> FMembers;
};

}  // namespace zavrine::tool
