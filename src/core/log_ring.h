// The log ring hand-off: every thread puts its log lines into the next slot
// of the LogRing of RunSettings and posts WM_LOG_QUEUED to the main dialog;
// the dialog's handler of that message (OnLogQueued) writes them, on the
// user-interface thread, through LogMessageAt.
#pragma once

#include <cstdint>
#include <string>

struct LogRing;

// The logging calls of every subsystem, from any thread. An empty text is
// ignored; PostLogText keeps at most the first 8002 characters,
// PostLogMessage the whole text.
void PostLogMessage(std::string text);
void PostLogText(const char* text);

// Advances writeIndex under writeGuard (the caller holds writeGuard) and
// returns the slot handed to the writer: 1..9999, the slot after 9999 is 1.
int NextLogSlot(LogRing& ring);
// The same for readIndex under readGuard (the caller holds readGuard).
int NextLogReadSlot(LogRing& ring);

// The reader: writes every text waiting in the ring (every slot up to the
// write index), oldest first; user-interface thread only. A notification
// whose slot an earlier call already took finds nothing to do. While the
// list-only append has the log file closed the texts stay in the ring.
void ReadLogQueued();

// The dialog's handler of WM_LOG_QUEUED; the parameters are ignored.
std::intptr_t OnLogQueued(std::uintptr_t wParam, std::intptr_t lParam);

// Called at the end of the program before the last texts are written: from
// now on a writer that finds the ring full no longer waits for a reader.
void CloseLogRing();
