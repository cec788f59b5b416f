#include "support/case_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace thtest {
namespace {

std::string ReadAll(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

std::vector<int> AllPids() {
    std::vector<int> pids;
    DIR* dir = ::opendir("/proc");
    if (!dir) return pids;
    while (const dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (end && *end == '\0' && pid > 0) pids.push_back(static_cast<int>(pid));
    }
    ::closedir(dir);
    return pids;
}

// What /proc/PID/stat tells of a process: its state, parent and start.
struct Stat {
    bool there = false;
    char state = '?';
    int parent = 0;
    unsigned long long startTicks = 0;
};

Stat StatOf(int pid) {
    Stat s;
    const std::string text = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    // "PID (NAME) STATE PPID ..." where NAME may hold blanks and brackets.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return s;
    s.there = true;
    s.state = text[close + 2];
    const char* at = text.c_str() + close + 3;
    // Fields 4 (the parent) to 22 (the start time), after the state.
    for (int field = 4; field <= 22 && at && *at; ++field) {
        char* end = nullptr;
        const unsigned long long value = std::strtoull(at, &end, 10);
        if (field == 4) s.parent = static_cast<int>(value);
        if (field == 22) s.startTicks = value;
        at = end;
    }
    return s;
}

unsigned long long TicksSinceBoot() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const long hz = ::sysconf(_SC_CLK_TCK);
    return static_cast<unsigned long long>(now.tv_sec) * static_cast<unsigned long long>(hz) +
           static_cast<unsigned long long>(now.tv_nsec) / (1000000000ULL / static_cast<unsigned long long>(hz));
}

enum class Environment { Tagged, Other, Empty };

Environment EnvironmentOf(int pid, const std::string& tag) {
    const std::string env = ReadAll("/proc/" + std::to_string(pid) + "/environ");
    if (env.empty()) return Environment::Empty;
    // The entries, each ended by a NUL byte.
    return ('\0' + env + '\0').find('\0' + tag + '\0') != std::string::npos ? Environment::Tagged
                                                                               : Environment::Other;
}

// True once a process has gone (reaped here when it is a child of this
// process); a zombie of another parent still holds its place until that
// parent reaps it.
bool Gone(int pid) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    if (done == 0) return false;
    return !StatOf(pid).there;
}

}  // namespace

CaseProcesses::CaseProcesses() {
    static std::atomic<unsigned> count{0};
    tag_ = "THTEST_CASE=" + std::to_string(::getpid()) + "-" + std::to_string(++count) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    startTicks_ = TicksSinceBoot();
    ::prctl(PR_GET_CHILD_SUBREAPER, &wasAdopting_);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

CaseProcesses::~CaseProcesses() {
    std::string stayed;
    EndAll(&stayed);
    ::prctl(PR_SET_CHILD_SUBREAPER, wasAdopting_);
    if (!stayed.empty()) ADD_FAILURE() << "processes of the case stayed after they were ended:" << stayed;
}

std::vector<std::string> CaseProcesses::Tagged(std::vector<std::string> env) const {
    env.push_back(tag_);
    return env;
}

std::vector<int> CaseProcesses::EndAll(std::string* stayed) {
    std::vector<int> ended;
    const int self = ::getpid();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        // The live processes with the tag; and the orphans adopted here that
        // have ended (a zombie has no environment left to tell its tag) and
        // began after this object: dead, but holding their place until
        // reaped.
        // A child of this process in the middle of its exec shows no
        // environment yet: looked at again once its exec is done.
        std::vector<int> found;
        bool unsettled = false;
        for (const int pid : AllPids()) {
            if (pid == self) continue;
            const Environment env = EnvironmentOf(pid, tag_);
            if (env == Environment::Tagged) {
                found.push_back(pid);
                continue;
            }
            const Stat s = StatOf(pid);
            if (!s.there || s.parent != self || s.startTicks < startTicks_) continue;
            if (s.state == 'Z')
                found.push_back(pid);
            else if (env == Environment::Empty)
                unsettled = true;
        }
        if (found.empty() && unsettled && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (found.empty()) break;
        for (const int pid : found) {
            ::kill(pid, SIGKILL);
            if (std::find(ended.begin(), ended.end(), pid) == ended.end()) ended.push_back(pid);
        }
        // Each waited for; the children of one that ends come here and are
        // found by the next round.
        std::vector<int> left = found;
        while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
            std::erase_if(left, Gone);
            if (!left.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!left.empty()) {
            if (stayed)
                for (const int pid : left) *stayed += " " + std::to_string(pid);
            break;
        }
    }
    return ended;
}

std::string ProcessesOfUser(unsigned uid) {
    std::string text;
    for (const int pid : AllPids()) {
        const std::string status = ReadAll("/proc/" + std::to_string(pid) + "/status");
        // "Uid:\tREAL\tEFFECTIVE...": a limit of processes counts the real one.
        const std::size_t at = status.find("\nUid:\t");
        if (at == std::string::npos || std::strtoul(status.c_str() + at + 6, nullptr, 10) != uid) continue;
        const Stat s = StatOf(pid);
        std::string name = ReadAll("/proc/" + std::to_string(pid) + "/cmdline");
        std::replace(name.begin(), name.end(), '\0', ' ');
        text += "  " + std::to_string(pid) + " " + s.state + " " + name + "\n";
    }
    return text.empty() ? "  none\n" : text;
}

ExclusiveUser::ExclusiveUser(unsigned uid, int boundSeconds) {
    const std::string path = "/tmp/tarvenholm-tests-user-" + std::to_string(uid) + ".lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        why_ = "the lock file " + path + " cannot be opened: " + std::strerror(errno);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds);
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            why_ = "the lock file " + path + " cannot be locked: " + std::strerror(errno);
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            why_ = "another run of the tests held the user " + std::to_string(uid) + " (" + path + ") for " +
                   std::to_string(boundSeconds) + " s";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

ExclusiveUser::~ExclusiveUser() {
    if (fd_ >= 0) ::close(fd_);  // and with it the lock
}

}  // namespace thtest
