// The main dialog: members and data exchange, the message map, start-up,
// Clear, the enabling of all controls and the radio refreshers.
#include "dialog/tarvenholm_dlg.h"

#include <cstdio>

#include "core/app_paths.h"
#include "core/boxes.h"
#include "core/log_ring.h"
#include "core/log_writer.h"
#include "core/printf_text.h"
#include "core/settings.h"
#include "core/state_record.h"
#include "dialog/about_dlg.h"
#include "dialog/criterion_words.h"
#include "dialog/dialog_globals.h"
#include "dialog/log_folders.h"
#include "engine/run_threads.h"
#include "platform/os/file.h"
#include "platform/os/threads.h"
#include "platform/ui/messages.h"
#include "platform/ui/signals.h"
#include "platform/ui/ui.h"

DialogState g_dialogState;

void ResetDialogState() { RenewRecord(g_dialogState); }

CTarvenholmDlg::CTarvenholmDlg() : plat::Dialog(kDialogCaption) {
    SetTemplateSize(616, 330);
    AddMainDialogTemplate(Controls());
    m_updateCriterion = UpdateOptionFromName("default");
    m_originalMode = ModeFromName("default");
    m_copyMode = ModeFromName("default");
    m_editor = EditorFromName("bearlita");
    m_progress = ProgressBarIds;
}

CTarvenholmDlg::~CTarvenholmDlg() {
    JoinRunThread();
    if (m_commandWindowThread.joinable()) m_commandWindowThread.join();
}

void CTarvenholmDlg::DoDataExchange(plat::DataExchange& dx) {
    dx.PathText(IDC_ORIGINAL, m_original);
    dx.PathText(IDC_COPY, m_copy);
    dx.Text(IDC_STATUS, m_status);
    dx.Text(IDC_ORIGINAL_INFO, m_originalInfo);
    dx.Text(IDC_COPY_INFO, m_copyInfo);
    dx.Int(IDC_BUFFER_SIZE, m_bufferSizeMb);
    dx.PathText(IDC_MANIFEST_LIST, m_manifestList);
    dx.PathText(IDC_DELIMITER_FILE, m_delimiterFile);
    dx.Check(IDC_ADD, m_add);
    dx.Check(IDC_UPDATE, m_update);
    dx.Check(IDC_PRUNE, m_prune);
    dx.Check(IDC_PRUNE_CHECKING, m_pruneChecking);
    dx.Check(IDC_BINARY_COMPLETE, m_binaryComplete);
    dx.Check(IDC_DATE_TIME_SIZE, m_dateTimeSizeOnly);
    dx.Check(IDC_CSV_TO_PHP, m_csvToPhp);
    dx.Check(IDC_LOT_TO_FRQ, m_lotToFrq);
    dx.Check(IDC_EML_TO_CSV, m_emlToCsv);
    dx.Check(IDC_FMT_TO_CSV, m_fmtToCsv);
    dx.Check(IDC_SUBDIRECTORIES, m_subdirectories);
    dx.Check(IDC_IGNORE_ALL, m_ignoreAll);
    dx.Check(IDC_PARSE_ORIGINAL, m_parseOriginal);
    dx.Check(IDC_PARSE_COPY, m_parseCopy);
    dx.Check(IDC_USE_MANIFEST, m_useManifest);
    dx.Check(IDC_TRANSLATION_FILE, m_translationFile);
    dx.Check(IDC_RESUME, m_resume);
}

