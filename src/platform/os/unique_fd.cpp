/*
 * Owns a descriptor through UniqueFd, closing it on reset, and reports close errors except EINTR.
 */
#include "platform/os/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace plat {

void UniqueFd::Reset(int fd) noexcept {
    const int old = std::exchange(fd_, fd);
    if (old >= 0) ::close(old);
}

int UniqueFd::Close() noexcept {
    const int old = Release();
    if (old < 0 || ::close(old) == 0 || errno == EINTR) return 0;
    return errno;
}

}  // namespace plat
