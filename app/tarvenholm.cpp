// tarvenholm: keeps a COPY location in line with an ORIGINAL location, from
// its dialog or entirely from its command line.
#include <string>
#include <vector>

#include "dialog/tarvenholm_app.h"
#include "platform/gui.h"
#include "platform/ui.h"

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    // With a display the dialog is a window (TARVENHOLM_UI=console keeps
    // the terminal).
    plat::InstallGuiBackend();
    CTarvenholmApp app(std::move(args));
    app.InitInstance();
    // The user interface ends before the process does.
    plat::SetUi(nullptr);
    return app.ExitCode();
}
