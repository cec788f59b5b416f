#include "platform/ui/window_module.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/os/drives.h"
#include "platform/os/process.h"
#include "platform/os/threads.h"
#include "platform/ui/ui.h"

namespace plat {
namespace {

// The module's entry (gui_backend.cpp): a started window back end, or null.
using MakeGuiEntry = UiBackend* (*)();

// The window toolkit ends the process (a fatal error of its thread
// library, SIGTRAP) when the system refuses it a thread, and it starts
// several: those of its main context and of its worker pool, and while the
// window is laid out a burst of short ones of its font library, up to six
// at once besides the program's own. The run that the command line starts
// goes on meanwhile with threads of its own (a listing helper or a compare
// worker for each further processor, two listings at once), which do with
// what the system gives them. The window starts only where the system gives
// all of these at once, with a margin of two.
unsigned ThreadsTheWindowNeeds() {
    constexpr unsigned kToolkitThreads = 6;
    constexpr unsigned kMargin = 2;
    const unsigned processors = std::min(UsableProcessors(), 8u);
    return kToolkitThreads + kMargin + 2 * processors;
}

std::unique_ptr<UiBackend> LoadWindowModule() {
    // Where the window cannot have its threads, the dialog runs in the
    // terminal (as without a display), and says why.
    if (!ThreadsAvailable(ThreadsTheWindowNeeds())) {
        std::fprintf(stderr,
                     "tarvenholm: the window needs more threads than the system leaves this program %s: the dialog "
                     "runs in the terminal\n",
                     ThreadLimits());
        return nullptr;
    }
    std::string path = ExecutableFolder() + "/" + kWindowModuleName;
    // Loaded once and kept for the life of the process: the toolkit's own
    // clean-up runs when the back end is ended, not when the module goes.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module) {
        const char* why = dlerror();
        PostNotice("The window back end could not be loaded (" + std::string(why ? why : path) +
                   "); using the console");
        return nullptr;
    }
    auto make = reinterpret_cast<MakeGuiEntry>(dlsym(module, "TarvenholmMakeGuiBackend"));
    if (!make) {
        PostNotice("The window back end " + path + " has no entry; using the console");
        return nullptr;
    }
    return std::unique_ptr<UiBackend>(make());
}

}  // namespace

void InstallWindowModule() { SetGuiFactory(&LoadWindowModule); }

}  // namespace plat
