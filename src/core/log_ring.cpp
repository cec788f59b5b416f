#include "core/log_ring.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/log_writer.h"
#include "core/settings.h"
#include "core/text_helpers.h"
#include "platform/os/clock.h"
#include "platform/ui/messages.h"

namespace {

// Writers that find all slots waiting sleep here until the reader frees one.
std::condition_variable g_slotFreed;

int FollowingSlot(int index) {
    int next = index < LOG_RING_LAST_SLOT ? index + 1 : 1;
    return next < 1 ? 1 : next;
}

// Texts posted and not yet taken; the caller holds writeGuard.
std::uint64_t WaitingWithWriteGuard(LogRing& ring) {
    std::lock_guard<std::mutex> read(ring.readGuard);
    return ring.postedCount - ring.takenCount;
}

void PostToRing(std::string text) {
    RunSettings& settings = *g_pSettings;
    LogRing& ring = settings.logRing;
    const std::int64_t now = plat::Time64();
    std::unique_lock<std::mutex> write(ring.writeGuard);
    // No waiting slot is ever overwritten: a worker thread waits until the
    // reader has taken one (the reader's notice is made due at once); the
    // user-interface thread, which would wait for itself, writes the
    // waiting texts first where it can.
    std::uint64_t waiting;
    while ((waiting = WaitingWithWriteGuard(ring)) >= LOG_RING_LAST_SLOT) {
        if (ring.closed) return;
        if (!plat::IsUiThread()) {
            plat::HurryNotices();
            g_slotFreed.wait(write);
            continue;
        }
        if (LogWriterScope::Active() || g_pLog->appendActive.load()) return;
        write.unlock();
        ReadLogQueued();
        write.lock();
        if (WaitingWithWriteGuard(ring) >= LOG_RING_LAST_SLOT) return;
    }
    const int slot = NextLogSlot(ring);
    ring.slotText[slot] = std::move(text);
    ring.slotTime[slot] = now;
    ++ring.postedCount;
    // A refused post leaves the slot in the ring: the reader takes every slot
    // up to the write index at the next notification, or at the end.
    plat::PostWindowMessage(settings.mainWindow, WM_LOG_QUEUED, 0, 0);
    // Half the slots waiting: the reader comes now rather than when the
    // notice is due, so that a writer that posts faster than notices come
    // goes on instead of finding the ring full.
    if (waiting + 1 == LOG_RING_LAST_SLOT / 2) plat::HurryNotices();
}

}  // namespace

void PostLogMessage(std::string text) {
    if (text.empty()) return;
    PostToRing(std::move(text));
}

void PostLogText(const char* text) {
    if (text == nullptr || *text == '\0') return;
    // Cut to the log's text limit on purpose: a whole or a cut copy is
    // logged alike (the text is never null here).
    std::string copy;
    static_cast<void>(BufferToCString(copy, text, LOG_TEXT_LIMIT));
    PostToRing(std::move(copy));
}

int NextLogSlot(LogRing& ring) {
    ring.writeIndex = FollowingSlot(ring.writeIndex);
    return ring.writeIndex;
}

int NextLogReadSlot(LogRing& ring) {
    ring.readIndex = FollowingSlot(ring.readIndex);
    return ring.readIndex;
}

void ReadLogQueued() {
    LogRing& ring = g_pSettings->logRing;
    LogState& log = *g_pLog;
    // The texts are taken a batch at a time, so that the writers waiting
    // for free slots are woken once for many.
    constexpr std::size_t kBatch = 256;
    struct Taken {
        std::string text;
        std::int64_t time;
    };
    std::vector<Taken> batch;
    for (;;) {
        // The writer's lock first, so that the append cannot close the file
        // between taking a slot and writing it.
        LogWriterScope scope(log);
        if (log.appendActive.load()) return;
        std::uint64_t posted;
        {
            std::lock_guard<std::mutex> write(ring.writeGuard);
            posted = ring.postedCount;
        }
        batch.clear();
        {
            std::lock_guard<std::mutex> read(ring.readGuard);
            while (ring.takenCount < posted && batch.size() < kBatch) {
                const int slot = NextLogReadSlot(ring);
                ++ring.takenCount;
                batch.push_back({std::move(ring.slotText[slot]), ring.slotTime[slot]});
                ring.slotText[slot].clear();
            }
        }
        if (batch.empty()) return;
        {
            // A writer that saw the ring full is waiting by now, or will see
            // the freed slots.
            std::lock_guard<std::mutex> write(ring.writeGuard);
        }
        g_slotFreed.notify_all();
        const LogBatchScope lines(log);
        for (Taken& taken : batch) LogMessageAt(std::move(taken.text), 0, taken.time);
    }
}

std::intptr_t OnLogQueued(std::uintptr_t, std::intptr_t) {
    ReadLogQueued();
    return 0;
}

void CloseLogRing() {
    LogRing& ring = g_pSettings->logRing;
    {
        std::lock_guard<std::mutex> write(ring.writeGuard);
        ring.closed = true;
    }
    g_slotFreed.notify_all();
}
