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

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/drives.h"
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
        plat::SetNoticeHook([this](const std::string& text) {
            std::lock_guard<std::mutex> lock(noticeMutex_);
            notices.push_back(text);
        });
        fs::create_directories(drives.OnC("local"));
    }
    void TearDown() override {
        plat::SetNoticeHook(nullptr);
        plat::SetFtpClientStopCheck(nullptr);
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
        // A sparse file of 12 GB: more digits than the Part's nine.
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
        EXPECT_TRUE(
            noticed("NAME THAT WINDOWS TEXT CANNOT CARRY - NOT LISTED AND NOT TOUCHED: ftp://127.0.0.1/odd\\name"));
        EXPECT_TRUE(noticed("NOT LISTED AND NOT TOUCHED: ftp://127.0.0.1/star*.txt"));
        EXPECT_TRUE(noticed("NOT LISTED AND NOT TOUCHED: ftp://127.0.0.1/lone\\x0Acr"));
        if (!mlsd) {
            EXPECT_TRUE(noticed("SYMBOLIC LINK - NOT LISTED AND NOT TOUCHED: ftp://127.0.0.1/link"));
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
    EXPECT_EQ(thtest::Lines(RunScript("open no..such..host\n\nuser u p\n\nbye\n")).at(1),
              "Unknown host no..such..host.");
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
