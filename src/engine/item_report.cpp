#include "engine/item_report.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "core/boxes.h"
#include "core/log_ring.h"
#include "core/printf_text.h"
#include "core/settings.h"
#include "engine/dir_listing.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "engine/manifest.h"
#include "engine/resume.h"
#include "platform/ui/messages.h"

namespace {

void PostProgress(const RunSettings& settings) {
    plat::PostWindowMessage(settings.mainWindow, WM_PROGRESS_CHANGED, 0, 0);
}

// A report line chosen by an outcome flag of the item.
struct FlagRow {
    int ItemOutcomeFlagSet::*flag;
    const char* format;
};

constexpr FlagRow kPruneRows[] = {
    {&ItemOutcomeFlagSet::itemPruneError,
     "%s needs PRUNING - ERROR *PRUNING* FROM COPY: FILE/FOLDER %s ONLY FOUND IN COPY."},
    {&ItemOutcomeFlagSet::itemPruneSkipped,
     "%s needs PRUNING - FILE *NOT* PRUNED FROM COPY: FILE/FOLDER %s ONLY FOUND IN COPY."},
    {&ItemOutcomeFlagSet::itemPruned,
     "%s needs PRUNING - FILE *PRUNED* FROM COPY: FILE/FOLDER %s ONLY FOUND IN COPY."},
    {&ItemOutcomeFlagSet::itemFolderPruned,
     "%s needs PRUNING - DIRECTORY *PRUNED* FROM COPY: FILE/FOLDER %s ONLY FOUND IN COPY."},
};
constexpr const char* kPruneNoAction = "%s needs PRUNING ( NO ACTION TAKEN ): FILE/FOLDER %s ONLY FOUND IN COPY.";

constexpr FlagRow kCompareRows[] = {
    {&ItemOutcomeFlagSet::itemUpdateError,
     "%s DIFFERENT - *ERROR* UPDATING TO COPY: THE SAME FILENAME WAS FOUND, BUT NO EXACT MATCH for %s was found in "
     "Copy."},
    {&ItemOutcomeFlagSet::itemUpdateSkipped,
     "%s DIFFERENT - FILE *NOT* UPDATED TO COPY: THE SAME FILENAME WAS FOUND, BUT NO EXACT MATCH for %s was found in "
     "Copy."},
    {&ItemOutcomeFlagSet::itemUpdated,
     "%s DIFFERENT - FILE *UPDATED* TO COPY: THE SAME FILENAME WAS FOUND, BUT NO EXACT MATCH for %s was found in "
     "Copy."},
    {&ItemOutcomeFlagSet::itemAddError, "%s DIFFERENT - *ERROR* ON ADDING TO COPY: NO FILE/FOLDER FOUND FOR %s in Copy."},
    {&ItemOutcomeFlagSet::itemAddSkipped,
     "%s DIFFERENT - FILE *NOT* ADDED TO COPY: NO FILE/FOLDER FOUND FOR %s in Copy."},
    {&ItemOutcomeFlagSet::itemFolderCreated,
     "%s DIFFERENT - *CREATED* DIRECTORY TO COPY: NO FILE/FOLDER FOUND FOR %s in Copy."},
    {&ItemOutcomeFlagSet::itemAdded, "%s DIFFERENT - FILE *ADDED* TO COPY: NO FILE/FOLDER FOUND FOR %s in Copy."},
};
constexpr const char* kCompareKeyFound =
    "%s DIFFERENT ( NO ACTION TAKEN ) : THE SAME FILENAME WAS FOUND, BUT NO EXACT MATCH for %s was found in Copy.";
constexpr const char* kCompareNotFound =
    "%s DIFFERENT ( NO ACTION TAKEN ) : NEED TO *ADD* TO COPY: NO FILE/FOLDER FOUND FOR %s in Copy.";
constexpr const char* kCompareNoAction = "%s DIFFERENT ( NO ACTION TAKEN ) : NO FILE/FOLDER FOUND FOR %s in Copy.";

// The first row whose flag is set, or nullptr.
template <std::size_t N>
const FlagRow* FirstSetRow(const FlagRow (&rows)[N]) {
    for (const FlagRow& row : rows)
        if (ItemOutcomeFlags.*row.flag != 0) return &row;
    return nullptr;
}

std::string Line(const char* format, const std::string& word, const ListingItem& item) {
    return PrintfText(format, word.c_str(), item.shortPath.c_str());
}

// The report line of a prune-pass item that the ORIGINAL lacks, with the
// side lines that the log carries after it.
std::string PruneReportLine(RunSettings& settings, const ListingItem& item) {
    const std::string word = ItemWordUpper(settings, false);
    const FlagRow* row = FirstSetRow(kPruneRows);
    if (row != nullptr && row->flag == &ItemOutcomeFlagSet::itemPruneError) RunOutcomeFlags.runPruneError = 1;
    const std::string line = Line(row != nullptr ? row->format : kPruneNoAction, word, item);
    settings.SetStatusLine(1, line);
    sourceStatusLine.Set(settings, item.lineKey);
    targetStatusLine.Set(settings, "FOR ABOVE FILE: NOT FOUND IN ORIGINAL - ONLY IN COPY.");
    return line;
}

// The report line of a compare-pass item: what was done, or why nothing
// was.
std::string CompareReportLine(RunSettings& settings, const ListingItem& item) {
    const std::string word = ItemWordUpper(settings, true);
    const FlagRow* row = FirstSetRow(kCompareRows);
    if (row != nullptr && row->flag == &ItemOutcomeFlagSet::itemUpdateError) RunOutcomeFlags.runUpdateError = 1;
    if (row != nullptr && row->flag == &ItemOutcomeFlagSet::itemAddError) RunOutcomeFlags.runAddError = 1;
    const char* format = row != nullptr                   ? row->format
                         : g_itemSearchFlags.keyFound != 0 ? kCompareKeyFound
                         : g_itemSearchFlags.notFound != 0 ? kCompareNotFound
                                                         : kCompareNoAction;
    const std::string line = Line(format, word, item);
    settings.SetStatusLine(1, line);
    const bool dtTm = settings.dtTmSize != 0;
    if (g_itemSearchFlags.keyFound != 0) {
        sourceStatusLine.Set(settings, dtTm ? item.lineKey : "FOR ABOVE FILE: BINARY CHK SHOWED DIFFERENCES.");
        targetStatusLine.Set(settings, dtTm ? "FOR ABOVE FILE: NO EXACT DT/TM/SIZE FOUND." : "");
    } else {
        sourceStatusLine.Set(settings,
                             dtTm ? item.lineKey : "FOR ABOVE FILE/FOLDER: NO BINARY CHK DONE AS FILE WAS NOT FOUND.");
        targetStatusLine.Set(settings,
                             dtTm ? "FOR ABOVE FILE/FOLDER: NO DT/TM/SIZE COMPARISON AS FILE WAS NOT FOUND." : "");
    }
    return line;
}

// One digit of a summary code: 1 when the kind of action failed at least
// once (also when the failure came before anything was done, such as a
// space refusal), else 0 when it was done, 2 when it was never done.
int OutcomeDigit(int done, int error) { return error != 0 ? 1 : done != 0 ? 0 : 2; }

// The rows that the listing loop counts: the tally grows at every line by
// the CR characters consumed before it, as rowTally does for the walk.
std::int64_t RowTallyOf(std::string_view listing) {
    std::int64_t tally = 1;
    std::int64_t crs = 0;
    std::size_t pos = 0;
    while (pos < listing.size()) {
        tally += crs;
        while (pos < listing.size() && listing[pos] != '\r' && listing[pos] != '\n') ++pos;
        while (pos < listing.size() && (listing[pos] == '\r' || listing[pos] == '\n')) {
            if (listing[pos] == '\r') ++crs;
            ++pos;
        }
    }
    return tally;
}

std::string_view ListingText(int buffer, std::size_t length) {
    const RunBuffer& held = RunBuffers[buffer];
    if (!held.Held()) return {};
    return std::string_view(held.Data(), length < held.Size() ? length : held.Size());
}

bool Names(std::string_view listing, const std::string& text) { return listing.find(text) != std::string_view::npos; }

// True when the listing has a folder header of exactly this folder.
bool HasFolderHeader(std::string_view listing, const std::string& folder) {
    const std::string header = std::string(kFolderHeaderMarker) + folder;
    for (std::size_t at = listing.find(header); at != std::string_view::npos; at = listing.find(header, at + 1)) {
        const std::size_t end = at + header.size();
        if ((at == 0 || listing[at - 1] == '\n') && (end == listing.size() || listing[end] == '\r' || listing[end] == '\n'))
            return true;
    }
    return false;
}

// "X:" or "X:\".
bool IsDriveRoot(const std::string& location) {
    return (location.size() == 2 || (location.size() == 3 && location[2] == '\\')) && location[1] == ':';
}

// A location is found when its listing shows it: a recognised listing of a
// folder names the folder, one of a file or wildcard has more than seven
// rows; an unrecognised listing must hold something. A drive root lists no
// "." and "..": an empty one shows no folder at all, and is found when it
// is there.
bool LocationFound(int listed, const PassSide& side, std::string_view listing, std::int64_t tally) {
    if (listed == 0) return !listing.empty();
    if (side.mode == MODE_FOLDER)
        return Names(listing, side.location) ||
               (IsDriveRoot(side.location) && !Names(listing, std::string(kFolderHeaderMarker)) &&
                FolderExists(side.location));
    return tally > 7;
}

// At the end of the compare pass: a location whose listing does not show
// it was not found, and the pass ends fatally.
RunResult CheckLocationsFound(RunSettings& settings) {
    if (SourceSide.kind == LOCATION_FTP) return RUN_OK;
    const std::string word = ItemWordUpper(settings, false);
    const std::string_view original = ListingText(kSourceListBuffer, g_walk.sourceLength);
    if (!LocationFound(settings.originalListed.load(), SourceSide, original, g_walk.rowTally)) {
        Report(settings, PrintfText("%s NOT FOUND: %s", word.c_str(), SourceSide.location.c_str()));
        return RUN_FATAL;
    }
    if (TargetSide.kind == LOCATION_FTP) return RUN_OK;
    // A COPY file or wildcard that matches nothing yet is no missing COPY
    // (its items are added): its folder, which the listing names, is there.
    const std::string_view copy = ListingText(kTargetListBuffer, g_walk.targetLength);
    const bool copyFolderNamed = settings.copyListed.load() != 0 && TargetSide.mode != MODE_FOLDER &&
                                 HasFolderHeader(copy, TargetSide.location);
    // Nor is a COPY folder that was not there to be listed and that an ADD
    // of this pass has made, as long as it is there now.
    const bool copyFolderMade = g_walk.targetRootMade && FolderExists(TargetSide.location);
    if (!copyFolderNamed && !copyFolderMade &&
        !LocationFound(settings.copyListed.load(), TargetSide, copy, RowTallyOf(copy))) {
        Report(settings, PrintfText("%s NOT FOUND: %s", word.c_str(), TargetSide.location.c_str()));
        return RUN_FATAL;
    }
    return RUN_OK;
}

// At the end of the pass, the manifest check tells a pass without any
// manifest hit by the code -5; that code belongs to the pass that ran (the
// prune pass keeps the compare pass's code as it was), and it never hides a
// failure of the pass.
void CheckManifest(RunSettings& settings, bool prunePass) {
    const int compareKept = CompareSummaryCode;
    const int passKept = prunePass ? PruneSummaryCode : CompareSummaryCode;
    CompareSummaryCode = 0;
    if (prunePass) PruneSummaryCode = 0;
    ManifestEndOfPassCheck(settings);
    const bool noHit = CompareSummaryCode == RUN_NO_MANIFEST_MATCH ||
                       (prunePass && PruneSummaryCode == RUN_NO_MANIFEST_MATCH);
    if (prunePass) CompareSummaryCode = compareKept;
    int& passCode = prunePass ? PruneSummaryCode : CompareSummaryCode;
    passCode = noHit && !IsFailureSummaryCode(passKept) ? RUN_NO_MANIFEST_MATCH : passKept;
}

}  // namespace

