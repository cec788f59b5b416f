// The dir-format line parser, the listing time and the relative paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/dir_listing.h"
#include "engine/engine_state.h"
#include "platform/os/clock.h"
#include "support/test_support.h"

namespace {

// The table is built as constants, while NoDateValue is known only after SetUp, so the loop swaps
// NoDateValue in wherever this marker appears.
constexpr std::int64_t kNoDate = INT64_MIN;  // stands for NoDateValue in the table

// An entry line in the fixed columns: date, two blanks, time and AM/PM, the
// size (or "<DIR>") in its 17 columns, a blank and the name.
std::string Entry(const std::string& date, const std::string& time, const std::string& size,
                  const std::string& name) {
    // The size is right-aligned in 17 columns, so "1,234" gets 12 blanks before it. Only the exact
    // text "<DIR>" uses the folder column, so "<DIR>  " is padded like a size. A size longer than
    // 17 characters cannot be passed here.
    std::string column = size == "<DIR>" ? std::string(kDirColumnText) : std::string(17 - size.size(), ' ') + size;
    return date + "  " + time + " " + column + " " + name;
}

class DirListing : public ::testing::Test {
protected:
    void SetUp() override {
        // Under UTC the listing times equal UTC seconds. NoDateValue is taken after the zone is
        // set because it depends on the zone.
        zone_.Use("UTC0");
        NoDateValue = LocalEpochSeconds();
    }

private:
    thtest::ZoneGuard zone_;
};

// For Skip lines only what, line and parsed are checked; the remaining fields are not read.
struct LineCase {
    const char* what;
    std::string line;
    ParsedLine parsed;
    int isFolder;
    std::string name;
    std::int64_t size;
    std::int64_t time;
};

// All times count from 12/14/2026 00:00 UTC, which is 1797206400. For example, 10:05 PM adds
// 22h05m (79500) to give 1797285900, and "12:30 AM" gives 00:30, that is 1797208200. Impossible
// dates still parse as items, with no date.
TEST_F(DirListing, LinesAreClassifiedByTheirColumns) {
    const std::string d = "12/14/2026";
    const LineCase cases[] = {
        {"file", Entry(d, "10:05 PM", "1,234", "report.txt"), ParsedLine::Item, 0, "report.txt", 1234, 1797285900},
        {"12 AM is the hour after midnight", Entry(d, "12:30 AM", "1", "a"), ParsedLine::Item, 0, "a", 1,
         1797208200},
        {"12 PM is the hour after noon", Entry(d, "12:30 PM", "1", "a"), ParsedLine::Item, 0, "a", 1, 1797251400},
        {"11:59 PM", Entry(d, "11:59 pm", "1", "a"), ParsedLine::Item, 0, "a", 1, 1797292740},
        {"leap day", Entry("02/29/2000", "11:59 AM", "1", "a"), ParsedLine::Item, 0, "a", 1, 951825540},
        {"month 13", Entry("13/14/2026", "10:05 PM", "1", "a"), ParsedLine::Item, 0, "a", 1, kNoDate},
        {"day 32", Entry("12/32/2026", "10:05 PM", "1", "a"), ParsedLine::Item, 0, "a", 1, kNoDate},
        {"day 0", Entry("12/00/2026", "10:05 PM", "1", "a"), ParsedLine::Item, 0, "a", 1, kNoDate},
        {"year below 1900", Entry("12/14/1899", "10:05 PM", "1", "a"), ParsedLine::Item, 0, "a", 1, kNoDate},
        {"minute 60", Entry(d, "10:60 PM", "1", "a"), ParsedLine::Item, 0, "a", 1, kNoDate},
        {"size 0", Entry(d, "10:05 PM", "0", "empty"), ParsedLine::Item, 0, "empty", 0, 1797285900},
        {"blank size column", Entry(d, "10:05 PM", "", "blank"), ParsedLine::Item, 0, "blank", 0, 1797285900},
        {"3 GB", Entry(d, "10:05 PM", "3,000,000,000", "big"), ParsedLine::Item, 0, "big", 3000000000LL,
         1797285900},
        {"a size filling the columns", Entry(d, "10:05 PM", "9,876,543,210,123", "huge"), ParsedLine::Item, 0,
         "huge", 9876543210123LL, 1797285900},
        {"folder", Entry(d, "10:05 PM", "<DIR>", "sub"), ParsedLine::Item, 1, "sub", 0, 1797285900},
        {"dot", Entry(d, "10:05 PM", "<DIR>", "."), ParsedLine::Skip, 1, ".", 0, 0},
        {"dot dot", Entry(d, "10:05 PM", "<DIR>", ".."), ParsedLine::Skip, 1, "..", 0, 0},
        {"..x is a name", Entry(d, "10:05 PM", "<DIR>", "..x"), ParsedLine::Item, 1, "..x", 0, 1797285900},
        {"UTF-8 name", Entry(d, "10:05 PM", "5", "na\xC3\xAFve caf\xC3\xA9.txt"), ParsedLine::Item, 0,
         "na\xC3\xAFve caf\xC3\xA9.txt", 5, 1797285900},
        {"characters a name cannot keep", Entry(d, "10:05 PM", "5", "a*b?c|d\"e"), ParsedLine::Item, 0,
         "a_b_c_d_e", 5, 1797285900},
        {"header marker in a file name", Entry(d, "10:05 PM", "7", " Directory of x"), ParsedLine::Item, 0,
         " Directory of x", 7, 1797285900},
        {"<DIR> in a file name", Entry(d, "10:05 PM", "7", "a <DIR> b"), ParsedLine::Item, 0, "a <DIR> b", 7,
         1797285900},
        {"summary markers in a name", Entry(d, "10:05 PM", "7", "x File(s) y Dir(s) z"), ParsedLine::Item, 0,
         "x File(s) y Dir(s) z", 7, 1797285900},
        {"volume marker in a name", Entry(d, "10:05 PM", "7", "Volume in drive C"), ParsedLine::Item, 0,
         "Volume in drive C", 7, 1797285900},
        {"total marker in a name", Entry(d, "10:05 PM", "7", "Total Files Listed:"), ParsedLine::Item, 0,
         "Total Files Listed:", 7, 1797285900},
        {"no name", Entry(d, "10:05 PM", "7", ""), ParsedLine::Skip, 0, "", 7, 0},
        {"words in the size columns", Entry(d, "10:05 PM", "<JUNCTION>", "j"), ParsedLine::Skip, 0, "", -1, 0},
        {"<DIR> out of its columns", Entry(d, "10:05 PM", "<DIR>  ", "k"), ParsedLine::Skip, 0, "", -1, 0},
        // Bytes next to the digits, blank and comma, in the first, a middle
        // and the last of the 17 size columns.
        {"a stop in the size", Entry(d, "10:05 PM", "1.234", "s"), ParsedLine::Skip, 0, "", -1, 0},
        {"a slash in the size", Entry(d, "10:05 PM", "1/2", "s"), ParsedLine::Skip, 0, "", -1, 0},
        {"a colon last in the size", Entry(d, "10:05 PM", "12:", "s"), ParsedLine::Skip, 0, "", -1, 0},
        {"a minus first in the size", Entry(d, "10:05 PM", "-1,234,567,890,12", "s"), ParsedLine::Skip, 0, "", -1,
         0},
        {"a high byte in the size", Entry(d, "10:05 PM", "1\xB5", "s"), ParsedLine::Skip, 0, "", -1, 0},
        {"a tab in the size", Entry(d, "10:05 PM", "\t1", "s"), ParsedLine::Skip, 0, "", -1, 0},
        {"volume line", " Volume in drive C has no label.", ParsedLine::Skip, 0, "", -1, 0},
        {"serial line", " Volume Serial Number is 1234-ABCD", ParsedLine::Skip, 0, "", -1, 0},
        {"file summary", "               2 File(s)          1,234 bytes", ParsedLine::Skip, 0, "", -1, 0},
        {"folder summary", "               3 Dir(s)   1,000,000,000 bytes free", ParsedLine::Skip, 0, "", -1,
         0},
        {"total header", "     Total Files Listed:", ParsedLine::Skip, 0, "", -1, 0},
        {"short line", "x", ParsedLine::Skip, 0, "", -1, 0},
        {"date columns out of place", " 12/14/2026  10:05 PM             1,234 r.txt", ParsedLine::Skip, 0, "", -1,
         0},
    };
    // Each entry line is parsed and then completed against the same folder, the way a listing is
    // walked.
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = "C:\\Data\\";
        ListingItem item;
        ASSERT_EQ(ParseListingLine(c.line, folder, item), c.parsed);
        // Only header lines change the folder; entry lines must leave it as it is.
        EXPECT_EQ(folder, "C:\\Data\\");
        if (c.parsed == ParsedLine::Skip) continue;
        EXPECT_EQ(item.isFolder, c.isFolder);
        EXPECT_EQ(item.name, c.name);
        EXPECT_EQ(item.size, c.size);
        // Completing fills in the time, the full path (folder plus name) and lineKey.
        ASSERT_EQ(CompleteListingItem(item, "C:\\Data\\"), 0);
        EXPECT_EQ(item.time, c.time == kNoDate ? NoDateValue : c.time);
        EXPECT_EQ(item.fullPath, "C:\\Data\\" + c.name);
        // The first 38 characters are the 10-character date, two blanks, the 8-character time, a
        // blank and the 17 size columns; the name starts after the next blank.
        EXPECT_EQ(item.lineKey, item.line.substr(0, 38));
    }
}

