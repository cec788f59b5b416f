#include "ftp/connection_test.h"

#include <cstdlib>

#include "core/printf_text.h"
#include "core/shell_ops.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool ValidPort(const std::string& port) {
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
        if (!IsDigit(c)) return false;
    const long value = std::atol(port.c_str());
    return value >= 1 && value <= 65535;
}

// Labels of letters, digits and inner '-', separated by single dots; this
// also covers a dotted IPv4 address.
bool ValidHostName(const std::string& name) {
    if (name.empty() || name.size() > 253) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t dot = name.find('.', start);
        if (dot == std::string::npos) dot = name.size();
        const std::string label = name.substr(start, dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!IsLetter(c) && !IsDigit(c) && c != '-') return false;
        start = dot + 1;
        if (dot == name.size()) break;
    }
    return true;
}

bool ValidIpv6(const std::string& address) {
    if (address.size() < 2 || address.size() > 45) return false;
    int colons = 0;
    for (char c : address) {
        if (c == ':')
            ++colons;
        else if (!IsHex(c) && c != '.')
            return false;
    }
    return colons >= 2;
}

// Splits "name:port" or "[v6]:port"; false when the form is neither.
bool SplitHost(const std::string& host, std::string& name, std::string& port, bool& bracketed,
               bool& hasPort) {
    bracketed = !host.empty() && host.front() == '[';
    hasPort = false;
    if (bracketed) {
        const std::size_t close = host.find(']');
        if (close == std::string::npos) return false;
        name = host.substr(1, close - 1);
        const std::string rest = host.substr(close + 1);
        if (rest.empty()) {
            port.clear();
            return true;
        }
        if (rest.front() != ':') return false;
        hasPort = true;
        port = rest.substr(1);
        return true;
    }
    const std::size_t colon = host.find(':');
    if (colon == std::string::npos) {
        name = host;
        port.clear();
        return true;
    }
    hasPort = true;
    name = host.substr(0, colon);
    port = host.substr(colon + 1);
    return port.find(':') == std::string::npos;
}

}  // namespace

bool IsValidFtpHost(const std::string& host) {
    std::string name, port;
    bool bracketed = false, hasPort = false;
    if (!SplitHost(host, name, port, bracketed, hasPort)) return false;
    if (bracketed ? !ValidIpv6(name) : !ValidHostName(name)) return false;
    return !hasPort || ValidPort(port);
}

std::string FtpHostName(const std::string& host) {
    std::string name, port;
    bool bracketed = false, hasPort = false;
    if (!SplitHost(host, name, port, bracketed, hasPort)) return host;
    return name;
}

int PingHost(const std::string& host) {
    // The host reaches the ping program as its one argument: a text that is
    // not a plain host (blanks, redirections, command separators, a login)
    // never forms a command line. A port is no part of what ping takes.
    if (!host.empty() && !IsValidFtpHost(host)) return 0;
    // Only the exit status tells: 0, the host answered.
    const std::string command = PrintfText("ping -w 1000 %s", FtpHostName(host).c_str());
    return RunShellCommand(command) == 0 ? 1 : 0;
}
