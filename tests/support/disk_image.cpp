#include "support/disk_image.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/os/file_system.h"

extern char** environ;

namespace fs = std::filesystem;

namespace thtest {
namespace {

// The program's path: on PATH, or in the folders of system programs, which
// a user's PATH may lack. Empty when it is not installed.
std::string FindProgram(const std::string& name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::stringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Runs a program with its arguments (no shell), its input closed; its
// output comes back in *out when asked for, else goes nowhere, as its error
// output does. The exit status, or -1 when it could not be started.
int RunTool(const std::vector<std::string>& args, std::string* out = nullptr) {
    const std::string program = FindProgram(args.at(0));
    if (program.empty()) return -1;
    std::vector<std::string> argv = args;
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (out && ::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        ::close(pipeFds[1]);
        char buffer[4096];
        for (ssize_t n; spawned == 0 && (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            out->append(buffer, static_cast<std::size_t>(n));
        }
        ::close(pipeFds[0]);
    }
    if (spawned != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// True when a file system is mounted right at the folder.
bool IsMountPoint(const std::string& folder) {
    std::ifstream table("/proc/self/mountinfo");
    const std::string wanted = fs::weakly_canonical(folder).string();
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        if (point == wanted) return true;
    }
    return false;
}

// Whether a process still runs with the argument in its command line (the
// driver of an image, which goes on writing it for a moment after the
// unmount of some drivers has returned).
bool ProcessHolds(const std::string& argument) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // Read with plain calls: a process that ends meanwhile fails the
        // reading (ESRCH), which a stream would throw for.
        const int fd = ::open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\0', start);
            const std::size_t stop = end == std::string::npos ? text.size() : end;
            if (text.compare(start, stop - start, argument) == 0) return true;
            start = stop + 1;
        }
    }
    return false;
}

// A loop device of the image. Tests beside this one may take the free
// device that losetup found first: it tries again a few times.
bool SetUpLoopDevice(const std::string& image, std::string& device) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::string shown;
        if (RunTool({"losetup", "--find", "--show", image}, &shown) != 0) continue;
        while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
        if (shown.empty()) continue;
        device = shown;
        return true;
    }
    return false;
}

struct Tools {
    std::vector<std::string> needed;
};

Tools ToolsOf(DiskKind kind) {
    switch (kind) {
        case DiskKind::Fat: return {{"mkfs.vfat", "fusefat", "fusermount"}};
        case DiskKind::ExFat: return {{"mkfs.exfat", "mount.exfat-fuse", "losetup", "fusermount"}};
        case DiskKind::Ntfs: return {{"mkntfs", "ntfs-3g", "fusermount"}};
    }
    return {};
}

}  // namespace

const char* DiskKindName(DiskKind kind) {
    switch (kind) {
        case DiskKind::Fat: return "FAT (fusefat)";
        case DiskKind::ExFat: return "exFAT (exfat-fuse)";
        case DiskKind::Ntfs: return "NTFS (ntfs-3g)";
    }
    return "?";
}

MountedDisk::~MountedDisk() { Unmount(); }

std::string MountedDisk::Mount(DiskKind kind, const std::string& image, const std::string& mountPoint) {
    kind_ = kind;
    image_ = image;
    mountPoint_ = mountPoint;
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no usable /dev/fuse: FUSE is not available here";
    for (const std::string& tool : ToolsOf(kind).needed)
        if (FindProgram(tool).empty()) return tool + " is not installed (scripts/install-deps installs it)";
    if (kind == DiskKind::ExFat && ::geteuid() != 0)
        return "exfat-fuse mounts only a block device, and a loop device needs root";
    {
        std::error_code ec;
        fs::create_directories(mountPoint, ec);
        const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return "the image file cannot be made";
        const bool sized = ::ftruncate(fd, 32 << 20) == 0;
        ::close(fd);
        if (!sized) return "the image file cannot be made";
    }
    int made = -1;
    switch (kind) {
        case DiskKind::Fat: made = RunTool({"mkfs.vfat", image}); break;
        case DiskKind::ExFat: made = RunTool({"mkfs.exfat", image}); break;
        case DiskKind::Ntfs: made = RunTool({"mkntfs", "-F", "-q", "-f", image}); break;
    }
    if (made != 0) return std::string("the file system could not be made: ") + DiskKindName(kind);
    if (kind == DiskKind::ExFat && !SetUpLoopDevice(image, loopDevice_))
        return "no loop device could be set up for the exFAT image";
    return MountImage(false);
}

std::string MountedDisk::MountImage(bool readOnly) {
    int rc = -1;
    switch (kind_) {
        case DiskKind::Fat: rc = RunTool({"fusefat", "-o", readOnly ? "ro" : "rw+", image_, mountPoint_}); break;
        case DiskKind::ExFat:
            rc = readOnly ? RunTool({"mount.exfat-fuse", "-o", "ro", loopDevice_, mountPoint_})
                          : RunTool({"mount.exfat-fuse", loopDevice_, mountPoint_});
            break;
        case DiskKind::Ntfs:
            rc = readOnly ? RunTool({"ntfs-3g", "-o", "ro", image_, mountPoint_}) : RunTool({"ntfs-3g", image_, mountPoint_});
            break;
    }
    if (rc != 0 || !IsMountPoint(mountPoint_)) {
        if (rc == 0) RunTool({"fusermount", "-u", mountPoint_});
        return std::string(DiskKindName(kind_)) + " could not mount an image here";
    }
    mounted_ = true;
    // As a pass of a run would, the layer reads the mount table afresh.
    plat::ForgetFileSystems();
    return {};
}

std::string MountedDisk::Remount(bool readOnly) {
    if (!Unmount()) return "the disk could not be unmounted";
    if (kind_ == DiskKind::ExFat && !SetUpLoopDevice(image_, loopDevice_))
        return "no loop device could be set up for the exFAT image";
    return MountImage(readOnly);
}

bool MountedDisk::Unmount() {
    bool ok = true;
    if (mounted_) {
        ok = RunTool({"fusermount", "-u", mountPoint_}) == 0;
        if (!ok) ok = RunTool({"fusermount", "-u", "-z", mountPoint_}) == 0;
        mounted_ = false;
    }
    // The driver writes the last of the file system before it ends: the
    // image is whole once no driver of it runs.
    const std::string held = loopDevice_.empty() ? image_ : loopDevice_;
    for (int tries = 0; !held.empty() && ProcessHolds(held) && tries < 2000; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!loopDevice_.empty()) {
        RunTool({"losetup", "-d", loopDevice_});
        loopDevice_.clear();
    }
    return ok;
}

}  // namespace thtest
