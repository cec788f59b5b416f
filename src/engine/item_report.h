// The report line of an item, the summary codes, and the end of the pass.
#pragma once

struct ListingItem;
struct RunSettings;

// After the search of every item that reached it: the report line, the
// summary code and the box. kItemGoOn, or -7 after ABORT to the box.
int ReportItem(RunSettings& settings, const ListingItem& item);

// When the walk has used up the SourceSide listing: the existence checks,
// the manifest and resume checks, the final progress values. 0, or -6.
int EndOfPass(RunSettings& settings);