// The pass's summary code from the run flags as
// they stand (also for a failure that is no item's, such as a listing left
// incomplete).
void SetSummaryCode(const RunSettings& settings, bool prunePass) {
    const RunOutcomeFlagSet& run = RunOutcomeFlags;
    if (prunePass) {
        // An error of the pass (a listing gap, a pair that changed after its
        // copy) is told also where nothing is pruned.
        PruneSummaryCode = settings.prune == 0 && run.runPruneError == 0
                               ? SUMMARY_PRUNE_OFF
                               : -(40 + OutcomeDigit(run.runPruneDone, run.runPruneError));
        return;
    }
    const int a = OutcomeDigit(run.runAddDone, run.runAddError);
    const int u = OutcomeDigit(run.runUpdateDone, run.runUpdateError);
    if (settings.add != 0 && settings.update != 0)
        CompareSummaryCode = -(300 + 10 * a + u);
    else if (settings.add != 0)
        CompareSummaryCode = -(30 + a);
    else if (settings.update != 0)
        CompareSummaryCode = -(390 + u);
    else if (g_itemSearchFlags.notFound == 1 && (CompareSummaryCode == 0 || CompareSummaryCode == RUN_ONLY_MISSING))
        CompareSummaryCode = RUN_ONLY_MISSING;
    else
        CompareSummaryCode = SUMMARY_ITEMS_DIFFERENT;
}

