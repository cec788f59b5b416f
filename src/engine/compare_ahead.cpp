#include "engine/compare_ahead.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/boxes.h"
#include "core/settings.h"
#include "engine/dir_listing.h"
#include "engine/engine_state.h"
#include "engine/file_pair.h"
#include "platform/os/file.h"
#include "platform/os/threads.h"

namespace {

constexpr std::size_t kWorkerChunk = 128 << 10;  // bytes of each file read at a time
// What each of a worker's two buffers counts for against the pass's own
// pair buffers when the number of workers is chosen: more than the buffer,
// so that a smaller buffer, which keeps the memory the workers touch low,
// does not bring more workers (and with them the address space of more
// thread stacks).
constexpr std::size_t kWorkerBufferShare = 1 << 20;
constexpr unsigned kMostWorkers = 8;

std::atomic<std::size_t> g_walkPosition{0};

// The pairs in listing order, taken one at a time by the workers.
class Ahead {
public:
    Ahead(std::string_view listing, std::string sourceRoot, std::string targetRoot)
        : listing_(listing), sourceRoot_(std::move(sourceRoot)), targetRoot_(std::move(targetRoot)) {}

    // As many of the workers as the system gives and the address space
    // leaves room for beside the walk (a process limit or the memory for
    // their stacks may allow fewer, or none).
    void Start(unsigned workers) {
        try {
            threads_.reserve(workers);
            for (unsigned k = 0; k < workers && plat::RoomForHelperThread(); ++k)
                threads_.emplace_back([this] { Work(); });
        } catch (const std::exception&) {
        }
    }
    void Stop() {
        stop_ = true;
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

private:
    struct Pair {
        std::string original, copy;
        std::size_t end = 0;  // where its line ends in the listing
    };

    // The next file item of the listing as a pair; false at the end.
    bool Next(Pair& pair) {
        std::lock_guard<std::mutex> lock(mutex_);
        while (cursor_ < listing_.size()) {
            std::size_t end = listing_.find_first_of("\r\n", cursor_);
            if (end == std::string::npos) end = listing_.size();
            std::string line(listing_.substr(cursor_, end - cursor_));
            cursor_ = end + 1;
            ListingItem item;
            if (ParseListingLine(std::move(line), folder_, item) != ParsedLine::Item || item.isFolder) continue;
            if (end < g_walkPosition.load(std::memory_order_relaxed)) continue;
            if (CompleteListingItem(item, sourceRoot_) != 0) continue;
            pair.original = item.fullPath;
            pair.copy = targetRoot_ + item.relativeItemPath;
            pair.end = end;
            return true;
        }
        return false;
    }

    bool Stopping() const { return stop_.load() || StopFlag.load() == 1; }

    // A worker that cannot get its memory ends; the walk compares what it
    // left.
    void Work() {
        try {
            WorkOn();
        } catch (const std::bad_alloc&) {
        }
    }
    void WorkOn() {
        // Not cleared: only the bytes a read put there are compared, so
        // the pages of a buffer are touched only as far as files reach.
        const std::unique_ptr<char[]> a(new char[kWorkerChunk]), b(new char[kWorkerChunk]);
        Pair pair;
        // The folders of the pairs are reached once for the pairs of each
        // folder this worker takes in a row.
        std::optional<plat::HeldFolders> held;
        std::string heldFolder;
        while (!Stopping() && Next(pair)) {
            if (pair.end < g_walkPosition.load(std::memory_order_relaxed)) continue;
            const std::string folder = pair.original.substr(0, pair.original.find_last_of('\\') + 1);
            if (!held || folder != heldFolder) {
                held.reset();
                held.emplace();
                heldFolder = folder;
            }
            Compare(pair, a.get(), b.get());
        }
    }

    // Reads the pair to its end; notes it when identical. Any refusal or
    // error leaves the pair to the walk.
    void Compare(const Pair& pair, char* a, char* b) {
        constexpr unsigned kRead = plat::File::modeRead | plat::File::shareDenyNone | plat::File::typeBinary;
        // The COPY first: an ORIGINAL without one (an ADD to come) is left
        // alone; nor is a pair that is noted already or cannot be identical
        // (looked at before anything is opened).
        plat::FileIdentity originalAt, copyAt;
        if (!plat::GetFileIdentity(pair.copy, copyAt) || !plat::GetFileIdentity(pair.original, originalAt) ||
            !originalAt.settled || !copyAt.settled || originalAt.size != copyAt.size ||
            KnownIdenticalPair(originalAt, copyAt))
            return;
        plat::File original, copy;
        if (!copy.Open(pair.copy, kRead) || !original.Open(pair.original, kRead)) return;
        plat::FileIdentity originalId, copyId;
        if (!original.GetIdentityAsOpened(originalId) || !copy.GetIdentityAsOpened(copyId) ||
            !plat::StillTheFileRead(originalAt, originalId) || !plat::StillTheFileRead(copyAt, copyId))
            return;
        try {
            for (;;) {
                if (Stopping()) return;
                const std::size_t n = original.ReadFull(a, kWorkerChunk);
                const std::size_t m = copy.ReadFull(b, kWorkerChunk);
                if (n != m || std::memcmp(a, b, n) != 0) return;
                if (n < kWorkerChunk) break;
            }
        } catch (const plat::FileException&) {
            return;
        }
        RememberIdenticalPair(originalId, copyId);
    }

    const std::string_view listing_;  // the pass's own listing buffer, held while the workers run
    const std::string sourceRoot_, targetRoot_;
    std::mutex mutex_;
    std::size_t cursor_ = 0;
    std::string folder_;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

std::unique_ptr<Ahead> g_ahead;

// True when a listing holds a file: without one on the TargetSide (a first
// copy) there is no pair to compare ahead.
bool HoldsAFile(std::string_view listing) {
    std::string folder;
    std::size_t cursor = 0;
    while (cursor < listing.size()) {
        std::size_t end = listing.find_first_of("\r\n", cursor);
        if (end == std::string::npos) end = listing.size();
        ListingItem item;
        if (ParseListingLine(std::string(listing.substr(cursor, end - cursor)), folder, item) == ParsedLine::Item &&
            !item.isFolder)
            return true;
        cursor = end + 1;
    }
    return false;
}

}  // namespace

CompareAheadScope::CompareAheadScope(RunSettings& settings) {
    g_walkPosition = 0;
    if (settings.dtTmSize || SourceSide.kind != LOCATION_DISK ||
        TargetSide.kind != LOCATION_DISK || !RunBuffers[kSourceListBuffer].Held())
        return;
    // As many workers as the process may use further processors, and no more than
    // the pass's own pair buffers hold (the workers' memory is kept within
    // what Mem Use gives the run).
    const unsigned cores = plat::UsableProcessors();
    const std::size_t memoryFor = 2 * static_cast<std::size_t>(std::max(ReadBufferSize, 0)) / (2 * kWorkerBufferShare);
    const unsigned workers =
        static_cast<unsigned>(std::min<std::size_t>({cores - 1, kMostWorkers, memoryFor}));
    if (workers == 0 || !RunBuffers[kTargetListBuffer].Held()) return;
    try {
        if (!HoldsAFile(std::string_view(RunBuffers[kTargetListBuffer].Data(), g_walk.targetLength))) return;
        g_ahead = std::make_unique<Ahead>(std::string_view(RunBuffers[kSourceListBuffer].Data(), g_walk.sourceLength),
                                          g_walk.sourceRoot, g_walk.targetRoot);
    } catch (const std::bad_alloc&) {
        return;  // without the memory for workers the walk compares every pair itself
    }
    g_ahead->Start(workers);
}

CompareAheadScope::~CompareAheadScope() {
    if (!g_ahead) return;
    g_ahead->Stop();
    g_ahead.reset();
}

void TellCompareAheadPosition(std::size_t readPosition) {
    g_walkPosition.store(readPosition, std::memory_order_relaxed);
}
