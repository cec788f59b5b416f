// The two side status lines of a pass as the engine and the routines below
// it (the file conversions among them) address them, and the percentage
// that a progress line shows. The engine chooses which status line is which
// at the set-up of every pass.
#pragma once

#include <cstdint>
#include <string>

#include "core/settings.h"

// One of the two side status lines (2 carries the ORIGINAL's details, 3 the
// COPY's), written through the settings' status lock.
struct StatusLineRef {
    int number = 2;
    void Set(RunSettings& settings, const std::string& text) const { settings.SetStatusLine(number, text); }
    void Clear(RunSettings& settings) const { settings.SetStatusLine(number, std::string()); }
    std::string Get(const RunSettings& settings) const { return settings.StatusLine(number); }
};
// The detail line of the walked side and the progress line of the searched
// side: status lines 2 and 3 in the compare pass, 3 and 2 in the prune pass;
// sourceStatusLine and targetStatusLine, members of the core's record
// (core/core_state.h).

// percent = part x 100 / whole in 64 bits; 0 when whole is not above 0 or
// part is below 0 (an unknown or empty figure never divides by zero).
int PercentOf(std::int64_t part, std::int64_t whole);
