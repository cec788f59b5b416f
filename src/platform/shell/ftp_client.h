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
//   year, or in a later month, show the year before the time,
//   "Dec 16 2023 09:05", or the year alone, "Dec 16  2023", where the
//   server tells no time); "dir -R"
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
//   "Invalid command.", "501 Invalid argument.",
//   "ftp: Not run: an earlier cd or lcd failed." (every transfer, listing
//   and mkdir after a cd or lcd that failed: nothing of it is sent),
//   "ftp: Not sent: the local file changed while it was read." (a put whose
//   file was written to, or changed its size, while it was sent: the file
//   on the site stays as it was),
//   "451 Listing too long." (a listing above kFtpListingLimit bytes).
// No result line carries a name, so a check of the results never mistakes a
// name for a result.
//
// The local folder of lcd is opened once, through the guarded walk
// (plat::GuardedFolders: no link below a guarded folder is followed), and
// every local file is opened, made and renamed relative to that handle. A
// get writes a file of the reserved temporary name in that folder and
// renames it into place when it has arrived whole; it keeps the time of the
// file on the site. A put sends to a reserved temporary name beside the
// target on the site and renames it into place (RNFR, RNTO) only when the
// whole file arrived; the file on the site takes the local file's time
// where the server allows it (MFMT, else a SITE UTIME form that FEAT or
// HELP SITE names, else "MDTM YYYYMMDDHHMMSS path" where FEAT names MDTM
// and its reply and a read-back show that it set the time; a site that
// keeps none is noticed once per pass).
// Names of the reserved temporary form on the site are never listed; the
// next put into their folder removes them.
//
// A listing asks for every entry: MLSD where the server has it, else
// "LIST -a" sent after a CWD into the folder (a plain LIST where the server
// refuses the option); an entry that shows only its year gets its time from
// MDTM, and then stands as "Mon dd YYYY HH:MM". A folder that the site
// cannot read is a failed listing ("451 Listing cannot be read.", with a
// notice): a CWD refused below the top, a 226 that says it failed ("226
// Transfer done (but failed to open directory)."), or a listing that names
// only a folder of the folder's own name that cannot be entered (the
// folder's own entry). A transfer or listing that moves less than
// kFtpMinimumProgressBytes in kFtpStalledMs, or a listing command that takes
// longer than kFtpListingMs, is ended (426, with a notice that names the
// cause).
//
// A remote entry that is neither a file nor a folder, or whose name Windows
// text cannot carry (or holds '/', or a line break), is left out of a
// listing with a notice (PostNotice), as local listings do. A listing line
// of any other form makes the whole listing unreadable ("451 Listing cannot
// be read."): nothing is guessed.
//
// A remote entry that a listing of the run shows as a link (vsftpd's
// "lrwxrwxrwx ... name -> target", MLSD's "type=OS.unix=slink:" of
// pure-ftpd or "type=OS.unix=symlink" of proftpd) is never entered,
// created over or written through: a cd, mkdir, get, put or dir whose path
// holds it sends nothing of itself and answers "550 Refused: a link stands
// on that path." (a cd that refuses so fails the later commands as any
// failed cd does), with a notice that names the link.
//
// A get keeps the exact time of the file on the site (MDTM); from a site
// that answers no MDTM, the time its listing shows (to the minute, or the
// day at 11:59 PM where it shows the year), so that the next listing shows
// the copy with the same time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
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

// The bound on the bytes of one listing command, and the least progress a
// transfer or listing must make in a given time (the real steady clock:
// progress is the network's, not the system's waits). The environment
// variable TARVENHOLM_FTP_LISTING_LIMIT (bytes) may lower the bound, never
// raise it: tests that drive the program reach it sooner.
inline constexpr std::int64_t kFtpListingLimit = 256LL * 1024 * 1024;
inline constexpr std::int64_t kFtpMinimumProgressBytes = 1024;
inline constexpr std::int64_t kFtpStalledMs = 60 * 1000;
// The longest a listing command (dir, dir -R) may take, whatever its pace:
// a site that drips its listing just fast enough is ended all the same.
inline constexpr std::int64_t kFtpListingMs = 10 * 60 * 1000;

// Why the last step that failed in the last script that the calling thread
// ran failed, and whose words say it:
// - Site: what the site answered, its reply line as sent ("530 Login
//   incorrect.");
// - Unreachable: no connection could be made ("Failed to connect to
//   127.0.0.1 port 21 ...", libcurl's words);
// - Closed: the connection was closed or reset before the site answered
//   (the text is libcurl's, which may name a stale errno);
// - Client: the client ended the step itself (a stalled transfer, a link on
//   the path), in its own words.
// Never the login's name or password. Kind None and an empty text when
// nothing failed. A script of another thread (the progress monitor's
// listing while a watched put ends) leaves it as it is.
enum class FtpFailureKind { None, Site, Unreachable, Closed, Client };
struct FtpClientFailure {
    FtpFailureKind kind = FtpFailureKind::None;
    std::string text;
};
FtpClientFailure LastFtpClientFailure();

// A step whose connection cannot be made (refused, or closed or reset
// before the site's greeting or login answer) tries again after pauses of
// 1, 2, 4 and 8 seconds, 15 seconds at most in all, as FTP clients do
// for a site that restarts; a stop ends the pause. The pauses go through
// the system's clock (plat::SleepMsUnless), which tests speed up.
inline constexpr int kFtpConnectTries = 5;
inline constexpr std::int64_t kFtpFirstRetryPauseMs = 1000;

// The get or put that a client of this process runs now: the name of its
// file and the bytes moved so far (the file itself carries a temporary name
// until it is whole). False when none runs.
bool RunningFtpTransfer(std::string& name, std::int64_t& bytes);

// Forgets what the client learnt of the sites (how they keep times, the
// zones of their times, the temporary names seen in their listings): at
// the start of every run, so that what is noticed of a site is noticed
// once in each run.
void ForgetFtpSites();

// Whether the scripts that this thread runs next write into their site (it
// is the run's COPY): only then may the client put an empty file of the
// reserved temporary form there, and remove it at once, to learn from the
// time the site gives it in which zone the site's MDTM times are.
void SetFtpSiteWritable(bool writable);

// Removes a work file of the FTP client's runs (Windows text) where it is
// a regular file of this user; a link, a folder or another user's file is
// left as it is. False when nothing was removed.
bool RemoveOwnFtpWorkFile(const std::string& windowsPath);

// Reads a script file for the client: opened without following a link, and
// only a regular file of the current user with one link that no group or
// other may write. False with why set (the client's wording) otherwise.
bool ReadFtpScriptFile(const std::string& linuxPath, std::string& text, std::string& why);

namespace testing {
// Lowers the listing bound (0: back to kFtpListingLimit).
void SetFtpListingLimit(std::int64_t bytes);
// Shortens the time a transfer may make too little progress (real
// milliseconds; 0: back to kFtpStalledMs).
void SetFtpStalledMs(std::int64_t ms);
// Shortens the time a listing command may take (real milliseconds; 0: back
// to kFtpListingMs).
void SetFtpListingMs(std::int64_t ms);
// Called after each piece a put reads of its local file, with the bytes
// read so far (empty: none).
void SetFtpPutReadHook(std::function<void(std::int64_t)> hook);
}  // namespace testing

}  // namespace plat
