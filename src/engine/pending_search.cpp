// Provisional: replaced by the item search phase (with the compare
// decisions and the item actions that it calls), whose engineer deletes
// this file. Until then no item is searched, decided or acted on: every
// item goes to its report with no flag set.
#include "engine/dir_listing.h"
#include "engine/engine_state.h"
#include "engine/search.h"

void ResetSearchState() {}

void OnSourceFolderHeader() {}

void ResetItemSearchState() {}

int SearchItem(RunSettings&, ListingItem&) { return kItemGoOn; }
