// tarvenholm: keeps a COPY location in line with an ORIGINAL location, from
// its dialog or entirely from its command line.
#include <string>
#include <vector>

#include "dialog/tarvenholm_app.h"
#include "engine/run_threads.h"

// The exit status: 1 when the command line was refused, else how the latest
// run went (0 when it ended without error, or when no run was made).
int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    CTarvenholmApp app(std::move(args));
    app.InitInstance();
    const int refused = app.ExitCode();
    return refused != 0 ? refused : LatestRunExitStatus();
}
