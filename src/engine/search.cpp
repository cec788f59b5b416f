// The search of one SourceSide item in the TargetSide listing: the skips
// before it, the ADD-criteria folders, the scan with its marks and
// restarts, the entry built from each line, and the candidate rules that
// hand same-key and same-name pairs to the decisions.
#include "engine/search.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/boxes.h"
#include "core/log_ring.h"
#include "core/printf_text.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/text_helpers.h"
#include "engine/actions.h"
#include "engine/decisions.h"
#include "engine/dir_listing.h"
#include "engine/engine_state.h"
#include "engine/item_report.h"
#include "engine/resume.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui.h"

TargetEntry g_targetEntry;
SearchState g_searchState;

namespace {

constexpr std::size_t kTextLimit = TEXT_BUFFER_SIZE - 1;
constexpr std::string_view kDirsMarker = " Dir(s) ";

// The relative folder of the latest folder header, formed once for all of
// its entry lines: valid while folder and root are the ones it was formed
// from.
struct HeaderFolderCache {
    std::string folder;
    std::string root;
    bool formed = false;
    bool checked = false;        // compared with the folder since the scan began or met a header
    bool ok = false;             // the folder lies below the root: its relative folder can be formed
    std::string relativeFolder;  // the folder below the root when ok
};

// The lines of the TargetSide listing, found once per pass: a search passes
// the same lines over and over (a deleted item's folder twice). Each line
// is where ReadTargetLine's own scan from the top puts it; its kind is
// classified when first asked for.
struct ListedLine {
    std::size_t start, end, next;  // the text is [start, end); the next line starts at next
    std::int64_t crs;              // CR characters between end and next
    int kind;                      // a ListingLineKind, or -1 before it is classified
};
struct LineIndex {
    const char* data = nullptr;
    std::size_t length = 0;
    bool built = false;
    std::vector<ListedLine> lines;
    std::size_t cursor = 0;  // the line read last
};

// The shallow scan's trace lines of one search. The first "START SET" and
// the first "CONTINUING" line of a search are written as they come; later
// ones are held and, before the next other line of the search (or at its
// end), written as they are when one was held, else as one line with their
// number and the last of them. A search that passes every folder of the
// listing would otherwise write a line per folder header, for every item.
enum TraceKind { kTraceStartSet, kTraceContinuing, kTraceKinds };
struct HeldTrace {
    bool written = false;  // the first of the kind in this search
    int held = 0;
    std::string lastLine;  // the last one held, as it would have been written
    int lastFolderNumber = 0;
    std::string lastFolder;
    std::string lastItem;
};

// A line passed over without its entry being built. The entry is the
// scan's "last line examined": it is built when anything may read it (the
// scan stops, a header changes the folder, another line is built), and
// emptied again as the next line's turn would have emptied it.
struct DeferredEntry {
    bool waiting = false;
    bool emptied = false;  // a later turn has emptied the entry texts since
    ListingLineKind kind = ListingLineKind::Skip;
    std::string_view raw;  // in the listing, which stays as it is while the scan runs
    std::string line;      // raw, cleaned
};

// The scan's own state besides g_searchState and g_targetEntry, in one record
// that the set-up of every pass renews as a whole.
struct ScanScratch {
    // The entry's name (columns 39 on) of the line under examination.
    std::string entryName;
    // The line under examination; its storage is kept from line to line.
    std::string line;
    // The progress value the scan posted last; -1 when it has posted none
    // this pass. Positions from percentFrom up to percentTo (same listing
    // length) give that value.
    int postedScanPercent = -1;
    std::size_t percentFrom = 0;
    std::size_t percentTo = 0;
    std::size_t percentLength = 0;
    HeaderFolderCache headerFolder;
    LineIndex lineIndex;
    std::array<HeldTrace, kTraceKinds> traces;
    DeferredEntry deferred;
};
ScanScratch g_scan;
std::string& g_entryName = g_scan.entryName;
std::string& g_line = g_scan.line;
int& g_postedScanPercent = g_scan.postedScanPercent;
std::size_t& g_percentFrom = g_scan.percentFrom;
std::size_t& g_percentTo = g_scan.percentTo;
std::size_t& g_percentLength = g_scan.percentLength;
HeaderFolderCache& g_headerFolder = g_scan.headerFolder;
LineIndex& g_lineIndex = g_scan.lineIndex;
std::array<HeldTrace, kTraceKinds>& g_traces = g_scan.traces;
DeferredEntry& g_deferred = g_scan.deferred;


bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool Stopped() { return StopFlag.load() == 1; }

void PostStatus(const RunSettings& settings) { plat::PostWindowMessage(settings.mainWindow, WM_STATUS_CHANGED, 0, 0); }

void PostProgress(const RunSettings& settings) {
    plat::PostWindowMessage(settings.mainWindow, WM_PROGRESS_CHANGED, 0, 0);
}

// The text into status line 1 and the log, nothing posted.
void StatusAndLog(RunSettings& settings, const std::string& text) {
    settings.SetStatusLine(1, text);
    PostLogMessage(text);
}

bool FullScan(const RunSettings& settings) { return settings.searchDepth != 0; }

// The scan's place in the listing as the second progress value, posted only
// when the value shown changes.
void SetScanProgress(RunSettings& settings) {
    const std::size_t position = g_searchState.scanPosition;
    const std::size_t length = g_walk.targetLength;
    if (position >= g_percentFrom && position < g_percentTo && length == g_percentLength &&
        settings.progressValues[1].load(std::memory_order_relaxed) == g_postedScanPercent)
        return;
    const int percent = PercentOf(static_cast<std::int64_t>(position), static_cast<std::int64_t>(length));
    const int shown = settings.progressValues[1].exchange(percent);
    // The run of positions around this one that give the same value.
    g_percentFrom = g_percentTo = position;
    g_percentLength = length;
    if (length > 0 && length <= SIZE_MAX / 128) {
        g_percentFrom = (static_cast<std::size_t>(percent) * length + 99) / 100;
        g_percentTo = ((static_cast<std::size_t>(percent) + 1) * length + 99) / 100;
        if (position < g_percentFrom || position >= g_percentTo) g_percentFrom = g_percentTo = position;
    }
    if (percent == shown && percent == g_postedScanPercent) return;
    g_postedScanPercent = percent;
    PostProgress(settings);
}

// ---------------------------------------------------------------------------
// The ADD-criteria folders

std::string AddFolderText(const char* lead, int index) {
    const std::string& entry = AddCriteriaFolderTable.entries[static_cast<std::size_t>(index)];
    if (entry.empty()) return PrintfText("%s - { root folder } - FOLDER NUMBER: %d", lead, index);
    return PrintfText("%s - %s - FOLDER NUMBER: %d", lead, entry.c_str(), index);
}

// The walk has left the folder of currentAddFolder: the scan starts afresh.
void ReleaseCurrentAddFolder(RunSettings& settings) {
    AddCriteriaFolderRecord& table = AddCriteriaFolderTable;
    ReportStatus(settings, AddFolderText("RELEASING CURRENT *ADD* CRITERIA FOLDER AS COMPLETED", table.currentAddFolder));
    g_searchState.taggedFolder = 0;
    g_searchState.jumpRequest = 1;
    g_searchState.restartCount = 0;
    g_searchState.returnCount = 0;
    g_searchState.wrapCount = 0;
    ReleaseAddCriteriaFolder(settings, table.currentAddFolder);
}

void AddCriteriaBookkeeping(RunSettings& settings, const ListingItem& item) {
    AddCriteriaFolderRecord& table = AddCriteriaFolderTable;
    table.addFolderHit = -1;
    if (settings.add != 0 && table.addFolderTop >= 0)
        table.addFolderHit = FindAddCriteriaFolder(settings, &item.relativeFolder);
    const int hit = table.addFolderHit;
    if (hit >= 0 && hit != table.currentAddFolder) {
        if (table.currentAddFolder >= 0) ReleaseCurrentAddFolder(settings);
        table.currentAddFolder = hit;
        ReportStatus(settings, AddFolderText("NEW *ADD* CRITERIA FOLDER IN PROGRESS", hit));
    } else if (hit < 0 && table.currentAddFolder >= 0) {
        ReleaseCurrentAddFolder(settings);
        table.currentAddFolder = -1;
    }
}

// ---------------------------------------------------------------------------
// The scan's movements

void Rewind() {
    SearchState& s = g_searchState;
    s.scanPosition = 0;
    s.scanRow = 1;
    s.scanCrTally = 0;
    s.scanFolderNumber = 0;
    s.taggedFolder = 0;
}

void GoToMark(const ScanMark& mark) {
    g_searchState.scanPosition = mark.position;
    g_searchState.scanRow = mark.row;
    g_searchState.scanCrTally = mark.crTally;
}


// The first CR or LF at or after start (length when there is none), looked
// for a block at a time.
std::size_t LineEnd(const char* data, std::size_t length, std::size_t start) {
    constexpr std::size_t kBlock = 256;
    for (std::size_t at = start; at < length; at += kBlock) {
        const std::size_t n = std::min(kBlock, length - at);
        const void* lf = std::memchr(data + at, '\n', n);
        const std::size_t beforeLf =
            lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - (data + at)) : n;
        const void* cr = std::memchr(data + at, '\r', beforeLf);
        if (cr != nullptr) return static_cast<std::size_t>(static_cast<const char*>(cr) - data);
        if (lf != nullptr) return at + beforeLf;
    }
    return length;
}

