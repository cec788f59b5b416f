#include "support/ftp_server.h"

#include <arpa/inet.h>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace thtest {
namespace {

// Debian's own interpreter carries python3-pyftpdlib; another python3 on
// PATH may not.
std::string Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// Both unpacked from their packages by scripts/install-deps --tests, which
// installs no FTP service; vsftpd's PAM service is the package's own under a
// name of the tests' own.
constexpr const char* kVsftpd = "/opt/tarvenholm-tests/vsftpd/usr/sbin/vsftpd";
constexpr const char* kVsftpdPamService = "tarvenholm-tests-vsftpd";
constexpr const char* kPureFtpd = "/opt/tarvenholm-tests/pure-ftpd/usr/sbin/pure-ftpd";
constexpr const char* kProFtpd = "/opt/tarvenholm-tests/proftpd/usr/sbin/proftpd";

const char* ProgramOf(StockFtpServer::Daemon daemon) {
    switch (daemon) {
        case StockFtpServer::Daemon::Vsftpd: return kVsftpd;
        case StockFtpServer::Daemon::PureFtpd: return kPureFtpd;
        case StockFtpServer::Daemon::ProFtpd: return kProFtpd;
    }
    return kVsftpd;
}

const char* NameOf(StockFtpServer::Daemon daemon) {
    switch (daemon) {
        case StockFtpServer::Daemon::Vsftpd: return "vsftpd";
        case StockFtpServer::Daemon::PureFtpd: return "pure-ftpd";
        case StockFtpServer::Daemon::ProFtpd: return "proftpd";
    }
    return "vsftpd";
}

// The environment of a daemon: the test's own, with TZ set where asked.
std::vector<std::string> DaemonEnvironment(const std::string& zone) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (zone.empty() || std::string(*e).rfind("TZ=", 0) != 0) env.emplace_back(*e);
    if (!zone.empty()) env.push_back("TZ=" + zone);
    return env;
}

// Runs a program to its end (its output dropped, its input from a file
// where given); its exit status, -1 when it could not run.
int RunProgram(const std::vector<std::string>& argv, const std::string& input = std::string()) {
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A program that edits the user database may find it locked by another
// test's: it is tried again for a while.
bool RunUntilDone(const std::vector<std::string>& argv, const std::string& input = std::string()) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (RunProgram(argv, input) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string RandomHex(std::size_t bytes) {
    std::ifstream in("/dev/urandom", std::ios::binary);
    std::string out;
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes; ++i) {
        const int c = in.get();
        out += kHex[(c >> 4) & 15];
        out += kHex[c & 15];
    }
    return out;
}

// A port on 127.0.0.1 that is free now.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

bool Answers(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// Whether the process pid holds the socket that listens on 127.0.0.1:port:
// a port found free can be taken by another test's daemon before this one
// binds it, and that one would answer in its place.
bool ListensOn(pid_t pid, int port) {
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", static_cast<unsigned>(port));
    std::ifstream table("/proc/net/tcp");
    std::string line, inode;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, node;
        if (!(fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> node))
            continue;
        if (address == local && state == "0A") inode = node;  // 0A: listening
    }
    if (inode.empty()) return false;
    const std::string socket = "socket:[" + inode + "]";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code linkError;
        if (fs::read_symlink(e.path(), linkError).string() == socket) return true;
    }
    return false;
}

}  // namespace

FtpServer::FtpServer() : FtpServer(Options()) {}

