#pragma once

#include <cstdint>

// What the system says of the CPUs the program runs on.

namespace zavrine {

// The CPUs the calling thread may run on, and so the threads it starts: those of its
// affinity mask (taskset, a cgroup's cpuset and a container's limit narrow it), counted
// in a set sized for the machine, however many CPUs it has. At least 1; the CPUs online
// where the mask cannot be read.
int ProcessCpus();

// The calling thread's own CPU time in nanoseconds.
std::int64_t ThreadCpuNanoseconds();

}  // namespace zavrine
