// Threads of the system.
#pragma once

#include <cstddef>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace plat {

// "Below normal priority": raises the calling thread's nice value.
void LowerThreadPriority();

// The number of processors this process may run on (its affinity mask;
// the machine's count when the mask cannot be read), at least 1. It is
// looked up at the first call; later calls give the same number without
// asking the system again.
unsigned UsableProcessors();

namespace testing {
// The next call of UsableProcessors looks the mask up again (a test that
// narrows or widens the mask of the calling thread).
void ForgetUsableProcessors();
}  // namespace testing

// Starts `thread` (which holds none) running work. False when the system
// gives no thread (the user's limit of processes, or no memory for the
// thread's stack): `thread` stays empty and work never runs, so that the
// caller can do without it or refuse what needed it.
template <typename Work>
bool StartThread(std::thread& thread, Work&& work) {
    try {
        thread = std::thread(std::forward<Work>(work));
        return true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    return false;
}

// Whether a helper thread, one that the work it helps can do without (a
// listing's read-ahead, the compare-ahead workers, a writer of checkpoints),
// may be started now. Without a limit of address space (ulimit -v) it may;
// under one, only while the address space left holds the new thread's stack
// and, beside it, kRoomKeptFromHelpers for the work itself: helpers started
// for as long as the system gives them would take the last of it, and the
// work they are there to speed up would then find no memory for its own
// next step. Where the address space in use cannot be read, none is started.
bool RoomForHelperThread();
inline constexpr std::size_t kRoomKeptFromHelpers = 16u << 20;

// Why the system gave no thread, in words that name the limits it goes
// by, with their values: "the system gives this program no more threads
// (limit of processes of this user: 3, ulimit -u; limit of address space:
// none, ulimit -v)". It asks for no memory (the text stays in storage of
// the calling thread until its next call), so that it can be told when
// none is left either.
const char* NoThreadCause();

// The limits of NoThreadCause alone, in its parentheses: "(limit of
// processes of this user: 3, ulimit -u; limit of address space: none,
// ulimit -v)". Its text is kept as that of NoThreadCause, in storage of
// its own.
const char* ThreadLimits();

// Whether the system gives this process `count` threads more now, all at
// once (a library that ends the process when it is refused a thread can be
// asked for what it was seen to need before it starts). That many are
// started, each waiting until the last has started or one was refused;
// then they end, and the call returns once the system has taken each back
// (until then it still counts against the limit of processes).
bool ThreadsAvailable(unsigned count);

}  // namespace plat
