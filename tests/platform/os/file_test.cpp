#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/os/unique_fd.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using plat::File;
using plat::FileException;

namespace {

unsigned ModeOf(const std::string& linuxPath) {
    struct stat st {};
    EXPECT_EQ(::lstat(linuxPath.c_str(), &st), 0) << linuxPath;
    return st.st_mode & 07777;
}

std::int64_t MtimeOf(const std::string& linuxPath) {
    struct stat st {};
    EXPECT_EQ(::lstat(linuxPath.c_str(), &st), 0) << linuxPath;
    return st.st_mtime;
}

// How many descriptors this process holds open.
std::size_t OpenDescriptors() {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) n += e.path().filename() != "." ? 1 : 0;
    return n;
}

// The exception of a call, or one with cause -1 when it threw none.
template <class F>
FileException Thrown(F&& f) {
    try {
        f();
    } catch (const FileException& e) {
        return e;
    }
    return FileException(-1, 0, "");
}

class UmaskScope {
public:
    explicit UmaskScope(mode_t m) : old_(::umask(m)) {}
    ~UmaskScope() { ::umask(old_); }

private:
    mode_t old_;
};

class FileTest : public ::testing::Test {
protected:
    thtest::TempDrives drives;
};

}  // namespace

TEST(FileCause, FromErrno) {
    struct Case { int err; int cause; } cases[] = {
        {0, plat::causeNone},
        {ENOENT, plat::causeFileNotFound},
        {ENOTDIR, plat::causeBadPath}, {ENAMETOOLONG, plat::causeBadPath}, {EINVAL, plat::causeBadPath},
        {EMFILE, plat::causeTooManyOpenFiles}, {ENFILE, plat::causeTooManyOpenFiles},
        {EACCES, plat::causeAccessDenied}, {EPERM, plat::causeAccessDenied},
        {EROFS, plat::causeAccessDenied}, {EISDIR, plat::causeAccessDenied},
        {EBADF, plat::causeInvalidFile},
        {ENOSPC, plat::causeDiskFull}, {EDQUOT, plat::causeDiskFull},
        {EIO, plat::causeHardIO},
        {EBUSY, plat::causeSharingViolation}, {ETXTBSY, plat::causeSharingViolation},
        {EDEADLK, plat::causeLockViolation}, {ENOLCK, plat::causeLockViolation},
        {ESPIPE, plat::causeBadSeek},
        {EEXIST, plat::causeGeneric}, {EXDEV, plat::causeGeneric}, {ENOTEMPTY, plat::causeGeneric},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::CauseFromErrno(c.err), c.cause) << c.err;
}

TEST(FileCause, DescriptionIsStrerrorOrTheCauseText) {
    FileException withErrno(plat::causeFileNotFound, ENOENT, "C:\\x.txt");
    EXPECT_EQ(withErrno.Description(), std::strerror(ENOENT));
    EXPECT_NE(std::string(withErrno.what()).find("C:\\x.txt"), std::string::npos);
    EXPECT_NE(std::string(withErrno.what()).find(std::strerror(ENOENT)), std::string::npos);

    // Without an errno every cause still has a text of its own.
    std::string previous;
    for (int cause = plat::causeGeneric; cause <= plat::causeEndOfFile; ++cause) {
        std::string text = FileException(cause, 0, "").Description();
        EXPECT_FALSE(text.empty()) << cause;
        EXPECT_NE(text, previous) << cause;
        previous = text;
    }
}

// The system's write-back window as the identity rule reads it.
std::int64_t WriteBackWindowNs() {
    const auto centiseconds = [](const char* path, std::int64_t otherwise) {
        std::ifstream in(path);
        std::int64_t value = otherwise;
        return (in >> value) ? value : otherwise;
    };
    return (centiseconds("/proc/sys/vm/dirty_expire_centisecs", 3000) +
            centiseconds("/proc/sys/vm/dirty_writeback_centisecs", 500)) *
           10'000'000;
}

// "Still the file that was read": the same file, unchanged, and settled
// when it was read: its last change more than 2 s (the coarsest clock a
// file system keeps times with) and more than the write-back window (a
// write through a shared mapping to a dirty page moves no time) before
// the moment of the reading, on a file system whose times move to a part
// of a second.
TEST(FileIdentityRule, StillTheFileReadOnlyWhenSettledAndUnchanged) {
    constexpr std::int64_t kSecond = 1'000'000'000;
    constexpr std::int64_t kPart = 123'456'789;  // times are kept finer than a second
    constexpr std::int64_t kRead = 1'700'000'000 * kSecond;
    const auto identity = [](std::int64_t mtime, std::int64_t ctime) {
        plat::FileIdentity id;
        id.device = 7;
        id.inode = 42;
        id.size = 100;
        id.mtimeNs = mtime;
        id.ctimeNs = ctime;
        id.readAtNs = kRead;
        return id;
    };
    const plat::FileIdentity old = identity(kRead - 3 * kSecond + kPart, kRead - 3 * kSecond + kPart);
    // Written by this process, given an old time and put in place just
    // before the reading (its change time that of those steps).
    const auto given = [&identity](std::int64_t mtime, std::int64_t ctime) {
        plat::FileIdentity id = identity(mtime, ctime);
        id.timeGiven = true;
        return id;
    };
    const plat::FileIdentity copied = given(kRead - 9 * kSecond, kRead - kSecond / 1000 - 7);
    struct Case {
        const char* name;
        plat::FileIdentity read;
        std::function<void(plat::FileIdentity&)> change;
        bool still;
    };
    const Case cases[] = {
        {"unchanged, changed last 3 s before the reading", old, [](plat::FileIdentity&) {}, true},
        {"written 1.5 s before the reading", identity(kRead - 3 * kSecond / 2, kRead - 3 * kSecond / 2),
         [](plat::FileIdentity&) {}, false},
        {"status changed 1 s before the reading", identity(kRead - 9 * kSecond, kRead - kSecond + kPart),
         [](plat::FileIdentity&) {}, false},
        {"dated in the future", identity(kRead + 60 * kSecond, kRead - 9 * kSecond + kPart), [](plat::FileIdentity&) {},
         false},
        {"changed exactly 2 s before the reading", identity(kRead - 2 * kSecond, kRead - 2 * kSecond),
         [](plat::FileIdentity&) {}, false},
        {"times in whole seconds (FAT through fusefat)", identity(kRead - 9 * kSecond, kRead - 9 * kSecond),
         [](plat::FileIdentity&) {}, false},
        {"another device", old, [](plat::FileIdentity& id) { ++id.device; }, false},
        {"another file", old, [](plat::FileIdentity& id) { ++id.inode; }, false},
        {"another size", old, [](plat::FileIdentity& id) { --id.size; }, false},
        {"written since", old, [](plat::FileIdentity& id) { id.mtimeNs = kRead; }, false},
        {"status changed since", old, [](plat::FileIdentity& id) { id.ctimeNs = kRead; }, false},
        {"given an old time just before the reading", copied, [](plat::FileIdentity&) {}, true},
        {"given an old time, written since", copied, [](plat::FileIdentity& id) { id.mtimeNs = kRead + 1; }, false},
        {"given an old time, its time given back after a write", copied,
         [](plat::FileIdentity& id) { id.ctimeNs = kRead + 3; }, false},
        {"given a time within the clock's step", given(kRead - kSecond, kRead - 7), [](plat::FileIdentity&) {},
         false},
        {"given an old time where change times are kept in whole seconds", given(kRead - 9 * kSecond, kRead - kSecond),
         [](plat::FileIdentity&) {}, false},
    };
    const auto check = [](const Case& c) {
        plat::FileIdentity now = c.read;
        now.readAtNs = kRead + 5 * kSecond;
        c.change(now);
        EXPECT_EQ(plat::StillTheFileRead(c.read, now), c.still) << c.name;
    };
    plat::testing::AssumeNoWriteBackWindow(true);
    for (const Case& c : cases) check(c);
    plat::testing::AssumeNoWriteBackWindow(false);
    plat::FileIdentity unread = old;
    unread.readAtNs = 0;
    EXPECT_FALSE(plat::StillTheFileRead(unread, old)) << "no moment of reading";

    // Within the write-back window of the reading a file may have pages
    // written through a mapping that moved no time; a file this process
    // made and gave its time is no such file.
    const std::int64_t window = WriteBackWindowNs();
    const Case windowCases[] = {
        {"changed 3 s before the reading", old, [](plat::FileIdentity&) {}, false},
        {"changed just within the window", identity(kRead - window + kPart, kRead - window + kPart),
         [](plat::FileIdentity&) {}, false},
        {"status changed within the window, written long before",
         identity(kRead - 2 * window - kPart, kRead - window / 2 + kPart), [](plat::FileIdentity&) {}, false},
        {"changed further back than the window", identity(kRead - window - 3 * kSecond + kPart,
                                                         kRead - window - 3 * kSecond + kPart),
         [](plat::FileIdentity&) {}, true},
        {"given an old time just before the reading", copied, [](plat::FileIdentity&) {}, true},
    };
    for (const Case& c : windowCases) check(c);
}

