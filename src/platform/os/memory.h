// Large buffers as anonymous mappings: their pages are fresh zeros, and cost
// memory only where they are written.
#pragma once

#include <cstddef>
#include <string>

namespace plat {

// Under an address-space limit (ulimit -v) every thread takes its memory
// from the one heap of the process. The C library would otherwise reserve
// 64 MiB of address space for the heap of each thread, and a thread that
// cannot have that gets a page of its own for each allocation, so that a
// limit of a few hundred MiB runs out after some thousand small strings.
// Called once, before any thread is started; without a limit it does
// nothing.
void FitHeapToAddressSpace();
// The address-space limit (ulimit -v) in KiB, 0 when there is none; asks
// for no memory, so that it can be told when there is none left.
unsigned long long AddressSpaceLimitKiB();

// The bytes of address space that the process has mapped now, as an
// address-space limit counts them (/proc/self/statm); 0 when that cannot be
// read. It asks for no memory.
unsigned long long AddressSpaceInUse();

// The system's words for memory it refused, with the limit of address space
// where there is one: "Cannot allocate memory (limit of address space:
// 183105 KiB, ulimit -v)".
std::string MemoryRefusedText();

// size bytes of zeros (at least one page); nullptr when the system has none.
char* MapZeroedBytes(std::size_t size);
void UnmapBytes(char* bytes, std::size_t size);
// Makes every byte of a mapping 0 again. Pages written are given back (the
// next write to one maps a fresh zero page), so the cost follows the part
// of the mapping that was used, not its size.
void ZeroMappedBytes(char* bytes, std::size_t size);

}  // namespace plat
