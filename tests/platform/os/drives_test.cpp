/*
 * Tests how drive letters map to Linux folders and how paths convert between the two forms. The
 * map is process-wide state: it comes from HOME, from TARVENHOLM_DRIVES on reset, or from
 * SetDriveMap, so each test sets it before converting. ToLinuxPath resolves Windows text, relative
 * names included, against that map. ToWindowsPath picks the drive whose folder is the longest
 * prefix of the path. ConvertTypedPath and IsCarriableName decide when a typed Linux path can take
 * a Windows form.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include "platform/os/drives.h"
#include "support/test_support.h"

using plat::ConvertTypedPath;
using plat::ToLinuxPath;
using plat::ToWindowsPath;

TEST(DriveMap, DefaultsAreHomeAndRoot) {
    // TARVENHOLM_DRIVES is cleared so the reset falls back to its defaults: C is HOME and Z is the
    // root.
    unsetenv("TARVENHOLM_DRIVES");
    setenv("HOME", "/home/ann", 1);
    // The map is rebuilt here, so the environment has to be set before this call.
    plat::ResetDriveMap();
    ASSERT_EQ(plat::DriveMap().size(), 2u);
    EXPECT_EQ(plat::DriveFolder('c').value(), "/home/ann");
    EXPECT_EQ(plat::DriveFolder('Z').value(), "/");
    EXPECT_FALSE(plat::DriveFolder('D').has_value());
    // A path under HOME takes C; any other path takes Z, keeping its full path.
    EXPECT_EQ(ToWindowsPath("/home/ann/x").value(), "C:\\x");
    EXPECT_EQ(ToWindowsPath("/etc/passwd").value(), "Z:\\etc\\passwd");
}

TEST(DriveMap, EnvironmentSpec) {
    // The spec is parsed leniently: spaces around entries, lower-case letters and a trailing slash
    // are all accepted. Only the drives it names exist, so Z is gone.
    setenv("TARVENHOLM_DRIVES", "C=/home/ann; d=/media/usb/", 1);
    plat::ResetDriveMap();
    EXPECT_EQ(plat::DriveFolder('C').value(), "/home/ann");
    EXPECT_EQ(plat::DriveFolder('D').value(), "/media/usb");
    EXPECT_FALSE(plat::DriveFolder('Z').has_value());
}

TEST(DriveMap, MalformedSpecIsRefused) {
    ASSERT_TRUE(plat::SetDriveMap("C=/a"));
    // Each of these is refused: no '=', two letters, a relative folder, a digit, a letter given
    // twice, no letter. A refusal keeps the map set before, so C stays "/a".
    for (const char* bad : {"C", "CC=/x", "C=relative", "1=/x", "C=/a;C=/b", "=/x"}) {
        EXPECT_FALSE(plat::SetDriveMap(bad)) << bad;
        EXPECT_EQ(plat::DriveFolder('C').value(), "/a") << bad;
    }
}

TEST(DriveMap, WindowsTextToLinuxPath) {
    ASSERT_TRUE(plat::SetDriveMap("C=/home/ann;D=/media/usb;Z=/"));
    // ".." stops at the drive's root, '/' works as a separator, doubled separators collapse and
    // UTF-8 passes through unchanged.
    struct Case { const char* in; const char* out; } cases[] = {
        {"C:\\a\\b", "/home/ann/a/b"},
        {"c:\\a\\b\\", "/home/ann/a/b"},
        {"C:", "/home/ann"},
        {"C:\\", "/home/ann"},
        {"C:\\a\\.\\b\\..\\c", "/home/ann/a/c"},
        {"C:\\..\\..\\etc", "/home/ann/etc"},   // never above the drive's root
        {"D:\\x/y", "/media/usb/x/y"},
        {"C:\\a\\\\b", "/home/ann/a/b"},
        {"Z:\\", "/"},
        {"Z:\\etc", "/etc"},
        {"Z:\\..\\a\\..\\..\\b", "/b"},
        {"D:\\x\\..\\..", "/media/usb"},
        {"C:\\caf\xc3\xa9.txt", "/home/ann/caf\xc3\xa9.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(ToLinuxPath(c.in).value_or("<none>"), c.out) << c.in;
    // These have no Linux form: an unmapped drive, a UNC share, a drive that is not a letter,
    // empty text, or a colon that is not second.
    for (const char* none : {"E:\\x", "\\\\server\\share", "~:\\ftp\\x", "1:\\x", "", "C\\x:y"})
        EXPECT_FALSE(ToLinuxPath(none).has_value()) << none;
}

TEST(DriveMap, ReverseMapTakesLongestPrefix) {
    // The longest prefix wins only on a whole folder: "/home/ann/usbx" is not under D's
    // "/home/ann/usb".
    ASSERT_TRUE(plat::SetDriveMap("Z=/;C=/home/ann;D=/home/ann/usb"));
    EXPECT_EQ(ToWindowsPath("/home/ann/usb/music").value(), "D:\\music");
    EXPECT_EQ(ToWindowsPath("/home/ann/usbx").value(), "C:\\usbx");  // folder boundary
    EXPECT_EQ(ToWindowsPath("/home/ann").value(), "C:\\");
    EXPECT_EQ(ToWindowsPath("/home/ann/").value(), "C:\\");
    EXPECT_EQ(ToWindowsPath("/home/ann/a/../b").value(), "C:\\b");
    EXPECT_EQ(ToWindowsPath("/home/bob").value(), "Z:\\home\\bob");
    // A name that Windows text cannot carry has no Windows form.
    EXPECT_FALSE(ToWindowsPath("/home/ann/a\\b").has_value());
    EXPECT_FALSE(ToWindowsPath("/home/ann/what?").has_value());
    ASSERT_TRUE(plat::SetDriveMap("C=/home/ann"));
    // With only C mapped, a path outside HOME has no Windows form.
    EXPECT_FALSE(ToWindowsPath("/etc").has_value());
}

TEST(DriveMap, TypedPaths) {
    ASSERT_TRUE(plat::SetDriveMap("C=/home/ann"));
    EXPECT_EQ(ConvertTypedPath("/home/ann/data"), "C:\\data");
    EXPECT_EQ(ConvertTypedPath("C:\\data"), "C:\\data");       // Windows text stays
    EXPECT_EQ(ConvertTypedPath("ftp://host/x"), "ftp://host/x");
    EXPECT_EQ(ConvertTypedPath("/etc/x"), "/etc/x");           // no drive: unchanged
    EXPECT_EQ(ConvertTypedPath(""), "");
    // A wildcard in the last part converts as Windows text writes it; one
    // anywhere else, or a name Windows cannot carry, does not.
    EXPECT_EQ(ConvertTypedPath("/home/ann/logs/*.gz"), "C:\\logs\\*.gz");
    EXPECT_EQ(ConvertTypedPath("/home/ann/*.g?"), "C:\\*.g?");
    // A wildcard before the last part, or a '|', leaves the typed text as it was.
    EXPECT_EQ(ConvertTypedPath("/home/ann/l*/x.gz"), "/home/ann/l*/x.gz");
    EXPECT_EQ(ConvertTypedPath("/home/ann/a|*.gz"), "/home/ann/a|*.gz");
    EXPECT_EQ(ConvertTypedPath("/etc/*.conf"), "/etc/*.conf");
}

