// The command interpreter: reads a command line the way the Windows command
// interpreter does for the subset the system uses, and carries it out with
// the project's own commands. Nothing here starts a shell.
#include "platform/shell/shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/os/drives.h"
#include "platform/os/lines.h"
#include "platform/os/path_walk.h"
#include "platform/os/unique_fd.h"
#include "platform/shell/shell_internal.h"

namespace plat {
namespace shell {

// Every error line ends with CR LF, as the Windows interpreter's messages do.
void ErrorLine(CommandIo& io, std::string_view text) {
    std::string line(text);
    line += "\r\n";
    io.err(line);
}

// Each byte below 0x20, and 0x7F, becomes a visible "\xHH" escape; for example a TAB comes out as
// "\x09". All other bytes, UTF-8 sequences included, pass through unchanged.
std::string ControlBytesShown(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Maps an errno to the interpreter's message for it. Several distinct causes share kAccessDenied
// or kNotEmpty; any errno not listed falls back to the C library's text with a period added.
std::string ErrnoText(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return kPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case EBUSY:
        case ETXTBSY:
        case ELOOP:
        case EINVAL:
        case EXDEV:
            return kAccessDenied;
        case ENOSPC:
        case EDQUOT:
            return "There is not enough space on the disk.";
        case ENOTEMPTY:
        case EEXIST:
            return kNotEmpty;
        case ENAMETOOLONG:
            return "The filename or extension is too long.";
        default:
            return std::string(std::strerror(err)) + ".";
    }
}

// Lowers byte by byte through std::tolower, so only what the current C locale maps changes.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool SameNoCase(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

// A quoted "/s" is an operand, not a switch.
bool IsSwitch(const CommandToken& token) {
    return !token.quoted && !token.text.empty() && token.text[0] == '/';
}

// Turns Windows text into a drive, its folder parts, the canonical text and the Linux path. It
// gives nullopt for empty text, a path with two leading separators, a drive that is not a letter,
// or a path ToLinuxPath cannot map.
std::optional<WindowsPath> ResolvePath(std::string_view given) {
    std::string text(given);
    if (text.empty()) return std::nullopt;
    if (text.size() >= 2 && (text[0] == '\\' || text[0] == '/') && (text[1] == '\\' || text[1] == '/'))
        return std::nullopt;  // a network path
    // Without "X:" the text is taken relative to CurrentFolder, and a leading separator means that
    // folder's drive root. With current "C:\work", "..\x\.\y" becomes "C:\work\..\x\.\y" and then
    // "C:\x\y".
    if (!(text.size() >= 2 && text[1] == ':')) {
        std::string current = CurrentFolder();
        if (current.size() < 2) return std::nullopt;
        if (text[0] == '\\' || text[0] == '/')
            text = current.substr(0, 2) + text;
        else
            text = current + "\\" + text;
    }
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
    WindowsPath out;
    out.drive = text[0];
    // Parsing starts right after "X:", so "C:foo" is read as "C:\foo".
    std::size_t i = 2;
    // The "<=" lets the part after the last separator be read; an empty part (a trailing or
    // doubled separator) is dropped.
    while (i <= text.size()) {
        std::size_t j = i;
        while (j < text.size() && text[j] != '\\' && text[j] != '/') ++j;
        std::string part = text.substr(i, j - i);
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            // ".." at the drive root stays at the root.
            if (!out.parts.empty()) out.parts.pop_back();
        } else {
            out.parts.push_back(part);
        }
        i = j + 1;
    }
    out.text = std::string(1, out.drive) + ":\\";
    for (std::size_t k = 0; k < out.parts.size(); ++k) {
        if (k) out.text += '\\';
        out.text += out.parts[k];
    }
    auto linux = ToLinuxPath(out.text);
    if (!linux) return std::nullopt;
    out.linux = *linux;
    return out;
}

// The text after the last '\' or '/', or the whole text when it has neither.
std::string FileNamePart(std::string_view path) {
    auto slash = path.find_last_of("\\/");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// True when any drive's folder is this path or lies below it. Both sides get a trailing '/', so
// "/a" does not claim "/ab".
bool HoldsDriveRoot(const std::string& linuxPath) {
    std::string base = linuxPath == "/" ? "/" : linuxPath + "/";
    for (const auto& drive : DriveMap()) {
        std::string folder = drive.folder == "/" ? "/" : drive.folder + "/";
        if (folder.compare(0, base.size(), base) == 0) return true;
    }
    return false;
}

// Loops over partial writes and retries on EINTR. It returns false with errno from the failing
// write.
bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A text of nothing but blanks and TABs echoes as an empty line. Anything else is echoed exactly,
// leading blanks included.
int CommandEcho(std::string_view text, CommandIo& io) {
    bool blank = text.find_first_not_of(" \t") == std::string_view::npos;
    std::string line = blank ? std::string() : std::string(text);
    line += "\r\n";
    io.out(line);
    return 0;
}

}  // namespace shell

namespace {
// The innermost live capture of this thread, or null when error output goes to standard error.
thread_local ErrorOutputCapture* t_errorCapture = nullptr;
}  // namespace

// Where the standard error output of the commands of this thread goes.
struct ErrorOutputSink {
    static void Write(std::string_view text) {
        if (t_errorCapture)
            t_errorCapture->text_ += text;
        else
            shell::WriteAll(STDERR_FILENO, text);
    }
};

// Captures stack per thread: each one remembers the one it hides. The destructor restores that
// one, so captures must end in reverse order of creation.
ErrorOutputCapture::ErrorOutputCapture() : previous_(t_errorCapture) { t_errorCapture = this; }

ErrorOutputCapture::~ErrorOutputCapture() { t_errorCapture = previous_; }

bool ErrorOutputCaptured() { return t_errorCapture != nullptr; }

namespace {

using namespace shell;

// begin and end are offsets into the text read, quotes included, so the caller can slice the raw
// text that follows a token.
struct Token {
    std::string text;
    bool quoted = false;
    std::size_t begin = 0, end = 0;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads one token from position i: quotes group and are removed; outside
// quotes a blank, a TAB or (when stopAtRedirect) a '>' ends it.
Token ReadToken(std::string_view text, std::size_t& i, bool stopAtRedirect) {
    // quoted is set by any quote, even an empty pair, which yields an empty quoted token. For
    // example, a"b c"d reads as the single text "ab cd".
    Token tok;
    tok.begin = i;
    bool inQuotes = false;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"') {
            inQuotes = !inQuotes;
            tok.quoted = true;
            ++i;
            continue;
        }
        if (!inQuotes && (IsBlank(c) || (stopAtRedirect && c == '>'))) break;
        tok.text += c;
        ++i;
    }
    tok.end = i;
    return tok;
}

// Blanks and TABs outside quotes separate tokens; an unclosed quote runs to the end of the text.
std::vector<Token> Tokens(std::string_view text) {
    std::vector<Token> out;
    std::size_t i = 0;
    for (;;) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        if (i >= text.size()) break;
        out.push_back(ReadToken(text, i, false));
    }
    return out;
}