void CTarvenholmDlg::OnCommand(int id, int notification) {
    if (notification == plat::EN_SETFOCUS) {
        if (id == IDC_STATUS)
            OnStatusSetFocus();
        else
            ShowControlHelp();
        return;
    }
    if (notification == plat::EN_KILLFOCUS) {
        OnEditKillFocus();
        return;
    }
    if (notification != plat::BN_CLICKED) return;
    switch (id) {
        case IDC_START: OnStart(); break;
        case IDC_END: OnEnd(); break;
        case IDC_LIST_ORIGINAL: OnListOriginal(); break;
        case IDC_LIST_COPY: OnListCopy(); break;
        case IDC_FLIP: OnFlip(); break;
        case IDC_BROWSE_ORIGINAL: OnBrowseOriginal(); break;
        case IDC_BROWSE_COPY: OnBrowseCopy(); break;
        case IDC_UP_ORIGINAL: OnUpOneOriginal(); break;
        case IDC_UP_COPY: OnUpOneCopy(); break;
        case IDC_BROWSE_MANIFEST: OnBrowseManifest(); break;
        case IDC_BROWSE_DELIMITER: OnBrowseDelimiter(); break;
        case IDC_CLEAR: OnClear(); break;
        case IDC_SAVE_CFG: OnSaveCfg(); break;
        case IDC_OPEN_FILE: OnOpenFile(); break;
        case IDC_LAST_LOG: OnLastLog(); break;
        case IDC_EMPTY_RECYCLE: OnEmptyRecycleFolder(); break;
        case IDC_ADD: OnAdd(); break;
        case IDC_UPDATE: OnUpdate(); break;
        case IDC_PRUNE: OnPrune(); break;
        case IDC_PRUNE_CHECKING: OnPruneChecking(); break;
        case IDC_BINARY_COMPLETE: OnBinaryComplete(); break;
        case IDC_CSV_TO_PHP: OnCsvToPhp(); break;
        case IDC_LOT_TO_FRQ: OnLotToFrq(); break;
        case IDC_EML_TO_CSV: OnEmlToCsv(); break;
        case IDC_FMT_TO_CSV: OnFmtToCsv(); break;
        case IDC_SUBDIRECTORIES: OnSubdirectories(); break;
        case IDC_IGNORE_ALL: OnIgnoreAll(); break;
        case IDC_PARSE_ORIGINAL: OnParseOriginal(); break;
        case IDC_PARSE_COPY: OnParseCopy(); break;
        case IDC_DATE_TIME_SIZE: OnDateTimeSizeOnly(); break;
        case IDC_USE_MANIFEST: OnUseManifest(); break;
        case IDC_TRANSLATION_FILE: OnTranslationFile(); break;
        case IDC_RESUME: OnResume(); break;
        case IDC_ORIGINAL_FOLDER: OnOriginalModeFolder(); break;
        case IDC_ORIGINAL_FILE: OnOriginalModeFile(); break;
        case IDC_ORIGINAL_PROMPT: OnOriginalModePrompt(); break;
        case IDC_COPY_FOLDER: OnCopyModeFolder(); break;
        case IDC_COPY_FILE: OnCopyModeFile(); break;
        case IDC_COPY_PROMPT: OnCopyModePrompt(); break;
        case IDC_CRITERION_DIFFERENT: OnCriterionDifferent(); break;
        case IDC_CRITERION_NEWER_DATE: OnCriterionNewerDate(); break;
        case IDC_CRITERION_OLDER_DATE: OnCriterionOlderDate(); break;
        case IDC_CRITERION_DIFFERENT_SIZE: OnCriterionDifferentSize(); break;
        case IDC_CRITERION_LARGER_SIZE: OnCriterionLargerSize(); break;
        case IDC_CRITERION_SMALLER_SIZE: OnCriterionSmallerSize(); break;
        case IDC_EDITOR_BEARLITA: OnEditorBearLita(); break;
        case IDC_EDITOR_CONTEXT: OnEditorConText(); break;
        case IDC_EDITOR_NOTEPAD: OnEditorNotepad(); break;
        default: break;
    }
}

std::intptr_t CTarvenholmDlg::OnWindowMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (msg) {
        case WM_STATUS_CHANGED: return OnStatusChanged();
        case WM_PROGRESS_CHANGED: return OnProgressChanged();
        case WM_RUN_FINISHED: return OnRunFinished(static_cast<int>(static_cast<std::intptr_t>(wParam)));
        case WM_SHOW_ORIGINAL_LISTING: return OnShowOriginalListing();
        case WM_SHOW_COPY_LISTING: return OnShowCopyListing();
        case WM_LOG_QUEUED: return OnLogQueued(wParam, lParam);
        case WM_STOP_SIGNAL: return OnStopSignal();
        case WM_FILE_NOT_SHOWN: return OnFileNotShown();
        default: return 0;
    }
}

