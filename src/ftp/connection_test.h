// The connection test of an FTP site, and what a host of an FTP location
// may be.
#pragma once

#include <string>

// A host name (letters, digits, '-' and '.'), an IPv4 address, or an IPv6
// address in brackets, each with an optional ":port" (1 to 65535). Nothing
// else: no blanks, no user name or password, no other characters.
bool IsValidFtpHost(const std::string& host);

// The host without its ":port" (and an IPv6 address without its brackets).
std::string FtpHostName(const std::string& host);

// Runs "ping -w 1000 HOST" with the host's name and answers 1 when the
// program's exit status is 0, else 0. A host that IsValidFtpHost refuses
// runs nothing and answers 0; an empty host still runs the command.
int PingHost(const std::string& host);
