#include "support/test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/shell.h"

namespace fs = std::filesystem;

namespace thtest {

TempDrives::TempDrives(bool withSecondDrive) {
    std::string tmpl = (fs::temp_directory_path() / "tarvenholm-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    top_ = tmpl;
    c_ = top_ + "/c";
    fs::create_directories(c_);
    std::string spec = "C=" + c_;
    if (withSecondDrive) {
        d_ = top_ + "/d";
        fs::create_directories(d_);
        spec += ";D=" + d_;
    }
    if (!plat::SetDriveMap(spec)) throw std::runtime_error("bad drive map " + spec);
}

TempDrives::~TempDrives() {
    std::error_code ec;
    // Folders made read-only by a test must not keep the tree alive.
    for (auto it = fs::recursive_directory_iterator(top_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(top_, ec);
    plat::ResetDriveMap();
}

static std::string Below(const std::string& base, std::string rel) {
    for (auto& ch : rel)
        if (ch == '\\') ch = '/';
    while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
    return rel.empty() ? base : base + "/" + rel;
}

std::string TempDrives::OnC(const std::string& rel) const { return Below(c_, rel); }
std::string TempDrives::OnD(const std::string& rel) const { return Below(d_, rel); }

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
    plat::ReloadTimeZone();
}

void ZoneGuard::Use(const char* zone) {
    setenv("TZ", zone, 1);
    plat::ReloadTimeZone();
}

CommandResult RunCaptured(const std::string& line) {
    CommandResult r;
    plat::CommandIo io;
    io.out = [&](std::string_view t) { r.out += t; };
    io.err = [&](std::string_view t) { r.err += t; };
    r.code = plat::RunCommand(line, io);
    return r;
}

void WriteFile(const std::string& linuxPath, const std::string& bytes) {
    fs::path p(linuxPath);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(linuxPath, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& linuxPath) {
    std::ifstream in(linuxPath, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool Exists(const std::string& linuxPath) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(linuxPath, ec));
}

std::map<std::string, std::string> FileTree(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        files[fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : "")] =
            e.is_directory() ? std::string() : ReadFile(e.path().string());
    return files;
}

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

ConsoleRig::ConsoleRig() {
    if (::pipe(in_) != 0) throw std::runtime_error("pipe failed");
    char name[] = "/tmp/tarvenholm-console-XXXXXX";
    out_ = ::mkstemp(name);
    if (out_ < 0) throw std::runtime_error("mkstemp failed");
    outPath_ = name;
    ui = std::make_unique<plat::ConsoleUi>(in_[0], out_);
}

ConsoleRig::~ConsoleRig() {
    ui.reset();
    CloseInput();
    ::close(in_[0]);
    ::close(out_);
    ::unlink(outPath_.c_str());
}

void ConsoleRig::Type(const std::string& text) {
    if (::write(in_[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("typing into the console failed");
}

void ConsoleRig::CloseInput() {
    if (in_[1] >= 0) ::close(in_[1]);
    in_[1] = -1;
}

std::string ConsoleRig::Output() const { return ReadFile(outPath_); }

void ConsoleRig::AwaitOutput(const std::string& text) const {
    while (Output().find(text) == std::string::npos) std::this_thread::yield();
}

std::size_t ConsoleRig::Count(const std::string& text) const {
    const std::string out = Output();
    std::size_t n = 0;
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
}

}  // namespace thtest
