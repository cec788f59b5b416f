// The resume file: the compare pass keeps in it the full path of the item
// it is about to process (at most every tenth of a second, and the last one
// when the walk ends); a resumed run skips every item up to that path.
// Checkpoints after the first of a pass are written on a thread of their
// own while the walk goes on.
#include "engine/resume.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "core/boxes.h"
#include "core/printf_text.h"
#include "core/settings.h"
#include "engine/dir_listing.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/threads.h"
#include "platform/ui/messages.h"

namespace {
int g_resumeSkipped = 0;
}  // namespace

namespace {

// The resume file holds one path of at most 8095 characters.
constexpr std::size_t kResumeItemLimit = TEXT_BUFFER_SIZE - 1;

// A checkpoint is written at most this often; the items in between are
// kept as the pending checkpoint, written when the interval has passed or
// the walk ends. A run killed in between resumes from an earlier item and
// processes a few items a second time, which finds them done; it never
// skips an item that was not processed. A whole first copy of thousands of
// items may take a second or two: the interval is short enough that a run
// killed in it resumes near where it was.
constexpr std::int64_t kCheckpointIntervalMs = 100;

struct CheckpointState {
    bool writtenThisPass = false;
    std::int64_t lastWriteMs = 0;
    std::string pending;  // empty when nothing waits
};
CheckpointState g_checkpoint;

void PostProgress(const RunSettings& settings) {
    plat::PostWindowMessage(settings.mainWindow, WM_PROGRESS_CHANGED, 0, 0);
}

void EndResume(RunSettings& settings) {
    settings.resume = 0;
    resumeActive = 0;
}

// The stored path, without the CR and LF characters at its end. False when
// the file does not open or cannot be read.
bool ReadResumeFile(std::string& item) {
    item.clear();
    try {
        plat::File file;
        if (!file.Open(g_resumeFile, plat::File::modeRead | plat::File::shareDenyNone | plat::File::ownWorkFile))
            return false;
        item.resize(kResumeItemLimit);
        std::size_t length = 0;
        while (length < kResumeItemLimit) {
            const std::size_t n = file.Read(item.data() + length, kResumeItemLimit - length);
            if (n == 0) break;
            length += n;
        }
        item.resize(length);
        while (!item.empty() && (item.back() == '\r' || item.back() == '\n')) item.pop_back();
        file.Close();
        return true;
    } catch (const std::exception&) {
        item.clear();
        return false;
    }
}

// A checkpoint is written to a file of its own and renamed over the
// resume file, so that a resume file always stands, holding either
// the last checkpoint or this one. A path that the file cannot hold whole,
// and a checkpoint that cannot be written, leave the last one standing.
void WriteCheckpoint(const std::string& path) {
    if (path.size() > kResumeItemLimit) return;
    // An empty checkpoint is that of a walk that went to its end.
    const std::string temporary = g_resumeFile + ".tmp";
    try {
        plat::File file;
        if (!file.Open(temporary, plat::File::modeCreate | plat::File::modeReadWrite | plat::File::shareDenyNone |
                                      plat::File::createFresh))
            return;
        file.Write(path.data(), path.size());
        file.Close();
    } catch (const std::exception&) {
        plat::DeleteFileAt(temporary);
        return;
    }
    if (!plat::RenameItem(temporary, g_resumeFile)) plat::DeleteFileAt(temporary);
}

// Writes the checkpoints that follow the first of a pass on a thread of its
// own, so that the walk never waits for them: replacing a file can wait for
// the file system's journal for tens of milliseconds while the logs are
// being written. The thread writes the latest checkpoint handed over (one it
// has not begun yet gives way to a newer one), so the file is at most one
// write behind the checkpoints made. Where no thread can be had (or the
// address space leaves no room for one beside the walk), the checkpoints
// are written where they are made.
class CheckpointWriter {
public:
    CheckpointWriter() = default;
    CheckpointWriter(const CheckpointWriter&) = delete;
    CheckpointWriter& operator=(const CheckpointWriter&) = delete;
    ~CheckpointWriter() { Stop(); }

    // False when no thread runs or can be started: the caller writes it.
    bool Hand(const std::string& path) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!thread_.joinable()) {
                if (unavailable_) return false;
                if (!plat::RoomForHelperThread()) {
                    unavailable_ = true;
                    return false;
                }
                try {
                    thread_ = std::thread([this] { Run(); });
                } catch (const std::exception&) {
                    unavailable_ = true;
                    return false;
                }
            }
            waiting_ = path;
            hasWaiting_ = true;
        }
        wake_.notify_one();
        return true;
    }

    // Returns once every checkpoint handed over is in the file.
    void Settle() {
        std::unique_lock<std::mutex> lock(mutex_);
        settled_.wait(lock, [this] { return !hasWaiting_ && !writing_; });
    }

    // Settles and ends the thread: at the end of a pass.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = false;
        unavailable_ = false;
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return hasWaiting_ || stop_; });
            if (!hasWaiting_) return;  // stopped, with nothing left to write
            std::string path = std::move(waiting_);
            hasWaiting_ = false;
            writing_ = true;
            lock.unlock();
            WriteCheckpoint(path);
            lock.lock();
            writing_ = false;
            settled_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, settled_;
    std::thread thread_;
    std::string waiting_;
    bool hasWaiting_ = false;
    bool writing_ = false;
    bool stop_ = false;
    bool unavailable_ = false;  // a thread could not be started in this pass
};
CheckpointWriter g_writer;