// The line that starts at position, or nullptr when no line of the
// listing's own scan starts there.
ListedLine* LineAt(const char* data, std::size_t length, std::size_t position) {
    LineIndex& x = g_lineIndex;
    if (!x.built || x.data != data || x.length != length) {
        x.lines.clear();
        x.data = data;
        x.length = length;
        x.built = true;
        x.cursor = 0;
        std::size_t at = 0;
        do {
            ListedLine line{at, LineEnd(data, length, at), 0, 0, -1};
            std::size_t next = line.end;
            while (next < length && (data[next] == '\n' || data[next] == '\r')) {
                if (data[next] == '\r') ++line.crs;
                ++next;
            }
            line.next = next;
            x.lines.push_back(line);
            at = next;
        } while (at < length);
    }
    std::vector<ListedLine>& lines = x.lines;
    if (x.cursor + 1 < lines.size() && lines[x.cursor + 1].start == position) return &lines[++x.cursor];
    if (x.cursor < lines.size() && lines[x.cursor].start == position) return &lines[x.cursor];
    auto found = std::lower_bound(lines.begin(), lines.end(), position,
                                  [](const ListedLine& line, std::size_t p) { return line.start < p; });
    if (found == lines.end() || found->start != position) return nullptr;
    x.cursor = static_cast<std::size_t>(found - lines.begin());
    return &*found;
}

