// The questions that the run thread asks the user, the report pattern, the
// checked line copy and the cancellable wait, with the global stop flags.
#pragma once

#include <atomic>
#include <string>

struct RunSettings;

// 1 = a stop of the run has been asked for.
extern std::atomic<int> StopFlag;
// 1 = the stop was raised by ABORT in an error box (the End button's second
// press withdraws only a stop that the button itself asked for).
extern std::atomic<int> AbortStopFlag;
// The end signal of the transfer progress monitor.
extern std::atomic<int> ShutdownFlag;
// Scratch text of the run thread in which a report is formatted.
extern std::string g_reportText;

// Box texts are built in 2048 bytes: at most 2047 characters.
inline constexpr int kBoxTextLimit = 2047;
// CopyLineChecked's destination buffer.
inline constexpr int kCheckedLineBuffer = 8135;

// The error question: -1 after ABORT (which stops the run), else 0.
int ShowErrorBox(RunSettings& settings, const std::string& text);
// The question before a risky action: -1 after ABORT (skip the action),
// else 0 (go ahead). While StopFlag is set it answers -1 at once.
int ConfirmActionBox(RunSettings& settings, const std::string& text);
// In prompt mode asks whether a location is a folder (mode 1) or a file
// (mode 2); a mode of 1 or 2 stays as it is. original: 1 ORIGINAL, 0 COPY.
void AskFolderOrFile(int original, std::atomic<int>* mode, const std::string& location);
// Copies a text shorter than 8135 characters into dest: 0; a longer text is
// reported and dest left as it was: -1.
int CopyLineChecked(RunSettings& settings, std::string& dest, const std::string& text);
// Waits minutes and seconds in steps of 100 ms on the system clock: 1 when
// StopFlag (or ShutdownFlag, when honoured) ended the wait, 0 when the time
// ran out.
int WaitWithCancel(int minutes, int seconds, int honourShutdown);

// The report pattern: the text into status line 1, logged
// with PostLogMessage and announced with WM_STATUS_CHANGED (posted before
// the log line when postFirst is true). A box, where one follows, is the
// caller's.
void ReportStatus(RunSettings& settings, const std::string& text, bool postFirst = false);
