// The main dialog: the one window of the system. Its controls live in the
// platform's control model; a back end (the console, or a window) shows
// them and turns the user's clicks into the handlers below.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "dialog/control_table.h"
#include "platform/ui/controls.h"

struct RunSettings;

// A run thread's procedure: it receives the address of the global pointer
// to RunSettings and returns the pass's RunResult.
using RunThreadProc = int (*)(RunSettings** settings);
// The procedures that Start and the end of the compare pass start; tests may
// install their own (nullptr restores the engine's).
void SetRunThreadProcs(RunThreadProc comparePass, RunThreadProc prunePass);

class CTarvenholmDlg : public plat::Dialog {
public:
    CTarvenholmDlg();
    ~CTarvenholmDlg() override;

    // Start-up and Clear.
    bool OnInitDialog() override;
    void OnClear();
    void EnableAllControls(int enable);
    void LoadControlPointers();
    void RefreshOriginalModeRadios();
    void RefreshCopyModeRadios();
    void RefreshCriterionRadios();
    void RefreshEditorRadios();
    void RefreshRadioGroups();

    // Start, Stop and the messages of the run threads.
    void OnStart();
    void OnEnd();
    std::intptr_t OnStatusChanged();
    std::intptr_t OnProgressChanged();
    std::intptr_t OnRunFinished(int result);
    std::intptr_t OnStopSignal();
    // The display went away: what this thread was doing never resumes. The
    // stop signal's End, carried through without a display; returns once
    // the dialog has ended.
    void EndWithoutDisplay();
    std::intptr_t OnShowOriginalListing();
    std::intptr_t OnShowCopyListing();
    // A file that the batch-file window could not show: its box.
    std::intptr_t OnFileNotShown();
    std::intptr_t OnLogQueued(std::uintptr_t wParam, std::intptr_t lParam);

    // The check-box rules and the radio handlers.
    void OnAdd();
    void OnUpdate();
    void OnPrune();
    void OnPruneChecking();
    void OnBinaryComplete();
    void OnCsvToPhp();
    void OnLotToFrq();
    void OnEmlToCsv();
    void OnFmtToCsv();
    void OnSubdirectories();
    void OnIgnoreAll();
    void OnParseOriginal();
    void OnParseCopy();
    void OnDateTimeSizeOnly();
    void OnUseManifest();
    void OnTranslationFile();
    void OnResume();
    // The Resume rule's effect: the field and the Start button's caption.
    void ApplyResume();
    void OnForceCutUpdate();
    void OnForceCutPrune();
    void OnRenameFiles();
    void OnRegisterDlls();
    void OnOriginalModeFolder();
    void OnOriginalModeFile();
    void OnOriginalModePrompt();
    void OnCopyModeFolder();
    void OnCopyModeFile();
    void OnCopyModePrompt();
    void OnCriterionDifferent();
    void OnCriterionNewerDate();
    void OnCriterionOlderDate();
    void OnCriterionDifferentSize();
    void OnCriterionLargerSize();
    void OnCriterionSmallerSize();
    void OnEditorBearLita();
    void OnEditorConText();
    void OnEditorNotepad();
    void ApplyAllControlRules();
    void EnableCriterionRadios(int enable);

    // The locations: browse (the parse rules run these two without a
    // dialog), up one level, Flip and the list-only buttons; the Browse
    // buttons of the manifest list and the delimiter file.
    void OnBrowseOriginal();
    void OnBrowseCopy();
    void OnUpOneOriginal();
    void OnUpOneCopy();
    void OnFlip();
    void OnListOriginal();
    void OnListCopy();
    void OnBrowseManifest();
    void OnBrowseDelimiter();

    // Save CFG.
    void OnSaveCfg();

    // The log and recycle-folder buttons.
    void OnLastLog();
    void OnOpenFile();
    void OnEmptyRecycleFolder();

    // The system menu: its About entry shows the About box.
    void OnSysCommand(int command) override;

    // Help texts. usedControl stands for the focus when no control has it:
    // the button that its own handler disabled before it was reported.
    void ShowControlHelp(int usedControl = 0);
    void OnStatusSetFocus();
    void OnEditKillFocus();

