// The resume file: the checkpoint that the compare pass keeps of the item
// it has reached and the skip of a resumed run up to the stored item. (The backup of
// the resume file at the start of every pass belongs to the engine's set-up.)
#pragma once

#include <string>

#include "engine/engine_state.h"

struct ListingItem;
struct RunSettings;

// The resume state of a pass: 1 while this pass resumes (the working copy
// of "/resume", cleared with it), 1 once the resume file has been read, and
// the stored item's path (empty until it is read): resumeActive, resumeRead
// and resumeItem, members of the pass's record (engine/engine_state.h).

// At the set-up of every pass: the working copy of "/resume" is taken and
// the stored item is not yet read.
void ResetResumeState(RunSettings& settings);

// The compare pass has walked its whole listing: the checkpoint says so
// (an empty resume item), and the next resumed run starts at the beginning.
void ResumeWalkCompleted();

// How many items this pass skipped while it sought the resume item.
int ResumeSkippedItems();

// For every item of the compare pass, after the manifest check: reads the
// resume file once, meets the stored item or writes the checkpoint.
// kItemGoOn; the skip of a resumed item is carried out where the search
// begins (ResumeSeeking). The first checkpoint of a pass is written at
// once, later ones at most every tenth of a second (of the run's clock),
// on a thread of their own while the walk goes on; the item in between
// waits as the pending checkpoint.
[[nodiscard]] int ResumeStep(RunSettings& settings, const ListingItem& item);

// Writes the pending checkpoint, if any, once the checkpoints handed over
// are written: called when the walk of a pass has ended, however it ended,
// so that the resume file holds the last item reached as it would had
// every checkpoint been written.
void FlushResumeCheckpoint();

// Returns once the checkpoints made so far are in the resume file (for a
// look at the file while the walk runs).
void SettleResumeCheckpoint();

// True while "/resume" is on and the stored item has not been reached: the
// search drops the item and the conversion step leaves it out.
bool ResumeSeeking(const RunSettings& settings);

// Called by the end of the pass: the RESUME ERROR report when the stored
// item was never met. RUN_OK, or RUN_FATAL after ABORT.
[[nodiscard]] RunResult ResumeEndOfPassCheck(RunSettings& settings);
