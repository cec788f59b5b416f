// The command interpreter: reading a line, its guards and redirections, the
// file commands, and the commands that start programs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/os/process.h"
#include "platform/shell/shell.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using thtest::Exists;
using thtest::ReadFile;
using thtest::WriteFile;

extern char** environ;

namespace {

using Result = thtest::CommandResult;

// Runs one command line through thtest::RunCaptured and hands back its exit code and captured out
// and err; the tests compare err text exactly, with its CRLF endings.
Result Exec(const std::string& line) { return thtest::RunCaptured(line); }

// Keeps the permission bits together with setuid, setgid and sticky (mask 07777). It uses lstat,
// so a link gives its own mode, not its target's. If lstat fails, st stays zeroed and 0 comes
// back.
unsigned Mode(const std::string& path) {
    struct stat st{};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Whole seconds of the modification time, read with lstat so a link is not followed; 0 if the path
// cannot be read. The Move tests compare it with the 1000000000 they set through utimensat.
std::int64_t MTime(const std::string& path) {
    struct stat st{};
    lstat(path.c_str(), &st);
    return st.st_mtim.tv_sec;
}

void WriteScript(const std::string& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
}

// A folder of stand-in programs put in front of PATH for one test.
class FakePrograms {
public:
    FakePrograms() {
        std::string tmpl = (fs::temp_directory_path() / "tarvenholm-bin-XXXXXX").string();
        folder_ = mkdtemp(tmpl.data());
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        setenv("PATH", (folder_ + ":" + oldPath_).c_str(), 1);
    }
    // Restores the PATH value saved at construction, then removes the folder. The error_code form
    // keeps remove_all from throwing out of a destructor.
    ~FakePrograms() {
        setenv("PATH", oldPath_.c_str(), 1);
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    // Returns the full path of the new script so a test can run it directly or spawn it.
    std::string Add(const std::string& name, const std::string& body) {
        WriteScript(folder_ + "/" + name, body);
        return folder_ + "/" + name;
    }
    const std::string& Folder() const { return folder_; }

private:
    // oldPath_ is the PATH text from before construction; folder_ is the mkdtemp folder that leads
    // PATH while the object lives.
    std::string folder_, oldPath_;
};

// Reads what a started program writes into a named pipe, until it closes it.
// The wait is for the program, not for a clock; the long limit only keeps a
// broken test from hanging.
std::string ReadPipe(const std::string& fifo) {
    // O_NONBLOCK lets the open return at once instead of blocking until a writer opens the pipe.
    // After that, poll does the waiting.
    int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    std::string data;
    if (fd < 0) return data;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // A timeout (0) or a poll error (negative) ends the wait, and whatever was gathered so far
        // is returned.
        if (poll(&p, 1, 60000) <= 0) break;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            data.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        // A nonblocking read with nothing available yet gives EAGAIN, so the loop polls again. A
        // read of 0 (all writers closed) or any other error falls through to the break.
        if (n < 0 && errno == EAGAIN) continue;
        break;
    }
    close(fd);
    return data;
}

// Spaces and tabs separate tokens. Quotes group text and are dropped, and any quote in a token
// sets quoted. So x"a b"y becomes one token "xa by", and "" gives an empty quoted token.
// Backslashes stay literal.
TEST(CommandLine, TokensAreSplitTheWindowsWay) {
    auto tokens = plat::SplitCommandTokens("dir\t \"C:\\My Data\" /o:n  x\"a b\"y \"\"");
    ASSERT_EQ(tokens.size(), 5u);
    EXPECT_EQ(tokens[0].text, "dir");
    EXPECT_FALSE(tokens[0].quoted);
    EXPECT_EQ(tokens[1].text, "C:\\My Data");
    EXPECT_TRUE(tokens[1].quoted);
    EXPECT_EQ(tokens[2].text, "/o:n");
    EXPECT_EQ(tokens[3].text, "xa by");
    EXPECT_TRUE(tokens[3].quoted);
    EXPECT_EQ(tokens[4].text, "");
    EXPECT_TRUE(tokens[4].quoted);
}

// An unknown name gives exit code 9009 and the two-line message. A registered handler receives the
// arguments after the command name with their quotes removed and the redirection cut off. Its
// io.out text goes to the redirection target, and its return value becomes the line's code.
TEST(CommandLine, DispatchAndRegisteredCommands) {
    thtest::TempDrives drives;
    Result unknown = Exec("frobnicate \"C:\\x\"");
    EXPECT_EQ(unknown.code, 9009);
    EXPECT_EQ(unknown.err,
              "'frobnicate' is not recognized as an internal or external command,\r\n"
              "operable program or batch file.\r\n");

    std::vector<plat::CommandToken> seenArgs;
    std::string seenRaw;
    plat::RegisterCommand("FTP", [&](const std::vector<plat::CommandToken>& args, std::string_view raw,
                                     plat::CommandIo& io) {
        seenArgs = args;
        seenRaw = raw;
        io.out("transcript\r\n");
        return 7;
    });
    // "Ftp.EXE" reaches the handler registered as "FTP", so the lookup ignores case and drops
    // ".exe". seenArgs holds "-n", "-s:C:\script.txt" and "host".
    Result ftp = Exec("Ftp.EXE -n -s:\"C:\\script.txt\" host > \"C:\\out.txt\"");
    EXPECT_EQ(ftp.code, 7);
    ASSERT_EQ(seenArgs.size(), 3u);
    EXPECT_EQ(seenArgs[1].text, "-s:C:\\script.txt");
    // raw is the text between the command name and the redirection, kept as typed with its quotes
    // and its surrounding spaces.
    EXPECT_EQ(seenRaw, " -n -s:\"C:\\script.txt\" host ");
    EXPECT_EQ(ReadFile(drives.OnC("out.txt")), "transcript\r\n");

    // Built-in names without regard to case, ".exe" ignored.
    EXPECT_EQ(Exec("CD.exe \"C:\\\"").code, 0);
    // An empty line runs nothing and succeeds.
    EXPECT_EQ(Exec("").code, 0);
}

TEST(CommandLine, IfExistGuards) {
    thtest::TempDrives drives;
    WriteFile(drives.OnC("there.txt"), "x");
    fs::create_symlink(drives.OnC("gone"), drives.OnC("dangling"));
    // Captured by reference in the handler and reset before each case, so each case counts only
    // its own runs of probe.
    int runs = 0;
    plat::RegisterCommand("probe", [&](const std::vector<plat::CommandToken>&, std::string_view, plat::CommandIo&) {
        ++runs;
        return 5;
    });
    struct Case {
        const char* line;
        int code;
        int runs;
    } cases[] = {
        {"if exist \"C:\\there.txt\" probe", 5, 1},
        {"IF EXIST \"C:\\there.txt\" probe", 5, 1},
        {"if exist \"C:\\missing.txt\" probe", 0, 0},
        {"if NOT exist \"C:\\there.txt\" probe", 0, 0},
        {"if not EXIST \"C:\\missing.txt\" probe", 5, 1},
        {"if exist \"C:\\dangling\" probe", 5, 1},  // a link counts by itself
        {"if exist \"E:\\x\" probe", 0, 0},         // no such drive
        {"if exist \"C:\\there.txt\"", 1, 0},       // nothing to run
        {"if \"C:\\there.txt\" probe", 1, 0},
    };
    // "if", "exist" and "not" are matched without regard to case. A false guard returns 0 without
    // running probe. A guard with nothing after it, or "if" without "exist", returns 1 and runs
    // nothing. A dangling link counts as existing, because the link itself is checked.
    for (const auto& c : cases) {
        runs = 0;
        EXPECT_EQ(Exec(c.line).code, c.code) << c.line;
        EXPECT_EQ(runs, c.runs) << c.line;
    }
    // A guard that is false creates no redirection target.
    Exec("if exist \"C:\\missing.txt\" echo.x > \"C:\\made.txt\"");
    // made.txt not existing shows that the guard is decided before any redirection target is
    // opened.
    EXPECT_FALSE(Exists(drives.OnC("made.txt")));
}

TEST(CommandLine, Redirections) {
    thtest::TempDrives drives;
    fs::create_directories(drives.OnC("folder"));
    WriteFile(drives.OnC("elsewhere.txt"), "keep");
    fs::create_symlink(drives.OnC("elsewhere.txt"), drives.OnC("link.txt"));

    // "echo." prints the rest of the line. The space before ">" stays in the output ("one \r\n"),
    // while ">>" written straight after the text adds none ("two\r\n"). A tab after ">" is
    // accepted.
    EXPECT_EQ(Exec("echo.one > \"C:\\r.txt\"").code, 0);
    EXPECT_EQ(Exec("echo.two>> \"C:\\r.txt\"").code, 0);
    EXPECT_EQ(Exec("echo.three >\t\"C:\\t.txt\"").code, 0);
    EXPECT_EQ(ReadFile(drives.OnC("r.txt")), "one \r\ntwo\r\n");
    EXPECT_EQ(ReadFile(drives.OnC("t.txt")), "three \r\n");
    // A ">" inside quotes is ordinary text, and echo keeps the quotes.
    EXPECT_EQ(Exec("echo.a \">\" b").out, "a \">\" b\r\n");  // quoted: literal text
    // Spaces alone after "echo." print an empty line; "echo. >" likewise writes just CRLF into its
    // target.
    EXPECT_EQ(Exec("echo.   ").out, "\r\n");
    EXPECT_EQ(Exec("echo. > \"C:\\empty.txt\"").code, 0);
    EXPECT_EQ(ReadFile(drives.OnC("empty.txt")), "\r\n");

    struct Case {
        const char* line;
        const char* err;
    } refused[] = {
        {"echo.x > \"C:\\folder\"", "Access is denied.\r\n"},
        {"echo.x > \"C:\\no\\such\\file.txt\"", "The system cannot find the path specified.\r\n"},
        {"echo.x > \"E:\\x.txt\"", "The system cannot find the path specified.\r\n"},
        {"echo.x > \"C:\\link.txt\"", "Access is denied.\r\n"},  // never written through a link
        {"echo.x > \"C:\\a.txt\" > \"C:\\b.txt\"", "The syntax of the command is incorrect.\r\n"},
        {"echo.x >", "The syntax of the command is incorrect.\r\n"},
        {"echo.x & echo.y > \"C:\\a.txt\"", "The syntax of the command is incorrect.\r\n"},
        {"type \"C:\\elsewhere.txt\" | sort > \"C:\\a.txt\"", "The syntax of the command is incorrect.\r\n"},
        {"sort < \"C:\\elsewhere.txt\"", "The syntax of the command is incorrect.\r\n"},
    };
    // Each refusal returns 1 with its exact message. A folder or a link as the target is denied. A
    // missing parent or an unmapped drive is a path error. Two targets, a missing target, "&", "|"
    // and "<" are syntax errors.
    for (const auto& c : refused) {
        Result r = Exec(c.line);
        EXPECT_EQ(r.code, 1) << c.line;
        EXPECT_EQ(r.err, c.err) << c.line;
    }
    // Neither a.txt nor b.txt exists, and the link's target still reads "keep". So every refusal
    // happens before any target is opened.
    EXPECT_FALSE(Exists(drives.OnC("a.txt")));
    EXPECT_FALSE(Exists(drives.OnC("b.txt")));
    EXPECT_EQ(ReadFile(drives.OnC("elsewhere.txt")), "keep");
}

TEST(Commands, CdChecksAFolderWithoutMovingThere) {
    thtest::TempDrives drives;
    fs::create_directories(drives.OnC("a b"));
    WriteFile(drives.OnC("f.txt"), "x");
    // Saved to show that cd only checks the folder and never changes the test process's working
    // directory.
    std::string before = fs::current_path();
    struct Case {
        const char* line;
        int code;
    } cases[] = {
        {"cd \"C:\\a b\"", 0}, {"cd \"C:\\a b\\\"", 0}, {"cd \"C:\\\"", 0},  {"cd \"C:\\f.txt\"", 1},
        {"cd \"C:\\none\"", 1}, {"cd \"E:\\\"", 1},     {"cd C:\\a b", 1},
    };
    // Success needs a quoted path to an existing folder, with or without a trailing backslash. A
    // file, a missing folder, drive E and an unquoted path with a space (which splits into two
    // tokens) each return 1.
    for (const auto& c : cases) {
        Result r = Exec(c.line);
        EXPECT_EQ(r.code, c.code) << c.line;
        // A failure always gives this one message; a success prints nothing on err.
        EXPECT_EQ(r.err, c.code ? "The system cannot find the path specified.\r\n" : "") << c.line;
    }
    EXPECT_EQ(fs::current_path(), before);
}

// A folder that is there but that cd has no descriptor left to look at
// (thcmd under a descriptor limit) is told with that cause, never as a
// path that does not exist: the run that checks its ORIGINAL this way logs
// the cause beside its report.
TEST(Commands, CdWithoutADescriptorLeftSaysSo) {
    // A non-empty reason means this machine cannot run a program as a user whom permissions bind,
    // so the test is skipped with that reason.
    if (const std::string why = thtest::WhyNoUnprivilegedRun(); !why.empty()) GTEST_SKIP() << why;
    // prlimit sets the open-file limit of the thcmd it starts.
    if (::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "/usr/bin/prlimit is missing";
    thtest::TempDrives drives;
    fs::create_directories(drives.OnC("a/b/c/d"));
    int told = 0;
    // Each limit from 4 to 16 descriptors is tried. The lowest keep thcmd from starting, some let
    // cd succeed, and those in between must give the descriptor message rather than the
    // missing-path one.
    for (int n = 4; n <= 16; ++n) {
        const auto r = thtest::RunUnprivileged(drives, {"/usr/bin/prlimit", "--nofile=" + std::to_string(n),
                                                        TH_BUILD_DIR "/thcmd", "/c", "cd \"C:\\a\\b\\c\\d\""});
        // Code 127 means thcmd never ran, so there is nothing to check at that limit.
        if (r.code == 127) continue;  // too few for the program to start at all
        if (r.code == 0) {
            EXPECT_EQ(r.err, "") << n;
            continue;
        }
        EXPECT_EQ(r.code, 1) << n;
        EXPECT_EQ(r.err, "Too many open files.\r\n") << n;
        ++told;
    }
    // At least one limit must have let thcmd start and still left cd without a descriptor, or the
    // range checked nothing.
    EXPECT_GT(told, 0);
}

TEST(Commands, MdMakesOwnerOnlyFoldersWithTheirParents) {
    thtest::TempDrives drives;
    WriteFile(drives.OnC("file"), "x");
    // The guard is false, so md runs and creates all three levels at once.
    EXPECT_EQ(Exec("if NOT exist \"C:\\new\\deeper\\leaf\" md \"C:\\new\\deeper\\leaf\"").code, 0);
    for (const char* p : {"new", "new/deeper", "new/deeper/leaf"}) {
        EXPECT_TRUE(fs::is_directory(drives.OnC(p))) << p;
        // Mode reads exact bits from lstat, so each new folder, parents included, must be 0700
        // whatever the umask.
        EXPECT_EQ(Mode(drives.OnC(p)), 0700u) << p;
    }
    // md of an existing folder is not an error.
    EXPECT_EQ(Exec("md \"C:\\new\\deeper\\leaf\"").code, 0);  // there already
    Result blocked = Exec("md \"C:\\file\"");
    EXPECT_EQ(blocked.code, 1);
    // An existing file of that name blocks md, and the message names the path in its drive form.
    EXPECT_EQ(blocked.err, "A subdirectory or file C:\\file already exists.\r\n");
    // A path below a file, or on the unmapped drive E, returns 1.
    EXPECT_EQ(Exec("md \"C:\\file\\below\"").code, 1);
    EXPECT_EQ(Exec("md \"E:\\x\"").code, 1);
}

TEST(Commands, RdRemovesTreesButNoLinkTargets) {
    thtest::TempDrives drives;
    WriteFile(drives.OnC("outside/precious.txt"), "keep");
    WriteFile(drives.OnC("tree/a/b/c.txt"), "x");
    WriteFile(drives.OnC("tree/ro.txt"), "x");
    chmod(drives.OnC("tree/ro.txt").c_str(), 0444);
    // The tree holds a read-only file, a folder link and a file link, both pointing into outside.
    fs::create_symlink(drives.OnC("outside"), drives.OnC("tree/a/link"));
    fs::create_symlink(drives.OnC("outside/precious.txt"), drives.OnC("tree/filelink"));
    WriteFile(drives.OnC("full/x.txt"), "x");
    fs::create_directories(drives.OnC("empty"));

    // rd /S /Q removes the whole tree, including the read-only file, and removes the links without
    // following them, so precious.txt keeps its content.
    EXPECT_EQ(Exec("if exist \"C:\\tree\" rd /S /Q \"C:\\tree\"").code, 0);
    EXPECT_FALSE(Exists(drives.OnC("tree")));
    EXPECT_EQ(ReadFile(drives.OnC("outside/precious.txt")), "keep");

    // Without /S a folder that is not empty is refused and keeps its file.
    Result notEmpty = Exec("rd \"C:\\full\"");
    EXPECT_EQ(notEmpty.code, 1);
    EXPECT_EQ(notEmpty.err, "The directory is not empty.\r\n");
    EXPECT_TRUE(Exists(drives.OnC("full/x.txt")));
    EXPECT_EQ(Exec("rd \"C:\\empty\"").code, 0);
    EXPECT_FALSE(Exists(drives.OnC("empty")));
    // A missing folder, or a file given to rd, returns 1.
    EXPECT_EQ(Exec("rd /S /Q \"C:\\missing\"").code, 1);
    EXPECT_EQ(Exec("rd /S /Q \"C:\\full\\x.txt\"").code, 1);

    // A drive's root, or a folder holding one, is never removed.
    Result root = Exec("rd /S /Q \"C:\\\"");
    EXPECT_EQ(root.code, 1);
    EXPECT_EQ(root.err, "Access is denied.\r\n");
    // D is mapped to the folder C:\full. Removing C:\full would take D's root with it, so rd
    // refuses and x.txt stays.
    ASSERT_TRUE(plat::SetDriveMap("C=" + drives.C() + ";D=" + drives.OnC("full")));
    EXPECT_EQ(Exec("rd /S /Q \"C:\\full\"").code, 1);
    EXPECT_TRUE(Exists(drives.OnC("full/x.txt")));
}

// Run as a user whom permissions bind: what cannot be removed stays, and
// the rest goes.
TEST(Commands, RdReportsWhatIsLeft) {
    if (const std::string why = thtest::WhyNoUnprivilegedRun(); !why.empty()) GTEST_SKIP() << why;
    thtest::TempDrives drives;
    WriteFile(drives.OnC("tree/locked/x.txt"), "x");
    WriteFile(drives.OnC("tree/free.txt"), "x");
    // 0500 keeps the unprivileged user from deleting x.txt inside locked.
    chmod(drives.OnC("tree/locked").c_str(), 0500);
    const auto r = thtest::RunUnprivileged(drives, {TH_BUILD_DIR "/thcmd", "/c", "rd /S /Q \"C:\\tree\""});
    // Owner write is restored so the test's own cleanup can remove the tree.
    chmod(drives.OnC("tree/locked").c_str(), 0700);
    // A nonzero code and the denied message, while free.txt is gone: rd carries on past the part
    // it cannot remove.
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(r.err, "Access is denied.\r\n");
    EXPECT_TRUE(Exists(drives.OnC("tree/locked/x.txt")));
    EXPECT_FALSE(Exists(drives.OnC("tree/free.txt")));
}

// Below a guarded folder no command goes through a symbolic link, to a
// folder or a file; what the links point to stays as it was.
TEST(Commands, NoCommandGoesThroughALinkBelowAGuardedFolder) {
    thtest::TempDrives drives;
    WriteFile(drives.OnC("outside/f.txt"), "outside");
    WriteFile(drives.OnC("outside/inner/g.txt"), "g");
    WriteFile(drives.OnC("outside/ro.txt"), "ro");
    chmod(drives.OnC("outside/ro.txt").c_str(), 0444);
    WriteFile(drives.OnC("src.txt"), "src");
    fs::create_directories(drives.OnC("copy"));
    // copy/sub is a folder link and copy/file a file link, both pointing into outside, which lies
    // beyond the guarded folder.
    fs::create_directory_symlink(drives.OnC("outside"), drives.OnC("copy/sub"));
    fs::create_symlink(drives.OnC("outside/f.txt"), drives.OnC("copy/file"));
    // Constructed with C:\copy before any of the lines run.
    plat::GuardedFolders guard({"C:\\copy"});
    const char* lines[] = {
        "md \"C:\\copy\\sub\\new\"",
        "md \"C:\\copy\\file\\new\"",
        "rd /S /Q \"C:\\copy\\sub\\inner\"",
        "move /Y \"C:\\copy\\sub\\f.txt\" \"C:\\taken.txt\"",
        "move /Y \"C:\\src.txt\" \"C:\\copy\\sub\\f.txt\"",
        "attrib -r \"C:\\copy\\sub\\ro.txt\"",
        "attrib -r \"C:\\copy\\file\\x\" /s",
        "type \"C:\\copy\\sub\\f.txt\"",
        "sort \"C:\\copy\\sub\\f.txt\" /o \"C:\\taken.txt\"",
        "sort \"C:\\src.txt\" /o \"C:\\copy\\sub\\f.txt\"",
        "echo. > \"C:\\copy\\sub\\f.txt\"",
        "dir \"C:\\copy\\sub\"",
    };
    // Every line reaches through copy\sub or copy\file. Each must return 1, and none may print
    // anything that names the outside folder.
    for (const char* line : lines) {
        const Result r = Exec(line);
        EXPECT_EQ(r.code, 1) << line;
        EXPECT_TRUE(r.out.empty() || r.out.find("outside") == std::string::npos) << line;
    }
    EXPECT_EQ(ReadFile(drives.OnC("outside/f.txt")), "outside");
    EXPECT_EQ(ReadFile(drives.OnC("outside/inner/g.txt")), "g");
    EXPECT_EQ(Mode(drives.OnC("outside/ro.txt")), 0444u);
    // outside still holds exactly its three entries (f.txt, inner, ro.txt), so nothing was added
    // through the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(drives.OnC("outside")), fs::directory_iterator()), 3);
    EXPECT_EQ(ReadFile(drives.OnC("src.txt")), "src");
    EXPECT_FALSE(Exists(drives.OnC("taken.txt")));
    // A link itself is an item of its own: rd removes the link, not its target.
    EXPECT_EQ(Exec("rd /S /Q \"C:\\copy\\sub\"").code, 0);
    EXPECT_FALSE(Exists(drives.OnC("copy/sub")));
    EXPECT_EQ(ReadFile(drives.OnC("outside/f.txt")), "outside");
}

// The bool parameter forces moves to copy, as across file systems, when true. TearDown sets it
// back to false so later tests use rename.
class Move : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { plat::testing::ForceCopyingMoves(GetParam()); }
    void TearDown() override { plat::testing::ForceCopyingMoves(false); }
    thtest::TempDrives drives_;
};

// Each case runs with rename and with the copy that moves across file systems.
TEST_P(Move, FilesAndFolders) {
    const auto& d = drives_;
    WriteFile(d.OnC("a/x.txt"), "new");
    chmod(d.OnC("a/x.txt").c_str(), 0640);
    // Both times are set to 1000000000 seconds so the test can check the move keeps them.
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, d.OnC("a/x.txt").c_str(), old, 0);
    WriteFile(d.OnC("b/x.txt"), "old");
    // /Y replaces the existing b\x.txt. Content, mode 0640 and mtime must arrive unchanged,
    // whether by rename or by copy.
    EXPECT_EQ(Exec("if exist \"C:\\a\\x.txt\" move /Y \"C:\\a\\x.txt\" \"C:\\b\\x.txt\"").code, 0);
    EXPECT_FALSE(Exists(d.OnC("a/x.txt")));
    EXPECT_EQ(ReadFile(d.OnC("b/x.txt")), "new");
    EXPECT_EQ(Mode(d.OnC("b/x.txt")), 0640u);
    EXPECT_EQ(MTime(d.OnC("b/x.txt")), 1000000000);

    // A file moved onto a folder goes into it.
    WriteFile(d.OnC("y.txt"), "y");
    EXPECT_EQ(Exec("move /Y \"C:\\y.txt\" \"C:\\a\"").code, 0);
    EXPECT_EQ(ReadFile(d.OnC("a/y.txt")), "y");

    // A folder moved onto the folder of the same path replaces it.
    WriteFile(d.OnC("src/sub/n.txt"), "n");
    // A relative link has to arrive as the same link text "n.txt", not as a copy of its target.
    fs::create_symlink("n.txt", d.OnC("src/sub/link"));
    WriteFile(d.OnC("recycle/sub/stale.txt"), "stale");
    utimensat(AT_FDCWD, d.OnC("src/sub").c_str(), old, 0);
    // The destination folder is replaced as a whole, so stale.txt disappears, and the moved folder
    // keeps its mtime.
    EXPECT_EQ(Exec("move /Y \"C:\\src\\sub\" \"C:\\recycle\\sub\"").code, 0);
    EXPECT_FALSE(Exists(d.OnC("src/sub")));
    EXPECT_EQ(ReadFile(d.OnC("recycle/sub/n.txt")), "n");
    EXPECT_FALSE(Exists(d.OnC("recycle/sub/stale.txt")));
    EXPECT_EQ(fs::read_symlink(d.OnC("recycle/sub/link")), "n.txt");
    EXPECT_EQ(MTime(d.OnC("recycle/sub")), 1000000000);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(d.OnC("recycle")), fs::directory_iterator()), 1);

    // A folder to a new name.
    EXPECT_EQ(Exec("move /Y \"C:\\recycle\\sub\" \"C:\\renamed\"").code, 0);
    EXPECT_EQ(ReadFile(d.OnC("renamed/n.txt")), "n");
}

