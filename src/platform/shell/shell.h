// The command interpreter: carries out the command lines that the system
// builds for the Windows command interpreter, natively. No line is ever
// handed to a shell; programs are started with an argument vector.
//
// Understood: "if exist "p" CMD", "if NOT exist "p" CMD"; the redirections
// > "f", >> "f" (also > followed by a TAB); the commands dir, cd, md, rd,
// move, attrib, type, sort, echo., start, ping, taskkill, ftp (the FTP
// client, ftp_client.h), and any command registered with RegisterCommand.
// An unknown command gives 9009 and the usual "is not recognized" message.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// What the dir command leaves out of a listing it cannot make whole: a
// folder, or part of one, that cannot be read, and an item whose path
// (Windows text) is longer than kLongestListedPath (so that every line of
// a listing, a folder header included, stays within 8095 characters). Each
// is told on the error output by one line, which ReadDirGapLine reads back:
//   "The folder cannot be read (CAUSE) - PATH", the cause in the system's
//   words ("Too many open files", "Permission denied");
//   "The path is too long to be listed - PATH".
// The listing then goes on with the rest and dir exits with 1.
inline constexpr std::size_t kLongestListedPath = 8081;

struct DirGap {
    std::string path;
    std::string cause;  // why the folder cannot be read; empty for a path too long
    bool tooLong = false;
};
// False for a line (without its line end) that tells no gap.
bool ReadDirGapLine(std::string_view line, DirGap& gap);
// The line that tells a folder that cannot be read, for the errno given.
std::string DirUnreadableLine(const std::string& path, int error);

struct CommandToken {
    std::string text;  // without its double quotes
    bool quoted = false;
};

// Where a command writes: its output and its error output. Without a
// redirection the output goes to the process's standard output.
struct CommandIo {
    std::function<void(std::string_view)> out;
    std::function<void(std::string_view)> err;
};

// A command: its tokens after the command word, the raw text after the
// command word (redirection removed), and where it writes. Returns the exit code.
using CommandHandler =
    std::function<int(const std::vector<CommandToken>& args, std::string_view rawArgs, CommandIo& io)>;

// Adds or replaces a command (the name is matched without regard to case;
// a trailing ".exe" of the command word is ignored).
void RegisterCommand(const std::string& name, CommandHandler handler);

// Runs one command line synchronously and returns its exit code.
int RunCommand(const std::string& line);
// The same, writing to the given output and error output where the line has
// no redirection of its own.
int RunCommand(const std::string& line, const CommandIo& io);

// How many runs of the interpreter's own FTP client (the ftp command) have
// ended on the calling thread. The client has written and closed its output
// (a redirection into a transcript included) when RunCommand returns, so a
// caller that sees this count move across its RunCommand knows that the
// transcript is whole.
std::uint64_t FtpClientRunsEnded();

// While an object lives, what the commands run on this thread write to
// their error output (where the caller gave them none of their own) is
// kept here instead of going to the process's standard error, as "2>" into
// a file would keep it. Objects nest; the innermost one keeps the text.
class ErrorOutputCapture {
public:
    ErrorOutputCapture();
    ~ErrorOutputCapture();
    ErrorOutputCapture(const ErrorOutputCapture&) = delete;
    ErrorOutputCapture& operator=(const ErrorOutputCapture&) = delete;
    const std::string& Text() const { return text_; }

private:
    friend struct ErrorOutputSink;
    std::string text_;
    ErrorOutputCapture* previous_;
};
// True while an ErrorOutputCapture of the calling thread keeps the error
// output of its commands.
bool ErrorOutputCaptured();

// Runs a batch file line by line (empty lines and lines starting with "rem"
// or "::" are skipped); returns the exit code of the last line run, or 1
// when the file cannot be read. The path is Windows text.
int RunBatchFile(const std::string& path);
// Runs the lines of a batch file's text, as RunBatchFile does.
int RunBatchLines(std::string_view text);

// Splits a command text into tokens: blanks and TABs separate, double quotes
// group and are removed.
std::vector<CommandToken> SplitCommandTokens(std::string_view text);

// The longest notice that `start` posts about a file that no editor
// shows, for a program name and a file path of the lengths given (what a
// log must still hold after the line that opened it).
std::size_t LongestStartNoticeLength(std::size_t programLength, std::size_t fileLength);

namespace testing {
// From now on, move treats every rename as one across file systems, so that
// it copies, verifies and deletes (false goes back to renaming).
void ForceCopyingMoves(bool on);
// Runs the hook in a copying move of a folder once the copy is complete and
// before the source is looked at again and removed (an empty hook: none).
void BeforeCopiedSourceGoes(std::function<void()> hook);
// The interpreter's own commands again, in place of whatever RegisterCommand
// added or replaced.
void RestoreBuiltInCommands();
// `start` says again what it says once per process (windows it cannot
// close), and looks for the desktop's editor again.
void ForgetStartNotes();
}  // namespace testing

}  // namespace plat
