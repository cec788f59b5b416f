#include "engine/engine.h"

#include <new>

#include "core/boxes.h"
#include "core/log_ring.h"
#include "core/printf_text.h"
#include "core/recycle.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/text_helpers.h"
#include "engine/actions.h"
#include "engine/convert_step.h"
#include "engine/decisions.h"
#include "engine/item_report.h"
#include "engine/manifest.h"
#include "engine/resume.h"
#include "engine/search.h"
#include "ftp/ftp_transfer.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/os/file_system.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui.h"

namespace {

std::string LowerAscii(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The lower-case copies of the six item filter lists (folder entries with
// their final backslash), which the filters compare with.
void PrepareFilterCopies(const RunSettings& settings) {
    const FilterList* lists[kPassFilterCount] = {&settings.folderInclude, &settings.folderExclude,
                                                 &settings.fileInclude,   &settings.fileExclude,
                                                 &settings.itemInclude,   &settings.itemExclude};
    for (int k = 0; k < kPassFilterCount; ++k) {
        PassFilter& copy = g_passFilters[k];
        copy.filterText = LowerAscii(lists[k]->text);
        const bool folderList = k == kFolderIncludeFilter || k == kFolderExcludeFilter;
        int i = 0;
        for (; i < MAX_FILTER_ITEMS && !lists[k]->items[i].empty(); ++i) {
            copy.filterItems[i] = LowerAscii(lists[k]->items[i]);
            if (folderList) SetTrailingBackslash(copy.filterItems[i], 1);
        }
        for (; i < MAX_FILTER_ITEMS; ++i) copy.filterItems[i].clear();
    }
}

// The work files of the pass in the log folder, and the FTP job template.
void BuildWorkFiles() {
    auto path = [](const char* name) { return g_logFolder + "\\" + name; };
    g_workFiles.listOrg = path("tarvenholm_file_list_org.txt");
    g_workFiles.listOrgFtp = path("tarvenholm_file_list_org_ftp.txt");
    g_workFiles.listCopy = path("tarvenholm_file_list_copy.txt");
    g_workFiles.listCopyFtp = path("tarvenholm_file_list_copy_ftp.txt");
    g_workFiles.ftpBatch = path("tarvenholm_file_ftp_batch.txt");
    g_workFiles.ftpBatchOut = path("tarvenholm_file_ftp_batch_out.txt");
    g_workFiles.ftpProg = path("tarvenholm_file_ftp_prog.txt");
    g_workFiles.ftpProgOut = path("tarvenholm_file_ftp_prog_out.txt");
    g_workFiles.ftpProgOutFtp = path("tarvenholm_file_ftp_prog_out_ftp.txt");
    g_workFiles.manifestUnsorted = path("tarvenholm_file_manifest_list_unsorted.txt");
    g_workFiles.manifestSorted = path("tarvenholm_file_manifest_list.txt");
    g_workFiles.manifestLost = path("tarvenholm_file_manifest_list_lost.txt");
    g_workFiles.translationList = path("tarvenholm_file_translation_list.txt");

    FtpJobTemplate = FtpJobTemplateRecord();
    FtpJobTemplate.direction = 1;
    FtpJobTemplate.outputFile = g_workFiles.ftpBatchOut;
}

void FillSide(PassSide& side, const std::string& location, const std::string& user, const std::string& password,
              int kind, int mode) {
    side = PassSide();
    side.location = location;
    side.user = user;
    side.password = password;
    side.kind = kind;
    side.mode = mode;
}

// The resume file is backed up in every pass; nothing of it ever fails the
// pass. A backup that could not be made is told as such, never as made: an
// old backup (or whatever stands in its place) may still be there.
void BackupResumeFile(RunSettings& settings) {
    try {
        plat::File resume;
        if (!resume.Open(g_resumeFile, plat::File::modeRead | plat::File::shareDenyNone | plat::File::ownWorkFile))
            return;
        resume.Close();
        const std::string backup = g_resumeFile + ".bak";
        plat::DeleteFileAt(backup);
        plat::FileException error;
        if (!plat::CopyFileKeepTimes(g_resumeFile, backup, true, &error)) {
            Report(settings, PrintfText("*RESUME* BACKUP: Could *NOT* Back Up Resume File - %s - to Resume Backup "
                                        "File - %s --- %s",
                                        g_resumeFile.c_str(), backup.c_str(), error.Description().c_str()));
            return;
        }
        Report(settings, PrintfText("*RESUME* BACKUP: Backed Up Resume File - %s - to Resume Backup File - %s",
                                    g_resumeFile.c_str(), backup.c_str()));
    } catch (const std::exception&) {
    }
}

bool Stopped() { return StopFlag.load() == 1; }

}  // namespace

void Report(RunSettings& settings, const std::string& text) { ReportStatus(settings, text); }

void ReportClearingSides(RunSettings& settings, const std::string& text) {
    sourceStatusLine.Clear(settings);
    targetStatusLine.Clear(settings);
    ReportStatus(settings, text);
}

bool FolderExists(const std::string& folder) {
    if (!QuotableInCommand(folder)) return false;
    return RunShellCommand(PrintfText("cd \"%s\"", folder.c_str())) == 0;
}

void ResetPassState(RunSettings& settings) {
    const bool prunePass = settings.prunePass.load() != 0;
    // A run converts its listing times with the zone as it is when the run
    // starts: the zone is read once here, not at every conversion.
    if (!prunePass) plat::ReloadTimeZone();
    // The disks as they are now: one mounted, unmounted or swapped since
    // the last pass is known for what it is.
    plat::ForgetFileSystems();
    // The time an unreadable listing date stands as, from the local zone.
    NoDateValue = LocalEpochSeconds();
    // The item actions are handed FtpJobTemplate itself by the decisions.
    ResetFtpNestingDepth();
    listOnlyOriginal = 0;
    listOnlyCopy = 0;
    PrepareFilterCopies(settings);
    ClearFtpTranscriptSlots();
    // Nothing is listed yet; the summary code of this pass starts afresh.
    settings.originalListed = 0;
    settings.copyListed = 0;
    g_lowSpaceWarningFlag = 0;
    if (prunePass) {
        PruneSummaryCode = 0;
    } else {
        CompareSummaryCode = 0;
        ForgetModesNote();
    }
    SummarySuffix = settings.pruneChecking ? " ...PRIOR TO PRUNE CHECKING..." : "";
    BuildWorkFiles();
    // What the FTP client learnt of the sites holds for the run's passes;
    // an FTP script (it holds the login) or transcript that a killed run
    // left in the log folder goes at the start of the next.
    if (!prunePass) {
        ForgetFtpSitesOfLastRun();
        RemoveFtpWorkFilesLeftBehind({g_workFiles.ftpBatch, g_workFiles.ftpBatchOut, g_workFiles.ftpProg,
                                      g_workFiles.ftpProgOutFtp});
    }
    // The per-item and per-pass state of the walk, the search and the
    // decisions.
    ItemKindWords = ItemKindWordPair();
    RunOutcomeFlags = RunOutcomeFlagSet();
    ItemOutcomeFlags = ItemOutcomeFlagSet();
    ItemConvertFlags = ItemConvertFlagSet();
    g_itemSearchFlags = ItemSearchFlagSet();
    g_itemSkipFlags = ItemSkipFlagSet();
    ResetFilePairState(prunePass);
    ResetCompensationOffers();
    ResetResumeState(settings);
    AddCriteriaFolderTable.addFolderTop = -1;
    AddCriteriaFolderTable.addFolderCursor = -1;
    AddCriteriaFolderTable.addFolderHit = -1;
    AddCriteriaFolderTable.currentAddFolder = -1;
    for (std::string& entry : AddCriteriaFolderTable.entries) entry = kAddFolderEmptyMarker;
    // A folder made sure of in an earlier pass may be gone by now.
    ForgetLastCreatedFolder();
    g_walk = WalkState();
    ResetListingState(prunePass);
    copySpaceBudget = -1;
    recycleSpaceBudget = -1;
    ResetManifestState();
    ResetSearchState();
    // What the end of the pass shows as the scan's progress.
    g_targetScanPosition = 0;
}

RunResult RunCompareEngine(RunSettings** ppSettings) {
    RunSettings& settings = **ppSettings;
    const bool prunePass = settings.prunePass.load() != 0;

    // The whole per-pass state comes first: a pass that a stop ends here,
    // or an ABORT at the time-window notice, must not hand the run thread
    // the summary code and suffix of the pass before it.
    ResetPassState(settings);
    if (Stopped()) return RUN_STOPPED;

    // A list-only request: one per pass; when both are set the COPY's waits.
    if (settings.listOriginalOnly.exchange(0) != 0) {
        listOnlyOriginal = 1;
        Report(settings, "JUST RETRIEVING DIRECTORY LISTING FOR *ORIGINAL* - PLEASE WAIT...");
    } else if (settings.listCopyOnly.exchange(0) != 0) {
        listOnlyCopy = 1;
        Report(settings, "JUST RETRIEVING DIRECTORY LISTING FOR *COPY* - PLEASE WAIT...");
    }

    // A time window is accepted only after its notice (ABORT stops the pass).
    if (settings.timeWindowHours > 0 || settings.timeWindowMinutes > 0) {
        const std::string text = PrintfText(
            "INFORMATION: *TIME WINDOW* *TIME COMPENSATION* IS *ON*: %d Hours, %d Minutes Plus or Minus Grace.  "
            "Please be aware that this may cause UNDESIRED EFFECTS.  Check Log to see if Results are what you "
            "desired.",
            settings.timeWindowHours, settings.timeWindowMinutes);
        Report(settings, text);
        if (ShowErrorBox(settings, text) == BOX_ABORT) return RUN_STOPPED;
    }

    // The sizes of the buffers: a buffer size outside 1 to 10922 would
    // overflow the signed 32-bit sizes (or ask for nothing) and never
    // reaches the allocation.
    if (settings.bufSize < MIN_BUF_SIZE || settings.bufSize > MAX_BUF_SIZE) {
        const std::string text = PrintfText(
            "ERROR: BUFFER SIZE %d IS OUT OF RANGE - IT MUST BE FROM %d TO %d.\nEXITING...", settings.bufSize,
            MIN_BUF_SIZE, MAX_BUF_SIZE);
        Report(settings, text);
        plat::MessageBox(text, plat::MbButtons::Ok);
        return RUN_FATAL;
    }
    ReadBufferSize = static_cast<int>(settings.bufSize * kReadBufferUnit);
    ListBufferSize = 3 * ReadBufferSize;

    // The sides: the prune pass walks the COPY and searches the ORIGINAL.
    if (prunePass) {
        FillSide(SourceSide, settings.copy, settings.usernameCopy, settings.passwordCopy, settings.copyKind,
                 settings.modeCopy.load());
        FillSide(TargetSide, settings.original, settings.usernameOrg, settings.passwordOrg, settings.originalKind,
                 settings.modeOrg.load());
    } else {
        FillSide(SourceSide, settings.original, settings.usernameOrg, settings.passwordOrg, settings.originalKind,
                 settings.modeOrg.load());
        FillSide(TargetSide, settings.copy, settings.usernameCopy, settings.passwordCopy, settings.copyKind,
                 settings.modeCopy.load());
    }

    // Each location keeps its own status line in both passes.
    sourceStatusLine.number = prunePass ? 3 : 2;
    targetStatusLine.number = prunePass ? 2 : 3;
    if (Stopped()) return RUN_STOPPED;

    ReportClearingSides(settings, "Allocating Buffers...");
    try {
        for (int k = 0; k < kRunBufferCount; ++k) {
            std::size_t size = static_cast<std::size_t>(ReadBufferSize);
            if (k <= kTargetListBuffer) size = static_cast<std::size_t>(ListBufferSize);
            if (k == kDelimiterBuffer) size = kDelimiterBufferSize;
            if (k == kTranslationLineBuffer) size = kTranslationLineBufferSize;
            RunBuffers[k].Allocate(size);
        }
    } catch (const std::bad_alloc&) {
        const std::string text = PrintfText(
            "ERROR: COULD NOT ALLOCATE THE BUFFERS FOR BUFFER SIZE %d.\n\nTRY DECREASING TOTAL BUFFER SIZE.\n"
            "EXITING...",
            settings.bufSize);
        Report(settings, text);
        plat::MessageBox(text, plat::MbButtons::Ok);
        return RUN_FATAL;
    }
    Report(settings, "Allocating Buffers...Completed!");
    if (Stopped()) return RUN_STOPPED;

    ReportClearingSides(settings, "Initializing Buffers...");
    for (RunBuffer& buffer : RunBuffers) buffer.Zero();
    Report(settings, "Initializing Buffers...Completed!");
    if (Stopped()) return RUN_STOPPED;

    BackupResumeFile(settings);

    // The locations, then the listings and the walk.
    const int located = SettleLocations(settings);
    if (located != 0) return located;
    const RunResult walked = ListAndWalk(settings);
    const RunResult listed = FlushTranslationList(settings);
    FlushResumeCheckpoint();
    return listed != RUN_OK ? RUN_FATAL : walked;
}
