// dir /s on a tree with many folders, which it reads ahead on helper
// threads: the listing is byte for byte the one read on a single core
// (where no helper starts), also when folders cannot be read or change
// while the listing runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/os/threads.h"
#include "platform/shell/shell.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kTime = 1700000000;

void SetTime(const std::string& path, std::int64_t t) {
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The cores the calling thread may use, or one of them alone, while the
// object lives; the number the listing goes by follows each change.
class Cores {
public:
    Cores() { sched_getaffinity(0, sizeof all_, &all_); }
    ~Cores() {
        sched_setaffinity(0, sizeof all_, &all_);
        plat::testing::ForgetUsableProcessors();
    }
    int Count() const { return CPU_COUNT(&all_); }
    void One() {
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (CPU_ISSET(c, &all_)) {
                CPU_SET(c, &one);
                break;
            }
        }
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        plat::testing::ForgetUsableProcessors();
    }
    void All() {
        ASSERT_EQ(sched_setaffinity(0, sizeof all_, &all_), 0);
        plat::testing::ForgetUsableProcessors();
    }

private:
    cpu_set_t all_{};
};

class DirReadAhead : public ::testing::Test {
protected:
    void SetUp() override {
        if (cores_.Count() < 2) GTEST_SKIP() << "one core only: no helper threads to compare with";
        zone_.Use("UTC0");
        plat::testing::OverrideDriveBytes('C', 123456789012ull, 999999999999ull);
        plat::SetNoticeHook([this](const std::string& t) {
            notices_.push_back(t);
            if (onNotice_) std::exchange(onNotice_, nullptr)();
        });
    }
    void TearDown() override {
        plat::SetNoticeHook(nullptr);
        plat::testing::OverrideDriveBytes(0, 0, 0);
    }

    std::string Top() const { return drives_.OnC("tree"); }

    // C:\tree: 16 folders of 6 folders of 3 folders, files in each; f00
    // holds a link (its notice comes while the walk is in f00).
    void MakeTree() {
        fs::remove_all(Top());
        for (int a = 0; a < 16; ++a) {
            const std::string fa = Top() + "/f" + std::to_string(a / 10) + std::to_string(a % 10);
            for (int b = 0; b < 6; ++b) {
                const std::string fb = fa + "/Sub" + std::to_string(b);
                for (int c = 0; c < 3; ++c) {
                    const std::string fc = fb + "/leaf" + std::to_string(c);
                    thtest::WriteFile(fc + "/x.txt", std::string(static_cast<std::size_t>(a + b + c), 'x'));
                    SetTime(fc + "/x.txt", kTime + 60 * c);
                    SetTime(fc, kTime + 3600 * c);
                }
                thtest::WriteFile(fb + "/y.dat", "yy");
                SetTime(fb + "/y.dat", kTime);
                SetTime(fb, kTime + 86400 * b);
            }
            thtest::WriteFile(fa + "/A.txt", std::to_string(a));
            SetTime(fa + "/A.txt", kTime);
            SetTime(fa, kTime + 7 * 86400 * a);
        }
        fs::create_symlink("/etc", Top() + "/f00/link");
        SetTime(Top() + "/f00", kTime);
        SetTime(Top(), kTime);
    }

    struct Listed {
        thtest::CommandResult result;
        std::vector<std::string> notices;
    };

    // The tree made afresh and listed, on one core or on all of them.
    Listed List(bool oneCore, const std::function<void()>& duringWalk = nullptr) {
        MakeTree();
        notices_.clear();
        onNotice_ = duringWalk;
        if (oneCore)
            cores_.One();
        else
            cores_.All();
        Listed listed{thtest::RunCaptured("dir \"C:\\tree\" /o:n /s"), notices_};
        cores_.All();
        return listed;
    }

    void ExpectSame(const std::function<void()>& duringWalk = nullptr) {
        const Listed one = List(true, duringWalk);
        for (int run = 0; run < 3; ++run) {
            const Listed all = List(false, duringWalk);
            EXPECT_EQ(all.result.out, one.result.out);
            EXPECT_EQ(all.result.err, one.result.err);
            EXPECT_EQ(all.result.code, one.result.code);
            EXPECT_EQ(all.notices, one.notices);
        }
    }

    Cores cores_;
    thtest::TempDrives drives_;
    thtest::ZoneGuard zone_;
    std::vector<std::string> notices_;
    std::function<void()> onNotice_;
};

