// The search of one SourceSide item in the TargetSide listing: the skips
// before it, the ADD-criteria folders, the scan with its marks and
// restarts, the entry built from each line, and the candidate rules that
// hand same-key and same-name pairs to the decisions.
#include "engine/search.h"

#include <cstdint>
#include <string_view>

#include "core/boxes.h"
#include "core/log_ring.h"
#include "core/printf_text.h"
#include "core/settings.h"
#include "core/text_helpers.h"
#include "engine/actions.h"
#include "engine/decisions.h"
#include "engine/dir_listing.h"
#include "engine/engine_state.h"
#include "engine/item_report.h"
#include "engine/resume.h"
#include "platform/messages.h"
#include "platform/ui.h"

TargetEntry targetEntry;
SearchState searchState;

namespace {

constexpr std::size_t kTextLimit = TEXT_BUFFER_SIZE - 1;
constexpr std::string_view kDirsMarker = " Dir(s) ";

// The entry's name (columns 39 on) of the line under examination.
std::string g_entryName;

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

void SetScanProgress(RunSettings& settings) {
    settings.progressValues[1] = PercentOf(static_cast<std::int64_t>(searchState.scanPosition),
                                           static_cast<std::int64_t>(Walk.targetLength));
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
    searchState.taggedFolder = 0;
    searchState.jumpRequest = 1;
    searchState.restartCount = 0;
    searchState.returnCount = 0;
    searchState.wrapCount = 0;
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
    SearchState& s = searchState;
    s.scanPosition = 0;
    s.scanRow = 1;
    s.scanCrTally = 0;
    s.scanFolderNumber = 0;
    s.taggedFolder = 0;
}

void GoToMark(const ScanMark& mark) {
    searchState.scanPosition = mark.position;
    searchState.scanRow = mark.row;
    searchState.scanCrTally = mark.crTally;
}

// Step 7: the line at scanPosition up to the first CR or LF, and the line end
// after it.
std::string ReadTargetLine() {
    SearchState& s = searchState;
    const char* data = RunBuffers[kTargetListBuffer].Data();
    const std::size_t length = Walk.targetLength;
    s.scanRow += s.scanCrTally;
    s.lineStart = ScanMark{s.scanPosition, s.scanRow, s.scanCrTally};
    const std::size_t start = s.scanPosition;
    std::size_t end = start;
    while (end < length && data[end] != '\n' && data[end] != '\r') ++end;
    s.scanPosition = end;
    while (s.scanPosition < length && (data[s.scanPosition] == '\n' || data[s.scanPosition] == '\r')) {
        if (data[s.scanPosition] == '\r') ++s.scanCrTally;
        ++s.scanPosition;
    }
    return std::string(data + start, end - start);
}

// ---------------------------------------------------------------------------
// The candidate rules

void LogSideLines(RunSettings& settings) {
    PostLogMessage("ORIGINAL: " + sourceStatusLine.Get(settings));
    PostLogMessage("COPY: " + targetStatusLine.Get(settings));
}

std::string PairText(const char* format, const ListingItem& item) {
    return PrintfText(format, item.fullPath.c_str(), targetEntry.targetFullPath.c_str());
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
    ItemSearchFlags.matched = 1;
    ReportStatus(settings, PairText(kFoldersMatch, item), true);
    return kScanEndSearch;
}

// The other-keys rule 2: also where a decision sends a same-name pair back.
int OtherKeysRuleTwo(RunSettings& settings, const ListingItem& item, bool exact) {
    const TargetEntry& e = targetEntry;
    if (item.name != g_entryName) return kScanNextLine;
    if (settings.dtTmSize) {
        targetStatusLine.Set(settings, e.targetLineKey);
        PostStatus(settings);
    } else {
        targetStatusLine.Clear(settings);
    }
    if (!(item.isFolder && e.targetIsFolder)) return kScanNextLine;
    ItemSearchFlags.keyFound = 1;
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

int CandidateRules(RunSettings& settings, const ListingItem& item) {
    const TargetEntry& e = targetEntry;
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
        ItemSearchFlags.keyFound = 1;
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

// ---------------------------------------------------------------------------
// One entry line: steps 12 to 17. kScanNextLine to pass over the line,
// kScanBackToScan when the entry is built and goes to the candidate rules,
// or a negative pass result.
int BuildEntry(RunSettings& settings, const ListingItem& item, const std::string& line, ListingLineKind kind) {
    TargetEntry& e = targetEntry;
    SearchState& s = searchState;
    // 12.
    std::string entry;
    if (CopyLineChecked(settings, entry, line) != 0 || entry.size() > kTextLimit) {
        g_reportText = PrintfText("Parsing *ERROR* in Copy!: %s", line.c_str());
        settings.SetStatusLine(1, g_reportText);
        PostLogMessage(g_reportText);
        PostStatus(settings);
        plat::MessageBox(g_reportText, plat::MbButtons::Ok);
        return RUN_LINE_TOO_LONG;
    }
    g_entryName = entry.size() > kNameColumn ? entry.substr(kNameColumn) : std::string();
    if (kind == ListingLineKind::FolderEntry) {
        if (g_entryName == "." || g_entryName == "..") return kScanNextLine;
        e.targetIsFolder = 1;
        e.targetSize = 0;
    } else {
        e.targetSize = ReadSizeColumn(entry);
        if (!item.isFolder) e.sizeDifference = item.size - e.targetSize;
    }
    if (g_entryName.empty()) return kScanNextLine;
    // 13.
    e.targetFullPath = e.targetFolder + g_entryName;
    if (FtpJobTemplate.direction == 0) {
        std::string remote = e.targetFolder;
        ToFtpRelativePath(remote);
        ReplaceCharInString(remote, '\\', '/');
        FtpJobTemplate.remoteFolder = remote;
        FtpJobTemplate.object = g_entryName;
    } else {
        std::string local = e.targetFolder;
        SetTrailingBackslash(local, 1);
        FtpJobTemplate.localFolder = local;
    }
    e.targetLineKey = entry.substr(0, kLineKeyLength);
    e.targetLine = entry;
    e.targetTime = ParseDirListingTime(entry);
    // 14.
    if (!TextAfterRoot(e.targetFullPath, Walk.targetRoot, e.targetRelativePath)) e.targetRelativePath = e.targetFullPath;
    // 15.
    if (e.targetFolder.size() > kTextLimit || Walk.targetRoot.size() > kTextLimit ||
        !TextAfterRoot(e.targetFolder, Walk.targetRoot, e.targetRelativeFolder)) {
        g_reportText = PrintfText("Parsing *ERROR* in Creating Relative Path for COPY!: %s, %s",
                                  e.targetFolder.c_str(), Walk.targetRoot.c_str());
        settings.SetStatusLine(1, g_reportText);
        PostLogMessage(g_reportText);
        PostStatus(settings);
        plat::MessageBox(g_reportText, plat::MbButtons::Ok);
        return RUN_FATAL;
    }
    e.targetRelativeItemPath = e.targetRelativeFolder + g_entryName;
    e.targetKey = settings.dtTmSize ? e.targetLine : e.targetRelativePath;
    // 16.
    if (Stopped()) return RUN_STOPPED;
    // 17.
    if (!FullScan(settings) && item.relativeFolder == e.targetRelativeFolder && s.scanFolderNumber > 0 &&
        s.taggedFolder == 0) {
        s.tagMark = s.startMark;
        s.taggedFolder = s.scanFolderNumber;
        s.tagMarkFolder = s.scanFolderNumber;
        StatusAndLog(settings, PrintfText("INFORMATION: SHALLOW SEARCH DIRECTORY TAGGED - DIRECTORY %d - %s",
                                          s.scanFolderNumber, e.targetFolder.c_str()));
    }
    return kScanBackToScan;
}

// Step 10 in the shallow mode. kScanNextLine, or kScanEndSearch.
int ShallowFolderHeader(RunSettings& settings) {
    SearchState& s = searchState;
    if (s.taggedFolder > 0) {
        if (s.scanFolderNumber <= s.taggedFolder) return kScanNextLine;
        s.jumpRequest = 1;
        StatusAndLog(settings, PrintfText("SHALLOW SEARCH FINISHED ON COPY - *SKIPPING* PAST DIRECTORY %d - %s ( THIS "
                                          "IS NOT AN ERROR CONDITION. )",
                                          s.scanFolderNumber, targetEntry.targetFolder.c_str()));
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
    StatusAndLog(settings, PrintfText("SHALLOW SEARCH START SET ON COPY - DIRECTORY %d - %s", s.scanFolderNumber,
                                      targetEntry.targetFolder.c_str()));
    return kScanNextLine;
}

bool EntryDecided(std::size_t position) {
    for (std::size_t decided : searchState.decidedEntries)
        if (decided == position) return true;
    return false;
}

// The entry texts, emptied at every line.
void ClearEntryTexts() {
    TargetEntry& e = targetEntry;
    e.targetIsFolder = 0;
    e.targetSize = -1;
    e.targetLine.clear();
    e.targetLineKey.clear();
    e.targetFullPath.clear();
    e.targetRelativePath.clear();
    e.targetRelativeFolder.clear();
    e.targetRelativeItemPath.clear();
    e.targetKey.clear();
    g_entryName.clear();
}

// The scan loop. 0 when the search has ended (its outcome is matched), or a
// negative pass result.
int ScanTargetListing(RunSettings& settings, const ListingItem& item) {
    SearchState& s = searchState;
    const bool fullScan = FullScan(settings);
    for (;;) {
        // 1.
        if (Stopped()) return RUN_STOPPED;
        // 2.
        targetStatusLine.Clear(settings);
        s.folderNumberAtTop = s.scanFolderNumber;
        // 3.
        if (AddCriteriaFolderTable.addFolderHit >= 0) {
            ReportStatus(settings, PrintfText("KNOWN *ADD*: THIS FOLDER OR PARENT FOLDER WAS ALSO AN *ADD*.  ADDING "
                                              "AUTOMATICALLY.  FOLDER NUMBER: %d",
                                              AddCriteriaFolderTable.addFolderHit));
            return 0;
        }
        // 4.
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
        // 5.
        if (s.jumpRequest == 1 || p >= Walk.targetLength) restart = true;
        // 6.
        if (restart) {
            if (p >= Walk.targetLength) {
                ++s.wrapCount;
                Rewind();
                s.wrapped = 1;
                if (s.wrapCount >= 2) return 0;
            }
            if (fullScan) {
                // A jump starts the item's sweep afresh from the top: passing
                // the last match on the way down is no return to it.
                if (s.jumpRequest == 1 && p < Walk.targetLength) s.returnCount = 0;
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
        // 7.
        if (s.scanPosition >= Walk.targetLength || RunBuffers[kTargetListBuffer].Data()[s.scanPosition] == '\0')
            return 0;
        SetScanProgress(settings);
        ClearEntryTexts();
        std::string line = ReadTargetLine();
        // 8.
        SanitizeFileName(line, static_cast<int>(line.size()) + 1);
        if (line.size() < 2) continue;
        // 9.
        const ListingLineKind kind = ClassifyListingLine(line);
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
        // 10.
        if (kind == ListingLineKind::FolderHeader) {
            targetEntry.targetFolder = HeaderFolder(line);
            ++s.scanFolderNumber;
            if (fullScan) continue;
            if (ShallowFolderHeader(settings) == kScanEndSearch) return 0;
            continue;
        }
        // 11.
        if (!fullScan && s.scanFolderNumber > 0 && s.scanFolderNumber < s.taggedFolder) {
            StatusAndLog(settings, PrintfText("SHALLOW SEARCH CONTINUING ON COPY - *SKIPPING* DIRECTORY %d - %s - ITEM "
                                              "- %s ( THIS IS NOT AN ERROR CONDITION. )",
                                              s.scanFolderNumber, targetEntry.targetFolder.c_str(), line.c_str()));
            continue;
        }
        // 12. to 17.
        const int built = BuildEntry(settings, item, line, kind);
        if (built < 0) return built;
        if (built == kScanNextLine) continue;
        // 18. and the candidate rules.
        if (EntryDecided(s.lineStart.position)) continue;
        const int r = CandidateRules(settings, item);
        if (r < 0) return r;
        if (r == kScanEndSearch) return 0;
    }
}

}  // namespace

std::int64_t FreeBytesOfDirsLine(const std::string& line) {
    const std::size_t at = line.find(kDirsMarker);
    if (at == std::string::npos) return -1;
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
    return digits ? value : -1;
}

void MarkEntryDecided() { searchState.decidedEntries.push_back(searchState.lineStart.position); }

void ResetSearchState() {
    searchState = SearchState();
    targetEntry = TargetEntry();
    g_entryName.clear();
    ResetDecisionState();
}

void OnSourceFolderHeader() {
    searchState.jumpRequest = 1;
    searchState.taggedFolder = 0;
    searchState.returnCount = 0;
}

void ResetItemSearchState() {
    SearchState& s = searchState;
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
    targetEntry.sizeDifference = 0;
}

int SearchItem(RunSettings& settings, ListingItem& item) {
    // 1.
    if (item.isFolder && settings.subdir == 0) return kItemSkip;
    // 2.
    AddCriteriaBookkeeping(settings, item);
    // 3.
    if (ResumeSeeking(settings) || ItemSkipFlags.folderSkip != 0 || ItemSkipFlags.fileSkip != 0 ||
        ItemSkipFlags.itemSkip != 0)
        return kItemSkip;
    // 4.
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
    SearchState& s = searchState;
    targetScanPosition = s.scanPosition;
    int r;
    if (ItemSearchFlags.matched == 1) {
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
