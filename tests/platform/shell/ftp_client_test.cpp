// The FTP client against a real server on loopback: a scripted session of
// thftp, the listings in their one layout (from MLSD and from LIST), the
// failed login, an unreachable server, a stop during a transfer, and the
// interpreter's ftp command.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/shell/ftp_client.h"
#include "platform/shell/shell.h"
#include "support/ftp_server.h"
#include "support/test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Login(const thtest::FtpServer& server) {
    return "open " + server.Site() + "\n\nuser " + server.User() + " " + server.Password() + "\n\nbinary\n\n";
}

std::string RunScript(const std::string& script, int* code = nullptr) {
    std::string out;
    const int c = plat::RunFtpScript(script, [&out](std::string_view text) { out += text; });
    if (code) *code = c;
    return out;
}

void SetTime(const std::string& path, std::int64_t seconds) {
    std::error_code ec;
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(seconds)),
                        ec);
    ASSERT_FALSE(ec) << path;
}

std::int64_t MTime(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_mtim.tv_sec) : -1;
}

// "Dec 16 09:05" (the last months) or "Dec 16 2023 09:05" (older), as the
// client writes a time in UTC.
std::string Stamp(std::int64_t t, bool timeForm) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, timeForm ? "%b %e %H:%M" : "%b %e %Y %H:%M", &tm);
    return buf;
}

std::string Entry(char type, long long size, const std::string& stamp, const std::string& name) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s   1 ftp      ftp      %12lld %s ", type == 'd' ? "drwxr-xr-x" : "-rw-r--r--",
                  size, stamp.c_str());
    return buf + name;
}

class FtpClient : public ::testing::Test {
protected:
    void SetUp() override {
        zone_.Use("UTC0");
        // The client's pauses (a site that cannot be reached is tried
        // again) pass at once; the clock starts at the real time, which the
        // sites list by.
        plat::testclock::Enable(std::time(nullptr));
        // What a test's client learnt of a site on a port is no other's.
        plat::ForgetFtpSites();
        plat::SetNoticeHook([this](const std::string& text) {
            std::lock_guard<std::mutex> lock(noticeMutex_);
            notices.push_back(text);
        });
        fs::create_directories(drives.OnC("local"));
    }
    void TearDown() override {
        plat::SetNoticeHook(nullptr);
        plat::SetFtpClientStopCheck(nullptr);
        plat::testclock::SetSleepHook(nullptr);
        plat::testclock::Disable();
        plat::ForgetFtpSites();
    }

    thtest::ZoneGuard zone_;
    thtest::TempDrives drives;
    std::mutex noticeMutex_;
    std::vector<std::string> notices;
};

// thftp on its own: the whole transcript of a session as the system's
// scripts drive it, every result in its fixed wording.
TEST_F(FtpClient, ThftpRunsAScriptedSessionInItsFixedWording) {
    thtest::FtpServer server;
    thtest::WriteFile(server.OnRoot("sub/deep.bin"), std::string("\0\1\2\3", 4));
    SetTime(server.OnRoot("sub/deep.bin"), 1700000000);
    thtest::WriteFile(drives.OnC("local/up.txt"), "up");
    SetTime(drives.OnC("local/up.txt"), 1710000000);
    const std::string script = Login(server) +
                               "cd \"./sub\"\n\nlcd \"C:\\local\"\n\nget \"deep.bin\"\n\nput \"up.txt\"\n\n"
                               "mkdir \"made\"\n\nmkdir \"made\"\n\nmkdir \"no/such/parent\"\n\nget \"missing.txt\"\n\n"
                               "put \"missing.txt\"\n\ncd \"./nowhere\"\n\nfrobnicate\n\nclose \n\nbye\nbye\nbye\n\n";
    thtest::WriteFile(drives.OnC("script.txt"), script);
    chmod(drives.OnC("script.txt").c_str(), 0600);  // a script of this user alone

    const std::string outPath = drives.OnC("out.txt");
    const std::string thftp = std::string(TH_BUILD_DIR) + "/thftp";
    std::string drivesVar = "TARVENHOLM_DRIVES=C=" + drives.C();
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("TARVENHOLM_DRIVES=", 0) != 0) env.push_back(*e);
    env.push_back(drivesVar.data());
    env.push_back(nullptr);
    std::string a0 = thftp, a1 = "-n", a2 = "-s:C:\\script.txt";
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, drives.C().c_str());
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, thftp.c_str(), &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::string out = thtest::ReadFile(outPath);
    EXPECT_EQ(thtest::Lines(out), (std::vector<std::string>{
                                      "ftp> open " + server.Site(),
                                      "Connected to 127.0.0.1.",
                                      "ftp> user",
                                      "230 User logged in.",
                                      "ftp> binary",
                                      "200 Type set to I.",
                                      "ftp> cd \"./sub\"",
                                      "250 CWD command successful.",
                                      "ftp> lcd \"C:\\local\"",
                                      "Local directory now C:\\local.",
                                      "ftp> get \"deep.bin\"",
                                      "150 Opening data connection.",
                                      "226 Transfer complete.",
                                      "ftp: 4 bytes received.",
                                      "ftp> put \"up.txt\"",
                                      "150 Opening data connection.",
                                      "226 Transfer complete.",
                                      "ftp: 2 bytes sent.",
                                      "ftp> mkdir \"made\"",
                                      "257 Directory successfully created.",
                                      "ftp> mkdir \"made\"",
                                      "550 File exists.",
                                      "ftp> mkdir \"no/such/parent\"",
                                      "550 No such file or directory.",
                                      "ftp> get \"missing.txt\"",
                                      "550 File not found.",
                                      "ftp> put \"missing.txt\"",
                                      "ftp: No such file or directory",
                                      "ftp> cd \"./nowhere\"",
                                      "550 File not found.",
                                      "ftp> frobnicate",
                                      "Invalid command.",
                                      "ftp> close",
                                      "221 Goodbye.",
                                      "ftp> bye",
                                  }));
    EXPECT_EQ(out.find(server.Password()), std::string::npos);
    EXPECT_EQ(out.find(server.User()), std::string::npos);
    // The files moved whole and kept their times; nothing else was made.
    EXPECT_EQ(thtest::ReadFile(drives.OnC("local/deep.bin")), std::string("\0\1\2\3", 4));
    EXPECT_EQ(MTime(drives.OnC("local/deep.bin")), 1700000000);
    EXPECT_EQ(thtest::ReadFile(server.OnRoot("sub/up.txt")), "up");
    EXPECT_EQ(MTime(server.OnRoot("sub/up.txt")), 1710000000);
    EXPECT_TRUE(fs::is_directory(server.OnRoot("sub/made")));
    EXPECT_FALSE(thtest::Exists(drives.OnC("local/missing.txt")));
    EXPECT_FALSE(thtest::Exists(server.OnRoot("sub/missing.txt")));
}

