// Provisional: replaced by the resume file phase, whose engineer deletes
// this file. Until then no checkpoint is written and nothing is resumed.
#include "engine/dir_listing.h"
#include "engine/engine_state.h"
#include "engine/resume.h"

void ResetResumeState(RunSettings&) {}

int ResumeStep(RunSettings&, const ListingItem&) { return kItemGoOn; }

bool ResumeSeeking(const RunSettings&) { return false; }

int ResumeEndOfPassCheck(RunSettings&) { return 0; }
