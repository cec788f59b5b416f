// Provisional: replaced by the item filters and size limit phase, whose
// engineer deletes this file. Until then every item passes.
#include "engine/dir_listing.h"
#include "engine/engine_state.h"
#include "engine/filters.h"

int FilterItem(RunSettings&, const ListingItem&) { return kItemGoOn; }