// One tree listed by "dir -R", "dir" and "dir NAME": every entry in one
// layout, sizes in full, names with blanks and UTF-8, the time within the
// last months and the year before; anything but files and folders, and
// names that Windows text cannot carry (one with a line break too), left
// out with a notice. A server
// without MLSD gives the same listing through LIST.
TEST_F(FtpClient, ListsInOneLayoutFromMlsdAndFromList) {
    const std::int64_t now = std::time(nullptr);
    const std::int64_t recent = now - 3 * 3600, old = now - 3 * 365 * 86400LL;
    std::vector<std::string> expected;
    for (bool mlsd : {true, false}) {
        SCOPED_TRACE(mlsd ? "MLSD" : "LIST");
        thtest::FtpServer::Options options;
        options.mlsd = mlsd;
        thtest::FtpServer server(options);
        auto put = [&](const std::string& rel, const std::string& bytes, std::int64_t t) {
            thtest::WriteFile(server.OnRoot(rel), bytes);
            SetTime(server.OnRoot(rel), t);
        };
        put("a b.txt", "hello", recent);
        put("Zed.txt", "", old);
        put("\xc3\xbc\xc3\xa9 sp\xc3\xa4t.dat", "12345678", recent);
        put("sub dir/inner.txt", "in", recent);
        put("sub dir/deeper/x", "x", old);
        // A sparse file of 12 GB: a size of eleven digits, beyond 32 bits.
        {
            FILE* f = std::fopen(server.OnRoot("huge.iso").c_str(), "w");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(ftruncate(fileno(f), 12884901888LL), 0);
            std::fclose(f);
            SetTime(server.OnRoot("huge.iso"), recent);
        }
        // A name with a line break reaches the client as two lines.
        for (const char* name : {"odd\\name", "star*.txt", "lone\rcr"}) {
            std::FILE* f = std::fopen((server.Root() + "/" + name).c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fclose(f);
        }
        ASSERT_EQ(symlink("a b.txt", server.OnRoot("link").c_str()), 0);
        SetTime(server.OnRoot("sub dir"), recent);
        SetTime(server.OnRoot("sub dir/deeper"), recent);
        notices.clear();

        const std::string out = RunScript(Login(server) + "cd \"./\"\n\ndir -R \n\ndir \n\ndir \"a b.txt\"\n\nbye\n");
        const std::string r = Stamp(recent, true), o = Stamp(old, false);
        // Names in the order of their bytes without regard to case; a link
        // is what the server says: a file in pyftpdlib's MLSD, a link (left
        // out) in its LIST.
        std::vector<std::string> top = {Entry('-', 5, r, "a b.txt"), Entry('-', 12884901888LL, r, "huge.iso")};
        if (mlsd) top.push_back(Entry('-', 5, r, "link"));
        top.insert(top.end(), {Entry('d', 0, r, "sub dir"), Entry('-', 0, o, "Zed.txt"),
                               Entry('-', 8, r, "\xc3\xbc\xc3\xa9 sp\xc3\xa4t.dat")});
        std::vector<std::string> want = {"ftp> open " + server.Site(), "Connected to 127.0.0.1.", "ftp> user",
                                         "230 User logged in.", "ftp> binary", "200 Type set to I.", "ftp> cd \"./\"",
                                         "250 CWD command successful.", "ftp> dir -R", "dir -R",
                                         "150 Opening data connection."};
        want.insert(want.end(), top.begin(), top.end());
        for (const std::string& line :
             {std::string(), std::string("./sub dir:"), Entry('d', 0, r, "deeper"), Entry('-', 2, r, "inner.txt"),
              std::string(), std::string("./sub dir/deeper:"), Entry('-', 1, o, "x")})
            want.push_back(line);
        want.insert(want.end(), {"226 Transfer complete.", "ftp> dir", "dir", "150 Opening data connection."});
        want.insert(want.end(), top.begin(), top.end());
        want.insert(want.end(), {"226 Transfer complete.", "ftp> dir \"a b.txt\"", "dir \"a b.txt\"",
                                 "150 Opening data connection.", Entry('-', 5, r, "a b.txt"), "226 Transfer complete.",
                                 "ftp> bye", "221 Goodbye."});
        EXPECT_EQ(thtest::Lines(out), want);
        std::lock_guard<std::mutex> lock(noticeMutex_);
        auto noticed = [this](const std::string& part) {
            for (const auto& n : notices)
                if (n.find(part) != std::string::npos) return true;
            return false;
        };
        // The site as the location names it, its port too.
        const std::string site = "ftp://" + server.Site();
        EXPECT_TRUE(
            noticed("NAME THAT WINDOWS TEXT CANNOT CARRY - NOT LISTED AND NOT TOUCHED: " + site + "/odd\\name"));
        EXPECT_TRUE(noticed("NOT LISTED AND NOT TOUCHED: " + site + "/star*.txt"));
        EXPECT_TRUE(noticed("NOT LISTED AND NOT TOUCHED: " + site + "/lone\\x0Acr"));
        if (!mlsd) {
            EXPECT_TRUE(noticed("SYMBOLIC LINK - NOT LISTED AND NOT TOUCHED: " + site + "/link"));
        }
    }
}

// A wrong password: connected, the login refused, and every later command
// answered "Not connected."; a server that is not there: no connection at
// all. Neither transcript holds the password.
TEST_F(FtpClient, AFailedLoginAndAnUnreachableServerLeaveTheClientNotConnected) {
    thtest::FtpServer server;
    const std::string rest = "binary\n\ncd \"./\"\n\ndir \n\nget \"a\"\n\nclose \n\nbye\n";
    const std::string wrong = "open " + server.Site() + "\n\nuser " + server.User() + " not-the-password\n\n" + rest;
    EXPECT_EQ(thtest::Lines(RunScript(wrong)),
              (std::vector<std::string>{"ftp> open " + server.Site(), "Connected to 127.0.0.1.", "ftp> user",
                                        "530 Login incorrect.", "Login failed.", "ftp> binary", "Not connected.",
                                        "ftp> cd \"./\"", "Not connected.", "ftp> dir", "dir", "Not connected.",
                                        "ftp> get \"a\"", "Not connected.", "ftp> close", "Not connected.",
                                        "ftp> bye"}));

    // A port where nothing listens: the server's own, once it has gone.
    std::string site;
    {
        thtest::FtpServer gone;
        site = gone.Site();
    }
    const std::string out = RunScript("open " + site + "\n\nuser u secret-word\n\n" + rest);
    EXPECT_EQ(thtest::Lines(out).at(1), "ftp: connect :Connection failed");
    EXPECT_EQ(thtest::Lines(out).at(3), "Not connected.");
    EXPECT_EQ(out.find("secret-word"), std::string::npos);
    // A login of one letter each: the failure names the connection as
    // libcurl said it, no word of it blanked.
    RunScript("open " + site + "\n\nuser u p\n\n" + rest);
    EXPECT_EQ(plat::LastFtpClientFailure().kind, plat::FtpFailureKind::Unreachable);
    const std::string failure = plat::LastFtpClientFailure().text;
    EXPECT_NE(failure.find(" port "), std::string::npos) << failure;
    EXPECT_NE(failure.find("Couldn't connect"), std::string::npos) << failure;
    EXPECT_EQ(failure.find("***"), std::string::npos) << failure;
    EXPECT_EQ(thtest::Lines(RunScript("open no..such..host\n\nuser u p\n\nbye\n")).at(1),
              "Unknown host no..such..host.");
}

// A login of a letter or two: what the site said hides it where it stands
// as a word of its own (a part of a path) and keeps every other word whole,
// those it is only a part of too ("Can't", a name "u.d"); libcurl's own
// words never hold the login and stay as libcurl said them.
TEST_F(FtpClient, AShortLoginIsHiddenOnlyWhereItStandsAlone) {
    thtest::FtpServer::Options options;
    options.user = "u";
    options.password = "t";
    options.flags = "named-refusals";  // as pure-ftpd refuses a missing folder
    thtest::FtpServer server(options);
    const std::string login = "open " + server.Site() + "\n\nuser u t\n\n";
    struct {
        const char* folder;
        const char* failure;
    } const cases[] = {
        {"./u.d", "550 Can't change directory to /u.d: No such file or directory"},
        {"./t-u/u", "550 Can't change directory to /t-u/***: No such file or directory"},
        {"./u/t", "550 Can't change directory to /***/***: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        RunScript(login + "cd \"" + c.folder + "\"\n\nbye\n");
        EXPECT_EQ(plat::LastFtpClientFailure().text, c.failure);
        EXPECT_EQ(plat::LastFtpClientFailure().kind, plat::FtpFailureKind::Site);
    }
    std::string site;  // a port where no server listens any more
    {
        thtest::FtpServer gone;
        site = gone.Site();
    }
    for (const char* words : {"to 0", "connect 1", "t s"}) {
        SCOPED_TRACE(words);
        RunScript("open " + site + "\n\nuser " + words + "\n\nbye\n");
        const std::string failure = plat::LastFtpClientFailure().text;
        EXPECT_EQ(failure.rfind("Failed to connect to 127.0.0.1 port " + site.substr(site.find(':') + 1) + " after ", 0),
                  0u)
            << failure;
        EXPECT_NE(failure.find(" ms: Couldn't connect to server"), std::string::npos) << failure;
    }
}

// A stop asked during a transfer ends the client at once: the transfer is
// aborted, nothing half-written stays, no later command runs.
TEST_F(FtpClient, AStopEndsARunningClient) {
    thtest::FtpServer::Options options;
    options.holdAfter = 1024 * 1024;
    thtest::FtpServer server(options);
    thtest::WriteFile(server.OnRoot("big.bin"), std::string(4 * 1024 * 1024, 'b'));
    const std::string target = drives.OnC("local/big.bin");
    std::atomic<bool> stop{false};
    plat::SetFtpClientStopCheck([&] {
        if (!fs::is_empty(drives.OnC("local"))) stop = true;
        return stop.load();
    });
    int code = 0;
    const std::string out =
        RunScript(Login(server) + "lcd \"C:\\local\"\n\nget \"big.bin\"\n\nmkdir \"after\"\n\nbye\n", &code);
    EXPECT_EQ(code, 1);
    const auto lines = thtest::Lines(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "426 Connection closed; transfer aborted.");
    EXPECT_TRUE(fs::is_empty(drives.OnC("local")));
    EXPECT_FALSE(thtest::Exists(server.OnRoot("after")));
}

// The interpreter's ftp command: the script named by -s:, the transcript
// into the redirection's file; a wrong command line or a missing script is
// refused with the client's texts.
TEST_F(FtpClient, TheInterpretersFtpCommandRunsAScriptIntoItsRedirection) {
    thtest::FtpServer server;
    thtest::WriteFile(drives.OnC("s.txt"), Login(server) + "mkdir \"new\"\n\nbye\n");
    chmod(drives.OnC("s.txt").c_str(), 0600);
    const thtest::CommandResult ran = thtest::RunCaptured("ftp -n -s:\"C:\\s.txt\" > \"C:\\t.txt\"");
    EXPECT_EQ(ran.code, 0);
    EXPECT_EQ(ran.out, "");
    const auto lines = thtest::Lines(thtest::ReadFile(drives.OnC("t.txt")));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 3], "257 Directory successfully created.");
    EXPECT_TRUE(fs::is_directory(server.OnRoot("new")));

    const thtest::CommandResult missing = thtest::RunCaptured("ftp -n -s:\"C:\\nothing.txt\"");
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "Error opening script file C:\\nothing.txt.\r\n");
    EXPECT_EQ(thtest::RunCaptured("ftp -n").code, 2);
    EXPECT_EQ(thtest::RunCaptured("ftp -x -s:\"C:\\s.txt\"").code, 2);
}

}  // namespace

