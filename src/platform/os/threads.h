// Threads of the system.
#pragma once

namespace plat {

// "Below normal priority": raises the calling thread's nice value.
void LowerThreadPriority();

// The number of processors this process may run on (its affinity mask;
// the machine's count when the mask cannot be read), at least 1. It is
// looked up at the first call; later calls give the same number without
// asking the system again.
unsigned UsableProcessors();

}  // namespace plat
