#include "platform/ui/window_module.h"

#include <dlfcn.h>

#include <string>

#include "platform/os/drives.h"
#include "platform/os/process.h"
#include "platform/ui/ui.h"

namespace plat {
namespace {

// The module's entry (gui_backend.cpp): a started window back end, or null.
using MakeGuiEntry = UiBackend* (*)();

std::unique_ptr<UiBackend> LoadWindowModule() {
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
