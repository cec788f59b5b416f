/*
 * Tests the string helpers used for paths and buffers: printf-style formatting, parent-path
 * splitting for local, UNC and ftp paths, remote and local location resolution, searching from the
 * end, bounded copies, in-place edits, trailing backslashes and saturating integer parsing. Most
 * tests are tables run under SCOPED_TRACE, so a failure names its input. Many helpers take a
 * buffer size n under which n holds n - 1 characters and return -1 when the text won't fit; 1 and
 * 2 commonly mean unchanged and changed or cut.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

#include "core/printf_text.h"
#include "core/settings.h"
#include "core/text_helpers.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Texts around the length of the formatter's stack buffer come out whole.
TEST(TextHelpers, PrintfTextOfAnyLength) {
    for (std::size_t length : {0u, 1u, 510u, 511u, 512u, 513u, 100000u}) {
        const std::string part(length, 'x');
        EXPECT_EQ(PrintfText("%s", part.c_str()), part);
        // The second format checks that arguments after a long %s still come out.
        EXPECT_EQ(PrintfText("<%s|%d>", part.c_str(), 42), "<" + part + "|42>");
    }
}

TEST(TextHelpers, GetParentPath) {
    struct Case {
        const char* given;
        int url;
        const char* parent;
        int result;
    };
    // 2 means a level was removed and 1 means already at a root. A trailing backslash is dropped
    // as the step, a root keeps its backslash while a bare C: stays, UNC stops at the share, a
    // bare name gives "\\", and "~:" acts as a drive.
    const Case cases[] = {
        {"C:\\data\\sub", 0, "C:\\data", 2},
        {"C:\\data", 0, "C:\\", 2},
        {"C:\\", 0, "C:\\", 1},
        {"C:", 0, "C:", 1},
        {"C:\\data\\", 0, "C:\\data", 2},
        {"\\\\server\\share\\dir", 0, "\\\\server\\share", 2},
        {"data", 0, "\\", 2},
        {"ftp://host/dir/sub", 1, "ftp://host/dir", 2},
        {"ftp://host/dir", 1, "ftp://host", 2},
        {"ftp://host", 1, "ftp://", 2},
        {"ftp://", 1, "ftp://", 1},
        {"./dir", 1, "./", 2},
        {"./", 1, "./", 1},
        {"~:\\dir", 0, "~:\\", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        std::string path = c.given;
        EXPECT_EQ(GetParentPath(path, c.url), c.result);
        EXPECT_EQ(path, c.parent);
    }
}

TEST(TextHelpers, SplitParentPath) {
    struct Case {
        const char* path;
        int url;
        const char* parent;
        int result;
    };
    // 0 means a parent was found and 1 means none. The parent here drops the drive's backslash
    // ("C:\\a" gives "C:"), and a null output pointer gives the same code.
    const Case cases[] = {
        {"C:\\a\\b", 0, "C:\\a", 0},
        {"C:\\a", 0, "C:", 0},
        {"C:\\", 0, "C:", 1},
        {"\\", 0, "", 1},
        {"name", 0, "", 1},
        {"C:\\a\\", 0, "C:\\a", 0},
        {"ftp://h/x", 1, "ftp://h", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string parent;
        EXPECT_EQ(SplitParentPath(c.path, &parent, c.url), c.result);
        EXPECT_EQ(parent, c.parent);
        EXPECT_EQ(SplitParentPath(c.path, nullptr, c.url), c.result);
    }
}

TEST(TextHelpers, ToFtpRelativePath) {
    struct Case {
        const char* given;
        const char* relative;
    };
    // A drive prefix, "~:" or a letter, and a leading slash are dropped and "./" is put in front,
    // while inner backslashes are kept.
    const Case cases[] = {
        {"~:\\dir\\sub", "./dir\\sub"}, {"~:", "./"},        {"dir", "./dir"}, {"/dir", "./dir"},
        {"./", "./"},                   {"./x/y", "./x/y"}, {"", "./"},       {"C:\\dir", "./dir"},
        {"~:dir", "./dir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        std::string path = c.given;
        ToFtpRelativePath(path);
        EXPECT_EQ(path, c.relative);
    }
}

TEST(TextHelpers, ResolveRemoteLocation) {
    struct Case {
        const char* given;
        const char* resolved;
    };
    // "." and ".\\" map onto "~:", ".." cannot climb above it, a leading backslash gives "~:" with
    // no separator, a plain relative name is kept, and spaces are trimmed.
    const Case cases[] = {
        {".\\dir", "~:\\dir"}, {".", "~:"},          {"..\\x", "~:"},  {"\\dir", "~:dir"},
        {"dir", "dir"},        {"  ~:\\a  ", "~:\\a"}, {"ftp:", "ftp:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        std::string path = c.given;
        ResolveLocationPath(1, path);
        EXPECT_EQ(path, c.resolved);
    }
}

// Local locations resolve against the current folder, also from a drive's root.
class ResolveLocal : public ::testing::Test {
protected:
    // Check changes the process's current folder, so it is restored after each test.
    void SetUp() override { saved_ = fs::current_path(); }
    void TearDown() override { fs::current_path(saved_); }

    void Check(const char* folder, const char* given, const char* resolved) {
        SCOPED_TRACE(std::string(folder) + " | " + given);
        // The folder is created and made current, so resolution starts from it.
        fs::create_directories(drives_.OnC(folder));
        fs::current_path(drives_.OnC(folder));
        std::string path = given;
        ResolveLocationPath(0, path);
        EXPECT_EQ(path, resolved);
    }

    thtest::TempDrives drives_;
    fs::path saved_;
};

TEST_F(ResolveLocal, Table) {
    struct Case {
        const char* folder;
        const char* given;
        const char* resolved;
    };
    const Case cases[] = {
        {"work\\sub", "data\\x", "C:\\work\\sub\\data\\x"},
        {"work\\sub", ".\\x", "C:\\work\\sub\\x"},
        {"work\\sub", ".", "C:\\work\\sub"},
        {"work\\sub", "..", "C:\\work"},
        {"work\\sub", "..\\x", "C:\\work\\x"},
        {"work\\sub", "..\\..\\x", "C:\\x"},
        {"work\\sub", "..\\..\\..\\..\\x", "C:\\x"},
        {"work\\sub", ".\\a\\..\\b", "C:\\work\\sub\\b"},
        {"work\\sub", ".\\x\\", "C:\\work\\sub\\x\\"},
        {"work\\sub", "  data  ", "C:\\work\\sub\\data"},
        {"work\\sub", "..x", "C:\\work\\sub\\..x"},
        {"work\\sub", "C:\\x", "C:\\x"},
        {"work\\sub", "\\x", "\\x"},
        {"work\\sub", "x:y", "x:y"},
        {"work\\sub", "D:", "D:"},
        {"work\\sub", "", ""},
        {"", "data", "C:\\data"},
        {"", ".\\x", "C:\\x"},
        {"", "..\\x", "C:\\x"},
        {"", ".", "C:\\"},
        {"", "..", "C:\\"},
    };
    for (const Case& c : cases) Check(c.folder, c.given, c.resolved);
}

TEST(TextHelpers, TextAfterLast) {
    std::string dest;
    // The search ignores case and takes the last match, so "\\B\\" matches "\\b\\" and only "file"
    // follows.
    EXPECT_EQ(TextAfterLastString(dest, "C:\\A\\B\\file.TXT", "\\b\\"), 0);
    EXPECT_EQ(dest, "file.TXT");
    EXPECT_EQ(TextAfterLastString(dest, "C:\\A\\b\\B\\file", "\\b\\"), 0);
    EXPECT_EQ(dest, "file");
    EXPECT_EQ(TextAfterLastString(dest, "C:\\Copy\\", "c:\\copy\\"), 0);
    EXPECT_EQ(dest, "");
    // Not found: the whole text, never a reversed copy of it.
    EXPECT_EQ(TextAfterLastString(dest, "C:\\A\\B\\file.TXT", "x:"), 1);
    EXPECT_EQ(dest, "C:\\A\\B\\file.TXT");
    // A needle longer than the text, or a text that fills TEXT_BUFFER_SIZE, gives -1.
    EXPECT_EQ(TextAfterLastString(dest, "ab", "abc"), -1);
    EXPECT_EQ(TextAfterLastString(dest, std::string(TEXT_BUFFER_SIZE, 'a'), "a"), -1);
    // Exact comparison and a needle given reversed.
    EXPECT_EQ(TextAfterLast(dest, "aXbxc", "x", 0, TEXT_BUFFER_SIZE, 1), 0);
    EXPECT_EQ(dest, "c");
    EXPECT_EQ(TextAfterLast(dest, "aXbxc", "X", 0, TEXT_BUFFER_SIZE, 1), 0);
    EXPECT_EQ(dest, "bxc");
    // With the reversed flag "\\rid\\" is searched as "\\dir\\".
    EXPECT_EQ(TextAfterLast(dest, "a\\dir\\b", "\\rid\\", 1, TEXT_BUFFER_SIZE, 0), 0);
    EXPECT_EQ(dest, "b");
    // A buffer of n holds n - 1 characters.
    EXPECT_EQ(TextAfterLast(dest, "abcdef", "cd", 0, 7, 0), 0);
    EXPECT_EQ(dest, "ef");
    EXPECT_EQ(TextAfterLast(dest, "abcdef", "cd", 0, 6, 0), -1);
}

TEST(TextHelpers, Copies) {
    std::string dest = "old";
    // Size 3 keeps two characters and returns 2 for a cut, size 4 copies whole and returns 1, and
    // size 0 returns -1 and leaves dest unchanged.
    EXPECT_EQ(CopyTextBounded(dest, "abc", 3), 2);
    EXPECT_EQ(dest, "ab");
    EXPECT_EQ(CopyTextBounded(dest, "abc", 4), 1);
    EXPECT_EQ(dest, "abc");
    EXPECT_EQ(CopyTextBounded(dest, "", 4), 1);
    EXPECT_EQ(dest, "");
    dest = "kept";
    EXPECT_EQ(CopyTextBounded(dest, "abc", 0), -1);
    EXPECT_EQ(dest, "kept");

    // 1 lowercases and 0 uppercases; size 4 keeps "ABC", returning 2 for the cut.
    EXPECT_EQ(CopyTextCase(dest, "AbC-1", 1, 10), 1);
    EXPECT_EQ(dest, "abc-1");
    EXPECT_EQ(CopyTextCase(dest, "AbC\xC9", 0, 4), 2);
    EXPECT_EQ(dest, "ABC");

    EXPECT_EQ(BufferToCString(dest, "abc", 3), 2);
    EXPECT_EQ(dest, "ab");
    EXPECT_EQ(BufferToCString(dest, "abc", 8003), 1);
    // A null source gives -1 and empties dest.
    EXPECT_EQ(BufferToCString(dest, nullptr, 10), -1);
    EXPECT_EQ(dest, "");
    const std::string longText(9000, 'z');
    // With LOG_TEXT_LIMIT the copy holds 8002 characters, and even a size of 100000 stops at 8095,
    // so a cap of its own applies above the given size.
    EXPECT_EQ(BufferToCString(dest, longText.c_str(), LOG_TEXT_LIMIT), 2);
    EXPECT_EQ(dest.size(), 8002u);
    EXPECT_EQ(BufferToCString(dest, longText.c_str(), 100000), 2);
    EXPECT_EQ(dest.size(), 8095u);

    // Dropping as many characters as the text holds, or more, gives an empty result with 0. A
    // negative count, a count not below the size, or a text that doesn't fit the size gives -1.
    EXPECT_EQ(DropLeadingChars(dest, "abcdef", 2, 10), 0);
    EXPECT_EQ(dest, "cdef");
    EXPECT_EQ(DropLeadingChars(dest, "abcdef", 6, 10), 0);
    EXPECT_EQ(dest, "");
    EXPECT_EQ(DropLeadingChars(dest, "abcdef", 9, 10), 0);
    EXPECT_EQ(dest, "");
    EXPECT_EQ(DropLeadingChars(dest, "abcdef", -1, 10), -1);
    EXPECT_EQ(DropLeadingChars(dest, "abcdef", 10, 10), -1);
    EXPECT_EQ(DropLeadingChars(dest, "abcdef", 0, 6), -1);
}

TEST(TextHelpers, InPlaceEdits) {
    struct Case {
        void (*edit)(std::string&);
        const char* given;
        const char* result;
    };
    // Sanitizing turns |, ?, ", *, tab and DEL into "_" but keeps UTF-8 bytes, spaces, colons,
    // angle brackets and slashes; with size 2 only the first two characters change. Commas go
    // every three digits from the right, the sign counting as one, and sizes cut results to n - 1
    // characters. StripDotSlash empties text that lacks a leading "./".
    const Case cases[] = {
        {[](std::string& t) { SanitizeFileName(t, TEXT_BUFFER_SIZE); }, "a|b?c", "a_b_c"},
        {[](std::string& t) { SanitizeFileName(t, TEXT_BUFFER_SIZE); }, "\"x*\"\t\x7f", "_x____"},
        {[](std::string& t) { SanitizeFileName(t, TEXT_BUFFER_SIZE); }, "caf\xC3\xA9 :<>\\/", "caf\xC3\xA9 :<>\\/"},
        {[](std::string& t) { SanitizeFileName(t, 2); }, "??|", "__|"},
        {[](std::string& t) { InsertThousandsCommas(t, 100); }, "1234567", "1,234,567"},
        {[](std::string& t) { InsertThousandsCommas(t, 100); }, "123456", "123,456"},
        {[](std::string& t) { InsertThousandsCommas(t, 100); }, "1000", "1,000"},
        {[](std::string& t) { InsertThousandsCommas(t, 100); }, "100", "100"},
        {[](std::string& t) { InsertThousandsCommas(t, 100); }, "-100", "-,100"},
        {[](std::string& t) { InsertThousandsCommas(t, 100); }, "", ""},
        {[](std::string& t) { InsertThousandsCommas(t, 5); }, "12345", "12,3"},
        {[](std::string& t) { RemoveThousandsCommas(t, 100); }, "1,234,567", "1234567"},
        {[](std::string& t) { RemoveThousandsCommas(t, 4); }, "1,234,567", "123"},
        {[](std::string& t) { KeepDigitsInBuffer(t, 100); }, "12,345 bytes free 6", "123456"},
        {[](std::string& t) { KeepDigitsInBuffer(t, 3); }, "a1b2c3", "12"},
        {[](std::string& t) { ReplaceCharInString(t, '\\', '/'); }, "a\\b\\c", "a/b/c"},
        {[](std::string& t) { StripDotSlash(t); }, "./a/b", "a/b"},
        {[](std::string& t) { StripDotSlash(t); }, "a/b", ""},
        {[](std::string& t) { StripDotSlash(t); }, ".", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        std::string text = c.given;
        c.edit(text);
        EXPECT_EQ(text, c.result);
    }
}

TEST(TextHelpers, TrailingBackslash) {
    struct Case {
        const char* given;
        int remove;
        const char* result;
        int code;
    };
    const Case cases[] = {
        {"C:\\a", 0, "C:\\a\\", 2}, {"C:\\a\\", 0, "C:\\a\\", 1}, {"C:\\a\\", 1, "C:\\a", 2},
        {"C:\\a", 1, "C:\\a", 1},   {"", 0, "\\", 2},             {"", 1, "", 1},
    };
    // The three forms must agree: 2 when a backslash was added or removed, 1 when none was needed,
    // and an empty path gains "\\".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        std::string path = c.given;
        EXPECT_EQ(SetTrailingBackslash(path, c.remove), c.code);
        EXPECT_EQ(path, c.result);
        path = c.given;
        EXPECT_EQ(SetTrailingBackslashInBuffer(path, c.remove, 100), c.code);
        EXPECT_EQ(path, c.result);
        std::string dest = "old";
        EXPECT_EQ(CopyWithTrailingBackslash(dest, c.given, c.remove, 100), c.code);
        EXPECT_EQ(dest, c.result);
    }
    // Too long on the way in, or n - 1 characters or more after the change.
    std::string path = "abcdef";
    // "abcdef" already needs 7, so size 6 gives -1; "abcd" plus a backslash is 5 characters, which
    // size 6 rejects and size 7 accepts.
    EXPECT_EQ(SetTrailingBackslashInBuffer(path, 0, 6), -1);
    EXPECT_EQ(path, "abcdef");
    path = "abcd";
    EXPECT_EQ(SetTrailingBackslashInBuffer(path, 0, 6), -1);
    EXPECT_EQ(path, "abcd");
    EXPECT_EQ(SetTrailingBackslashInBuffer(path, 0, 7), 2);
    EXPECT_EQ(path, "abcd\\");
}

TEST(TextHelpers, SaturatingAtoi) {
    struct Case {
        const char* text;
        int value;
    };
    // Leading whitespace and one sign are read and parsing stops at the first non-digit. No digits
    // give 0, and out-of-range values, however long, clamp to INT_MAX or INT_MIN.
    const Case cases[] = {
        {"42", 42},           {"-17", -17},           {"+5", 5},
        {"12abc", 12},        {"abc", 0},             {"", 0},
        {"-", 0},             {" \t7", 7},            {"2147483647", INT_MAX},
        {"2147483648", INT_MAX}, {"-2147483648", INT_MIN}, {"-2147483649", INT_MIN},
        {"99999999999999999999999", INT_MAX}, {"007", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SaturatingAtoi(c.text), c.value);
    }
}

}  // namespace
