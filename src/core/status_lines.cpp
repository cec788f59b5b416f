/*
 * Computes a progress line's percentage in 64 bits, never overflowing and never dividing by zero.
 */
#include "core/status_lines.h"


int PercentOf(std::int64_t part, std::int64_t whole) {
    if (whole <= 0 || part < 0) return 0;
    constexpr std::int64_t kLargest = INT64_MAX / 100;
    if (part <= kLargest) return static_cast<int>((part * 100) / whole);
    // Past kLargest, part x 100 would overflow, so whole is divided by 100 instead (by 1 when
    // whole is below 100).
    return static_cast<int>(part / (whole / 100 > 0 ? whole / 100 : 1));
}