namespace {

class FtpClientAgainstStockServers : public FtpClient {
protected:
    // The transcript so far, and a hook called between the commands and
    // during every exchange (the stop check's place).
    std::string RunWatched(const std::string& script, const std::function<void(const std::string&)>& hook) {
        std::string out;
        plat::SetFtpClientStopCheck([&] {
            hook(out);
            return false;
        });
        plat::RunFtpScript(script, [&out](std::string_view text) { out += text; });
        plat::SetFtpClientStopCheck(nullptr);
        return out;
    }
    bool Noticed(const std::string& part) {
        std::lock_guard<std::mutex> lock(noticeMutex_);
        for (const auto& n : notices)
            if (n.find(part) != std::string::npos) return true;
        return false;
    }
    int NoticeCount(const std::string& part) {
        std::lock_guard<std::mutex> lock(noticeMutex_);
        int count = 0;
        for (const auto& n : notices)
            if (n.find(part) != std::string::npos) ++count;
        return count;
    }
    static std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    void TearDown() override {
        plat::testing::SetFtpListingLimit(0);
        plat::testing::SetFtpStalledMs(0);
        plat::testing::SetFtpListingMs(0);
        FtpClient::TearDown();
    }
};

// A cd or lcd that failed: no later transfer, listing or mkdir of the
// script runs (each says so), so nothing lands in the login folder or in
// the current local one.
TEST_F(FtpClientAgainstStockServers, NothingRunsAfterAFailedCdOrLcd) {
    thtest::FtpServer server;
    thtest::WriteFile(server.OnRoot("index.html"), "the site's own");
    thtest::WriteFile(server.OnRoot("copyX"), "a file where a folder was meant");
    thtest::WriteFile(drives.OnC("local/index.html"), "mine");
    const std::string notRun = "ftp: Not run: an earlier cd or lcd failed.";
    struct {
        std::string folders, failure;
    } const cases[] = {
        {"cd \"./copyX/sub\"\n\nlcd \"C:\\local\"\n\n", "550 File not found."},
        {"cd \"./\"\n\nlcd \"C:\\nowhere\"\n\n", "ftp: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folders);
        const std::string out = RunScript(Login(server) + c.folders +
                                          "put \"index.html\"\n\nget \"index.html\"\n\ndir -R \n\nmkdir \"made\"\n\nbye\n");
        const auto lines = thtest::Lines(out);
        ASSERT_GE(lines.size(), 11u);
        const std::vector<std::string> tail(lines.end() - 11, lines.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"ftp> put \"index.html\"", notRun,
                                                  "ftp> get \"index.html\"", notRun, "ftp> dir -R", "dir -R", notRun,
                                                  "ftp> mkdir \"made\"", notRun, "ftp> bye", "221 Goodbye."}));
        EXPECT_EQ(std::count(lines.begin(), lines.end(), notRun), 4) << out;
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.failure), lines.end());
        EXPECT_EQ(thtest::ReadFile(server.OnRoot("index.html")), "the site's own");
        EXPECT_EQ(thtest::ReadFile(drives.OnC("local/index.html")), "mine");
        EXPECT_FALSE(thtest::Exists(server.OnRoot("made")));
    }
}