TEST_P(Move, Refusals) {
    const auto& d = drives_;
    WriteFile(d.OnC("f.txt"), "f");
    WriteFile(d.OnC("dir/g.txt"), "g");
    fs::create_directories(d.OnC("holder/f.txt"));
    struct Case {
        const char* line;
        const char* err;
    } cases[] = {
        {"move /Y \"C:\\missing.txt\" \"C:\\x.txt\"", "The system cannot find the file specified.\r\n"},
        {"move /Y \"C:\\f.txt\" \"C:\\no\\such\\x.txt\"", "The system cannot find the path specified.\r\n"},
        {"move /Y \"C:\\f.txt\" \"C:\\holder\"", "Access is denied.\r\n"},  // a folder of that name inside
        {"move /Y \"C:\\dir\" \"C:\\f.txt\"", "Access is denied.\r\n"},
        {"move /Y \"C:\\dir\" \"C:\\dir\\inner\"", "Access is denied.\r\n"},
        {"move /Y \"C:\\f.txt\"", "The syntax of the command is incorrect.\r\n"},
    };
    // Each refusal returns 1 with its message. holder contains a folder named f.txt, so moving
    // f.txt into holder would replace a folder. A folder onto a file, or into its own child, is
    // denied. A missing destination is a syntax error.
    for (const auto& c : cases) {
        Result r = Exec(c.line);
        EXPECT_EQ(r.code, 1) << c.line;
        EXPECT_EQ(r.err, c.err) << c.line;
    }
    // After the refusals, both sources are unchanged.
    EXPECT_EQ(ReadFile(d.OnC("f.txt")), "f");
    EXPECT_EQ(ReadFile(d.OnC("dir/g.txt")), "g");
}

