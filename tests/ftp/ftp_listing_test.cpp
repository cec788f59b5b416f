// The FTP listing conversion: a table of entry lines (the time and the year
// forms, the hours of the 12-hour clock, sizes of nine and of more digits,
// blanks and UTF-8 in names), the folder headers of a recursive listing,
// names that are refused, lines that cannot be read, names that read like
// the client's results, the failures of a transcript, and a real server's
// listing against the dir listing of the same tree.
#include <filesystem>
#include <fstream>

#include "engine/dir_listing.h"
#include "engine/engine_fixture.h"
#include "ftp/ftp_listing.h"
#include "ftp/ftp_transfer.h"
#include "platform/os/file.h"
#include "support/ftp_server.h"

namespace enginetest {
namespace {

namespace fs = std::filesystem;

const std::string kHead = "ftp> open 127.0.0.1:2121\r\nConnected to 127.0.0.1.\r\nftp> user\r\n230 User logged in.\r\n"
                          "ftp> binary\r\n200 Type set to I.\r\nftp> cd \"./web\"\r\n250 CWD command successful.\r\n";

// A transcript of a listing with the given entry lines.
std::string Listing(const std::vector<std::string>& entries, const std::string& command = "dir ") {
    std::string text = kHead + "ftp> " + command + "\r\n" + command + "\r\n150 Opening data connection.\r\n";
    for (const auto& e : entries) text += e + "\r\n";
    return text + "226 Transfer complete.\r\nftp> close\r\n221 Goodbye.\r\n";
}

std::string Entry(const std::string& head, const std::string& size, const std::string& date, const std::string& name) {
    return head + "   1 ftp      ftp      " + std::string(size.size() < 12 ? 12 - size.size() : 0, ' ') + size + " " +
           date + " " + name;
}
std::string File(const std::string& size, const std::string& date, const std::string& name) {
    return Entry("-rw-r--r--", size, date, name);
}

class FtpListing : public EngineStage {
protected:
    void SetUp() override {
        EngineStage::SetUp();
        StopFlag = 0;
    }
    void TearDown() override {
        // Nothing posted to this test's window may reach the next test.
        while (plat::PumpMessages() > 0) {
        }
        ListBufferSize = 0;
        EngineStage::TearDown();
    }

