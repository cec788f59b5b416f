// The item loop over the SourceSide listing: the line read, its item made
// and sent through every step of the pass, the free space read again as the
// walk goes.
#include "engine/walk.h"

#include <cstdint>
#include <optional>
#include <string>

#include "core/boxes.h"
#include "core/log_ring.h"
#include "core/printf_text.h"
#include "core/recycle.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/text_helpers.h"
#include "engine/actions.h"
#include "engine/compare_ahead.h"
#include "engine/convert_step.h"
#include "engine/dir_listing.h"
#include "engine/engine.h"
#include "engine/filters.h"
#include "engine/item_report.h"
#include "engine/listings.h"
#include "engine/manifest.h"
#include "engine/resume.h"
#include "engine/search.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui.h"

namespace {

constexpr std::size_t kTextLimit = TEXT_BUFFER_SIZE - 1;

bool Stopped() { return StopFlag.load() == 1; }

void PostProgress(const RunSettings& settings) {
    plat::PostWindowMessage(settings.mainWindow, WM_PROGRESS_CHANGED, 0, 0);
}

void PostStatus(const RunSettings& settings) { plat::PostWindowMessage(settings.mainWindow, WM_STATUS_CHANGED, 0, 0); }

void OkBox(const std::string& text) { plat::MessageBox(text, plat::MbButtons::Ok); }

// Step 8 of the item loop: the line up to the first CR or LF.
std::string TakeLine() {
    const char* data = RunBuffers[kSourceListBuffer].Data();
    const std::size_t start = Walk.readPosition;
    std::size_t end = start;
    while (end < Walk.sourceLength && data[end] != '\r' && data[end] != '\n') ++end;
    Walk.readPosition = end;
    return std::string(data + start, end - start);
}

// Step 9: any run of CR and LF is one line end.
void ConsumeLineEnd() {
    const char* data = RunBuffers[kSourceListBuffer].Data();
    while (Walk.readPosition < Walk.sourceLength &&
           (data[Walk.readPosition] == '\n' || data[Walk.readPosition] == '\r')) {
        if (data[Walk.readPosition] == '\r') ++Walk.crTally;
        ++Walk.readPosition;
    }
}

// The free space of the recycle and COPY drives as last read. Only the
// run's actions write to them in between (and the log, a few bytes), and
// each action takes what it writes off its budget: the figures are read
// again at the first turn of the walk, when 100 ms have passed, after an
// item that acted when a budget has come near the low-space minimum, and
// when a budget was changed since by anything but an item's action.
struct FreeSpaceRead {
    bool valid = false;
    std::int64_t recycle = -1;
    std::int64_t copy = -1;
    std::int64_t atMs = 0;
};
FreeSpaceRead g_freeSpace;

constexpr std::int64_t kFreeSpaceMaxAgeMs = 100;

bool ItemActed() {
    const ItemOutcomeFlagSet& f = ItemOutcomeFlags;
    return (f.itemUpdated | f.itemUpdateUnlocked | f.itemUpdateError | f.itemAdded | f.itemFolderCreated |
            f.itemAddError | f.itemPruned | f.itemPruneUnlocked | f.itemFolderPruned | f.itemPruneError |
            f.itemConverted) != 0;
}

void SetFreeSpace(RunSettings& settings) {
    FreeSpaceRead& read = g_freeSpace;
    const std::int64_t now = plat::SteadyMs();
    const bool acted = ItemActed();
    const bool moved = read.recycle != recycleSpaceBudget || read.copy != copySpaceBudget;
    const bool near = SpaceNearMinimum(recycleSpaceBudget, settings.lowSpaceBytes, 0) ||
                      SpaceNearMinimum(copySpaceBudget, settings.lowSpaceBytes, 0);
    if (!read.valid || (moved && !acted) || (acted && near) || now - read.atMs >= kFreeSpaceMaxAgeMs ||
        now < read.atMs) {
        recycleSpaceBudget = GetDriveSpace(g_recycleFolder, 1);
        copySpaceBudget = GetDriveSpace(Walk.targetRoot, 1);
        read = FreeSpaceRead{true, recycleSpaceBudget, copySpaceBudget, now};
    } else if (acted) {
        // What the item's action took off the budgets.
        read.recycle = recycleSpaceBudget;
        read.copy = copySpaceBudget;
    }
    // Posted when a value shown changes.
    const int recycle = PercentOf(recycleSpaceBudget, Walk.recycleDriveTotal);
    const int copy = PercentOf(copySpaceBudget, Walk.targetDriveTotal);
    bool changed = settings.progressValues[4].exchange(recycle) != recycle;
    changed = settings.progressValues[3].exchange(copy) != copy || changed;
    changed = settings.progressValues[0].exchange(0) != 0 || changed;
    if (changed) PostProgress(settings);
}

// The FTP form of a local folder ("./a/b/"), made once for all the items of
// a folder.
const std::string& RemoteFolderOf(const std::string& folder) {
    static std::string from, remote;
    if (!remote.empty() && folder == from) return remote;
    from = folder;
    remote = folder;
    ToFtpRelativePath(remote);
    ReplaceCharInString(remote, '\\', '/');
    return remote;
}

}  // namespace

