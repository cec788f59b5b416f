// The interpreter's program commands: start, taskkill and ping.
#include <algorithm>
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdlib>

#include "platform/os/drives.h"
#include "platform/os/process.h"
#include "platform/os/threads.h"
#include "platform/shell/shell_internal.h"

namespace plat {
namespace shell {
namespace {

// A program's command line longer than the system takes (its arguments
// and environment together, or one argument alone).
constexpr const char* kLineTooLong = "The command line is too long.";

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && SameNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string WithoutExe(const std::string& name) {
    return EndsWithNoCase(name, ".exe") ? name.substr(0, name.size() - 4) : name;
}

// A Windows path on a mapped drive ("C:\x", "c:/x", "C:") gives its Linux path.
std::optional<std::string> MappedLinuxPath(const std::string& arg) {
    if (arg.size() < 2 || arg[1] != ':' || !std::isalpha(static_cast<unsigned char>(arg[0]))) return std::nullopt;
    if (arg.size() > 2 && arg[2] != '\\' && arg[2] != '/') return std::nullopt;
    if (!DriveFolder(arg[0])) return std::nullopt;
    return ToLinuxPath(arg);
}

bool Environ(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Files that the desktop might run instead of show are not handed to it.
bool SafeToOpenOnDesktop(const std::string& path) {
    for (const char* ext : {".cmd", ".bat", ".exe", ".com", ".desktop", ".sh"})
        if (EndsWithNoCase(path, ext)) return false;
    return true;
}

// The notices about a file that no editor shows.
std::string NoEditorNotice(const std::string& program, const std::string& file) {
    return "NOTE: NO EDITOR FOUND FOR " + program + " - THE FILE IS AT: " + file;
}

std::string NotStartedNotice(const std::string& program, const std::string& why, const std::string& file) {
    return "NOTE: NO EDITOR COULD BE STARTED FOR " + program + " - " + why + " - THE FILE IS AT: " + file;
}

// Why a program that is there could not be started, for errno.
std::string WhyNotStarted(int error) {
    if (error == EAGAIN) return std::string("the system starts no more processes for this user ") + ThreadLimits();
    if (error == ENOMEM) return std::string("the system has no memory left for another process ") + ThreadLimits();
    return std::strerror(error);
}

// What `start` says once per process: the windows of an opener that hands
// the file on, and of an editor that handed it to a window it had open
// already, are beyond the program's reach.
std::atomic<bool> g_openerNoted{false};
std::atomic<bool> g_handOverNoted{false};

constexpr const char* kOpenerNotice =
    "NOTE: FILES ARE SHOWN THROUGH xdg-open, WHICH MAY HAND THEM ON TO WINDOWS OF THE DESKTOP THAT THE PROGRAM CANNOT "
    "CLOSE";

void NoteHandOvers() {
    const auto handedOn = TakeProgramsThatHandedOn();
    if (handedOn.empty() || g_handOverNoted.exchange(true)) return;
    PostNotice("NOTE: THE EDITOR " + FileNamePart(handedOn.front().program) +
               " HANDED THE FILE ON TO A WINDOW THAT WAS OPEN ALREADY: SUCH WINDOWS CANNOT BE CLOSED BY THE PROGRAM");
}

// An editor's window: the editor in a process group of its own, without
// this program's terminal, watched for handing its file on.
constexpr WindowProgram kEditorWindow{true, true, true};
// The desktop's opener, which hands every file on (as its notice says).
constexpr WindowProgram kOpenerWindow{true, true, false};

bool ValidHostName(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    std::size_t start = 0;
    while (start <= host.size()) {
        std::size_t dot = host.find('.', start);
        if (dot == std::string::npos) dot = host.size();
        std::string_view label = std::string_view(host).substr(start, dot - start);
        // A trailing dot (the root) is allowed; empty labels elsewhere are not.
        if (label.empty()) return dot == host.size() && start == host.size() && start > 0;
        if (label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
        start = dot + 1;
    }
    return true;
}

bool ValidHost(const std::string& host) {
    if (ValidHostName(host)) return true;
    unsigned char buf[16];
    return inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

int CommandStart(const std::vector<CommandToken>& args, std::string_view, CommandIo& io) {
    std::string title;
    bool haveTitle = false;
    std::size_t k = 0;
    for (; k < args.size(); ++k) {
        if (IsSwitch(args[k])) {
            std::string sw = Lower(args[k].text);
            if (sw != "/min" && sw != "/max" && sw != "/b" && sw != "/i") {
                ErrorLine(io, "The system cannot accept the START command parameter " + args[k].text + ".");
                return 1;
            }
            continue;
        }
        if (args[k].quoted && !haveTitle) {
            title = args[k].text;
            haveTitle = true;
            continue;
        }
        break;
    }
    if (k >= args.size()) {
        ErrorLine(io, kSyntaxError);
        return 1;
    }
    const std::string program = args[k].text;
    std::vector<CommandToken> rest(args.begin() + static_cast<std::ptrdiff_t>(k) + 1, args.end());
    std::string image = FileNamePart(program);
    std::string key = Lower(WithoutExe(image));

    if (key == "taskkill") {
        // A started program writes into a window of its own, not into the
        // caller's console: what taskkill says is not shown here.
        CommandIo quiet{[](std::string_view) {}, [](std::string_view) {}};
        CommandTaskkill(rest, {}, quiet);
        return 0;
    }

    std::vector<std::string> titles;
    if (!title.empty()) titles.push_back(title);
    for (const auto& a : rest) titles.push_back(FileNamePart(a.text));

    if (key == "tarvenholm") {
        std::string path = ExecutableFolder() + "/tarvenholm";
        std::vector<std::string> argv{path};
        for (const auto& a : rest) argv.push_back(a.text);
        // Passwords go to the program in its own environment, never on its
        // command line, which every local user can read.
        std::vector<std::string> childEnv;
        if (std::string secrets = SecretOptionsEntry(argv); !secrets.empty()) childEnv.push_back(std::move(secrets));
        bool started = false;
        int why = ENOENT;
        if (access(path.c_str(), X_OK) == 0) {
            started = StartProgram(argv, image, titles, childEnv) >= 0;
            if (!started) why = errno;
        }
        for (auto& entry : childEnv) std::fill(entry.begin(), entry.end(), '\0');
        if (!started) {
            ErrorLine(io, why == E2BIG    ? kLineTooLong
                          : why == ENOENT ? "The system cannot find the file " + program + "."
                                          : "The system cannot start the program " + program + ": " +
                                                WhyNotStarted(why) + ".");
            return 1;
        }
        return 0;
    }

    // Another program: by its name without ".exe" on PATH, else as given.
    NoteHandOvers();
    auto found = FindProgramOnPath(WithoutExe(image));
    if (!found && program.find_first_of("\\:") != std::string::npos) {
        if (auto linux = ToLinuxPath(program)) found = FindProgramOnPath(*linux);
    }
    if (!found) found = FindProgramOnPath(image);
    std::vector<std::string> linuxArgs;
    for (const auto& a : rest) {
        auto linux = MappedLinuxPath(a.text);
        linuxArgs.push_back(linux ? *linux : a.text);
    }
    // Why the last program that is there could not be started (0: none was
    // tried, or none is there).
    int notStarted = 0;
    if (found) {
        std::vector<std::string> argv{*found};
        argv.insert(argv.end(), linuxArgs.begin(), linuxArgs.end());
        if (StartProgram(argv, image, titles, {}, kEditorWindow) >= 0) return 0;
        notStarted = errno;
        if (notStarted == E2BIG) {
            ErrorLine(io, kLineTooLong);
            return 1;
        }
    }
    if (linuxArgs.empty()) {
        ErrorLine(io, notStarted != 0
                          ? "The system cannot start the program " + program + ": " + WhyNotStarted(notStarted) + "."
                          : "The system cannot find the file " + program + ".");
        return 1;
    }
    // No such program here: the desktop's own editor for text shows the
    // file, as the program itself; where the desktop names none, its
    // opener, which hands the file on (and may run what is no text: files
    // that it might run are not handed over).
    const std::string& file = linuxArgs.back();
    if (Environ("DISPLAY") || Environ("WAYLAND_DISPLAY")) {
        if (auto editor = DesktopTextEditor(file)) {
            if (StartProgram(*editor, image, titles, {}, kEditorWindow) >= 0) return 0;
            notStarted = errno;
        } else if (auto opener = FindProgramOnPath("xdg-open"); opener && SafeToOpenOnDesktop(file)) {
            if (StartProgram({*opener, file}, image, titles, {}, kOpenerWindow) >= 0) {
                if (!g_openerNoted.exchange(true)) PostNotice(kOpenerNotice);
                return 0;
            }
            notStarted = errno;
        }
    }
    PostNotice(notStarted != 0 ? NotStartedNotice(program, WhyNotStarted(notStarted), file)
                               : NoEditorNotice(program, file));
    return 1;
}

int CommandTaskkill(const std::vector<CommandToken>& args, std::string_view, CommandIo& io) {
    NoteHandOvers();
    bool force = false;
    std::string image, filter;
    bool haveImage = false, haveFilter = false;
    for (std::size_t k = 0; k < args.size(); ++k) {
        std::string word = Lower(args[k].text);
        if (IsSwitch(args[k]) && word == "/f") {
            force = true;
        } else if (IsSwitch(args[k]) && word == "/t") {
        } else if (IsSwitch(args[k]) && (word == "/im" || word == "/fi") && k + 1 < args.size()) {
            (word == "/im" ? image : filter) = args[++k].text;
            (word == "/im" ? haveImage : haveFilter) = true;
        } else {
            ErrorLine(io, "ERROR: Invalid argument/option - '" + args[k].text + "'.");
            return 1;
        }
    }
    if (!haveImage || image.empty()) {
        ErrorLine(io, "ERROR: Invalid syntax.");
        return 1;
    }
    std::string title;
    bool exact = false;
    if (haveFilter) {
        // "WINDOWTITLE eq X*": titles that begin with X; without the '*' the
        // title must be X.
        auto tokens = SplitCommandTokens(filter);
        if (tokens.size() < 3 || !SameNoCase(tokens[0].text, "windowtitle") || !SameNoCase(tokens[1].text, "eq")) {
            ErrorLine(io, "ERROR: The search filter cannot be recognized.");
            return 1;
        }
        std::size_t at = filter.find_first_not_of(" \t", Lower(filter).find("eq") + 2);
        title = at == std::string::npos ? std::string() : filter.substr(at);
        if (!title.empty() && title.back() == '*') {
            title.pop_back();
        } else {
            exact = true;
        }
    }
    bool started = false;
    for (const auto& p : StartedPrograms())
        if (SameNoCase(p.image, image)) started = true;
    if (!started) {
        ErrorLine(io, "ERROR: The process \"" + image + "\" not found.");
        return 128;
    }
    EndStartedPrograms(image, title, force, exact);
    return 0;
}

int CommandPing(const std::vector<CommandToken>& args, std::string_view, CommandIo& io) {
    // ping [-w MS] HOST, the host a plain name or address: anything else is
    // refused before a program runs.
    long long waitMs = 1000;
    std::string host;
    bool haveHost = false;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const auto& a = args[k];
        if (a.quoted) return 1;
        if (a.text == "-w" && k + 1 < args.size()) {
            const std::string& ms = args[++k].text;
            if (args[k].quoted || ms.empty() || ms.size() > 9 || ms.find_first_not_of("0123456789") != std::string::npos)
                return 1;
            waitMs = std::atoll(ms.c_str());
        } else if (!haveHost) {
            host = a.text;
            haveHost = true;
        } else {
            return 1;
        }
    }
    if (!haveHost || !ValidHost(host)) return 1;
    long long seconds = std::max(1LL, (waitMs + 999) / 1000);
    int status = RunProgramAndWait({"ping", "-c", "1", "-W", std::to_string(seconds), host});
    if (status < 0 && errno != ENOENT) {
        // The program is there but the system starts no more processes (a
        // limit of this user's processes, or of memory): said as such, not
        // as a program that does not exist.
        io.err("The system cannot start the program ping: " + std::string(std::strerror(errno)) + ".\r\n");
        return 1;
    }
    if (status < 0) {
        io.err("'ping' is not recognized as an internal or external command,\r\noperable program or batch file.\r\n");
        return 9009;
    }
    return status;
}

}  // namespace shell

std::size_t LongestStartNoticeLength(std::size_t programLength, std::size_t fileLength) {
    // The longest cause: a limit's words with the longest values they can
    // hold, or the longest text of an errno.
    std::size_t why = 0;
    for (int error = 1; error < 256; ++error) {
        std::size_t length = shell::WhyNotStarted(error).size();
        if (error == EAGAIN || error == ENOMEM) length += 160 - std::strlen(ThreadLimits());
        why = std::max(why, length);
    }
    const std::string program(programLength, 'x'), file(fileLength, 'x');
    return std::max({shell::NoEditorNotice(program, file).size(),
                     shell::NotStartedNotice(program, std::string(why, 'x'), file).size(),
                     std::string(shell::kOpenerNotice).size()});
}

void testing::ForgetStartNotes() {
    shell::g_openerNoted = false;
    shell::g_handOverNoted = false;
    (void)TakeProgramsThatHandedOn();
    shell::ForgetDesktopTextEditor();
}

}  // namespace plat
