// Provisional: replaced by the item report and end of the pass phase, whose
// engineer deletes this file. Until then no item is reported, the summary
// codes stay 0, and the end of the pass returns the pass's result as it
// stands (0).
#include "engine/dir_listing.h"
#include "engine/engine_state.h"
#include "engine/item_report.h"

int ReportItem(RunSettings&, const ListingItem&) { return kItemGoOn; }

int EndOfPass(RunSettings&) { return RUN_OK; }