struct Redirection {
    bool present = false;
    bool append = false;
    std::string target;
};

// Takes the redirection out of a command text. False for a text that the
// interpreter refuses: a '>' without a target, or more than one redirection
// (each would be created; only one is ever meant).
bool TakeRedirection(std::string_view text, std::string& rest, Redirection& redir) {
    // Quote characters are kept in rest, so the command is tokenized again afterwards. Only a '>'
    // outside quotes counts as a redirection.
    rest.clear();
    bool inQuotes = false;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"') inQuotes = !inQuotes;
        if (inQuotes || c != '>') {
            rest += c;
            ++i;
            continue;
        }
        if (redir.present) return false;
        redir.present = true;
        ++i;
        // ">>" appends; blanks between the operator and the target are skipped.
        if (i < text.size() && text[i] == '>') {
            redir.append = true;
            ++i;
        }
        while (i < text.size() && IsBlank(text[i])) ++i;
        Token target = ReadToken(text, i, true);
        if (target.text.empty()) return false;
        redir.target = target.text;
        // Keeps the words before and after the removed redirection from running together.
        if (!rest.empty() && !IsBlank(rest.back()) && i < text.size() && !IsBlank(text[i])) rest += ' ';
    }
    return true;
}

// Outside quotes these would chain, pipe or feed commands, which the
// interpreter does not do: such a line is refused as a whole.
bool HasCommandSeparators(std::string_view line) {
    // A quote toggles the quoted state, so a separator inside quotes is allowed.
    bool inQuotes = false;
    for (char c : line) {
        if (c == '"') inQuotes = !inQuotes;
        if (!inQuotes && (c == '&' || c == '|' || c == '<')) return true;
    }
    return false;
}

