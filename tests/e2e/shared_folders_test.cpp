// Runs that share their folders with other runs and other users: one run
// at a time in a log folder, and the run's work files there are its own.
#include <gtest/gtest.h>

#include <sys/stat.h>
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

}  // namespace
