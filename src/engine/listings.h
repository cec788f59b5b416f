// What the listings of a pass tell the walk about its items.
#pragma once

struct ListingItem;
struct RunSettings;

// True for an item that the pass neither compares nor touches: what an
// interrupted copy left (the COPY's are removed before the walk), the
// system's own folders and files on either side, a COPY item that stands
// for a case twin of the ORIGINAL left out, and an item at or below a
// place that the searched listing could not see.
bool LeaveAlone(RunSettings& settings, const ListingItem& item);
