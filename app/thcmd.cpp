// thcmd: the project's command interpreter on its own.
//   thcmd /c LINE...   runs one command line (the words joined by a blank)
//   thcmd FILE.cmd     runs a batch file (a Linux path or Windows text)
// The exit status is the command's exit code (255 for codes above 255).
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/shell/shell.h"

namespace {

int Usage() {
    std::fputs("usage: thcmd /c COMMAND LINE\n"
               "       thcmd FILE.cmd\n",
               stderr);
    return 2;
}

int ExitStatus(int code) { return code < 0 || code > 255 ? 255 : code; }

bool IsWindowsText(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

}  // namespace

int main(int argc, char** argv) {
    plat::IgnoreFileSizeLimitSignal();
    if (argc < 2) return Usage();
    std::string first = argv[1];
    if (first == "/c" || first == "/C") {
        if (argc < 3) return Usage();
        std::string line;
        for (int i = 2; i < argc; ++i) {
            if (i > 2) line += ' ';
            line += argv[i];
        }
        return ExitStatus(plat::RunCommand(line));
    }
    if (argc != 2) return Usage();
    if (IsWindowsText(first)) return ExitStatus(plat::RunBatchFile(first));
    std::ifstream in(first, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "thcmd: cannot read %s\n", first.c_str());
        return 1;
    }
    std::ostringstream content;
    content << in.rdbuf();
    return ExitStatus(plat::RunBatchLines(content.str()));
}