// The kind of the line ReadTargetLine returned last.
ListingLineKind KindOfLineRead(std::string_view raw) {
    LineIndex& x = g_lineIndex;
    if (!x.built || x.cursor >= x.lines.size() || x.data + x.lines[x.cursor].start != raw.data())
        return ClassifyListingLine(raw);
    ListedLine& line = x.lines[x.cursor];
    if (line.kind < 0) line.kind = static_cast<int>(ClassifyListingLine(raw));
    return static_cast<ListingLineKind>(line.kind);
}

// The line at scanPosition up to the first CR or LF, and the line end after
// it; the CRs are counted for the rows.
std::string_view ReadTargetLine() {
    SearchState& s = g_searchState;
    const char* data = RunBuffers[kTargetListBuffer].Data();
    const std::size_t length = g_walk.targetLength;
    s.scanRow += s.scanCrTally;
    s.lineStart = ScanMark{s.scanPosition, s.scanRow, s.scanCrTally};
    const std::size_t start = s.scanPosition;
    if (const ListedLine* line = start < length ? LineAt(data, length, start) : nullptr) {
        s.scanPosition = line->next;
        s.scanCrTally += line->crs;
        return std::string_view(data + start, line->end - start);
    }
    const std::size_t end = LineEnd(data, length, start);
    s.scanPosition = end;
    while (s.scanPosition < length && (data[s.scanPosition] == '\n' || data[s.scanPosition] == '\r')) {
        if (data[s.scanPosition] == '\r') ++s.scanCrTally;
        ++s.scanPosition;
    }
    return std::string_view(data + start, end - start);
}

// ---------------------------------------------------------------------------
// The candidate rules

void LogSideLines(RunSettings& settings) {
    PostLogMessage("ORIGINAL: " + sourceStatusLine.Get(settings));
    PostLogMessage("COPY: " + targetStatusLine.Get(settings));
}

std::string PairText(const char* format, const ListingItem& item) {
    return PrintfText(format, item.fullPath.c_str(), g_targetEntry.targetFullPath.c_str());
}

constexpr const char* kFoldersMatch = "MATCH: SAME EXACT RELATIVE DIRECTORIES FOUND: %s and %s.";
constexpr const char* kFoldersNotExact = "SAME ( BUT *NOT* EXACT RELATIVE ) DIRECTORY NAMES FOUND: %s and %s.";
constexpr const char* kFolderFileExact = "ORIGINAL %s IS A DIRECTORY, BUT A FILE IS ON THE COPY %s WITH THE SAME NAME";
constexpr const char* kFolderFileNotExact = "ORIGINAL FOLDER HAS SAME NAME AS COPY FILE: %s and %s.";
constexpr const char* kFileFolderExact = "ORIGINAL %s IS A FILE, BUT A FOLDER IS ON THE COPY %s WITH THE SAME NAME";
constexpr const char* kFileFolderNotExact = "ORIGINAL FILE HAS SAME NAME AS COPY FOLDER: %s and %s.";

// The report of a folder/file pair of the same name: exact (post, then
// log) or not.
void ReportClash(RunSettings& settings, const ListingItem& item, bool exact) {
    if (item.isFolder)
        ReportStatus(settings, PairText(exact ? kFolderFileExact : kFolderFileNotExact, item), exact);
    else
        ReportStatus(settings, PairText(exact ? kFileFolderExact : kFileFolderNotExact, item), exact);
}

int MatchFolders(RunSettings& settings, const ListingItem& item) {
    g_itemSearchFlags.matched = 1;
    ReportStatus(settings, PairText(kFoldersMatch, item), true);
    return kScanEndSearch;
}

// The other-keys rule 2: also where a decision sends a same-name pair back.
int OtherKeysRuleTwo(RunSettings& settings, const ListingItem& item, bool exact) {
    const TargetEntry& e = g_targetEntry;
    if (item.name != g_entryName) return kScanNextLine;
    if (settings.dtTmSize) {
        targetStatusLine.Set(settings, e.targetLineKey);
        PostStatus(settings);
    } else {
        targetStatusLine.Clear(settings);
    }
    if (!(item.isFolder && e.targetIsFolder)) return kScanNextLine;
    g_itemSearchFlags.keyFound = 1;
    if (exact) {
        MatchFolders(settings, item);
        LogSideLines(settings);
        return kScanEndSearch;
    }
    StatusAndLog(settings, PairText(kFoldersNotExact, item));
    LogSideLines(settings);
    PostStatus(settings);
    return kScanNextLine;
}

