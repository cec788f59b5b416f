// The three actions that change the COPY: ADD, UPDATE and PRUNE, with the
// recycle folder as the backup of everything that is pruned or replaced;
// and the table of the COPY folders that ADD created in the current pass,
// whose items are added without a search.
//
// All of this runs on the pass's run thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine_state.h"

struct RunSettings;

// What an action tells its caller.
using ItemActionResult = int;
// Done; for AddItem also: a failure was reported and the user let the run go on.
inline constexpr ItemActionResult ACTION_DONE = 0;
// Failed: not enough disk space, a failure reported by an error box, or
// with "/force_cut" the first failure of a move or copy (not reported, may
// be retried).
inline constexpr ItemActionResult ACTION_FAILED = -1;
// Refused: the item is a drive root or the COPY root, its path makes a ".."
// step, or (PruneItem) pruning is off because the recycle folder is paused.
inline constexpr ItemActionResult ACTION_REFUSED = -2;
// The user chose ABORT in a box of the action: the pass ends.
inline constexpr ItemActionResult ACTION_ABORT = -6;

// Moves a COPY file or folder into the recycle folder, below
// "<letter> Drive" (an item of the same path already there is replaced). On
// an FTP COPY nothing can be pruned: the attempt is logged and reported as
// not done. unusedLocation is not read. The budgets are the caller's free
// bytes of the recycle folder's drive and of the COPY drive.
[[nodiscard]] ItemActionResult PruneItem(RunSettings& settings, const FtpJobTemplateRecord& ftpTemplate, int isFolder,
                           const std::string& path, const std::string& unusedLocation, std::int64_t size,
                           std::int64_t& recycleBudget, std::int64_t& copyBudget);

// Replaces a COPY file by its ORIGINAL. Locally the ORIGINAL is first
// copied whole into a temporary file beside the COPY file; only then is the
// old COPY file moved into the recycle folder and the new one put in its
// place, so the COPY file is never missing and a failed copy leaves it as
// it was. retry is 1 for the retry after a forced unlock.
[[nodiscard]] ItemActionResult UpdateItem(RunSettings& settings, const FtpJobTemplateRecord& ftpTemplate,
                            const std::string& originalPath, const std::string& copyPath, std::int64_t originalSize,
                            std::int64_t copySize, std::int64_t sizeDifference, std::int64_t& copyBudget,
                            std::int64_t& recycleBudget, int retry);

// Puts a new version of a COPY file, made whole in a file of the reserved
// temporary form beside it (a completed file, a conversion output), in
// its place: the old file there, when there is one, goes into the recycle
// folder first, with the reports of UPDATE (updateReports) or of PRUNE;
// then the new one is renamed into its place. When the old file cannot be
// kept, or the new one cannot be put there, the temporary file is removed
// and the old file stays as it was. 0 in place, -1 failed, -6 ABORT in a
// box of the recycling.
[[nodiscard]] ItemActionResult PutNewVersionInPlace(RunSettings& settings, const std::string& temporary, const std::string& copyPath,
                                      bool updateReports);

// Creates a missing COPY folder, or copies a missing file into the COPY
// (a file found there after all is first moved into the recycle folder, as
// UPDATE does). A folder that ADD made is memorised under folderKey (the
// item's relativeItemPath for a folder, its relativeFolder for a file).
[[nodiscard]] ItemActionResult AddItem(RunSettings& settings, const FtpJobTemplateRecord& ftpTemplate, int isFolder,
                         const std::string& originalPath, const std::string& copyPath, const std::string& folderKey,
                         std::int64_t size, std::int64_t& copyBudget);

// The innermost live entry of AddCriteriaFolderTable that contains the
// relative folder (nullptr: none given), or -1; also left in addFolderHit.
int FindAddCriteriaFolder(RunSettings& settings, const std::string* folder);
// Frees an entry (a negative index does nothing); addFolderTop then moves
// down past every free entry at the top.
void ReleaseAddCriteriaFolder(RunSettings& settings, int index);

// The last folder that AddItem or PruneItem made sure of (a COPY folder or
// a folder inside the recycle folder), so that the next item in the same
// folder does not ask again. Forgotten at the start of every pass and after
// every purge of the recycle folder; the start of a pass also forgets the
// space budget of a COPY folder on a file system of its own. The name,
// lastCreatedFolder, is a member of the pass's record (engine/engine_state.h).
void ForgetLastCreatedFolder();

// At the start of a run (its compare pass): the run has not yet said that
// the COPY's or the ORIGINAL's file system keeps no file modes (it says each once).
void ForgetModesNote();

// Whether a free-space budget, after amount more bytes, comes near the
// low-space minimum (within a cushion of 64 MB): the free space is then
// read again before going on. False for a budget that is not known.
bool SpaceNearMinimum(std::int64_t budget, std::int64_t minimum, std::int64_t amount);