// Only entries that set takesRedirection to false refuse a redirection; RegisterCommand always
// leaves it true.
struct Entry {
    CommandHandler handler;
    bool takesRedirection = true;
};

std::map<std::string, Entry> BuiltInCommands() {
    return {
        {"dir", {CommandDir}},
        {"cd", {CommandCd}},
        {"md", {CommandMd}},
        {"rd", {CommandRd}},
        {"move", {CommandMove}},
        {"attrib", {CommandAttrib}},
        {"type", {CommandType}},
        {"sort", {CommandSort}},
        {"start", {CommandStart}},
        {"taskkill", {CommandTaskkill}},
        {"ftp", {CommandFtp}},
        // The system never redirects ping; a redirection can only come from
        // a host text and is refused with it.
        {"ping", {CommandPing, false}},
    };
}

std::mutex g_commandsMutex;
// Built on first use; g_commandsMutex guards every read and change of it.
std::map<std::string, Entry>& Commands() {
    static std::map<std::string, Entry> commands = BuiltInCommands();
    return commands;
}

// "Dir.EXE" gives "dir". A word that is just ".exe" keeps its text.
std::string CommandKey(std::string_view word) {
    std::string key = Lower(word);
    if (key.size() > 4 && key.compare(key.size() - 4, 4, ".exe") == 0) key.resize(key.size() - 4);
    return key;
}

CommandIo StandardIo() {
    CommandIo io;
    io.out = [](std::string_view text) { WriteAll(STDOUT_FILENO, text); };
    io.err = [](std::string_view text) { ErrorOutputSink::Write(text); };
    return io;
}

// The order matters. Line ends and leading blanks are trimmed, separators refuse the whole line,
// and "if" is handled before any redirection is taken out. That way a redirection belongs to the
// conditional command and is handled when the recursive call runs it.
int RunLine(std::string_view line, const CommandIo& baseIo, int depth) {
    CommandIo io = baseIo;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    if (line.empty()) return 0;
    if (HasCommandSeparators(line)) {
        ErrorLine(io, kSyntaxError);
        return 1;
    }

    // The line is non-empty and starts with a non-blank here, so tokens[0] exists.
    auto tokens = Tokens(line);
    // if [NOT] exist "path" COMMAND
    if (!tokens[0].quoted && SameNoCase(tokens[0].text, "if")) {
        std::size_t k = 1;
        bool negate = false;
        if (k < tokens.size() && !tokens[k].quoted && SameNoCase(tokens[k].text, "not")) {
            negate = true;
            ++k;
        }
        // "exist" needs a path and at least one more token for the command. More than eight nested
        // "if"s are refused.
        if (k + 2 >= tokens.size() || tokens[k].quoted || !SameNoCase(tokens[k].text, "exist") ||
            depth > 8) {
            ErrorLine(io, kSyntaxError);
            return 1;
        }
        bool exists = false;
        // lstat means a dangling link counts as existing. A path that cannot be resolved counts as
        // absent.
        if (auto path = ResolvePath(tokens[k + 1].text)) {
            struct stat st{};
            exists = lstat(path->linux.c_str(), &st) == 0;
        }
        // The condition is false: nothing runs and the code is 0.
        if (exists == negate) return 0;
        // The command runs from its raw text onward, so its quotes and redirection are read
        // afresh.
        return RunLine(line.substr(tokens[k + 2].begin), baseIo, depth + 1);
    }

    std::string text;
    Redirection redir;
    if (!TakeRedirection(line, text, redir)) {
        ErrorLine(io, kSyntaxError);
        return 1;
    }
    tokens = Tokens(text);
    if (tokens.empty()) {
        ErrorLine(io, kSyntaxError);
        return 1;
    }

    const Token& word = tokens[0];
    // "echo." is recognized as a prefix of the first word, so "echo.hi" echoes "hi".
    bool echo = !word.quoted && word.text.size() >= 5 && SameNoCase(word.text.substr(0, 5), "echo.");
    // The entry is copied under the lock and the handler runs without it. A command registered
    // meanwhile therefore affects only later lines.
    Entry entry;
    if (!echo) {
        {
            std::lock_guard<std::mutex> lock(g_commandsMutex);
            auto& commands = Commands();
            auto it = commands.find(CommandKey(word.text));
            if (it != commands.end()) entry = it->second;
        }
        if (!entry.handler) {
            io.err("'" + word.text + "' is not recognized as an internal or external command,\r\n"
                   "operable program or batch file.\r\n");
            return 9009;
        }
        if (redir.present && !entry.takesRedirection) {
            ErrorLine(io, kSyntaxError);
            return 1;
        }
    }

    UniqueFd fd;
    int writeError = 0;
    if (redir.present) {
        auto target = ResolvePath(redir.target);
        if (!target) {
            ErrorLine(io, kPathNotFound);
            return 1;
        }
        // The target is written as a file of its own, never through a link:
        // '>' makes it anew for its owner only (the old one of this user
        // removed first, another user's never written into), so that what
        // is read back is what the command wrote.
        walk::Parent at;
        // When the parent cannot be opened, fd stays invalid and the errno of that failure is
        // reported.
        if (!walk::OpenParent(target->linux, at))
            fd.Reset();
        else if (redir.append)
            fd.Reset(openat(at.fd, at.name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_APPEND, 0666));
        else
            fd.Reset(walk::CreateFresh(at, target->linux, O_WRONLY));
        if (!fd.Valid()) {
            ErrorLine(io, ErrnoText(errno));
            return 1;
        }
        // Only the first failing write's errno is kept, and writes after it are dropped.
        io.out = [out = fd.Get(), &writeError](std::string_view data) {
            if (!writeError && !WriteAll(out, data)) writeError = errno;
        };
    }

    int code;
    if (echo) {
        std::size_t at = word.begin + 5;
        code = CommandEcho(std::string_view(text).substr(at), io);
    } else {
        std::vector<CommandToken> args;
        for (std::size_t k = 1; k < tokens.size(); ++k) args.push_back({tokens[k].text, tokens[k].quoted});
        // The raw text keeps the blanks that follow the command word.
        std::string_view raw = std::string_view(text).substr(word.end);
        code = entry.handler(args, raw, io);
    }

    if (fd.Valid()) {
        const int closed = fd.Close();
        // A close failure counts only when no write failed first. A command that returned 0 then
        // returns 1; a nonzero code is kept.
        if (closed && !writeError) writeError = closed;
        if (writeError) {
            ErrorLine(io, ErrnoText(writeError));
            if (code == 0) code = 1;
        }
    }
    return code;
}

}  // namespace