// A stock daemon's plain LIST leaves out names beginning with '.': the
// client asks for every entry, so they are items like any other.
TEST_F(FtpClientAgainstStockServers, DotFilesAreListedByAServerThatHidesThem) {
    thtest::FtpServer::Options options;
    options.mlsd = false;
    options.flags = "hide-dots";
    thtest::FtpServer server(options);
    const std::int64_t recent = std::time(nullptr) - 3600;
    for (const char* rel : {".hidden.txt", ".cfg/inner", "plain.txt"}) {
        thtest::WriteFile(server.OnRoot(rel), "x");
        SetTime(server.OnRoot(rel), recent);
    }
    SetTime(server.OnRoot(".cfg"), recent);
    const std::string r = Stamp(recent, true);
    const auto lines = thtest::Lines(RunScript(Login(server) + "cd \"./\"\n\ndir -R \n\nbye\n"));
    const std::vector<std::string> listed(lines.begin() + 11, lines.begin() + 17);
    EXPECT_EQ(listed, (std::vector<std::string>{Entry('d', 0, r, ".cfg"), Entry('-', 1, r, ".hidden.txt"),
                                                Entry('-', 1, r, "plain.txt"), "", "./.cfg:",
                                                Entry('-', 1, r, "inner")}));
}

// A put goes to a temporary name and is renamed into place: a rename that
// the server refuses and a connection cut during the put both leave the old
// version whole, and report the failure; a temporary left on the site is
// no item and goes with the next put into its folder.
TEST_F(FtpClientAgainstStockServers, APutReplacesTheOldVersionOnlyWhenItArrivedWhole) {
    thtest::WriteFile(drives.OnC("local/page.html"), std::string(1024 * 1024, 'n'));
    for (const char* flags : {"refuse-rename", "drop-put=65536", "full-disk"}) {
        SCOPED_TRACE(flags);
        thtest::FtpServer::Options options;
        options.flags = flags;
        thtest::FtpServer server(options);
        thtest::WriteFile(server.OnRoot("page.html"), "old version");
        notices.clear();
        const auto lines =
            thtest::Lines(RunScript(Login(server) + "lcd \"C:\\local\"\n\nput \"page.html\"\n\nbye\n"));
        EXPECT_EQ(std::find(lines.begin(), lines.end(), "226 Transfer complete."), lines.end());
        EXPECT_EQ(thtest::ReadFile(server.OnRoot("page.html")), "old version");
        if (std::string(flags) == "refuse-rename") {
            EXPECT_NE(std::find(lines.begin(), lines.end(), "553 Could not create file."), lines.end());
            EXPECT_TRUE(Noticed("550 Renaming is not allowed here."));
            EXPECT_EQ(Names(server.Root()), (std::vector<std::string>{"page.html"}));
        }
        if (std::string(flags) == "full-disk") {
            // What the site answered is what the log will name.
            EXPECT_EQ(plat::LastFtpClientFailure().text, "451 Failure writing to local file.");
            EXPECT_EQ(plat::LastFtpClientFailure().kind, plat::FtpFailureKind::Site);
            EXPECT_EQ(Names(server.Root()), (std::vector<std::string>{"page.html"}));
        }
    }
    thtest::FtpServer server;
    const std::string leftover = std::string(plat::kTemporaryNamePrefix) + "abcdefghij";
    thtest::WriteFile(server.OnRoot("sub/" + leftover), "half");
    thtest::WriteFile(server.OnRoot("sub/kept.txt"), "k");
    const auto lines =
        thtest::Lines(RunScript(Login(server) + "cd \"./sub\"\n\nlcd \"C:\\local\"\n\ndir \n\nput \"page.html\"\n\nbye\n"));
    for (const auto& line : lines) EXPECT_EQ(line.find(leftover), std::string::npos) << line;
    EXPECT_EQ(Names(server.OnRoot("sub")), (std::vector<std::string>{"kept.txt", "page.html"}));
    EXPECT_EQ(thtest::ReadFile(server.OnRoot("sub/page.html")), std::string(1024 * 1024, 'n'));
}

