// SIGINT and SIGTERM as a request to stop, as a window's close box is one.
#pragma once

#include "platform/ui/messages.h"

namespace plat {

// From now on the first SIGINT or SIGTERM posts msg to window (with the
// signal's number as wParam), delivered on the user-interface thread like
// every posted message; nothing else happens in the signal handler itself.
// A second one, while the first is being acted on, ends the process at
// once, as the signal's default action does. False when the system gave no
// thread (or no pipe) to watch them: the signals then keep their default
// action until StopSignalsWatchedAsAsked starts the watcher.
bool WatchStopSignals(WindowHandle window, unsigned msg);

// True when the stop signals are watched as WatchStopSignals asked, or
// when nobody asked; a watcher that could not be started then is tried
// again now. Nothing that a stop signal must not cut short (a run) starts
// while this is false.
bool StopSignalsWatchedAsAsked();

// The watcher thread ends; nothing is posted any more. The signals stay
// caught until the process ends by itself: a first one is then passed
// over (the program is ending already), a second one ends it at once.
void StopWatchingSignals();

// Stop signals received since WatchStopSignals.
int StopSignalsReceived();

}  // namespace plat
