// Runs that share their folders with other runs and other users: one run
// at a time in a log folder, and the run's work files there are its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/program.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class SharedFolders : public ::testing::Test {
protected:
    void SetUp() override {
        thtest::WriteFile(drives.OnC("orig/a.txt"), "a");
        thtest::WriteFile(drives.OnC("orig/new.txt"), "new");
        thtest::WriteFile(drives.OnC("copy/a.txt"), "old a");
        thtest::WriteFile(drives.OnC("copy/gone.txt"), "gone");
    }

    std::vector<std::string> Args(const std::vector<std::string>& more) const {
        std::vector<std::string> args{"/original=", "C:\\orig", "/copy=", "C:\\copy", "/mode=", "folder",
                                      "/add",       "/update",  "/prune", "/prune_checking", "/log_path=", "C:\\Logs"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    thtest::TempDrives drives;
};

// Two runs started at once on one log folder: the second is refused at
// Start with a box that names the folder, changes nothing and exits with 3;
// a dialog that was refused starts its next run once the first has ended;
// the first run's COPY and recycle folder come out whole.
TEST_F(SharedFolders, OneRunAtATimeInALogFolder) {
    // The first run waits in its first question (no "/ignore").
    thtest::Program first(drives, Args({"/start", "/end"}), "", true, "first.txt");
    ASSERT_TRUE(first.AwaitOutput("FILE *UPDATE* REQUIRED NOW: C:\\orig\\a.txt")) << first.Output();
    const auto copyBefore = thtest::FileTree(drives.OnC("copy"));
    const auto recycleBefore = thtest::FileTree(drives.OnC("Logs/TarvenholmRecycleFolder"));

    const char* refusal = "ANOTHER TARVENHOLM RUN IS USING THE LOG FOLDER C:\\Logs.";
    thtest::Program second(drives, Args({"/ignore", "/start", "/end"}), "", false, "second.txt");
    ASSERT_TRUE(second.AwaitEnd());
    EXPECT_EQ(second.Wait(), 3) << second.Output();
    EXPECT_TRUE(Contains(second.Output(), refusal)) << second.Output();
    EXPECT_EQ(thtest::FileTree(drives.OnC("copy")), copyBefore);
    EXPECT_EQ(thtest::FileTree(drives.OnC("Logs/TarvenholmRecycleFolder")), recycleBefore);

    // Nor does a second program empty the recycle folder meanwhile: the
    // first run's backups are there.
    thtest::WriteFile(drives.OnC("Logs/TarvenholmRecycleFolder/C Drive/earlier.txt"), "kept");
    const auto recycleNow = thtest::FileTree(drives.OnC("Logs/TarvenholmRecycleFolder"));
    thtest::Program emptying(drives, Args({"/empty_recycle", "/ignore", "/start", "/end"}), "", false, "empty.txt");
    ASSERT_TRUE(emptying.AwaitEnd());
    EXPECT_EQ(emptying.Wait(), 3) << emptying.Output();
    EXPECT_TRUE(Contains(emptying.Output(), "*TH RECYCLE FOLDER* WAS *NOT* *PURGED* FOR NEW TARVENHOLM SESSION: "
                                            "ANOTHER TARVENHOLM RUN IS USING THE LOG FOLDER C:\\Logs."))
        << emptying.Output();
    EXPECT_EQ(thtest::FileTree(drives.OnC("Logs/TarvenholmRecycleFolder")), recycleNow);

    // A dialog refused at Start starts again once the folder is free.
    thtest::Program third(drives, Args({"/ignore"}), "", true, "third.txt");
    ASSERT_TRUE(third.AwaitOutput("tarvenholm> ")) << third.Output();
    third.Type("click Start\n");
    ASSERT_TRUE(third.AwaitOutput(refusal)) << third.Output();

    first.Type("ignore\n");
    ASSERT_TRUE(first.AwaitEnd()) << first.Output();
    EXPECT_EQ(first.Wait(), 0) << first.Output();
    EXPECT_EQ(thtest::ReadFile(drives.OnC("copy/new.txt")), "new");
    EXPECT_EQ(thtest::ReadFile(drives.OnC("copy/a.txt")), "a");
    EXPECT_FALSE(thtest::Exists(drives.OnC("copy/gone.txt")));
    EXPECT_EQ(thtest::ReadFile(drives.OnC("Logs/TarvenholmRecycleFolder/C Drive/copy/gone.txt")), "gone");
    EXPECT_EQ(thtest::ReadFile(drives.OnC("Logs/TarvenholmRecycleFolder/C Drive/copy/a.txt")), "old a");

    third.Type("click Start\n");
    ASSERT_TRUE(third.AwaitOutput("FOLDERS are IDENTICAL! ...PRIOR TO PRUNE CHECKING...")) << third.Output();
    // The prune pass's summary is the third status (after the refusal's).
    ASSERT_TRUE(third.Await([&] {
        const std::string out = third.Output();
        std::size_t n = 0;
        for (std::size_t at = out.find("Status: "); at != std::string::npos; at = out.find("Status: ", at + 1)) ++n;
        return n >= 3;
    })) << third.Output();
    third.Type("quit\n");
    third.CloseInput();
    ASSERT_TRUE(third.AwaitEnd());
    EXPECT_EQ(third.Wait(), 0) << third.Output();
    // Nothing of the second and third runs reached the recycle folder.
    EXPECT_EQ(thtest::ReadFile(drives.OnC("Logs/TarvenholmRecycleFolder/C Drive/copy/a.txt")), "old a");
}

}  // namespace

