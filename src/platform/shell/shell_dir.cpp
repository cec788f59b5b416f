// The interpreter's dir command: the listing in the layout of the Windows
// command, which the engine reads back column by column.
//
// Entry line: MM/DD/YYYY, two blanks, hh:mm on the 12-hour clock, a blank,
// AM or PM, a blank, the size right-aligned in 17 columns with commas (or
// "   <DIR>         "), a blank, and the name from column 39 on.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/os/path_walk.h"
#include "platform/os/threads.h"
#include "platform/os/unique_fd.h"
#include "platform/shell/shell_internal.h"

namespace plat {
namespace shell {
namespace {

// The status of each name in an open folder (fstatat, links not followed):
// 0 or the errno of the call. A large folder's names are asked for on
// several threads, each its own share; the results are those of asking one
// after the other.
struct Status {
    struct stat st {};
    int error = 0;
};

std::vector<Status> StatusesOf(int fd, const std::vector<std::string>& names) {
    std::vector<Status> out(names.size());
    const auto range = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k)
            out[k].error = fstatat(fd, names[k].c_str(), &out[k].st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    };
    constexpr std::size_t kPerThread = 1024;  // below this a thread costs more than it saves
    const std::size_t threads = std::min<std::size_t>({UsableProcessors(), 8, names.size() / kPerThread});
    if (threads <= 1) {
        range(0, names.size());
        return out;
    }
    const std::size_t share = (names.size() + threads - 1) / threads;
    const auto shareOf = [&](std::size_t t) {
        range(std::min(names.size(), t * share), std::min(names.size(), (t + 1) * share));
    };
    // The shares of the threads that the system does not give (a process
    // limit, no memory for a stack) or that would leave the listing too
    // little address space are asked for on this one.
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(threads - 1);
        for (std::size_t t = 1; t < threads && RoomForHelperThread(); ++t) helpers.emplace_back(shareOf, t);
    } catch (const std::exception&) {
    }
    shareOf(0);
    for (std::size_t t = helpers.size() + 1; t < threads; ++t) shareOf(t);
    for (std::thread& h : helpers) h.join();
    return out;
}

// What the listing reads of one open folder: its own status (for the "."
// and ".." lines), its names (unreadable: not to their end) and their
// statuses.
struct FolderRead {
    int fd = -1;
    struct stat own {};
    std::vector<std::string> names;
    bool unreadable = false;
    int error = 0;  // why its names could not be read to their end
    std::vector<Status> statuses;
};

constexpr int kSubfolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The process (EMFILE) or the system (ENFILE) has no descriptor left, or
// the memory that reading a folder takes was refused (ENOMEM, under an
// address-space limit: what the helpers read ahead holds some of it).
bool ShortOfResources(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

void ReadFolder(int fd, FolderRead& read) {
    read.fd = fd;
    fstat(fd, &read.own);
    read.unreadable = !NamesIn(fd, read.names);
    if (read.unreadable) read.error = errno;
    read.statuses = StatusesOf(fd, read.names);
}

// The same folder in the same state, as far as its status tells: what was
// read of it then is what reading it now would give.
bool Unchanged(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_uid == b.st_uid &&
           a.st_gid == b.st_gid && a.st_nlink == b.st_nlink && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Helper threads that read subfolders ahead of a depth-first walk, each
// opened below its parent's open handle as the walk opens it. The walk hands
// over the subfolders of a folder it read itself, in the order it visits
// them; a helper that has read a folder goes on with that folder's own
// subfolders. On reaching a folder the walk takes what a helper read of it,
// waits while a helper is on it, or reads it itself (not started yet, left
// out, or no longer the folder it was). Only a bounded number of folders is
// read ahead; the helpers end with the object.
//
// The folders read ahead are held open, with the memory of what was read
// of them, so a walk that finds no descriptor or no memory left has every
// read-ahead of the process let go of them (LetGoEverywhere): the helpers
// stop taking folders, what they read and no walk has taken yet is closed,
// and from then on the walks of those listings read every folder
// themselves, as on one core.
class ReadAhead {
public:
    struct Slot;
    using Batch = std::vector<std::shared_ptr<Slot>>;  // sorted by name
    struct Slot {
        enum State { kQueued, kRunning, kDone, kLeft } state = kQueued;
        int parentFd = -1;
        std::string name;
        FolderRead read;  // fd -1: it did not open
        Batch children;   // its subfolders, read ahead below read.fd
    };

    static constexpr std::size_t kAhead = 64;  // folders read ahead at most

    // Starts as many of the helpers as the system gives and the address
    // space leaves room for beside the walk (a process limit or the memory
    // for their stacks may allow fewer, or none).
    explicit ReadAhead(unsigned helpers) {
        held_.reserve(kAhead);
        try {
            threads_.reserve(helpers);
            for (unsigned i = 0; i < helpers && RoomForHelperThread(); ++i) threads_.emplace_back([this] { Help(); });
        } catch (const std::exception&) {
        }
        std::lock_guard<std::mutex> lock(AllMutex());
        All().push_back(this);
    }
    bool Helped() const { return !threads_.empty(); }
    ~ReadAhead() {
        // Out of the list first: a LetGoEverywhere under way on another
        // thread is over once this returns.
        {
            std::lock_guard<std::mutex> lock(AllMutex());
            auto& all = All();
            all.erase(std::find(all.begin(), all.end(), this));
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            StopTaking();
            end_ = true;
        }
        work_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Every read-ahead of the process lets go of what it holds open (see
    // above). LetGoes counts the calls that gave anything back.
    static void LetGoEverywhere() {
        std::lock_guard<std::mutex> lock(AllMutex());
        bool any = false;
        for (ReadAhead* ahead : All()) any = ahead->LetGo() || any;
        if (any) ++LetGoCount();
    }
    static std::uint64_t LetGoes() { return LetGoCount().load(); }

    // The subfolders (in the walk's order) of a folder the walk read itself,
    // open as parentFd until Release. The next ones in the walk are read
    // first; those that find no room are left to the walk.
    template <typename Names>
    Batch Offer(int parentFd, const Names& names) {
        Batch batch;
        std::size_t wake = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // After a let-go the walk reads every folder itself.
            if (stop_) return batch;
            // Folders offered earlier are reached later: they make room.
            while (ahead_ + names.size() > kAhead && !queue_.empty()) {
                queue_.back()->state = Slot::kLeft;
                queue_.pop_back();
                --ahead_;
            }
            const std::size_t room = std::min(names.size(), kAhead - std::min(kAhead, ahead_));
            for (std::size_t k = 0; k < room; ++k) batch.push_back(NewSlot(parentFd, names[k].name));
            queue_.insert(queue_.begin(), batch.begin(), batch.end());
            ahead_ += room;
            wake = std::min(room, idle_);
        }
        // A wake-up costs much on some machines: only as many as there is work for.
        for (std::size_t k = 0; k < wake; ++k) work_.notify_one();
        Sort(batch);
        return batch;
    }

    static void Sort(Batch& batch) {
        std::sort(batch.begin(), batch.end(), [](const auto& a, const auto& b) { return a->name < b->name; });
    }

    // The slot of a name in a batch, or null.
    static std::shared_ptr<Slot> Find(const Batch& batch, const std::string& name) {
        auto it = std::lower_bound(batch.begin(), batch.end(), name,
                                   [](const auto& slot, const std::string& n) { return slot->name < n; });
        return it != batch.end() && (*it)->name == name ? *it : nullptr;
    }

    // What a helper read of a slot's folder (true: read and children
    // filled) when that still stands for the folder under that name now;
    // false: the walk reads it itself.
    bool Take(const std::shared_ptr<Slot>& slot, FolderRead& read, Batch& children) {
        if (!slot) return false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!Finish(*slot, lock)) return false;
            read = std::move(slot->read);
            children = std::move(slot->children);
        }
        if (read.fd < 0) return false;  // the walk tells why itself
        struct stat now {};
        if (fstatat(slot->parentFd, slot->name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && Unchanged(now, read.own))
            return true;
        Release(children);
        close(read.fd);
        read = FolderRead();
        return false;
    }

    // Ends what is left of a batch (and below it) before its parent closes.
    void Release(Batch& batch) {
        std::unique_lock<std::mutex> lock(mutex_);
        Release(batch, lock);
    }

private:
    // The read-aheads of the process, for LetGoEverywhere.
    static std::mutex& AllMutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<ReadAhead*>& All() {
        static std::vector<ReadAhead*> all;
        return all;
    }
    static std::atomic<std::uint64_t>& LetGoCount() {
        static std::atomic<std::uint64_t> count{0};
        return count;
    }

    // No helper takes another folder: what waits in the queue is left to
    // the walk, and nothing more is offered. Under mutex_.
    void StopTaking() {
        stop_ = true;
        for (auto& slot : queue_) slot->state = Slot::kLeft;
        queue_.clear();
    }

    // The helpers stop taking folders and finish the ones they are on; then
    // every folder read and not taken is closed and left to the walk. The
    // helpers stay until the object ends, idle and holding nothing (ending
    // them would give back no descriptor, and the C library keeps the
    // stacks of ended threads for the next ones, so no address space
    // either). True when a folder being read or read was let go.
    bool LetGo() {
        std::unique_lock<std::mutex> lock(mutex_);
        StopTaking();
        const bool reading = running_ > 0;
        settled_.wait(lock, [this] { return running_ == 0; });
        const bool any = reading || !held_.empty();
        for (Slot* slot : held_) {
            close(slot->read.fd);
            slot->read = FolderRead();
            slot->state = Slot::kLeft;
        }
        held_.clear();
        return any;
    }

    static std::shared_ptr<Slot> NewSlot(int parentFd, const std::string& name) {
        auto slot = std::make_shared<Slot>();
        slot->parentFd = parentFd;
        slot->name = name;
        return slot;
    }

    void Release(Batch& batch, std::unique_lock<std::mutex>& lock) {
        for (auto& slot : batch) {
            if (!Finish(*slot, lock)) continue;
            Release(slot->children, lock);
            if (slot->read.fd >= 0) close(slot->read.fd);
        }
        batch.clear();
    }

    // Takes a slot out of the read ahead: false when nobody read it, true
    // once its read is done (waiting for a helper on it).
    bool Finish(Slot& slot, std::unique_lock<std::mutex>& lock) {
        if (slot.state == Slot::kLeft) return false;
        --ahead_;
        if (slot.state == Slot::kQueued) {
            queue_.erase(std::find_if(queue_.begin(), queue_.end(), [&](const auto& s) { return s.get() == &slot; }));
            slot.state = Slot::kLeft;
            return false;
        }
        waitingFor_ = &slot;
        done_.wait(lock, [&] { return slot.state == Slot::kDone || slot.state == Slot::kLeft; });
        waitingFor_ = nullptr;
        if (slot.state == Slot::kLeft) return false;  // let go meanwhile
        slot.state = Slot::kLeft;
        if (slot.read.fd >= 0) held_.erase(std::find(held_.begin(), held_.end(), &slot));
        return true;
    }

    void Help() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ++idle_;
            work_.wait(lock, [this] { return end_ || !queue_.empty(); });
            --idle_;
            if (end_) return;
            std::shared_ptr<Slot> slot = queue_.front();
            queue_.pop_front();
            slot->state = Slot::kRunning;
            ++running_;
            lock.unlock();
            FolderRead read;
            Batch subfolders;  // the first of them by name, at most as many as may be read ahead
            const int fd = openat(slot->parentFd, slot->name.c_str(), kSubfolderFlags);
            // A helper that cannot get the memory for a folder leaves it
            // (and the rest) to the walk and ends. A folder it could not
            // open (no descriptor left, among other causes) or read to its
            // end (the cause may be the memory of the moment) is left to
            // the walk as well, which tells why itself.
            bool failed = false, leave = false;
            try {
                if (fd >= 0) {
                    ReadFolder(fd, read);
                    leave = read.unreadable;
                    std::vector<std::string> names;
                    for (std::size_t k = 0; !leave && k < read.names.size(); ++k) {
                        if (read.statuses[k].error == 0 && S_ISDIR(read.statuses[k].st.st_mode))
                            names.push_back(read.names[k]);
                    }
                    std::sort(names.begin(), names.end());
                    for (std::size_t k = 0; k < names.size() && k < kAhead; ++k)
                        subfolders.push_back(NewSlot(fd, names[k]));
                    slot->children.reserve(subfolders.size());
                }
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            if (failed || leave) {
                subfolders.clear();
                if (fd >= 0) close(fd);
                read = FolderRead();
            }
            lock.lock();
            // Its subfolders come next in the walk, before what waits in
            // the queue; what finds no room is left to the walk.
            const std::size_t room = stop_ ? 0 : std::min(subfolders.size(), kAhead - std::min(kAhead, ahead_));
            std::size_t queued = 0;
            try {
                for (; queued < room; ++queued) queue_.push_front(subfolders[room - 1 - queued]);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            // Those queued are the last of the first `room`; the room for
            // them was reserved above.
            slot->children.assign(subfolders.begin() + static_cast<std::ptrdiff_t>(room - queued),
                                  subfolders.begin() + static_cast<std::ptrdiff_t>(room));
            ahead_ += queued;
            const std::size_t wake = std::min(queued, idle_);
            for (std::size_t k = 0; k < wake; ++k) work_.notify_one();
            slot->read = std::move(read);
            slot->state = Slot::kDone;
            if (slot->read.fd >= 0) held_.push_back(slot.get());
            if (waitingFor_ == slot.get()) done_.notify_one();
            if (--running_ == 0 && stop_) settled_.notify_all();
            if (failed) return;
        }
    }

    std::mutex mutex_;
    std::condition_variable work_, done_, settled_;
    std::deque<std::shared_ptr<Slot>> queue_;  // front: the next the walk reaches
    std::size_t ahead_ = 0;                    // slots queued, being read or read and not taken
    bool stop_ = false;                        // no folder is taken any more (LetGo, or the end)
    bool end_ = false;                         // the helpers end
    std::size_t running_ = 0;                  // folders a helper is on
    std::size_t idle_ = 0;              // helpers waiting for work
    const Slot* waitingFor_ = nullptr;  // the slot the walk waits for
    std::vector<Slot*> held_;           // slots read and open, not taken (at most kAhead)
    std::vector<std::thread> threads_;
};

struct Item {
    std::string name;
    bool folder = false;
    std::int64_t size = 0;
    std::int64_t mtime = 0;
    std::string key;  // the name in lower case, for the order by name
};

std::string Grouped(std::uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string RightAligned(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Appends n as `width` decimal digits with leading zeros.
void Digits(std::string& out, int n, int width) {
    char buf[8];
    for (int i = width - 1; i >= 0; --i) {
        buf[i] = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    out.append(buf, static_cast<std::size_t>(width));
}

// Appends "MM/DD/YYYY  hh:mm AM" of a modification time.
void AppendDateTime(std::string& out, std::int64_t mtime) {
    std::tm tm{};
    if (!LocalTime(mtime, tm) || tm.tm_year + 1900 > 9999) {
        out += "12/31/9999  11:59 PM";
        return;
    }
    if (tm.tm_year + 1900 < 1) {
        out += "01/01/0001  12:00 AM";
        return;
    }
    int hour = tm.tm_hour % 12;
    if (hour == 0) hour = 12;
    Digits(out, tm.tm_mon + 1, 2);
    out += '/';
    Digits(out, tm.tm_mday, 2);
    out += '/';
    Digits(out, tm.tm_year + 1900, 4);
    out += "  ";
    Digits(out, hour, 2);
    out += ':';
    Digits(out, tm.tm_min, 2);
    out += tm.tm_hour < 12 ? " AM" : " PM";
}

// Appends the size right-aligned in 17 columns, with thousands commas
// unless they make it too wide for the columns (the reader drops the
// commas anyway).
void AppendSizeColumns(std::string& out, std::uint64_t size) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + size % 10);
        size /= 10;
    } while (size != 0);
    const int commas = (n - 1) / 3;
    const bool grouped = n + commas <= 17;
    const int width = grouped ? n + commas : n;
    if (width < 17) out.append(static_cast<std::size_t>(17 - width), ' ');
    for (int i = n - 1; i >= 0; --i) {
        out += digits[i];
        if (grouped && i > 0 && i % 3 == 0) out += ',';
    }
}

// Appends the entry line of an item, with its CR LF.
void AppendEntryLine(std::string& out, const Item& item) {
    AppendDateTime(out, item.mtime);
    out += ' ';
    if (item.folder)
        out += "   <DIR>         ";
    else
        AppendSizeColumns(out, static_cast<std::uint64_t>(std::max<std::int64_t>(item.size, 0)));
    out += ' ';
    out += item.name;
    out += "\r\n";
}

std::string EntryLine(const Item& item) {
    std::string line;
    AppendEntryLine(line, item);
    return line;
}

std::string FilesLine(std::uint64_t files, std::uint64_t bytes) {
    return RightAligned(std::to_string(files), 16) + " File(s) " + RightAligned(Grouped(bytes), 14) + " bytes\r\n";
}

std::string DirsLine(std::uint64_t dirs, std::uint64_t freeBytes) {
    return RightAligned(std::to_string(dirs), 16) + " Dir(s) " + RightAligned(Grouped(freeBytes), 15) +
           " bytes free\r\n";
}

char LowerByte(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// '*' matches any run and '?' one character (a whole UTF-8 sequence),
// without regard to case.
bool Glob(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            ++n;
            while (n < name.size() && Continuation(name[n])) ++n;
        } else if (p < pattern.size() && LowerByte(pattern[p]) == LowerByte(name[n])) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// As on Windows, "x*.*" also matches names without an extension.
bool Matches(std::string_view pattern, std::string_view name) {
    if (Glob(pattern, name)) return true;
    return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
           Glob(pattern.substr(0, pattern.size() - 2), name);
}

bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

void Skipped(const char* what, const std::string& linux) {
    PostNotice(std::string("NOTE: *SKIPPED* ") + what + ControlBytesShown(linux));
}

constexpr const char* kLinkNotice = "SYMBOLIC LINK - NOT LISTED AND NOT TOUCHED: ";
constexpr const char* kNameNotice = "NAME THAT WINDOWS TEXT CANNOT CARRY - NOT LISTED AND NOT TOUCHED: ";
constexpr const char* kSpecialNotice = "SPECIAL FILE - NOT LISTED AND NOT TOUCHED: ";
constexpr const char* kUnreadableNotice = "FOLDER THAT CANNOT BE READ: ";
constexpr const char* kTooLongNotice = "PATH TOO LONG FOR A LISTING - NOT LISTED AND NOT TOUCHED: ";

// The lines of the error output that tell a gap of the listing.
constexpr std::string_view kUnreadableLine = "The folder cannot be read";
constexpr std::string_view kTooLongLine = "The path is too long to be listed - ";
constexpr std::string_view kPathFollows = " - ";

std::string JoinLinux(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string JoinWindows(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

// What may be listed of one item: nothing (with a notice) for a name that
// Windows text cannot carry, a link, or anything but a file or a folder.
std::optional<Item> Listable(const std::string& folder, std::string name, const struct stat& st) {
    const char* refused = nullptr;
    if (!IsCarriableName(name))
        refused = kNameNotice;
    else if (S_ISLNK(st.st_mode))
        refused = kLinkNotice;
    else if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
        refused = kSpecialNotice;
    if (refused != nullptr) {
        Skipped(refused, JoinLinux(folder, name));
        return std::nullopt;
    }
    Item item;
    item.name = std::move(name);
    item.folder = S_ISDIR(st.st_mode);
    item.size = item.folder ? 0 : static_cast<std::int64_t>(st.st_size);
    item.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    return item;
}

// The lower case of every byte, as the C library gives it.
struct LowerTable {
    char of[256];
    LowerTable() {
        for (int c = 0; c < 256; ++c) of[c] = static_cast<char>(std::tolower(c));
    }
    std::string Of(std::string_view text) const {
        std::string out(text);
        for (char& c : out) c = of[static_cast<unsigned char>(c)];
        return out;
    }
};

struct Listing {
    explicit Listing(CommandIo& out) : io(out) {}
    CommandIo& io;
    bool byName = false;
    bool recursive = false;
    std::string pattern;  // empty: the whole folder
    std::uint64_t files = 0, bytes = 0, dirs = 0;
    bool incomplete = false;  // something could not be listed

    LowerTable lower;

    // By name without regard to case, then by the exact name (keys made by
    // Keyed), or by the exact name alone.
    bool Before(const Item& a, const Item& b) const {
        if (byName) {
            const int c = a.key.compare(b.key);
            if (c != 0) return c < 0;
        }
        return a.name < b.name;
    }

    void Keyed(Item& item) const {
        if (byName) item.key = lower.Of(item.name);
    }

    // After a try that found no descriptor: every read-ahead of the process
    // lets go of what it holds, and true when that (here, or on another
    // walk's thread since the try began) gave anything back, so that trying
    // again can help.
    static bool LetGoSince(std::uint64_t before) {
        ReadAhead::LetGoEverywhere();
        return ReadAhead::LetGoes() != before;
    }

    // The walk's own opening of a folder (-1 with errno set when it cannot
    // be opened): short of descriptors, the read-aheads let go, and it
    // tries again.
    template <typename Open>
    static int OpenByWalk(Open open) {
        const std::uint64_t before = ReadAhead::LetGoes();
        const int fd = open();
        if (fd >= 0 || !ShortOfResources(errno)) return fd;
        const int error = errno;
        if (LetGoSince(before)) return open();
        errno = error;
        return -1;
    }

    // The walk's own reading of an open folder, the same way. Memory that
    // its names and statuses do not find is a shortage as well: the folder
    // that cannot be read for it is told with that cause.
    static void ReadByWalk(int fd, FolderRead& read) {
        const std::uint64_t before = ReadAhead::LetGoes();
        ReadWithinMemory(fd, read);
        if (!read.unreadable || !ShortOfResources(read.error) || !LetGoSince(before)) return;
        ReadWithinMemory(fd, read);
    }
    static void ReadWithinMemory(int fd, FolderRead& read) {
        read = FolderRead();
        try {
            ReadFolder(fd, read);
            return;
        } catch (const std::bad_alloc&) {
        }
        read = FolderRead();
        read.fd = fd;
        fstat(fd, &read.own);
        read.unreadable = true;
        read.error = ENOMEM;
    }

    // A folder, or part of one, that could not be read, and why (an errno).
    void Unreadable(const std::string& shown, const std::string& linux, int error) {
        Skipped(kUnreadableNotice, linux);
        ErrorLine(io, DirUnreadableLine(shown, error));
        incomplete = true;
    }

    // Writes one folder's part (the folder open for reading as fd): its
    // header, entries and summary (nothing when a wildcard matches nothing
    // there), then with /s its subfolders. A part of it that cannot be read
    // is reported, and what could be read is listed.
    // read: what was read of it; readAhead: a helper read it, and children
    // holds what the helpers read below it.
    void Folder(const std::string& shown, const std::string& linux, FolderRead& read, ReadAhead::Batch& children,
                bool readAhead, bool driveRoot) {
        const int fd = read.fd;
        const struct stat& own = read.own;
        std::vector<std::string>& names = read.names;
        bool unreadable = read.unreadable;
        int cause = read.error;

        std::vector<Item> items, subfolders;
        items.reserve(names.size());
        const std::size_t shownPrefix = shown.size() + (!shown.empty() && shown.back() == '\\' ? 0 : 1);
        const std::vector<Status>& statuses = read.statuses;
        for (std::size_t k = 0; k < names.size(); ++k) {
            std::string& name = names[k];
            const struct stat& st = statuses[k].st;
            if (statuses[k].error != 0) {
                if (statuses[k].error != ENOENT) {  // ENOENT: gone meanwhile
                    unreadable = true;
                    if (cause == 0) cause = statuses[k].error;
                }
                continue;
            }
            bool wanted = pattern.empty() || Matches(pattern, name);
            bool descend = recursive && S_ISDIR(st.st_mode);
            if (!wanted && !descend) continue;
            if (shownPrefix + name.size() > kLongestListedPath && IsCarriableName(name) &&
                (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
                Skipped(kTooLongNotice, JoinLinux(linux, name));
                ErrorLine(io, std::string(kTooLongLine) + JoinWindows(shown, name));
                incomplete = true;
                continue;
            }
            auto item = Listable(linux, std::move(name), st);
            if (!item) continue;
            Keyed(*item);
            if (wanted && descend) subfolders.push_back(*item);
            if (wanted)
                items.push_back(std::move(*item));
            else
                subfolders.push_back(std::move(*item));
        }
        if (unreadable) Unreadable(shown, linux, cause);
        auto order = [this](const Item& a, const Item& b) { return Before(a, b); };
        std::sort(items.begin(), items.end(), order);
        std::sort(subfolders.begin(), subfolders.end(), order);
        if (!driveRoot) {
            std::vector<Item> dots;
            for (const char* dot : {".", ".."}) {
                if (pattern.empty() || Matches(pattern, dot))
                    dots.push_back(Item{dot, true, 0, static_cast<std::int64_t>(own.st_mtim.tv_sec), std::string()});
            }
            items.insert(items.begin(), dots.begin(), dots.end());
        }

        if (!items.empty()) {
            std::string text = "\r\n Directory of " + shown + "\r\n\r\n";
            std::uint64_t folderFiles = 0, folderBytes = 0;
            text.reserve(text.size() + items.size() * 64);
            for (const auto& item : items) {
                AppendEntryLine(text, item);
                if (item.folder) {
                    ++dirs;
                } else {
                    ++folderFiles;
                    folderBytes += static_cast<std::uint64_t>(item.size);
                }
            }
            text += FilesLine(folderFiles, folderBytes);
            files += folderFiles;
            bytes += folderBytes;
            io.out(text);
        }

        // Memory of this folder's own read is not needed below it.
        read.names = std::vector<std::string>();
        read.statuses = std::vector<Status>();
        items = std::vector<Item>();

        if (subfolders.size() >= kWorthReadingAhead && !ahead && helpers > 0) {
            // When no helper can be had, the walk reads every folder itself.
            try {
                ahead = std::make_unique<ReadAhead>(helpers);
            } catch (const std::bad_alloc&) {
            }
            if (!ahead || !ahead->Helped()) {
                ahead.reset();
                helpers = 0;
            }
        }
        // The subfolders as read ahead: those a helper found below this
        // folder, and those offered now (all of them when the walk read this
        // folder itself, else those the helper found no room for).
        if (ahead && !readAhead && !subfolders.empty()) {
            children = ahead->Offer(fd, subfolders);
        } else if (ahead && children.size() < subfolders.size()) {
            std::vector<Item> missing;
            for (const Item& sub : subfolders)
                if (!ReadAhead::Find(children, sub.name)) missing.push_back(sub);
            ReadAhead::Batch more = ahead->Offer(fd, missing);
            children.insert(children.end(), more.begin(), more.end());
            ReadAhead::Sort(children);
        }
        struct Released {
            ReadAhead* ahead;
            ReadAhead::Batch& batch;
            ~Released() {
                if (ahead) ahead->Release(batch);
            }
        } released{ahead.get(), children};

        for (const Item& sub : subfolders) {
            const std::string subShown = JoinWindows(shown, sub.name);
            const std::string subLinux = JoinLinux(linux, sub.name);
            FolderRead subRead;
            ReadAhead::Batch subChildren;
            bool taken = ahead && ahead->Take(ReadAhead::Find(children, sub.name), subRead, subChildren);
            if (!taken) {
                const int subFd = OpenByWalk([&] { return openat(fd, sub.name.c_str(), kSubfolderFlags); });
                if (subFd < 0) {
                    Unreadable(subShown, subLinux, errno);
                    continue;
                }
                ReadByWalk(subFd, subRead);
            }
            const UniqueFd closed(subRead.fd);
            Folder(subShown, subLinux, subRead, subChildren, taken, false);
        }
    }

    // With /s, subfolders are read ahead on helper threads (started at the
    // first folder with enough subfolders to be worth it).
    static constexpr std::size_t kWorthReadingAhead = 4;
    // Measured on a tree of 10,000 files in 700 folders: two or three
    // helpers take a listing from 83 to about 72 ms, seven make it slower
    // than none (the kernel's calls cost more the more threads make them).
    static constexpr unsigned kMostHelpers = 3;
    unsigned helpers = 0;
    std::unique_ptr<ReadAhead> ahead;

    // The listing of a folder given by its path: false (errno set) when it
    // cannot be opened for reading at all.
    bool Top(const std::string& shown, const std::string& linux, bool driveRoot) {
        const UniqueFd fd(OpenByWalk([&] { return walk::OpenFolder(linux, O_RDONLY); }));
        if (!fd.Valid()) return false;
        FolderRead read;
        ReadByWalk(fd.Get(), read);
        ReadAhead::Batch children;
        Folder(shown, linux, read, children, false, driveRoot);
        return true;
    }
};

std::string VolumeLines(char drive) {
    unsigned long serial = 0;
    if (auto folder = DriveFolder(drive)) {
        struct statvfs vfs{};
        if (statvfs(folder->c_str(), &vfs) == 0) serial = vfs.f_fsid;
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, " Volume in drive %c has no label.\r\n Volume Serial Number is %04lX-%04lX\r\n",
                  static_cast<char>(std::toupper(static_cast<unsigned char>(drive))), (serial >> 16) & 0xFFFF,
                  serial & 0xFFFF);
    return buf;
}

// The command's output gathered into pieces of a quarter of a megabyte: a
// write per folder costs more than the folder's lines. What goes to the
// error output first lets out what was gathered, so that the two keep
// their order.
class GatheredOutput {
public:
    explicit GatheredOutput(CommandIo& direct) : direct_(direct) {
        io.out = [this](std::string_view text) {
            gathered_.append(text);
            if (gathered_.size() >= kPiece) Flush();
        };
        io.err = [this](std::string_view text) {
            Flush();
            direct_.err(text);
        };
    }
    ~GatheredOutput() { Flush(); }
    GatheredOutput(const GatheredOutput&) = delete;
    GatheredOutput& operator=(const GatheredOutput&) = delete;

    CommandIo io;

private:
    static constexpr std::size_t kPiece = 256 * 1024;

    void Flush() {
        if (gathered_.empty()) return;
        direct_.out(gathered_);
        gathered_.clear();
    }

    CommandIo& direct_;
    std::string gathered_;
};

}  // namespace

int CommandDir(const std::vector<CommandToken>& args, std::string_view, CommandIo& direct) {
    GatheredOutput gathered(direct);
    CommandIo& io = gathered.io;
    Listing listing(io);
    std::vector<std::string> operands;
    for (const auto& a : args) {
        if (!IsSwitch(a)) {
            operands.push_back(a.text);
            continue;
        }
        std::string sw = Lower(a.text);
        if (sw == "/o:n" || sw == "/on") {
            listing.byName = true;
        } else if (sw == "/s") {
            listing.recursive = true;
            listing.helpers = std::min(Listing::kMostHelpers, UsableProcessors() - 1);
        } else {
            ErrorLine(io, "Invalid switch - \"" + a.text.substr(1) + "\".");
            return 1;
        }
    }
    if (operands.size() > 1) {
        ErrorLine(io, kSyntaxError);
        return 1;
    }
    std::string given = operands.empty() ? CurrentFolder() : operands[0];

    // A wildcard may stand in the last part only.
    std::string folderPart = given;
    auto sep = given.find_last_of("\\/");
    std::string lastPart = sep == std::string::npos ? given : given.substr(sep + 1);
    if (HasWildcard(lastPart)) {
        listing.pattern = lastPart;
        folderPart = sep == std::string::npos ? std::string() : given.substr(0, sep + 1);
        if (folderPart.empty() && lastPart.size() >= 2 && lastPart[1] == ':') {
            folderPart = lastPart.substr(0, 2);
            listing.pattern = lastPart.substr(2);
        }
        if (folderPart.empty()) folderPart = CurrentFolder();
    }
    if (HasWildcard(folderPart)) {
        ErrorLine(io, "The filename, directory name, or volume label syntax is incorrect.");
        return 1;
    }
    auto path = ResolvePath(folderPart);
    if (!path) {
        ErrorLine(io, kPathNotFound);
        return 1;
    }
    io.out(VolumeLines(path->drive));

    auto finish = [&]() {
        std::uint64_t freeBytes = 0, totalBytes = 0;
        // The free bytes of the file system that holds the listed folder.
        if (!GetPathBytes(path->text, freeBytes, totalBytes)) freeBytes = 0;
        std::string text;
        if (listing.recursive) text = "\r\n     Total Files Listed:\r\n" + FilesLine(listing.files, listing.bytes);
        text += DirsLine(listing.dirs, freeBytes);
        io.out(text);
        return listing.incomplete ? 1 : 0;
    };
    auto notFound = [&](const std::string& parentShown) {
        io.out("\r\n Directory of " + parentShown + "\r\n\r\n");
        ErrorLine(io, "File Not Found");
        return 1;
    };
    bool driveRoot = path->parts.empty();
    std::string parentShown = path->text;
    std::string parentLinux = path->linux;
    if (!driveRoot) {
        parentShown = path->text.substr(0, path->text.rfind('\\'));
        if (path->parts.size() == 1) parentShown += '\\';
        auto slash = path->linux.rfind('/');
        parentLinux = slash == 0 ? "/" : path->linux.substr(0, slash);
    }

    struct stat st{};
    if (!listing.pattern.empty()) {
        if (walk::StatItem(path->linux, st, true) != 0 || !S_ISDIR(st.st_mode)) {
            ErrorLine(io, kPathNotFound);
            return 1;
        }
        if (!listing.Top(path->text, path->linux, driveRoot)) {
            ErrorLine(io, ErrnoText(errno));
            return 1;
        }
        if (listing.files + listing.dirs == 0 && !listing.incomplete) return notFound(path->text);
        return finish();
    }

    const int statResult = walk::StatItem(path->linux, st, false);
    // The folder named is taken as named, a link in its last part included
    // (below a guarded folder no link is followed, and the item stays a link).
    if (statResult == 0 && S_ISLNK(st.st_mode)) {
        struct stat followed{};
        if (walk::StatItem(path->linux, followed, true) == 0 && S_ISDIR(followed.st_mode)) st = followed;
    }
    if (statResult != 0) {
        bool folderMeant = !given.empty() && (given.back() == '\\' || given.back() == '/');
        struct stat ps{};
        if (!folderMeant && walk::StatItem(parentLinux, ps, true) == 0 && S_ISDIR(ps.st_mode))
            return notFound(parentShown);
        ErrorLine(io, kPathNotFound);
        return 1;
    }
    if (S_ISDIR(st.st_mode)) {
        if (!listing.Top(path->text, path->linux, driveRoot)) {
            ErrorLine(io, ErrnoText(errno));
            return 1;
        }
        return finish();
    }
    auto item = Listable(parentLinux, path->parts.back(), st);
    if (!item) return notFound(parentShown);
    io.out("\r\n Directory of " + parentShown + "\r\n\r\n" + EntryLine(*item) + FilesLine(1, item->size));
    listing.files = 1;
    listing.bytes = static_cast<std::uint64_t>(item->size);
    return finish();
}

}  // namespace shell

std::string DirUnreadableLine(const std::string& path, int error) {
    std::string line(shell::kUnreadableLine);
    if (error != 0) line += std::string(" (") + std::strerror(error) + ")";
    return line + std::string(shell::kPathFollows) + path;
}

bool ReadDirGapLine(std::string_view line, DirGap& gap) {
    gap = DirGap();
    if (line.substr(0, shell::kTooLongLine.size()) == shell::kTooLongLine) {
        gap.path = line.substr(shell::kTooLongLine.size());
        gap.tooLong = true;
        return true;
    }
    if (line.substr(0, shell::kUnreadableLine.size()) != shell::kUnreadableLine) return false;
    line.remove_prefix(shell::kUnreadableLine.size());
    // The cause, in the system's words, never holds ") - ": a path may.
    if (line.substr(0, 2) == " (") {
        const std::size_t close = line.find(")" + std::string(shell::kPathFollows));
        if (close == std::string_view::npos) return false;
        gap.cause = line.substr(2, close - 2);
        line.remove_prefix(close + 1);
    }
    if (line.substr(0, shell::kPathFollows.size()) != shell::kPathFollows) return false;
    gap.path = line.substr(shell::kPathFollows.size());
    return true;
}

}  // namespace plat