// A file written a few ticks of the coarse clock ago has not settled,
// whether asked by its path or as an open file found it: on a file system
// with a clock of seconds a rewrite now could leave its times as they are.
TEST_F(FileTest, AFileWrittenWithinTheCoarsestFileClockHasNotSettled) {
    const std::string path = "C:\\fresh.txt";
    thtest::WriteFile(drives.OnC("fresh.txt"), "fresh");
    struct stat st {};
    ASSERT_EQ(::stat(drives.OnC("fresh.txt").c_str(), &st), 0);
    const std::int64_t changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    // Far past the few ticks that once counted as settled.
    for (int tries = 0;; ++tries) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec > changed + 50'000'000) break;
        ASSERT_LT(tries, 500);
        ::usleep(1000);
    }
    plat::FileIdentity byPath, asOpened, byHandle;
    ASSERT_TRUE(plat::GetFileIdentity(path, byPath));
    File file(path, File::modeRead);
    ASSERT_TRUE(file.GetIdentityAsOpened(asOpened) && file.GetIdentity(byHandle));
    for (const plat::FileIdentity* id : {&byPath, &asOpened, &byHandle}) {
        EXPECT_FALSE(id->settled);
        EXPECT_FALSE(plat::StillTheFileRead(*id, byPath));
    }
}

TEST_F(FileTest, WriteReadSeekAndLength) {
    {
        File f("C:\\data.bin", File::modeCreate | File::modeReadWrite);
        f.Write("hello world", 11);
        EXPECT_EQ(f.GetPosition(), 11);
        EXPECT_EQ(f.GetLength(), 11);
        EXPECT_EQ(f.Seek(-5, File::end), 6);
        char buf[16] = {};
        EXPECT_EQ(f.Read(buf, sizeof buf), 5u);
        EXPECT_STREQ(buf, "world");
        EXPECT_EQ(f.Read(buf, sizeof buf), 0u);  // the end
        f.SeekToBegin();
        EXPECT_EQ(f.Seek(6, File::current), 6);
        f.SetLength(5);
        EXPECT_EQ(f.SeekToEnd(), 5);
        EXPECT_EQ(f.GetFilePath(), "C:\\data.bin");
        f.Flush();
        f.Close();
        EXPECT_FALSE(f.IsOpen());
        f.Close();  // closing a closed file does nothing
    }
    EXPECT_EQ(thtest::ReadFile(drives.OnC("data.bin")), "hello");

    // modeNoTruncate keeps the content, modeCreate alone empties it.
    File("C:\\data.bin", File::modeCreate | File::modeNoTruncate | File::modeWrite).Close();
    EXPECT_EQ(thtest::ReadFile(drives.OnC("data.bin")), "hello");
    File("C:\\data.bin", File::modeCreate | File::modeWrite).Close();
    EXPECT_EQ(thtest::ReadFile(drives.OnC("data.bin")), "");

    // Moving hands the open file over.
    File a("C:\\data.bin", File::modeWrite);
    File b(std::move(a));
    EXPECT_FALSE(a.IsOpen());
    b.Write("xy", 2);
    File c;
    c = std::move(b);
    c.Write("z", 1);
    c.Close();
    EXPECT_EQ(thtest::ReadFile(drives.OnC("data.bin")), "xyz");
}

TEST_F(FileTest, OpenErrorsCarryTheirCause) {
    thtest::WriteFile(drives.OnC("plain.txt"), "x");
    fs::create_directories(drives.OnC("folder"));
    struct Case { const char* path; unsigned flags; int cause; int err; } cases[] = {
        {"C:\\missing.txt", File::modeRead, plat::causeFileNotFound, ENOENT},
        {"C:\\nofolder\\x.txt", File::modeCreate | File::modeWrite, plat::causeFileNotFound, ENOENT},
        {"C:\\plain.txt\\x.txt", File::modeRead, plat::causeBadPath, ENOTDIR},
        {"Q:\\x.txt", File::modeRead, plat::causeBadPath, 0},
        {"C:\\folder", File::modeRead, plat::causeAccessDenied, EISDIR},
        {"C:\\folder", File::modeCreate | File::modeWrite, plat::causeAccessDenied, EISDIR},
    };
    for (const auto& c : cases) {
        File f;
        FileException e;
        EXPECT_FALSE(f.Open(c.path, c.flags, &e)) << c.path;
        EXPECT_FALSE(f.IsOpen());
        EXPECT_EQ(e.cause, c.cause) << c.path;
        EXPECT_EQ(e.osError, c.err) << c.path;
        EXPECT_EQ(e.fileName, c.path);
        EXPECT_EQ(Thrown([&] { File g(c.path, c.flags); }).cause, c.cause) << c.path;
    }
}

