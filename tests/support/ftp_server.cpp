#include "support/ftp_server.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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

void FtpServer::ReleaseHeld() const {
    std::ofstream(top_ + "/port.release.new") << "go\n";
    std::error_code ec;
    fs::rename(top_ + "/port.release.new", top_ + "/port.release", ec);
}

}  // namespace thtest
