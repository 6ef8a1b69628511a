/*
 * Lists the supported kernels, then the one `best` stands for. Names must fit the twelve-column
 * field: the padding is an unsigned subtraction.
 */
#include <iostream>

#include "core/kernels/Kernels.h"
#include "tool/cli/Commands.h"

namespace zavrine::tool {

int KernelsCommand(const TSettings&) {
  for (const TKernelInfo& kernel : AllKernels())
    if (Supported(kernel.Id))
      std::cout << kernel.Name << std::string(12 - kernel.Name.size(), ' ') << kernel.Description << '\n';
  std::cout << "best" << std::string(8, ' ') << "the widest of these: " << KernelInfo(BestKernel()).Name << '\n';
  return 0;
}

}  // namespace zavrine::tool