bool CTarvenholmDlg::OnInitDialog() {
    RunSettings& s = *g_pSettings;
    // The base dialog has nothing to set up. The About entry joins the
    // system menu once, also when Clear runs this again.
    if (!m_aboutMenuAdded) {
        SystemMenu().push_back({0, std::string()});
        SystemMenu().push_back({kAboutCommand, kAboutMenuText});
        m_aboutMenuAdded = true;
    }
    // The icon is the window back end's. The run's status, progress and log
    // notices only tell the dialog to look again: a burst of them is
    // delivered as one.
    s.mainWindow = Window();
    plat::SetNoticeMessages(s.mainWindow, {WM_STATUS_CHANGED, WM_PROGRESS_CHANGED, WM_LOG_QUEUED});
    // The log and recycle folders of the log path given. A failure has said
    // so in its box and turned logging (and so pruning) off; the dialog
    // starts without them.
    (void)CreateLogFolders();
    (void)PrepareRecycleFolder();
    if (s.loadDialogFromSettings == 1) PostLogText("Using Command Line...");
    // Every member from its initial value, then (from the command line or
    // Clear) from the settings.
    m_original.clear();
    m_copy.clear();
    m_add = m_update = m_prune = m_pruneChecking = m_binaryComplete = m_forceCut = 0;
    m_csvToPhp = m_lotToFrq = m_emlToCsv = m_fmtToCsv = m_renameFiles = m_registerDlls = 0;
    m_subdirectories = m_ignoreAll = 0;
    m_dateTimeSizeOnly = m_parseOriginal = m_parseCopy = m_useManifest = 0;
    m_manifestList.clear();
    m_delimiterFile.clear();
    m_translationFile = m_resume = 0;
    m_bufferSizeMb = 100;
    m_status.clear();
    m_originalInfo.clear();
    m_copyInfo.clear();
    for (int id : m_progress) Controls().SetRange(id, 0, 100);
    for (int id : m_progress) Controls().SetPosition(id, 0);
    for (int id : m_progress) Controls().SetStep(id, 1);
    if (s.loadDialogFromSettings == 1) {
        PostLogText("Initializing Dialog Values...");
        m_original = s.original;
        m_copy = s.copy;
        m_add = s.add;
        m_update = s.update;
        m_prune = s.prune;
        m_pruneChecking = s.pruneChecking;
        m_binaryComplete = s.binaryComplete;
        m_csvToPhp = s.csvToPhp;
        m_lotToFrq = s.lotToFrq;
        m_emlToCsv = s.emlToCsv;
        m_fmtToCsv = s.fmtToCsv;
        m_subdirectories = s.subdir;
        m_ignoreAll = s.ignoreAll;
        m_dateTimeSizeOnly = s.dtTmSize;
        m_parseOriginal = s.parseOrg;
        m_parseCopy = s.parseCopy;
        m_useManifest = s.manifestGiven;
        m_manifestList = s.manifestPath;
        m_delimiterFile = s.delimiterPath;
        m_translationFile = s.trans;
        m_resume = s.resume;
        m_bufferSizeMb = s.bufSize;
    }
    if (s.helpMode == HELP_PAGES_AND_TEXTS || s.helpMode == HELP_TEXTS) g_helpMessages = 1;
    // The controls show the members, all enabled, then as their rules say.
    PushMembers();
    LoadControlPointers();
    EnableAllControls(1);
    RefreshRadioGroups();
    ApplyAllControlRules();
    // A protected dialog leaves only Start (without "/start") and End
    // (without "/end") to the user.
    if (s.protect) {
        EnableAllControls(0);
        if (!s.autoStart) EnableControl(IDC_START, true);
        if (!s.endAfterRun) EnableControl(IDC_END, true);
    }
    // The settings are taken into the dialog once.
    s.loadDialogFromSettings = 0;
    g_message = "Starting TARVENHOLM Dialog...";
    PostLogMessage(g_message);
    if (s.autoStart) {
        g_message = "Auto Start Initiated...";
        PostLogMessage(g_message);
        OnStart();
    }
    return true;
}

