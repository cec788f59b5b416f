// The questions that the run thread asks the user, the report pattern, the
// checked line copy and the cancellable wait, with the global stop flags.
#pragma once

#include <atomic>
#include <string>

#include "core/core_state.h"
#include "core/results.h"

struct RunSettings;

// The flags, members of the core's record (core/core_state.h):
// StopFlag: 1 = a stop of the run has been asked for.
// g_abortStopFlag: 1 = the stop was raised by ABORT in an error box (the End
// button's second press withdraws only a stop that the button itself asked
// for).
// ShutdownFlag: the end signal of the transfer progress monitor.
// g_reportText: scratch text of the run thread in which a report is formatted.

// The answers of ShowErrorBox and ConfirmActionBox.
inline constexpr int BOX_GO_ON = 0;   // RETRY or IGNORE, or any box while ignoreAll is set
inline constexpr int BOX_ABORT = -1;  // the error box: the run stops; the action box: the action is skipped

// What ended a WaitWithCancel.
inline constexpr int WAIT_TIME_RAN_OUT = 0;
inline constexpr int WAIT_CANCELLED = 1;  // StopFlag, or ShutdownFlag when honoured

// Box texts are built in 2048 bytes: at most 2047 characters.
inline constexpr int kBoxTextLimit = 2047;
// CopyLineChecked's destination buffer.
inline constexpr int kCheckedLineBuffer = 8135;

// The error question: BOX_ABORT after ABORT (which stops the run), else
// BOX_GO_ON.
[[nodiscard]] int ShowErrorBox(RunSettings& settings, const std::string& text);
// The question before a risky action: BOX_ABORT after ABORT (skip the
// action), else BOX_GO_ON (go ahead). While StopFlag is set it answers
// BOX_ABORT at once.
[[nodiscard]] int ConfirmActionBox(RunSettings& settings, const std::string& text);
// In prompt mode asks whether a location is a folder (mode 1) or a file
// (mode 2); a mode of 1 or 2 stays as it is. original: 1 ORIGINAL, 0 COPY.
void AskFolderOrFile(int original, std::atomic<int>* mode, const std::string& location);
// Copies a text shorter than 8135 characters into dest: RESULT_OK; a longer
// text is reported and dest left as it was: RESULT_FAILED.
[[nodiscard]] int CopyLineChecked(RunSettings& settings, std::string& dest, const std::string& text);
// Waits minutes and seconds in steps of 100 ms on the system clock:
// WAIT_CANCELLED when StopFlag (or ShutdownFlag, when honoured) ended the
// wait, WAIT_TIME_RAN_OUT when the time ran out.
int WaitWithCancel(int minutes, int seconds, int honourShutdown);

// The report pattern: the text into status line 1, logged
// with PostLogMessage and announced with WM_STATUS_CHANGED (posted before
// the log line when postFirst is true). A box, where one follows, is the
// caller's.
void ReportStatus(RunSettings& settings, const std::string& text, bool postFirst = false);
