// Stop, the end of a pass and the messages of the run threads.
#include "core/boxes.h"
#include "core/log_editor.h"
#include "core/log_ring.h"
#include "core/log_writer.h"
#include "core/settings.h"
#include "dialog/dialog_globals.h"
#include "dialog/tarvenholm_dlg.h"
#include "engine/engine_state.h"
#include "engine/run_threads.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui.h"

RunThreadProc PrunePassProc();

namespace {
void Box(const std::string& text) { plat::MessageBox(text, plat::MbButtons::Ok); }

// A fatal, stopped or list-only pass: it shows its first line only, and no
// prune pass follows it.
bool EndsTheRun(int result) { return result == RUN_FATAL || result == RUN_STOPPED || result == RUN_LIST_ONLY; }
}  // namespace

void CTarvenholmDlg::RequestStop() {
    RunSettings& s = *g_pSettings;
    // The text before the flag: a pass that sees the flag and writes its
    // own "User Abort!" is never overwritten by this one.
    s.SetStatusLine(1, "Processing Aborted!");
    StopFlag = 1;
    PostLogMessage("Processing Aborted!");
    plat::PostWindowMessage(s.mainWindow, WM_STATUS_CHANGED, 0, 0);
    PushMembers();
}

void CTarvenholmDlg::OnEnd() {
    RunSettings& s = *g_pSettings;
    ReadControls();
    // A second press withdraws a stop that this button asked for; a
    // stop that ABORT in an error box raised stays.
    if (StopFlag.load() != 0) {
        ShowControlHelp();
        if (g_abortStopFlag.load() == 0) StopFlag = 0;
        return;
    }
    ShowControlHelp();
    // While a run goes the button stops it; otherwise it ends the dialog.
    if (g_runActive) {
        RequestStop();
        return;
    }
    g_helpMessages = 0;
    PostLogMessage("Ending TARVENHOLM Dialog...");
    CloseOldLogWindows(s, *g_pLog, 1);
    EndDialog(plat::IDCANCEL);
}

// A status change shows in the live status of the dialog, which the back
// end draws beside the progress bars.
std::intptr_t CTarvenholmDlg::OnStatusChanged() {
    UpdateLiveStatus();
    return 0;
}

void CTarvenholmDlg::UpdateLiveStatus() {
    RunSettings& s = *g_pSettings;
    if (g_runActive == 0) {
        SetLiveStatus({});
        return;
    }
    SetLiveStatus({s.StatusLine(1), s.StatusLine(2), s.StatusLine(3)});
}

std::intptr_t CTarvenholmDlg::OnRunFinished(int result) {
    RunSettings& s = *g_pSettings;
    struct UnderWay {
        CTarvenholmDlg& dialog;
        UnderWay(CTarvenholmDlg& d, int r) : dialog(d) {
            dialog.m_inRunFinished = true;
            dialog.m_runFinishedResult = r;
        }
        ~UnderWay() { dialog.m_inRunFinished = false; }
    } underWay(*this, result);
    // The pass's summary, logged and shown as the dialog's status.
    g_uiBusy = 0;
    RecordRunExitStatus(ExitStatusOfPass(result, StopFlag.load() != 0));
    const std::string line1 = s.StatusLine(1);
    const std::string line2 = s.StatusLine(2);
    PostLogMessage(line1);
    PostLogMessage(line2);
    const bool modeTextOnly = line2.empty() || line2 == "DT/TM/SIZE CHK ONLY" || line2 == "BINARY CHK ONLY";
    // The pass's summary is also the dialog's status (the boxes below may be
    // left out under "/end").
    SetStatusText(modeTextOnly ? line1 : line1 + "\n" + line2);
    // A fatal, stopped or list-only pass shows its first line only; "/end"
    // leaves out the boxes of a pass that went well.
    const bool special = EndsTheRun(result);
    if (special) {
        Box(line1);
    } else if (!(s.endAfterRun && result == RUN_OK)) {
        Box(line1);
        if (!modeTextOnly) Box(line2);
    }
    // After the compare pass, with prune checking on, the prune pass.
    const bool prunePassNext = !special && s.pruneChecking && s.prunePass.load() == 0;
    if (StopFlag.load() == 0 && prunePassNext) {
        g_uiBusy = 1;
        StartRunThread(PrunePassProc());
        return 0;
    }
    // A stop before the prune pass (while the box of the compare pass
    // waited) stopped the run.
    if (prunePassNext) RecordRunExitStatus(ExitStatusOfPass(result, true));
    // The end of the run.
    JoinRunThread();
    g_runActive = 0;
    s.prunePass = 0;
    // The run's work files are done with: the next run may have the folder.
    g_logFolderLock.Release();
    UpdateLiveStatus();
    PostLogMessage("Ending TARVENHOLM Process...");
    // Stop lets go of the focus that it had for the run before the controls
    // follow their rules again (which would tell its help); the focus
    // returns below.
    if (Controls().Focus() == IDC_END) Controls().SetFocus(0);
    // The controls come back, or with "/protect" only Start (unless the run
    // started itself).
    if (!s.protect) {
        EnableAllControls(1);
        ApplyAllControlRules();
    } else if (!s.autoStart) {
        EnableControl(IDC_START, true);
    }
    // Ignore All Messages is reset after every run.
    m_ignoreAll = 0;
    PushMembers();
    OnIgnoreAll();
    if (s.endAfterRun) OnEnd();
    AfterRunOrRefusal();
    // The stop flags are for this run only.
    StopFlag = 0;
    g_abortStopFlag = 0;
    // A stop signal came while the run went: the dialog closes now.
    if (m_endWhenRunEnds) {
        m_endWhenRunEnds = false;
        if (!Ended()) OnEnd();
    }
    return 0;
}

