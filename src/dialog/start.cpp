// Start: the checks of the two locations, the transfer of the controls into
// the settings, then the start of the compare pass (the settings dump that
// comes between is in settings_dump.cpp).
#include <string>
#include <tuple>

#include "core/app_paths.h"
#include "core/log_ring.h"
#include "core/printf_text.h"
#include "core/recycle.h"
#include "core/settings.h"
#include "core/text_helpers.h"
#include "dialog/dialog_globals.h"
#include "dialog/locations.h"
#include "dialog/tarvenholm_dlg.h"
#include "engine/run_threads.h"
#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/ui/ui.h"

RunThreadProc ComparePassProc();

namespace {

constexpr const char* kUserErrorText = "USER *ERROR*: Processing Aborted!  Please correct error and Restart.";

// True when the Linux path `inner` lies below the folder `outer`.
bool LiesInside(const std::string& inner, const std::string& outer) {
    if (outer == "/") return inner.size() > 1 && inner.front() == '/';
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

void Log(const std::string& text) { PostLogMessage(text); }

void Box(const std::string& text) { plat::MessageBox(text, plat::MbButtons::Ok); }

// " - " and the missing folder of the folder's drive, where that is why it
// cannot be used; empty otherwise.
std::string MissingNote(const std::string& folder) {
    const std::string missing = MissingDriveFolderText(folder);
    return missing.empty() ? missing : " - " + missing;
}

// Takes the lock of the log folder for the run; when another run holds it
// (or it cannot be had), the refusal is logged and shown, naming the folder.
// In a log folder that other users share (sticky, as /tmp is), another
// user's lock file, work files or recycle folder stay where this user's
// would be: the run is refused, and the refusal names the file and its
// user.
bool TakeLogFolderLock(std::string& refusal) {
    plat::FileException error;
    const int taken = g_logFolderLock.Take(g_logFolder, kRunLockFileName, &error);
    const plat::OtherUsersItem other = plat::FindOtherUsersItem(g_logFolder, {"tarvenholm_file_", kRecycleFolderName});
    if (!other.name.empty() && other.kept) {
        g_logFolderLock.Release();
        std::string item = g_logFolder;
        if (item.empty() || item.back() != '\\') item += '\\';
        item += other.name;
        refusal = PrintfText("THE LOG FOLDER %s IS SHARED WITH OTHER USERS, AND ANOTHER USER'S FILE THERE STANDS IN "
                             "THE WAY OF THIS RUN: %s BELONGS TO THE USER %s.  CHOOSE A LOG FOLDER OF YOUR OWN.  "
                             "THIS RUN IS NOT STARTED; NOTHING WAS CHANGED.",
                             g_logFolder.c_str(), item.c_str(), other.user.c_str());
        Log(refusal);
        Box(refusal);
        return false;
    }
    if (taken == 1) return true;
    refusal = taken == 0 ? PrintfText("ANOTHER TARVENHOLM RUN IS USING THE LOG FOLDER %s.  THIS RUN IS NOT STARTED; "
                                      "NOTHING WAS CHANGED.",
                                      g_logFolder.c_str())
                         : PrintfText("*ERROR* LOCKING THE LOG FOLDER %s FOR THIS RUN: %s%s  THIS RUN IS NOT STARTED; "
                                      "NOTHING WAS CHANGED.",
                                      FolderWithLinuxPath(g_logFolder).c_str(), error.Description().c_str(),
                                      MissingNote(g_logFolder).c_str());
    Log(refusal);
    Box(refusal);
    return false;
}

}  // namespace

plat::FolderLock g_logFolderLock;

void CTarvenholmDlg::OnStart() {
    // A text that reached only the log so far, shown with the tail's text.
    std::string shownReason;
    m_startRefusal.clear();
    // Start disables itself before it reports the press: the press is
    // reported for the control that had the focus.
    const int pressed = Controls().Focus();
    if (g_validateOnly != 1) {
        // The focus comes back here when the run has ended: to the control
        // where Enter was pressed, or to Start.
        m_focusBeforeRun = EnterPressedIn() != 0 ? EnterPressedIn() : pressed;
        // A run that started itself under "/end" with Ignore All is one that
        // nobody answers: a box that only informs does not wait (its text is
        // in the log), so that the run ends as it would in a terminal.
        m_unattended = g_pSettings->autoStart != 0 && g_pSettings->endAfterRun != 0 &&
                       Controls().Check(IDC_IGNORE_ALL) != 0;
        if (m_unattended) plat::SetOkBoxesWait(false);
        EnableControl(IDC_START, false);
        SetStatusText(std::string());
    }
    Log("Starting TARVENHOLM Process...");
    const int error = CheckAndTransferSettings(pressed, shownReason);
    // Save CFG only wants the checks and the settings: no control changes,
    // no lock, no run.
    if (g_validateOnly == 1) return;
    StartOrRefuseRun(error, shownReason);
}

int CTarvenholmDlg::CheckAndTransferSettings(int pressed, std::string& shownReason) {
    RunSettings& s = *g_pSettings;
    ReadControls();
    ShowControlHelp(pressed);
    m_status = "Starting verification...";
    Log(m_status);
    ReadControls();
    TrimWhiteSpace(m_original);
    TrimWhiteSpace(m_copy);
    if (RefuseOffDriveField(m_original, "ORIGINAL") || RefuseOffDriveField(m_copy, "COPY")) return RESULT_FAILED;
    if (m_useManifest && (RefuseOffDriveField(m_manifestList, "Manifest List") ||
                          RefuseOffDriveField(m_delimiterFile, "Manifest Delimiter File")))
        return RESULT_FAILED;
    // With a translation list the typed locations are taken as they stand;
    // both are still required, below.
    if (s.trans == 0 && CheckTypedLocations() != RESULT_OK) return RESULT_FAILED;
    if (ClassifyLocations(shownReason) != RESULT_OK) return RESULT_FAILED;
    ResolveLocations();
    if (CheckSeparateTrees() != RESULT_OK) return RESULT_FAILED;
    if (CheckRequiredFields() != RESULT_OK) return RESULT_FAILED;
    s.original = m_original;
    s.copy = m_copy;
    Log(PrintfText("Original = %s", plat::WithoutLogin(s.original).c_str()));
    Log(PrintfText("Copy = %s", plat::WithoutLogin(s.copy).c_str()));
    if (CheckModes() != RESULT_OK) return RESULT_FAILED;
    TransferSwitches();
    ResetProgress();
    if (LogSettingsDump(s.originalKind, s.copyKind) != RESULT_OK) return RESULT_FAILED;
    // The content of a file on a site is never read: a comparison by
    // content with a site would find every file different.
    const bool listOnly = s.listOriginalOnly.load() != 0 || s.listCopyOnly.load() != 0;
    if (!s.dtTmSize && !listOnly && (s.originalKind == LOCATION_FTP || s.copyKind == LOCATION_FTP))
        return RefuseWithBoxFirst(
            "AN FTP SITE CANNOT BE COMPARED BY CONTENT.\nCOMPARE BY DATE, TIME AND SIZE (/dttmsize) WHEN THE "
            "ORIGINAL OR THE COPY IS AN FTP SITE.\n");
    PushMembers();
    return RESULT_OK;
}

int CTarvenholmDlg::RefuseWithBoxFirst(const char* text) {
    m_startRefusal = text;
    Box(text);
    Log(text);
    return RESULT_FAILED;
}

int CTarvenholmDlg::RefuseWithLogFirst(const char* text) {
    m_startRefusal = text;
    Log(text);
    Box(text);
    return RESULT_FAILED;
}

// A Linux path that the drive map could not place is no location.
bool CTarvenholmDlg::RefuseOffDriveField(const std::string& path, const char* field) {
    if (!RefuseOffDrivePath(path, field)) return false;
    m_startRefusal = PrintfText("%s: \"%s\" IS ON NO DRIVE OF THE DRIVE MAP.", field, path.c_str());
    return true;
}

// Each list-only request needs only the side that it lists.
int CTarvenholmDlg::CheckRequiredFields() {
    const RunSettings& s = *g_pSettings;
    if (m_original.empty() && s.listCopyOnly.load() == 0) return RefuseWithBoxFirst("ORIGINAL field is REQUIRED!\n");
    if (m_copy.empty() && s.listOriginalOnly.load() == 0) return RefuseWithBoxFirst("COPY field is REQUIRED!\n");
    return RESULT_OK;
}

// The locations as typed: both present, a final backslash cut (a drive
// root keeps its own), "localhost" taken as an FTP site, and two different
// texts.
int CTarvenholmDlg::CheckTypedLocations() {
    if (CheckRequiredFields() != RESULT_OK) return RESULT_FAILED;
    for (std::string* field : {&m_original, &m_copy}) {
        const bool driveRoot = field->size() == 3 && (*field)[1] == ':';
        if (!field->empty() && field->back() == '\\' && !driveRoot) {
            field->pop_back();
            PushMembers();
        }
    }
    for (std::string* field : {&m_original, &m_copy}) {
        if (field->rfind("localhost", 0) != 0) continue;
        field->insert(0, "ftp://");
        PushMembers();
        const char* format =
            field == &m_original
                ? "When \"%s\" is specified in the ORIGINAL field,\nthe operator SHOULD ENTER the format "
                  "AS:\n\n%s%s (CASE-SENSITIVE)\n\nAUTOMATICALLY CORRECTED."
                : "When \"%s\" is specified in the COPY field,\nthe operator SHOULD ENTER the format "
                  "AS:\n\n%s%s (CASE-SENSITIVE)\n\nAUTOMATICALLY CORRECTED.";
        g_message = PrintfText(format, "localhost", "ftp://", "localhost");
        Log(g_message);
        SetStatusText(g_message);
    }
    // Exactly: names that differ only in case are two folders here. The
    // same folder in other spellings (a drive letter in the other case,
    // another drive that maps there) is found once the locations are
    // resolved.
    if (!m_original.empty() && !m_copy.empty() && m_original == m_copy)
        return RefuseWithBoxFirst("ORIGINAL and COPY fields SHOULD NOT be the same!\n");
    return RESULT_OK;
}

// One location's kind, with its separators turned that kind's way. An HTTP
// site is refused in the log only.
int CTarvenholmDlg::ClassifyField(std::string& field, const char* httpText, const char* ftpText,
                                  const char* diskText, std::string& shownReason) {
    const int kind = ClassifyLocation(field);
    if (kind == LOCATION_HTTP) {
        ReplaceCharInString(field, '\\', '/');
        g_message = PrintfText(httpText, "ftp://");
        Log(g_message);
        shownReason = g_message;
        m_startRefusal = g_message;
    } else if (kind == LOCATION_FTP) {
        ReplaceCharInString(field, '\\', '/');
        PushMembers();
        Log(ftpText);
    } else {
        ReplaceCharInString(field, '/', '\\');
        PushMembers();
        Log(diskText);
    }
    return kind;
}

int CTarvenholmDlg::ClassifyLocations(std::string& shownReason) {
    RunSettings& s = *g_pSettings;
    s.originalKind = ClassifyField(m_original,
                                   "Original Location = HTTP SITE\nHTTP LOCATIONS ARE NOT SUPPORTED.\nPLEASE USE FTP "
                                   "FORMAT: %s AND AN FTP ADDRESS",
                                   "Original Location = FTP SITE", "Original Location = HARD DISK", shownReason);
    if (s.originalKind == LOCATION_HTTP) return RESULT_FAILED;
    s.copyKind = ClassifyField(m_copy,
                               "Copy Location = HTTP SITE\nHTTP LOCATIONS ARE NOT SUPPORTED.\nPLEASE USE FTP FORMAT: %s "
                               "AND AN FTP ADDRESS",
                               "Copy Location = FTP SITE", "Copy Location = HARD DISK", shownReason);
    if (s.copyKind == LOCATION_HTTP) return RESULT_FAILED;
    // A relative location needs a current folder on a drive.
    for (auto [kind, field, name] : {std::tuple{s.originalKind, &m_original, "ORIGINAL"},
                                     std::tuple{s.copyKind, &m_copy, "COPY"}}) {
        if (!RefuseDrivelessPath(kind, *field, name)) continue;
        m_startRefusal = PrintfText("%s: \"%s\" IS ON NO DRIVE OF THE DRIVE MAP.", name, field->c_str());
        return RESULT_FAILED;
    }
    return RESULT_OK;
}

// Absolute locations; a folder on disk in one spelling only: without "."
// and ".." steps, doubled or final separators, as the listings name it.
void CTarvenholmDlg::ResolveLocations() {
    const RunSettings& s = *g_pSettings;
    ResolveLocationPath(s.originalKind, m_original);
    ResolveLocationPath(s.copyKind, m_copy);
    auto oneSpelling = [](int kind, std::string& field) {
        if (kind == LOCATION_DISK && field.size() >= 2 && field[1] == ':') field = NormaliseFolderPath(field);
    };
    oneSpelling(s.originalKind, m_original);
    oneSpelling(s.copyKind, m_copy);
}

// The resolved locations, as the drive map places them, must be two
// separate trees: the same folder reached by two names, or one location
// inside the other, would make the run work on its own output.
int CTarvenholmDlg::CheckSeparateTrees() {
    const RunSettings& s = *g_pSettings;
    if (s.trans != 0 || s.listOriginalOnly.load() != 0 || s.listCopyOnly.load() != 0 ||
        s.originalKind != LOCATION_DISK || s.copyKind != LOCATION_DISK || m_original.empty() || m_copy.empty())
        return RESULT_OK;
    const auto original = plat::ToLinuxPath(m_original);
    const auto copy = plat::ToLinuxPath(m_copy);
    if (!original || !copy) return RESULT_OK;
    if (*original == *copy) return RefuseWithBoxFirst("ORIGINAL and COPY fields SHOULD NOT be the same!\n");
    if (LiesInside(*copy, *original))
        return RefuseWithBoxFirst("COPY location SHOULD NOT be INSIDE the ORIGINAL location!\n");
    if (LiesInside(*original, *copy))
        return RefuseWithBoxFirst("ORIGINAL location SHOULD NOT be INSIDE the COPY location!\n");
    return RESULT_OK;
}

// One side at most on a site, and no wildcard in a location named a folder.
int CTarvenholmDlg::CheckModes() {
    const RunSettings& s = *g_pSettings;
    if (s.originalKind != 0 && s.copyKind != 0)
        return RefuseWithLogFirst(
            "BOTH Original and Copy Locations CANNOT BE HTTP/FTP SITEs.\n( ONLY ONE OR THE OTHER - THE OTHER MUST "
            "BE HARD DISK. )\nPLEASE FIRST COMPARE/UPDATE TO HARD DISK.");
    Log(PrintfText("Mode (Default) = %s", s.modeText.c_str()));
    Log(PrintfText("Mode (Original) = %s", s.modeOrgText.c_str()));
    Log(PrintfText("Mode (Copy) = %s", s.modeCopyText.c_str()));
    if (s.modeOrg.load() == MODE_FOLDER && m_original.find_first_of("*?") != std::string::npos)
        return RefuseWithLogFirst("ORIGINAL FOLDER CANNOT CONTAIN A WILDCARD CHARACTER ( * OR ? )");
    if (s.modeCopy.load() == MODE_FOLDER && m_copy.find_first_of("*?") != std::string::npos)
        return RefuseWithLogFirst("COPIED FOLDER CANNOT CONTAIN A WILDCARD CHARACTER ( * OR ? )");
    return RESULT_OK;
}

// The dialog's buffer size and check boxes into the settings. The modes,
// the criterion, the editor and Resume are not copied here: their own
// handlers keep the settings current. Force Cut never reaches a run from
// the dialog.
void CTarvenholmDlg::TransferSwitches() {
    RunSettings& s = *g_pSettings;
    // The buffer size keeps the limits of "/bufsize=": the run's buffers are
    // never empty and their sizes fit an int.
    if (m_bufferSizeMb < MIN_BUF_SIZE) m_bufferSizeMb = MIN_BUF_SIZE;
    if (m_bufferSizeMb > MAX_BUF_SIZE) m_bufferSizeMb = MAX_BUF_SIZE;
    s.bufSize = m_bufferSizeMb;
    Log(PrintfText("Buffer Size ( MB ) = %d", s.bufSize));
    s.add = m_add;
    s.update = m_update;
    s.prune = m_prune;
    s.pruneChecking = m_pruneChecking;
    s.binaryComplete = m_binaryComplete;
    m_forceCut = 0;
    s.forceCut = 0;
    s.subdir = m_subdirectories;
    s.csvToPhp = m_csvToPhp;
    s.lotToFrq = m_lotToFrq;
    s.emlToCsv = m_emlToCsv;
    s.fmtToCsv = m_fmtToCsv;
    s.renameFiles = m_renameFiles;
    s.registerDlls = m_registerDlls;
    s.ignoreAll = m_ignoreAll;
    s.dtTmSize = m_dateTimeSizeOnly;
    s.parseOrg = m_parseOriginal;
    s.parseCopy = m_parseCopy;
    s.manifestGiven = m_useManifest;
    s.trans = m_translationFile;
    s.delimiterPath = m_delimiterFile;
}

void CTarvenholmDlg::ResetProgress() {
    for (int id : m_progress) {
        Controls().SetPosition(id, 0);
        Controls().SetStep(id, 1);
    }
    for (auto& value : g_pSettings->progressValues) value = 0;
}

void CTarvenholmDlg::StartOrRefuseRun(int error, std::string reason) {
    RunSettings& s = *g_pSettings;
    // One run at a time in a log folder: a second run would read the first
    // one's listings and overwrite its checkpoint and scripts.
    const bool refused = error != RESULT_OK || !TakeLogFolderLock(reason);
    // What the exit status tells: this run, or that Start refused it.
    BeginRunExitStatus();
    if (refused) RecordRunExitStatus(EXIT_RUN_ENDED_EARLY);
    PushMembers();
    if (!s.protect) LockControlsForRun();
    if (!refused) {
        // Stop takes the focus, so that Space or Enter stops the run.
        if (!s.protect) Controls().SetFocus(IDC_END);
        g_uiBusy = 1;
        StartRunThread(ComparePassProc());
        g_runActive = 1;
        UpdateLiveStatus();
        return;
    }
    Log(kUserErrorText);
    s.SetStatusLine(1, kUserErrorText);
    m_status = kUserErrorText;
    SetStatusText(reason.empty() ? std::string(kUserErrorText) : reason + "\n" + kUserErrorText);
    PushMembers();
    Controls().SetCaption(IDC_END, "End");
    if (s.protect) {
        EnableControl(IDC_START, true);
    } else {
        // As after a run: the controls follow their rules again.
        EnableAllControls(1);
        ApplyAllControlRules();
    }
    s.listOriginalOnly = 0;
    s.listCopyOnly = 0;
    AfterRunOrRefusal();
    // A run that started itself and that nobody watches ends here, as in a
    // terminal, with the exit status of the refusal.
    if (m_unattended) OnEnd();
}

void CTarvenholmDlg::AfterRunOrRefusal() {
    plat::SetOkBoxesWait(true);
    // The focus that the run took away (its control was disabled, or Stop
    // had it) returns to that control, else to the first that takes it; a
    // control that the user gave the focus to during the run keeps it.
    const int focus = Controls().Focus();
    if (focus == 0 || focus == IDC_END) ReturnFocus(m_focusBeforeRun);
}

// During a run only the controls that act on it stay enabled: Stop, Ignore
// All, Force Cut, the editor choice, the texts, the log buttons and Save CFG.
void CTarvenholmDlg::LockControlsForRun() {
    const RunSettings& s = *g_pSettings;
    EnableAllControls(0);
    Controls().SetCaption(IDC_END, "Stop");
    for (int id : {IDC_IGNORE_ALL, IDC_END, IDC_STATUS, IDC_ORIGINAL_INFO, IDC_COPY_INFO, IDC_FORCE_CUT,
                   IDC_EDITOR_BEARLITA, IDC_EDITOR_CONTEXT, IDC_EDITOR_NOTEPAD})
        EnableControl(id, true);
    const bool listOnly = s.listOriginalOnly.load() != 0 || s.listCopyOnly.load() != 0;
    EnableControl(IDC_OPEN_FILE, !listOnly);
    EnableControl(IDC_LAST_LOG, !listOnly);
    // Emptying the recycle folder now would destroy the backups that the
    // run is making.
    EnableControl(IDC_EMPTY_RECYCLE, false);
    EnableControl(IDC_SAVE_CFG, true);
}