// Runs each Move test twice: false moves by rename, true forces the copying path.
INSTANTIATE_TEST_SUITE_P(RenameAndCopy, Move, ::testing::Values(false, true));

// A real second file system, where the machine has one (/dev/shm).
TEST(Commands, MoveAcrossFileSystems) {
    thtest::TempDrives drives;
    struct stat a{}, b{};
    // st_dev differs only when /dev/shm is a separate file system. Otherwise, or if either stat
    // fails, there is nothing to test.
    if (stat("/dev/shm", &b) != 0 || stat(drives.C().c_str(), &a) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system";
    // mkdtemp fills in the XXXXXX of tmpl, which then names the folder D is mapped to.
    std::string tmpl = "/dev/shm/tarvenholm-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    ASSERT_TRUE(plat::SetDriveMap("C=" + drives.C() + ";D=" + tmpl));
    WriteFile(drives.OnC("tree/sub/x.txt"), "x");
    WriteFile(drives.OnC("f.txt"), "f");
    WriteFile(tmpl + "/tree/old.txt", "old");
    EXPECT_EQ(Exec("move /Y \"C:\\tree\" \"D:\\tree\"").code, 0);
    // A drive root as the destination is a folder, so f.txt goes into it.
    EXPECT_EQ(Exec("move /Y \"C:\\f.txt\" \"D:\\\"").code, 0);
    EXPECT_EQ(ReadFile(tmpl + "/tree/sub/x.txt"), "x");
    EXPECT_FALSE(Exists(tmpl + "/tree/old.txt"));
    EXPECT_EQ(ReadFile(tmpl + "/f.txt"), "f");
    EXPECT_FALSE(Exists(drives.OnC("tree")));
    EXPECT_FALSE(Exists(drives.OnC("f.txt")));
    // The /dev/shm folder is removed here, at the end of the test.
    fs::remove_all(tmpl);
}

TEST(Commands, FailedCopyingMoveLeavesBothSidesAsTheyWere) {
    thtest::TempDrives drives;
    plat::testing::ForceCopyingMoves(true);
    WriteFile(drives.OnC("src/a.txt"), "a");
    WriteFile(drives.OnC("src/z.txt"), "z");
    // A FIFO in the source cannot be copied, so the forced copying move has to fail partway.
    ASSERT_EQ(mkfifo(drives.OnC("src/pipe").c_str(), 0600), 0);  // cannot be copied
    WriteFile(drives.OnC("dst/src/old.txt"), "old");
    Result r = Exec("move /Y \"C:\\src\" \"C:\\dst\\src\"");
    // Copying moves are turned off right after the move so that later tests rename again.
    plat::testing::ForceCopyingMoves(false);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(ReadFile(drives.OnC("src/a.txt")), "a");
    EXPECT_EQ(ReadFile(drives.OnC("src/z.txt")), "z");
    EXPECT_EQ(ReadFile(drives.OnC("dst/src/old.txt")), "old");
    // dst holds only its original src folder, with old.txt still in it, so no partial copy or
    // temporary name is left.
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(drives.OnC("dst"))) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"src"});
}