// lcd's folder is reached through the guarded walk and held open: a link
// below a guarded folder is refused, and a folder swapped for a link after
// the lcd receives nothing and gives nothing away.
TEST_F(FtpClientAgainstStockServers, LocalFilesGoThroughTheGuardedFolderHandle) {
    thtest::FtpServer server;
    thtest::WriteFile(server.OnRoot("site.txt"), "from the site");
    thtest::WriteFile(drives.OnC("elsewhere/private.key"), "secret");
    thtest::WriteFile(drives.OnC("elsewhere/site.txt"), "the victim's own");
    fs::create_directories(drives.OnC("local/sub"));
    ASSERT_EQ(symlink(drives.OnC("elsewhere").c_str(), drives.OnC("local/link").c_str()), 0);
    const plat::GuardedFolders guard({"C:\\local"});

    const auto refused = thtest::Lines(
        RunScript(Login(server) + "lcd \"C:\\local\\link\"\n\nget \"site.txt\"\n\nput \"private.key\"\n\nbye\n"));
    EXPECT_NE(std::find(refused.begin(), refused.end(), "ftp: No such file or directory"), refused.end());
    EXPECT_EQ(thtest::ReadFile(drives.OnC("elsewhere/site.txt")), "the victim's own");
    EXPECT_FALSE(thtest::Exists(server.OnRoot("private.key")));

    bool swapped = false;
    const std::string out = RunWatched(
        Login(server) + "lcd \"C:\\local\\sub\"\n\nget \"site.txt\"\n\nput \"private.key\"\n\nbye\n",
        [&](const std::string& transcript) {
            if (swapped || transcript.find("Local directory now") == std::string::npos) return;
            swapped = true;
            fs::rename(drives.OnC("local/sub"), drives.OnC("local/moved"));
            fs::create_directory_symlink(drives.OnC("elsewhere"), drives.OnC("local/sub"));
        });
    ASSERT_TRUE(swapped);
    EXPECT_EQ(thtest::ReadFile(drives.OnC("local/moved/site.txt")), "from the site");
    EXPECT_EQ(thtest::ReadFile(drives.OnC("elsewhere/site.txt")), "the victim's own");
    EXPECT_FALSE(thtest::Exists(server.OnRoot("private.key")));
    const auto lines = thtest::Lines(out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ftp: No such file or directory"), lines.end());
}

// A listing without end stops at the bound (named in the notice); a site
// that trickles its listing or a file is left after the least progress
// fails, and the file does not stay half-written.
TEST_F(FtpClientAgainstStockServers, EndlessAndTricklingSitesEndTheirStep) {
    {
        thtest::FtpServer::Options options;
        options.flags = "endless-list";
        thtest::FtpServer server(options);
        plat::testing::SetFtpListingLimit(1024 * 1024);
        const auto lines = thtest::Lines(RunScript(Login(server) + "dir -R \n\nmkdir \"after\"\n\nbye\n"));
        EXPECT_NE(std::find(lines.begin(), lines.end(), "451 Listing too long."), lines.end());
        EXPECT_TRUE(Noticed("IS LONGER THAN 1048576 BYTES"));
        EXPECT_TRUE(thtest::Exists(server.OnRoot("after")));
    }
    thtest::FtpServer::Options options;
    options.flags = "trickle";
    thtest::FtpServer server(options);
    thtest::WriteFile(server.OnRoot("slow.bin"), std::string(4096, 's'));
    plat::testing::SetFtpStalledMs(300);
    for (const char* command : {"dir -R ", "get \"slow.bin\""}) {
        SCOPED_TRACE(command);
        notices.clear();
        const auto lines = thtest::Lines(RunScript(Login(server) + "lcd \"C:\\local\"\n\n" + command + "\n\nbye\n"));
        EXPECT_NE(std::find(lines.begin(), lines.end(), "426 Connection closed; transfer aborted."), lines.end());
        EXPECT_TRUE(Noticed("MOVED LESS THAN 1024 BYTES"));
        EXPECT_TRUE(fs::is_empty(drives.OnC("local")));
        // The site said nothing of it: the client says why it ended.
        EXPECT_NE(plat::LastFtpClientFailure().text.find("the transfer stalled"), std::string::npos)
            << plat::LastFtpClientFailure().text;
        EXPECT_EQ(plat::LastFtpClientFailure().kind, plat::FtpFailureKind::Client);
    }
}

// A site that drips an endless listing just fast enough for the least
// progress: the listing command ends at its time bound all the same, and
// says so.
TEST_F(FtpClientAgainstStockServers, AListingThatDripsEndsAtItsTimeBound) {
    thtest::FtpServer::Options options;
    options.flags = "drip";
    options.mlsd = false;
    thtest::FtpServer server(options);
    plat::testing::SetFtpStalledMs(1000);
    plat::testing::SetFtpListingMs(1500);
    // Should the bound not hold, the test ends the client itself.
    const auto begun = std::chrono::steady_clock::now();
    plat::SetFtpClientStopCheck([&] { return std::chrono::steady_clock::now() - begun > std::chrono::seconds(30); });
    const auto lines = thtest::Lines(RunScript(Login(server) + "dir -R \n\nmkdir \"after\"\n\nbye\n"));
    plat::SetFtpClientStopCheck(nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(30));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "426 Connection closed; transfer aborted."), lines.end());
    EXPECT_TRUE(Noticed("TOOK LONGER THAN 1 SECONDS - IT WAS ENDED."));
    EXPECT_NE(plat::LastFtpClientFailure().text.find("the listing took longer than 1 seconds"), std::string::npos)
        << plat::LastFtpClientFailure().text;
    EXPECT_TRUE(thtest::Exists(server.OnRoot("after")));
}