// True when the candidate rules pass over the entry without writing a
// line (another key, and no same-name pair that they report): the held
// trace lines stay held across it.
bool QuietCandidate(const RunSettings& settings, const ListingItem& item) {
    const TargetEntry& e = g_targetEntry;
    if (item.searchKey == e.targetKey) return false;
    if (item.name != g_entryName) return true;
    if (settings.dtTmSize) return false;
    return !(item.isFolder && e.targetIsFolder);
}

int CandidateRules(RunSettings& settings, const ListingItem& item) {
    const TargetEntry& e = g_targetEntry;
    const bool exact = item.relativeItemPath == e.targetRelativeItemPath;
    const bool bothFolders = item.isFolder && e.targetIsFolder;
    const bool bothFiles = !item.isFolder && !e.targetIsFolder;
    int r = kScanBackToScan;
    if (item.searchKey == e.targetKey) {
        // Same key.
        if (settings.dtTmSize)
            targetStatusLine.Set(settings, e.targetLineKey);
        else
            targetStatusLine.Clear(settings);
        PostStatus(settings);
        g_itemSearchFlags.keyFound = 1;
        if (bothFolders) {
            if (exact) return MatchFolders(settings, item);
            ReportStatus(settings, PairText(kFoldersNotExact, item));
            return kScanNextLine;
        }
        if (!bothFiles) {
            ReportClash(settings, item, exact);
            return exact ? DecideOtherKind(settings, item) : kScanNextLine;
        }
        r = DecideSameKey(settings, item);
    } else if (settings.dtTmSize && item.name == g_entryName) {
        // Other keys, rule 1: the same name.
        targetStatusLine.Set(settings, e.targetLineKey);
        PostStatus(settings);
        if (bothFolders) {
            if (exact) return MatchFolders(settings, item);
            ReportStatus(settings, PairText(kFoldersNotExact, item));
            return kScanNextLine;
        }
        if (!bothFiles) {
            ReportClash(settings, item, exact);
            if (!exact) return kScanNextLine;
            r = DecideSameNameButDifferent(settings, item);
        } else {
            r = DecideSameName(settings, item);
        }
    }
    if (r == kScanBackToScan) r = OtherKeysRuleTwo(settings, item, exact);
    return r;
}


void WriteHeldTrace(RunSettings& settings, TraceKind kind) {
    HeldTrace& t = g_traces[kind];
    if (t.held == 1) {
        StatusAndLog(settings, t.lastLine);
    } else if (t.held > 1 && kind == kTraceStartSet) {
        StatusAndLog(settings, PrintfText("SHALLOW SEARCH START SET ON COPY - %d MORE DIRECTORIES PASSED - LAST: "
                                          "DIRECTORY %d - %s",
                                          t.held, t.lastFolderNumber, t.lastFolder.c_str()));
    } else if (t.held > 1) {
        StatusAndLog(settings, PrintfText("SHALLOW SEARCH CONTINUING ON COPY - %d MORE ITEMS SKIPPED - LAST: "
                                          "DIRECTORY %d - %s - ITEM - %s ( THIS IS NOT AN ERROR CONDITION. )",
                                          t.held, t.lastFolderNumber, t.lastFolder.c_str(), t.lastItem.c_str()));
    }
    t.held = 0;
}

// Before any other line of the search.
void WriteHeldTraces(RunSettings& settings) {
    for (int kind = 0; kind < kTraceKinds; ++kind) WriteHeldTrace(settings, static_cast<TraceKind>(kind));
}

void Trace(RunSettings& settings, TraceKind kind, std::string line, int folderNumber, std::string_view item = {}) {
    WriteHeldTrace(settings, kind == kTraceStartSet ? kTraceContinuing : kTraceStartSet);
    HeldTrace& t = g_traces[kind];
    if (!t.written) {
        t.written = true;
        StatusAndLog(settings, line);
        return;
    }
    ++t.held;
    t.lastLine = std::move(line);
    t.lastFolderNumber = folderNumber;
    t.lastFolder = g_targetEntry.targetFolder;
    t.lastItem.assign(item);
}

// ---------------------------------------------------------------------------
// One entry line: checked, its entry built, its relative folder formed, and
// the item's folder tagged when the entry lies in it.

// The entry texts, emptied at every line.
void ClearEntryTexts() {
    TargetEntry& e = g_targetEntry;
    e.targetIsFolder = 0;
    e.targetSize = kSizeNotRead;
    e.targetLine.clear();
    e.targetLineKey.clear();
    e.targetFullPath.clear();
    e.targetRelativePath.clear();
    e.targetRelativeFolder.clear();
    e.targetRelativeItemPath.clear();
    e.targetKey.clear();
    g_entryName.clear();
}