void CTarvenholmDlg::OnClear() {
    RunSettings& s = *g_pSettings;
    g_message = "Clearing all dialog values...";
    PostLogMessage(g_message);
    ClearSettings(s);
    s.loadDialogFromSettings = 1;
    OnInitDialog();
}

void CTarvenholmDlg::OnSysCommand(int command) {
    if ((command & ~0xF) != kAboutCommand) return;
    g_uiBusy = 1;
    CAboutDlg about;
    about.DoModal();
    // A run that is still going (or one that ended while the box was open)
    // decides whether help texts may show again.
    g_uiBusy = g_runActive != 0 ? 1 : 0;
    ShowControlHelp();
}

void CTarvenholmDlg::EnableAllControls(int enable) {
    for (int id : m_controls) EnableControl(id, enable != 0);
    // Resume is offered only while a non-empty resume file exists.
    bool resumable = false;
    plat::File file;
    try {
        if (file.Open(g_resumeFile, plat::File::modeRead | plat::File::shareDenyNone | plat::File::typeBinary)) {
            resumable = file.GetLength() > 0;
            file.Close();
        }
    } catch (const plat::FileException&) {
        resumable = false;
    }
    if (!resumable) {
        g_pSettings->resume = 0;
        m_resume = 0;
        PushMembers();
        EnableControl(IDC_RESUME, false);
    }
}

void CTarvenholmDlg::LoadControlPointers() {
    if (g_pSettings->mainWindow == 0) {
        PostLogText("WARNING: NULL WINDOW POINTER!");
        return;
    }
    for (int i = 0; i < CONTROL_COUNT; ++i) {
        const int id = ControlIdTable[static_cast<std::size_t>(i)];
        m_controls[static_cast<std::size_t>(i)] = Controls().Has(id) ? id : 0;
    }
}

void CTarvenholmDlg::RefreshOriginalModeRadios() {
    m_originalMode = g_pSettings->modeOrg;
    // A mode that a question answered is written as a radio would write it.
    g_pSettings->modeOrgText = ModeName(m_originalMode);
    const int checked = m_originalMode == MODE_FOLDER ? IDC_ORIGINAL_FOLDER
                        : m_originalMode == MODE_FILE ? IDC_ORIGINAL_FILE
                                                      : IDC_ORIGINAL_PROMPT;
    Controls().CheckRadioButton(IDC_ORIGINAL_FOLDER, IDC_ORIGINAL_PROMPT, checked);
}

void CTarvenholmDlg::RefreshCopyModeRadios() {
    m_copyMode = g_pSettings->modeCopy;
    g_pSettings->modeCopyText = ModeName(m_copyMode);
    const int checked = m_copyMode == MODE_FOLDER ? IDC_COPY_FOLDER
                        : m_copyMode == MODE_FILE ? IDC_COPY_FILE
                                                  : IDC_COPY_PROMPT;
    Controls().CheckRadioButton(IDC_COPY_FOLDER, IDC_COPY_PROMPT, checked);
}

void CTarvenholmDlg::RefreshCriterionRadios() {
    m_updateCriterion = g_pSettings->updateCriterion;
    int checked = IDC_CRITERION_DIFFERENT;
    switch (m_updateCriterion) {
        case UPDATE_NEWER_DATE: checked = IDC_CRITERION_NEWER_DATE; break;
        case UPDATE_OLDER_DATE: checked = IDC_CRITERION_OLDER_DATE; break;
        case UPDATE_DIFFERENT_SIZE: checked = IDC_CRITERION_DIFFERENT_SIZE; break;
        case UPDATE_LARGER_SIZE: checked = IDC_CRITERION_LARGER_SIZE; break;
        case UPDATE_SMALLER_SIZE: checked = IDC_CRITERION_SMALLER_SIZE; break;
        default: break;
    }
    Controls().CheckRadioButton(IDC_CRITERION_DIFFERENT, IDC_CRITERION_SMALLER_SIZE, checked);
    SelectCriterionWords();
}

