#include "engine/run_threads.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <string>

#include "core/boxes.h"
#include "core/log_ring.h"
#include "core/printf_text.h"
#include "core/recycle.h"
#include "core/settings.h"
#include "engine/engine.h"
#include "engine/item_report.h"
#include "engine/resume.h"
#include "platform/os/clock.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui.h"

namespace {

// The summary texts of each result code. Compare rows: status line 1 is the
// plural item word, the text and the summary suffix (or, for a literal row,
// the text and the suffix); prune rows: "COPY ", the singular item word and
// the text. A status line 2 of nullptr keeps the mode text; status line 3
// is empty, or the backup notice R. A code without a row (-1, -6, -7 and
// any other) leaves line 1 and shows the mode text, and nothing is posted.
struct SummaryRow {
    int prunePass;
    RunResult code;
    bool literal;
    const char* line1;
    const char* line2;
    bool backupNotice;
};

constexpr const char* kIdentical = " are IDENTICAL!";
constexpr const char* kDifferent = " are DIFFERENT!";
constexpr const char* kNeedsPruning = " needs PRUNING!";

constexpr SummaryRow kSummaryTable[] = {
    {0, 0, false, kIdentical, nullptr, false},
    {0, RUN_ONLY_MISSING, false, kIdentical, "ADDITIONAL INFORMATION: FILES NEED TO BE *ADDED* TO COPY!", false},
    {0, -38, false, kDifferent, "ADDITIONAL INFORMATION: FILES NEED TO BE *ADDED* TO COPY!", false},
    {0, -30, false, kDifferent, "ADDITIONAL INFORMATION: ALL *ADDs* were SUCCESSFUL!", false},
    {0, -31, false, kDifferent, "ADDITIONAL INFORMATION: *ADD* ERRORS - CHECK LOG.", false},
    {0, -32, false, kDifferent, "ADDITIONAL INFORMATION: NO *ADDs* were REQUIRED.", false},
    {0, -390, false, kDifferent, "ADDITIONAL INFORMATION: ALL *UPDATEs* were SUCCESSFUL!", false},
    {0, -391, false, kDifferent, "ADDITIONAL INFORMATION: *UPDATE* ERRORS - CHECK LOG.", false},
    {0, -392, false, kDifferent, "ADDITIONAL INFORMATION: NO *UPDATEs* were REQUIRED.", false},
    {0, -300, false, kDifferent, "ADDITIONAL INFORMATION: ALL *ADDs* AND *UPDATEs* were SUCCESSFUL!", false},
    {0, -301, false, kDifferent,
     "ADDITIONAL INFORMATION: ALL *ADDs* were SUCCESSFUL! - *UPDATE* ERRORS - CHECK LOG.", false},
    {0, -302, false, kDifferent,
     "ADDITIONAL INFORMATION: ALL *ADDs* were SUCCESSFUL! - NO *UPDATEs* were REQUIRED.", false},
    {0, -310, false, kDifferent,
     "ADDITIONAL INFORMATION: *ADD* ERRORS - CHECK LOG. - ALL *UPDATEs* were SUCCESSFUL!", false},
    {0, -311, false, kDifferent, "ADDITIONAL INFORMATION: *ADD* AND *UPDATE* ERRORS - CHECK LOG.", false},
    {0, -312, false, kDifferent,
     "ADDITIONAL INFORMATION: *ADD* ERRORS - CHECK LOG. - NO *UPDATEs* were REQUIRED.", false},
    {0, -320, false, kDifferent,
     "ADDITIONAL INFORMATION: NO *ADDs* were REQUIRED. - ALL *UPDATEs* were SUCCESSFUL!", false},
    {0, -321, false, kDifferent,
     "ADDITIONAL INFORMATION: NO *ADDs* were REQUIRED. - *UPDATE* ERRORS - CHECK LOG.", false},
    {0, -322, false, kDifferent,
     "ADDITIONAL INFORMATION: NO *ADDs* were REQUIRED. - NO *UPDATEs* were REQUIRED.", false},
    {0, RUN_NO_MANIFEST_MATCH, true,
     "NO ORIGINAL FILES MATCHED ANY MANIFEST LIST FILES! NO COMPARISONS WERE MADE.", "", false},
    {1, 0, false, " DOES *NOT* need PRUNING!", nullptr, false},
    {1, -49, false, kNeedsPruning, "", false},
    {1, -40, false, kNeedsPruning, "ADDITIONAL INFORMATION: ALL *PRUNING* was SUCCESSFUL!", true},
    {1, -41, false, kNeedsPruning, "ADDITIONAL INFORMATION: *PRUNING* ERRORS - CHECK LOG.", true},
    {1, -42, false, kNeedsPruning, "ADDITIONAL INFORMATION: NO *PRUNING* was REQUIRED.", false},
};

constexpr const char* kBackupNotice =
    "LOCATION OF BACKUP OF PRUNED FILES: %s - CHECK THEM *NOW* - ALL RECYCLED FILES WILL BE *DELETED* THE "
    "*NEXT* TIME YOU USE TARVENHOLM!";
constexpr const char* kFatalText = "FATAL *ERROR* IN TARVENHOLM";
constexpr const char* kInvestigate = "\nPLEASE INVESTIGATE LOGS";

const SummaryRow* FindSummary(int prunePass, int code) {
    for (const SummaryRow& row : kSummaryTable)
        if (row.prunePass == prunePass && row.code == code) return &row;
    return nullptr;
}

bool ApplySummary(RunSettings& settings, int prunePass, RunResult r) {
    const SummaryRow* row = FindSummary(prunePass, r);
    if (row == nullptr) return false;
    std::string line1;
    if (prunePass != 0)
        line1 = "COPY " + ItemWordUpper(settings, false) + row->line1;
    else if (row->literal)
        line1 = std::string(row->line1) + SummarySuffix;
    else if (row->line1 == kIdentical && ResumeSkippedItems() > 0)
        // The items skipped up to the resume item were not looked at.
        line1 = ItemWordUpper(settings, true) +
                PrintfText(" FROM THE RESUME ITEM ON are IDENTICAL! ( %d ITEMS BEFORE IT WERE NOT COMPARED. )",
                           ResumeSkippedItems()) +
                SummarySuffix;
    else
        line1 = ItemWordUpper(settings, true) + row->line1 + SummarySuffix;
    settings.SetStatusLine(1, line1);
    if (row->line2 != nullptr) settings.SetStatusLine(2, row->line2);
    settings.SetStatusLine(3, row->backupNotice ? PrintfText(kBackupNotice, g_recycleFolder.c_str()) : "");
    return true;
}

std::string ModeText(const RunSettings& settings) {
    return settings.dtTmSize ? "DT/TM/SIZE CHK ONLY" : "BINARY CHK ONLY";
}

void PostStatusChanged(const RunSettings& settings) {
    plat::PostWindowMessage(settings.mainWindow, WM_STATUS_CHANGED, 0, 0);
}

// The pause after the summary: one sleep that nothing shortens.
void PauseForResults(const RunSettings& settings) {
    if (settings.waitSeconds <= 0) return;
    g_reportText = PrintfText("Waiting %d seconds while showing results...", settings.waitSeconds);
    PostLogMessage(g_reportText);
    plat::SleepMs(static_cast<std::int64_t>(settings.waitSeconds) * 1000);
}

void PostRunFinished(const RunSettings& settings, int r) {
    plat::PostWindowMessage(settings.mainWindow, WM_RUN_FINISHED, static_cast<std::uintptr_t>(r), 0);
}

std::atomic<int> g_runExitStatus{EXIT_RUN_OK};

// Address space held back while the engine runs (never written, so it
// costs no memory), and given back when the system refuses the engine
// memory: the report of that refusal, the end of the pass and the end of
// the run need a little themselves. More than a MiB, since a heap that
// cannot grow in place grows by a MiB at least.
constexpr std::size_t kMemoryReserve = 2 * 1024 * 1024;

// The engine's pass, ended as a fatal one where the system refused memory
// on the way (an address-space limit), so that the pass ends as every pass
// does: its buffers freed, its result posted. Before the buffers were held
// that is the set-up's own refusal of the buffers, with its text and box.
RunResult RunEngineWithinMemory(RunSettings** ppSettings) {
    std::unique_ptr<char[]> reserve;
    try {
        reserve.reset(new char[kMemoryReserve]);
        return RunCompareEngine(ppSettings);
    } catch (const std::bad_alloc&) {
    }
    reserve.reset();
    RunSettings& settings = **ppSettings;
    const bool buffersHeld =
        std::all_of(RunBuffers.begin(), RunBuffers.end(), [](const RunBuffer& buffer) { return buffer.Held(); });
    const std::string text =
        buffersHeld ? std::string("ERROR: OUT OF MEMORY - THE SYSTEM REFUSED THE MEMORY THE RUN NEEDS.\n\nTRY "
                                  "DECREASING TOTAL BUFFER SIZE.\nEXITING...")
                    : PrintfText("ERROR: COULD NOT ALLOCATE THE BUFFERS FOR BUFFER SIZE %d.\n\nTRY DECREASING "
                                 "TOTAL BUFFER SIZE.\nEXITING...",
                                 settings.bufSize);
    ReportStatus(settings, text);
    plat::MessageBox(text, plat::MbButtons::Ok);
    return RUN_FATAL;
}

}  // namespace