TEST_F(FileTest, ErrorsOnAnOpenFile) {
    thtest::WriteFile(drives.OnC("f.txt"), "abc");
    File f("C:\\f.txt", File::modeWrite);
    char buf[4];
    EXPECT_EQ(Thrown([&] { f.Read(buf, sizeof buf); }).cause, plat::causeInvalidFile);
    FileException seek = Thrown([&] { f.Seek(-10, File::begin); });
    EXPECT_EQ(seek.cause, plat::causeBadSeek);
    EXPECT_EQ(seek.osError, EINVAL);
    f.Close();
    EXPECT_EQ(Thrown([&] { f.Write("x", 1); }).cause, plat::causeInvalidFile);
    EXPECT_EQ(Thrown([&] { f.GetLength(); }).cause, plat::causeInvalidFile);
}

TEST_F(FileTest, NothingIsWrittenThroughALink) {
    thtest::WriteFile(drives.OnC("real.txt"), "keep");
    fs::create_symlink(drives.OnC("real.txt"), drives.OnC("link.txt"));
    fs::create_symlink(drives.OnC("gone.txt"), drives.OnC("dangling.txt"));
    for (const char* path : {"C:\\link.txt", "C:\\dangling.txt"}) {
        for (unsigned flags : {unsigned(File::modeCreate | File::modeWrite), unsigned(File::modeReadWrite)}) {
            FileException e;
            File f;
            EXPECT_FALSE(f.Open(path, flags, &e)) << path;
            EXPECT_EQ(e.cause, plat::causeAccessDenied) << path;
        }
    }
    EXPECT_EQ(thtest::ReadFile(drives.OnC("real.txt")), "keep");
    EXPECT_FALSE(thtest::Exists(drives.OnC("gone.txt")));
}

TEST_F(FileTest, PermissionsOfCreatedFiles) {
    UmaskScope mask(022);
    File("C:\\shared.txt", File::modeCreate | File::modeWrite).Close();
    EXPECT_EQ(ModeOf(drives.OnC("shared.txt")), 0644u);
    File("C:\\secret.txt", File::modeCreate | File::modeWrite | File::ownerOnly).Close();
    EXPECT_EQ(ModeOf(drives.OnC("secret.txt")), 0600u);

    // A file for the owner only that existed with wider permissions is
    // narrowed before it is rewritten.
    thtest::WriteFile(drives.OnC("old.txt"), "old secret");
    ::chmod(drives.OnC("old.txt").c_str(), 0644);
    File f("C:\\old.txt", File::modeCreate | File::modeWrite | File::ownerOnly);
    EXPECT_EQ(ModeOf(drives.OnC("old.txt")), 0600u);
    EXPECT_EQ(f.GetLength(), 0);
}

TEST_F(FileTest, StatusReportsLinksWithoutFollowing) {
    thtest::WriteFile(drives.OnC("f.txt"), "12345");
    fs::create_directories(drives.OnC("dir"));
    fs::create_directory_symlink(drives.OnC("dir"), drives.OnC("dirlink"));
    ::chmod(drives.OnC("f.txt").c_str(), 0444);
    ASSERT_TRUE(plat::SetModificationTime("C:\\f.txt", 1000000000));

    auto file = plat::GetFileStatus("C:\\f.txt");
    EXPECT_TRUE(file.exists);
    EXPECT_FALSE(file.isFolder);
    EXPECT_FALSE(file.isSymlink);
    EXPECT_TRUE(file.readOnly);
    EXPECT_EQ(file.size, 5);
    EXPECT_EQ(file.mtime, 1000000000);
    EXPECT_EQ(file.mode, 0444u);

    auto dir = plat::GetFileStatus("C:\\dir\\");
    EXPECT_TRUE(dir.exists && dir.isFolder && !dir.isSymlink && !dir.readOnly);

    auto link = plat::GetFileStatus("C:\\dirlink");
    EXPECT_TRUE(link.exists);
    EXPECT_TRUE(link.isSymlink);
    EXPECT_FALSE(link.isFolder);

    EXPECT_FALSE(plat::GetFileStatus("C:\\none").exists);
    EXPECT_FALSE(plat::GetFileStatus("Q:\\none").exists);
    EXPECT_FALSE(plat::SetModificationTime("C:\\none", 1));
}

TEST_F(FileTest, CopyKeepsTimeAndPermissions) {
    thtest::WriteFile(drives.OnC("src.txt"), std::string(3 << 20, 'a') + "end");
    ::chmod(drives.OnC("src.txt").c_str(), 0751);
    ASSERT_TRUE(plat::SetModificationTime("C:\\src.txt", 1234567890));
    thtest::WriteFile(drives.OnC("dst.txt"), "old");

    ASSERT_TRUE(plat::CopyFileKeepTimes("C:\\src.txt", "C:\\dst.txt", false));
    EXPECT_EQ(thtest::ReadFile(drives.OnC("dst.txt")), thtest::ReadFile(drives.OnC("src.txt")));
    EXPECT_EQ(MtimeOf(drives.OnC("dst.txt")), 1234567890);
    EXPECT_EQ(ModeOf(drives.OnC("dst.txt")), 0751u);

    // failIfExists leaves an existing target alone.
    thtest::WriteFile(drives.OnC("dst.txt"), "old");
    FileException e;
    EXPECT_FALSE(plat::CopyFileKeepTimes("C:\\src.txt", "C:\\dst.txt", true, &e));
    EXPECT_EQ(e.cause, plat::causeGeneric);
    EXPECT_EQ(e.osError, EEXIST);
    EXPECT_EQ(thtest::ReadFile(drives.OnC("dst.txt")), "old");
    EXPECT_TRUE(plat::CopyFileKeepTimes("C:\\src.txt", "C:\\new.txt", true));
}

// Copies of every size come out whole with their time, on the same file
// system and onto another one (a folder in /dev/shm, where that is a file
// system of its own), where the kernel may not copy between the two.
TEST_F(FileTest, CopyOfAnySizeWithinAndAcrossFileSystems) {
    std::vector<std::string> targets = {"C:\\to"};
    struct stat here {}, shm {};
    std::string shmFolder;
    if (::stat(drives.C().c_str(), &here) == 0 && ::stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev) {
        char tmpl[] = "/dev/shm/tarvenholm-copy-XXXXXX";
        if (::mkdtemp(tmpl) != nullptr) shmFolder = tmpl;
    }
    if (!shmFolder.empty()) {
        ASSERT_TRUE(plat::SetDriveMap("C=" + drives.C() + ";Z=" + shmFolder));
        targets.push_back("Z:\\to");
    }
    fs::create_directories(drives.OnC("to"));
    if (!shmFolder.empty()) fs::create_directories(shmFolder + "/to");
    for (std::size_t size : {0u, 1u, 4095u, 4096u, (1u << 20) + 1, (5u << 20) + 3}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i * 7 % 26);
        thtest::WriteFile(drives.OnC("src.bin"), bytes);
        ASSERT_TRUE(plat::SetModificationTime("C:\\src.bin", 1234567890));
        for (const std::string& folder : targets) {
            SCOPED_TRACE(folder + ", " + std::to_string(size) + " bytes");
            ASSERT_TRUE(plat::CopyFileKeepTimes("C:\\src.bin", folder + "\\dst.bin", false));
            const std::string linux = *plat::ToLinuxPath(folder + "\\dst.bin");
            EXPECT_TRUE(thtest::ReadFile(linux) == bytes);
            EXPECT_EQ(MtimeOf(linux), 1234567890);
        }
    }
    if (!shmFolder.empty()) fs::remove_all(shmFolder);
}

