// The command-line FTP client: the project's stand-in for the operating
// system's "ftp" program. It reads the commands of a script (open, user,
// binary, cd, lcd, dir, dir -R, get, put, mkdir, close, bye), carries them out
// against the server through libcurl, and writes a transcript in one fixed
// wording, whatever the server's own texts are.
//
// The transcript, line by line (each ended by CR LF):
// - every command echoed after the prompt, "ftp> open HOST", "ftp> cd "x"";
//   the user command is echoed as "ftp> user" alone, so that neither the
//   name nor the password is ever written;
// - a listing command also stands on a line of its own ("dir -R"), then
//   "150 Opening data connection.", the entries, "226 Transfer complete.";
// - entries in one ls -l layout, sizes in full, local time:
//   "-rw-r--r--   1 ftp      ftp              1234 Dec 16 09:05 name"
//   (a folder begins with 'd'; entries older than the current month of last
//   year, or in a later month, show the year instead of the time); "dir -R"
//   walks the folders itself and puts "./sub/deeper:" before the entries of
//   each subfolder, depth first; names sorted without regard to case;
// - the results: "Connected to HOST.", "Unknown host HOST.",
//   "ftp: connect :Connection failed", "230 User logged in.",
//   "530 Login incorrect." and "Login failed.", "Not connected." for every
//   command after a failed open or login, "200 Type set to I.",
//   "250 CWD command successful.", "Local directory now PATH.",
//   "257 Directory successfully created.", "550 File exists.",
//   "550 No such file or directory." (a folder that mkdir cannot make),
//   "550 File not found." (a remote folder or file that is not there),
//   "ftp: No such file or directory" (a local folder or file that is not
//   there or cannot be written), "553 Could not create file.",
//   "426 Connection closed; transfer aborted.", "221 Goodbye.",
//   "Invalid command.", "501 Invalid argument.".
// No result line carries a name, so a check of the results never mistakes a
// name for a result.
//
// A get keeps the time of the file on the site; after a put the file on the
// site takes the local file's time where the server allows it (MFMT).
//
// A remote entry that is neither a file nor a folder, or whose name Windows
// text cannot carry (or holds '/', or a line break), is left out of a
// listing with a notice (PostNotice), as local listings do. A listing line
// of any other form makes the whole listing unreadable ("451 Listing cannot
// be read."): nothing is guessed.
#pragma once

#include <functional>
#include <string_view>

namespace plat {

using FtpClientOut = std::function<void(std::string_view text)>;

// Runs the commands of a script and writes the transcript through out.
// Returns 0 when the script ran to its end or to "bye" (whatever the
// commands' results), 1 when a stop ended it.
int RunFtpScript(std::string_view script, const FtpClientOut& out);

// A check asked between commands and during every exchange with the server;
// when it answers true the client ends at once. Empty: never stopped.
void SetFtpClientStopCheck(std::function<bool()> check);

}  // namespace plat
