// The item filters (the six include and exclude lists, whose lower-case
// copies the set-up prepares in g_passFilters) and the file-size limit.
#pragma once

struct ListingItem;
struct RunSettings;

// For every item that the manifest let through: sets g_itemSkipFlags and
// reports why. kItemGoOn (a marked item goes on to be dropped where the
// search begins), kItemSkip (over the size limit: the next line at once),
// or RUN_STOPPED (StopFlag, or ABORT to the size-limit box).
[[nodiscard]] int FilterItem(RunSettings& settings, const ListingItem& item);