int ExitStatusOfPass(RunResult result, bool stopped) {
    if (stopped) return EXIT_RUN_STOPPED;
    if (result == RUN_FATAL || result == RUN_LINE_TOO_LONG || result == RUN_STOPPED) return EXIT_RUN_ENDED_EARLY;
    return IsFailureSummaryCode(result) ? EXIT_RUN_ERRORS : EXIT_RUN_OK;
}

void BeginRunExitStatus() { g_runExitStatus = EXIT_RUN_OK; }

void RecordRunExitStatus(int status) { g_runExitStatus = std::max(g_runExitStatus.load(), status); }

int LatestRunExitStatus() { return g_runExitStatus.load(); }

RunResult PassResultWithSummary(RunResult r, int summaryCode) {
    if (r == RUN_FATAL || r == RUN_LINE_TOO_LONG || summaryCode == 0) return r;
    return summaryCode;
}

bool SetCompareSummaryTexts(RunSettings& settings, RunResult r) { return ApplySummary(settings, 0, r); }

bool SetPruneSummaryTexts(RunSettings& settings, RunResult r) { return ApplySummary(settings, 1, r); }

RunResult ComparePassThread(RunSettings** ppSettings) {
    // The run thread's routines reach the settings through g_ppSettings.
    g_ppSettings = ppSettings;
    RunSettings& settings = **ppSettings;
    settings.prunePass = 0;
    RunResult r = RunEngineWithinMemory(ppSettings);
    FreeRunBuffers(&settings);
    // A fatal end that the engine did not word gets the general text.
    if (r == RUN_FATAL && settings.StatusLine(1).empty())
        settings.SetStatusLine(1, kFatalText + SummarySuffix + kInvestigate);
    // A list-only request ends at once: no summary, no pause.
    if (r == RUN_LIST_ONLY) {
        settings.SetStatusLine(1, "SPECIAL TASK COMPLETED IN TARVENHOLM.");
        PostRunFinished(settings, r);
        return r;
    }
    r = PassResultWithSummary(r, CompareSummaryCode);
    // A stop replaces the summary; otherwise the mode text, then the
    // summary texts of the result.
    if (StopFlag.load() == 1) {
        settings.SetStatusLine(1, "User Abort!" + SummarySuffix);
        settings.SetStatusLine(2, "");
        PostStatusChanged(settings);
    } else {
        settings.SetStatusLine(3, "");
        settings.SetStatusLine(2, ModeText(settings));
        if (SetCompareSummaryTexts(settings, r)) PostStatusChanged(settings);
    }
    PauseForResults(settings);
    PostRunFinished(settings, r);
    return r;
}

