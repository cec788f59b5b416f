// The two run threads of a run: the compare pass and the prune pass. Each
// runs the engine once, frees the pass's buffers and files, turns the pass's
// RunResult into the summary texts of the status lines, pauses for the
// "/wait=" seconds and posts exactly one WM_RUN_FINISHED with the result.
#pragma once

#include "engine/engine_state.h"

struct RunSettings;

// The thread procedures; the parameter is the address of g_pSettings. Each
// returns the RunResult that it posted. The caller starts them on a thread
// of their own at below-normal priority.
RunResult ComparePassThread(RunSettings** ppSettings);
RunResult PrunePassThread(RunSettings** ppSettings);

// Releases the run buffers and closes the pass's open files; the settings
// are not used.
void FreeRunBuffers(RunSettings* settings);

// The result a pass posts for the engine's result r and the pass's summary
// code: the summary code when it is not 0, except that a fatal result (-6)
// and a pass ended by a listing line too long (-1) stay as they are, so a
// failure is never shown as a summary.
RunResult PassResultWithSummary(RunResult r, int summaryCode);

// The summary texts of a result, as the compare and the prune pass set them
// after the mode text is in place (the step "summary texts of r"). True when
// the result has a row of its own (the texts changed and WM_STATUS_CHANGED
// is due), false for any other result.
bool SetCompareSummaryTexts(RunSettings& settings, RunResult r);
bool SetPruneSummaryTexts(RunSettings& settings, RunResult r);

// The exit status of the process after a run started from the command line
// (and after any run of the dialog): how the latest run went.
enum RunExitStatus : int {
    EXIT_RUN_OK = 0,           // every pass ended without error (or no run was made)
    EXIT_COMMAND_REFUSED = 1,  // the command line was refused (set by the start-up)
    EXIT_RUN_ERRORS = 2,       // a pass reported a failed ADD, UPDATE or PRUNE
    EXIT_RUN_ENDED_EARLY = 3,  // a pass was fatal, a location was refused, or Start refused the run
    EXIT_RUN_STOPPED = 4,      // the run was stopped (Stop, ABORT, a stop signal)
};
// What one pass's posted result says; stopped: StopFlag was set at its end.
int ExitStatusOfPass(RunResult result, bool stopped);
// A new run begins (Start): its status starts at EXIT_RUN_OK.
void BeginRunExitStatus();
// A pass ended, or Start refused the run: the run's status becomes the
// worse of the two.
void RecordRunExitStatus(int status);
int LatestRunExitStatus();