TEST_F(FileTest, CopyRefusals) {
    const std::size_t before = OpenDescriptors();
    thtest::WriteFile(drives.OnC("src.txt"), "source");
    thtest::WriteFile(drives.OnC("other.txt"), "other");
    fs::create_symlink(drives.OnC("other.txt"), drives.OnC("link.txt"));
    fs::create_directories(drives.OnC("folder"));
    ::link(drives.OnC("src.txt").c_str(), drives.OnC("hard.txt").c_str());

    struct Case { const char* from; const char* to; int cause; } cases[] = {
        {"C:\\link.txt", "C:\\copy.txt", plat::causeAccessDenied},   // a link as source
        {"C:\\src.txt", "C:\\link.txt", plat::causeAccessDenied},    // a link as target
        {"C:\\src.txt", "C:\\src.txt", plat::causeSharingViolation}, // the file itself
        {"C:\\src.txt", "C:\\hard.txt", plat::causeSharingViolation},
        {"C:\\missing.txt", "C:\\copy.txt", plat::causeFileNotFound},
        {"C:\\src.txt", "C:\\nofolder\\copy.txt", plat::causeFileNotFound},
        {"C:\\src.txt", "C:\\folder", plat::causeAccessDenied},
        {"C:\\folder", "C:\\copy.txt", plat::causeAccessDenied},
        {"Q:\\src.txt", "C:\\copy.txt", plat::causeBadPath},
        {"C:\\src.txt", "Q:\\copy.txt", plat::causeBadPath},
    };
    for (const auto& c : cases) {
        FileException e;
        EXPECT_FALSE(plat::CopyFileKeepTimes(c.from, c.to, false, &e)) << c.from << " -> " << c.to;
        EXPECT_EQ(e.cause, c.cause) << c.from << " -> " << c.to;
    }
    EXPECT_EQ(thtest::ReadFile(drives.OnC("src.txt")), "source");
    EXPECT_EQ(thtest::ReadFile(drives.OnC("other.txt")), "other");
    EXPECT_TRUE(fs::is_symlink(drives.OnC("link.txt")));
    EXPECT_FALSE(thtest::Exists(drives.OnC("copy.txt")));
    EXPECT_EQ(OpenDescriptors(), before) << "a refused copy left a file open";
}