// The entry's fields up to its relative path, for a line that fits the
// entry buffer. false when the line is passed over ("."
// and "..", or an entry without a name).
bool FillEntryFields(const ListingItem& item, const std::string& entry, ListingLineKind kind) {
    TargetEntry& e = g_targetEntry;
    const std::string_view name =
        entry.size() > kNameColumn ? std::string_view(entry).substr(kNameColumn) : std::string_view();
    g_entryName.assign(name);
    if (kind == ListingLineKind::FolderEntry) {
        if (name == "." || name == "..") return false;
        e.targetIsFolder = 1;
        e.targetSize = 0;
    } else {
        e.targetSize = ReadSizeColumn(entry);
        if (!item.isFolder) e.sizeDifference = item.size - e.targetSize;
    }
    if (name.empty()) return false;
    e.targetFullPath.assign(e.targetFolder).append(name);
    if (FtpJobTemplate.direction == 0) {
        std::string remote = e.targetFolder;
        ToFtpRelativePath(remote);
        ReplaceCharInString(remote, '\\', '/');
        FtpJobTemplate.remoteFolder = remote;
        FtpJobTemplate.object.assign(name);
    } else {
        FtpJobTemplate.localFolder = e.targetFolder;
        SetTrailingBackslash(FtpJobTemplate.localFolder, 1);
    }
    e.targetLineKey.assign(entry, 0, kLineKeyLength);
    e.targetLine = entry;
    e.targetTime = ParseDirListingTime(entry);
    if (!TextAfterRoot(e.targetFullPath, g_walk.targetRoot, e.targetRelativePath)) e.targetRelativePath = e.targetFullPath;
    return true;
}

// The fields that need the relative folder.
void FinishEntryFields(const RunSettings& settings) {
    TargetEntry& e = g_targetEntry;
    e.targetRelativeItemPath.assign(e.targetRelativeFolder).append(g_entryName);
    e.targetKey = settings.dtTmSize ? e.targetLine : e.targetRelativePath;
}

// The first entry line of the item's own folder tags the folder: the
// shallow search stays in it.
void TagItemFolder(RunSettings& settings, const ListingItem& item, const std::string& relativeFolder) {
    SearchState& s = g_searchState;
    if (s.taggedFolder == 0 && s.scanFolderNumber > 0 && !FullScan(settings) &&
        item.relativeFolder == relativeFolder) {
        s.tagMark = s.startMark;
        s.taggedFolder = s.scanFolderNumber;
        s.tagMarkFolder = s.scanFolderNumber;
        WriteHeldTraces(settings);
        StatusAndLog(settings, PrintfText("INFORMATION: SHALLOW SEARCH DIRECTORY TAGGED - DIRECTORY %d - %s",
                                          s.scanFolderNumber, g_targetEntry.targetFolder.c_str()));
    }
}

// The latest header's folder below the root, formed again only when folder
// or root changed.
const HeaderFolderCache& CurrentHeaderFolder() {
    HeaderFolderCache& c = g_headerFolder;
    const std::string& folder = g_targetEntry.targetFolder;
    const std::string& root = g_walk.targetRoot;
    if (c.checked) return c;
    c.checked = true;
    if (c.formed && c.folder == folder && c.root == root) return c;
    c.formed = true;
    c.folder = folder;
    c.root = root;
    c.ok = folder.size() <= kTextLimit && root.size() <= kTextLimit && TextAfterRoot(folder, root, c.relativeFolder);
    if (!c.ok) c.relativeFolder.clear();
    return c;
}


void BuildDeferredEntry(const RunSettings& settings, const ListingItem& item);

// The entry line in full: kScanNextLine to pass over the line,
// kScanBackToScan when the entry is built and goes to the candidate rules,
// or a negative pass result.
int BuildEntry(RunSettings& settings, const ListingItem& item, const std::string& line, ListingLineKind kind) {
    TargetEntry& e = g_targetEntry;
    BuildDeferredEntry(settings, item);
    std::string& entry = e.targetLine;
    if (line.size() >= static_cast<std::size_t>(kCheckedLineBuffer) || line.size() > kTextLimit)
        WriteHeldTraces(settings);
    if (CopyLineChecked(settings, entry, line) != 0 || entry.size() > kTextLimit) {
        g_reportText = PrintfText("Parsing *ERROR* in Copy!: %s", line.c_str());
        settings.SetStatusLine(1, g_reportText);
        PostLogMessage(g_reportText);
        PostStatus(settings);
        plat::MessageBox(g_reportText, plat::MbButtons::Ok);
        e.targetLine.clear();
        return RUN_LINE_TOO_LONG;
    }
    const bool built = FillEntryFields(item, entry, kind);
    if (!built) e.targetLine.clear();
    if (!built) {
        // A folder's own "." entry tags it as well: a folder that holds
        // nothing else is the item's folder all the same, and the search
        // stays in it instead of passing every folder of the listing.
        if (kind == ListingLineKind::FolderEntry && g_entryName == ".") {
            const HeaderFolderCache& folder = CurrentHeaderFolder();
            if (folder.ok) TagItemFolder(settings, item, folder.relativeFolder);
        }
        return kScanNextLine;
    }
    // An entry whose folder does not lie below the COPY's root ends the
    // pass: its relative paths would be false.
    if (e.targetFolder.size() > kTextLimit || g_walk.targetRoot.size() > kTextLimit ||
        !TextAfterRoot(e.targetFolder, g_walk.targetRoot, e.targetRelativeFolder)) {
        WriteHeldTraces(settings);
        g_reportText = PrintfText("Parsing *ERROR* in Creating Relative Path for COPY!: %s, %s",
                                  e.targetFolder.c_str(), g_walk.targetRoot.c_str());
        settings.SetStatusLine(1, g_reportText);
        PostLogMessage(g_reportText);
        PostStatus(settings);
        plat::MessageBox(g_reportText, plat::MbButtons::Ok);
        return RUN_FATAL;
    }
    FinishEntryFields(settings);
    if (Stopped()) return RUN_STOPPED;
    TagItemFolder(settings, item, e.targetRelativeFolder);
    return kScanBackToScan;
}

