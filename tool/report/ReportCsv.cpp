/*
 * Writes a run as CSV: a header row, then a row for each kernel without an error. Both walk the
 * list from CsvColumns in the same order, which keeps each figure under its key.
 */
#include <sstream>

#include "tool/io/Format.h"
#include "tool/report/Report.h"

namespace zavrine::tool {

namespace {

// A CSV cell: empty where the figure is missing.
std::string CsvCell(const TValue& value) {
  switch (value.Kind) {
    case TValue::TKind::Number:
      return Shortest(value.Number);
    case TValue::TKind::Whole:
      return std::to_string(value.Whole);
    case TValue::TKind::Text:
      return value.Text;
    case TValue::TKind::Missing:
      break;
  }
  return {};
}

}  // namespace

std::string ReportCsv(const TRunReport& r) {
  std::ostringstream out;
  for (std::size_t i = 0; i < CsvColumns().size(); ++i) out << (i ? "," : "") << CsvColumns()[i]->Key;
  out << '\n';
  for (const TKernelReport& k : r.Kernels) {
    // A failed kernel gets no row at all, rather than a row of empty cells.
    if (k.Error) continue;
    for (std::size_t i = 0; i < CsvColumns().size(); ++i) out << (i ? "," : "") << CsvCell(CsvColumns()[i]->Value(k));
    out << '\n';
  }
  return out.str();
}

}  // namespace zavrine::tool
