// One run of the command-line FTP client: the script, the client command,
// the checks of its transcript and the creation of missing remote folders.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/results.h"

struct RunSettings;

// The client command of a job's first and second action.
enum FtpAction : int {
    FTP_NO_ACTION = 0,
    FTP_DIR = 1,            // "dir" and the object
    FTP_DIR_RECURSIVE = 2,  // "dir -R"
    FTP_TRANSFER = 3,       // "get" (direction 1) or "put" (direction 0)
    FTP_MAKE_FOLDER = 4,    // "mkdir"
    FTP_REMOVE_FOLDER = 5,  // logged as not supported, never sent
    FTP_DELETE_FILE = 6,    // logged as not supported, never sent
};

// The whole argument of RunFtpTransfer.
struct FtpJob {
    RunSettings* settings = nullptr;
    int direction = 1;        // 1: the site is the pass's SourceSide, 0: its TargetSide
    std::string scriptFile;
    std::string outputFile;   // the transcript
    std::string site;
    std::string remoteFolder;
    std::string localFolder;
    int action = FTP_NO_ACTION;
    std::string object;
    std::int64_t size = 0;
    int action2 = FTP_NO_ACTION;
    std::string object2;
    int resetFlags = 0;       // non-zero: clear the two remote-result flags first
};

// RESULT_OK, RESULT_FAILED, or the client command's non-zero exit status.
// Nothing done is never a success: a transfer or a folder creation without
// its object, and the removals that are only logged as not supported, give
// RESULT_FAILED.
int RunFtpTransfer(FtpJob job);

// Whether the last job that this thread ran was refused by the FTP client
// because a link on the site stands at its path or above it: nothing of it
// was sent, and the item is one that the site cannot take.
bool FtpJobMetLink();

// A get into a folder of its own (for its owner only) made beside the local
// file that it is meant for, so that nothing but a whole file ever takes
// that file's place. On RESULT_OK temporary is the transferred file and
// folder the folder to remove once the file has been moved; on any other
// result nothing is left behind and both are empty.
[[nodiscard]] int RunFtpGetBeside(FtpJob job, const std::string& target, std::string& temporary, std::string& folder);

// Set by a transcript that reports "Directory successfully created" or
// "File exists"; cleared by a job with resetFlags.
extern std::atomic<int> g_remoteFolderCreated;
extern std::atomic<int> g_remoteFileExists;

// At the set-up of every pass: the nesting depth of the client runs goes
// back to 0, and the 50 transcript slots are emptied.
void ResetFtpNestingDepth();
// At the set-up of a run's first pass: what the FTP client learnt of the
// sites in the last run (how they keep times, their zones) is forgotten.
void ForgetFtpSitesOfLastRun();
// Removes the FTP scripts and transcripts of these paths that an earlier
// run left behind: only files of this user, never through a link.
void RemoveFtpWorkFilesLeftBehind(const std::vector<std::string>& paths);
void ClearFtpTranscriptSlots();