namespace {

// A log folder that other users may write to (sticky, as a shared group
// folder or /tmp is): another user's files in the places of the work files
// never receive the run's listing, and are never read as the run's. The
// run, as an unprivileged user whom the sticky folder binds, ends early
// with the cause instead.
TEST_F(SharedFolders, AnotherUsersWorkFilesAreNeitherWrittenNorRead) {
    if (!thtest::WhyNoUnprivilegedRun().empty()) GTEST_SKIP() << thtest::WhyNoUnprivilegedRun();
    if (::geteuid() != 0) GTEST_SKIP() << "making another user's file needs the superuser";
    const std::string program = std::string(TH_BUILD_DIR) + "/tarvenholm";
    const std::vector<std::string> args{program,   "/original=", "C:\\orig", "/copy=", "C:\\copy", "/mode=",
                                        "folder",  "/add",       "/prune",   "/prune_checking",    "/ignore",
                                        "/start",  "/end",       "/log_path=", "C:\\Logs"};
    fs::create_directories(drives.OnC("Logs"));
    thtest::HandOverDrives(drives);
    // The folder is the other user's (here the superuser's), open to all.
    ASSERT_EQ(::chown(drives.OnC("Logs").c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(drives.OnC("Logs").c_str(), 01777), 0);
    const auto copyBefore = thtest::FileTree(drives.OnC("copy"));
    // The other user has put files in the places of both listings, open
    // for everyone to write.
    for (const char* name : {"tarvenholm_file_list_org.txt", "tarvenholm_file_list_copy.txt"}) {
        const std::string path = drives.OnC(std::string("Logs/") + name);
        thtest::WriteFile(path, "planted");
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    }
    const auto run = thtest::RunUnprivileged(drives, args, {}, false);
    EXPECT_EQ(run.code, 3) << run.out << run.err;
    // The refusal names the folder as shared, the file and its user.
    EXPECT_TRUE(Contains(run.out, "THE LOG FOLDER C:\\Logs IS SHARED WITH OTHER USERS")) << run.out;
    EXPECT_TRUE(Contains(run.out, "C:\\Logs\\tarvenholm_file_list_")) << run.out;
    EXPECT_TRUE(Contains(run.out, "BELONGS TO THE USER root.  CHOOSE A LOG FOLDER OF YOUR OWN.")) << run.out;
    for (const char* name : {"tarvenholm_file_list_org.txt", "tarvenholm_file_list_copy.txt"})
        EXPECT_EQ(thtest::ReadFile(drives.OnC(std::string("Logs/") + name)), "planted") << name;
    EXPECT_EQ(thtest::FileTree(drives.OnC("copy")), copyBefore);
    EXPECT_FALSE(thtest::Exists(drives.OnC("copy/new.txt")));

    // Once they are gone, the same run works and its files are its own.
    for (const char* name : {"tarvenholm_file_list_org.txt", "tarvenholm_file_list_copy.txt"})
        fs::remove(drives.OnC(std::string("Logs/") + name));
    const auto again = thtest::RunUnprivileged(drives, args, {}, false);
    EXPECT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_EQ(thtest::ReadFile(drives.OnC("copy/new.txt")), "new");
    struct stat st {};
    ASSERT_EQ(::stat(drives.OnC("Logs/tarvenholm_file_list_org.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, 65534u);
}

// Another user's lock file in a shared log folder, held by that user's
// run, unreadable or a link: every run of this user is refused at Start
// with a refusal that says whose file is in the way and that the folder is
// shared, and changes nothing.
TEST_F(SharedFolders, AnotherUsersLockFileIsNamedInTheRefusal) {
    if (!thtest::WhyNoUnprivilegedRun().empty()) GTEST_SKIP() << thtest::WhyNoUnprivilegedRun();
    if (::geteuid() != 0) GTEST_SKIP() << "making another user's file needs the superuser";
    const std::string program = std::string(TH_BUILD_DIR) + "/tarvenholm";
    const std::vector<std::string> args{program,  "/original=", "C:\\orig", "/copy=", "C:\\copy", "/mode=",
                                        "folder", "/add",       "/update",  "/prune", "/ignore",  "/start",
                                        "/end",   "/log_path=", "C:\\Logs"};
    const std::string lock = drives.OnC("Logs/tarvenholm_file_run_lock.txt");
    for (const char* kind : {"held", "unreadable", "link"}) {
        SCOPED_TRACE(kind);
        fs::remove_all(drives.OnC("Logs"));
        fs::create_directories(drives.OnC("Logs"));
        thtest::HandOverDrives(drives);
        ASSERT_EQ(::chown(drives.OnC("Logs").c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(drives.OnC("Logs").c_str(), 01777), 0);
        int held = -1;
        if (std::string(kind) == "link") {
            ASSERT_EQ(::symlink("/dev/null", lock.c_str()), 0);
        } else {
            held = ::open(lock.c_str(), O_RDONLY | O_CREAT, std::string(kind) == "held" ? 0644 : 0);
            ASSERT_GE(held, 0);
            if (std::string(kind) == "held") {
                ASSERT_EQ(::flock(held, LOCK_EX), 0);
            }
        }
        const auto copyBefore = thtest::FileTree(drives.OnC("copy"));
        const auto run = thtest::RunUnprivileged(drives, args, {}, false);
        if (held >= 0) ::close(held);
        EXPECT_EQ(run.code, 3) << run.out << run.err;
        EXPECT_TRUE(Contains(run.out, "THE LOG FOLDER C:\\Logs IS SHARED WITH OTHER USERS, AND ANOTHER USER'S FILE "
                                      "THERE STANDS IN THE WAY OF THIS RUN: C:\\Logs\\tarvenholm_file_run_lock.txt "
                                      "BELONGS TO THE USER root.  CHOOSE A LOG FOLDER OF YOUR OWN."))
            << run.out;
        std::string log;
        for (const auto& entry : fs::directory_iterator(drives.OnC("Logs")))
            if (entry.path().extension() == ".thl") log += thtest::ReadFile(entry.path().string());
        EXPECT_TRUE(Contains(log, "STANDS IN THE WAY OF THIS RUN: C:\\Logs\\tarvenholm_file_run_lock.txt")) << log;
        EXPECT_EQ(thtest::FileTree(drives.OnC("copy")), copyBefore);
    }
}

}  // namespace

namespace {

// The pid of the tarvenholm process whose command line holds the marker,
// or -1; its command line and environment as /proc shows them to others.
struct Seen {
    int pid = -1;
    std::string cmdline, environ;
};
Seen FindTarvenholm(const std::string& marker) {
    Seen seen;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmdline = thtest::ReadFile(entry.path().string() + "/cmdline");
        for (char& c : cmdline)
            if (c == '\0') c = ' ';
        if (!Contains(cmdline, "tarvenholm ") || !Contains(cmdline, marker)) continue;
        seen.pid = std::stoi(name);
        seen.cmdline = cmdline;
        seen.environ = thtest::ReadFile(entry.path().string() + "/environ");
    }
    return seen;
}

// A saved .cmd file run by thcmd starts tarvenholm with the password of its
// line, which no other local user can read in /proc/PID/cmdline: thcmd
// hands it over in the child's environment, which tarvenholm empties; and
// a password typed on tarvenholm's own command line is blanked there.
TEST_F(SharedFolders, PasswordsAreNotOnTheCommandLineOfARun) {
    const std::string secret = "s3cr3t-w0rd";
    const std::string marker = "C:\\LogsOfTheSecretsTest";
    const std::string out = drives.OnC("thcmd-out.txt");
    // thcmd runs a saved line; the tarvenholm it starts reads its commands
    // from the pipe given back (closed: the dialog ends).
    auto runSaved = [&](const std::string& more) {
        thtest::WriteFile(drives.OnC("job.cmd"), "start \"Command Window - Tarvenholm\" Tarvenholm.exe /password_org= \"" +
                                                     secret + "\" /log_path= \"" + marker + "\"" + more + "\r\n");
        int in[2];
        EXPECT_EQ(::pipe(in), 0);
        const pid_t thcmd = ::fork();
        if (thcmd == 0) {
            ::dup2(in[0], 0);
            ::close(in[1]);
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            if (::chdir(drives.C().c_str()) != 0) ::_exit(126);
            ::setenv("TARVENHOLM_DRIVES", ("C=" + drives.C()).c_str(), 1);
            ::setenv("TARVENHOLM_UI", "console", 1);
            ::unsetenv("DISPLAY");
            const std::string program = std::string(TH_BUILD_DIR) + "/thcmd";
            ::execl(program.c_str(), program.c_str(), drives.OnC("job.cmd").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::waitpid(thcmd, nullptr, 0);  // start does not wait for the program
        return in[1];
    };
    auto awaitOutput = [&](const std::string& text) {
        for (int i = 0; i < 4000 && !Contains(thtest::ReadFile(out), text); ++i) ::usleep(5000);
        return Contains(thtest::ReadFile(out), text);
    };
    auto awaitGone = [&] {
        for (int i = 0; i < 4000 && FindTarvenholm(marker).pid > 0; ++i) ::usleep(5000);
        return FindTarvenholm(marker).pid < 0;
    };

    int input = runSaved("");
    ASSERT_TRUE(awaitOutput("tarvenholm> ")) << thtest::ReadFile(out);
    Seen seen = FindTarvenholm(marker);
    ASSERT_GT(seen.pid, 0) << thtest::ReadFile(out);
    EXPECT_FALSE(Contains(seen.cmdline, secret)) << seen.cmdline;
    EXPECT_FALSE(Contains(seen.environ, secret));
    ::close(input);
    EXPECT_TRUE(awaitGone());

    // The run has the password all the same: its help shows a set one masked.
    input = runSaved(" /?");
    EXPECT_TRUE(awaitOutput("/password_org= \"{ Provide FTP Password ( for FTP Site Access ONLY ) }\" - ********"))
        << thtest::ReadFile(out);
    ::close(input);
    EXPECT_TRUE(awaitGone());

    // Typed on its own command line, the value is blanked there at once.
    thtest::Program direct(drives, {"/password_copy=", secret, "/log_path=", marker}, "", true, "direct.txt");
    ASSERT_TRUE(direct.AwaitOutput("tarvenholm> ")) << direct.Output();
    seen = FindTarvenholm(marker);
    ASSERT_GT(seen.pid, 0);
    EXPECT_FALSE(Contains(seen.cmdline, secret)) << seen.cmdline;
    EXPECT_TRUE(Contains(seen.cmdline, "/password_copy=")) << seen.cmdline;
    direct.CloseInput();
    ASSERT_TRUE(direct.AwaitEnd());
}

}  // namespace