// SIGINT or SIGTERM: the End button, to stop a running synchronisation at
// its next item and, once the run has ended, to close the dialog with the
// End button's clean-up (the log closes after the dialog).
std::intptr_t CTarvenholmDlg::OnStopSignal() {
    if (Ended()) return 0;
    if (g_runActive) {
        // The dialog closes when the run has ended (OnRunFinished). No wait
        // here: the end of a pass that shows its box may lie below.
        if (StopFlag.load() == 0) RequestStop();
        m_endWhenRunEnds = true;
        return 0;
    }
    OnEnd();
    return 0;
}

void CTarvenholmDlg::EndWithoutDisplay() {
    RunSettings& s = *g_pSettings;
    if (m_inRunFinished) {
        // The end of the run was under way below (its box was open when the
        // display went) and never resumes: the run has ended, and it ends
        // here as OnRunFinished would have ended it after the stop.
        m_inRunFinished = false;
        const int result = m_runFinishedResult;
        if (!EndsTheRun(result) && s.pruneChecking && s.prunePass.load() == 0)
            RecordRunExitStatus(ExitStatusOfPass(result, true));
        JoinRunThread();
        g_runActive = 0;
        g_uiBusy = 0;
        s.prunePass = 0;
        g_logFolderLock.Release();
        PostLogMessage("Ending TARVENHOLM Process...");
        StopFlag = 0;
        g_abortStopFlag = 0;
    }
    OnStopSignal();
    plat::RunMessageLoopUntil([this] { return Ended(); });
}

std::intptr_t CTarvenholmDlg::OnProgressChanged() {
    RunSettings& s = *g_pSettings;
    try {
        // The answers IGNORE and ABORT tick Ignore All Messages.
        if (s.ignoreAll.load() != m_ignoreAll) {
            m_ignoreAll = s.ignoreAll;
            PushMembers();
        }
        // The run ended its resume: no control was used, so the status
        // line (which may already hold the pass's summary) stays.
        if (s.resume.load() != m_resume) {
            m_resume = s.resume;
            PushMembers();
            ApplyResume();
        }
        // A mode that the run asked about shows in its radio buttons.
        if (s.modeOrg.load() != m_originalMode) RefreshRadioGroups();
        if (s.modeCopy.load() != m_copyMode) RefreshRadioGroups();
        // The progress bars.
        for (std::size_t i = 0; i < m_progress.size(); ++i) {
            const int value = s.progressValues[i].load();
            if (Controls().Position(m_progress[i]) != value) {
                Controls().SetPosition(m_progress[i], value);
                PushMembers();
            }
        }
        // The file bar while a watched transfer runs.
        const bool fileBar = s.fileBarShown.load() != 0;
        if (Controls().Visible(IDC_PROGRESS_FILE) != fileBar) {
            Controls().Show(IDC_PROGRESS_FILE, fileBar);
            Controls().Show(IDC_PROGRESS_FILE_LABEL, fileBar);
        }
        // A pause of logging and pruning takes effect at once.
        ApplyLoggingPaused(*g_pLog);
        // An update criterion changed by the run shows in its radio buttons.
        if (s.updateCriterion != m_updateCriterion) RefreshRadioGroups();
        UpdateLiveStatus();
    } catch (...) {
        m_originalInfo = "ERROR: Could NOT update control!";
        PostLogMessage(m_originalInfo);
        PushMembers();
    }
    return 0;
}

std::intptr_t CTarvenholmDlg::OnShowOriginalListing() {
    RunSettings& s = *g_pSettings;
    std::string path;
    {
        LogWriterScope scope(*g_pLog);
        path = g_pLog->currentPath;
    }
    s.SetStatusLine(1, "DIRECTORY LIST FOR *ORIGINAL* WRITTEN TO LOG FILE: " + path);
    m_status = s.StatusLine(1);
    PushMembers();
    EnableControl(IDC_OPEN_FILE, true);
    EnableControl(IDC_LAST_LOG, true);
    return 0;
}

std::intptr_t CTarvenholmDlg::OnShowCopyListing() {
    RunSettings& s = *g_pSettings;
    std::string path;
    {
        LogWriterScope scope(*g_pLog);
        path = g_pLog->currentPath;
    }
    s.SetStatusLine(1, "DIRECTORY LIST FOR *COPY* WRITTEN TO LOG FILE: " + path);
    m_status = s.StatusLine(1);
    PushMembers();
    EnableControl(IDC_OPEN_FILE, true);
    EnableControl(IDC_LAST_LOG, true);
    return 0;
}

std::intptr_t CTarvenholmDlg::OnFileNotShown() {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(m_notShownMutex);
        text.swap(m_notShown);
    }
    if (!text.empty()) Box(text);
    return 0;
}

std::intptr_t CTarvenholmDlg::OnLogQueued(std::uintptr_t wParam, std::intptr_t lParam) {
    return ::OnLogQueued(wParam, lParam);
}
