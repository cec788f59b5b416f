// The four command-line help pages: message boxes with OK and Cancel that
// list the options with the values they have after the command line was
// parsed. OK goes on; Cancel ends the process at once with exit code 0.
#pragma once

#include <string>

#include "core/settings.h"

constexpr int HELP_PAGE_COUNT = 4;

// Shows pages 1 to 4 in order; returns when page 4 is closed with OK. Cancel
// on any page ends the process through the help exit (see below). token is
// the help switch that opened the pages.
void ShowCommandLineHelp(const RunSettings& settings, const std::string& token);

// The text of page n (1 to 4), lines separated by "\n"; the FTP passwords
// are masked.
std::string CommandLineHelpPage(const RunSettings& settings, int page, const std::string& token);

// How Cancel ends the process: std::exit unless replaced. A replacement that
// returns makes ShowCommandLineHelp return without showing further pages.
using HelpExitHandler = void (*)(int exitCode);
// Installs a handler (nullptr restores std::exit) and returns the one it replaces.
HelpExitHandler SetHelpExitHandler(HelpExitHandler handler);