// A copying move of a folder whose copy cannot be completed, or whose
// source changed while it was copied, removes nothing of the source and
// leaves nothing beside the destination.
TEST(Commands, CopyingMoveOfAFolderRemovesTheSourceOnlyWhenAllOfItArrived) {
    // diskLeft limits the space on C:\dst, while meanwhile changes the source through the hook at
    // BeforeCopiedSourceGoes. Each case must make the move fail and leave the source in place.
    struct Case {
        const char* what;
        std::int64_t diskLeft;  // -1: no full disk
        std::function<void(const thtest::TempDrives&)> meanwhile;
    } cases[] = {
        {"the disk fills half way", 150, nullptr},
        {"a file is added meanwhile", -1, [](const thtest::TempDrives& d) { WriteFile(d.OnC("src/sub/new.txt"), "new"); }},
        {"a file changes meanwhile", -1, [](const thtest::TempDrives& d) { WriteFile(d.OnC("src/a.txt"), "longer a"); }},
        {"a file goes meanwhile", -1, [](const thtest::TempDrives& d) { fs::remove(d.OnC("src/b.txt")); }},
    };
    // Every case gets fresh drives, so one case's leftovers cannot decide the next.
    for (const auto& c : cases) {
        thtest::TempDrives drives;
        WriteFile(drives.OnC("src/a.txt"), std::string(100, 'a'));
        WriteFile(drives.OnC("src/b.txt"), std::string(100, 'b'));
        WriteFile(drives.OnC("src/sub/c.txt"), "c");
        fs::create_directories(drives.OnC("dst"));
        plat::testing::ForceCopyingMoves(true);
        // With 150 bytes left, the first 100-byte file fits but the second does not (200 bytes in
        // all), so the copy stops halfway.
        if (c.diskLeft >= 0) plat::testing::SimulateDiskFull("C:\\dst", c.diskLeft);
        // The [&] lambda refers to c and drives, both of which stay alive until the hook is
        // cleared two lines on.
        if (c.meanwhile) plat::testing::BeforeCopiedSourceGoes([&] { c.meanwhile(drives); });
        const Result r = Exec("move /Y \"C:\\src\" \"C:\\dst\\src\"");
        // Every hook and override is cleared before the checks, so no later case or test inherits
        // them.
        plat::testing::BeforeCopiedSourceGoes(nullptr);
        plat::testing::SimulateDiskFull("", 0);
        plat::testing::ForceCopyingMoves(false);
        EXPECT_EQ(r.code, 1) << c.what;
        EXPECT_TRUE(Exists(drives.OnC("src/sub/c.txt"))) << c.what;
        // a.txt holds either its 100 original bytes or "longer a" (8 bytes), so at least 8 bytes
        // shows it was kept and not emptied.
        EXPECT_EQ(ReadFile(drives.OnC("src/a.txt")).size() >= 8, true) << c.what;
        // An empty dst shows the failed copy was taken back entirely.
        EXPECT_TRUE(fs::is_empty(drives.OnC("dst"))) << c.what;
    }
}

