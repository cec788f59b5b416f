// Shared pieces of the tests: temporary drives and small file helpers.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace thtest {

// A temporary folder tree that stands for drive C (and D, when asked):
// created fresh, mapped through the drive map, removed at the end.
class TempDrives {
public:
    explicit TempDrives(bool withSecondDrive = false);
    ~TempDrives();
    TempDrives(const TempDrives&) = delete;
    TempDrives& operator=(const TempDrives&) = delete;

    // The Linux folder of drive C (or D).
    const std::string& C() const { return c_; }
    const std::string& D() const { return d_; }
    // The Linux path of a path below drive C, given with '/' or '\'.
    std::string OnC(const std::string& rel) const;
    std::string OnD(const std::string& rel) const;
    // The folder that holds both drives.
    const std::string& Top() const { return top_; }

private:
    std::string top_, c_, d_;
};

// Keeps the TZ variable of the process: Use() sets a zone for the test,
// and the zone that stood before comes back when the guard ends.
class ZoneGuard {
public:
    ZoneGuard();
    ~ZoneGuard();
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;
    void Use(const char* zone);

private:
    bool had_ = false;
    std::string old_;
};

// A command line run through the interpreter with its output captured.
struct CommandResult {
    int code = 0;
    std::string out, err;
};
CommandResult RunCaptured(const std::string& line);

// Writes a file (creating its parent folders); bytes as given.
void WriteFile(const std::string& linuxPath, const std::string& bytes);
// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& linuxPath);
bool Exists(const std::string& linuxPath);
// Gives the calling thread the normal priority again, once (where the
// process may raise it): a test that races a worker of below-normal
// priority against a server's timing would otherwise lose on a busy machine.
void NormalPriorityOnce();
// Every item below a folder by its relative path ("sub/" for a folder),
// with the content of each file.
std::map<std::string, std::string> FileTree(const std::string& root);
// Splits text at CR LF (or LF) into lines.
std::vector<std::string> Lines(const std::string& text);

// A program run as a user whom permissions bind: as root, through setpriv
// as the unprivileged user 65534 (or the user given), after the temporary
// drives were handed to that user; otherwise as this user. A built program
// named by its path in the build folder runs from a copy that the user can
// reach when the build folder lies out of that user's reach. It runs in drive C's folder with the
// drives mapped through TARVENHOLM_DRIVES, HOME at drive C, the console
// user interface and the extra environment entries given; its input is
// closed, its output and error output are captured.
struct ProgramResult {
    int code = -1;  // the exit status, or 128 + the signal
    std::string out, err;
};
inline constexpr unsigned kUnprivilegedUser = 65534;
// Empty when such a run is possible here, else why not (for GTEST_SKIP).
std::string WhyNoUnprivilegedRun();
// handOver false leaves the owners below the drives as they are (a test
// that has handed them over already and put another user's files there).
// With a bound in seconds, a program that still runs then (one that waits
// for a person) is killed and its code is -1.
ProgramResult RunUnprivileged(const TempDrives& drives, const std::vector<std::string>& argv,
                              const std::vector<std::string>& env = {}, bool handOver = true,
                              unsigned user = kUnprivilegedUser, int boundSeconds = 0);
// Hands every item below the drives to the user of RunUnprivileged (as root).
void HandOverDrives(const TempDrives& drives, unsigned user = kUnprivilegedUser);

// A console back end that reads from a pipe (what the test types) and
// writes to a file (what the test reads back).
class ConsoleRig {
public:
    ConsoleRig();
    ~ConsoleRig();
    ConsoleRig(const ConsoleRig&) = delete;
    ConsoleRig& operator=(const ConsoleRig&) = delete;

    void Type(const std::string& text);
    void CloseInput();
    std::string Output() const;
    // Spins until the output shows the text (another thread prints it).
    void AwaitOutput(const std::string& text) const;
    std::size_t Count(const std::string& text) const;

    std::unique_ptr<plat::ConsoleUi> ui;

private:
    int in_[2] = {-1, -1};
    int out_ = -1;
    std::string outPath_;
};

// A small ext4 file system whose files keep their times to the second
// (128-byte inodes, as ext3 and older ext4 volumes have), made in an image
// file and mounted through a loop device at a folder (created if missing).
// Needs the superuser and mkfs.ext4: Skipped() says why when it could not
// be mounted. Unmounted and removed at the end.
class SecondClockVolume {
public:
    explicit SecondClockVolume(const std::string& mountPoint);
    ~SecondClockVolume();
    SecondClockVolume(const SecondClockVolume&) = delete;
    SecondClockVolume& operator=(const SecondClockVolume&) = delete;
    const std::string& Skipped() const { return skipped_; }

private:
    std::string mountPoint_, image_, skipped_;
    bool mounted_ = false;
};

}  // namespace thtest
