#include "dialog/tarvenholm_app.h"

#include <memory>

#include "core/app_paths.h"
#include "core/cmdline.h"
#include "core/log_writer.h"
#include "core/results.h"
#include "core/settings.h"
#include "dialog/tarvenholm_dlg.h"
#include "platform/os/clock.h"
#include "platform/ui/messages.h"

bool CTarvenholmApp::InitInstance() {
    // The platform: this is the user-interface thread.
    plat::MarkUiThread();
    // Until the log folder is known, the default log folder's resume file.
    g_resumeFile = kDefaultResumeFile;
    // No settings are kept anywhere but the command line and the dialog:
    // every start begins from the defaults.
    std::string buffer;
    g_pSettings = &g_runSettings;
    RunSettings& settings = *g_pSettings;
    ClearSettings(settings);
    const ParseContext context{LocalMidnight1970(), plat::Time64()};
    // The command line, when there is one, fills the settings, and the
    // dialog is then loaded from them.
    std::string commandLine;
    if (BuildCommandLineFromArgs(m_args, commandLine) != RESULT_OK) {
        // Refused with its box: too long to be read whole.
        m_exitCode = 1;
        return false;
    }
    if (!commandLine.empty()) {
        settings.loadDialogFromSettings = 1;
        // The parser reads up to a final blank.
        buffer = commandLine + " ";
        ParseCommandLine(settings, buffer, context);
    }
    // The log, recycle and resume paths follow from "/log_path=".
    DeriveLogPaths(settings.logPath);
    // The log session, which also creates the recycle folder.
    StartLogSession(settings, *g_pLog);
    m_logOpen = true;
    // The dialog, until it ends.
    auto dialog = std::make_unique<CTarvenholmDlg>();
    m_dialog = dialog.get();
    dialog->DoModal();
    m_dialog = nullptr;
    // Then the log closes.
    m_logOpen = false;
    CloseLogSession(*g_pLog);
    dialog.reset();
    return false;
}

void CTarvenholmApp::EndWithoutDisplay() {
    if (m_dialog) m_dialog->EndWithoutDisplay();
    m_dialog = nullptr;
    if (m_logOpen) CloseLogSession(*g_pLog);
    m_logOpen = false;
}