RunResult PrunePassThread(RunSettings** ppSettings) {
    // The compare pass left the same address here; a prune pass started on
    // its own must not leave the run thread's routines without it.
    g_ppSettings = ppSettings;
    RunSettings& settings = **ppSettings;
    settings.prunePass = 1;
    RunResult r = RunEngineWithinMemory(ppSettings);
    FreeRunBuffers(&settings);
    if (r == RUN_FATAL && settings.StatusLine(1).empty())
        settings.SetStatusLine(1, std::string(kFatalText) + kInvestigate);
    r = PassResultWithSummary(r, PruneSummaryCode);
    if (StopFlag.load() == 1) {
        settings.SetStatusLine(1, "User Abort!");
        settings.SetStatusLine(2, "");
        PostStatusChanged(settings);
    } else if (r == RUN_FATAL) {
        // The prune pass always words a fatal end itself, the other lines
        // as the engine left them.
        settings.SetStatusLine(1, std::string(kFatalText) + kInvestigate + ".");
    } else {
        settings.SetStatusLine(3, "");
        settings.SetStatusLine(2, ModeText(settings));
        if (SetPruneSummaryTexts(settings, r)) PostStatusChanged(settings);
    }
    PauseForResults(settings);
    PostRunFinished(settings, r);
    return r;
}

void FreeRunBuffers(RunSettings*) {
    // A progress monitor still running ends with the pass.
    ShutdownFlag = 1;
    PostLogText("Freeing Buffers...");
    for (RunBuffer& buffer : RunBuffers)
        if (buffer.Held()) buffer.Release();
    CloseAllPassFiles();
    PostLogText("Freeing Buffers...Completed!");
}