// Across real file systems, run as a user whom permissions bind: a folder
// whose source cannot be emptied is not moved at all.
TEST(Commands, CopyingMoveOfAFolderThatCannotBeEmptiedKeepsItWhole) {
    if (const std::string why = thtest::WhyNoUnprivilegedRun(); !why.empty()) GTEST_SKIP() << why;
    thtest::TempDrives drives;
    struct stat a{}, b{};
    if (stat("/dev/shm", &b) != 0 || stat(drives.C().c_str(), &a) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system";
    std::string tmpl = "/dev/shm/tarvenholm-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    WriteFile(drives.OnC("tree/locked/x.txt"), "x");
    WriteFile(drives.OnC("tree/free.txt"), "free");
    chmod(drives.OnC("tree/locked").c_str(), 0500);
    // When running as root, the destination folder is given to owner and group 65534 before the
    // unprivileged run.
    if (::geteuid() == 0) ::chown(tmpl.c_str(), 65534, 65534);
    // The extra TARVENHOLM_DRIVES setting maps C and D for the child thcmd.
    const auto r = thtest::RunUnprivileged(drives, {TH_BUILD_DIR "/thcmd", "/c", "move /Y \"C:\\tree\" \"D:\\tree\""},
                                           {"TARVENHOLM_DRIVES=C=" + drives.C() + ";D=" + tmpl});
    // Owner write is restored so the tree can be cleaned up after the run.
    chmod(drives.OnC("tree/locked").c_str(), 0700);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err, "Access is denied.\r\n");
    EXPECT_EQ(ReadFile(drives.OnC("tree/free.txt")), "free");
    EXPECT_EQ(ReadFile(drives.OnC("tree/locked/x.txt")), "x");
    // The locked folder could not be emptied, so nothing was moved: the source is whole and D is
    // still empty.
    EXPECT_TRUE(fs::is_empty(tmpl));
    fs::remove_all(tmpl);
}

