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

// The next line of the listing, up to the first CR or LF.
std::string TakeLine() {
    const char* data = RunBuffers[kSourceListBuffer].Data();
    const std::size_t start = g_walk.readPosition;
    std::size_t end = start;
    while (end < g_walk.sourceLength && data[end] != '\r' && data[end] != '\n') ++end;
    g_walk.readPosition = end;
    return std::string(data + start, end - start);
}

// Any run of CR and LF is one line end; the CRs are counted for the rows.
void ConsumeLineEnd() {
    const char* data = RunBuffers[kSourceListBuffer].Data();
    while (g_walk.readPosition < g_walk.sourceLength &&
           (data[g_walk.readPosition] == '\n' || data[g_walk.readPosition] == '\r')) {
        if (data[g_walk.readPosition] == '\r') ++g_walk.crTally;
        ++g_walk.readPosition;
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
        copySpaceBudget = GetDriveSpace(g_walk.targetRoot, 1);
        read = FreeSpaceRead{true, recycleSpaceBudget, copySpaceBudget, now};
    } else if (acted) {
        // What the item's action took off the budgets.
        read.recycle = recycleSpaceBudget;
        read.copy = copySpaceBudget;
    }
    // Posted when a value shown changes.
    const int recycle = PercentOf(recycleSpaceBudget, g_walk.recycleDriveTotal);
    const int copy = PercentOf(copySpaceBudget, g_walk.targetDriveTotal);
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
RunResult WalkSourceListing(RunSettings& settings) {
    const bool prunePass = settings.prunePass.load() != 0;
    // Between two local folders, each folder is reached once for all its
    // items (see HeldFolders; a box or a wait lets go of it).
    const bool holdFolders = SourceSide.kind == LOCATION_DISK && TargetSide.kind == LOCATION_DISK;
    std::optional<plat::HeldFolders> held;
    ListingItem item;
    g_freeSpace = FreeSpaceRead();
    for (;;) {
        if (Stopped()) return RUN_STOPPED;
        // Each turn starts clean: no skip verdict, empty side lines, the
        // progress of the listing read, the free space, the kind words of a
        // file.
        g_itemSkipFlags = ItemSkipFlagSet();
        settings.SetStatusLine(2, "");
        settings.SetStatusLine(3, "");
        settings.progressValues[0] = 0;
        settings.progressValues[2] = PercentOf(static_cast<std::int64_t>(g_walk.readPosition),
                                               static_cast<std::int64_t>(g_walk.sourceLength));
        PostProgress(settings);
        SetFreeSpace(settings);
        ItemKindWords = ItemKindWordPair();
        // The end of the listing is the end of the pass. A compare pass that walked its whole listing (and found the
        // resume item, when it sought one) leaves nothing to resume.
        if (g_walk.readPosition >= g_walk.sourceLength) {
            if (settings.prunePass.load() == 0 && !ResumeSeeking(settings)) ResumeWalkCompleted();
            return EndOfPass(settings);
        }
        item.Clear();
        g_walk.rowTally += g_walk.crTally;
        TellCompareAheadPosition(g_walk.readPosition);
        // A line that does not fit the entry buffer, or is longer than
        // the item's texts can hold, ends the pass: a cut line would name
        // another item.
        const std::string raw = TakeLine();
        std::string entry;
        if (CopyLineChecked(settings, entry, raw) != RESULT_OK || entry.size() > kTextLimit) {
            g_reportText = PrintfText("Parsing *ERROR* in Original!: %s", raw.c_str());
            settings.SetStatusLine(1, g_reportText);
            PostLogMessage(g_reportText);
            PostStatus(settings);
            OkBox(g_reportText);
            return RUN_LINE_TOO_LONG;
        }
        ConsumeLineEnd();
        // Blank and summary lines are passed over; a folder header starts
        // the search afresh in the new folder and lets go of the old one.
        const ParsedLine parsed = ParseListingLine(std::move(entry), g_walk.currentFolder, item);
        if (parsed == ParsedLine::Skip) continue;
        if (parsed == ParsedLine::FolderHeader) {
            OnSourceFolderHeader();
            g_freeSpace.valid = false;
            held.reset();
            if (holdFolders) held.emplace();
            continue;
        }
        // An item: nothing of the previous item's outcome or search stays.
        ItemOutcomeFlags = ItemOutcomeFlagSet();
        ItemConvertFlags = ItemConvertFlagSet();
        g_itemSearchFlags = ItemSearchFlagSet();
        ResetItemSearchState();
        // The FTP job follows the item: its remote folder and name where the
        // site is walked, else the local folder it goes from or to.
        if (FtpJobTemplate.direction == 1) {
            FtpJobTemplate.remoteFolder = RemoteFolderOf(item.folder);
            FtpJobTemplate.object = item.name;
        } else {
            FtpJobTemplate.localFolder = item.folder;
            SetTrailingBackslash(FtpJobTemplate.localFolder, 1);
        }
        if (CompleteListingItem(item, g_walk.sourceRoot) != RESULT_OK) {
            const std::string text = PrintfText("Parsing *ERROR* in Creating Relative Path for ORIGINAL!: %s, %s",
                                                item.folder.c_str(), g_walk.sourceRoot.c_str());
            Report(settings, text);
            OkBox(text);
            return RUN_FATAL;
        }
        if (LeaveAlone(settings, item)) continue;
        const int manifest = ManifestCheck(settings, item);
        if (manifest < 0) return manifest;
        if (manifest == kItemSkip) continue;
        // The item shown as it is worked on (not logged).
        settings.SetStatusLine(1, "@" + item.shortPath);
        PostStatus(settings);
        settings.progressValues[1] = 0;
        PostProgress(settings);
        if (item.isFolder) {
            ItemKindWords.singular = "FOLDER";
            ItemKindWords.plural = "FOLDERS";
        }
        if (Stopped()) return RUN_STOPPED;
        SetSearchKey(item, settings.dtTmSize);
        // Only the compare pass resumes; the prune pass walks the COPY whole.
        if (!prunePass) {
            const int resumed = ResumeStep(settings, item);
            if (resumed < 0) return resumed;
        }
        // The filters, the conversion, the search with its decision and
        // action, and the report; each may pass the item over or end the pass.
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

