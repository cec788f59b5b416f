// Provisional: replaced by the conversion step and file-pair routine phase,
// whose engineer deletes this file. Until then nothing is converted; only
// the walked side's detail line is set as the step sets it for every item.
#include "engine/convert_step.h"
#include "engine/dir_listing.h"
#include "engine/engine_state.h"

void ResetFilePairState() {}

int ConversionStep(RunSettings& settings, const ListingItem& item) {
    sourceStatusLine.Set(settings, settings.dtTmSize ? item.lineKey : std::string("BINARY CHK ONLY"));
    return kItemGoOn;
}
