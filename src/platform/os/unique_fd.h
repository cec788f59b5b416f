// An open file descriptor with one owner, which closes it when the owner
// ends, when it is given another, or when asked, and never twice: so that
// a descriptor is closed on every way out of the code that opened it.
#pragma once

#include <utility>

namespace plat {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }

    int Get() const noexcept { return fd_; }
    // False for the empty owner and for a failed open's -1.
    bool Valid() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int Release() noexcept { return std::exchange(fd_, -1); }
    // Closes the descriptor held, if any, without asking how that went,
    // and holds fd from now on.
    void Reset(int fd = -1) noexcept;
    // Closes the descriptor held now and says how that went: 0, or the
    // errno of the close. An interrupted close counts as done (on Linux the
    // descriptor is gone then, and is never closed again).
    int Close() noexcept;

private:
    int fd_ = -1;
};

}  // namespace plat
