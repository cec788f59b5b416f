// Provisional: replaced by the manifest list, delimiter file and translation
// list phase, whose engineer deletes this file. Until then no manifest list
// is built or checked and no translation line is written.
#include "engine/dir_listing.h"
#include "engine/engine_state.h"
#include "engine/manifest.h"

void ResetManifestState() {}

int ManifestStep(RunSettings&) { return 0; }

int ManifestCheck(RunSettings&, const ListingItem&) { return kItemGoOn; }

void ManifestEndOfPassCheck(RunSettings&) {}

int WriteTranslationLine(RunSettings&, const std::string&, const std::string&) { return 0; }
