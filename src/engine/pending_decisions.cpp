// Provisional: replaced by the compare decisions and time comparison phase,
// whose engineer deletes this file. Until then there are no compensation
// offers to arm.
#include "engine/decisions.h"

void ResetCompensationOffers() {}
