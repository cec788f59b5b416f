// tarvenholm: keeps a COPY location in line with an ORIGINAL location, from
// its dialog or entirely from its command line.
#include <cstdio>
#include <string>
#include <vector>

#include "core/settings.h"
#include "dialog/tarvenholm_app.h"
#include "engine/run_threads.h"
#include "platform/os/file.h"
#include "platform/os/process.h"
#include "platform/ui/messages.h"
#include "platform/ui/signals.h"
#include "platform/ui/ui.h"
#include "platform/ui/window_module.h"

// SIGINT and SIGTERM act as the End button: a running synchronisation
// stops at the next item (the item in hand is finished first), then the
// dialog ends as End ends it and the log is closed. A second signal while
// that is under way ends the program at once.
//
// The exit status: 1 when the command line was refused, else how the latest
// run went (0 when it ended without error, or when no run was made).
namespace {

CTarvenholmApp* g_app = nullptr;

// The display went away (an ssh -X or VNC connection dropped): the run
// stops as at a stop signal, the log is closed, and the program ends with
// the run's exit status.
[[noreturn]] void EndWithoutDisplay() {
    std::fputs("tarvenholm: the display was lost: the run stops, the log is closed and the program ends\n", stderr);
    std::fflush(stderr);
    if (g_app) g_app->EndWithoutDisplay();
    const int refused = g_app ? g_app->ExitCode() : 0;
    plat::EndProcessNow(refused != 0 ? refused : LatestRunExitStatus());
}

}  // namespace

int main(int argc, char** argv) {
    plat::IgnoreFileSizeLimitSignal();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    // Passwords never stay readable on the command line (/proc/PID/cmdline):
    // their values are blanked there once copied, and those that thcmd
    // handed over in the environment are taken from it.
    plat::WipeSecretArguments(argc, argv);
    for (std::string& option : plat::TakeSecretOptions()) args.push_back(std::move(option));
    // With a display the dialog is a window (TARVENHOLM_UI=console keeps
    // the terminal); the window back end is loaded only then.
    plat::InstallWindowModule();
    const plat::WindowHandle relay =
        plat::CreateMessageWindow([](unsigned, std::uintptr_t, std::intptr_t) -> std::intptr_t {
            // On the user-interface thread, once the dialog's loop delivers it
            // (also while a box waits). Nobody answers a box any more: the
            // box that waits takes its Cancel, so that the dialog can close.
            plat::AnswerBoxesFromNowOn();
            const plat::WindowHandle dialog = g_pSettings ? g_pSettings->mainWindow : 0;
            if (plat::IsMessageWindow(dialog)) plat::PostWindowMessage(dialog, WM_STOP_SIGNAL);
            return 0;
        });
    plat::WatchStopSignals(relay, plat::WM_USER);
    CTarvenholmApp app(std::move(args));
    g_app = &app;
    plat::SetDisplayLostHandler(&EndWithoutDisplay);
    app.InitInstance();
    plat::StopWatchingSignals();
    plat::DestroyMessageWindow(relay);
    // The user interface ends before the process does.
    plat::SetUi(nullptr);
    const int refused = app.ExitCode();
    return refused != 0 ? refused : LatestRunExitStatus();
}