// The item loop: one turn per line of the SourceSide listing.
int WalkSourceListing(RunSettings& settings) {
    const bool prunePass = settings.prunePass.load() != 0;
    // Between two local folders, each folder is reached once for all its
    // items (see HeldFolders; a box or a wait lets go of it).
    const bool holdFolders = SourceSide.kind == LOCATION_DISK && TargetSide.kind == LOCATION_DISK;
    std::optional<plat::HeldFolders> held;
    ListingItem item;
    g_freeSpace = FreeSpaceRead();
    for (;;) {
        // 1.
        if (Stopped()) return RUN_STOPPED;
        // 2.
        ItemSkipFlags = ItemSkipFlagSet();
        settings.SetStatusLine(2, "");
        settings.SetStatusLine(3, "");
        // 3.
        settings.progressValues[0] = 0;
        settings.progressValues[2] = PercentOf(static_cast<std::int64_t>(Walk.readPosition),
                                               static_cast<std::int64_t>(Walk.sourceLength));
        PostProgress(settings);
        // 4.
        SetFreeSpace(settings);
        // 5.
        ItemKindWords = ItemKindWordPair();
        // 6. A compare pass that walked its whole listing (and found the
        // resume item, when it sought one) leaves nothing to resume.
        if (Walk.readPosition >= Walk.sourceLength) {
            if (settings.prunePass.load() == 0 && !ResumeSeeking(settings)) ResumeWalkCompleted();
            return EndOfPass(settings);
        }
        // 7.
        item.Clear();
        Walk.rowTally += Walk.crTally;
        TellCompareAheadPosition(Walk.readPosition);
        // 8. A line that does not fit the entry buffer, or is longer than
        // the item's texts can hold, ends the pass: a cut line would name
        // another item.
        const std::string raw = TakeLine();
        std::string entry;
        if (CopyLineChecked(settings, entry, raw) != 0 || entry.size() > kTextLimit) {
            g_reportText = PrintfText("Parsing *ERROR* in Original!: %s", raw.c_str());
            settings.SetStatusLine(1, g_reportText);
            PostLogMessage(g_reportText);
            PostStatus(settings);
            OkBox(g_reportText);
            return RUN_LINE_TOO_LONG;
        }
        // 9.
        ConsumeLineEnd();
        // 10.
        const ParsedLine parsed = ParseListingLine(std::move(entry), Walk.currentFolder, item);
        if (parsed == ParsedLine::Skip) continue;
        if (parsed == ParsedLine::FolderHeader) {
            OnSourceFolderHeader();
            g_freeSpace.valid = false;
            held.reset();
            if (holdFolders) held.emplace();
            continue;
        }
        // 11.
        ItemOutcomeFlags = ItemOutcomeFlagSet();
        ItemConvertFlags = ItemConvertFlagSet();
        ItemSearchFlags = ItemSearchFlagSet();
        ResetItemSearchState();
        // 12.
        if (FtpJobTemplate.direction == 1) {
            FtpJobTemplate.remoteFolder = RemoteFolderOf(item.folder);
            FtpJobTemplate.object = item.name;
        } else {
            FtpJobTemplate.localFolder = item.folder;
            SetTrailingBackslash(FtpJobTemplate.localFolder, 1);
        }
        // 13.
        if (CompleteListingItem(item, Walk.sourceRoot) != 0) {
            const std::string text = PrintfText("Parsing *ERROR* in Creating Relative Path for ORIGINAL!: %s, %s",
                                                item.folder.c_str(), Walk.sourceRoot.c_str());
            Report(settings, text);
            OkBox(text);
            return RUN_FATAL;
        }
        if (LeaveAlone(settings, item)) continue;
        // 14.
        const int manifest = ManifestCheck(settings, item);
        if (manifest < 0) return manifest;
        if (manifest == kItemSkip) continue;
        // 15.
        settings.SetStatusLine(1, "@" + item.shortPath);
        PostStatus(settings);
        settings.progressValues[1] = 0;
        PostProgress(settings);
        // 16.
        if (item.isFolder) {
            ItemKindWords.singular = "FOLDER";
            ItemKindWords.plural = "FOLDERS";
        }
        // 17.
        if (Stopped()) return RUN_STOPPED;
        // 18.
        SetSearchKey(item, settings.dtTmSize);
        // 19.
        if (!prunePass) {
            const int resumed = ResumeStep(settings, item);
            if (resumed < 0) return resumed;
        }
        // 20.
        int r = FilterItem(settings, item);
        if (r < 0) return r;
        if (r == kItemSkip) continue;
        r = ConversionStep(settings, item);
        if (r < 0) return r;
        r = SearchItem(settings, item);
        if (r < 0) return r;
        if (r == kItemSkip) continue;
        r = ReportItem(settings, item);
        if (r < 0) return r;
    }
}

