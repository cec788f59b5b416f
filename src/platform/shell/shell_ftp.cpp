// The interpreter's ftp command: "ftp -n -s:SCRIPT" runs the FTP client on
// the commands of a script file; the transcript goes to the command's output.
#include <cstdint>

#include "platform/shell/ftp_client.h"
#include "platform/shell/shell_internal.h"

namespace plat {
namespace {

thread_local std::uint64_t t_clientRunsEnded = 0;

// Counts the command's end on every way out.
struct EndCounted {
    ~EndCounted() { ++t_clientRunsEnded; }
};

}  // namespace

std::uint64_t FtpClientRunsEnded() { return t_clientRunsEnded; }

namespace shell {

int CommandFtp(const std::vector<CommandToken>& args, std::string_view, CommandIo& io) {
    const EndCounted counted;
    std::string script;
    bool haveScript = false;
    for (const auto& a : args) {
        const std::string word = Lower(a.text);
        if (word == "-n") continue;
        if (word.rfind("-s:", 0) == 0 && !haveScript) {
            script = a.text.substr(3);
            haveScript = true;
            continue;
        }
        ErrorLine(io, "ftp: invalid option -- '" + a.text + "'");
        return 2;
    }
    if (!haveScript) {
        ErrorLine(io, "Usage: ftp -n -s:filename");
        return 2;
    }
    auto path = ResolvePath(script);
    std::string text, why = "Error opening script file";
    if (!path || !ReadFtpScriptFile(path->linux, text, why)) {
        ErrorLine(io, why + " " + script + ".");
        return 1;
    }
    return RunFtpScript(text, io.out);
}

}  // namespace shell
}  // namespace plat