// A folder that can be entered but not read (or not entered): whatever the
// daemon answers - its own entry for the path, a 226 that says it failed,
// a refused CWD or 550 - the listing fails and names the cause; a folder
// that truly holds one folder of its own name is listed as it is.
TEST_F(FtpClientAgainstStockServers, AFolderThatCannotBeReadIsAFailedListing) {
    struct {
        const char* flags;
        const char* answer;  // a part of the notice, or nothing: listed
    } const cases[] = {
        {"unreadable=web", "226 Transfer done (but failed to open directory)."},
        {"locked=sub", "550 Failed to change directory."},
        {"unreadable-self=web", "a listing that names only the folder itself (web)"},
        {"refused=web", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        thtest::FtpServer::Options options;
        options.mlsd = false;
        options.flags = c.flags;
        thtest::FtpServer server(options);
        thtest::WriteFile(server.OnRoot("web/a.txt"), "a");
        thtest::WriteFile(server.OnRoot("web/sub/b.txt"), "b");
        thtest::WriteFile(server.OnRoot("same/same/c.txt"), "c");
        notices.clear();
        const auto lines = thtest::Lines(RunScript(Login(server) + "cd \"./web\"\n\ndir -R \n\nbye\n"));
        const bool listed = std::find(lines.begin(), lines.end(), "226 Transfer complete.") != lines.end();
        if (c.answer) {
            EXPECT_FALSE(listed);
            EXPECT_NE(std::find(lines.begin(), lines.end(), "451 Listing cannot be read."), lines.end());
            EXPECT_TRUE(Noticed("THE SITE COULD NOT READ THE FOLDER ftp://" + server.Site() + "/"));
            EXPECT_TRUE(Noticed(c.answer));
        } else if (std::string(c.flags) == "refused=web") {
            EXPECT_FALSE(listed);
            EXPECT_NE(std::find(lines.begin(), lines.end(), "550 File not found."), lines.end());
        } else {
            EXPECT_TRUE(listed);
            const auto same = thtest::Lines(RunScript(Login(server) + "cd \"./same\"\n\ndir -R \n\nbye\n"));
            EXPECT_NE(std::find(same.begin(), same.end(), "./same:"), same.end());
            EXPECT_NE(std::find(same.begin(), same.end(), "226 Transfer complete."), same.end());
        }
        // No phantom folder inside the one that could not be read.
        for (const char* phantom : {"./web:", "./sub/sub:"})
            EXPECT_EQ(std::find(lines.begin(), lines.end(), phantom), lines.end());
    }
}

// The time of a file put: MFMT where the server has it, else SITE UTIME as
// its SITE HELP names it, else MDTM with a time where that sets it; a site
// with none is noticed once, by the site's name and port.
TEST_F(FtpClientAgainstStockServers, APutKeepsTheTimeByTheFormsTheSiteHas) {
    thtest::WriteFile(drives.OnC("local/a.txt"), "a");
    thtest::WriteFile(drives.OnC("local/b.txt"), "b");
    SetTime(drives.OnC("local/a.txt"), 1700000000);
    SetTime(drives.OnC("local/b.txt"), 1700000000);
    for (const char* flags : {"", "no-mfmt,site-utime", "no-mfmt,mdtm-set", "no-mfmt"}) {
        SCOPED_TRACE(flags);
        thtest::FtpServer::Options options;
        options.flags = flags;
        thtest::FtpServer server(options);
        notices.clear();
        RunScript(Login(server) + "lcd \"C:\\local\"\n\nput \"a.txt\"\n\nput \"b.txt\"\n\nbye\n");
        const bool kept = std::string(flags) != "no-mfmt";
        EXPECT_EQ(MTime(server.OnRoot("a.txt")) == 1700000000, kept);
        EXPECT_EQ(MTime(server.OnRoot("b.txt")) == 1700000000, kept);
        EXPECT_EQ(NoticeCount("THE SITE ftp://" + server.Site() + " CANNOT KEEP FILE TIMES"), kept ? 0 : 1);
    }
}

// A script is run only from a regular file of this user with one link that
// no one else may write.
TEST_F(FtpClientAgainstStockServers, AScriptThatOthersCouldHaveChangedIsRefused) {
    thtest::FtpServer server;
    const std::string script = Login(server) + "mkdir \"ran\"\n\nbye\n";
    thtest::WriteFile(drives.OnC("writable.txt"), script);
    chmod(drives.OnC("writable.txt").c_str(), 0666);
    thtest::WriteFile(drives.OnC("real.txt"), script);
    chmod(drives.OnC("real.txt").c_str(), 0600);
    ASSERT_EQ(symlink(drives.OnC("real.txt").c_str(), drives.OnC("link.txt").c_str()), 0);
    thtest::WriteFile(drives.OnC("twice.txt"), script);
    chmod(drives.OnC("twice.txt").c_str(), 0600);
    ASSERT_EQ(link(drives.OnC("twice.txt").c_str(), drives.OnC("twice2.txt").c_str()), 0);
    for (const char* name : {"writable.txt", "link.txt", "twice.txt"}) {
        SCOPED_TRACE(name);
        const thtest::CommandResult ran = thtest::RunCaptured(std::string("ftp -n -s:\"C:\\") + name + "\"");
        EXPECT_EQ(ran.code, 1);
        EXPECT_FALSE(thtest::Exists(server.OnRoot("ran")));
    }
    EXPECT_EQ(thtest::RunCaptured("ftp -n -s:\"C:\\real.txt\"").code, 0);
    EXPECT_TRUE(thtest::Exists(server.OnRoot("ran")));
}

}  // namespace

