// SIGINT and SIGTERM as a request to stop, as a window's close box is one.
#pragma once

#include "platform/ui/messages.h"

namespace plat {

// From now on the first SIGINT or SIGTERM posts msg to window (with the
// signal's number as wParam), delivered on the user-interface thread like
// every posted message; nothing else happens in the signal handler itself.
// A second one, while the first is being acted on, ends the process at
// once, as the signal's default action does.
void WatchStopSignals(WindowHandle window, unsigned msg);

// The watcher thread ends; nothing is posted any more. The signals stay
// caught until the process ends by itself: a first one is then passed
// over (the program is ending already), a second one ends it at once.
void StopWatchingSignals();

// Stop signals received since WatchStopSignals.
int StopSignalsReceived();

}  // namespace plat