// An entry line, still uncleaned, that the candidate rules would pass over
// at once: neither its name nor its key is the item's, and its checks pass.
// Only the stop check and the folder tag act; the entry waits
// (DeferredEntry). kScanNextLine or RUN_STOPPED when
// the line was dealt with here, kScanBackToScan when it takes the full way.
int PassOver(RunSettings& settings, const ListingItem& item, std::string_view raw, ListingLineKind kind) {
    if (raw.size() >= static_cast<std::size_t>(kCheckedLineBuffer) || raw.size() <= kNameColumn ||
        raw.size() > kTextLimit)
        return kScanBackToScan;
    const std::string_view name = raw.substr(kNameColumn);
    if (SanitizedEquals(name, item.name) ||
        (kind == ListingLineKind::FolderEntry && (name == "." || name == "..")))
        return kScanBackToScan;
    const HeaderFolderCache& folder = CurrentHeaderFolder();
    if (!folder.ok) return kScanBackToScan;
    const std::string_view key = item.searchKey;
    if (settings.dtTmSize) {
        if (SanitizedEquals(raw, key)) return kScanBackToScan;
    } else {
        // The key is the relative folder followed by the name.
        const std::string& relativeFolder = folder.relativeFolder;
        if (key.size() == relativeFolder.size() + name.size() && key.starts_with(relativeFolder) &&
            SanitizedEquals(name, key.substr(relativeFolder.size())))
            return kScanBackToScan;
    }
    g_deferred.waiting = true;
    g_deferred.emptied = false;
    g_deferred.kind = kind;
    g_deferred.raw = raw;
    if (Stopped()) return RUN_STOPPED;
    TagItemFolder(settings, item, folder.relativeFolder);
    return kScanNextLine;
}

void BuildDeferredEntry(const RunSettings& settings, const ListingItem& item) {
    DeferredEntry& d = g_deferred;
    if (!d.waiting) return;
    d.waiting = false;
    d.line.assign(d.raw);
    SanitizeFileName(d.line, static_cast<int>(d.line.size()) + 1);
    FillEntryFields(item, d.line, d.kind);
    g_targetEntry.targetRelativeFolder = CurrentHeaderFolder().relativeFolder;
    FinishEntryFields(settings);
    if (d.emptied) ClearEntryTexts();
}

// A folder header in the shallow mode: past the tagged folder the scan
// goes back to its start; before a folder is tagged, the start is set at
// each header. kScanNextLine, or kScanEndSearch.
int ShallowFolderHeader(RunSettings& settings) {
    SearchState& s = g_searchState;
    if (s.taggedFolder > 0) {
        if (s.scanFolderNumber <= s.taggedFolder) return kScanNextLine;
        s.jumpRequest = 1;
        WriteHeldTraces(settings);
        StatusAndLog(settings, PrintfText("SHALLOW SEARCH FINISHED ON COPY - *SKIPPING* PAST DIRECTORY %d - %s ( THIS "
                                          "IS NOT AN ERROR CONDITION. )",
                                          s.scanFolderNumber, g_targetEntry.targetFolder.c_str()));
        return kScanNextLine;
    }
    if (s.folderNumberAtTop != s.scanFolderNumber && s.scanFolderNumber == s.tagMarkFolder) {
        ++s.tagPassCount;
        if (s.tagPassCount == 2) {
            s.jumpRequest = 1;
            s.wrapped = 1;
        } else if (s.tagPassCount >= 3) {
            return kScanEndSearch;
        }
    }
    s.startMark = s.lineStart;
    s.restartCount = 0;
    s.returnCount = 0;
    Trace(settings, kTraceStartSet,
          PrintfText("SHALLOW SEARCH START SET ON COPY - DIRECTORY %d - %s", s.scanFolderNumber,
                     g_targetEntry.targetFolder.c_str()),
          s.scanFolderNumber);
    return kScanNextLine;
}

