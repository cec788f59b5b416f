// Pieces shared by the interpreter and its commands (not for the system).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell.h"

namespace plat::shell {

// The interpreter's usual texts.
inline constexpr const char* kPathNotFound = "The system cannot find the path specified.";
inline constexpr const char* kFileNotFound = "The system cannot find the file specified.";
inline constexpr const char* kAccessDenied = "Access is denied.";
inline constexpr const char* kSyntaxError = "The syntax of the command is incorrect.";
inline constexpr const char* kNotEmpty = "The directory is not empty.";

// Writes a line (the text and CR LF) to the error output.
void ErrorLine(CommandIo& io, std::string_view text);
// The interpreter's text for an errno value.
std::string ErrnoText(int err);
// A name as it goes into a notice or a transcript line: control bytes are
// shown as \xHH so that a name cannot break the lines.
std::string ControlBytesShown(std::string_view text);

std::string Lower(std::string_view text);
bool SameNoCase(std::string_view a, std::string_view b);
// An unquoted token that begins with '/': a switch.
bool IsSwitch(const CommandToken& token);

// A Windows path made absolute and normal: the drive letter as given, then
// ":\" and the parts joined by "\" ("." dropped, ".." resolved, never above
// the root). A path without a drive is taken relative to the current folder.
struct WindowsPath {
    std::string text;                // "c:\Data\sub", "C:\"
    char drive = 0;                  // as given
    std::vector<std::string> parts;  // below the root
    std::string linux;               // its Linux path through the drive map
};
// Nothing when the drive is not mapped or the text is no local path.
std::optional<WindowsPath> ResolvePath(std::string_view given);

// The last part of a path after its last '\' or '/'.
std::string FileNamePart(std::string_view path);

// True when the Linux folder is the root of a mapped drive, or holds one.
bool HoldsDriveRoot(const std::string& linuxPath);

// The names in an open folder ("." and ".." left out). False (errno set)
// when the folder could not be read to its end; the names read so far stay.
bool NamesIn(int folderFd, std::vector<std::string>& names);

// Writes all bytes to a descriptor; false on error (errno set).
bool WriteAll(int fd, std::string_view data);

// The desktop's editor for text files (the default application of
// text/plain, from its desktop entry) as the argument vector that shows the
// file, its program's full path first; nothing when the desktop names none
// that can be started here. What it finds is kept while the environment it
// depends on stays as it is.
std::optional<std::vector<std::string>> DesktopTextEditor(const std::string& file);
void ForgetDesktopTextEditor();

// The commands.
int CommandDir(const std::vector<CommandToken>& args, std::string_view raw, CommandIo& io);
int CommandCd(const std::vector<CommandToken>& args, std::string_view raw, CommandIo& io);
int CommandMd(const std::vector<CommandToken>& args, std::string_view raw, CommandIo& io);
int CommandRd(const std::vector<CommandToken>& args, std::string_view raw, CommandIo& io);
int CommandMove(const std::vector<CommandToken>& args, std::string_view raw, CommandIo& io);
int CommandAttrib(const std::vector<CommandToken>& args, std::string_view raw, CommandIo& io);
int CommandType(const std::vector<CommandToken>& args, std::string_view raw, CommandIo& io);
int CommandSort(const std::vector<CommandToken>& args, std::string_view raw, CommandIo& io);
int CommandEcho(std::string_view text, CommandIo& io);
int CommandStart(const std::vector<CommandToken>& args, std::string_view raw, CommandIo& io);
int CommandTaskkill(const std::vector<CommandToken>& args, std::string_view raw, CommandIo& io);
int CommandPing(const std::vector<CommandToken>& args, std::string_view raw, CommandIo& io);
int CommandFtp(const std::vector<CommandToken>& args, std::string_view raw, CommandIo& io);

}  // namespace plat::shell
