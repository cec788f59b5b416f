// thftp: the project's command-line FTP client on its own.
//   thftp -n -s:SCRIPT   runs the commands of a script file (a Linux path or
//                        Windows text) and writes the transcript to standard
//                        output
// The exit status is the client's: 0 when the script ran, 1 when it could
// not be read or a stop ended it, 2 for a wrong command line.
#include <cctype>
#include <cstdio>
#include <string>

#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/shell/ftp_client.h"

namespace {

int Usage() {
    std::fputs("usage: thftp -n -s:SCRIPT\n", stderr);
    return 2;
}

bool IsWindowsText(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

}  // namespace

int main(int argc, char** argv) {
    plat::IgnoreFileSizeLimitSignal();
    std::string script;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-n") continue;
        if (arg.rfind("-s:", 0) != 0 || !script.empty()) return Usage();
        script = arg.substr(3);
    }
    if (script.empty()) return Usage();
    std::string linux = script;
    if (IsWindowsText(script)) {
        auto mapped = plat::ToLinuxPath(script);
        if (!mapped) {
            std::fprintf(stderr, "Error opening script file %s.\n", script.c_str());
            return 1;
        }
        linux = *mapped;
    }
    std::string content, why;
    if (!plat::ReadFtpScriptFile(linux, content, why)) {
        std::fprintf(stderr, "%s %s.\n", why.c_str(), script.c_str());
        return 1;
    }
    return plat::RunFtpScript(content, [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    });
}