FtpServer::FtpServer(const Options& options) : options_(options) {
    std::string tmpl = (fs::temp_directory_path() / "tarvenholm-ftp-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    top_ = tmpl;
    root_ = top_ + "/root";
    fs::create_directories(root_);
    const std::string portFile = top_ + "/port";
    std::vector<std::string> argv = {Python(),
                                     std::string(TH_SOURCE_DIR) + "/tests/support/ftp_server.py",
                                     root_,
                                     options_.user,
                                     options_.password,
                                     portFile,
                                     std::to_string(options_.holdAfter),
                                     options_.mlsd ? "1" : "0",
                                     options_.flags};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    pid_ = pid;
    // The server writes its port once it listens.
    for (int i = 0; i < 1000 && port_ == 0; ++i) {
        std::ifstream in(portFile);
        if (in >> port_) break;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("the FTP server ended at its start (is python3-pyftpdlib installed?)");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (port_ == 0) throw std::runtime_error("the FTP server did not start");
}

FtpServer::~FtpServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    fs::remove_all(top_, ec);
}

std::string FtpServer::OnRoot(const std::string& rel) const {
    std::string r = rel;
    for (auto& c : r)
        if (c == '\\') c = '/';
    while (!r.empty() && r.front() == '/') r.erase(0, 1);
    return r.empty() ? root_ : root_ + "/" + r;
}

int FtpServer::Logins() const {
    std::ifstream in(top_ + "/port.logins");
    int count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    return count;
}

void FtpServer::ReleaseHeld() const {
    std::ofstream(top_ + "/port.release.new") << "go\n";
    std::error_code ec;
    fs::rename(top_ + "/port.release.new", top_ + "/port.release", ec);
}

std::string StockFtpServer::Unavailable(Daemon daemon) {
    const bool vsftpd = daemon == Daemon::Vsftpd;
    const std::string name = NameOf(daemon);
    if (access(ProgramOf(daemon), X_OK) != 0)
        return name + " is not unpacked (scripts/install-deps --tests unpacks it): only the lenient server's "
                      "emulation of its habits runs";
    if (geteuid() != 0)
        return name + "'s tests make a local user for its logins, which needs root: only the lenient server's "
                      "emulation of its habits runs";
    if (vsftpd && access((std::string("/etc/pam.d/") + kVsftpdPamService).c_str(), R_OK) != 0)
        return std::string("vsftpd's PAM service (/etc/pam.d/") + kVsftpdPamService +
               ") is missing (scripts/install-deps --tests installs it)";
    return std::string();
}

StockFtpServer::StockFtpServer() : StockFtpServer(Options()) {}

StockFtpServer::StockFtpServer(const Options& options) : options_(options) {
    const std::string why = Unavailable(options.daemon);
    if (!why.empty()) throw std::runtime_error(why);
    // Under /tmp, which every user reaches, whatever TMPDIR or the
    // checkout's folder allows.
    std::string tmpl = "/tmp/tarvenholm-vsftpd-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    top_ = tmpl;
    chmod(top_.c_str(), 0755);
    root_ = top_ + "/root";
    fs::create_directories(root_);
    fs::create_directories(top_ + "/empty");
    static std::atomic<int> made{0};
    user_ = "thftp" + std::to_string(getpid()) + "n" + std::to_string(made++);
    password_ = RandomHex(12);
    auto fail = [this](const std::string& what) {
        Stop();
        throw std::runtime_error(what);
    };
    if (!RunUntilDone({"/usr/sbin/useradd", "-M", "-N", "-s", "/bin/sh", "-d", root_, user_}))
        fail("useradd failed for vsftpd's test user");
    userMade_ = true;
    {
        const std::string input = top_ + "/login";
        const int fd = ::open(input.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const std::string line = user_ + ":" + password_ + "\n";
        const bool written = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        if (fd >= 0) ::close(fd);
        const bool set = written && RunUntilDone({"/usr/sbin/chpasswd"}, input);
        fs::remove(input);
        if (!set) fail("chpasswd failed for vsftpd's test user");
    }
    Hand();
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
        const int port = FreePort();
        if (port != 0 && Start(port)) port_ = port;
    }
    if (port_ == 0) fail("the daemon did not start: " + DaemonLog());
}

std::string StockFtpServer::DaemonLog() const {
    std::ifstream in(top_ + "/daemon.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool StockFtpServer::Start(int port) {
    std::vector<std::string> argv;
    if (options_.daemon == Daemon::Vsftpd) {
        const std::string config = top_ + "/vsftpd.conf";
        {
            std::ofstream out(config, std::ios::trunc);
            out << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port
                << "\nbackground=NO\nanonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\n"
                   "pasv_enable=YES\npasv_address=127.0.0.1\nport_enable=NO\npam_service_name="
                << kVsftpdPamService << "\nsecure_chroot_dir="
                << top_ << "/empty\nlocal_root=" << root_ << "\nmdtm_write=" << (options_.mdtmWrite ? "YES" : "NO")
                << "\nuse_localtime=" << (options_.useLocaltime ? "YES" : "NO")
                << "\nxferlog_enable=NO\nseccomp_sandbox=NO\n";
        }
        chmod(config.c_str(), 0600);
        argv = {kVsftpd, config};
    } else if (options_.daemon == Daemon::PureFtpd) {
        // System users (-l unix) logging in to their home folder, no
        // anonymous login, no name lookups, names that begin with '.'
        // shown (-D): they are items like any other here.
        argv = {kPureFtpd, "-S", "127.0.0.1," + std::to_string(port), "-l", "unix", "-E", "-H", "-D",
                "-P", "127.0.0.1"};
    } else {
        // proftpd in the foreground (-n) on a config of the test's own:
        // no /etc config, no PAM (the system's password file), its run
        // files in the test's folder, passive data connections on the
        // loopback address it is bound to, the user in its home folder.
        const std::string config = top_ + "/proftpd.conf";
        {
            std::ofstream out(config, std::ios::trunc);
            out << "ServerType standalone\nServerName \"tarvenholm tests\"\nDefaultServer on\n"
                   "DefaultAddress 127.0.0.1\nSocketBindTight on\nUseIPv6 off\nPort "
                << port
                << "\nMasqueradeAddress 127.0.0.1\nUser nobody\nGroup nogroup\nPidFile " << top_
                << "/proftpd.pid\nScoreboardFile " << top_ << "/proftpd.scoreboard\nDelayTable none\n"
                   "WtmpLog off\nUseReverseDNS off\nAuthPAM off\nAuthOrder mod_auth_unix.c\n"
                   "RequireValidShell off\nAllowOverwrite on\nUmask 022\nTransferLog none\nSystemLog "
                << top_ << "/daemon.log\nMaxInstances 100\n";
        }
        chmod(config.c_str(), 0600);
        argv = {kProFtpd, "-n", "-q", "-c", config};
    }
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env = DaemonEnvironment(options_.zone);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = top_ + "/daemon.log";
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) return false;
    pid_ = pid;
    for (int i = 0; i < 2000; ++i) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;  // the port was taken meanwhile, most likely
            return false;
        }
        if (Answers(port)) {
            // Another daemon that took the port meanwhile is not this
            // one: this one is ended and another port tried.
            if (ListensOn(pid_, port)) return true;
            kill(-pid_, SIGTERM);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EndDaemon();
    return false;
}

bool StockFtpServer::Up() {
    if (pid_ > 0) return true;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (Start(port_)) return true;
        // The port of the sessions just ended may still be held a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

StockFtpServer::~StockFtpServer() { Stop(); }

// The state letter and the parent of a process from /proc, false when it
// is gone.
bool ProcessStat(pid_t pid, char& state, pid_t& parent) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(text.substr(close + 1));
    long ppid = 0;
    if (!(fields >> state >> ppid)) return false;
    parent = static_cast<pid_t>(ppid);
    return true;
}

// Still running: neither gone nor a zombie (whose files are closed).
bool Running(pid_t pid) {
    char state = 0;
    pid_t parent = 0;
    return ProcessStat(pid, state, parent) && state != 'Z' && state != 'X';
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        char state = 0;
        pid_t parent = 0;
        if (ProcessStat(std::stoi(name), state, parent) && parent == pid) children.push_back(std::stoi(name));
    }
    return children;
}

