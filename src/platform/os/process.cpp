#include "platform/os/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/os/lines.h"
#include "platform/os/threads.h"

extern char** environ;

namespace plat {
namespace {

// The registry lives as long as the process: the reaper threads may still
// touch it while the program ends, after static objects are gone.
struct Registry {
    std::mutex mutex;
    std::condition_variable ended;
    // Running programs by pid. A program leaves the table before it is
    // reaped, so a pid in the table is never one handed out again.
    std::map<int, StartedProcess> running;
    // Exit statuses of reaped programs, for WaitForStartedProgram.
    std::map<int, int> finished;
    // Running programs that no reaper thread waits for (the system gave
    // none): whoever looks at the table next reaps those that have ended.
    std::set<int> unwatched;
    // How each running program was started, and whether this program has
    // asked it to end.
    struct Started {
        WindowProgram how;
        std::chrono::steady_clock::time_point at;
        bool endAsked = false;
    };
    std::map<int, Started> how;
    // Programs that handed their file on (TakeProgramsThatHandedOn).
    std::vector<StartedProcess> handedOn;
};

// A program that ends by itself, well, within this time of its start has
// handed its file on rather than shown it: a window of its own stays at
// least as long as it takes to be seen.
constexpr auto kHandOverTime = std::chrono::seconds(10);

Registry& Reg() {
    static Registry* registry = new Registry;
    return *registry;
}

int StatusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

bool SameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool BeginsNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && SameNoCase(text.substr(0, prefix.size()), prefix);
}

// Spawns argv with a clean signal state: the child gets an empty signal mask
// and the default action for every signal this process may have changed.
// How a spawned program's descriptors and group are set: its own process
// group, standard input and error from /dev/null, and standard output into
// the descriptor given (-1: /dev/null), or everything inherited.
struct SpawnIo {
    bool ownGroup = false;
    bool quiet = false;
    int output = -1;
};

int Spawn(const std::string& path, const std::vector<std::string>& argv,
          const std::vector<std::string>& extraEnv = {}, const SpawnIo& io = {}) {
    if (argv.empty()) {
        errno = EINVAL;
        return -1;
    }
    // The child's environment: this one's, and the entries given (for the
    // child only), which take the place of any of the same name.
    std::vector<std::string> envTexts;
    std::vector<char*> env;
    if (!extraEnv.empty()) {
        for (char** e = environ; *e; ++e) {
            const std::string_view entry = *e;
            bool replaced = false;
            for (const auto& given : extraEnv)
                if (entry.substr(0, entry.find('=') + 1) == std::string_view(given).substr(0, given.find('=') + 1))
                    replaced = true;
            if (!replaced) env.push_back(*e);
        }
        envTexts = extraEnv;
        for (auto& t : envTexts) env.push_back(t.data());
        env.push_back(nullptr);
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawnattr_t attr;
    if (const int failed = posix_spawnattr_init(&attr); failed != 0) {
        errno = failed;
        return -1;
    }
    sigset_t empty, all;
    sigemptyset(&empty);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (io.ownGroup) {
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);
    posix_spawn_file_actions_t actions;
    const bool redirected = io.quiet && posix_spawn_file_actions_init(&actions) == 0;
    if (redirected) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (io.output >= 0)
            posix_spawn_file_actions_adddup2(&actions, io.output, 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), redirected ? &actions : nullptr, &attr, args.data(),
                         env.empty() ? environ : env.data());
    // The copies of secrets handed to the child are not kept.
    for (auto& t : envTexts) std::fill(t.begin(), t.end(), '\0');
    if (redirected) posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) errno = rc;
    return rc == 0 ? static_cast<int>(pid) : -1;
}

std::string ResolveProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    auto found = FindProgramOnPath(name);
    return found ? *found : std::string();
}

