// The walk of the SourceSide listing, the heart of a pass: one turn per
// line, and each item through the manifest check, the resume step, the
// filters, the conversion step, the search with its decision and action,
// and the report.
#pragma once

#include "engine/engine_state.h"

struct RunSettings;

// The item loop over the listing read into its buffer. Returns the pass's
// result: the end of the pass after the last line, or the result of the
// step that ended it early (RUN_LINE_TOO_LONG, RUN_FATAL, RUN_STOPPED).
[[nodiscard]] RunResult WalkSourceListing(RunSettings& settings);