// The processes of a user: the sessions of the daemon made for that user
// alone, which stay while a client keeps its connection open.
std::vector<pid_t> ProcessesOf(uid_t uid) {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat st{};
        if (::stat(e.path().c_str(), &st) == 0 && st.st_uid == uid) pids.push_back(std::stoi(name));
    }
    return pids;
}

void StockFtpServer::Down() {
    if (pid_ <= 0) return;
    // Every process of the daemon (its sessions too, a privileged parent
    // that would say "500 OOPS: child died" among them) is stopped before
    // any is killed: none is left to say a word on a connection.
    std::vector<pid_t> all = {pid_};
    for (std::size_t i = 0; i < all.size(); ++i)
        for (pid_t child : ChildrenOf(all[i])) all.push_back(child);
    if (userMade_)
        if (const passwd* pw = getpwnam(user_.c_str()))
            for (pid_t session : ProcessesOf(pw->pw_uid))
                if (std::find(all.begin(), all.end(), session) == all.end()) all.push_back(session);
    for (pid_t p : all) kill(p, SIGSTOP);
    for (pid_t p : all) kill(p, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // Their connections are closed once they have ended.
    for (int i = 0; i < 1000; ++i) {
        if (std::none_of(all.begin(), all.end(), [](pid_t p) { return Running(p); })) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void StockFtpServer::EndDaemon() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        // The sessions it forked stand in its process group, and those that
        // run as its user (a client may keep one open) are ended by their
        // ids.
        kill(-pid_, SIGTERM);
        pid_ = -1;
    }
    EndSessions();
}

void StockFtpServer::EndSessions() const {
    if (userMade_)
        if (const passwd* pw = getpwnam(user_.c_str()))
            for (pid_t session : ProcessesOf(pw->pw_uid)) kill(session, SIGKILL);
}

void StockFtpServer::Stop() {
    EndDaemon();
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
        if (RunProgram({"/bin/umount", *it}) != 0) RunProgram({"/bin/umount", "-l", *it});
    mounts_.clear();
    if (userMade_) {
        // A session that is still ending may hold the user a moment longer.
        RunUntilDone({"/usr/sbin/userdel", user_});
        userMade_ = false;
    }
    std::error_code ec;
    if (!top_.empty()) fs::remove_all(top_, ec);
    top_.clear();
}

std::string StockFtpServer::OnRoot(const std::string& rel) const {
    std::string r = rel;
    for (auto& c : r)
        if (c == '\\') c = '/';
    while (!r.empty() && r.front() == '/') r.erase(0, 1);
    return r.empty() ? root_ : root_ + "/" + r;
}

bool StockFtpServer::MountSmallDisk(const std::string& rel, const std::string& size) {
    const std::string at = OnRoot(rel);
    std::error_code ec;
    fs::create_directories(at, ec);
    if (RunProgram({"/bin/mount", "-t", "tmpfs", "-o", "size=" + size + ",mode=0755", "tmpfs", at}) != 0) return false;
    mounts_.push_back(at);
    Hand();
    return true;
}

void StockFtpServer::Hand() const {
    RunProgram({"/bin/chown", "-R", user_ + ":", root_});
}

}  // namespace thtest
