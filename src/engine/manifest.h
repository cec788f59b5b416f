// The manifest list: built and sorted before the walk, checked for every
// item, compared with its hits at the end of the pass; and the translation
// list that every match of the compare pass adds a line to.
#pragma once

#include <string>

#include "engine/engine_state.h"

struct ListingItem;
struct RunSettings;

// The counters of a pass: the entries written to the unsorted list, the
// items that the list let through, and 1 once an item was let through:
// manifestTotal, manifestHits and manifestHitSeen, members of the pass's
// record (engine/engine_state.h).

// At the set-up of every pass: the manifest counters start from 0.
void ResetManifestState();

// Cuts the entries out of the raw manifest (manifestPath) by the delimiter
// file (delimiterPath) and writes them, one per line, to the unsorted list:
// RESULT_OK; RESULT_FAILED after its report and box; RUN_STOPPED when
// StopFlag was raised.
[[nodiscard]] int BuildManifest(RunSettings& settings, const std::string& unsortedPath);

// After both listings were read. Without a manifest in use nothing
// happens: RUN_OK. With one, builds, sorts and loads the list: RUN_OK, or
// RUN_FATAL (the pass ends) after "PROCESSING OF MANIFEST LIST: %s
// FAILED!", after the report of a sort that failed, or after the report of
// a sorted list that cannot be loaded.
[[nodiscard]] RunResult ManifestStep(RunSettings& settings);

// For every item of the walk: kItemGoOn when no manifest is in use or the
// list names the item, kItemSkip when it does not.
[[nodiscard]] int ManifestCheck(RunSettings& settings, const ListingItem& item);

// Called by the end of the pass: the -5 summary code or the count warnings.
void ManifestEndOfPassCheck(RunSettings& settings);

// Called by the MATCH decision outside the prune pass: appends
// "SRC: %s, TAR: %s\n" to the translation list (g_passFiles.translationList)
// and logs it. RUN_OK, or RUN_FATAL after ABORT to one of its error boxes.
// While every question answers itself the lines are gathered and written a
// piece at a time (FlushTranslationList writes the rest).
[[nodiscard]] RunResult WriteTranslationLine(RunSettings& settings, const std::string& sourcePath,
                                             const std::string& targetPath);

// Writes the lines gathered and not yet written, before the pass's files
// close: RUN_OK, or RUN_FATAL after ABORT to one of the error boxes of a
// line.
[[nodiscard]] RunResult FlushTranslationList(RunSettings& settings);
