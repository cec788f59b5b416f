// The search of an item in the TargetSide listing, with the compare
// decisions and the item actions that it leads to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/dir_listing.h"

struct ListingItem;
struct RunSettings;

// The TargetSide line under examination. Rebuilt for every line; after the
// search it describes the last line examined, which the decisions read.
struct TargetEntry {
    std::string targetLine;              // the cleaned entry line
    std::string targetLineKey;           // columns 0-37 of the line
    std::string targetFolder;            // of the latest folder header, ending with "\"
    std::string targetFullPath;          // targetFolder + the entry's name
    int targetIsFolder = 0;              // 1 for a "<DIR>" entry
    std::int64_t targetSize = kSizeNotRead;  // size column; 0 for a folder
    std::int64_t targetTime = 0;         // ParseDirListingTime of the line
    std::string targetRelativePath;      // targetFullPath below the TargetSide root
    std::string targetRelativeFolder;    // targetFolder below the root
    std::string targetRelativeItemPath;  // targetRelativeFolder + name
    std::string targetKey;               // targetLine with "/dttmsize", else targetRelativePath
    std::int64_t sizeDifference = 0;     // item size minus targetSize, for a file item
};
extern TargetEntry g_targetEntry;

// Where a scan of the TargetSide listing stands: offset, row tally and CR tally.
struct ScanMark {
    std::size_t position = 0;
    std::int64_t row = 1;
    std::int64_t crTally = 0;
};

// The scan's state, kept for the whole pass unless marked per item.
struct SearchState {
    std::size_t scanPosition = 0;   // where the next TargetSide line begins
    std::int64_t scanRow = 1;       // grows by scanCrTally at every line read
    std::int64_t scanCrTally = 0;   // CR characters skipped since the last rewind
    int scanFolderNumber = 0;       // folder headers passed since the last rewind or jump
    ScanMark lineStart;             // the start of the line being examined
    ScanMark startMark;             // the latest header at which the shallow scan set its start
    ScanMark tagMark;               // startMark when a folder was tagged
    int taggedFolder = 0;           // header number tagged for the current SourceSide folder; 0 none
    int tagMarkFolder = 0;          // header number at which tagMark was taken
    int jumpRequest = 0;            // 1: go back to a mark before the next line
    std::size_t lastMatchPosition = 0;
    int matchSeen = 0;              // 1 after a match, 0 after not found
    int atLastMatch = 0;
    int returnCount = 0;            // times the scan stood at lastMatchPosition
    int restartCount = 0;           // per item: shallow restarts
    int wrapCount = 0;              // per item: runs past the end of the listing
    int wrapped = 0;                // per item: 1 after a wrap; the next restart goes to the top
    int tagPassCount = 0;           // per item: untagged passes over header tagMarkFolder
    int folderNumberAtTop = 0;      // scanFolderNumber at the top of the current turn
    std::string copyFreeText;       // the digits of the first " Dir(s) " line of the pass
    // Per item: where the entries begin that an UPDATE decision has already
    // dealt with. The listing is not read again after an action, so a scan
    // that comes round to such an entry once more passes it over.
    std::vector<std::size_t> decidedEntries;
};
extern SearchState g_searchState;

// At the set-up of every pass: the search state takes its start values.
void ResetSearchState();

// The TargetSide listing was read again: the lines the search found in it
// are found afresh.
void ForgetListedLines();

// The walk met a folder header of the SourceSide listing: a new folder began.
void OnSourceFolderHeader();

// At every item of the walk, before its manifest check: the per-item state
// of the search and of the decisions is cleared.
void ResetItemSearchState();

// The rest of the item's processing up to its report: the skips before the
// search, the ADD-criteria folders, the scan of the TargetSide listing, the
// decision and the action. kItemSkip (skipped before the search: no
// report), kItemGoOn (the item goes to its report), or -1, -6, -7 (the pass
// ends).
[[nodiscard]] int SearchItem(RunSettings& settings, ListingItem& item);

// The entry under examination has been dealt with by an UPDATE decision
// (asked, done or declined): this item's search passes it over from now on.
void MarkEntryDecided();

// The free bytes that a " Dir(s) " line names: its digits from " Dir(s) "
// on, read as a 64-bit count (the largest count when they overflow it);
// SPACE_UNKNOWN (core/shell_ops.h) when the line names no figure.
std::int64_t FreeBytesOfDirsLine(const std::string& line);
