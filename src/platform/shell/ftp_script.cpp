// The FTP client's script: the script file read (only a file of this
// user that nobody else may have changed), its lines cut into commands,
// and the commands run in order.
#include "platform/shell/ftp_client_internal.h"
#include "platform/os/unique_fd.h"

namespace plat::ftpc {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return IsDigit(c); });
}

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The argument of a command: a text in double quotes (up to the last quote
// of the line), or the rest of the line.
std::string Argument(std::string_view rest) {
    rest = Trim(rest);
    if (!rest.empty() && rest.front() == '"') {
        const std::size_t close = rest.rfind('"');
        if (close > 0) return std::string(rest.substr(1, close - 1));
        return std::string(rest.substr(1));
    }
    return std::string(rest);
}

// A name as it goes into a notice: control bytes as \xHH.
std::string Shown(std::string_view text) { return shell::ControlBytesShown(text); }

std::vector<Session::Line> Session::Parse(std::string_view script) {
    std::vector<Line> lines;
    ForEachLine(script, [&lines](std::string_view body, bool) {
        body = WithoutCr(body);
        while (!body.empty() && IsBlank(body.front())) body.remove_prefix(1);
        if (Trim(body).empty()) return;
        Line line;
        line.text = std::string(body);
        std::size_t end = 0;
        while (end < body.size() && !IsBlank(body[end])) ++end;
        line.verb = shell::Lower(body.substr(0, end));
        std::string_view rest = body.substr(end);
        while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
        line.rest = std::string(rest);
        lines.push_back(std::move(line));
    });
    return lines;
}

int Session::Run(std::string_view script) {
    const std::vector<Line> lines = Parse(script);
    for (std::size_t k = 0; k < lines.size() && !stopped_; ++k) {
        if (StopAsked()) {
            stopped_ = true;
            break;
        }
        const Line& line = lines[k];
        const std::string& verb = line.verb;
        if (verb == "user") {
            User();
            continue;
        }
        // The user command's line holds the password: nothing of it is ever
        // written. Every other command is echoed as read.
        Echo(std::string(Trim(line.text)));
        const std::string arg = Argument(line.rest);
        bool goOn = true;
        if (verb == "open") {
            goOn = Open(line, k + 1 < lines.size() ? &lines[k + 1] : nullptr);
        } else if (verb == "binary" || verb == "bin") {
            if (connected_) {
                binary_ = true;
                Say("200 Type set to I.");
            } else {
                Say(kNotConnected);
            }
        } else if (verb == "cd") {
            goOn = Cd(arg);
        } else if (verb == "lcd") {
            Lcd(arg);
        } else if (verb == "dir") {
            goOn = Dir(line);
        } else if (verb == "get") {
            goOn = Get(arg);
        } else if (verb == "put") {
            goOn = Put(arg);
        } else if (verb == "mkdir") {
            goOn = Mkdir(arg);
        } else if (verb == "close") {
            Close();
        } else if (verb == "bye" || verb == "quit") {
            if (connected_) Say("221 Goodbye.");
            Release();
            return 0;
        } else {
            Say("Invalid command.");
        }
        if (!goOn) stopped_ = true;
    }
    Release();
    return stopped_ ? 1 : 0;
}

}  // namespace plat::ftpc

namespace plat {

bool ReadFtpScriptFile(const std::string& linuxPath, std::string& text, std::string& why) {
    text.clear();
    const UniqueFd file(::open(linuxPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    const int fd = file.Get();
    if (!file.Valid()) {
        why = "Error opening script file";
        return false;
    }
    struct stat st{};
    // The script holds a login and says what is sent: only a file of this
    // user that nobody else may have changed is run.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0 ||
        st.st_nlink != 1) {
        why = "Refused script file (not a regular file of this user with one link, or writable by others)";
        return false;
    }
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            why = "Error reading script file";
            return false;
        }
    }
    return true;
}

}  // namespace plat
