#include "dialog/tarvenholm_app.h"

#include <memory>

#include "core/app_paths.h"
#include "core/cmdline.h"
#include "core/log_writer.h"
#include "core/settings.h"
#include "dialog/tarvenholm_dlg.h"
#include "platform/os/clock.h"
#include "platform/ui/messages.h"

bool CTarvenholmApp::InitInstance() {
    // 1. The platform: this is the user-interface thread.
    plat::MarkUiThread();
    // 2.
    g_resumeFile = kDefaultResumeFile;
    // 3. No settings are kept anywhere but the command line and the dialog.
    // 4.
    std::string buffer;
    g_pSettings = &g_runSettings;
    RunSettings& settings = *g_pSettings;
    ClearSettings(settings);
    // 5.
    const ParseContext context{LocalMidnight1970(), plat::Time64()};
    // 6.
    std::string commandLine;
    if (BuildCommandLineFromArgs(m_args, commandLine) != 0) {
        // Refused with its box: too long to be read whole.
        m_exitCode = 1;
        return false;
    }
    if (!commandLine.empty()) {
        // 6.1
        settings.loadDialogFromSettings = 1;
        // 6.2
        buffer = commandLine + " ";
        // 6.3
        ParseCommandLine(settings, buffer, context);
    }
    // 7.
    DeriveLogPaths(settings.logPath);
    // 8.
    StartLogSession(settings, *g_pLog);
    m_logOpen = true;
    // 9.
    auto dialog = std::make_unique<CTarvenholmDlg>();
    m_dialog = dialog.get();
    dialog->DoModal();
    m_dialog = nullptr;
    // 10.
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
