// The log folder (also the folder of every work file, and the parent of the
// recycle folder), set by start-up from /log_path=, and the pause of logging
// and pruning that the log writer, the item actions and the dialog share.
#pragma once

#include "core/core_state.h"

// g_logFolder, and g_loggingPaused (1 = logging and pruning are off):
// members of the core's record (core/core_state.h).