namespace {

// Debian's vsftpd itself, in an instance of the test's own.
class FtpClientAgainstVsftpd : public FtpClientAgainstStockServers {
protected:
    void SetUp() override {
        const std::string why = thtest::StockFtpServer::Unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        FtpClientAgainstStockServers::SetUp();
    }
    static std::string Login(const thtest::StockFtpServer& server) {
        return "open " + server.Site() + "\n\nuser " + server.User() + " " + server.Password() + "\n\nbinary\n\n";
    }
};

// A folder of mode 311 (entered, not read) and one of mode 000 below a
// readable one: each listing fails with what vsftpd answered, and no
// phantom folder is listed; dot files and dot folders are items.
TEST_F(FtpClientAgainstVsftpd, AnUnreadableFolderFailsAndDotFilesAreListed) {
    thtest::StockFtpServer server;
    for (const char* rel : {"web/a.txt", "web/sub/b.txt", "top/sub/c.txt", "top/.dot", "top/.cfg/inner"})
        thtest::WriteFile(server.OnRoot(rel), "x");
    server.Hand();
    chmod(server.OnRoot("web").c_str(), 0311);
    chmod(server.OnRoot("top/sub").c_str(), 0000);
    struct {
        const char* folder;
        const char* answer;
        const char* phantom;
    } const cases[] = {
        {"web", "226 Transfer done (but failed to open directory).", "./web:"},
        {"top", "550 Failed to change directory.", "./sub/sub:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        notices.clear();
        const auto lines =
            thtest::Lines(RunScript(Login(server) + "cd \"./" + c.folder + "\"\n\ndir -R \n\nbye\n"));
        EXPECT_NE(std::find(lines.begin(), lines.end(), "451 Listing cannot be read."), lines.end());
        EXPECT_EQ(std::find(lines.begin(), lines.end(), "226 Transfer complete."), lines.end());
        EXPECT_EQ(std::find(lines.begin(), lines.end(), c.phantom), lines.end());
        EXPECT_TRUE(Noticed(c.answer));
    }
    chmod(server.OnRoot("top/sub").c_str(), 0755);
    const auto lines = thtest::Lines(RunScript(Login(server) + "cd \"./top\"\n\ndir -R \n\nbye\n"));
    auto named = [&lines](const std::string& name) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.size() > name.size() && l.compare(l.size() - name.size() - 1, std::string::npos, " " + name) == 0;
        });
    };
    EXPECT_TRUE(named(".dot"));
    EXPECT_TRUE(named(".cfg"));
    EXPECT_TRUE(named("inner"));
    EXPECT_TRUE(named("c.txt"));
    chmod(server.OnRoot("web").c_str(), 0755);
}

// A put keeps the local file's time through "MDTM YYYYMMDDHHMMSS path"
// where vsftpd allows it (mdtm_write), and says once that the site cannot
// keep times where it does not.
TEST_F(FtpClientAgainstVsftpd, APutKeepsItsTimeThroughMdtmWhereTheSiteAllowsIt) {
    thtest::WriteFile(drives.OnC("local/a.txt"), "a");
    thtest::WriteFile(drives.OnC("local/b.txt"), "b");
    SetTime(drives.OnC("local/a.txt"), 1700000000);
    SetTime(drives.OnC("local/b.txt"), 1700000000);
    for (bool mdtmWrite : {true, false}) {
        SCOPED_TRACE(mdtmWrite ? "mdtm_write=YES" : "mdtm_write=NO");
        thtest::StockFtpServer::Options options;
        options.mdtmWrite = mdtmWrite;
        thtest::StockFtpServer server(options);
        notices.clear();
        RunScript(Login(server) + "lcd \"C:\\local\"\n\nput \"a.txt\"\n\nput \"b.txt\"\n\nbye\n");
        EXPECT_EQ(thtest::ReadFile(server.OnRoot("b.txt")), "b");
        EXPECT_EQ(MTime(server.OnRoot("a.txt")) == 1700000000, mdtmWrite);
        EXPECT_EQ(MTime(server.OnRoot("b.txt")) == 1700000000, mdtmWrite);
        EXPECT_EQ(NoticeCount("THE SITE ftp://" + server.Site() + " CANNOT KEEP FILE TIMES"), mdtmWrite ? 0 : 1);
    }
}

}  // namespace

namespace {

// LIST times of a daemon that lists in UTC (vsftpd's default, pyftpdlib's
// too) while the user's zone is another: the entries stand in local time,
// as MLSD's do, so that a file and its copy on the site compare equal.
TEST_F(FtpClientAgainstStockServers, ListTimesInTheSitesZoneStandInLocalTime) {
    zone_.Use("CET-1");
    const std::int64_t recent = (std::time(nullptr) - 3 * 3600) / 60 * 60;
    std::time_t tt = static_cast<std::time_t>(recent);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char local[32];
    std::strftime(local, sizeof local, "%b %e %H:%M", &tm);
    auto check = [&](const std::string& login, const std::string& root) {
        thtest::WriteFile(root + "/now.txt", "n");
        SetTime(root + "/now.txt", recent);
        const auto lines = thtest::Lines(RunScript(login + "dir \n\nbye\n"));
        EXPECT_NE(std::find(lines.begin(), lines.end(), Entry('-', 1, local, "now.txt")), lines.end())
            << ::testing::PrintToString(lines);
    };
    {
        SCOPED_TRACE("pyftpdlib");
        thtest::FtpServer::Options options;
        options.mlsd = false;
        thtest::FtpServer server(options);
        check(Login(server), server.Root());
    }
    if (thtest::StockFtpServer::Unavailable().empty()) {
        SCOPED_TRACE("vsftpd");
        thtest::StockFtpServer server;
        check("open " + server.Site() + "\n\nuser " + server.User() + " " + server.Password() + "\n\nbinary\n\n",
              server.Root());
    }
}

}  // namespace