TEST(DriveMap, CurrentFolderAndRelativePaths) {
    thtest::TempDrives drives;
    char* cwd = get_current_dir_name();
    std::string old = cwd;
    free(cwd);
    thtest::WriteFile(drives.OnC("work/x.txt"), "x");
    ASSERT_EQ(chdir(drives.OnC("work").c_str()), 0);
    // The current folder is shown as Windows text.
    EXPECT_EQ(plat::CurrentFolder(), "C:\\work");
    EXPECT_EQ(ToLinuxPath("x.txt").value(), drives.OnC("work/x.txt"));
    // A relative path resolves from the current folder, and extra ".." stop at the root of C.
    EXPECT_EQ(ToLinuxPath("..\\..\\..\\y").value(), drives.OnC("y"));
    EXPECT_EQ(ToLinuxPath("\\top").value(), drives.OnC("top"));
    // The old folder is restored so later tests do not see this one.
    ASSERT_EQ(chdir(old.c_str()), 0);
}

TEST(DriveMap, CarriableNames) {
    // Shell metacharacters are accepted; only characters Windows names cannot hold, and control
    // characters, are refused.
    for (const char* ok : {"a.txt", ".git", "caf\xc3\xa9", "a b", "$(touch PWNED)", "a;b", "x'y"})
        EXPECT_TRUE(plat::IsCarriableName(ok)) << ok;
    for (const char* bad : {"a\\b", "a:b", "a*", "a?", "x\"y", "a<b", "a>b", "a|b", "a\nb", "a\rb", "\x7f"})
        EXPECT_FALSE(plat::IsCarriableName(bad)) << bad;
}

TEST(DriveMap, NoticeHook) {
    std::vector<std::string> seen;
    plat::SetNoticeHook([&](const std::string& t) { seen.push_back(t); });
    plat::PostNotice("left out: x");
    // The hook is cleared before the checks so that no later notice reaches the lambda after
    // `seen` has gone out of scope.
    plat::SetNoticeHook(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "left out: x");
}
