// Starting programs (posix_spawn with an argument vector, never a shell) and
// the registry of the processes this program started, so that they can be
// ended again by the title they were started with.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace plat {

struct StartedProcess {
    int pid = -1;
    std::string image;                // file name of the program, e.g. "bearlita.exe"
    std::vector<std::string> titles;  // the start title and the file names of its arguments
};

// Starts a program without waiting for it and records it. argv[0] is the
// program's path. Returns the pid, or -1 when it could not be started.
int StartProgram(const std::vector<std::string>& argv, const std::string& image,
                 const std::vector<std::string>& titles);

// Runs a program and waits for it; standard input and output are inherited.
// Returns its exit status (-1 when it could not be started, 128+n after signal n).
int RunProgramAndWait(const std::vector<std::string>& argv);

// Ends processes that this program started: those with the given image name
// (matched without regard to case) and, when titlePrefix is not empty, a
// title that begins with it. force sends SIGKILL, else SIGTERM. Returns the
// number of processes ended.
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
