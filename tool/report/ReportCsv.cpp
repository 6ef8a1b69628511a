#include <sstream>
#include <vector>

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

// One row per kernel; in a scaling run one per kernel at each count, with its count and
// speed-up.
std::string ReportCsv(const TRunReport& r) {
  const std::span<const TColumn* const> columns = r.Scaling.empty() ? CsvColumns() : ScalingCsvColumns();
  std::vector<const TKernelReport*> rows;
  for (std::size_t i = 0; i < r.Kernels.size(); ++i) {
    if (r.Scaling.empty()) rows.push_back(&r.Kernels[i]);
    for (const TThreadCount& count : r.Scaling) rows.push_back(&count.Kernels[i]);
  }
  std::ostringstream out;
  for (std::size_t i = 0; i < columns.size(); ++i) out << (i ? "," : "") << columns[i]->Key;
  out << '\n';
  for (const TKernelReport* k : rows) {
    if (k->Error) continue;
    for (std::size_t i = 0; i < columns.size(); ++i) out << (i ? "," : "") << CsvCell(columns[i]->Value(*k));
    out << '\n';
  }
  return out.str();
}

}  // namespace zavrine::tool