TEST_F(DirReadAhead, ListingIsThatOfOneCore) {
    const Listed one = List(true);
    EXPECT_EQ(one.result.code, 0);
    EXPECT_NE(one.result.out.find(" Directory of C:\\tree\\f15\\Sub5\\leaf2\r\n"), std::string::npos);
    EXPECT_NE(one.result.out.find("     Total Files Listed:\r\n             400 File(s)"), std::string::npos)
        << one.result.out.substr(one.result.out.size() - 200);
    ExpectSame();
}

// While the walk is in f00, folders further on vanish, become links or
// other folders, or change; the listing tells what the walk finds on
// reaching them, as it does on one core.
TEST_F(DirReadAhead, FoldersThatChangeWhileListedAreListedAsTheWalkFindsThem) {
    const auto change = [this] {
        fs::remove_all(Top() + "/f03");                                      // gone
        fs::remove_all(Top() + "/f05");
        fs::create_symlink(Top() + "/f06", Top() + "/f05");                  // a link now
        fs::rename(Top() + "/f09", Top() + "/old09");
        thtest::WriteFile(Top() + "/f09/other.txt", "other");                // another folder
        SetTime(Top() + "/f09/other.txt", kTime);
        SetTime(Top() + "/f09", kTime);
        fs::remove_all(Top() + "/f02/Sub1");                                 // gone below
        SetTime(Top() + "/f02", kTime + 7 * 86400 * 2);
        thtest::WriteFile(Top() + "/f11/Sub2/new.txt", "new");               // a name more
        SetTime(Top() + "/f11/Sub2/new.txt", kTime);
        SetTime(Top() + "/f11/Sub2", kTime + 86400 * 2);
        fs::remove_all(Top() + "/f13/Sub0");
        fs::create_symlink("/etc", Top() + "/f13/Sub0");                    // a link below
        SetTime(Top() + "/f13", kTime + 7 * 86400 * 13);
    };
    const Listed one = List(true, change);
    EXPECT_EQ(one.result.code, 1);
    EXPECT_NE(one.result.err.find("C:\\tree\\f05\r\n"), std::string::npos) << one.result.err;
    EXPECT_NE(one.result.out.find(" other.txt\r\n"), std::string::npos);
    EXPECT_NE(one.result.out.find(" new.txt\r\n"), std::string::npos);
    ExpectSame(change);
}

// Run as a user whom permissions bind, as thcmd: folders that cannot be
// opened, read or searched are told alike with and without helpers.
TEST_F(DirReadAhead, UnreadableFoldersAreToldAsOnOneCore) {
    if (const std::string why = thtest::WhyNoUnprivilegedRun(); !why.empty()) GTEST_SKIP() << why;
    MakeTree();
    const std::vector<std::pair<std::string, mode_t>> modes = {
        {"f01", 0000}, {"f04/Sub3", 0311}, {"f07", 0644}, {"f12/Sub0/leaf1", 0000}};
    thtest::HandOverDrives(drives_);
    for (const auto& [rel, mode] : modes) ASSERT_EQ(chmod((Top() + "/" + rel).c_str(), mode), 0) << rel;
    auto run = [&](bool oneCore) {
        std::vector<std::string> argv = {TH_BUILD_DIR "/thcmd", "/c", "dir \"C:\\tree\" /o:n /s"};
        if (oneCore) argv.insert(argv.begin(), {"/usr/bin/taskset", "-c", "0"});
        auto r = thtest::RunUnprivileged(drives_, argv, {}, false);
        r.out = r.out.substr(0, r.out.rfind("Dir(s)"));  // the free bytes of a shared disk move
        return r;
    };
    if (access("/usr/bin/taskset", X_OK) != 0) GTEST_SKIP() << "taskset is missing";
    const auto one = run(true);
    EXPECT_EQ(one.code, 1);
    EXPECT_NE(one.err.find("The folder cannot be read (Permission denied) - C:\\tree\\f01\r\n"), std::string::npos)
        << one.err;
    EXPECT_NE(one.err.find("The folder cannot be read (Permission denied) - C:\\tree\\f07\r\n"), std::string::npos)
        << one.err;
    for (int k = 0; k < 3; ++k) {
        const auto all = run(false);
        EXPECT_EQ(all.out, one.out);
        EXPECT_EQ(all.err, one.err);
        EXPECT_EQ(all.code, one.code);
    }
    for (const auto& [rel, mode] : modes) chmod((Top() + "/" + rel).c_str(), 0755);
}

}  // namespace