TEST(Commands, AttribGivesTheOwnerWritePermission) {
    thtest::TempDrives drives;
    WriteFile(drives.OnC("outside.txt"), "x");
    chmod(drives.OnC("outside.txt").c_str(), 0444);
    WriteFile(drives.OnC("tree/sub/deep.txt"), "x");
    WriteFile(drives.OnC("tree/top.txt"), "x");
    WriteFile(drives.OnC("single.txt"), "x");
    fs::create_symlink(drives.OnC("outside.txt"), drives.OnC("tree/sub/link"));
    for (const char* p : {"tree/sub/deep.txt", "tree/top.txt", "single.txt"}) chmod(drives.OnC(p).c_str(), 0444);
    // sub is read-only too (0555), so the /s pass must change folders as well as files.
    chmod(drives.OnC("tree/sub").c_str(), 0555);

    // -r adds only the owner's write bit: 0444 becomes 0644 and 0555 becomes 0755. Group and other
    // bits are left as they were.
    EXPECT_EQ(Exec("if exist \"C:\\single.txt\" attrib -r -a -s -h \"C:\\single.txt\"").code, 0);
    EXPECT_EQ(Mode(drives.OnC("single.txt")), 0644u);
    EXPECT_EQ(Exec("attrib -r -a -s -h \"C:\\tree\" /s").code, 0);
    EXPECT_EQ(Mode(drives.OnC("tree/sub")), 0755u);
    EXPECT_EQ(Mode(drives.OnC("tree/sub/deep.txt")), 0644u);
    EXPECT_EQ(Mode(drives.OnC("tree/top.txt")), 0644u);
    EXPECT_EQ(Mode(drives.OnC("outside.txt")), 0444u);  // links are not followed

    // A missing path gives the "File not found" message with the path in its drive form.
    Result missing = Exec("attrib -r -a -s -h \"C:\\nope\"");
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "File not found - C:\\nope\r\n");
}

TEST(Commands, TypeAppendsAFile) {
    thtest::TempDrives drives;
    WriteFile(drives.OnC("log.thl"), "first\r\n");
    // sizeof bytes - 1 drops only the literal's final terminator and keeps the embedded NUL, so
    // the high bytes and the NUL must all be copied as they are.
    const char bytes[] = "bytes \x80\xff\0 kept\r\n";
    const std::string listed(bytes, sizeof bytes - 1);
    WriteFile(drives.OnC("list.txt"), listed);
    EXPECT_EQ(Exec("type \"C:\\list.txt\" >> \"C:\\log.thl\"").code, 0);
    EXPECT_EQ(ReadFile(drives.OnC("log.thl")), "first\r\n" + listed);
    // A file appended to itself is appended once.
    EXPECT_EQ(Exec("type \"C:\\log.thl\" >> \"C:\\log.thl\"").code, 0);
    EXPECT_EQ(ReadFile(drives.OnC("log.thl")), "first\r\n" + listed + "first\r\n" + listed);
    Result missing = Exec("type \"C:\\nope.txt\" >> \"C:\\log.thl\"");
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "The system cannot find the file specified.\r\n");
}

TEST(Commands, SortIgnoresCaseAndKeepsTies) {
    thtest::TempDrives drives;
    // The input mixes CRLF and LF endings, and its last line has no ending at all.
    WriteFile(drives.OnC("in.txt"), "b\r\nC:\\Data\\x\nA\r\nc:\\data\\X\r\na\nlast");
    EXPECT_EQ(Exec("sort \"C:\\in.txt\" /o \"C:\\out.txt\"").code, 0);
    // Case is ignored, and equal keys keep their input order: A before a, C:\Data\x before
    // c:\data\X. Every line comes out ending in CRLF, the last included.
    EXPECT_EQ(ReadFile(drives.OnC("out.txt")), "A\r\na\r\nb\r\nC:\\Data\\x\r\nc:\\data\\X\r\nlast\r\n");
    Result missing = Exec("sort \"C:\\nope.txt\" /o \"C:\\out.txt\"");
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "The system cannot find the file specified.\r\n");
}

TEST(Batch, RunsLineByLine) {
    thtest::TempDrives drives;
    // The batch holds a rem line, a "::" line, an empty line, a line with leading spaces, an
    // LF-only line break, a guarded md and a cd that fails.
    WriteFile(drives.OnC("job.cmd"),
              "rem a comment\r\n:: another\r\n\r\n  md \"C:\\one\"\nif NOT exist \"C:\\two\" md \"C:\\two\"\r\n"
              "cd \"C:\\none\"\r\n");
    // The result is the code of the last line, the failing cd. The mds before it still ran.
    EXPECT_EQ(plat::RunBatchFile("C:\\job.cmd"), 1);  // the last line's code
    EXPECT_TRUE(fs::is_directory(drives.OnC("one")));
    EXPECT_TRUE(fs::is_directory(drives.OnC("two")));
    // A batch file that does not exist returns 1, and text of comments alone returns 0.
    EXPECT_EQ(plat::RunBatchFile("C:\\missing.cmd"), 1);
    EXPECT_EQ(plat::RunBatchLines("rem only\r\n"), 0);
}

// File names are data: nothing in them is ever carried out.
TEST(SafeForms, NamesNeverRunAnything) {
    thtest::TempDrives drives;
    std::string before = fs::current_path();
    // The names hold shell substitutions, a semicolon and a %PATH% reference; each must act as
    // plain text in every command.
    for (const char* name : {"$(touch PWNED)", "a;b", "`touch PWNED`", "x%PATH%y"}) {
        std::string n = name;
        WriteFile(drives.OnC(n), "data");
        EXPECT_EQ(Exec("type \"C:\\" + n + "\" > \"C:\\" + n + ".out\"").code, 0) << n;
        // Output identical to "data" shows the name was used as text and never expanded.
        EXPECT_EQ(ReadFile(drives.OnC(n + ".out")), "data") << n;
        EXPECT_EQ(Exec("move /Y \"C:\\" + n + "\" \"C:\\moved " + n + "\"").code, 0) << n;
        EXPECT_EQ(Exec("md \"C:\\dir " + n + "\"").code, 0) << n;
        EXPECT_EQ(Exec("rd /S /Q \"C:\\dir " + n + "\"").code, 0) << n;
        EXPECT_EQ(Exec("dir \"C:\\moved " + n + "\"").code, 0) << n;
    }
    // A quote in a path cannot open a second argument or command.
    WriteFile(drives.OnC("x\"y"), "q");
    // The quote closes the argument after C:\x, so type is refused with 1 instead of reading x"y.
    EXPECT_EQ(Exec("type \"C:\\x\"y\"").code, 1);
    // rd with two paths is refused, and x"y is still there.
    EXPECT_EQ(Exec("rd /S /Q \"C:\\x\" \"C:\\other\"").code, 1);
    EXPECT_TRUE(Exists(drives.OnC("x\"y")));
    // No marker file was made, either on drive C or in the working directory.
    EXPECT_FALSE(Exists(drives.OnC("PWNED")));
    EXPECT_FALSE(Exists("PWNED"));
    EXPECT_EQ(fs::current_path(), before);
}

