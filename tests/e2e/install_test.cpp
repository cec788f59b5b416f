// What scripts/install-deps does to the machine it sets up: for scripts/run
// only what the program needs, and for scripts/test what the tests need
// too, never an FTP daemon's package (which removes any other FTP server the
// machine has, and whose service starts at boot). The real script runs with
// stand-ins for dpkg-query (every package missing), apt-get and dpkg-deb
// that note what they were asked, in a mount namespace of its own whose
// /opt, /etc/pam.d and /usr/sbin are empty scratch folders, as on a fresh
// machine: nothing of the machine's own is touched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The stand-ins: each notes its command line in $INSTALL_NOTES. apt-get
// also notes, for an install, whether a policy-rc.d kept services from
// starting; its download writes a package file that names the package, and
// dpkg-deb -x unpacks such a file into the program at usr/sbin (proftpd-core
// holds proftpd) and, for vsftpd, the package's PAM service file.
constexpr const char* kDpkgQuery = "#!/bin/bash\necho \"dpkg-query $*\" >> \"$INSTALL_NOTES\"\nexit 1\n";
constexpr const char* kAptGet = R"(#!/bin/bash
echo "apt-get $*" >> "$INSTALL_NOTES"
case " $* " in
  *" install "*)
    if [ -x /usr/sbin/policy-rc.d ] && { /usr/sbin/policy-rc.d vsftpd start; [ $? -eq 101 ]; }; then
      echo "services kept from starting" >> "$INSTALL_NOTES"
    fi ;;
  *" download "*) for p in "$@"; do :; done; echo "$p" > "${p}_1.0_amd64.deb" ;;
esac
exit 0
)";
constexpr const char* kDpkgDeb = R"(#!/bin/bash
echo "dpkg-deb $*" >> "$INSTALL_NOTES"
[ "$1" = -x ] || exit 1
p=$(cat "$2")
p=${p%-core}
mkdir -p "$3/usr/sbin" "$3/etc/pam.d"
printf '#!/bin/sh\n' > "$3/usr/sbin/$p"
chmod 755 "$3/usr/sbin/$p"
[ "$p" = vsftpd ] && echo "auth required pam_shells.so" > "$3/etc/pam.d/vsftpd"
exit 0
)";
constexpr const char* kSystemctl = "#!/bin/bash\necho \"systemctl $*\" >> \"$INSTALL_NOTES\"\n";

// The run in the namespace; afterwards it notes what the scratch folders
// hold.
constexpr const char* kDriver = R"(set -e
mount -t tmpfs scratch /opt
mount -t tmpfs scratch /etc/pam.d
mount -t tmpfs scratch /usr/sbin
rc=0
bash "$SCRIPT" "$@" >> "$INSTALL_NOTES" 2>&1 || rc=$?
echo "exit $rc" >> "$INSTALL_NOTES"
find /opt /etc/pam.d /usr/sbin -type f | sort | sed 's/^/left: /' >> "$INSTALL_NOTES"
[ -f /etc/pam.d/tarvenholm-tests-vsftpd ] && sed 's/^/pam: /' /etc/pam.d/tarvenholm-tests-vsftpd >> "$INSTALL_NOTES"
exit 0
)";

