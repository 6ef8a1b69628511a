/*
 * Writes one prefixed, escaped line to standard error for each message.
 */
#include "tool/io/Errors.h"

#include <iostream>

#include "tool/io/Format.h"

namespace zavrine::tool {

void PrintError(std::string_view message) { std::cerr << "zavrine-bench: " << OneLine(message) << '\n'; }

}  // namespace zavrine::tool
