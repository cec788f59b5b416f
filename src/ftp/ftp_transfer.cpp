#include "ftp/ftp_transfer.h"

#include <array>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/boxes.h"
#include "core/log_ring.h"
#include "core/printf_text.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/text_helpers.h"
#include "ftp/progress_monitor.h"
#include "platform/os/file.h"
#include "platform/os/threads.h"
#include "platform/shell/ftp_client.h"
#include "platform/shell/shell.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui.h"

std::atomic<int> g_remoteFolderCreated{0};
std::atomic<int> g_remoteFileExists{0};

namespace {

constexpr std::size_t kScriptBufferSize = 32768;
constexpr int kTranscriptSlotCount = 50;

constexpr const char* kMessageL =
    "FTP TRANSFER *ERROR*: DIRECTORY THAT WAS REQUIRED WAS NOT AVAILABLE.\nMAKE SURE LOCAL DIRECTORY EXISTS BEFORE "
    "RUNNING PROGRAM.\nRECOMMEND STOP PROGRAM IMMEDIATELY AND INVESTIGATE ISSUE.";
constexpr const char* kMessageW =
    "FTP TRANSFER *ERROR*: DIRECTORY THAT WAS REQUIRED WAS NOT AVAILABLE.\nMAKE SURE WEB SITE DIRECTORY EXISTS BEFORE "
    "RUNNING PROGRAM.\nRECOMMEND STOP PROGRAM IMMEDIATELY AND INVESTIGATE ISSUE.";
constexpr const char* kMessageB =
    "FTP TRANSFER *ERROR*: COULD NOT ENTER *BINARY* TRANSFER MODE: DESTINATION FILE MAY BE CORRUPT.";

// The transcripts being judged, by nesting depth (slot 0 is never filled).
std::mutex g_slotMutex;
std::array<std::string, kTranscriptSlotCount> g_transcriptSlots;
int g_nestingDepth = 0;

// Whether the last job of this thread was refused because a link stands on
// its path on the site.
thread_local bool t_jobMetLink = false;

// A stop ends a running client.
void WireClientStop() {
    static std::once_flag once;
    std::call_once(once, [] { plat::SetFtpClientStopCheck([] { return StopFlag.load() == 1; }); });
}

bool HasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos || text.find('\0') != std::string::npos;
}

// The command of an action and its object. Codes 5 and 6 yield no command;
// their log line is written here.
std::string CommandOf(int action, const std::string& object, int direction, bool second) {
    switch (action) {
        case FTP_DIR:
            if (object.empty()) return "dir ";
            return second ? "dir " + object : "dir \"" + object + "\"";
        case FTP_DIR_RECURSIVE: return "dir -R ";
        case FTP_TRANSFER:
            if (object.empty()) return std::string();
            return (direction == 1 ? "get \"" : "put \"") + object + "\"";
        case FTP_MAKE_FOLDER:
            if (object.empty()) return std::string();
            return "mkdir \"" + object + "\"";
        case FTP_REMOVE_FOLDER:
        case FTP_DELETE_FILE:
            if (!object.empty())
                PostLogMessage(std::string("*SKIPPING*: NOT SUPPORTED YET - ") +
                               (action == FTP_REMOVE_FOLDER ? "rmdir \"" : "delete \"") + object + "\"");
            return std::string();
        default: return std::string();
    }
}