    // Converts a transcript; the lines of the list file (empty on failure).
    int Convert(const std::string& transcript, std::vector<std::string>& lines, const std::string& base = "~:web") {
        Write("C:\\Logs\\t.txt", transcript);
        const int r = ConvertFtpListing(&settings(), 1, base, "C:\\Logs\\t.txt", "C:\\Logs\\l.txt");
        lines = thtest::Lines(Read("C:\\Logs\\l.txt"));
        plat::PumpMessages();
        return r;
    }
    std::string Logged() {
        plat::PumpMessages();
        return LogText();
    }
};

// One entry line at a time, as the engine's dir layout has it.
TEST_F(FtpListing, WritesEachEntryInTheDirLayout) {
    // The clock stands in December 2026.
    struct {
        std::string line, out;
    } const cases[] = {
        {File("1234", "Dec 14 22:05", "report.txt"), "12/14/2026  10:05 PM             1,234 report.txt"},
        {File("6", "Dec  4 00:30", "night"), "12/04/2026  12:30 AM                 6 night"},
        {File("6", "Nov 30 12:00", "noon"), "11/30/2026  12:00 PM                 6 noon"},
        {File("6", "Nov 30 14:07", "two"), "11/30/2026  02:07 PM                 6 two"},
        {File("6", "Jun  3  2024", "old.txt"), "06/03/2024  11:59 PM                 6 old.txt"},
        // An older entry whose time the client asked the server for.
        {File("6", "Jun  3 2024 14:07", "older.txt"), "06/03/2024  02:07 PM                 6 older.txt"},
        {File("6", "Jun  3 2024 00:05", "2024 09:00 x"), "06/03/2024  12:05 AM                 6 2024 09:00 x"},
        {File("123456789", "Dec 14 08:00", "nine"), "12/14/2026  08:00 AM       123,456,789 nine"},
        {File("12884901888", "Dec 14 08:00", "huge.iso"), "12/14/2026  08:00 AM    12,884,901,888 huge.iso"},
        {File("1234567890123456", "Dec 14 08:00", "vast"), "12/14/2026  08:00 AM  1234567890123456 vast"},
        {File("0", "Dec 14 08:00", "empty.txt"), "12/14/2026  08:00 AM                 0 empty.txt"},
        {Entry("drwxr-xr-x", "0", "Dec 14 08:00", "sub dir"), "12/14/2026  08:00 AM    <DIR>          sub dir"},
        {File("5", "Dec 14 08:00", "a  b \xc3\xbc.txt"), "12/14/2026  08:00 AM                 5 a  b \xc3\xbc.txt"},
        {File("1", "Dec 14 08:00", "x"), "12/14/2026  08:00 AM                 1 x"},
        // What another server may write: a one-digit link count after three
        // blanks, a narrow size field.
        {"-rw-r--r--   1 owner group 77 Dec 14 08:00 narrow", "12/14/2026  08:00 AM                77 narrow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> lines;
        ASSERT_EQ(Convert(Listing({c.line}), lines), 0);
        EXPECT_EQ(lines, (std::vector<std::string>{" Directory of ~:web", c.out}));
    }
    // A time without a year is of this year up to this month, else of last year.
    plat::testclock::Enable(1771059600);  // 2026-02-14 09:00 UTC
    std::vector<std::string> lines;
    ASSERT_EQ(Convert(Listing({File("1", "Mar  1 10:00", "march"), File("1", "Feb  1 10:00", "feb")}), lines), 0);
    EXPECT_EQ(lines[1].substr(0, 10), "03/01/2025");
    EXPECT_EQ(lines[2].substr(0, 10), "02/01/2026");
    // Four blanks before the link count put the owner out of place: the
    // month is not found.
    ui->ClearRecord();
    EXPECT_EQ(Convert(Listing({"-rw-r--r--    1 owner    group        6 Dec 14 08:00 f"}), lines), -1);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(BoxShown("NOT found in FTP List!"));
    EXPECT_NE(Logged().find("Parsing *ERROR* in FTP List!: -rw-r--r--    1 owner"), std::string::npos);
}

// A recursive listing: the base's header, then one per subfolder line, the
// folder below the base without a "." step, whatever the base ends with.
TEST_F(FtpListing, WritesAHeaderForEverySubfolderOfARecursiveListing) {
    const std::string transcript =
        Listing({Entry("drwxr-xr-x", "0", "Dec 14 08:00", "sub"), "", "./sub:", File("3", "Dec 14 08:00", "a.txt"),
                 "", "./sub/deeper part:", File("4", "Dec 14 08:00", "b.txt")},
                "dir -R");
    struct {
        const char* base;
        const char* top;
        const char* sub;
    } const bases[] = {
        {"~:web", " Directory of ~:web", " Directory of ~:web\\sub"},
        {"~:web\\", " Directory of ~:web", " Directory of ~:web\\sub"},
        {"~:web/", " Directory of ~:web\\", " Directory of ~:web\\sub"},
        {"~:\\", " Directory of ~:", " Directory of ~:\\sub"},
    };
    for (const auto& b : bases) {
        SCOPED_TRACE(b.base);
        std::vector<std::string> lines;
        ASSERT_EQ(Convert(transcript, lines, b.base), 0);
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[0], b.top);
        EXPECT_EQ(lines[2], b.sub);
        EXPECT_EQ(lines[4], std::string(b.sub) + "\\deeper part");
    }
    EXPECT_NE(Logged().find("written successfully with 6 lines listed in it."), std::string::npos);
}

// Names that would lead a get out of its folder are refused and reported;
// a line of the listing that is no entry, an entry without a readable size,
// or a subfolder line that steps out, fails the whole conversion instead of
// being passed over.
TEST_F(FtpListing, RefusesNamesThatLeadElsewhereAndReadsEveryLine) {
    std::vector<std::string> lines;
    ASSERT_EQ(Convert(Listing({Entry("drwxr-xr-x", "0", "Dec 14 08:00", "."), File("1", "Dec 14 08:00", ".."),
                               File("1", "Dec 14 08:00", "a\\b.txt"), File("1", "Dec 14 08:00", "kept.txt")}),
                      lines),
              0);
    EXPECT_EQ(lines, (std::vector<std::string>{" Directory of ~:web",
                                               "12/14/2026  08:00 AM                 1 kept.txt"}));
    const std::string log = Logged();
    for (const std::string& refused : {Entry("drwxr-xr-x", "0", "Dec 14 08:00", "."), File("1", "Dec 14 08:00", ".."),
                                       File("1", "Dec 14 08:00", "a\\b.txt")})
        EXPECT_NE(log.find("*REFUSED* - A NAME THAT HOLDS / OR \\ OR IS . OR .. IS NOT SYNCHRONIZED: " + refused),
                  std::string::npos)
            << refused;

    struct {
        const char* name;
        std::vector<std::string> entries;
        std::string logged;
    } const failures[] = {
        {"a line that is no entry", {File("1", "Dec 14 08:00", "a"), "something else"}, "something else"},
        {"a size that is no number", {File("1x2", "Dec 14 08:00", "a")}, File("1x2", "Dec 14 08:00", "a")},
        {"a subfolder that steps out", {"./../up:"}, "./../up:"},
        {"a subfolder with a dot step", {"./a/./b:"}, "./a/./b:"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(Convert(Listing(f.entries), lines), -1);
        EXPECT_TRUE(lines.empty());
        EXPECT_NE(Logged().find("Parsing *ERROR* in FTP List!: " + f.logged), std::string::npos);
    }
}

// Files named like the client's results are entries like any other: the
// listing goes on after them to its real end.
TEST_F(FtpListing, NamesThatReadLikeResultsAreOrdinaryEntries) {
    std::vector<std::string> lines;
    ASSERT_EQ(Convert(Listing({File("1", "Dec 14 08:00", "226 Transfer complete."),
                               File("1", "Dec 14 08:00", "Transfer complete"), File("1", "Dec 14 08:00", "notes:"),
                               File("1", "Dec 14 08:00", "ftp> cd x"), File("1", "Dec 14 08:00", "Not connected"),
                               File("1", "Dec 14 08:00", "last.txt")}),
                      lines),
              0);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[1].substr(39), "226 Transfer complete.");
    EXPECT_EQ(lines[3].substr(39), "notes:");
    EXPECT_EQ(lines[6].substr(39), "last.txt");
}

// What a transcript can be apart from a listing.
TEST_F(FtpListing, ReportsTranscriptsThatHoldNoListing) {
    const std::string notConnected = "ftp> open 127.0.0.1:2121\r\nConnected to 127.0.0.1.\r\nftp> user\r\n"
                                     "530 Login incorrect.\r\nLogin failed.\r\nftp> binary\r\nNot connected.\r\n";
    const std::string empty = Listing({});
    const std::string cut = kHead + "ftp> dir -R\r\ndir -R\r\n150 Opening data connection.\r\n" +
                            File("1", "Dec 14 08:00", "a") + "\r\n550 File not found.\r\n";
    struct {
        const char* name;
        std::string transcript;
        int result;
        const char* logged;  // nothing: no line at all
        std::size_t lines;
    } const cases[] = {
        {"empty", "", -7, nullptr, 0},
        {"no prompt", "hello there\r\n", -1, "Expected FTP Script: FTP Format for file: C:\\Logs\\t.txt is NOT Correct!",
         0},
        {"login refused", notConnected, -1,
         "Connection *ERROR*!: Not connected. - Check Internet Address, Login Username and Password for Errors.", 0},
        {"empty folder", empty, 0, "File: C:\\Logs\\l.txt written successfully with 1 lines listed in it.", 1},
        {"no listing", kHead + "ftp> close\r\n", -1,
         "Could not find any entries from file: C:\\Logs\\t.txt in File: C:\\Logs\\l.txt", 0},
        {"listing never completed", cut, -1, "is NOT complete", 0},
        {"an entry before the connection",
         "ftp> open 127.0.0.1:2121\r\n" + File("1", "Dec 14 08:00", "early") + "\r\n" + empty.substr(26), 0,
         nullptr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        EXPECT_EQ(Convert(c.transcript, lines), c.result);
        EXPECT_EQ(lines.size(), c.lines);
        if (c.logged) {
            EXPECT_NE(Logged().find(c.logged), std::string::npos);
        }
    }
    EXPECT_NE(settings().StatusLine(1).find("Connection *ERROR*!"), std::string::npos);

    // A transcript that fills the buffer is refused as too large.
    ListBufferSize = 600;
    std::vector<std::string> lines;
    EXPECT_EQ(Convert(Listing(std::vector<std::string>(10, File("1", "Dec 14 08:00", "f"))), lines), -1);
    EXPECT_NE(Logged().find("File: C:\\Logs\\t.txt is too large for buffer size: 600"), std::string::npos);
}

// A real server's recursive listing, converted, lists a tree as the
// interpreter's dir lists the same tree on disk: the same items, folders,
// times and sizes.
TEST_F(FtpListing, ARealServersListingConvertsToWhatDirListsOfTheSameTree) {
    thtest::FtpServer server;
    const std::int64_t t = kStart - 5 * 3600;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a.txt", "alpha"},       {"Zero.dat", ""},          {"with blank.txt", "b"},
        {"sub/inner.txt", "in"},  {"sub/\xc3\xbc\xc3\xa9/t.txt", "ue"}, {"sub/empty dir/", ""},
    };
    for (const std::string& root : {server.Root(), drives.OnC("mirror")}) {
        for (const auto& [rel, bytes] : files) {
            const std::string path = root + "/" + rel;
            if (rel.back() == '/') {
                fs::create_directories(path);
            } else {
                thtest::WriteFile(path, bytes);
            }
        }
        {
            std::ofstream sparse(root + "/big.iso");
        }
        fs::resize_file(root + "/big.iso", 3000000000LL);
        std::vector<std::string> all;
        for (auto& e : fs::recursive_directory_iterator(root)) all.push_back(e.path().string());
        for (const auto& p : all)
            fs::last_write_time(p, fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(t)));
    }
    settings().usernameOrg = server.User();
    settings().passwordOrg = server.Password();
    FtpJob job;
    job.settings = &settings();
    job.direction = 1;
    job.scriptFile = "C:\\Logs\\s.txt";
    job.outputFile = "C:\\Logs\\t.txt";
    job.site = server.Site();
    job.remoteFolder = "./";
    job.localFolder = "C:\\Logs";
    job.action = FTP_DIR_RECURSIVE;
    job.resetFlags = 1;
    ASSERT_EQ(RunFtpTransfer(job), 0);
    ASSERT_EQ(ConvertFtpListing(&settings(), 1, "~:\\", "C:\\Logs\\t.txt", "C:\\Logs\\l.txt"), 0);
    ASSERT_EQ(plat::RunCommand("dir \"C:\\mirror\" /o:n /s > \"C:\\Logs\\d.txt\""), 0);

    // Each listing as its items: the path below the root and the line's
    // date, time and size columns.
    auto items = [](const std::string& text, const std::string& root) {
        std::vector<std::string> out;
        std::string folder;
        for (const auto& line : thtest::Lines(text)) {
            ListingItem item;
            if (ParseListingLine(line, folder, item) != ParsedLine::Item) continue;
            out.push_back((item.folder + item.name).substr(root.size()) + " | " + line.substr(0, 38));
        }
        return out;
    };
    const auto ftp = items(Read("C:\\Logs\\l.txt"), "~:\\");
    const auto dir = items(Read("C:\\Logs\\d.txt"), "C:\\mirror\\");
    EXPECT_EQ(ftp.size(), 9u);
    EXPECT_EQ(ftp, dir);
}

}  // namespace
}  // namespace enginetest