// The first checkpoint of a pass is written at once, before the walk goes
// on (an older resume file names an item of another run); later ones once
// the interval has passed.
void Checkpoint(const std::string& path) {
    if (path.size() > kResumeItemLimit) return;  // the last one stays standing, as WriteCheckpoint does
    const std::int64_t now = plat::SteadyMs();
    CheckpointState& c = g_checkpoint;
    if (c.writtenThisPass && now - c.lastWriteMs < kCheckpointIntervalMs) {
        c.pending = path;
        return;
    }
    c.pending.clear();
    const bool first = !c.writtenThisPass;
    c.writtenThisPass = true;
    c.lastWriteMs = now;
    if (first || !g_writer.Hand(path)) WriteCheckpoint(path);
}

}  // namespace

void ResetResumeState(RunSettings& settings) {
    resumeActive = settings.resume.load() == 1 ? 1 : 0;
    resumeRead = 0;
    resumeItem.clear();
    g_checkpoint = CheckpointState();
    g_resumeSkipped = 0;
}

void ResumeWalkCompleted() {
    g_writer.Stop();
    g_checkpoint.pending.clear();
    g_checkpoint.writtenThisPass = true;
    WriteCheckpoint(std::string());
}

int ResumeSkippedItems() { return g_resumeSkipped; }

int ResumeStep(RunSettings& settings, const ListingItem& item) {
    // While resuming no checkpoint is written: the file keeps the item
    // that the resume is looking for.
    if (settings.resume.load() == 1 && resumeActive == 1) {
        // The resume file is read once, at the first item.
        if (resumeRead == 0) {
            ReportClearingSides(settings,
                                PrintfText("*RESUME* IN PROGRESS: Reading Resume File - %s ...", g_resumeFile.c_str()));
            if (ReadResumeFile(resumeItem)) {
                ReportClearingSides(settings, PrintfText("*RESUME* IN PROGRESS: Resume File - %s has Resume Item of %s",
                                                         g_resumeFile.c_str(), resumeItem.c_str()));
            } else {
                EndResume(settings);
                ReportClearingSides(settings, "RESUME *ERROR*: Resume Aborted!  Please investigate.");
            }
            resumeRead = 1;
        }
        // An empty resume item: the last run went to its end.
        if (resumeItem.empty()) {
            EndResume(settings);
            PostProgress(settings);
            ReportClearingSides(settings,
                                "*RESUME* ABORTED: Resume Item IS EMPTY.  RETURNING TO NORMAL PROCESSING.");
            return kItemGoOn;
        }
        // The stored item is reached: it and the items after it are
        // processed as usual.
        if (item.fullPath == resumeItem) {
            EndResume(settings);
            PostProgress(settings);
            ReportClearingSides(settings, PrintfText("*RESUME* COMPLETED: Current Item - %s EQUALS Resume Item - %s - "
                                                     "RETURNING TO NORMAL PROCESSING.",
                                                     item.fullPath.c_str(), resumeItem.c_str()));
            return kItemGoOn;
        }
        // Before the stored item: the item is skipped where the search
        // begins (ResumeSeeking).
        ++g_resumeSkipped;
        ReportClearingSides(settings, PrintfText("*RESUME* IN PROGRESS: Current Item - %s DOES NOT EQUAL Resume Item - "
                                                 "%s - SKIPPING AND CONTINUING RESUME...",
                                                 item.fullPath.c_str(), resumeItem.c_str()));
        return kItemGoOn;
    }
    if (settings.resume.load() == 0 && !item.fullPath.empty()) Checkpoint(item.fullPath);
    return kItemGoOn;
}

void FlushResumeCheckpoint() {
    g_writer.Stop();
    if (g_checkpoint.pending.empty()) return;
    std::string path;
    path.swap(g_checkpoint.pending);
    g_checkpoint.lastWriteMs = plat::SteadyMs();
    WriteCheckpoint(path);
}

void SettleResumeCheckpoint() { g_writer.Settle(); }

bool ResumeSeeking(const RunSettings& settings) { return settings.resume.load() == 1 && resumeActive == 1; }

RunResult ResumeEndOfPassCheck(RunSettings& settings) {
    if (!ResumeSeeking(settings)) return RUN_OK;
    g_reportText = PrintfText("RESUME ERROR: Resume Item - %s from Resume File - %s NOT FOUND IN ORIGINAL Listing.",
                              resumeItem.c_str(), g_resumeFile.c_str());
    ReportClearingSides(settings, g_reportText);
    if (ShowErrorBox(settings, g_reportText) == BOX_ABORT) return RUN_FATAL;
    return RUN_OK;
}