bool IsFailureSummaryCode(int code) {
    if (code == SUMMARY_ADD_ERRORS || code == SUMMARY_UPDATE_ERRORS || code == SUMMARY_PRUNE_ERRORS) return true;
    if (code <= -300 && code >= -322) {
        const int digits = -code - 300;
        return digits / 10 == 1 || digits % 10 == 1;
    }
    return false;
}

int ReportItem(RunSettings& settings, const ListingItem& item) {
    const bool prunePass = settings.prunePass.load() != 0;
    // An item is reported when the prune pass found it only in the COPY, or
    // when the compare pass converted it or found it different or missing.
    const bool needed = prunePass ? g_itemSearchFlags.pruneCandidate == 1
                                  : (ItemOutcomeFlags.itemConverted == 1 || g_itemSearchFlags.reportNeeded == 1);
    if (needed) {
        const std::string line = prunePass ? PruneReportLine(settings, item) : CompareReportLine(settings, item);
        SetSummaryCode(settings, prunePass);
        // The box is asked first; the line and the side lines are logged
        // whatever it answers.
        const int answer = ShowErrorBox(settings, line);
        PostLogMessage(line);
        PostLogMessage(sourceStatusLine.Get(settings));
        PostLogMessage(targetStatusLine.Get(settings));
        if (answer == BOX_ABORT) return RUN_STOPPED;
    }
    settings.progressValues[0] = 100;
    PostProgress(settings);
    return kItemGoOn;
}

RunResult EndOfPass(RunSettings& settings) {
    const bool prunePass = settings.prunePass.load() != 0;
    if (!prunePass) {
        const RunResult r = CheckLocationsFound(settings);
        if (r != RUN_OK) return r;
    }
    CheckManifest(settings, prunePass);
    // The progress values as the pass leaves them.
    if (g_walk.targetLength > 0) {
        settings.progressValues[1] = PercentOf(static_cast<std::int64_t>(g_targetScanPosition),
                                               static_cast<std::int64_t>(g_walk.targetLength));
        PostProgress(settings);
    }
    settings.progressValues[2] = 100;
    PostProgress(settings);
    settings.progressValues[4] = PercentOf(recycleSpaceBudget, g_walk.recycleDriveTotal);
    PostProgress(settings);
    settings.progressValues[3] = PercentOf(copySpaceBudget, g_walk.targetDriveTotal);
    PostProgress(settings);
    if (ResumeEndOfPassCheck(settings) == RUN_FATAL) return RUN_FATAL;
    return RUN_OK;
}
