// Starting programs (posix_spawn with an argument vector, never a shell) and
// the registry of the processes this program started, so that they can be
// ended again by the title they were started with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

struct StartedProcess {
    int pid = -1;
    std::string image;                // file name of the program, e.g. "bearlita.exe"
    std::vector<std::string> titles;  // the start title and the file names of its arguments
    std::string program;              // the path it was started from (argv[0])
};

// How a program that shows a file in a window of its own is started.
struct WindowProgram {
    // In a process group of its own, which is ended with it: the windows of
    // a program that its wrapper (a script, a launcher that waits) started
    // close too.
    bool ownGroup = false;
    // Without this program's input and output: what it writes is not the
    // caller's (a started program has a window of its own).
    bool quiet = false;
    // One that ends by itself, well, right after its start handed its file
    // on to a window that was open already (an editor of one instance per
    // user): it is listed by TakeProgramsThatHandedOn.
    bool watchHandOver = false;
};

// Starts a program without waiting for it and records it. argv[0] is the
// program's path. Returns the pid, or -1 when it could not be started
// (errno tells why: E2BIG for a command line longer than the system takes,
// EAGAIN for a limit of processes).
// childEnv: entries added to the child's environment only.
int StartProgram(const std::vector<std::string>& argv, const std::string& image,
                 const std::vector<std::string>& titles, const std::vector<std::string>& childEnv = {},
                 const WindowProgram& how = {});

// The programs started with watchHandOver that ended by themselves with
// exit status 0 within a few seconds of their start, since the last call.
std::vector<StartedProcess> TakeProgramsThatHandedOn();

// Runs a program to its end with no input and its error output discarded;
// its standard output (at most maxBytes of it), or nothing when it could
// not be started, did not exit with 0, or ran longer than the seconds
// given (it is then ended).
std::optional<std::string> ProgramOutput(const std::vector<std::string>& argv, int seconds,
                                         std::size_t maxBytes = 65536);

// Secrets on command lines. The options of the tarvenholm program whose
// values are secrets (passwords); any local user can read a process's
// command line, but only its own user its environment.
inline constexpr const char* kSecretOptionKeys[] = {"/password_org=", "/password_copy="};
// The environment entry that hands such options to a started tarvenholm.
inline constexpr const char* kSecretOptionsVariable = "TARVENHOLM_SECRET_OPTIONS";
// Takes every secret option and its value out of an argument vector (past
// argv[0]) and returns the environment entry that carries them instead
// (empty when there were none); the values left behind are blanked.
std::string SecretOptionsEntry(std::vector<std::string>& argv);
// The options handed over by SecretOptionsEntry (key, value, key, value),
// taken out of this process's environment and blanked where they stood.
std::vector<std::string> TakeSecretOptions();
// Blanks the values of secret options in the process's own argument memory
// (what /proc/PID/cmdline shows), once they have been copied.
void WipeSecretArguments(int argc, char** argv);

// Runs a program and waits for it; standard input and output are inherited.
// Returns its exit status (-1 when it could not be started, errno telling
// why: ENOENT when no such program is found; 128+n after signal n).
int RunProgramAndWait(const std::vector<std::string>& argv);

// Ends processes that this program started: those with the given image name
// (matched without regard to case) and, when titlePrefix is not empty, a
// title that begins with it. force sends SIGKILL, else SIGTERM (to the
// process group of one started in a group of its own). Returns the number
// of processes ended.
// With exactTitle, a title must equal titlePrefix (without regard to case)
// instead of beginning with it.
int EndStartedPrograms(const std::string& image, const std::string& titlePrefix, bool force,
                       bool exactTitle = false);

// Waits until a started program has ended and has been reaped; returns its
// exit status as RunProgramAndWait does (-1 for a pid that was not started).
int WaitForStartedProgram(int pid);

// The processes started and still running.
std::vector<StartedProcess> StartedPrograms();

// The full path of a program found on PATH, or nothing.
std::optional<std::string> FindProgramOnPath(const std::string& name);

// The folder that holds the running executable (Linux path).
std::string ExecutableFolder();

}  // namespace plat