TEST(Programs, PingRunsOnlyForAPlainHost) {
    thtest::TempDrives drives;
    FakePrograms bin;
    std::string argsFile = bin.Folder() + "/args.txt";
    bin.Add("ping", "printf '%s\\n' \"$@\" > '" + argsFile + "'\nexit 3\n");

    // -w is in milliseconds and -W in whole seconds, rounded up: 1000 ms gives 1 and 1500 ms gives
    // 2. There is always a single -c 1 probe.
    EXPECT_EQ(Exec("ping -w 1000 ftp.example-site.org").code, 3);
    EXPECT_EQ(ReadFile(argsFile), "-c\n1\n-W\n1\nftp.example-site.org\n");
    EXPECT_EQ(Exec("ping -w 1500 192.168.0.1").code, 3);
    EXPECT_EQ(ReadFile(argsFile), "-c\n1\n-W\n2\n192.168.0.1\n");
    // An IPv6 address with colons is accepted as a plain host.
    EXPECT_EQ(Exec("ping -w 1000 fe80::1").code, 3);
    EXPECT_EQ(ReadFile(argsFile), "-c\n1\n-W\n1\nfe80::1\n");

    fs::remove(argsFile);
    for (const char* line : {
             "ping -w 1000 ",
             "ping -w 1000 two words",
             "ping -w 1000 host;touch PWNED",
             "ping -w 1000 $(touch PWNED)",
             "ping -w 1000 \"example.org\"",
             "ping -w 1000 exa\"mple.org",
             "ping -w 1000 -f",
             "ping -w 1000 a..b",
             "ping -w 1000 -bad.example",
             "ping -w 1000 host > \"C:\\out.txt\"",
             "ping -w 1000 host>\"C:\\out.txt\"",
             "ping -w 1000 host&touch PWNED",
             "ping -w x1 host",
         }) {
        EXPECT_EQ(Exec(line).code, 1) << line;
        EXPECT_FALSE(Exists(argsFile)) << line;
    }
    // No redirection target was created by any refused line.
    EXPECT_FALSE(Exists(drives.OnC("out.txt")));
    EXPECT_FALSE(Exists("PWNED"));
}