class InstallScript : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the script is run in a mount namespace of its own, which needs root";
        if (::access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "/usr/bin/unshare is missing";
        top_ = drives_.Top();
        const std::pair<const char*, const char*> tools[] = {
            {"dpkg-query", kDpkgQuery}, {"apt-get", kAptGet}, {"dpkg-deb", kDpkgDeb}, {"systemctl", kSystemctl}};
        for (const auto& [name, text] : tools) {
            thtest::WriteFile(top_ + "/tools/" + name, text);
            fs::permissions(top_ + "/tools/" + name, fs::perms::owner_all);
        }
        thtest::WriteFile(top_ + "/driver.sh", kDriver);
    }

    // The notes of one run of the script with the arguments given.
    std::vector<std::string> Install(const std::vector<std::string>& args) {
        const std::string notes = top_ + "/notes.txt";
        fs::remove(notes);
        std::vector<std::string> argv{"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/bash",
                                      top_ + "/driver.sh"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env{"PATH=" + top_ + "/tools:/usr/bin:/bin", "INSTALL_NOTES=" + notes,
                                     "SCRIPT=" TH_SOURCE_DIR "/scripts/install-deps", "HOME=" + top_,
                                     "LC_ALL=C"};
        std::vector<char*> argp, envp;
        for (auto& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const std::string out = top_ + "/driver-output.txt";
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        const int spawned = ::posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        int status = 0;
        if (spawned == 0) ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << thtest::ReadFile(out);
        return thtest::Lines(thtest::ReadFile(notes));
    }

    static bool Has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The packages of every apt-get install.
    static std::vector<std::string> Installed(const std::vector<std::string>& lines) {
        std::vector<std::string> packages;
        for (const std::string& line : lines) {
            if (line.rfind("apt-get ", 0) != 0 || line.find(" install ") == std::string::npos) continue;
            std::size_t at = line.find(" install ") + 9;
            while (at < line.size()) {
                std::size_t end = line.find(' ', at);
                if (end == std::string::npos) end = line.size();
                const std::string word = line.substr(at, end - at);
                if (!word.empty() && word[0] != '-') packages.push_back(word);
                at = end + 1;
            }
        }
        return packages;
    }

    thtest::TempDrives drives_;
    std::string top_;
};

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The FTP daemons' packages, and tools that only the tests use.
const char* const kDaemons[] = {"vsftpd", "pure-ftpd", "proftpd", "proftpd-core", "proftpd-basic"};
const char* const kTestsOnly[] = {"libgtest-dev", "xvfb", "xdotool", "openbox", "python3-pyftpdlib", "fusefat",
                                  "lftp"};

// scripts/run's installation: the program's packages, with services kept
// from starting while they are installed; nothing for the tests, no daemon
// unpacked, no PAM service, and no policy-rc.d left behind.
TEST_F(InstallScript, TheProgramsInstallBringsNothingOfTheTests) {
    const auto notes = Install({});
    const std::string all = Joined(notes);
    ASSERT_TRUE(Has(notes, "exit 0")) << all;
    const auto packages = Installed(notes);
    for (const char* program : {"cmake", "g++", "libwxgtk3.2-dev", "libcurl4-openssl-dev"})
        EXPECT_NE(std::find(packages.begin(), packages.end(), program), packages.end()) << program << "\n" << all;
    for (const char* p : kDaemons)
        EXPECT_EQ(std::find(packages.begin(), packages.end(), p), packages.end()) << p << "\n" << all;
    for (const char* p : kTestsOnly)
        EXPECT_EQ(std::find(packages.begin(), packages.end(), p), packages.end()) << p << "\n" << all;
    EXPECT_TRUE(Has(notes, "services kept from starting")) << all;
    EXPECT_EQ(all.find("apt-get download"), std::string::npos) << all;
    EXPECT_EQ(all.find("systemctl"), std::string::npos) << all;
    EXPECT_EQ(all.find("left: "), std::string::npos) << all;
}

// scripts/test's installation: the tests' packages too, and the daemons
// unpacked into the tests' own folders, vsftpd's PAM service under the
// tests' own name, never a daemon's package installed.
TEST_F(InstallScript, TheTestsInstallUnpacksTheDaemonsAndInstallsNone) {
    const auto notes = Install({"--tests"});
    const std::string all = Joined(notes);
    ASSERT_TRUE(Has(notes, "exit 0")) << all;
    const auto packages = Installed(notes);
    for (const char* p : kTestsOnly)
        EXPECT_NE(std::find(packages.begin(), packages.end(), p), packages.end()) << p << "\n" << all;
    for (const char* p : kDaemons)
        EXPECT_EQ(std::find(packages.begin(), packages.end(), p), packages.end()) << p << "\n" << all;
    EXPECT_TRUE(Has(notes, "services kept from starting")) << all;
    EXPECT_EQ(all.find("systemctl"), std::string::npos) << all;
    for (const char* daemon : {"vsftpd", "pure-ftpd", "proftpd"}) {
        const std::string package = std::string(daemon) == "proftpd" ? "proftpd-core" : daemon;
        EXPECT_TRUE(Has(notes, "apt-get download " + package)) << daemon << "\n" << all;
        EXPECT_TRUE(Has(notes, std::string("left: /opt/tarvenholm-tests/") + daemon + "/usr/sbin/" + daemon))
            << daemon << "\n" << all;
    }
    EXPECT_TRUE(Has(notes, "pam: auth required pam_shells.so")) << all;
    for (const std::string& line : notes)
        EXPECT_TRUE((line.rfind("left: /usr/sbin/", 0) != 0 && line.rfind("left: /etc/pam.d/", 0) != 0) ||
                    line == "left: /etc/pam.d/tarvenholm-tests-vsftpd")
            << line;
}

// A word the script does not know is refused before anything is installed.
TEST_F(InstallScript, AnUnknownOptionIsRefused) {
    const auto notes = Install({"--test"});
    const std::string all = Joined(notes);
    EXPECT_TRUE(Has(notes, "exit 1")) << all;
    EXPECT_EQ(all.find("apt-get"), std::string::npos) << all;
}

}  // namespace
