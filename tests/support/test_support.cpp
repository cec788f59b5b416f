/*
 * Sets up what the tests stand on: temporary folders mapped as drives C and D, a TZ guard, a
 * loop-mounted ext4 volume, file helpers, runs of the built programs as another user, and a
 * console fed through a pipe. TempDrives sets the process-wide drive map and resets it when
 * destroyed, so a test's paths and RunUnprivileged both depend on it staying alive. When the
 * process is root, RunUnprivileged drops to the given user through setpriv, chowns the drive tree
 * first if asked, and swaps built-program paths for a folder that user can reach. That folder is
 * probed once per process by a single ReachablePrograms instance, which keeps its answer.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/os/clock.h"
#include "platform/os/drives.h"
#include "platform/shell/shell.h"

extern char** environ;

namespace fs = std::filesystem;

namespace thtest {

TempDrives::TempDrives(bool withSecondDrive) {
    // mkdtemp rewrites the trailing XXXXXX in place, so tmpl becomes the new folder's path.
    std::string tmpl = (fs::temp_directory_path() / "tarvenholm-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    top_ = tmpl;
    c_ = top_ + "/c";
    fs::create_directories(c_);
    // One "LETTER=folder" pair per drive, joined by ';', e.g.
    // "C=/tmp/tarvenholm-test-ab12cd/c;D=/tmp/tarvenholm-test-ab12cd/d".
    std::string spec = "C=" + c_;
    if (withSecondDrive) {
        d_ = top_ + "/d";
        fs::create_directories(d_);
        spec += ";D=" + d_;
    }
    if (!plat::SetDriveMap(spec)) throw std::runtime_error("bad drive map " + spec);
}

TempDrives::~TempDrives() {
    // Every call here takes the error_code overload, so the destructor never throws and a failed
    // step is simply skipped.
    std::error_code ec;
    // Folders made read-only by a test must not keep the tree alive.
    for (auto it = fs::recursive_directory_iterator(top_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Only real folders regain owner rwx; symlinks are skipped because permissions() follows
        // links and would change targets outside the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(top_, ec);
    plat::ResetDriveMap();
}

// Backslashes become slashes and leading slashes are dropped, so rel never escapes to the file
// system root: Below("/t/c", "\\a\\b") gives "/t/c/a/b", and "" or "/" gives "/t/c" itself.
static std::string Below(const std::string& base, std::string rel) {
    for (auto& ch : rel)
        if (ch == '\\') ch = '/';
    while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
    return rel.empty() ? base : base + "/" + rel;
}

std::string TempDrives::OnC(const std::string& rel) const { return Below(c_, rel); }
std::string TempDrives::OnD(const std::string& rel) const { return Below(d_, rel); }

// Remembers whether TZ existed at all, so the destructor can tell an unset TZ apart from an empty
// one.
ZoneGuard::ZoneGuard() {
    if (const char* tz = std::getenv("TZ")) {
        had_ = true;
        old_ = tz;
    }
}

ZoneGuard::~ZoneGuard() {
    if (had_)
        setenv("TZ", old_.c_str(), 1);
    else
        unsetenv("TZ");
    // The reload follows every change to TZ so that plat's cached zone matches the environment
    // again.
    plat::ReloadTimeZone();
}

void ZoneGuard::Use(const char* zone) {
    setenv("TZ", zone, 1);
    plat::ReloadTimeZone();
}

// The callbacks capture r by reference and are only used during RunCommand, while r still lives.
CommandResult RunCaptured(const std::string& line) {
    CommandResult r;
    plat::CommandIo io;
    io.out = [&](std::string_view t) { r.out += t; };
    io.err = [&](std::string_view t) { r.err += t; };
    r.code = plat::RunCommand(line, io);
    return r;
}

namespace {

// Runs a program of the PATH with its output thrown away; its exit status,
// or -1 when it could not be run.
int RunQuietly(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output and errors are thrown away; standard input is inherited.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // Waiting is retried after EINTR so that a signal cannot lose the child's status.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal also gives -1, just like a program that could not be spawned.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Each failing step stores a reason in skipped_ and returns instead of throwing, and the steps
// after it are never tried.
SecondClockVolume::SecondClockVolume(const std::string& mountPoint) : mountPoint_(mountPoint) {
    if (::geteuid() != 0) {
        skipped_ = "mounting a loop device needs the superuser";
        return;
    }
    std::error_code ec;
    fs::create_directories(mountPoint_, ec);
    char image[] = "/tmp/th-second-clock-XXXXXX";
    const int fd = ::mkstemp(image);
    // 16 << 20 is a 16 MiB image, sized with ftruncate.
    if (fd < 0 || ::ftruncate(fd, 16 << 20) != 0) {
        if (fd >= 0) ::close(fd);
        skipped_ = "no image file in /tmp";
        return;
    }
    ::close(fd);
    image_ = image;
    // ext4 with 128-byte inodes keeps file times in whole seconds; -F lets mkfs work on a regular
    // file.
    if (RunQuietly({"mkfs.ext4", "-q", "-F", "-I", "128", image_}) != 0) {
        skipped_ = "mkfs.ext4 -I 128 failed (is e2fsprogs installed?)";
        return;
    }
    if (RunQuietly({"mount", "-o", "loop", image_, mountPoint_}) != 0) {
        skipped_ = "cannot mount an ext4 image through a loop device here";
        return;
    }
    // Set only after a successful mount, so the destructor unmounts only what was mounted.
    mounted_ = true;
}

SecondClockVolume::~SecondClockVolume() {
    // When a plain unmount fails, for example because the volume is busy, a lazy unmount detaches
    // it instead.
    if (mounted_ && RunQuietly({"umount", mountPoint_}) != 0) RunQuietly({"umount", "-l", mountPoint_});
    // The image is removed whenever it was created, even when mkfs or mount failed.
    if (!image_.empty()) ::unlink(image_.c_str());
}

// The flag is thread_local and the target is the thread's own id, so each thread resets its own
// nice value to 0 once; the result is ignored.
void NormalPriorityOnce() {
    static thread_local bool done = false;
    if (done) return;
    done = true;
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 0);
}

void WriteFile(const std::string& linuxPath, const std::string& bytes) {
    fs::path p(linuxPath);
    // Missing parent folders are created; an existing file is truncated.
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(linuxPath, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& linuxPath) {
    std::ifstream in(linuxPath, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool Exists(const std::string& linuxPath) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling symlink still counts as existing.
    return fs::exists(fs::symlink_status(linuxPath, ec));
}

// Keys are paths relative to root, with a trailing '/' on folders, whose value is empty; e.g.
// {"a/": "", "a/b.txt": "hi"}. Unreadable folders throw.
std::map<std::string, std::string> FileTree(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        files[fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : "")] =
            e.is_directory() ? std::string() : ReadFile(e.path().string());
    return files;
}

// Splits on '\n' and drops one '\r' before it; a final unterminated line is kept only when
// non-empty: "a\r\nb\n\n" gives {"a", "b", ""}.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n') {
            if (!cur.empty() && cur.back() == '\r') cur.pop_back();
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

namespace {

// An absolute path, so neither the check for it nor a spawn through it depends on PATH.
constexpr const char* kSetpriv = "/usr/bin/setpriv";

// lchown changes symlinks themselves rather than their targets, and sets both uid and gid to user;
// errors are ignored, and iteration stops at the first one.
void HandOver(const std::string& top, unsigned user) {
    std::error_code ec;
    ::lchown(top.c_str(), user, user);
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        ::lchown(it->path().c_str(), user, user);
}

// The built programs where an unprivileged user can run them. A checkout
// in a folder that others cannot enter (a home of mode 0700, a clone below
// mktemp -d) holds them out of that user's reach: then they are copied, once
// for the test program, into a temporary folder open to everyone.
class ReachablePrograms {
public:
    ~ReachablePrograms() {
        std::error_code ec;
        if (!copy_.empty()) fs::remove_all(copy_, ec);
    }

    // The folder to run the built programs from, or empty (why_ tells).
    const std::string& Folder(unsigned user) {
        // The answer, failure included, is computed once and kept for every later call.
        if (checked_) return folder_;
        checked_ = true;
        const std::string build = TH_BUILD_DIR;
        // As the user, with no extra groups, test -x exits 0 only if the user can reach and
        // execute the program in the build folder.
        if (RunQuietly({kSetpriv, "--reuid=" + std::to_string(user), "--regid=" + std::to_string(user),
                      "--clear-groups", "/usr/bin/test", "-x", build + "/tarvenholm"}) == 0) {
            folder_ = build;
            return folder_;
        }
        std::string tmpl = "/tmp/tarvenholm-programs-XXXXXX";
        if (!mkdtemp(tmpl.data())) {
            why_ = "the unprivileged user cannot reach " + build + ", and no copy of its programs could be made";
            return folder_;
        }
        copy_ = tmpl;
        std::error_code ec;
        // Mode 0755, so every user can list the copy and run what is in it.
        fs::permissions(copy_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec, ec);
        // Programs that were not built are skipped; a failed copy leaves folder_ empty, and copy_
        // stays set so the destructor still removes the partial copy.
        for (const char* name : {"tarvenholm", "thcmd", "thftp", "tarvenholm-gui.so"}) {
            if (!fs::exists(build + "/" + name)) continue;
            fs::copy_file(build + "/" + name, copy_ + "/" + name, ec);
            if (ec) {
                why_ = "the unprivileged user cannot reach " + build + ", and copying its programs failed: " +
                       ec.message();
                return folder_;
            }
        }
        folder_ = copy_;
        return folder_;
    }
    const std::string& Why() const { return why_; }

private:
    bool checked_ = false;
    std::string folder_, copy_, why_;
};

ReachablePrograms& Reachable() {
    // Built on first use; its destructor at exit removes the copy, if one was made.
    static ReachablePrograms programs;
    return programs;
}

}  // namespace

// Empty means a run is possible: a non-root process runs the programs as itself, and root needs
// setpriv plus a folder the user can reach.
std::string WhyNoUnprivilegedRun() {
    if (::geteuid() != 0) return std::string();
    if (::access(kSetpriv, X_OK) != 0) return "permissions do not bind the superuser, and setpriv is missing";
    if (Reachable().Folder(kUnprivilegedUser).empty()) return Reachable().Why();
    return std::string();
}

void HandOverDrives(const TempDrives& drives, unsigned user) {
    // Only root can give files to another user; otherwise nothing changes.
    if (::geteuid() == 0) HandOver(drives.Top(), user);
}

ProgramResult RunUnprivileged(const TempDrives& drives, const std::vector<std::string>& argv,
                              const std::vector<std::string>& extraEnv, bool handOver, unsigned user,
                              int boundSeconds) {
    ProgramResult result;
    const bool root = ::geteuid() == 0;
    if (root && handOver) HandOver(drives.Top(), user);
    std::vector<std::string> args;
    if (root) args = {kSetpriv, "--reuid=" + std::to_string(user), "--regid=" + std::to_string(user),
                      "--clear-groups"};
    // The built programs are run from where the user can reach them.
    const std::string build = std::string(TH_BUILD_DIR) + "/";
    for (const std::string& arg : argv) {
        // With a copy, "<TH_BUILD_DIR>/thcmd" becomes "<copy>/thcmd"; when the build folder is
        // reachable, Folder returns that folder, so the path stays the same.
        if (root && arg.rfind(build, 0) == 0 && !Reachable().Folder(user).empty())
            args.push_back(Reachable().Folder(user) + "/" + arg.substr(build.size()));
        else
            args.push_back(arg);
    }
    // An entry given by the caller takes the place of the one made here and
    // of the one this process has.
    auto given = [&](const std::string& entry) {
        // The key keeps its '=', so "HOME=" does not match "HOMEDIR="; an entry with no '=' gives
        // an empty key, which matches any caller entry.
        const std::string key = entry.substr(0, entry.find('=') + 1);
        for (const auto& mine : extraEnv)
            if (mine.rfind(key, 0) == 0) return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Inherited TARVENHOLM_*, HOME and DISPLAY entries are dropped, so the child sees only the
        // values set below or given by the caller.
        if (entry.rfind("TARVENHOLM_", 0) != 0 && entry.rfind("HOME=", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 &&
            !given(entry))
            env.push_back(entry);
    }
    auto add = [&](const std::string& entry) {
        if (!given(entry)) env.push_back(entry);
    };
    add("TARVENHOLM_DRIVES=C=" + drives.C() + (drives.D().empty() ? "" : ";D=" + drives.D()));
    add("TARVENHOLM_UI=console");
    add("HOME=" + drives.C());
    // The caller's entries go last and, through given(), have no duplicate before them.
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    // The pointers point into the strings themselves, so args and env must not change until the
    // spawn.
    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (auto& t : texts) out.push_back(t.data());
        out.push_back(nullptr);
        return out;
    };
    auto argp = pointers(args);
    auto envp = pointers(env);

    // Temporary files rather than pipes, so a child that writes a lot never blocks on a full pipe
    // while this process waits.
    char outName[] = "/tmp/tarvenholm-run-out-XXXXXX";
    char errName[] = "/tmp/tarvenholm-run-err-XXXXXX";
    const int outFd = ::mkstemp(outName);
    const int errFd = ::mkstemp(errName);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    // The child starts in the folder of drive C, which is also its HOME.
    posix_spawn_file_actions_addchdir_np(&actions, drives.C().c_str());
    pid_t pid = -1;
    // Without the PATH search, args[0] must be a path; as root it is setpriv's absolute path.
    const int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outFd);
    ::close(errFd);
    if (spawned == 0) {
        int status = 0;
        pid_t done = 0;
        // Polls every 20 ms; once the deadline passes the child is killed with SIGKILL and reaped,
        // giving code 128 + 9 = 137.
        if (boundSeconds > 0) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds);
            while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (done == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
        } else {
            done = ::waitpid(pid, &status, 0);
        }
        // Like a shell, a signal gives 128 plus its number; when spawning or waiting fails, code
        // keeps ProgramResult's default.
        if (done == pid) result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    result.out = ReadFile(outName);
    result.err = ReadFile(errName);
    ::unlink(outName);
    ::unlink(errName);
    return result;
}

// Tests type into the write end of in_; the ui reads the other end and writes to a temporary file
// that Output rereads.
ConsoleRig::ConsoleRig() {
    if (::pipe(in_) != 0) throw std::runtime_error("pipe failed");
    char name[] = "/tmp/tarvenholm-console-XXXXXX";
    out_ = ::mkstemp(name);
    if (out_ < 0) throw std::runtime_error("mkstemp failed");
    outPath_ = name;
    ui = std::make_unique<plat::ConsoleUi>(in_[0], out_);
}

ConsoleRig::~ConsoleRig() {
    // The ui goes first, before the descriptors it uses are closed.
    ui.reset();
    // Closing the write end gives the ui end of file.
    CloseInput();
    ::close(in_[0]);
    ::close(out_);
    ::unlink(outPath_.c_str());
}

void ConsoleRig::Type(const std::string& text) {
    // A short write throws; a full pipe blocks the test until the ui reads.
    if (::write(in_[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("typing into the console failed");
}

void ConsoleRig::CloseInput() {
    if (in_[1] >= 0) ::close(in_[1]);
    // -1 marks the end as closed, so the destructor after an explicit CloseInput does not close it
    // twice.
    in_[1] = -1;
}

std::string ConsoleRig::Output() const { return ReadFile(outPath_); }

// Busy-waits with no timeout, rereading the whole file each time, so text that never appears holds
// the test forever.
void ConsoleRig::AwaitOutput(const std::string& text) const {
    while (Output().find(text) == std::string::npos) std::this_thread::yield();
}

std::size_t ConsoleRig::Count(const std::string& text) const {
    const std::string out = Output();
    std::size_t n = 0;
    // Searching again from at + 1 counts overlapping matches: "aa" occurs twice in "aaa".
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
}

}  // namespace thtest
