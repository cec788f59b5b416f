// The compare decisions and the time comparison with its compensation offers.
#pragma once

// At the set-up of every pass: every compensation offer is armed again.
void ResetCompensationOffers();