// The lines of a transcript that tell what happened: the replies ("226
// Transfer complete.") and the client's own messages. Never an echoed
// command or a listing entry: those hold names, and a name may read like
// any result.
std::string ResultLines(std::string_view transcript) {
    std::string out;
    std::size_t i = 0;
    while (i < transcript.size()) {
        std::size_t j = transcript.find_first_of("\r\n", i);
        if (j == std::string_view::npos) j = transcript.size();
        const std::string_view line = transcript.substr(i, j - i);
        i = j + 1;
        const bool reply = line.size() >= 4 && line[0] >= '0' && line[0] <= '9' && line[1] >= '0' &&
                           line[1] <= '9' && line[2] >= '0' && line[2] <= '9' && (line[3] == ' ' || line[3] == '-');
        if (reply || line.rfind("ftp: ", 0) == 0 || line.rfind("Not connected", 0) == 0 ||
            line.rfind("Login failed", 0) == 0) {
            out += line;
            out += '\n';
        }
    }
    return out;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

void ReportLogged(RunSettings* settings, const std::string& text) {
    if (settings) {
        ReportStatus(*settings, text);
    } else {
        PostLogMessage(text);
    }
}

// Writes the script for its owner only; false when it could not be made
// whole (nothing of it is left then).
bool WriteScript(const std::string& path, const std::string& text) {
    plat::DeleteFileAt(path);
    plat::File file;
    constexpr unsigned kFlags = plat::File::modeCreate | plat::File::modeReadWrite | plat::File::shareDenyNone |
                                plat::File::typeBinary | plat::File::ownerOnly | plat::File::createFresh;
    if (!file.Open(path, kFlags)) return false;
    try {
        file.Write(text.data(), text.size());
        file.Close();
        return true;
    } catch (const plat::FileException&) {
        file.Abort();
        plat::DeleteFileAt(path);
        return false;
    }
}

// The transcript is made empty for its owner before the client writes into it.
bool PrepareTranscript(const std::string& path) {
    plat::DeleteFileAt(path);
    plat::File file;
    constexpr unsigned kFlags =
        plat::File::modeCreate | plat::File::modeReadWrite | plat::File::shareDenyNone | plat::File::ownerOnly |
        plat::File::createFresh;
    if (!file.Open(path, kFlags)) return false;
    file.Abort();
    return true;
}

bool ReadWhole(const std::string& path, std::string& text) {
    try {
        plat::File file(path, plat::File::modeRead | plat::File::shareDenyNone | plat::File::ownWorkFile);
        char buffer[65536];
        for (;;) {
            const std::size_t n = file.Read(buffer, sizeof buffer);
            if (n == 0) break;
            text.append(buffer, n);
        }
        file.Close();
        return true;
    } catch (const plat::FileException&) {
        return false;
    }
}

// The transcript in the slot of the next depth, judged by its result lines
// (the first check that matches decides), released.
// loginRefused: the site refused the login (nothing else was tried);
// linkMet: the client refused the job's path, where a link stands on the
// site (nothing of it was sent).
int JudgeTranscript(const FtpJob& job, bool& loginRefused, bool& linkMet) {
    loginRefused = false;
    linkMet = false;
    bool changedWhileSent = false;
    int depth;
    {
        std::lock_guard<std::mutex> lock(g_slotMutex);
        depth = ++g_nestingDepth;
    }
    std::string& slot = g_transcriptSlots[static_cast<std::size_t>(depth % kTranscriptSlotCount)];
    int result = RESULT_FAILED;
    if (ReadWhole(job.outputFile, slot)) {
        const std::string results = ResultLines(slot);
        RunSettings* settings = job.settings;
        auto report = [settings](const char* message, bool logged) {
            if (!settings) {
                if (logged) PostLogMessage(message);
                return;
            }
            if (logged) {
                ReportStatus(*settings, message);
            } else {
                settings->SetStatusLine(1, message);
                plat::PostWindowMessage(settings->mainWindow, WM_STATUS_CHANGED, 0, 0);
            }
            // ABORT stops the run by itself (StopFlag); either way the
            // job's result tells the failure.
            (void)ShowErrorBox(*settings, message);
        };
        if (Contains(results, "Login failed")) {
            // Nothing ran after the refused login: that is the failure, and
            // no other step of this job can do better.
            loginRefused = true;
        } else if (Contains(results, "a link stands on that path")) {
            // The client has said where; nothing was sent.
            linkMet = true;
        } else if (job.action == FTP_TRANSFER && Contains(results, "the local file changed while it was read")) {
            // Nothing of the site's answered: the ORIGINAL did not hold
            // still, and the next run sends it again.
            changedWhileSent = true;
        } else if (Contains(results, "No such file or directory")) {
            if (job.action != FTP_MAKE_FOLDER) report(kMessageL, true);
        } else if (Contains(results, "File not found")) {
            report(kMessageW, true);
        } else if (job.action == FTP_TRANSFER && !Contains(results, "Type set to I")) {
            report(kMessageB, false);
        } else if (Contains(results, "Transfer complete")) {
            result = RESULT_OK;
        } else if (Contains(results, "Directory successfully created")) {
            g_remoteFolderCreated = 1;
            // Only a transfer that was made is a transfer done.
            result = job.action == FTP_TRANSFER ? RESULT_FAILED : RESULT_OK;
        } else if (Contains(results, "File exists")) {
            g_remoteFileExists = 1;
            result = job.action == FTP_TRANSFER ? RESULT_FAILED : RESULT_OK;
        }
    }
    // A failed check names what the site answered (or why no connection
    // was made), never the login.
    if (changedWhileSent) {
        ReportLogged(job.settings,
                     PrintfText("FTP *ERROR*: THE ORIGINAL FILE %s CHANGED WHILE IT WAS COPIED TO THE SITE %s - "
                                "WHAT WAS SENT WAS NOT KEPT, THE FILE ON THE SITE IS AS IT WAS.",
                                job.object.c_str(), job.site.c_str()));
    } else if (result != RESULT_OK) {
        // "ANSWERED" stands only before the site's own words.
        const plat::FtpClientFailure failure = plat::LastFtpClientFailure();
        const char* site = job.site.c_str();
        const char* text = failure.text.c_str();
        if (!linkMet && !failure.text.empty()) {
            switch (failure.kind) {
                case plat::FtpFailureKind::Site:
                    PostLogMessage(PrintfText("FTP *ERROR*: THE SITE %s ANSWERED: %s", site, text));
                    break;
                case plat::FtpFailureKind::Unreachable:
                    PostLogMessage(PrintfText("FTP *ERROR*: THE SITE %s COULD NOT BE REACHED: %s", site, text));
                    break;
                case plat::FtpFailureKind::Closed:
                    PostLogMessage(PrintfText(
                        "FTP *ERROR*: THE CONNECTION TO THE SITE %s WAS CLOSED - THE SITE GAVE NO ANSWER TO THIS STEP.",
                        site));
                    break;
                case plat::FtpFailureKind::Client:
                case plat::FtpFailureKind::None:
                    PostLogMessage(PrintfText("FTP *ERROR*: THE STEP ON THE SITE %s FAILED: %s", site, text));
                    break;
            }
        }
        if (loginRefused)
            ReportLogged(job.settings,
                         PrintfText("FTP *ERROR*: THE SITE %s REFUSED THE LOGIN - NOTHING WAS DONE THERE. CHECK THE "
                                    "USER NAME AND THE PASSWORD OF THIS LOCATION.",
                                    job.site.c_str()));
    }
    {
        std::lock_guard<std::mutex> lock(g_slotMutex);
        slot.clear();
        slot.shrink_to_fit();
        if (g_nestingDepth > 0) --g_nestingDepth;
    }
    return result;
}

// The file bar of the dialog shows what the monitor measures while it
// watches a transfer, from 0.
void ShowFileBar(RunSettings& settings, bool shown) {
    if (shown) settings.progressValues[0] = 0;
    settings.fileBarShown = shown ? 1 : 0;
    plat::PostWindowMessage(settings.mainWindow, WM_PROGRESS_CHANGED, 0, 0);
}

// A job starts with the stop wired to the client and the monitor's cell
// pointing at the one job record; a job may start afresh with the
// remote-result flags cleared.
void BeginJob(const FtpJob& job) {
    WireClientStop();
    t_jobMetLink = false;
    g_progressJobCell = &g_progressJob;
    if (job.resetFlags != 0) {
        g_remoteFolderCreated = 0;
        g_remoteFileExists = 0;
    }
}

// The login of the location that is the site in this pass, and whether
// that location is the COPY.
struct SiteLogin {
    std::string user;
    std::string password;
    bool siteIsCopy = false;
};

SiteLogin LoginOf(const FtpJob& job) {
    SiteLogin login;
    if (const RunSettings* settings = job.settings) {
        const bool original = (settings->prunePass.load() != 0) != (job.direction != 0);
        login.user = original ? settings->usernameOrg : settings->usernameCopy;
        login.password = original ? settings->passwordOrg : settings->passwordCopy;
        login.siteIsCopy = !original;
    }
    return login;
}

// What the job does, never its login.
void LogJob(const FtpJob& job, const std::string& command, const std::string& command2) {
    PostLogMessage(PrintfText("FTP INFORMATION: SITE - %s, CD - %s, LCD - %s, ACTION - %s, ACTION OBJECT - %s, "
                              "ACTION_2 - %s, ACTION_2 OBJECT - %s",
                              job.site.c_str(), job.remoteFolder.c_str(), job.localFolder.c_str(), command.c_str(),
                              job.object.c_str(), command2.c_str(), job.object2.c_str()));
    PostLogMessage(
        "USER INFORMATION: YOU SHOULD NOT CLOSE THE BLACK COMMAND WINDOW *UNLESS* YOU INTEND TO *CANCEL* THE CURRENT "
        "FTP OPERATION AND PROCEED TO THE NEXT FILE.  NOTE: UNDESIRED RESULTS MAY OCCUR.");
}

// The result of a job that has no command to run: only a job that asks for
// nothing has done it.
int ResultWithoutCommand(int action) {
    switch (action) {
        case FTP_TRANSFER:
        case FTP_MAKE_FOLDER:
        case FTP_REMOVE_FOLDER:
        case FTP_DELETE_FILE: return RESULT_FAILED;
        default: return RESULT_OK;
    }
}

// True when every text of the job can stand in the script and the client's
// command line. A line break in any text of the script would split its
// line, and is reported; a work file's path that cannot be quoted refuses
// the job silently.
bool TextsFitScript(const FtpJob& job, const SiteLogin& login) {
    const std::string* texts[] = {&job.site,        &login.user, &login.password, &job.remoteFolder,
                                  &job.localFolder, &job.object, &job.object2};
    for (const std::string* text : texts) {
        if (HasLineBreak(*text)) {
            ReportLogged(job.settings,
                         PrintfText("FTP *ERROR*: A LINE BREAK IN THE SITE, THE LOGIN OR A NAME OF THIS FTP JOB IS "
                                    "REFUSED - NOTHING WAS SENT TO THE SITE %s.",
                                    HasLineBreak(job.site) ? "" : job.site.c_str()));
            return false;
        }
    }
    return QuotableInCommand(job.scriptFile) && QuotableInCommand(job.outputFile);
}

// The script, in its fixed layout (the second command only where there is
// one).
std::string ScriptOf(const FtpJob& job, const SiteLogin& login, const std::string& command,
                     const std::string& command2) {
    return command2.empty()
               ? PrintfText("%s%s\n\n%s%s %s\n\nbinary\n\n%s\"%s\"\n\n%s\"%s\"\n\n%s\n\n%s\n\n%s\n\n", "open ",
                            job.site.c_str(), "user ", login.user.c_str(), login.password.c_str(), "cd ",
                            job.remoteFolder.c_str(), "lcd ", job.localFolder.c_str(), command.c_str(), "close ",
                            "bye\nbye\nbye")
               : PrintfText("%s%s\n\n%s%s %s\n\nbinary\n\n%s\"%s\"\n\n%s\"%s\"\n\n%s\n\n%s\n\n%s\n\n%s\n\n", "open ",
                            job.site.c_str(), "user ", login.user.c_str(), login.password.c_str(), "cd ",
                            job.remoteFolder.c_str(), "lcd ", job.localFolder.c_str(), command.c_str(),
                            command2.c_str(), "close ", "bye\nbye\nbye");
}

// The client's two work files: the script written, then the transcript
// made empty. A script that does not fit its buffer is not run at all; on
// false nothing of either is left.
bool PrepareClientFiles(const FtpJob& job, const std::string& script) {
    if (script.size() >= kScriptBufferSize) return false;
    if (!WriteScript(job.scriptFile, script)) return false;
    if (!PrepareTranscript(job.outputFile)) {
        plat::DeleteFileAt(job.scriptFile);
        return false;
    }
    return true;
}

// A transfer of more than the threshold is watched while it runs: the
// monitor gets its own thread, and the file bar shows from 0. Without a
// thread for it (a process limit) the transfer goes on without its
// progress bar. monitor stays without a thread for any other job.
void WatchTransfer(const FtpJob& job, std::thread& monitor) {
    if (job.action != FTP_TRANSFER || job.size <= kProgressThreshold) return;
    RunSettings* settings = job.settings;
    g_progressJob.settings = settings;
    g_progressJob.direction = job.direction;
    g_progressJob.size = job.size;
    g_progressJob.site = job.site;
    g_progressJob.remoteFolder = job.remoteFolder;
    g_progressJob.localFolder = job.localFolder;
    g_progressJob.fileName = job.object;
    ShutdownFlag = 0;
    if (settings) ShowFileBar(*settings, true);
    // The bar is for show: under an address-space limit it takes no room
    // that the transfer needs.
    const bool watched =
        plat::RoomForHelperThread() && plat::StartThread(monitor, [] { ProgressMonitorThread(&g_progressJobCell); });
    if (!watched && settings) ShowFileBar(*settings, false);
}

// Runs the client to its end, its output into the transcript, and gives
// its exit status. Its script goes at once, and a watched transfer's
// monitor ends before the transcript is read.
int RunClient(const FtpJob& job, bool siteIsCopy, std::thread& monitor) {
    const std::string line = PrintfText("%s %s\"%s\" > \"%s\"", "ftp", "-n -s:", job.scriptFile.c_str(),
                                        job.outputFile.c_str());
    const std::uint64_t clientEnds = plat::FtpClientRunsEnded();
    // Only a site that the run writes into may be given a file of the
    // client's own, to learn its clock.
    plat::SetFtpSiteWritable(siteIsCopy);
    const int status = RunShellCommand(line);
    plat::SetFtpSiteWritable(false);
    plat::DeleteFileAt(job.scriptFile);
    if (job.action == FTP_TRANSFER) ShutdownFlag = 1;
    if (monitor.joinable()) monitor.join();
    // The pause lets the client finish its transcript. The project's own
    // client has written and closed it when the command returns; the pause
    // stays only where the end of the client cannot be seen.
    if (plat::FtpClientRunsEnded() == clientEnds) WaitWithCancel(0, 2, 0);
    return status;
}

int RunJob(const FtpJob& job, bool walk);

// A folder not made: its parents are made first, up the path, then it is
// tried again. The result of the folder's creation.
int MakeFolderAfterParents(const FtpJob& job) {
    RunSettings* settings = job.settings;
    // What this folder's own run found; the runs above it may set the
    // flags, but a folder that stays missing is not made.
    const int created = g_remoteFolderCreated.load(), exists = g_remoteFileExists.load();
    std::string parent = job.object;
    if (GetParentPath(parent, 1) == PATH_UNCHANGED || parent.size() >= job.object.size()) {
        if (g_remoteFolderCreated.load() == 1) return RESULT_OK;
        if (settings) {
            settings->SetStatusLine(1, kMessageL);
            plat::PostWindowMessage(settings->mainWindow, WM_STATUS_CHANGED, 0, 0);
        }
        PostLogMessage(kMessageL);
        plat::MessageBox(kMessageL, plat::MbButtons::Ok);
        return RESULT_FAILED;
    }
    if (StopFlag.load() == 1) return RESULT_FAILED;
    FtpJob up = job;
    up.object = parent;
    up.resetFlags = 0;
    int result = RunJob(up, true);
    if (result == RESULT_OK) {
        FtpJob again = job;
        again.resetFlags = 0;
        // Its parents are there now: a second failure is final.
        result = RunJob(again, false);
    }
    if (result != RESULT_OK) {
        g_remoteFolderCreated = created;
        g_remoteFileExists = exists;
    }
    return result;
}

// The result of a client run that ended well, by its transcript; walk: a
// folder that was not made is made after its parents. A refused login
// makes no folder at any level.
int CheckedResult(const FtpJob& job, bool walk) {
    bool loginRefused = false, linkMet = false;
    const int result = JudgeTranscript(job, loginRefused, linkMet);
    if (linkMet) t_jobMetLink = true;
    if (job.action == FTP_MAKE_FOLDER && result == RESULT_FAILED && walk && !loginRefused && !linkMet)
        return MakeFolderAfterParents(job);
    return result;
}

// The file bar of a transfer done ends at 100 before it hides.
void EndFileBar(const FtpJob& job, int result, bool barShown) {
    RunSettings* settings = job.settings;
    if (job.action == FTP_TRANSFER && result == RESULT_OK && settings) {
        settings->progressValues[0] = 100;
        plat::PostWindowMessage(settings->mainWindow, WM_PROGRESS_CHANGED, 0, 0);
    }
    if (barShown && settings) ShowFileBar(*settings, false);
}

// One run of the client for a job; walk: a failed folder creation works up
// the path. A client that failed is its own report: its transcript is not
// read.
int RunJob(const FtpJob& job, bool walk) {
    BeginJob(job);
    const SiteLogin login = LoginOf(job);
    const std::string command = CommandOf(job.action, job.object, job.direction, false);
    const std::string command2 = CommandOf(job.action2, job.object2, job.direction, true);
    LogJob(job, command, command2);
    if (command.empty()) return ResultWithoutCommand(job.action);
    if (!TextsFitScript(job, login)) return RESULT_FAILED;
    if (!PrepareClientFiles(job, ScriptOf(job, login, command, command2))) return RESULT_FAILED;
    std::thread monitor;
    WatchTransfer(job, monitor);
    const bool barShown = monitor.joinable();
    const int status = RunClient(job, login.siteIsCopy, monitor);
    const int result = status == 0 ? CheckedResult(job, walk) : status;
    EndFileBar(job, result, barShown);
    return result;
}

}  // namespace

