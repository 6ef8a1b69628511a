// The run report's machine-readable forms: CSV and JSON give each figure under one key,
// and agree on its value, also where a figure is missing.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tool/io/JsonValue.h"
#include "tool/report/Report.h"

namespace zavrine::tool {
namespace {

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  for (std::istringstream in(line); std::getline(in, cell, ',');) cells.push_back(cell);
  if (!line.empty() && line.back() == ',') cells.emplace_back();
  return cells;
}

// Three kernels: one with every figure; one whose cycles are unknown (no counter, no
// clock); one whose iterations were never counted.
TRunReport Fixture() {
  TRunReport r;
  r.Size = {64, 48};
  r.Runs = 3;
  r.Floors = true;
  const TKernelId ids[] = {TKernelId::Fpu, TKernelId::Sse, TKernelId::Avx2};
  for (int i = 0; i < 3; ++i) {
    TKernelReport k;
    k.Id = ids[i];
    k.Name = std::string(KernelInfo(ids[i]).Name);
    k.Ms = {4.0 + i, 4.5 + i, 5.0 + i};
    k.CpuMs = k.Ms;
    k.ThreadsRan = {1, 1, 1};
    if (i == 0) k.Cycles = {1000, 1100, 1200};
    if (i != 2) k.Iterations = 5000;
    k.FloorNsPerIteration = 0.25;
    r.Kernels.push_back(k);
  }
  Analyse(r);
  return r;
}

TEST(Report, CsvAndJsonAgreeOnEveryFigure) {
  const TRunReport report = Fixture();
  std::istringstream csv(ReportCsv(report));
  const TJsonValue json = TJsonValue::Parse(ReportJson(report));
  std::string line;
  std::getline(csv, line);
  const std::vector<std::string> keys = Cells(line);
  ASSERT_EQ(keys.front(), "kernel");
  int rows = 0;
  for (; std::getline(csv, line); ++rows) {
    const std::vector<std::string> cells = Cells(line);
    ASSERT_EQ(cells.size(), keys.size()) << line;
    const TJsonValue* kernel = json.Find("kernels")->Find(cells[0]);
    ASSERT_NE(kernel, nullptr) << cells[0];
    for (std::size_t i = 1; i < keys.size(); ++i) {
      const TJsonValue* value = kernel->Find(keys[i]);
      if (value == nullptr) continue;  // a figure JSON gives elsewhere (runs)
      // JSON gives the ratio to the first kernel with its pairs' quartiles.
      if (value->IsObject()) value = value->Find("of_medians");
      ASSERT_NE(value, nullptr) << keys[i];
      if (value->IsNull()) {
        EXPECT_EQ(cells[i], "") << cells[0] << " " << keys[i];
      } else {
        ASSERT_FALSE(cells[i].empty()) << cells[0] << " " << keys[i];
        EXPECT_EQ(TJsonValue::Parse(cells[i]).Number(), value->Number()) << cells[0] << " " << keys[i];
      }
    }
  }
  EXPECT_EQ(rows, 3);
}

}  // namespace
}  // namespace zavrine::tool
