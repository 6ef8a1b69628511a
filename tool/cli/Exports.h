#pragma once

#include <span>
#include <string>
#include <string_view>

#include "tool/cli/Options.h"
#include "tool/report/Report.h"

// The files `run` can write its report to, besides the report it prints: one row per
// form. The options, the check of each path and the writer all come from this table, so
// a new form is its writer and one row here.

namespace zavrine::tool {

struct TExport {
  std::string_view Option;       // "--export-json"
  std::string_view ValueName;    // "FILE"
  std::string_view Help;         // one paragraph, for the help and the manual page
  std::string TSettings::*Path;  // where the option's value is kept; empty: not asked for
  std::string (*Write)(const TRunReport& report);
  bool Picture = false;  // the file's name must end as ValueName does (".svg"): it is a picture
};

// In the order the help lists them and run writes them.
std::span<const TExport> Exports();

}  // namespace zavrine::tool
