// The log folder (also the folder of every work file, and the parent of the
// recycle folder), set by start-up from /log_path=, and the pause of logging
// and pruning that the log writer, the item actions and the dialog share.
#pragma once

#include <atomic>
#include <string>

extern std::string g_logFolder;
// 1 = logging and pruning are off.
extern std::atomic<int> g_loggingPaused;
