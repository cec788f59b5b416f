// Threads of the system.
#pragma once

namespace plat {

// "Below normal priority": raises the calling thread's nice value.
void LowerThreadPriority();

}  // namespace plat