int RunFtpTransfer(FtpJob job) { return RunJob(job, true); }

bool FtpJobMetLink() { return t_jobMetLink; }

int RunFtpGetBeside(FtpJob job, const std::string& target, std::string& temporary, std::string& folder) {
    temporary.clear();
    folder.clear();
    std::string parent;
    if (job.object.empty() || SplitParentPath(target, &parent, 0) == PATH_HAS_NO_PARENT) return RESULT_FAILED;
    std::string made;
    for (int attempt = 0; attempt < 100 && made.empty(); ++attempt) {
        const std::string candidate = plat::TemporaryPathBeside(target);
        plat::FileException error;
        if (plat::CreateFolder(candidate, &error, true)) {
            made = candidate;
        } else if (error.osError != EEXIST) {
            break;
        }
    }
    if (made.empty()) return RESULT_FAILED;
    job.localFolder = made;
    const std::string file = made + "\\" + job.object;
    int result = RunFtpTransfer(job);
    if (result == RESULT_OK) {
        const plat::FileStatus got = plat::GetFileStatus(file);
        if (!got.exists || got.isFolder || got.isSymlink) result = RESULT_FAILED;
    }
    if (result != RESULT_OK) {
        plat::DeleteFileAt(file);
        plat::RemoveFolder(made);
        return result;
    }
    temporary = file;
    folder = made;
    return RESULT_OK;
}

void ResetFtpNestingDepth() {
    std::lock_guard<std::mutex> lock(g_slotMutex);
    g_nestingDepth = 0;
}

// A site that cannot keep times, or whose times cannot be trusted, is
// noticed anew in every run, once.
void ForgetFtpSitesOfLastRun() { plat::ForgetFtpSites(); }

void RemoveFtpWorkFilesLeftBehind(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) plat::RemoveOwnFtpWorkFile(path);
}

void ClearFtpTranscriptSlots() {
    std::lock_guard<std::mutex> lock(g_slotMutex);
    for (auto& slot : g_transcriptSlots) {
        slot.clear();
        slot.shrink_to_fit();
    }
    g_nestingDepth = 0;
}
