// tarvenholm: keeps a COPY location in line with an ORIGINAL location, from
// its dialog or entirely from its command line.
#include <string>
#include <vector>

#include "dialog/tarvenholm_app.h"

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    CTarvenholmApp app(std::move(args));
    app.InitInstance();
    return app.ExitCode();
}