void CTarvenholmDlg::RefreshEditorRadios() {
    m_editor = g_pSettings->editorChoice;
    const int checked = m_editor == EDITOR_CONTEXT    ? IDC_EDITOR_CONTEXT
                        : m_editor == EDITOR_BEARLITA ? IDC_EDITOR_BEARLITA
                                                      : IDC_EDITOR_NOTEPAD;
    Controls().CheckRadioButton(IDC_EDITOR_BEARLITA, IDC_EDITOR_NOTEPAD, checked);
    ResolveLogEditor();
}

void CTarvenholmDlg::RefreshRadioGroups() {
    ShowControlHelp();
    RefreshOriginalModeRadios();
    RefreshCopyModeRadios();
    RefreshCriterionRadios();
    RefreshEditorRadios();
}

// ---------------------------------------------------------------------------
// Closing and the run threads

void CTarvenholmDlg::OnCancel() {
    // The process never ends in the middle of an action: a running pass is
    // asked to stop, and the dialog closes once the run has ended.
    if (g_runActive) {
        if (StopFlag.load() == 0) RequestStop();
        plat::RunMessageLoopUntil([] { return g_runActive == 0; });
    }
    JoinRunThread();
    if (!Ended()) EndDialog(plat::IDCANCEL);
}

void CTarvenholmDlg::OnInputClosed() {
    if (g_runActive) plat::RunMessageLoopUntil([this] { return g_runActive == 0 || Ended(); });
    JoinRunThread();
    if (!Ended()) EndDialog(plat::IDCANCEL);
}

namespace {
RunThreadProc g_comparePassProc = nullptr;
RunThreadProc g_prunePassProc = nullptr;

void RefuseRunWithoutThread(bool prunePass) {
    // The pass that could not start ends as a fatal one: its result comes
    // as a pass's would, and the end of the run follows (no prune pass,
    // exit status 3). The cause goes to the error output as well, where a
    // run from cron or a script is watched.
    RunSettings& s = *g_pSettings;
    const std::string text = PrintfText("ERROR: COULD NOT START THE THREAD OF THE %s PASS - %s.\nEXITING...",
                                        prunePass ? "PRUNE" : "COMPARE", plat::NoThreadCause());
    ReportStatus(s, text);
    std::fprintf(stderr, "tarvenholm: %s\n", text.c_str());
    std::fflush(stderr);
    plat::PostWindowMessage(s.mainWindow, WM_RUN_FINISHED, static_cast<std::uintptr_t>(RUN_FATAL), 0);
}
}  // namespace

void SetRunThreadProcs(RunThreadProc comparePass, RunThreadProc prunePass) {
    g_comparePassProc = comparePass;
    g_prunePassProc = prunePass;
}

RunThreadProc ComparePassProc() { return g_comparePassProc ? g_comparePassProc : &ComparePassThread; }
RunThreadProc PrunePassProc() { return g_prunePassProc ? g_prunePassProc : &PrunePassThread; }

void CTarvenholmDlg::StartRunThread(RunThreadProc proc) {
    JoinRunThread();
    // A run is only started where a stop signal can stop it at an item's
    // end, and the stop signals need a thread of their own too.
    if (plat::StopSignalsWatchedAsAsked() &&
        // Below normal priority, with the address of the settings pointer.
        plat::StartThread(m_runThread, [proc] {
            plat::LowerThreadPriority();
            proc(&g_pSettings);
        }))
        return;
    RefuseRunWithoutThread(proc == PrunePassProc());
}

void CTarvenholmDlg::JoinRunThread() {
    if (m_runThread.joinable()) m_runThread.join();
}
