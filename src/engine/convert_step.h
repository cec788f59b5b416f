// The conversion step of the compare pass, through the file-pair routine.
#pragma once

#include <string>

struct ListingItem;
struct RunSettings;

// At the set-up of every pass: the file-pair routine's verification flag is
// cleared; at the set-up of a compare pass, also the pairs it remembers as
// identical (see file_pair.cpp).
void ResetFilePairState(bool prunePass);

// For every item after the filters, in both passes: converts an ORIGINAL
// file whose conversion is on (compare pass only) and sets the detail line
// of the walked side. kItemGoOn, or -6 after ABORT to the conversion error.
[[nodiscard]] int ConversionStep(RunSettings& settings, const ListingItem& item);

// In the prune pass, for a COPY item: the ORIGINAL file that a conversion
// which is on makes it from (the item is that conversion's output, or a
// span file of it), when that file exists; else empty. Such an output is
// kept in the COPY.
std::string ConversionSourceOf(const RunSettings& settings, const ListingItem& item);