    // The members, exchanged with the controls by DoDataExchange.
    std::string m_original;
    std::string m_copy;
    std::string m_status;
    std::string m_originalInfo;
    std::string m_copyInfo;
    std::string m_manifestList;
    std::string m_delimiterFile;
    int m_add = 0;
    int m_update = 0;
    int m_prune = 0;
    int m_pruneChecking = 0;
    int m_binaryComplete = 0;
    int m_forceCut = 0;
    int m_csvToPhp = 0;
    int m_lotToFrq = 0;
    int m_emlToCsv = 0;
    int m_fmtToCsv = 0;
    int m_renameFiles = 0;
    int m_registerDlls = 0;
    int m_subdirectories = 0;
    int m_ignoreAll = 0;
    int m_parseOriginal = 0;
    int m_parseCopy = 0;
    int m_dateTimeSizeOnly = 0;
    int m_useManifest = 0;
    int m_translationFile = 0;
    int m_resume = 0;
    int m_bufferSizeMb = 0;
    int m_originalMode = 0;
    int m_copyMode = 0;
    int m_updateCriterion = 0;
    int m_editor = 0;
    std::array<int, 5> m_progress{};            // the progress bars, as ProgressBarIds
    std::array<int, CONTROL_COUNT> m_controls{};  // the controls by index, filled by LoadControlPointers
    std::string m_browsePath;
    // Why the last Start refused the values (empty when they passed).
    std::string m_startRefusal;

protected:
    void DoDataExchange(plat::DataExchange& dx) override;
    void OnCommand(int id, int notification) override;
    std::intptr_t OnWindowMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    // ESC and the close box: during a run they stop it and wait for its end.
    void OnCancel() override;
    // The terminal's input has ended: a run goes on to its end, then the
    // dialog closes.
    void OnInputClosed() override;

private:
    bool ReadControls() { return UpdateData(true); }
    void PushMembers() { UpdateData(false); }
    // Field and member 0, then the members into the controls.
    void Uncheck(int RunSettings::*field, int& member);
    void EnableControl(int id, bool enable) { Controls().Enable(id, enable); }
    // A conversion or Binary Complete turned on under the date/time/size comparison.
    void RefuseUnderDateTimeSize(int& member, int RunSettings::*field, const char* warning);
    // The parse rule of one side (ORIGINAL when original is true).
    void ApplyParseRule(int& member, int RunSettings::*field, bool original);
    void SetOriginalMode(int mode);
    void SetCopyMode(int mode);
    void SetCriterion(int criterion);
    void SetEditor(int choice);
    // Requests the stop of a running pass (the End button during a run).
    void RequestStop();
    void StartRunThread(RunThreadProc proc);
    void JoinRunThread();
    // Start's jobs, in the order it runs them; each check is RESULT_FAILED
    // when it refuses the values (and has said why), else RESULT_OK.
    [[nodiscard]] int CheckAndTransferSettings(int pressed, std::string& shownReason);
    [[nodiscard]] int RefuseWithBoxFirst(const char* text);
    [[nodiscard]] int RefuseWithLogFirst(const char* text);
    bool RefuseOffDriveField(const std::string& path, const char* field);
    [[nodiscard]] int CheckRequiredFields();
    [[nodiscard]] int CheckTypedLocations();
    int ClassifyField(std::string& field, const char* httpText, const char* ftpText, const char* diskText,
                      std::string& shownReason);
    [[nodiscard]] int ClassifyLocations(std::string& shownReason);
    void ResolveLocations();
    [[nodiscard]] int CheckSeparateTrees();
    [[nodiscard]] int CheckModes();
    void TransferSwitches();
    void ResetProgress();
    // The settings dump of Start; RESULT_FAILED when its subdirectory check
    // fails, else RESULT_OK.
    [[nodiscard]] int LogSettingsDump(int originalKind, int copyKind);
    // After the checks: the run started with the controls locked, or the
    // refusal's tail.
    void StartOrRefuseRun(int error, std::string reason);
    void LockControlsForRun();
    // The end of a run, or of a Start that refused it: OK boxes wait again,
    // and the focus returns to the control that had it before the run.
    void AfterRunOrRefusal();
    // The run's status lines as the live status of the dialog (none when
    // no run is active).
    void UpdateLiveStatus();
    // The browse and up-one steps of one side.
    void BrowseLocation(bool original);
    void UpOneLevel(bool original);
    // Starts the window that shows a saved batch file (g_commandWindowArgs).
    void StartCommandWindowThread();

    bool m_aboutMenuAdded = false;
    // A stop signal came while a run went: End once it has ended.
    bool m_endWhenRunEnds = false;
    // OnRunFinished is under way (it may show boxes), with its result.
    bool m_inRunFinished = false;
    int m_runFinishedResult = 0;
    // The control that had the focus when the run was started.
    int m_focusBeforeRun = 0;
    // The run is one that nobody watches ("/end" with Ignore All).
    bool m_unattended = false;
    // What the batch-file window's thread could not show (guarded by its
    // mutex), for OnFileNotShown.
    std::mutex m_notShownMutex;
    std::string m_notShown;
    std::thread m_runThread;
    std::thread m_commandWindowThread;
};
