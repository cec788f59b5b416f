// Large buffers as anonymous mappings: their pages are fresh zeros, and cost
// memory only where they are written.
#pragma once

#include <cstddef>

namespace plat {

// size bytes of zeros (at least one page); nullptr when the system has none.
char* MapZeroedBytes(std::size_t size);
void UnmapBytes(char* bytes, std::size_t size);
// Makes every byte of a mapping 0 again. Pages written are given back (the
// next write to one maps a fresh zero page), so the cost follows the part
// of the mapping that was used, not its size.
void ZeroMappedBytes(char* bytes, std::size_t size);

}  // namespace plat
