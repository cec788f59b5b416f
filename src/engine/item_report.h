// The report line of an item, the summary codes, and the end of the pass.
#pragma once

#include <cstddef>

#include "engine/engine_state.h"

struct ListingItem;
struct RunSettings;

// After the search of every item that reached it: the report line, the
// summary code and the box. kItemGoOn, or RUN_STOPPED after ABORT to the
// box.
[[nodiscard]] int ReportItem(RunSettings& settings, const ListingItem& item);

// The pass's summary code from the run flags as
// they stand (also for a failure that is no item's, such as a listing left
// incomplete).
void SetSummaryCode(const RunSettings& settings, bool prunePass);

// True for a summary code that tells of a failed ADD, UPDATE or PRUNE.
bool IsFailureSummaryCode(int code);

// When the walk has used up the SourceSide listing: the existence checks,
// the manifest and resume checks, the final progress values. RUN_OK, or
// RUN_FATAL.
[[nodiscard]] RunResult EndOfPass(RunSettings& settings);

// Where the scan of the TargetSide listing stands (a byte offset into it):
// the search keeps it up to date, the end of the pass shows it as the
// progress of the searched side: g_targetScanPosition, a member of the pass's
// record (engine/engine_state.h).
