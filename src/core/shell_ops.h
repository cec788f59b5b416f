// File operations through the command interpreter, folder creation, the
// free space of a drive and the disk-space guards of the copying actions.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/core_state.h"
#include "core/results.h"

struct RunSettings;

// 1 after the low-space warning has been shown; cleared by WarnDiskSpace
// with the code 0 and at the start of every pass: g_lowSpaceWarningFlag, a
// member of the core's record (core/core_state.h).

// Runs one command line through the command interpreter (plat::RunCommand)
// and returns its exit code. Every command line of the log, the recycle
// folder and the shell operations goes through here. What the command
// writes to its error output goes into the log (one line each), unless the
// caller keeps it with a plat::ErrorOutputCapture of its own.
int RunShellCommand(const std::string& line);
// What a command said on its error output, which its caller kept with a
// plat::ErrorOutputCapture, put into the log one line each (empty lines
// left out), as RunShellCommand does with what it does not keep.
void LogCommandErrorOutput(std::string_view said);
// Replaces the interpreter that RunShellCommand uses (tests watch the command
// lines this way); an empty function restores plat::RunCommand.
using ShellCommandRunner = std::function<int(const std::string& line)>;
void SetShellCommandRunner(ShellCommandRunner runner);

// False for a text that cannot stand between double quotes in a command
// line (it holds a double quote, a line break or a NUL): such a path could
// change what the command does, so no command is built with it.
bool QuotableInCommand(const std::string& text);

// The exit code a shell operation gives when it refuses a path that cannot
// be quoted.
inline constexpr int kRefusedCommand = 1;

// "if exist "src" move /Y "src" "dst"": the command's exit code.
int MoveWithShell(const std::string& source, const std::string& destination);
// "if exist "p" attrib -r -a -s -h "p"" (with " /s" when recursive is not 0).
int ClearAttributesWithShell(int recursive, const std::string& path);
// Clears the attributes and logs the outcome: 1 unlocked, 0 not.
int UnlockItem(RunSettings& settings, int recursive, const std::string& path);

// What CreateFolderTree gives.
inline constexpr int FOLDER_MADE = 0;
inline constexpr int FOLDER_THERE = 1;  // the folder exists already
inline constexpr int FOLDER_NOT_MADE = RESULT_FAILED;

// Creates a folder and any missing parents: FOLDER_MADE, FOLDER_THERE, or
// FOLDER_NOT_MADE (reported; also when a file of that name is in the way).
int CreateFolderTree(const std::string& path);

// The space of a drive that cannot be known.
inline constexpr std::int64_t SPACE_UNKNOWN = -1;

// Free (free not 0) or total bytes of the file system that holds a path
// (a disk mounted below a drive's folder is a file system of its own), or
// SPACE_UNKNOWN (no drive letter, a drive that is not mapped, a failed
// query). A path without a drive is on the current
// folder's drive; a folder still to be made counts on the file system of
// the nearest folder above it.
std::int64_t GetDriveSpace(const std::string& path, int free);

// What DeductSpaceBudget and WarnDiskSpace give.
inline constexpr int SPACE_ENOUGH = 0;
inline constexpr int SPACE_LOW = -1;    // below the minimum afterwards
inline constexpr int SPACE_SHORT = -2;  // not enough: the budget is left as it was
inline constexpr int SPACE_ABORT = -3;  // WarnDiskSpace only: ABORT was chosen in its box

// Takes a size off a free-space budget: SPACE_ENOUGH, SPACE_LOW or
// SPACE_SHORT. A budget below 0 is unknown space: the item passes
// (SPACE_ENOUGH) and the budget stays.
int DeductSpaceBudget(std::int64_t minimum, const std::string& path, std::int64_t size, std::int64_t* budget);
// Warns for a code of DeductSpaceBudget: SPACE_ABORT after ABORT, else the
// code.
int WarnDiskSpace(RunSettings& settings, int code, const std::string& path, std::int64_t size,
                  const std::int64_t* budget);
