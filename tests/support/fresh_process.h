// Every test begins in the process as a freshly started test program finds
// it, whatever the tests before it left behind: test_main.cpp installs a
// listener that calls FreshProcess() before each test.
#pragma once

#include "platform/ui/messages.h"

namespace thtest {

// Remembers the environment and the current folder of the program's start
// and installs the listener; called once by main() before the tests run.
void InstallFreshProcess();

// Puts the process back as it was at the program's start:
// - the platform: the environment (TZ, TARVENHOLM_DRIVES, HOME, ...) and the
//   current folder, the time zone and the drive map read from them again,
//   the real clock, no notice, sleep or modal hook, no simulated disk
//   state, the default user-interface back end, an empty message queue
//   without windows;
// - the settings record and the log record as their construction leaves
//   them (the first ClearSettings sets up the log ring again), the stop
//   flags, the log, recycle and resume paths, the shell command runner,
//   the help-page exit and the dialog's globals and run-thread procedures;
// - the engine's per-pass state as the set-up of every pass leaves it, no
//   run buffer or pass file held, and the tables of the conversions empty.
void FreshProcess();

// A message window that lives as long as its owner (a test's stage): no
// message queued for it reaches its handler once the owner is gone.
class StageWindow {
public:
    StageWindow() = default;
    ~StageWindow() { Destroy(); }
    StageWindow(const StageWindow&) = delete;
    StageWindow& operator=(const StageWindow&) = delete;

    plat::WindowHandle Create(plat::MessageHandler handler);
    void Destroy();
    plat::WindowHandle Handle() const { return window_; }

private:
    plat::WindowHandle window_ = 0;
};

}  // namespace thtest