// The text after the first marker becomes the folder, with a backslash added unless it already
// ends in one, as "C:\\" does.
TEST_F(DirListing, FolderHeadersSetTheCurrentFolder) {
    struct {
        const char* line;
        const char* folder;
    } const cases[] = {
        {" Directory of C:\\Data", "C:\\Data\\"},
        {" Directory of C:\\", "C:\\"},
        // The whole text after the header's own marker is the folder, the
        // marker's text inside a folder name included.
        {" Directory of C:\\Directory of x", "C:\\Directory of x\\"},
        {" Directory of C:\\caf\xC3\xA9", "C:\\caf\xC3\xA9\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string folder = "C:\\Before\\";
        ListingItem item;
        EXPECT_EQ(ParseListingLine(c.line, folder, item), ParsedLine::FolderHeader);
        EXPECT_EQ(folder, c.folder);
    }
}

// The root is matched case-insensitively and only at the start of the folder. A folder outside the
// root, above it, or empty gives -1.
TEST_F(DirListing, RelativePathsAreThePathBelowTheRoot) {
    struct {
        const char* root;
        const char* folder;
        int result;
        const char* relativeFolder;
        const char* relativePath;
    } const cases[] = {
        {"C:\\Data\\", "C:\\Data\\", 0, "", "report.txt"},
        {"C:\\Data\\", "c:\\data\\Sub\\", 0, "Sub\\", "Sub\\report.txt"},
        {"C:\\", "C:\\Data\\", 0, "Data\\", "Data\\report.txt"},
        // The root's text further inside the folder is no root.
        {"C:\\A\\", "C:\\A\\B\\C:\\A\\", 0, "B\\C:\\A\\", "B\\C:\\A\\report.txt"},
        // A folder that is not below the root cannot be placed.
        {"C:\\Data\\", "C:\\Other\\Data\\", -1, "", ""},
        {"C:\\Data\\Sub\\", "C:\\Data\\", -1, "", ""},
        {"C:\\Data\\", "", -1, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " " + c.folder);
        ListingItem item;
        std::string folder = c.folder;
        ASSERT_EQ(ParseListingLine(Entry("12/14/2026", "10:05 PM", "1", "report.txt"), folder, item),
                  ParsedLine::Item);
        ASSERT_EQ(CompleteListingItem(item, c.root), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(item.relativeFolder, c.relativeFolder);
        EXPECT_EQ(item.relativePath, c.relativePath);
        EXPECT_EQ(item.relativeItemPath, std::string(c.relativeFolder) + "report.txt");
        std::string upper = c.relativePath;
        // The cast to unsigned char keeps std::toupper defined for bytes above 127, such as those
        // in the UTF-8 names.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(item.relativePathUpper, upper);
    }
}

// A 120-character folder makes the full path longer than the 99 characters kept in shortPath.
// Search key 0 is the relative path and key 1 is the whole listing line.
TEST_F(DirListing, ShortPathAndSearchKey) {
    ListingItem item;
    std::string folder = "C:\\" + std::string(120, 'f') + "\\";
    const std::string line = Entry("12/14/2026", "10:05 PM", "1", "n.txt");
    ASSERT_EQ(ParseListingLine(line, folder, item), ParsedLine::Item);
    ASSERT_EQ(CompleteListingItem(item, "C:\\"), 0);
    EXPECT_EQ(item.shortPath, item.fullPath.substr(0, 99));
    SetSearchKey(item, 0);
    EXPECT_EQ(item.searchKey, item.relativePath);
    SetSearchKey(item, 1);
    EXPECT_EQ(item.searchKey, line);
}

TEST_F(DirListing, ListingTimeFollowsTheLocalZone) {
    // With New York rules, local 1970-01-01 00:00 is 05:00 UTC, so NoDateValue becomes 5 * 3600.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    plat::ReloadTimeZone();
    NoDateValue = LocalEpochSeconds();
    EXPECT_EQ(NoDateValue, 5 * 3600);
    // 14 July 2026 10:05 PM in New York (daylight saving time) is 02:05 UTC the next day.
    EXPECT_EQ(ParseDirListingTime("07/14/2026  10:05 PM"), 1784081100);
    // A time without AM or PM gives no date.
    EXPECT_EQ(ParseDirListingTime("07/14/2026  10:05"), NoDateValue);
}

}  // namespace
