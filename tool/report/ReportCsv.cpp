#include <sstream>
#include <vector>

#include "tool/io/Format.h"
#include "tool/report/Report.h"

namespace zavrine::tool {

namespace {

// Text as one CSV cell (RFC 4180): as it is, or in double quotes, each quote doubled,
// where it holds a comma, a quote or a line break, or starts or ends with a space a
// reader might trim. A label may hold anything; a reader gets it back exactly.
std::string CsvText(std::string_view text) {
  const bool quoted = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                      (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quoted) return std::string(text);
  std::string cell = "\"";
  for (const char c : text) cell += c == '"' ? std::string("\"\"") : std::string(1, c);
  return cell + "\"";
}

// A CSV cell: empty where the figure is missing.
std::string CsvCell(const TValue& value) {
  switch (value.Kind) {
    case TValue::TKind::Number:
      return Shortest(value.Number);
    case TValue::TKind::Whole:
      return std::to_string(value.Whole);
    case TValue::TKind::Text:
      return CsvText(value.Text);
    case TValue::TKind::Missing:
      break;
  }
  return {};
}

// What the run was, on every row after the kernel's figures, so that the rows of two
// runs (two builds, two settings) stay apart once put together.
struct TRunColumn {
  std::string_view Key;
  std::string (*Cell)(const TRunReport& run, const TKernelReport& kernel);
};
const TRunColumn kRunColumns[] = {
    {"label", [](const TRunReport& r, const TKernelReport&) { return r.Label ? CsvText(*r.Label) : std::string(); }},
    {"compiler", [](const TRunReport& r, const TKernelReport&) { return CsvText(r.Context.Compiler); }},
    {"kernel_flags", [](const TRunReport&, const TKernelReport& k) { return CsvText(KernelInfo(k.Id).FileFlags); }},
    {"commit", [](const TRunReport& r, const TKernelReport&) { return CsvText(r.Context.Commit); }},
    {"date", [](const TRunReport& r, const TKernelReport&) { return CsvText(r.Context.Date); }},
    {"threads", [](const TRunReport& r, const TKernelReport&) { return std::to_string(r.Threads); }},
    {"size", [](const TRunReport& r,
                const TKernelReport&) { return std::to_string(r.Size.Width) + "x" + std::to_string(r.Size.Height); }},
    {"view", [](const TRunReport& r, const TKernelReport&) { return CsvText(ViewText(r.View)); }},
};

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
  // A scaling run's rows carry their count second already.
  const auto shown = [&](const TRunColumn& c) { return r.Scaling.empty() || c.Key != "threads"; };
  for (std::size_t i = 0; i < columns.size(); ++i) out << (i ? "," : "") << columns[i]->Key;
  for (const TRunColumn& c : kRunColumns)
    if (shown(c)) out << "," << c.Key;
  out << '\n';
  for (const TKernelReport* k : rows) {
    if (k->Error) continue;
    for (std::size_t i = 0; i < columns.size(); ++i) out << (i ? "," : "") << CsvCell(columns[i]->Value(*k));
    for (const TRunColumn& c : kRunColumns)
      if (shown(c)) out << "," << c.Cell(r, *k);
    out << '\n';
  }
  return out.str();
}

}  // namespace zavrine::tool
