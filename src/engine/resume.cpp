// The resume file: the compare pass keeps in it the full path of the item
// it is about to process (at most every tenth of a second, and the last one
// when the walk ends); a resumed run skips every item up to that path.
#include "engine/resume.h"

#include <cstdint>
#include <exception>

#include "core/boxes.h"
#include "core/printf_text.h"
#include "core/settings.h"
#include "engine/dir_listing.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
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

// Step 1.1: the stored path, without the CR and LF characters at its end.
// False when the file does not open or cannot be read.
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

// Step 2: the checkpoint. It is written to a file of its own and renamed
// over the resume file, so that a resume file always stands, holding either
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

// The first checkpoint of a pass is written at once (an older resume file
// names an item of another run); later ones once the interval has passed.
void Checkpoint(const std::string& path) {
    if (path.size() > kResumeItemLimit) return;  // the last one stays standing, as WriteCheckpoint does
    const std::int64_t now = plat::SteadyMs();
    CheckpointState& c = g_checkpoint;
    if (c.writtenThisPass && now - c.lastWriteMs < kCheckpointIntervalMs) {
        c.pending = path;
        return;
    }
    c.pending.clear();
    c.writtenThisPass = true;
    c.lastWriteMs = now;
    WriteCheckpoint(path);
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
    g_checkpoint.pending.clear();
    g_checkpoint.writtenThisPass = true;
    WriteCheckpoint(std::string());
}

int ResumeSkippedItems() { return g_resumeSkipped; }

int ResumeStep(RunSettings& settings, const ListingItem& item) {
    // 1. While resuming no checkpoint is written: the file keeps the item
    // that the resume is looking for.
    if (settings.resume.load() == 1 && resumeActive == 1) {
        // 1.1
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
        // 1.2
        if (resumeItem.empty()) {
            EndResume(settings);
            PostProgress(settings);
            ReportClearingSides(settings,
                                "*RESUME* ABORTED: Resume Item IS EMPTY.  RETURNING TO NORMAL PROCESSING.");
            return kItemGoOn;
        }
        // 1.3
        if (item.fullPath == resumeItem) {
            EndResume(settings);
            PostProgress(settings);
            ReportClearingSides(settings, PrintfText("*RESUME* COMPLETED: Current Item - %s EQUALS Resume Item - %s - "
                                                     "RETURNING TO NORMAL PROCESSING.",
                                                     item.fullPath.c_str(), resumeItem.c_str()));
            return kItemGoOn;
        }
        // 1.4
        ++g_resumeSkipped;
        ReportClearingSides(settings, PrintfText("*RESUME* IN PROGRESS: Current Item - %s DOES NOT EQUAL Resume Item - "
                                                 "%s - SKIPPING AND CONTINUING RESUME...",
                                                 item.fullPath.c_str(), resumeItem.c_str()));
        return kItemGoOn;
    }
    // 2.
    if (settings.resume.load() == 0 && !item.fullPath.empty()) Checkpoint(item.fullPath);
    return kItemGoOn;
}

void FlushResumeCheckpoint() {
    if (g_checkpoint.pending.empty()) return;
    std::string path;
    path.swap(g_checkpoint.pending);
    g_checkpoint.lastWriteMs = plat::SteadyMs();
    WriteCheckpoint(path);
}

bool ResumeSeeking(const RunSettings& settings) { return settings.resume.load() == 1 && resumeActive == 1; }

int ResumeEndOfPassCheck(RunSettings& settings) {
    if (!ResumeSeeking(settings)) return 0;
    g_reportText = PrintfText("RESUME ERROR: Resume Item - %s from Resume File - %s NOT FOUND IN ORIGINAL Listing.",
                              resumeItem.c_str(), g_resumeFile.c_str());
    ReportClearingSides(settings, g_reportText);
    if (ShowErrorBox(settings, g_reportText) == -1) return RUN_FATAL;
    return 0;
}