// The shallow scan is in a folder before the tagged one.
bool SkippingFolder(const RunSettings& settings) {
    const SearchState& s = g_searchState;
    return !FullScan(settings) && s.scanFolderNumber > 0 && s.scanFolderNumber < s.taggedFolder;
}

bool EntryDecided(std::size_t position) {
    for (std::size_t decided : g_searchState.decidedEntries)
        if (decided == position) return true;
    return false;
}


// The scan loop. 0 when the search has ended (its outcome is matched), or a
// negative pass result.
int ScanLoop(RunSettings& settings, const ListingItem& item) {
    SearchState& s = g_searchState;
    const bool fullScan = FullScan(settings);
    bool targetLineEmpty = false;
    for (;;) {
        if (Stopped()) return RUN_STOPPED;
        // The COPY's side line is emptied for each line examined. Only the
        // run thread writes this line, and nothing but the
        // passing over has run since it was emptied last.
        if (!targetLineEmpty) targetStatusLine.Clear(settings);
        targetLineEmpty = true;
        s.folderNumberAtTop = s.scanFolderNumber;
        // An item below a folder that ADD made in this pass is not in the
        // COPY's listing: it is not found, without a look.
        if (AddCriteriaFolderTable.addFolderHit >= 0) {
            ReportStatus(settings, PrintfText("KNOWN *ADD*: THIS FOLDER OR PARENT FOLDER WAS ALSO AN *ADD*.  ADDING "
                                              "AUTOMATICALLY.  FOLDER NUMBER: %d",
                                              AddCriteriaFolderTable.addFolderHit));
            return 0;
        }
        // Back at the last match a second time for this item: not found.
        // Away from it after an item not found: the scan starts afresh.
        const std::size_t p = s.scanPosition;
        bool restart = false;
        if (p == s.lastMatchPosition) {
            s.atLastMatch = 1;
            if (++s.returnCount >= 2) {
                s.returnCount = 0;
                return 0;
            }
        } else if (s.matchSeen == 0 && s.atLastMatch == 1) {
            s.atLastMatch = 0;
            s.restartCount = 0;
            s.lastMatchPosition = 0;
            restart = true;
        }
        // A restart when asked for or at the end of the listing: a second
        // wrap, or a second shallow restart, ends the search; the shallow
        // scan goes back to the start of the tagged folder (or of the folder
        // tagged last), else to the top.
        if (s.jumpRequest == 1 || p >= g_walk.targetLength) restart = true;
        if (restart) {
            if (p >= g_walk.targetLength) {
                ++s.wrapCount;
                Rewind();
                s.wrapped = 1;
                if (s.wrapCount >= 2) return 0;
            }
            if (fullScan) {
                // A jump starts the item's sweep afresh from the top: passing
                // the last match on the way down is no return to it.
                if (s.jumpRequest == 1 && p < g_walk.targetLength) s.returnCount = 0;
                Rewind();
            } else {
                if (++s.restartCount >= 2) return 0;
                if (s.jumpRequest == 1 && s.taggedFolder > 0) {
                    GoToMark(s.startMark);
                    s.scanFolderNumber = s.taggedFolder - 1;
                } else if (s.wrapped == 0 && s.tagMarkFolder > 0) {
                    GoToMark(s.tagMark);
                    s.scanFolderNumber = s.tagMarkFolder - 1;
                } else {
                    Rewind();
                }
            }
            s.jumpRequest = 0;
        }
        if (s.scanPosition >= g_walk.targetLength || RunBuffers[kTargetListBuffer].Data()[s.scanPosition] == '\0')
            return 0;
        SetScanProgress(settings);
        ClearEntryTexts();
        if (g_deferred.waiting) g_deferred.emptied = true;
        const std::string_view raw = ReadTargetLine();
        // The cleaning replaces bytes one for one, and none that the
        // classification or the marker texts look for: an entry line is
        // classified and, when it cannot be a candidate, passed over
        // uncleaned.
        if (raw.size() < 2) continue;
        const ListingLineKind kind = KindOfLineRead(raw);
        if ((kind == ListingLineKind::FileEntry || kind == ListingLineKind::FolderEntry) &&
            settings.copyListed.load() == 1 && !SkippingFolder(settings)) {
            const int passed = PassOver(settings, item, raw, kind);
            if (passed < 0) return passed;
            if (passed == kScanNextLine) continue;
        }
        targetLineEmpty = false;
        std::string& line = g_line;
        line.assign(raw);
        SanitizeFileName(line, static_cast<int>(line.size()) + 1);
        // The volume line marks the listing as the COPY's; its first
        // " Dir(s) " line gives the COPY's free bytes.
        if (kind == ListingLineKind::Skip && Contains(line, "Volume in drive ")) settings.copyListed = 1;
        if (settings.copyListed.load() != 1) continue;
        if (kind == ListingLineKind::Skip) {
            if (s.copyFreeText.empty() && Contains(line, kDirsMarker)) {
                const std::int64_t freeBytes = FreeBytesOfDirsLine(line);
                if (freeBytes >= 0) {
                    s.copyFreeText = std::to_string(freeBytes);
                    copySpaceBudget = freeBytes;
                }
            }
            continue;
        }
        if (kind == ListingLineKind::FolderHeader) {
            BuildDeferredEntry(settings, item);
            g_targetEntry.targetFolder = HeaderFolder(line);
            g_headerFolder.checked = false;
            ++s.scanFolderNumber;
            if (fullScan) continue;
            if (ShallowFolderHeader(settings) == kScanEndSearch) return 0;
            continue;
        }
        if (SkippingFolder(settings)) {
            Trace(settings, kTraceContinuing,
                  PrintfText("SHALLOW SEARCH CONTINUING ON COPY - *SKIPPING* DIRECTORY %d - %s - ITEM - %s ( THIS IS "
                             "NOT AN ERROR CONDITION. )",
                             s.scanFolderNumber, g_targetEntry.targetFolder.c_str(), line.c_str()),
                  s.scanFolderNumber, line);
            continue;
        }
        const int built = BuildEntry(settings, item, line, kind);
        if (built < 0) return built;
        if (built == kScanNextLine) continue;
        // The entry against the item: same key, same name or other keys. An
        // entry that a decision has already taken for this item is passed.
        if (EntryDecided(s.lineStart.position)) continue;
        if (!QuietCandidate(settings, item)) WriteHeldTraces(settings);
        const int r = CandidateRules(settings, item);
        if (r < 0) return r;
        if (r == kScanEndSearch) return 0;
    }
}