// The owner of a descriptor closes it once: when it ends, when it is given
// another, or when asked; one given away or moved on is not closed by it.
TEST(UniqueFd, ClosesItsDescriptorOnceAndOnlyItsOwn) {
    const auto open = [](int fd) { return ::fcntl(fd, F_GETFD) != -1; };
    int a = -1, b = -1, kept = -1;
    {
        plat::UniqueFd first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        a = first.Get();
        plat::UniqueFd second(std::move(first));
        EXPECT_FALSE(first.Valid());
        EXPECT_EQ(second.Get(), a);
        second.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        b = second.Get();
        EXPECT_FALSE(open(a));
        plat::UniqueFd given(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        kept = given.Release();
        plat::UniqueFd asked(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        EXPECT_EQ(asked.Close(), 0);
        EXPECT_FALSE(asked.Valid());
        EXPECT_EQ(asked.Close(), 0);
    }
    EXPECT_FALSE(open(b));
    EXPECT_TRUE(open(kept));
    ::close(kept);
}

// A FAT stick (fusefat) holds times from 1980 to 2107 only: a copy whose
// time it cannot show fails, as any copy that cannot be made whole does,
// and leaves nothing there; one in its range arrives with its time.
TEST_F(FileTest, ACopyWhoseTimeTheFileSystemDoesNotKeepFails) {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no usable /dev/fuse: FUSE is not available here";
    for (const char* program : {"/usr/sbin/mkfs.vfat", "/usr/bin/fusefat", "/usr/bin/fusermount"})
        if (::access(program, X_OK) != 0) GTEST_SKIP() << program << " is not installed (scripts/install-deps)";
    const std::string image = drives.Top() + "/stick.img";
    const std::string stick = drives.OnC("stick");
    fs::create_directories(stick);
    const auto quoted = [](const std::string& path) { return "'" + path + "'"; };
    ASSERT_EQ(std::system(("truncate -s 32M " + quoted(image) + " && mkfs.vfat " + quoted(image) + " >/dev/null 2>&1")
                              .c_str()),
              0);
    if (std::system(("fusefat -o rw+ " + quoted(image) + " " + quoted(stick) + " >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "fusefat could not mount a FAT image here";
    struct Unmount {
        std::string at;
        ~Unmount() { EXPECT_EQ(std::system(("fusermount -u '" + at + "'").c_str()), 0); }
    } unmount{stick};

    thtest::WriteFile(drives.OnC("old.txt"), "from 1975");
    ASSERT_TRUE(plat::SetModificationTime("C:\\old.txt", 168000000));
    thtest::WriteFile(drives.OnC("new.txt"), "from 2024");
    ASSERT_TRUE(plat::SetModificationTime("C:\\new.txt", 1709460000));

    FileException e;
    EXPECT_FALSE(plat::CopyFileKeepTimes("C:\\old.txt", "C:\\stick\\old.txt", true, &e));
    EXPECT_EQ(e.osError, plat::kTimesNotKept);
    EXPECT_EQ(e.fileName, "C:\\stick\\old.txt");
    EXPECT_EQ(e.Description(), "The file system does not keep the file's modification time.");
    EXPECT_FALSE(thtest::Exists(stick + "/old.txt"));
    ASSERT_TRUE(plat::CopyFileKeepTimes("C:\\new.txt", "C:\\stick\\new.txt", true));
    EXPECT_EQ(MtimeOf(stick + "/new.txt"), 1709460000);
}

TEST_F(FileTest, FolderCalls) {
    UmaskScope mask(022);
    EXPECT_TRUE(plat::CreateFolder("C:\\a"));
    EXPECT_EQ(ModeOf(drives.OnC("a")), 0755u);
    EXPECT_TRUE(plat::CreateFolder("C:\\a\\private\\", nullptr, true));
    EXPECT_EQ(ModeOf(drives.OnC("a/private")), 0700u);

    // "Exists already" is told from "cannot be made".
    FileException exists, cannot, bad;
    EXPECT_FALSE(plat::CreateFolder("C:\\a", &exists));
    EXPECT_EQ(exists.cause, plat::causeGeneric);
    EXPECT_EQ(exists.osError, EEXIST);
    EXPECT_FALSE(plat::CreateFolder("C:\\x\\y", &cannot));
    EXPECT_EQ(cannot.cause, plat::causeFileNotFound);
    EXPECT_FALSE(plat::CreateFolder("Q:\\x", &bad));
    EXPECT_EQ(bad.cause, plat::causeBadPath);

    FileException notEmpty, missing;
    EXPECT_FALSE(plat::RemoveFolder("C:\\a", &notEmpty));
    EXPECT_EQ(notEmpty.osError, ENOTEMPTY);
    EXPECT_TRUE(plat::RemoveFolder("C:\\a\\private"));
    EXPECT_FALSE(plat::RemoveFolder("C:\\a\\private", &missing));
    EXPECT_EQ(missing.cause, plat::causeFileNotFound);
}

TEST_F(FileTest, TheCurrentFolderIsNotRemoved) {
    fs::create_directories(drives.OnC("here"));
    auto old = fs::current_path();
    fs::current_path(drives.OnC("here"));
    FileException e;
    bool removed = plat::RemoveFolder("C:\\here", &e);
    fs::current_path(old);
    EXPECT_FALSE(removed);
    EXPECT_EQ(e.cause, plat::causeRemoveCurrentDir);
    EXPECT_TRUE(fs::is_directory(drives.OnC("here")));
}

TEST_F(FileTest, DeleteAndRename) {
    thtest::WriteFile(drives.OnC("target.txt"), "target");
    fs::create_symlink(drives.OnC("target.txt"), drives.OnC("link.txt"));
    fs::create_directories(drives.OnC("folder"));

    EXPECT_TRUE(plat::DeleteFileAt("C:\\link.txt"));  // the link goes, its target stays
    EXPECT_FALSE(thtest::Exists(drives.OnC("link.txt")));
    EXPECT_EQ(thtest::ReadFile(drives.OnC("target.txt")), "target");
    FileException missing, folder;
    EXPECT_FALSE(plat::DeleteFileAt("C:\\link.txt", &missing));
    EXPECT_EQ(missing.cause, plat::causeFileNotFound);
    EXPECT_FALSE(plat::DeleteFileAt("C:\\folder", &folder));
    EXPECT_EQ(folder.cause, plat::causeAccessDenied);

    thtest::WriteFile(drives.OnC("new.txt"), "new");
    EXPECT_TRUE(plat::RenameItem("C:\\new.txt", "C:\\target.txt"));  // replaces the target file
    EXPECT_EQ(thtest::ReadFile(drives.OnC("target.txt")), "new");
    EXPECT_TRUE(plat::RenameItem("C:\\folder", "C:\\moved"));
    EXPECT_TRUE(fs::is_directory(drives.OnC("moved")));
    FileException gone;
    EXPECT_FALSE(plat::RenameItem("C:\\new.txt", "C:\\x.txt", &gone));
    EXPECT_EQ(gone.cause, plat::causeFileNotFound);
}

TEST_F(FileTest, SimulatedFullDisk) {
    fs::create_directories(drives.OnC("full"));
    thtest::WriteFile(drives.OnC("src.txt"), std::string(100, 's'));
    plat::testing::SimulateDiskFull("C:\\full", 10);

    // Writes elsewhere are not counted.
    File other("C:\\other.txt", File::modeCreate | File::modeWrite);
    other.Write(std::string(50, 'o').data(), 50);
    other.Close();

    File f("C:\\full\\a.txt", File::modeCreate | File::modeWrite);
    f.Write("123456", 6);
    FileException e = Thrown([&] { f.Write("789012", 6); });
    EXPECT_EQ(e.cause, plat::causeDiskFull);
    EXPECT_EQ(e.osError, ENOSPC);
    f.Close();
    EXPECT_EQ(thtest::ReadFile(drives.OnC("full/a.txt")), "1234567890");

    FileException copy;
    EXPECT_FALSE(plat::CopyFileKeepTimes("C:\\src.txt", "C:\\full\\b.txt", false, &copy));
    EXPECT_EQ(copy.cause, plat::causeDiskFull);
    EXPECT_FALSE(thtest::Exists(drives.OnC("full/b.txt")));  // no partial copy left
    EXPECT_TRUE(plat::CopyFileKeepTimes("C:\\src.txt", "C:\\b.txt", false));

    plat::testing::SimulateDiskFull("", 0);
    EXPECT_TRUE(plat::CopyFileKeepTimes("C:\\src.txt", "C:\\full\\b.txt", false));
}

// Below a guarded folder no call follows a symbolic link, wherever the link
// stands in the path and wherever it points (a folder outside, a file, a
// link to nothing): each call is refused and nothing outside changes. The
// guarded folder itself may be reached through a link.
TEST_F(FileTest, NoCallFollowsALinkBelowAGuardedFolder) {
    thtest::WriteFile(drives.OnC("outside/f.txt"), "outside");
    thtest::WriteFile(drives.OnC("src.txt"), "new");
    fs::create_directories(drives.OnC("real/copy"));
    fs::create_directory_symlink(drives.OnC("real/copy"), drives.OnC("named"));
    fs::create_directory_symlink(drives.OnC("outside"), drives.OnC("real/copy/sub"));
    fs::create_symlink(drives.OnC("outside/f.txt"), drives.OnC("real/copy/file"));
    fs::create_symlink(drives.OnC("nowhere"), drives.OnC("real/copy/dangling"));
    thtest::WriteFile(drives.OnC("real/copy/own.txt"), "own");
    const std::string copy = "C:\\named";
    plat::GuardedFolders guard({copy});

    struct Call {
        const char* what;
        std::function<bool(const std::string& path)> call;
    };
    const std::vector<Call> calls = {
        {"open to write", [](const std::string& p) { return File().Open(p, File::modeCreate | File::modeWrite); }},
        {"open to read", [](const std::string& p) { return File().Open(p, File::modeRead); }},
        {"copy onto", [](const std::string& p) { return plat::CopyFileKeepTimes("C:\\src.txt", p, false); }},
        {"copy from", [](const std::string& p) { return plat::CopyFileKeepTimes(p, "C:\\taken.txt", false); }},
        {"create folder", [](const std::string& p) { return plat::CreateFolder(p + "x"); }},
        {"remove folder", [](const std::string& p) { return plat::RemoveFolder(p); }},
        {"delete", [](const std::string& p) { return plat::DeleteFileAt(p); }},
        {"rename away", [](const std::string& p) { return plat::RenameItem(p, "C:\\taken.txt"); }},
        {"rename onto", [](const std::string& p) { return plat::RenameItem("C:\\src.txt", p); }},
        {"set time", [](const std::string& p) { return plat::SetModificationTime(p, 1000000000); }},
    };
    for (const char* path : {"\\sub\\f.txt", "\\file\\x", "\\dangling\\x"}) {
        for (const auto& c : calls) EXPECT_FALSE(c.call(copy + path)) << c.what << " " << path;
        const plat::FileStatus status = plat::GetFileStatus(copy + path);
        EXPECT_TRUE(status.exists && status.isSymlink) << path;
    }
    FileException refusal;
    EXPECT_FALSE(File().Open(copy + "\\sub\\f.txt", File::modeRead, &refusal));
    EXPECT_EQ(refusal.cause, plat::causeAccessDenied);
    EXPECT_EQ(refusal.osError, ELOOP);
    EXPECT_EQ(refusal.Description(), "The path leads through a symbolic link, which is not followed.");

    EXPECT_EQ(thtest::ReadFile(drives.OnC("outside/f.txt")), "outside");
    EXPECT_EQ(std::distance(fs::directory_iterator(drives.OnC("outside")), fs::directory_iterator()), 1);
    EXPECT_FALSE(thtest::Exists(drives.OnC("nowhere")));
    EXPECT_FALSE(thtest::Exists(drives.OnC("taken.txt")));
    EXPECT_EQ(thtest::ReadFile(drives.OnC("src.txt")), "new");
    // The items of the guarded folder are reached as usual.
    EXPECT_TRUE(plat::CopyFileKeepTimes("C:\\src.txt", copy + "\\own.txt", false));
    EXPECT_EQ(thtest::ReadFile(drives.OnC("real/copy/own.txt")), "new");
    EXPECT_TRUE(plat::CreateFolder(copy + "\\made"));
    EXPECT_TRUE(plat::RenameItem(copy + "\\own.txt", copy + "\\made\\own.txt"));
    EXPECT_TRUE(plat::GetFileStatus(copy + "\\made\\own.txt").exists);
}

// Folders below a guarded folder, and the guarded folder itself, that are
// moved away or replaced between two calls are reached as they are now: a
// new folder in the old one's place gets the file, and a link put there
// (even to the very folder used before) is refused.
TEST_F(FileTest, GuardedFoldersReplacedBetweenCallsAreReachedAsTheyAreNow) {
    fs::create_directories(drives.OnC("copy/sub"));
    fs::create_directories(drives.OnC("elsewhere"));
    plat::GuardedFolders guard({"C:\\copy"});
    auto write = [](const std::string& path) {
        return File().Open(path, File::modeCreate | File::modeWrite);
    };
    ASSERT_TRUE(write("C:\\copy\\sub\\a.txt"));
    fs::rename(drives.OnC("copy/sub"), drives.OnC("copy/old"));
    fs::create_directory(drives.OnC("copy/sub"));
    ASSERT_TRUE(write("C:\\copy\\sub\\b.txt"));
    EXPECT_TRUE(thtest::Exists(drives.OnC("copy/sub/b.txt")));
    EXPECT_FALSE(thtest::Exists(drives.OnC("copy/old/b.txt")));

    fs::rename(drives.OnC("copy/sub"), drives.OnC("elsewhere/sub"));
    fs::create_directory_symlink(drives.OnC("elsewhere/sub"), drives.OnC("copy/sub"));
    FileException refusal;
    EXPECT_FALSE(File().Open("C:\\copy\\sub\\c.txt", File::modeCreate | File::modeWrite, &refusal));
    EXPECT_EQ(refusal.osError, ELOOP);
    EXPECT_FALSE(plat::RenameItem("C:\\copy\\sub\\b.txt", "C:\\copy\\sub\\c.txt"));
    EXPECT_FALSE(thtest::Exists(drives.OnC("elsewhere/sub/c.txt")));

    fs::rename(drives.OnC("copy"), drives.OnC("copy-before"));
    fs::create_directories(drives.OnC("copy/sub"));
    ASSERT_TRUE(write("C:\\copy\\sub\\d.txt"));
    EXPECT_TRUE(thtest::Exists(drives.OnC("copy/sub/d.txt")));
    EXPECT_FALSE(thtest::Exists(drives.OnC("copy-before/old/d.txt")));
}

// While one item is handled (HeldFolders), the calls act in the folder the
// first one reached, even when its path is turned into a link meanwhile; a
// folder removed through the layer, and the end of the scope, make the
// next call reach its folder as it is then.
TEST_F(FileTest, HeldFoldersServeTheCallsOfOneItemFromTheFolderReachedFirst) {
    fs::create_directories(drives.OnC("copy/sub"));
    fs::create_directories(drives.OnC("elsewhere"));
    plat::GuardedFolders guard({"C:\\copy"});
    auto write = [](const std::string& path) {
        return File().Open(path, File::modeCreate | File::modeWrite);
    };
    {
        const plat::HeldFolders held;
        ASSERT_TRUE(write("C:\\copy\\sub\\a.txt"));
        fs::rename(drives.OnC("copy/sub"), drives.OnC("copy/moved"));
        fs::create_directory_symlink(drives.OnC("elsewhere"), drives.OnC("copy/sub"));
        ASSERT_TRUE(write("C:\\copy\\sub\\b.txt"));
        EXPECT_TRUE(plat::RenameItem("C:\\copy\\sub\\b.txt", "C:\\copy\\sub\\c.txt"));
        EXPECT_TRUE(thtest::Exists(drives.OnC("copy/moved/c.txt")));
        EXPECT_TRUE(fs::is_empty(drives.OnC("elsewhere")));

        // A folder removed through the layer: reached anew, and the link refused.
        fs::create_directory(drives.OnC("copy/moved/gone"));
        ASSERT_TRUE(plat::RemoveFolder("C:\\copy\\sub\\gone"));
        FileException refusal;
        EXPECT_FALSE(File().Open("C:\\copy\\sub\\d.txt", File::modeCreate | File::modeWrite, &refusal));
        EXPECT_EQ(refusal.osError, ELOOP);
    }
    // After the scope each call reaches its folder as it is now.
    fs::remove(drives.OnC("copy/sub"));
    fs::rename(drives.OnC("copy/moved"), drives.OnC("copy/sub"));
    {
        const plat::HeldFolders held;
        ASSERT_TRUE(write("C:\\copy\\sub\\e.txt"));
    }
    fs::rename(drives.OnC("copy/sub"), drives.OnC("copy/moved"));
    fs::create_directory_symlink(drives.OnC("elsewhere"), drives.OnC("copy/sub"));
    FileException refusal;
    EXPECT_FALSE(File().Open("C:\\copy\\sub\\f.txt", File::modeCreate | File::modeWrite, &refusal));
    EXPECT_EQ(refusal.osError, ELOOP);

    // A wait on the user (a box) lets go of the folders held meanwhile.
    fs::remove(drives.OnC("copy/sub"));
    fs::rename(drives.OnC("copy/moved"), drives.OnC("copy/sub"));
    {
        const plat::HeldFolders held;
        ASSERT_TRUE(write("C:\\copy\\sub\\g.txt"));
        fs::rename(drives.OnC("copy/sub"), drives.OnC("copy/moved"));
        fs::create_directory_symlink(drives.OnC("elsewhere"), drives.OnC("copy/sub"));
        plat::ReleaseHeldFolders();
        EXPECT_FALSE(File().Open("C:\\copy\\sub\\h.txt", File::modeCreate | File::modeWrite, &refusal));
        EXPECT_EQ(refusal.osError, ELOOP);
    }
    EXPECT_TRUE(fs::is_empty(drives.OnC("elsewhere")));
}

// A new file's copy is refused by what stands at its name: a link as a link,
// anything else as existing.
TEST_F(FileTest, NewFileCopyRefusedByWhatStandsThere) {
    thtest::WriteFile(drives.OnC("src.txt"), "new");
    thtest::WriteFile(drives.OnC("there.txt"), "old");
    fs::create_symlink(drives.OnC("there.txt"), drives.OnC("link.txt"));
    FileException onLink, onFile;
    EXPECT_FALSE(plat::CopyFileKeepTimes("C:\\src.txt", "C:\\link.txt", true, &onLink));
    EXPECT_EQ(onLink.cause, plat::causeAccessDenied);
    EXPECT_EQ(onLink.osError, ELOOP);
    EXPECT_FALSE(plat::CopyFileKeepTimes("C:\\src.txt", "C:\\there.txt", true, &onFile));
    EXPECT_EQ(onFile.osError, EEXIST);
    EXPECT_EQ(thtest::ReadFile(drives.OnC("there.txt")), "old");
}

// Outside a guarded folder a link in the middle of a path is followed as
// the user made it; the guard ends with its object.
TEST_F(FileTest, LinksOutsideGuardedFoldersAreFollowed) {
    fs::create_directories(drives.OnC("outside"));
    fs::create_directories(drives.OnC("copy"));
    fs::create_directory_symlink(drives.OnC("outside"), drives.OnC("copy/sub"));
    {
        plat::GuardedFolders guard({"C:\\copy"});
        EXPECT_FALSE(plat::CreateFolder("C:\\copy\\sub\\x"));
    }
    EXPECT_TRUE(plat::CreateFolder("C:\\copy\\sub\\x"));
    EXPECT_TRUE(thtest::Exists(drives.OnC("outside/x")));
}

// Paths longer than the kernel takes at once are reached part by part.
TEST_F(FileTest, PathsLongerThanTheKernelTakesAtOnce) {
    std::string windows = "C:\\deep";
    std::string linux = drives.OnC("deep");
    fs::create_directories(linux);
    for (int i = 0; windows.size() < 5000; ++i) {
        const std::string part = std::string(200, static_cast<char>('a' + i % 26));
        ASSERT_TRUE(plat::CreateFolder(windows + "\\" + part)) << windows.size();
        windows += "\\" + part;
    }
    for (bool guarded : {false, true}) {
        std::optional<plat::GuardedFolders> guard;
        if (guarded) guard.emplace(std::vector<std::string>{"C:\\deep"});
        File f(windows + "\\f.txt", File::modeCreate | File::modeWrite);
        f.Write("long", 4);
        f.Close();
        EXPECT_EQ(plat::GetFileStatus(windows + "\\f.txt").size, 4);
        EXPECT_TRUE(plat::CopyFileKeepTimes(windows + "\\f.txt", windows + "\\g.txt", false));
        EXPECT_TRUE(plat::RenameItem(windows + "\\g.txt", windows + "\\h.txt"));
        EXPECT_TRUE(plat::SetModificationTime(windows + "\\h.txt", 1000000000));
        EXPECT_EQ(plat::GetFileStatus(windows + "\\h.txt").mtime, 1000000000);
        EXPECT_TRUE(plat::DeleteFileAt(windows + "\\h.txt"));
        EXPECT_TRUE(plat::DeleteFileAt(windows + "\\f.txt"));
    }
}

TEST(TemporaryNames, TheReservedFormIsKnownAgain) {
    const std::string beside = plat::TemporaryPathBeside("C:\\copy\\sub\\file.txt");
    ASSERT_EQ(beside.rfind("C:\\copy\\sub\\", 0), 0u) << beside;
    const std::string name = beside.substr(std::string("C:\\copy\\sub\\").size());
    EXPECT_TRUE(plat::IsTemporaryName(name)) << name;
    EXPECT_NE(plat::TemporaryPathBeside("C:\\copy\\sub\\file.txt"), beside);
    EXPECT_EQ(plat::TemporaryPathBeside("/a/b").rfind("/a/", 0), 0u);
    for (const char* other : {".tarvenholm-part-", ".tarvenholm-part-abcdefghi", ".tarvenholm-part-abcdefghijk",
                              ".tarvenholm-part-ABCDEFGHIJ", "x.tarvenholm-part-abcdefghij", ".thtmp-abc123"})
        EXPECT_FALSE(plat::IsTemporaryName(other)) << other;
    EXPECT_TRUE(plat::IsTemporaryName(".tarvenholm-part-abc0123xyz"));
}

// Work files: made anew for their owner, read back only as made. Another
// user's file in their place (a shared log folder) neither receives the
// run's text nor is read as the run's.
TEST_F(FileTest, WorkFilesAreMadeAnewAndReadBackOnlyAsMade) {
    const std::string path = "C:\\w.txt", linux = drives.OnC("w.txt");
    constexpr unsigned kFresh = File::modeCreate | File::modeReadWrite | File::createFresh;
    constexpr unsigned kOwn = File::modeRead | File::ownWorkFile;
    auto write = [&](const std::string& text) {
        File f(path, kFresh);
        f.Write(text.data(), text.size());
        f.Close();
    };
    // This user's old file (even one open to all) gives way to a new one.
    thtest::WriteFile(linux, "old");
    ASSERT_EQ(::chmod(linux.c_str(), 0666), 0);
    const int oldFile = ::open(linux.c_str(), O_RDONLY);  // who holds it keeps seeing only it
    ASSERT_GE(oldFile, 0);
    {
        UmaskScope open(0);
        write("mine");
    }
    EXPECT_EQ(ModeOf(linux), 0600u);
    char seen[16] = {};
    EXPECT_EQ(::read(oldFile, seen, sizeof seen), 3);
    EXPECT_STREQ(seen, "old");
    ::close(oldFile);
    {
        File f(path, kOwn);
        char buf[16] = {};
        EXPECT_EQ(f.Read(buf, sizeof buf), 4u);
    }
    // Swapped after the writing (a file renamed into its place): refused.
    thtest::WriteFile(drives.OnC("other.txt"), "theirs");
    ASSERT_EQ(::chmod(drives.OnC("other.txt").c_str(), 0600), 0);
    ASSERT_EQ(::rename(drives.OnC("other.txt").c_str(), linux.c_str()), 0);
    FileException e = Thrown([&] { File f(path, kOwn); });
    EXPECT_EQ(e.cause, plat::causeAccessDenied);

    // Another user's file in its place: neither written nor removed nor read.
    thtest::WriteFile(linux, "planted");
    ASSERT_EQ(::chmod(linux.c_str(), 0666), 0);
    ASSERT_EQ(::chown(linux.c_str(), 65534, 65534), 0);
    e = Thrown([&] { write("secret listing"); });
    EXPECT_EQ(e.cause, plat::causeAccessDenied);
    EXPECT_EQ(thtest::ReadFile(linux), "planted");
    e = Thrown([&] { File f("C:\\x.txt", kOwn); });  // nothing there
    EXPECT_EQ(e.cause, plat::causeFileNotFound);
    e = Thrown([&] { File f(path, kOwn); });
    EXPECT_EQ(e.cause, plat::causeAccessDenied);
    // A file of a previous run (this process never made it): taken only
    // when no one else could have written it.
    thtest::WriteFile(drives.OnC("r.txt"), "item");
    ASSERT_EQ(::chmod(drives.OnC("r.txt").c_str(), 0600), 0);
    EXPECT_NO_THROW({ File f("C:\\r.txt", kOwn); });
    ASSERT_EQ(::chmod(drives.OnC("r.txt").c_str(), 0622), 0);
    EXPECT_EQ(Thrown([&] { File f("C:\\r.txt", kOwn); }).cause, plat::causeAccessDenied);

    // A link or a folder in its place stays and refuses the file.
    ASSERT_EQ(::unlink(linux.c_str()), 0);
    thtest::WriteFile(drives.OnC("target.txt"), "t");
    ASSERT_EQ(::symlink(drives.OnC("target.txt").c_str(), linux.c_str()), 0);
    EXPECT_EQ(Thrown([&] { write("x"); }).cause, plat::causeAccessDenied);
    EXPECT_EQ(thtest::ReadFile(drives.OnC("target.txt")), "t");
    EXPECT_EQ(Thrown([&] { File f(path, kOwn); }).cause, plat::causeAccessDenied);
}

// A work file made beside another takes its place as if made there; what
// stands there and is not this user's plain file stays and refuses it.
TEST_F(FileTest, AWorkFilePutInPlaceIsReadBackAsMade) {
    const std::string path = "C:\\w.txt", linux = drives.OnC("w.txt");
    const std::string made = "C:\\made.txt", madeLinux = drives.OnC("made.txt");
    constexpr unsigned kFresh = File::modeCreate | File::modeReadWrite | File::createFresh;
    constexpr unsigned kOwn = File::modeRead | File::ownWorkFile;
    auto write = [](const std::string& at, const std::string& text) {
        File f(at, kFresh);
        f.Write(text.data(), text.size());
        f.Close();
    };
    auto read = [&] {
        File f(path, kOwn);
        char buf[16] = {};
        return std::string(buf, f.Read(buf, sizeof buf));
    };
    write(path, "earlier");
    write(made, "later");
    EXPECT_TRUE(plat::PutWorkFileInPlace(made, path));
    EXPECT_FALSE(plat::GetFileStatus(made).exists);
    EXPECT_EQ(read(), "later");

    // Only a file this process made as a work file is put in place.
    thtest::WriteFile(madeLinux, "not made so");
    ASSERT_EQ(::chmod(madeLinux.c_str(), 0600), 0);
    EXPECT_FALSE(plat::PutWorkFileInPlace(made, path));
    EXPECT_EQ(read(), "later");
    ASSERT_EQ(::unlink(madeLinux.c_str()), 0);

    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    const std::vector<Case> refusals = {
        {"another user's file",
         [&] {
             thtest::WriteFile(linux, "planted");
             ASSERT_EQ(::chown(linux.c_str(), 65534, 65534), 0);
         }},
        {"a link",
         [&] {
             thtest::WriteFile(drives.OnC("target.txt"), "planted");
             ASSERT_EQ(::symlink(drives.OnC("target.txt").c_str(), linux.c_str()), 0);
         }},
        {"a folder", [&] { ASSERT_EQ(::mkdir(linux.c_str(), 0700), 0); }},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(linux);
        c.plant();
        write(made, "later");
        EXPECT_FALSE(plat::PutWorkFileInPlace(made, path));
        EXPECT_EQ(thtest::ReadFile(madeLinux), "later");
        struct stat st {};
        ASSERT_EQ(::lstat(linux.c_str(), &st), 0);
        if (S_ISREG(st.st_mode)) {
            EXPECT_EQ(thtest::ReadFile(linux), "planted");
        }
        std::filesystem::remove_all(linux);
    }
}

// An item that became a pipe after it was listed is never waited on: the
// copy and the file class refuse it at once as no plain file.
TEST_F(FileTest, PipesAndDevicesAreNotOpenedForTheirBytes) {
    ASSERT_EQ(::mkfifo(drives.OnC("fifo").c_str(), 0644), 0);
    FileException e;
    EXPECT_FALSE(plat::CopyFileKeepTimes("C:\\fifo", "C:\\out", true, &e));
    EXPECT_EQ(e.osError, plat::kNotAPlainFile);
    EXPECT_NE(e.Description().find("left out"), std::string::npos) << e.Description();
    EXPECT_FALSE(thtest::Exists(drives.OnC("out")));
    for (unsigned flags : {unsigned(File::modeRead), unsigned(File::modeWrite)}) {
        e = Thrown([&] { File f("C:\\fifo", flags); });
        EXPECT_EQ(e.osError, plat::kNotAPlainFile) << flags;
    }
    // A plain file opened the same way reads and waits as usual.
    thtest::WriteFile(drives.OnC("plain"), "abc");
    EXPECT_TRUE(plat::CopyFileKeepTimes("C:\\plain", "C:\\out", true));
    EXPECT_EQ(thtest::ReadFile(drives.OnC("out")), "abc");
}

// One run at a time in a folder: the lock is held until released or until
// its holder ends in any way (here a child killed with SIGKILL).
TEST_F(FileTest, FolderLockIsHeldByOneHolderAndDroppedWithIt) {
    plat::FolderLock first, second;
    EXPECT_EQ(first.Take("C:\\", "lock.txt"), 1);
    EXPECT_EQ(first.Take("C:\\", "lock.txt"), 1);
    EXPECT_EQ(second.Take("C:\\", "lock.txt"), 0);
    first.Release();
    EXPECT_EQ(second.Take("C:\\", "lock.txt"), 1);
    second.Release();

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        plat::FolderLock held;
        const char r = held.Take("C:\\", "lock.txt") == 1 ? 'y' : 'n';
        (void)!::write(ready[1], &r, 1);
        for (;;) ::pause();
    }
    char r = 0;
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    EXPECT_EQ(r, 'y');
    EXPECT_EQ(second.Take("C:\\", "lock.txt"), 0);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(second.Take("C:\\", "lock.txt"), 1);

    // A link in the lock file's place is not followed; a folder missing
    // altogether is an error of its own.
    second.Release();
    ASSERT_EQ(::unlink(drives.OnC("lock.txt").c_str()), 0);
    ASSERT_EQ(::symlink("/etc/passwd", drives.OnC("lock.txt").c_str()), 0);
    EXPECT_EQ(second.Take("C:\\", "lock.txt"), -1);
    FileException e;
    EXPECT_EQ(second.Take("C:\\nowhere", "lock.txt", &e), -1);
    EXPECT_EQ(e.cause, plat::causeFileNotFound);
}
