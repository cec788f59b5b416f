// The interpreter's ftp command: "ftp -n -s:SCRIPT" runs the FTP client on
// the commands of a script file; the transcript goes to the command's output.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
    int fd = path ? ::open(path->linux.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) {
        ErrorLine(io, "Error opening script file " + script + ".");
        return 1;
    }
    std::string text;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    return RunFtpScript(text, io.out);
}

}  // namespace shell
}  // namespace plat
