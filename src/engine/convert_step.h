// The conversion step of the compare pass, through the file-pair routine.
#pragma once

struct ListingItem;
struct RunSettings;

// At the set-up of every pass: the file-pair routine's verification flag is
// cleared.
void ResetFilePairState();

// For every item after the filters, in both passes: converts an ORIGINAL
// file whose conversion is on (compare pass only) and sets the detail line
// of the walked side. kItemGoOn, or -6 after ABORT to the conversion error.
int ConversionStep(RunSettings& settings, const ListingItem& item);
