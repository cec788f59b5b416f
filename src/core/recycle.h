// The recycle folder below the log folder: PRUNE and UPDATE move items into
// it instead of deleting them. Created at start-up, emptied only on request.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "core/log_folder.h"

struct LogState;
struct RunSettings;

inline constexpr const char* kRecycleFolderName = "TarvenholmRecycleFolder";

// The recycle folder, set by start-up from /log_path= (the log folder and
// the pause of logging and pruning: core/log_folder.h): g_recycleFolder, and
// g_recyclePurgeCount, which counts the purges that reached the folder, so
// that whoever remembers a folder inside it can tell that the folder may be
// gone. Both are members of the core's record (core/core_state.h).

// The last step of StartLogSession: creates the recycle folder (and the log
// folder with it) and logs the result; a failure turns logging and pruning
// off.
void CreateRecycleFolderAtStart(RunSettings& settings, LogState& log);

// What PurgeRecycleFolder answers when it refuses the folder.
inline constexpr int PURGE_REFUSED = 1;
// Empties the recycle folder and creates it again: PURGE_REFUSED (nothing
// done), else the exit code of the creation (0 = the folder exists again).
// Only a folder whose last part is "TarvenholmRecycleFolder", and that is
// not a symbolic link, is emptied.
[[nodiscard]] int PurgeRecycleFolder(const std::string& folder);

// Windows path text with "." and ".." steps resolved and separators made
// single '\' (a drive root keeps its '\'; ".." never climbs above a root).
std::string NormaliseFolderPath(const std::string& path);

// Moves an item to its place in the recycle folder (the move is given: it
// returns its exit code) so that the place holds the item itself, whatever
// kind of item an older version there was: an older folder where a file
// goes (a move would put the file inside it) or an older file where a
// folder goes (a move would fail) is set aside first and removed once the
// item stands in its place; when the move fails it comes back. The move's
// exit code, or the error of setting the older version aside.
[[nodiscard]] int MoveToRecyclePlace(const std::string& target, bool isFolder, const std::function<int()>& move);