// Takes an ended program out of the table; one that handed its file on
// (result: its exit status) is noted. With the mutex held.
void RecordEnd(Registry& reg, int pid, int result) {
    const auto process = reg.running.find(pid);
    const auto how = reg.how.find(pid);
    if (process != reg.running.end() && how != reg.how.end() && how->second.how.watchHandOver &&
        !how->second.endAsked && result == 0 && std::chrono::steady_clock::now() - how->second.at < kHandOverTime)
        reg.handedOn.push_back(process->second);
    if (process != reg.running.end()) reg.running.erase(process);
    if (how != reg.how.end()) reg.how.erase(how);
}

// Waits for the program to end without reaping it, takes it out of the
// table, and only then reaps it.
void Reap(int pid) {
    siginfo_t info{};
    int rc;
    do {
        rc = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    } while (rc != 0 && errno == EINTR);
    const int early = rc == 0 && info.si_code == CLD_EXITED ? info.si_status : -1;
    {
        std::lock_guard<std::mutex> lock(Reg().mutex);
        // Out of the table before the pid can be handed out again.
        RecordEnd(Reg(), pid, early);
    }
    int status = 0;
    int result = -1;
    pid_t got;
    do {
        got = waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got == pid) result = StatusOf(status);
    {
        std::lock_guard<std::mutex> lock(Reg().mutex);
        Reg().finished[pid] = result;
    }
    Reg().ended.notify_all();
}

// Reaps the unwatched programs that have ended; with the mutex held.
void ReapEndedUnwatched(Registry& reg) {
    for (auto it = reg.unwatched.begin(); it != reg.unwatched.end();) {
        int status = 0;
        const pid_t got = waitpid(*it, &status, WNOHANG);
        if (got == 0 || (got < 0 && errno == EINTR)) {
            ++it;
            continue;
        }
        const int result = got == *it ? StatusOf(status) : -1;
        RecordEnd(reg, *it, result);
        reg.finished[*it] = result;
        it = reg.unwatched.erase(it);
    }
}

}  // namespace

int StartProgram(const std::vector<std::string>& argv, const std::string& image,
                 const std::vector<std::string>& titles, const std::vector<std::string>& childEnv,
                 const WindowProgram& how) {
    if (argv.empty()) {
        errno = EINVAL;
        return -1;
    }
    std::lock_guard<std::mutex> lock(Reg().mutex);
    int pid = Spawn(argv[0], argv, childEnv, SpawnIo{how.ownGroup, how.quiet, -1});
    if (pid < 0) return -1;
    Reg().finished.erase(pid);
    Reg().running[pid] = StartedProcess{pid, image, titles, argv[0]};
    Reg().how[pid] = Registry::Started{how, std::chrono::steady_clock::now(), false};
    std::thread reaper;
    if (StartThread(reaper, [pid] { Reap(pid); }))
        reaper.detach();
    else
        Reg().unwatched.insert(pid);
    return pid;
}

int RunProgramAndWait(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    std::string path = ResolveProgram(argv[0]);
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    int pid = Spawn(path, argv);
    if (pid < 0) return -1;
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    return got == pid ? StatusOf(status) : -1;
}

int EndStartedPrograms(const std::string& image, const std::string& titlePrefix, bool force,
                       bool exactTitle) {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    ReapEndedUnwatched(Reg());
    int ended = 0;
    for (const auto& [pid, p] : Reg().running) {
        if (!SameNoCase(p.image, image)) continue;
        if (!titlePrefix.empty() || exactTitle) {
            bool titled = false;
            for (const auto& t : p.titles)
                if (exactTitle ? SameNoCase(t, titlePrefix) : BeginsNoCase(t, titlePrefix)) titled = true;
            if (!titled) continue;
        }
        const auto how = Reg().how.find(pid);
        const bool group = how != Reg().how.end() && how->second.how.ownGroup;
        if (how != Reg().how.end()) how->second.endAsked = true;
        // The group's members with it; a group whose leader alone is left
        // (or has gone) still has it.
        const int signal = force ? SIGKILL : SIGTERM;
        if ((group && kill(-pid, signal) == 0) || kill(pid, signal) == 0) ++ended;
    }
    return ended;
}

std::vector<StartedProcess> TakeProgramsThatHandedOn() {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    ReapEndedUnwatched(Reg());
    std::vector<StartedProcess> out;
    out.swap(Reg().handedOn);
    return out;
}

