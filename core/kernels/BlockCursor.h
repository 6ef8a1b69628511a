#pragma once

#include "core/kernels/KernelJob.h"

namespace zavrine {
// In an unnamed namespace, as everything a wide kernel's file includes and compiles with
// its instruction set: no copy of it may stand in for another file's.
namespace {

// Where the next pixel of a block of rows is, walking the block row by row.
class TBlockCursor {
 public:
  TBlockCursor(const TKernelJob& job, int rowBegin, int rowEnd) : FJob(job), FRow(rowBegin), FRowEnd(rowEnd) {
    if (job.Width <= 0) FRow = FRowEnd;
    StartRow();
  }

  bool Empty() const { return FRow >= FRowEnd; }
  // Pixels left in the current row.
  int LeftInRow() const { return FJob.Width - FColumn; }
  // cx of the next pixel and those after it in the column table, cy of its row, and the
  // address of its word.
  const double* Cx() const { return FJob.ColumnX + FColumn; }
  double Cy() const { return FY; }
  TColor* Word() const { return FLine + FColumn; }

  // Past the next n pixels, all in the current row.
  void Advance(int n) {
    FColumn += n;
    if (FColumn == FJob.Width) [[unlikely]] {
      ++FRow;
      StartRow();
    }
  }

 private:
  void StartRow() {
    FColumn = 0;
    if (FRow >= FRowEnd) return;
    FLine = FJob.Rows[FRow];
    FY = FJob.Grid.Cy(FRow);
  }

  const TKernelJob& FJob;
  int FRow, FRowEnd;
  int FColumn = 0;
  PIntegerArray FLine = nullptr;
  double FY = 0.0;
};

}  // namespace
}  // namespace zavrine