void RegisterCommand(const std::string& name, CommandHandler handler) {
    std::lock_guard<std::mutex> lock(g_commandsMutex);
    // Replaces a built-in of the same key as well.
    Commands()[CommandKey(name)] = Entry{std::move(handler)};
}

void testing::RestoreBuiltInCommands() {
    std::lock_guard<std::mutex> lock(g_commandsMutex);
    // Drops every registration and rebuilds the built-in table.
    Commands() = BuiltInCommands();
}

int RunCommand(const std::string& line) { return RunLine(line, StandardIo(), 0); }

int RunCommand(const std::string& line, const CommandIo& io) {
    CommandIo full = io;
    CommandIo standard = StandardIo();
    // Only the sinks the caller left empty fall back to standard output or the thread's error
    // sink.
    if (!full.out) full.out = standard.out;
    if (!full.err) full.err = standard.err;
    return RunLine(line, full, 0);
}

int RunBatchLines(std::string_view text) {
    int code = 0;
    // Each line loses its trailing CRs and leading blanks. Blank lines, "::" lines and "rem"
    // followed by a blank or the line end are skipped, so "remark" runs.
    ForEachLine(text, [&code](std::string_view line, bool) {
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos) return;
        std::string_view body = line.substr(first);
        if (body.substr(0, 2) == "::") return;
        if (body.size() >= 3 && SameNoCase(body.substr(0, 3), "rem") && (body.size() == 3 || IsBlank(body[3])))
            return;
        // Only lines that run set the code; a text with none gives 0.
        code = RunCommand(std::string(body));
    });
    return code;
}

// The whole file is read before any line runs. An unmappable path, an open failure or a read
// failure gives 1.
int RunBatchFile(const std::string& path) {
    auto linux = ToLinuxPath(path);
    if (!linux) return 1;
    UniqueFd fd(open(linux->c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) return 1;
    std::string content;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd.Get(), buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        content.append(buf, static_cast<std::size_t>(n));
    }
    fd.Reset();
    return RunBatchLines(content);
}

// The same tokenizing RunLine uses, with the offsets left out.
std::vector<CommandToken> SplitCommandTokens(std::string_view text) {
    std::vector<CommandToken> out;
    for (auto& t : Tokens(text)) out.push_back({t.text, t.quoted});
    return out;
}

}  // namespace plat
