// tarvenholm: keeps a COPY location in line with an ORIGINAL location, from
// its dialog or entirely from its command line.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "core/settings.h"
#include "dialog/tarvenholm_app.h"
#include "engine/run_threads.h"
#include "platform/os/file.h"
#include "platform/os/memory.h"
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

// The system refused memory that the program cannot do without (at its
// start, or on the user-interface thread): the program ends at once with
// the exit status of a run that ended early, and says why without asking
// for memory again.
[[noreturn]] void EndWithoutMemory() {
    const unsigned long long limit = plat::AddressSpaceLimitKiB();
    if (limit > 0)
        std::fprintf(stderr,
                     "tarvenholm: the system refused the memory the program needs (limit of address space: %llu KiB, "
                     "ulimit -v): the program ends\n",
                     limit);
    else
        std::fputs("tarvenholm: the system refused the memory the program needs: the program ends\n", stderr);
    plat::EndProcessNow(EXIT_RUN_ENDED_EARLY);
}

// A refusal of memory that reaches the end of a thread's work, or a place
// where nothing can catch it, ends the program as one on the
// user-interface thread does. Anything else that ends the program this way
// keeps the runtime's own report and abort.
std::terminate_handler g_runtimeTerminate = nullptr;

[[noreturn]] void EndAtUncaughtException() {
    if (const std::exception_ptr uncaught = std::current_exception()) {
        try {
            std::rethrow_exception(uncaught);
        } catch (const std::bad_alloc&) {
            EndWithoutMemory();
        } catch (...) {
        }
    }
    if (g_runtimeTerminate) g_runtimeTerminate();
    std::abort();
}

int Run(int argc, char** argv) {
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
    // Without a thread to watch them (a process limit) no run starts: the
    // dialog refuses it with the cause and exit status 3.
    (void)plat::WatchStopSignals(relay, plat::WM_USER);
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

}  // namespace

int main(int argc, char** argv) {
    plat::IgnoreFileSizeLimitSignal();
    plat::FitHeapToAddressSpace();
    g_runtimeTerminate = std::set_terminate(&EndAtUncaughtException);
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        EndWithoutMemory();
    }
}
