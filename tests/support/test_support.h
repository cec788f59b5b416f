// Shared pieces of the tests: temporary drives and small file helpers.
#pragma once

#include <string>
#include <vector>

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

private:
    std::string top_, c_, d_;
};

// Writes a file (creating its parent folders); bytes as given.
void WriteFile(const std::string& linuxPath, const std::string& bytes);
// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& linuxPath);
bool Exists(const std::string& linuxPath);
// Splits text at CR LF (or LF) into lines.
std::vector<std::string> Lines(const std::string& text);

}  // namespace thtest