int ScanTargetListing(RunSettings& settings, const ListingItem& item) {
    g_headerFolder.checked = false;
    g_traces = {};
    const int r = ScanLoop(settings, item);
    BuildDeferredEntry(settings, item);
    WriteHeldTraces(settings);
    return r;
}

}  // namespace

std::int64_t FreeBytesOfDirsLine(const std::string& line) {
    const std::size_t at = line.find(kDirsMarker);
    if (at == std::string::npos) return SPACE_UNKNOWN;
    std::int64_t value = 0;
    bool digits = false;
    for (std::size_t i = at; i < line.size(); ++i) {
        const char c = line[i];
        if (c < '0' || c > '9') continue;
        digits = true;
        const int d = c - '0';
        if (value > (INT64_MAX - d) / 10) return INT64_MAX;
        value = value * 10 + d;
    }
    return digits ? value : SPACE_UNKNOWN;
}

void ForgetListedLines() { g_lineIndex = LineIndex(); }

void MarkEntryDecided() { g_searchState.decidedEntries.push_back(g_searchState.lineStart.position); }

void ResetSearchState() {
    g_searchState = SearchState();
    g_targetEntry = TargetEntry();
    g_scan = ScanScratch();
    ResetDecisionState();
}

void OnSourceFolderHeader() {
    g_searchState.jumpRequest = 1;
    g_searchState.taggedFolder = 0;
    g_searchState.returnCount = 0;
}

void ResetItemSearchState() {
    SearchState& s = g_searchState;
    s.restartCount = 0;
    s.wrapCount = 0;
    s.wrapped = 0;
    s.tagPassCount = 0;
    // The times the scan stood at the last match count for this item alone:
    // a count left over from an item not found would end the next search
    // before it has read a line.
    s.returnCount = 0;
    s.decidedEntries.clear();
    // The folder of the latest header stays: the scan goes on where it stands.
    ClearEntryTexts();
    g_targetEntry.sizeDifference = 0;
}

int SearchItem(RunSettings& settings, ListingItem& item) {
    // Folders are synchronised only with subfolders.
    if (item.isFolder && settings.subdir == 0) return kItemSkip;
    // The ADD-criteria folders are kept up also for the items skipped below.
    AddCriteriaBookkeeping(settings, item);
    if (ResumeSeeking(settings) || g_itemSkipFlags.folderSkip != 0 || g_itemSkipFlags.fileSkip != 0 ||
        g_itemSkipFlags.itemSkip != 0)
        return kItemSkip;
    if (SameTextNoCase(item.name, "Thumbs.db")) {
        ReportStatus(settings, PrintfText("DO NOT NEED TO COPY %s SYSTEM FILE - %s - *SKIPPING*...  ( THIS IS NOT AN "
                                          "ERROR CONDITION. )",
                                          item.name.c_str(), item.fullPath.c_str()));
        return kItemSkip;
    }
    // The scan.
    const int scanned = ScanTargetListing(settings, item);
    if (scanned < 0) return scanned;
    // The end of the search.
    SetScanProgress(settings);
    SearchState& s = g_searchState;
    g_targetScanPosition = s.scanPosition;
    int r;
    if (g_itemSearchFlags.matched == 1) {
        s.matchSeen = 1;
        s.lastMatchPosition = s.scanPosition;
        s.returnCount = 0;
        r = DecideMatch(settings, item);
    } else {
        s.matchSeen = 0;
        r = DecideNotFound(settings, item);
    }
    if (r < 0) return r;
    return kItemGoOn;
}
