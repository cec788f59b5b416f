// How `start` shows a file on a desktop: the desktop's own editor for text,
// found from its desktop entry and started as the program itself, so that
// taskkill closes its window; the opener where the desktop names none; and
// why a program that is there could not be started.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/os/drives.h"
#include "platform/os/process.h"
#include "platform/shell/shell.h"
#include "support/case_processes.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kOpenerNotice =
    "NOTE: FILES ARE SHOWN THROUGH xdg-open, WHICH MAY HAND THEM ON TO WINDOWS OF THE DESKTOP THAT THE PROGRAM CANNOT "
    "CLOSE";

void WriteScript(const std::string& path, const std::string& body) {
    thtest::WriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
}

// What a started program writes into a named pipe, until it closes it (the
// bound only keeps a broken case from hanging).
std::string ReadPipe(const std::string& fifo) {
    int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    std::string data;
    if (fd < 0) return data;
    bool opened = false;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0) break;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            data.append(buf, static_cast<std::size_t>(n));
            opened = true;
            continue;
        }
        if (n < 0 && errno == EAGAIN) continue;
        // No writer yet: poll reports a hang-up until the program opens it.
        if (n == 0 && !opened) {
            std::this_thread::yield();
            continue;
        }
        break;
    }
    close(fd);
    return data;
}

// Whether a process has gone (or only its exit status is left), waiting
// for it a bounded while.
bool Gone(int pid) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        const std::size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A desktop of the test's own: stand-in xdg-mime, editor and opener in a
// folder in front of PATH, the applications' entries in XDG_DATA_HOME, and a
// display named.
class DesktopEditor : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tarvenholm-desktop-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        bin_ = root_ + "/bin";
        apps_ = root_ + "/data/applications";
        fs::create_directories(bin_);
        fs::create_directories(apps_);
        fifo_ = root_ + "/args.fifo";
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
        const char* path = std::getenv("PATH");
        setenv("PATH", (bin_ + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root_ + "/none").c_str(), 1);
        setenv("DISPLAY", ":0", 1);
        unsetenv("WAYLAND_DISPLAY");
        MimeAnswers("th-editor.desktop");
        // The editor tells its arguments and the pid of a window process of
        // its own, then stays until it is ended.
        WriteScript(bin_ + "/th-editor", "sleep 600 &\necho $! > '" + root_ + "/child'\nprintf '%s\\n' \"$@\" > '" +
                                             fifo_ + "'\nwait\n");
        WriteScript(bin_ + "/xdg-open", "printf '%s\\n' \"$@\" > '" + fifo_ + "'\n");
        plat::testing::ForgetStartNotes();
        plat::SetNoticeHook([this](const std::string& t) { notices_.push_back(t); });
    }
    void TearDown() override {
        plat::SetNoticeHook(nullptr);
        for (const auto& p : plat::StartedPrograms()) plat::EndStartedPrograms(p.image, "", true);
        for (const auto& p : plat::StartedPrograms()) plat::WaitForStartedProgram(p.pid);
        plat::testing::ForgetStartNotes();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void MimeAnswers(const std::string& id) {
        WriteScript(bin_ + "/xdg-mime", "[ \"$*\" = 'query default text/plain' ] || exit 2\necho '" + id + "'\n");
    }
    void Entry(const std::string& body, const std::string& name = "th-editor.desktop") {
        fs::create_directories(fs::path(apps_ + "/" + name).parent_path());
        thtest::WriteFile(apps_ + "/" + name, body);
    }
    std::string Log(const std::string& name) { return drives_.OnC("Logs/" + name); }
    thtest::CommandResult Start(const std::string& name) {
        return thtest::RunCaptured("start \"Command Window - Tarvenholm\" \"notepad.exe\" \"C:\\Logs\\" + name + "\"");
    }
    int OnlyPid() {
        auto running = plat::StartedPrograms();
        return running.size() == 1 ? running[0].pid : -1;
    }

    thtest::TempDrives drives_;
    std::string root_, bin_, apps_, fifo_;
    std::vector<std::string> notices_;
};