namespace {

// A site that cannot be reached: the client tries again after pauses of
// 1, 2, 4 and 8 seconds (of the test clock) before the step fails, and
// says so before each; a stop during a pause ends the client at once.
TEST_F(FtpClientAgainstStockServers, AStepThatCannotConnectTriesAgainUntilAStop) {
    std::string site;  // a port where no server listens any more
    {
        thtest::FtpServer gone;
        site = gone.Site();
    }
    const std::string script = "open " + site + "\n\nuser u p\n\nbinary\n\nbye\n";
    std::int64_t began = plat::SteadyMs();
    const auto lines = thtest::Lines(RunScript(script));
    EXPECT_EQ(lines.at(1), "ftp: connect :Connection failed");
    const std::int64_t waited = plat::SteadyMs() - began;
    EXPECT_GE(waited, 15000);
    EXPECT_LT(waited, 16000);
    int tries = 1;
    for (const char* pause : {"1 SECOND (TRY 2", "2 SECONDS (TRY 3", "4 SECONDS (TRY 4", "8 SECONDS (TRY 5"}) {
        EXPECT_EQ(NoticeCount("FTP WARNING: THE SITE " + site + " COULD NOT BE REACHED - TRYING AGAIN IN " + pause +
                              " OF 5)."),
                  1)
            << pause;
        ++tries;
    }
    EXPECT_EQ(NoticeCount("TRYING AGAIN"), tries - 1);
    EXPECT_EQ(plat::LastFtpClientFailure().kind, plat::FtpFailureKind::Unreachable);

    // A stop in the third step of the first pause.
    int steps = 0;
    std::atomic<bool> stop{false};
    plat::testclock::SetSleepHook([&](std::int64_t) {
        if (++steps == 3) stop = true;
    });
    plat::SetFtpClientStopCheck([&] { return stop.load(); });
    began = plat::SteadyMs();
    int code = 0;
    const auto stopped = thtest::Lines(RunScript(script, &code));
    plat::SetFtpClientStopCheck(nullptr);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(stopped.back(), "426 Connection closed; transfer aborted.");
    EXPECT_LT(plat::SteadyMs() - began, 1000);
    EXPECT_EQ(steps, 3);
}

// A link on the site, as each stock daemon lists it: after the listing
// that shows it, nothing is entered, made, got, put or listed through it
// or in its place - each command answers that a link stands on the path,
// and the later commands of a cd refused so do not run.
TEST_F(FtpClientAgainstStockServers, NothingIsSentThroughALinkThatAListingShowed) {
    using Daemon = thtest::StockFtpServer::Daemon;
    const std::string refused = "550 Refused: a link stands on that path.";
    std::string skipped;
    for (const auto& [name, daemon] :
         {std::pair{"vsftpd", Daemon::Vsftpd}, std::pair{"pure-ftpd", Daemon::PureFtpd},
          std::pair{"proftpd", Daemon::ProFtpd}}) {
        SCOPED_TRACE(name);
        const std::string why = thtest::StockFtpServer::Unavailable(daemon);
        if (!why.empty()) {
            skipped += std::string(name) + ": " + why + "\n";
            continue;
        }
        notices.clear();
        plat::ForgetFtpSites();
        thtest::StockFtpServer::Options options;
        options.daemon = daemon;
        thtest::StockFtpServer server(options);
        thtest::WriteFile(server.OnRoot("outside/dir/victim2.txt"), "outside's own");
        thtest::WriteFile(server.OnRoot("site/kept.txt"), "kept");
        fs::create_symlink("../outside/dir", server.OnRoot("site/lnkdir"));
        fs::create_symlink("../outside/dir/victim2.txt", server.OnRoot("site/lnkfile"));
        server.Hand();
        thtest::WriteFile(drives.OnC("local/lnkfile"), "mine");
        thtest::WriteFile(drives.OnC("local/victim2.txt"), "mine");
        const std::string login =
            "open " + server.Site() + "\n\nuser " + server.User() + " " + server.Password() + "\n\nbinary\n\n";
        const std::string out = RunScript(login + "cd \"./site\"\n\nlcd \"C:\\local\"\n\ndir -R \n\nput \"lnkfile\"\n\n"
                                                  "mkdir \"lnkdir/new\"\n\nget \"lnkfile\"\n\ndir \"lnkdir\"\n\n"
                                                  "cd \"lnkdir\"\n\nput \"victim2.txt\"\n\nbye\n");
        const auto lines = thtest::Lines(out);
        const auto put = std::find(lines.begin(), lines.end(), "ftp> put \"lnkfile\"");
        ASSERT_NE(put, lines.end()) << out;
        EXPECT_EQ(std::vector<std::string>(put, lines.end()),
                  (std::vector<std::string>{"ftp> put \"lnkfile\"", refused, "ftp> mkdir \"lnkdir/new\"", refused,
                                            "ftp> get \"lnkfile\"", refused, "ftp> dir \"lnkdir\"", "dir \"lnkdir\"",
                                            refused, "ftp> cd \"lnkdir\"", refused, "ftp> put \"victim2.txt\"",
                                            "ftp: Not run: an earlier cd or lcd failed.", "ftp> bye",
                                            "221 Goodbye."}))
            << out;
        EXPECT_EQ(thtest::ReadFile(server.OnRoot("outside/dir/victim2.txt")), "outside's own");
        EXPECT_FALSE(fs::exists(server.OnRoot("outside/dir/new")));
        EXPECT_EQ(fs::read_symlink(server.OnRoot("site/lnkfile")), "../outside/dir/victim2.txt");
        EXPECT_EQ(thtest::ReadFile(drives.OnC("local/lnkfile")), "mine");
        EXPECT_EQ(NoticeCount("FTP *ERROR*: A LINK STANDS AT ftp://" + server.Site() + server.Root() + "/site/lnk"), 5);
        EXPECT_EQ(plat::LastFtpClientFailure().kind, plat::FtpFailureKind::Client);
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace
