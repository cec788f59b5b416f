// The engine routine: one call runs one pass. Its phases, in order: the
// set-up of the pass, the two locations, the listings of both sides with
// the list-only requests, and the walk of the SourceSide listing, whose
// every item passes the manifest check, the resume step, the filters, the
// conversion step, the search with its decision and action, and the report.
#pragma once

#include <string>

#include "engine/engine_state.h"

struct RunSettings;

// The parameter is the address of g_pSettings. Returns RUN_OK after a
// complete pass, RUN_LINE_TOO_LONG, RUN_FATAL, RUN_STOPPED (stopped or
// refused), or RUN_LIST_ONLY after a list-only request. The run buffers and the pass's files stay
// for FreeRunBuffers.
RunResult RunCompareEngine(RunSettings** ppSettings);

// The per-pass state that the set-up of every pass starts from, before its
// first way out: the time of an unreadable date, the list-only request
// served, the filter copies, the listed flags, the low-space warning, the
// summary code and suffix of the pass, the work-file paths and FtpJobTemplate,
// the run and item flags, the verification flag, the compensation offers,
// the resume copy, the ADD-criteria folder table and the walk, listing,
// manifest and search state.
void ResetPassState(RunSettings& settings);

// The phases after the set-up, each returning RUN_OK to go on or the pass's
// result. The locations: parsing, connection tests, modes, wildcard and
// existence checks, a missing COPY root created.
[[nodiscard]] RunResult SettleLocations(RunSettings& settings);
// The listings, the list-only requests, reading both listings, the walk.
[[nodiscard]] RunResult ListAndWalk(RunSettings& settings);
// At the set-up of every pass: what the listings of the pass before found
// is forgotten as a whole, and in the compare pass also the root folders
// that an earlier compare pass listed (for its prune pass to check).
void ResetListingState(bool prunePass);

// Parses one side's location text by its kind into host, location and
// ftpPath. RESULT_OK; or RESULT_FAILED when an FTP or http location is
// refused (it does not begin with its prefix, its host carries a user name
// or password, or it is no host name or address with an optional port):
// refusal then holds the report, which names neither the login nor the
// text before an '@'.
[[nodiscard]] int ParseSideLocation(PassSide& side, const std::string& sideName, std::string& refusal);

// The report pattern: the text into status line 1, logged, WM_STATUS_CHANGED.
void Report(RunSettings& settings, const std::string& text);
// The same after both side status lines were emptied.
void ReportClearingSides(RunSettings& settings, const std::string& text);
// Runs `cd "folder"` for its exit status alone: true when it is 0. A path
// that cannot stand quoted in a command line is no folder.
bool FolderExists(const std::string& folder);