TEST_F(DesktopEditor, TheEditorOfTheEntryIsStartedAsItselfAndEndsWithItsWindows) {
    const std::string entry = apps_ + "/th-editor.desktop";
    struct Case {
        const char* exec;
        std::vector<std::string> args;  // after the program; "FILE" and "ENTRY" stand for those paths
    } cases[] = {
        {"th-editor %U", {"FILE"}},
        {"th-editor --new-window %f", {"--new-window", "FILE"}},
        {"\"th-editor\" \"--title=a b\" %F", {"--title=a b", "FILE"}},
        // The entry's icon, name and path; a file where the line names none.
        {"th-editor %i --name=%c %k", {"--icon", "th-icon", "--name=TH Editor", "ENTRY", "FILE"}},
        // Quoting and escapes are the entry's, with no shell to expand them.
        {"th-editor \"\\\\$HOME\" 100%% \\s %f", {"$HOME", "100%", "FILE"}},
        // Codes that stand for nothing are dropped.
        {"th-editor %d %u", {"FILE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec);
        notices_.clear();
        Entry(std::string("[Desktop Entry]\nType=Application\nName=TH Editor\nName[de]=Editor\nIcon=th-icon\nExec=") +
              c.exec + "\n[Desktop Action new]\nExec=other %f\n");
        plat::testing::ForgetStartNotes();
        ASSERT_EQ(Start("a.thl").code, 0);
        std::string expected;
        for (const std::string& a : c.args) expected += (a == "FILE" ? Log("a.thl") : a == "ENTRY" ? entry : a) + "\n";
        EXPECT_EQ(ReadPipe(fifo_), expected);
        const int pid = OnlyPid();
        ASSERT_GT(pid, 0);
        EXPECT_EQ(plat::StartedPrograms()[0].image, "notepad.exe");
        const int child = std::atoi(thtest::ReadFile(root_ + "/child").c_str());
        ASSERT_GT(child, 0);

        // Closing the log's window ends the editor and what it started.
        EXPECT_EQ(thtest::RunCaptured("taskkill /F /FI \"WINDOWTITLE eq a.th*\" /IM \"notepad.exe\"").code, 0);
        EXPECT_EQ(plat::WaitForStartedProgram(pid), 128 + SIGKILL);
        EXPECT_TRUE(Gone(child)) << "the editor's own process " << child << " still runs";
        if (!Gone(child)) kill(child, SIGKILL);
        // An editor that was ended handed nothing on.
        EXPECT_EQ(Start("b.thl").code, 0);
        ReadPipe(fifo_);
        EXPECT_TRUE(notices_.empty()) << notices_.front();
        EXPECT_EQ(thtest::RunCaptured("taskkill /IM \"notepad.exe\"").code, 0);
        for (const auto& p : plat::StartedPrograms()) plat::WaitForStartedProgram(p.pid);
    }

    // "vendor-app.desktop" may stand in a vendor's folder.
    MimeAnswers("thv-editor.desktop");
    Entry("[Desktop Entry]\nType=Application\nExec=th-editor --vendor %f\n", "thv/editor.desktop");
    plat::testing::ForgetStartNotes();
    ASSERT_EQ(Start("a.thl").code, 0);
    EXPECT_EQ(ReadPipe(fifo_), "--vendor\n" + Log("a.thl") + "\n");
}

TEST_F(DesktopEditor, WithoutAnEditorThatCanShowItTheOpenerDoesAndSaysSoOnce) {
    struct Case {
        const char* why;
        const char* answer;  // of xdg-mime
        std::string entry;
    } cases[] = {
        {"for a terminal", "th-editor.desktop", "[Desktop Entry]\nExec=th-editor %f\nTerminal=true\n"},
        {"hidden", "th-editor.desktop", "[Desktop Entry]\nExec=th-editor %f\nHidden=true\n"},
        {"no application", "th-editor.desktop", "[Desktop Entry]\nType=Link\nExec=th-editor %f\n"},
        {"program not there", "th-editor.desktop", "[Desktop Entry]\nExec=no-such-editor-here %f\n"},
        {"TryExec not there", "th-editor.desktop", "[Desktop Entry]\nTryExec=no-such-editor-here\nExec=th-editor %f\n"},
        {"a quote left open", "th-editor.desktop", "[Desktop Entry]\nExec=\"th-editor %f\n"},
        {"no entry", "th-missing.desktop", ""},
        {"a path for an id", "../data/applications/th-editor.desktop", "[Desktop Entry]\nExec=th-editor %f\n"},
        {"no default", "", ""},
    };
    bool first = true;
    int setting = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        notices_.clear();
        MimeAnswers(c.answer);
        if (!c.entry.empty()) Entry(c.entry);
        fs::remove(root_ + "/child");
        // Another setting of the desktop: the editor is looked for again.
        setenv("XDG_CONFIG_HOME", (root_ + "/config-" + std::to_string(++setting)).c_str(), 1);
        ASSERT_EQ(Start("a.thl").code, 0);
        EXPECT_EQ(ReadPipe(fifo_), Log("a.thl") + "\n");
        EXPECT_FALSE(fs::exists(root_ + "/child"));
        // The opener's windows are beyond reach: said once per process.
        EXPECT_EQ(notices_, first ? std::vector<std::string>{kOpenerNotice} : std::vector<std::string>{});
        first = false;
        for (const auto& p : plat::StartedPrograms()) plat::WaitForStartedProgram(p.pid);
        fs::remove(apps_ + "/th-editor.desktop");
    }
}

TEST_F(DesktopEditor, AnEditorThatHandsTheFileOnIsToldOnce) {
    // One instance per user: a second start hands the file to the first
    // window and ends.
    WriteScript(bin_ + "/th-editor", "printf '%s\\n' \"$@\" > '" + fifo_ + "'\n");
    Entry("[Desktop Entry]\nExec=th-editor %f\n");
    plat::testing::ForgetStartNotes();
    for (const char* name : {"a.thl", "b.thl", "c.thl"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Start(name).code, 0);
        EXPECT_EQ(ReadPipe(fifo_), Log(name) + "\n");
        for (const auto& p : plat::StartedPrograms()) EXPECT_EQ(plat::WaitForStartedProgram(p.pid), 0);
    }
    EXPECT_EQ(notices_, std::vector<std::string>{"NOTE: THE EDITOR th-editor HANDED THE FILE ON TO A WINDOW THAT WAS "
                                                 "OPEN ALREADY: SUCH WINDOWS CANNOT BE CLOSED BY THE PROGRAM"});
}

// A program that is there but that the system does not start (a limit of
// processes) is told as such, with the limit, not as one that is missing.
// The runs are a user's of their own: a limit of processes counts every
// process of the user, and the tests beside it run as other users (those of
// the window under a limit are 65527 and 65528, the limited machine's 65529
// to 65533, the others' 65534).
TEST(StartRefused, AProcessLimitIsToldAsTheReason) {
    if (::geteuid() != 0) GTEST_SKIP() << "a process limit is tried as the superuser only, with a user of its own";
    if (const std::string why = thtest::WhyNoUnprivilegedRun(); !why.empty()) GTEST_SKIP() << why;
    if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/prlimit here";
    constexpr unsigned kUser = 65526;
    const thtest::ExclusiveUser held(kUser);
    ASSERT_EQ(held.Why(), "");
    thtest::TempDrives drives;
    // LeakSanitizer looks for leaks at the end on a thread of its own, which
    // the limit does not give: under the sanitizers it stays off here.
    const std::string noLeakCheck = "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1";
    const auto r = thtest::RunUnprivileged(
        drives, {"/usr/bin/prlimit", "--nproc=1", TH_BUILD_DIR "/thcmd", "/c", "start \"t\" sleep 1"},
        {"DISPLAY=", noLeakCheck}, true, kUser);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("NOTE: NO EDITOR COULD BE STARTED FOR sleep - the system starts no more processes for this "
                         "user (limit of processes of this user: 1"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(" - THE FILE IS AT: 1"), std::string::npos) << r.err;

    const auto alone = thtest::RunUnprivileged(
        drives, {"/usr/bin/prlimit", "--nproc=1", TH_BUILD_DIR "/thcmd", "/c", "start \"t\" sleep"}, {noLeakCheck}, true, kUser);
    EXPECT_EQ(alone.code, 1);
    EXPECT_NE(alone.err.find("The system cannot start the program sleep: the system starts no more processes"),
              std::string::npos)
        << alone.err;
}

}  // namespace
