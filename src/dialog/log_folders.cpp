#include "dialog/log_folders.h"

#include <cstdio>
#include <string>

#include "core/app_paths.h"
#include "core/log_editor.h"
#include "core/log_ring.h"
#include "core/log_writer.h"
#include "core/printf_text.h"
#include "core/recycle.h"
#include "core/results.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "dialog/dialog_globals.h"
#include "dialog/locations.h"
#include "dialog/tarvenholm_dlg.h"
#include "platform/ui/ui.h"

namespace {

// "if NOT exist "F" md "F"": the exit code; a folder that cannot stand in
// double quotes is refused.
int CreateIfMissing(const std::string& folder) {
    if (!QuotableInCommand(folder)) return kRefusedCommand;
    return RunShellCommand("if NOT exist \"" + folder + "\" md \"" + folder + "\"");
}

void TurnLoggingOff() {
    g_pLog->disabled = 1;
    g_loggingPaused = 1;
}

}  // namespace

int CreateLogFolders() {
    RunSettings& s = *g_pSettings;
    {
        LogWriterScope scope(*g_pLog);
        g_pLog->baseName = g_logFolder + "\\" + kLogBaseFileName;
    }
    // Without a log folder there is no log and no recycle folder, so no
    // pruning either.
    if (CreateIfMissing(g_logFolder) != 0) {
        // Which folder could not be made, and the missing folder of its
        // drive where that is the cause (a HOME that is not there): no log
        // holds it, so standard error, where a job started by cron is
        // watched, is told as well.
        const std::string missing = MissingDriveFolderText(g_logFolder);
        const std::string which = "WARNING: COULD NOT CREATE *LOGS* FOLDER! " + FolderWithLinuxPath(g_logFolder) +
                                  (missing.empty() ? std::string() : ": " + missing);
        const std::string text =
            which + "\n*DISABLING* LOGGING AND PRUNING. ( MUST BE ABLE TO RECYCLE TO PRUNE. )";
        std::fprintf(stderr, "tarvenholm: %s\n", which.c_str());
        std::fflush(stderr);
        s.SetStatusLine(1, text);
        TurnLoggingOff();
        PostLogMessage(text);
        plat::MessageBox(text, plat::MbButtons::Ok);
        return RESULT_FAILED;
    }
    PostLogText("*LOGS* FOLDER EXISTS OR WAS CREATED SUCCESSFULLY");
    const int exitCode = CreateIfMissing(g_recycleFolder);
    if (exitCode != 0) {
        const std::string text = "WARNING: *ERROR* CREATING TH RECYCLE DIRECTORY.  DISABLING LOGGING AND PRUNING!";
        s.SetStatusLine(1, text);
        PostLogMessage(text);
        plat::MessageBox(text, plat::MbButtons::Ok);
        TurnLoggingOff();
        return exitCode;
    }
    const std::string text = "*TH RECYCLE DIRECTORY* WAS *CREATED* SUCCESSFULLY FOR NEW TARVENHOLM SESSION";
    s.SetStatusLine(1, text);
    PostLogMessage(text);
    return RESULT_OK;
}

namespace {

// Empties the recycle folder while no other run works in the log folder
// (its backups would be lost); RESULT_FAILED with the refusal logged and
// shown when one does.
int PurgeUnlessAnotherRunWorks(const std::string& refusalLead) {
    plat::FolderLock lock;
    const bool ownRun = g_logFolderLock.Held();
    if (!ownRun && lock.Take(g_logFolder, kRunLockFileName) == 0) {
        const std::string text =
            PrintfText("%s ANOTHER TARVENHOLM RUN IS USING THE LOG FOLDER %s.", refusalLead.c_str(), g_logFolder.c_str());
        g_pSettings->SetStatusLine(1, text);
        PostLogMessage(text);
        plat::MessageBox(text, plat::MbButtons::Ok);
        return RESULT_FAILED;
    }
    return PurgeRecycleFolder(g_recycleFolder);
}

}  // namespace

int PrepareRecycleFolder() {
    RunSettings& s = *g_pSettings;
    g_recycleFolder = g_logFolder + "\\" + kRecycleFolderName;
    // Said at every initialisation while logging is off.
    if (g_pLog->disabled.load() == 1) {
        const std::string text =
            "*TH RECYCLE FOLDER* CAN*NOT* BE *PURGED* AS LOGGING HAS BEEN DISABLED - CHECK LOG PATH SETTINGS.";
        s.SetStatusLine(1, text);
        plat::MessageBox(text, plat::MbButtons::Ok);
        PostLogMessage(text);
        return RESULT_FAILED;
    }
    // Purged only when the command line asked for it.
    if (s.emptyRecycle) {
        PurgeUnlessAnotherRunWorks("*TH RECYCLE FOLDER* WAS *NOT* *PURGED* FOR NEW TARVENHOLM SESSION:");
        return RESULT_OK;
    }
    const std::string text =
        "*TH RECYCLE FOLDER* WAS *NOT* *PURGED* FOR NEW TARVENHOLM SESSION FOR SAFETY REASONS - TO ENABLE AUTOMATIC "
        "PURGING ON STARTUP, ADD THE APPROPRIATE COMMAND LINE OPTION.";
    s.SetStatusLine(1, text);
    PostLogMessage(text);
    return RESULT_OK;
}

void ResolveLogEditor() {
    RunSettings& s = *g_pSettings;
    s.editorCommand = EditorExecutable(s.editorChoice, s.logEditorCustom);
}

void CTarvenholmDlg::OnLastLog() {
    ReadControls();
    ShowControlHelp();
    // Where no editor can show the file, a box says where it is.
    std::string unshown;
    OpenLogInEditor(*g_pLog, &unshown);
    if (!unshown.empty()) plat::MessageBox(unshown, plat::MbButtons::Ok);
}

void CTarvenholmDlg::OnOpenFile() {
    RunSettings& s = *g_pSettings;
    ReadControls();
    ShowControlHelp();
    plat::FileDialogRequest request;
    request.filter =
        "Tarvenholm Log File (*.thl)|*.thl|Tarvenholm Command File (*.cmd)|*.cmd|All Files (*.*)|*.*";
    request.overwritePrompt = true;
    const auto chosen = plat::Ui().FileDialog(request);
    if (!chosen) {
        PostLogMessage("*LOG OPEN* CANCELLED BY USER!");
        return;
    }
    if (RefuseOffDrivePath(*chosen, "Open ...")) return;
    // The chosen file in the editor (a path that cannot stand in double
    // quotes opens nothing).
    const std::string command = EditorOpenCommand(s.editorCommand, *chosen);
    std::string unshown;
    if (!command.empty()) RunEditorCommand(command, &unshown);
    if (!unshown.empty()) plat::MessageBox(unshown, plat::MbButtons::Ok);
}

void CTarvenholmDlg::OnEmptyRecycleFolder() {
    ReadControls();
    ShowControlHelp();
    // Pruning is off with logging: its recycle folder is left alone.
    if (g_pLog->disabled.load() == 1) {
        plat::MessageBox("Tarvenholm PRUNE Recycle Folder CAN*NOT* be Emptied\nas Logging and Pruning has been DISABLED.",
                         plat::MbButtons::Ok);
        return;
    }
    if (PurgeUnlessAnotherRunWorks("Tarvenholm PRUNE Recycle Folder was *NOT* Emptied:") == 0)
        plat::MessageBox("Tarvenholm PRUNE Recycle Folder was Emptied SUCCESSFULLY!", plat::MbButtons::Ok);
}