class StartedEditors : public ::testing::Test {
protected:
    void SetUp() override {
        fifo_ = bin_.Folder() + "/args.fifo";
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
        // Tells its arguments through the pipe, then waits to be ended.
        bin_.Add("bearlita", "printf '%s\\n' \"$@\" > '" + fifo_ + "'\nexec sleep 600\n");
        // Collects each notice the shell gives, in order, for the tests to compare.
        plat::SetNoticeHook([this](const std::string& t) { notices_.push_back(t); });
        // Without a display variable no desktop opener is tried; the values are saved so TearDown
        // can set them back.
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY"}) {
            if (const char* s = std::getenv(v)) saved_.emplace_back(v, s);
            unsetenv(v);
        }
    }
    void TearDown() override {
        plat::SetNoticeHook(nullptr);
        for (const auto& p : plat::StartedPrograms()) plat::EndStartedPrograms(p.image, "", true);
        for (const auto& [k, v] : saved_) setenv(k.c_str(), v.c_str(), 1);
    }
    // The pid of the only started program, or -1 when none or more than one is listed.
    int OnlyPid() {
        auto running = plat::StartedPrograms();
        return running.size() == 1 ? running[0].pid : -1;
    }

    thtest::TempDrives drives_;
    FakePrograms bin_;
    std::string fifo_;
    std::vector<std::string> notices_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(StartedEditors, StartAndEndByTitle) {
    EXPECT_EQ(Exec("start \"Command Window - Tarvenholm\" \"bearlita.exe\" \"C:\\Logs\\a.thl\"").code, 0);
    // The argument reaches the program as the host path of C:\Logs\a.thl. ReadPipe also waits
    // until the program has started and written.
    EXPECT_EQ(ReadPipe(fifo_), drives_.OnC("Logs/a.thl") + "\n");
    int pid = OnlyPid();
    ASSERT_GT(pid, 0);
    auto running = plat::StartedPrograms();
    EXPECT_EQ(running[0].image, "bearlita.exe");
    // The recorded titles are the start title followed by the file's base name.
    EXPECT_EQ(running[0].titles, (std::vector<std::string>{"Command Window - Tarvenholm", "a.thl"}));

    // Another title: nothing ends, and that is no error.
    EXPECT_EQ(Exec("taskkill /F /FI \"WINDOWTITLE eq b.thl*\" /IM \"bearlita.exe\"").code, 0);
    EXPECT_EQ(OnlyPid(), pid);
    Result other = Exec("taskkill /IM \"notepad.exe\"");
    // With no started program of that image, taskkill gives 128 and the not-found message.
    EXPECT_EQ(other.code, 128);
    EXPECT_EQ(other.err, "ERROR: The process \"notepad.exe\" not found.\r\n");

    // The taskkill started with /B matches the image without regard to case and "a.th*" against
    // the title a.thl. With /F it kills the program.
    EXPECT_EQ(Exec("start /MIN /B /I \"Close TH Log\" taskkill.exe /F /FI \"WINDOWTITLE eq a.th*\" /IM \"BEARLITA.EXE\"")
                  .code,
              0);
    // A kill by signal is reported as 128 plus its number: 128 + 9 for /F.
    EXPECT_EQ(plat::WaitForStartedProgram(pid), 128 + SIGKILL);
    EXPECT_TRUE(plat::StartedPrograms().empty());
    // Reaped: no zombie is left behind.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    // ECHILD from waitpid shows the child was already reaped.
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(StartedEditors, TaskkillNeverEndsProgramsItDidNotStart) {
    // The same program, started by someone else.
    std::string path = bin_.Folder() + "/bearlita";
    char* argv[] = {path.data(), nullptr};
    pid_t foreign = -1;
    // Spawned directly, this process never enters the started-program list.
    ASSERT_EQ(posix_spawn(&foreign, path.c_str(), nullptr, nullptr, argv, environ), 0);
    // printf with no arguments still prints one empty line.
    EXPECT_EQ(ReadPipe(fifo_), "\n");

    // Only a started program counts, so the spawned one is not found and taskkill gives 128.
    EXPECT_EQ(Exec("taskkill /F /IM \"bearlita.exe\"").code, 128);
    EXPECT_EQ(Exec("start \"\" bearlita.exe \"C:\\one.thl\"").code, 0);
    EXPECT_EQ(ReadPipe(fifo_), drives_.OnC("one.thl") + "\n");
    int ours = OnlyPid();
    EXPECT_EQ(Exec("start /MIN /B /I \"Close TH Log\" taskkill.exe /IM \"bearlita.exe\"").code, 0);
    // Without /F the program gets SIGTERM: 128 + 15.
    EXPECT_EQ(plat::WaitForStartedProgram(ours), 128 + SIGTERM);
    // waitpid returning 0 means the spawned process is still running.
    EXPECT_EQ(waitpid(foreign, nullptr, WNOHANG), 0);  // still running
    // The test ends and reaps its own process.
    kill(foreign, SIGKILL);
    waitpid(foreign, nullptr, 0);
}

TEST_F(StartedEditors, NoEditorFound) {
    // context.exe is not on PATH and there is no display, so the line fails with 1 and a single
    // notice naming the host path of the file.
    Result r = Exec("start \"Command Window - Tarvenholm\" \"context.exe\" \"C:\\Logs\\a.thl\"");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(notices_, std::vector<std::string>{"NOTE: NO EDITOR FOUND FOR context.exe - THE FILE IS AT: " +
                                                 drives_.OnC("Logs/a.thl")});

    // With a display the desktop's opener shows it; a batch file is
    // never handed over, since the desktop might run it.
    setenv("DISPLAY", ":0", 1);
    // xdg-mime fails, and xdg-open writes its arguments to the FIFO.
    bin_.Add("xdg-mime", "exit 1\n");  // a desktop that names no editor for text
    bin_.Add("xdg-open", "printf '%s\\n' \"$@\" > '" + fifo_ + "'\n");
    // notepad.exe is not found, so the file goes to the opener as its host path.
    EXPECT_EQ(Exec("start \"Command Window - Tarvenholm\" \"C:\\Tools\\notepad.exe\" \"C:\\Logs\\b.thl\"").code, 0);
    EXPECT_EQ(ReadPipe(fifo_), drives_.OnC("Logs/b.thl") + "\n");
    notices_.clear();
    // A .cmd file goes to no opener; the line fails with 1 and one notice.
    EXPECT_EQ(Exec("start \"Command Window - Tarvenholm\" \"context.exe\" \"C:\\Logs\\saved.cmd\"").code, 1);
    EXPECT_EQ(notices_.size(), 1u);
}

TEST_F(StartedEditors, TarvenholmStartsBesideTheInterpreter) {
    // A copy of thcmd in a folder of its own, with a stand-in tarvenholm beside it.
    std::string folder = bin_.Folder() + "/app";
    fs::create_directories(folder);
    fs::copy_file(TH_BUILD_DIR "/thcmd", folder + "/thcmd");
    chmod((folder + "/thcmd").c_str(), 0755);
    WriteScript(folder + "/tarvenholm", "printf '%s\\n' \"$@\" > '" + fifo_ + "'\n");
    std::string thcmd = folder + "/thcmd";
    std::string line =
        "start \"Command Window - Tarvenholm\" Tarvenholm.exe /-? /original= \"C:\\My Data\" /copy= \"D:\\x\" /add";
    char* argv[] = {thcmd.data(), const_cast<char*>("/c"), line.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, thcmd.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadPipe(fifo_), "/-?\n/original=\nC:\\My Data\n/copy=\nD:\\x\n/add\n");
}

// A saved batch file whose tarvenholm line is longer than the system lets
// a program's command line be (one argument of a million characters) is
// told as such, not as a program that is not there.
TEST(Programs, ALineTooLongToStartIsToldAsTooLong) {
    if (const std::string why = thtest::WhyNoUnprivilegedRun(); !why.empty()) GTEST_SKIP() << why;
    thtest::TempDrives drives;
    // One argument of a million characters is longer than the system allows a command line to be.
    thtest::WriteFile(drives.OnC("long.cmd"), "start \"Command Window - Tarvenholm\" Tarvenholm.exe /original= \"C:\\" +
                                                  std::string(1000000, 'a') + "\" /add\r\n");
    // Given a batch path, thcmd runs that batch file.
    const auto r = thtest::RunUnprivileged(drives, {TH_BUILD_DIR "/thcmd", "C:\\long.cmd"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "The command line is too long.\r\n");
}

TEST(Programs, ProcessRegistryAndPrograms) {
    FakePrograms bin;
    bin.Add("quits", "exit 4\n");
    bin.Add("dies", "kill -TERM $$\n");
    // An exit code is passed through, a death by signal becomes 128 plus the signal, and a program
    // not found gives -1.
    EXPECT_EQ(plat::RunProgramAndWait({"quits"}), 4);
    EXPECT_EQ(plat::RunProgramAndWait({"dies"}), 128 + SIGTERM);
    EXPECT_EQ(plat::RunProgramAndWait({"no-such-program-here"}), -1);
    EXPECT_EQ(plat::FindProgramOnPath("quits").value_or(""), bin.Folder() + "/quits");
    EXPECT_FALSE(plat::FindProgramOnPath("no-such-program-here"));

    // The arguments are the program and its argv, the image name to record and the titles. The
    // return is the new pid.
    int pid = plat::StartProgram({bin.Folder() + "/quits"}, "quits.exe", {"t"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(plat::WaitForStartedProgram(pid), 4);
    // An unknown pid, or a program path that does not exist, gives -1.
    EXPECT_EQ(plat::WaitForStartedProgram(999999), -1);
    EXPECT_EQ(plat::StartProgram({"/no/such/program"}, "x.exe", {}), -1);

    // Both sides are made canonical, so links or relative parts do not matter; the test binary
    // runs from the build folder.
    EXPECT_EQ(fs::canonical(plat::ExecutableFolder()), fs::canonical(TH_BUILD_DIR));
}

TEST(DriveSpace, StatvfsAndOverrides) {
    thtest::TempDrives drives;
    std::uint64_t freeBytes = 0, total = 0;
    // The drive letter is matched without regard to case.
    ASSERT_TRUE(plat::GetDriveBytes('c', freeBytes, total));
    struct statvfs vfs{};
    ASSERT_EQ(statvfs(drives.C().c_str(), &vfs), 0);
    // The total must equal f_blocks times f_frsize from statvfs for C's folder.
    EXPECT_EQ(total, static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize);
    EXPECT_GT(total, 0u);
    EXPECT_LE(freeBytes, total);
    EXPECT_FALSE(plat::GetDriveBytes('E', freeBytes, total));

    // An override gives drive E 5 bytes free of 10 until letter 0 clears it; then E is unknown
    // again.
    plat::testing::OverrideDriveBytes('E', 5, 10);
    ASSERT_TRUE(plat::GetDriveBytes('e', freeBytes, total));
    EXPECT_EQ(freeBytes, 5u);
    EXPECT_EQ(total, 10u);
    plat::testing::OverrideDriveBytes(0, 0, 0);
    EXPECT_FALSE(plat::GetDriveBytes('E', freeBytes, total));
}

}  // namespace