std::optional<std::string> ProgramOutput(const std::vector<std::string>& argv, int seconds, std::size_t maxBytes) {
    if (argv.empty()) return std::nullopt;
    const std::string path = ResolveProgram(argv[0]);
    if (path.empty()) return std::nullopt;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    const int pid = Spawn(path, argv, {}, SpawnIo{false, true, out[1]});
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    std::string text;
    bool inTime = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            inTime = false;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (text.size() < maxBytes) text.append(buf, std::min(static_cast<std::size_t>(n), maxBytes - text.size()));
    }
    ::close(out[0]);
    if (!inTime) ::kill(pid, SIGKILL);
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (!inTime || got != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

int WaitForStartedProgram(int pid) {
    std::unique_lock<std::mutex> lock(Reg().mutex);
    if (!Reg().running.count(pid) && !Reg().finished.count(pid)) return -1;
    if (Reg().unwatched.erase(pid) != 0) {
        // No reaper waits for it: this thread does.
        lock.unlock();
        Reap(pid);
        lock.lock();
    }
    Reg().ended.wait(lock, [&] { return Reg().finished.count(pid) != 0; });
    return Reg().finished[pid];
}

std::vector<StartedProcess> StartedPrograms() {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    ReapEndedUnwatched(Reg());
    std::vector<StartedProcess> out;
    for (const auto& entry : Reg().running) out.push_back(entry.second);
    return out;
}

std::optional<std::string> FindProgramOnPath(const std::string& name) {
    auto runnable = [](const std::string& path) {
        struct stat st{};
        return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
    };
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string::npos) {
        if (runnable(name)) return name;
        return std::nullopt;
    }
    const char* env = std::getenv("PATH");
    std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find(':', i);
        if (j == std::string::npos) j = path.size();
        std::string folder = path.substr(i, j - i);
        i = j + 1;
        // An empty entry would mean the current folder: never searched.
        if (folder.empty() || folder[0] != '/') continue;
        std::string candidate = folder + "/" + name;
        if (runnable(candidate)) return candidate;
    }
    return std::nullopt;
}

std::string ExecutableFolder() {
    std::string buf(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0) return ".";
    buf.resize(static_cast<std::size_t>(n));
    auto slash = buf.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return buf.substr(0, slash);
}

}  // namespace plat

namespace plat {

bool IsSecretOption(std::string_view arg) {
    for (const char* key : kSecretOptionKeys)
        if (arg == key) return true;
    return false;
}

std::string SecretOptionsEntry(std::vector<std::string>& argv) {
    std::string handed;
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i > 0 && IsSecretOption(argv[i]) && i + 1 < argv.size() && argv[i + 1].find('\n') == std::string::npos) {
            handed += argv[i] + '\n' + argv[i + 1] + '\n';
            std::fill(argv[i + 1].begin(), argv[i + 1].end(), '\0');
            ++i;
            continue;
        }
        kept.push_back(std::move(argv[i]));
    }
    argv = std::move(kept);
    return handed.empty() ? std::string() : std::string(kSecretOptionsVariable) + "=" + handed;
}

std::vector<std::string> TakeSecretOptions() {
    std::vector<std::string> options;
    char* value = std::getenv(kSecretOptionsVariable);
    if (value == nullptr) return options;
    std::string text = value;
    // The entry as the process received it is emptied where it stands
    // (what /proc shows of the environment), then taken out.
    std::memset(value, 0, text.size());
    ::unsetenv(kSecretOptionsVariable);
    // Each option and each value stands on a line of its own, ended by '\n'.
    ForEachLine(text, [&options](std::string_view line, bool ended) {
        if (ended) options.emplace_back(line);
    });
    std::fill(text.begin(), text.end(), '\0');
    return options;
}

void WipeSecretArguments(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (!IsSecretOption(argv[i])) continue;
        std::memset(argv[i + 1], 0, std::strlen(argv[i + 1]));
        ++i;
    }
}

}  // namespace plat
