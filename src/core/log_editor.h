// The editor windows that show the log files, and the list-only append of a
// file to the current log file (close the log, append with "type", reopen).
#pragma once

#include <string>

struct LogState;
struct RunSettings;

// The prefix of the command that opens a file in the editor.
inline constexpr const char* kEditorWindowPrefix = "start \"Command Window - Tarvenholm\" ";

// The part of a path after its last '\' (result 0), or the whole path when
// it has none (result 1).
int FileNamePart(const std::string& path, std::string& part);

// The command line that opens a file in an editor: the prefix, then the
// editor and the file, each in double quotes, separated by a blank. Empty
// when either text holds a double quote (it could not stand quoted).
std::string EditorOpenCommand(const std::string& editor, const std::string& file);

// Runs a command that shows a file in an editor. When no editor could show
// it, the notice that says why and where the file is goes into *unshown
// (it is logged as every notice is), for the caller to show; without
// unshown it is told as every notice is. Returns the interpreter's exit code.
int RunEditorCommand(const std::string& command, std::string* unshown = nullptr);

// Shows the current log file in the log's editor; the notice of a file that
// no editor could show as RunEditorCommand.
void OpenLogInEditor(LogState& log, std::string* unshown = nullptr);
// Closes the editor windows of log files that are no longer among the newest
// `logOpen`; with all 1, the windows of every file still shown.
void CloseOldLogWindows(RunSettings& settings, LogState& log, int all);
// Turns logging off, closes the log file and its editor window.
void StopLoggingAndCloseLog(LogState& log);
// Reopens the log file (without emptying it), turns logging on again and
// shows the file in the editor.
void ResumeLoggingAndOpenLog(LogState& log);
// The close-append-reopen sequence, on the run thread.
void AppendFileToLog(const std::string& file);
