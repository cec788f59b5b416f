/*
 * Hands out large zeroed buffers as private anonymous mappings, clears them again either by giving
 * their pages back or by writing zeros, and reads the address-space limit and the process's
 * current mapped size. MemoryRefusedText and AddressSpaceInUse avoid the heap where they can, for
 * use once memory has run out.
 */
#include "platform/os/memory.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat {
namespace {

// Below this a mapping is cleared by writing it: giving back a page or two
// costs more than writing them.
constexpr std::size_t kGiveBackFrom = 64 * 1024;

}  // namespace

void FitHeapToAddressSpace() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    (void)::mallopt(M_ARENA_MAX, 1);
}

unsigned long long AddressSpaceInUse() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[128];
    // One byte is kept free for the terminator; the text is read into the stack, not a string, so
    // nothing is allocated.
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = '\0';
    // The first field: the pages of the whole program.
    unsigned long long pages = 0;
    bool digits = false;
    // Parsing stops at the first non-digit. For example, "4500 312 ..." with 4096-byte pages gives
    // 18432000 bytes.
    for (const char* c = text; *c >= '0' && *c <= '9'; ++c) {
        pages = pages * 10 + static_cast<unsigned long long>(*c - '0');
        digits = true;
    }
    const long page = ::sysconf(_SC_PAGESIZE);
    if (!digits || page <= 0) return 0;
    return pages * static_cast<unsigned long long>(page);
}

std::string MemoryRefusedText() {
    std::string text = std::strerror(ENOMEM);
    if (const unsigned long long limit = AddressSpaceLimitKiB())
        text += " (limit of address space: " + std::to_string(limit) + " KiB, ulimit -v)";
    return text;
}

unsigned long long AddressSpaceLimitKiB() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    return static_cast<unsigned long long>(limit.rlim_cur / 1024);
}

char* MapZeroedBytes(std::size_t size) {
    // A zero-length mapping would fail, so size 0 maps one byte (a page); UnmapBytes applies the
    // same rule so the lengths match.
    void* p = mmap(nullptr, size > 0 ? size : 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
}

void UnmapBytes(char* bytes, std::size_t size) {
    if (bytes) munmap(bytes, size > 0 ? size : 1);
}

void ZeroMappedBytes(char* bytes, std::size_t size) {
    if (!bytes || size == 0) return;
    // If madvise fails, the mapping is still cleared by memset.
    if (size >= kGiveBackFrom && madvise(bytes, size, MADV_DONTNEED) == 0) return;
    std::memset(bytes, 0, size);
}

}  // namespace plat
