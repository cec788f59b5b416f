// The search of an item in the TargetSide listing, with the compare
// decisions and the item actions that it leads to.
#pragma once

struct ListingItem;
struct RunSettings;

// At the set-up of every pass: the search state takes its start values.
void ResetSearchState();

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
int SearchItem(RunSettings& settings, ListingItem& item);
