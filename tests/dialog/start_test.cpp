// Start: the checks of the two locations and what reaches the run, driven
// through the control model.
#include <filesystem>

#include "dialog/locations.h"
#include "dialog_fixture.h"

using namespace dlgtest;

namespace {

constexpr const char* kUserError = "USER *ERROR*: Processing Aborted!  Please correct error and Restart.";

struct StartCase {
    const char* name;
    const char* commandLine;  // further settings ("" none)
    const char* original;     // typed into the fields
    const char* copy;
    int listOnly;  // 1 the ORIGINAL, 2 the COPY
    bool started;
    const char* box;     // a part of every box Start shows ("" none)
    const char* logged;  // a part of the log ("" nothing checked)
    const char* originalAfter;  // the ORIGINAL field afterwards (nullptr: not checked)
    const char* copyAfter;
    int originalKind = -1;  // -1: not checked
    const char* memUse = nullptr;
    int bufSize = -1;
    bool currentOnC = false;  // the current folder is the root of drive C (else on no drive)
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

const StartCase kStartCases[] = {
    {"a drive root keeps its backslash", "", "C:\\", "D:\\b", 0, true, "", "Original = C:\\", "C:\\", "D:\\b"},
    {"trailing backslashes are cut", "", "C:\\data\\\\", "  D:\\b\\ ", 0, true, "", "", "C:\\data", "D:\\b"},
    {"localhost becomes an FTP location", "/dttmsize", "localhost/dir", "D:\\b", 0, true, "",
     "When \"localhost\" is specified in the ORIGINAL field", "ftp://localhost/dir", "D:\\b", LOCATION_FTP},
    {"localhost in other letters stays a disk location", "", "LocalHost\\x", "D:\\b", 0, true, "",
     "Original Location = HARD DISK", "C:\\LocalHost\\x", "D:\\b", LOCATION_DISK, nullptr, -1, true},
    {"a relative location while the current folder is on no drive", "", "src", "D:\\b", 0, false,
     "ORIGINAL: \"src\" IS ON NO DRIVE OF THE DRIVE MAP", "ORIGINAL: \"src\" IS ON NO DRIVE", "src", "D:\\b"},
    {"locations that differ in case only are two folders", "", "C:\\Data", "C:\\data", 0, true, "", "",
     "C:\\Data", "C:\\data"},
    {"a drive letter in the other case names the same folder", "", "C:\\data", "c:\\data", 0, false,
     "ORIGINAL and COPY fields SHOULD NOT be the same!", "", "C:\\data", "c:\\data"},
    {"a COPY inside the ORIGINAL in other letters is not inside", "", "C:\\data", "C:\\Data\\backup", 0, true, "",
     "", "C:\\data", "C:\\Data\\backup"},
    {"a translation list skips the sameness check", "/trans", "C:\\a", "C:\\A", 0, true, "", "", "C:\\a", "C:\\A"},
    {"a translation list still needs both fields", "/trans", "C:\\a", "", 0, false, "COPY field is REQUIRED!", "",
     "C:\\a", ""},
    {"the ORIGINAL is required", "", "", "D:\\b", 0, false, "ORIGINAL field is REQUIRED!", "", "", "D:\\b"},
    {"an HTTP ORIGINAL is refused in the log only", "", "http:\\\\site\\dir", "D:\\b", 0, false, "",
     "Original Location = HTTP SITE\nHTTP LOCATIONS ARE NOT SUPPORTED.", "http://site/dir", "D:\\b"},
    {"an HTTP COPY is refused in the log only", "", "C:\\a", "http://site/x", 0, false, "",
     "Copy Location = HTTP SITE", "C:\\a", "http://site/x"},
    {"two FTP sites are refused", "", "ftp://one/a", "ftp://two/b", 0, false,
     "BOTH Original and Copy Locations CANNOT BE HTTP/FTP SITEs", "Original Location = FTP SITE", "ftp://one/a",
     "ftp://two/b"},
    {"a star in a folder-mode ORIGINAL is refused", "/mode_org= \"folder\"", "C:\\in\\*.txt", "D:\\b", 0, false,
     "ORIGINAL FOLDER CANNOT CONTAIN A WILDCARD CHARACTER", "", "C:\\in\\*.txt", "D:\\b"},
    {"a question mark in a folder-mode COPY is refused", "/mode_copy= \"folder\"", "C:\\in", "D:\\b?", 0, false,
     "COPIED FOLDER CANNOT CONTAIN A WILDCARD CHARACTER", "", "C:\\in", "D:\\b?"},
    {"a star in a file-mode ORIGINAL passes", "/mode_org= \"file\"", "C:\\in\\*.txt", "D:\\b", 0, true, "", "",
     "C:\\in\\*.txt", "D:\\b"},
    {"subdirectories of an FTP ORIGINAL in file mode are refused after the dump's first rows",
     "/mode_org= \"file\" /subdir", "ftp://host/a", "D:\\b", 0, false, "ADJUST *ORIGINAL* TO BE *FOLDER* MODE",
     "Use Date/Time/Size Comparison ONLY = FALSE", "ftp://host/a", "D:\\b"},
    {"subdirectories of an FTP ORIGINAL in prompt mode pass", "/subdir /dttmsize", "ftp://host/a", "D:\\b", 0, true, "", "",
     "ftp://host/a", "D:\\b"},
    // The content of a file on a site is never read.
    {"an FTP ORIGINAL compared by content is refused", "", "ftp://host/a", "D:\\b", 0, false, "(/dttmsize)",
     "AN FTP SITE CANNOT BE COMPARED BY CONTENT", "ftp://host/a", "D:\\b"},
    {"an FTP COPY compared by content is refused", "", "C:\\a", "ftp://host/b", 0, false, "(/dttmsize)",
     "AN FTP SITE CANNOT BE COMPARED BY CONTENT", "C:\\a", "ftp://host/b"},
    {"listing an FTP ORIGINAL compares nothing", "", "ftp://host/a", "", 1, true, "", "", "ftp://host/a", ""},
    {"listing the ORIGINAL needs no COPY", "", "C:\\a", "", 1, true, "", "", "C:\\a", ""},
    {"listing the COPY needs no ORIGINAL", "", "", "D:\\b", 2, true, "", "", "", "D:\\b"},
    {"a COPY inside the ORIGINAL is refused", "", "C:\\data", "C:\\data\\backup", 0, false,
     "COPY location SHOULD NOT be INSIDE the ORIGINAL location!", "", "C:\\data", "C:\\data\\backup"},
    {"an ORIGINAL inside the COPY is refused", "", "C:\\data\\a.txt", "C:\\data", 0, false,
     "ORIGINAL location SHOULD NOT be INSIDE the COPY location!", "", "C:\\data\\a.txt", "C:\\data"},
    {"a neighbour with a longer name is not inside", "", "C:\\data", "C:\\data2", 0, true, "", "", "C:\\data",
     "C:\\data2"},
    // Leaving the field reads it: the box, and the field takes its last value again.
    {"a Mem Use that is not a number is put back", "", "C:\\a", "D:\\b", 0, true, "Enter an integer.",
     "Buffer Size ( MB ) = 100", "C:\\a", "D:\\b", -1, "12x", 100},
    {"a Mem Use below the least buffer takes the least", "", "C:\\a", "D:\\b", 0, true, "", "Buffer Size ( MB ) = 1",
     "C:\\a", "D:\\b", -1, "0", 1},
};

class Start : public DialogStage, public ::testing::WithParamInterface<StartCase> {};

}  // namespace

TEST_P(Start, ChecksTheLocations) {
    const StartCase& c = GetParam();
    RunSettings& s = *g_pSettings;
    if (*c.commandLine) CommandLine(c.commandLine);
    if (c.currentOnC) std::filesystem::current_path(drives.C());
    Open();
    Type(IDC_ORIGINAL, c.original);
    Type(IDC_COPY, c.copy);
    if (c.memUse) Type(IDC_BUFFER_SIZE, c.memUse);
    if (c.listOnly == 1) s.listOriginalOnly = 1;
    if (c.listOnly == 2) s.listCopyOnly = 1;
    ui->ClearRecord();
    Click(IDC_START);

    const auto boxes = BoxTexts();  // the run's own boxes come later
    if (*c.box) {
        ASSERT_FALSE(boxes.empty());
        for (const auto& box : boxes) EXPECT_NE(box.find(c.box), std::string::npos) << box;
    } else {
        EXPECT_TRUE(boxes.empty()) << ::testing::PrintToString(boxes);
    }
    EXPECT_EQ(g_runActive, c.started ? 1 : 0);
    if (c.originalAfter) { EXPECT_EQ(C().Text(IDC_ORIGINAL), c.originalAfter); }
    if (c.copyAfter) { EXPECT_EQ(C().Text(IDC_COPY), c.copyAfter); }
    if (c.originalKind >= 0) { EXPECT_EQ(s.originalKind, c.originalKind); }
    if (c.bufSize >= 0) { EXPECT_EQ(s.bufSize, c.bufSize); }
    if (c.started) {
        EXPECT_EQ(C().Caption(IDC_END), "Stop");
        EXPECT_FALSE(C().Enabled(IDC_START));
        EXPECT_TRUE(C().Enabled(IDC_IGNORE_ALL));
        EXPECT_EQ(C().Enabled(IDC_LAST_LOG), c.listOnly == 0);
        if (c.originalAfter) { EXPECT_EQ(s.original, c.originalAfter); }
        AwaitRunEnd();
        EXPECT_EQ(g_fake.compareRuns.load(), 1);
    } else {
        EXPECT_EQ(C().Caption(IDC_END), "End");
        EXPECT_TRUE(C().Enabled(IDC_START));
        EXPECT_EQ(s.StatusLine(1), kUserError);
        EXPECT_NE(dlg->StatusText().find(kUserError), std::string::npos);
        EXPECT_EQ(s.listOriginalOnly.load() + s.listCopyOnly.load(), 0);
        EXPECT_EQ(g_fake.compareRuns.load(), 0);
    }
    const std::string log = LogText();
    if (*c.logged) { EXPECT_NE(log.find(c.logged), std::string::npos) << log; }
    EXPECT_EQ(log.find(kUserError) != std::string::npos, !c.started);
}

INSTANTIATE_TEST_SUITE_P(Table, Start, ::testing::ValuesIn(kStartCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

TEST(ClassifyLocation, FindsTheSchemeAnywhereInExactCase) {
    struct Case {
        const char* location;
        int kind;
    } cases[] = {{"  http:/\\site ", LOCATION_HTTP}, {"C:\\x\\ftp://host", LOCATION_FTP}, {"ftp:\\\\host", LOCATION_FTP},
                 {"FTP://host", LOCATION_DISK}, {"http://a/ftp://b", LOCATION_HTTP}, {"", LOCATION_DISK}};
    for (const Case& c : cases) EXPECT_EQ(ClassifyLocation(c.location), c.kind) << c.location;
}

// The reasons that reach only the log are also shown where the user sees
// them, with the user-error text.
TEST_F(DialogStage, LogOnlyReasonsAreShownAsTheStatus) {
    Open();
    std::vector<std::string> shown;
    dlg->SetStatusObserver([&](const std::string& text) { shown.push_back(text); });
    Type(IDC_ORIGINAL, "localhost");
    Type(IDC_COPY, "http://site");
    Click(IDC_START);
    ASSERT_EQ(shown.size(), 3u) << ::testing::PrintToString(shown);
    EXPECT_EQ(shown[0], "");  // cleared by Start
    EXPECT_NE(shown[1].find("AUTOMATICALLY CORRECTED."), std::string::npos);
    EXPECT_EQ(shown[2].find("Copy Location = HTTP SITE\nHTTP LOCATIONS ARE NOT SUPPORTED."), 0u);
    EXPECT_NE(shown[2].find(kUserError), std::string::npos);
}

// The drive map decides what is the same tree: two names of one folder, or a
// typed Linux path that lies inside the other location.
TEST_F(DialogStage, ResolvedLocationsMustBeSeparateTrees) {
    ASSERT_TRUE(plat::SetDriveMap("C=" + drives.C() + ";D=" + drives.OnC("data")));
    Open();
    struct Case {
        std::string original, copy;
        const char* box;
    } cases[] = {
        {"C:\\data", "D:\\", "ORIGINAL and COPY fields SHOULD NOT be the same!"},
        {"C:\\data\\x\\..", "D:\\", "ORIGINAL and COPY fields SHOULD NOT be the same!"},
        {drives.OnC("data"), "D:\\sub", "COPY location SHOULD NOT be INSIDE the ORIGINAL location!"},
        {"D:\\sub\\deeper", "C:\\data\\sub", "ORIGINAL location SHOULD NOT be INSIDE the COPY location!"},
    };
    for (const Case& c : cases) {
        ui->ClearRecord();
        Type(IDC_ORIGINAL, c.original);
        Type(IDC_COPY, c.copy);
        Click(IDC_START);
        const auto boxes = BoxTexts();
        ASSERT_EQ(boxes.size(), 1u) << c.original;
        EXPECT_EQ(boxes[0], std::string(c.box) + "\n");
        EXPECT_EQ(g_runActive, 0);
    }
    EXPECT_EQ(C().Text(IDC_ORIGINAL), "D:\\sub\\deeper");
}

// The dump's lines of single options each show their own option's value:
// the defaults, and what a command line gave.
struct DumpCase {
    const char* name;
    const char* commandLine;
    std::vector<const char*> lines;
};

void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.name; }

const DumpCase kDumpCases[] = {
    {"defaults",
     "/update /csv_2_php /eml_2_csv",
     {"Buffer Size ( MB ) = 100", "SEARCH DEPTH = LEVEL 0 ( 0 = Shallowest, 10 = Deepest )",
      "FILE SIZE LIMIT = FILE SIZE PROCESSING HAS NO LIMIT", "PHP File Span is NOT set.  No Row Limit.",
      "PHP Column Limit is NOT set.  No Column Limit.", ".EML To .CSV Maximum Digits Limiter NOT SET.",
      ".CSV Maximum Column Data Value NOT including Key Field Repeats = 30", "Auto START = FALSE",
      "Auto PROTECT = FALSE", "Auto END = FALSE", "NO Wait on END", "RESUME Interrupted Processing = FALSE",
      "Log Path = C:\\Logs", "Log Wrap ( in characters ) = 1024", "Log Size ( in lines ) = 100000",
      "Log Editor = bearlita", "Log Editor ( Custom - Replaces NOTEPAD ) = NONE SPECIFIED",
      "Empty PRUNE RECYCLE FOLDER on Program Startup = FALSE",
      "MINUTE Time Adjustment ( Plus/Minus One Minute Grace ) = FALSE",
      "DAYLIGHT SAVINGS TIME (DST) Adjustment ( Plus/Minus Exactly One Hour Grace ) = FALSE",
      "MESSAGE ENABLED: THIS MODE IS THE DEFAULT STATE FOR USE WHEN PROGRAM DOES NOT HAVE INCOMPATIBILITY ( CRASH ) "
      "ISSUES."}},
    {"from the command line",
     "/update /bufsize= 7 /search_depth= 3 /file_size_limit_mb= 12 /csv_2_php /csv_2_php_span= 4 /csv_2_php_col_limit= 6 "
     "/eml_2_csv /eml_2_csv_max_digits= 2 /csv_max_col_data= 40 /protect /wait= 2 /log_path= \"C:\\Logs2\" "
     "/log_wrap= 500 /log_size= 5000 /log_editor= \"context\" /log_editor_custom= \"C:\\ed.exe\" /empty_recycle "
     "/time_min_adjust /time_dst_adjust /msg_disable",
     {"Buffer Size ( MB ) = 7", "SEARCH DEPTH = LEVEL 3 ( 0 = Shallowest, 10 = Deepest )",
      "FILE SIZE LIMIT = ONLY FILE SIZES THAT ARE EQUAL OR LESS THAN 12 Megabytes ( MB ) WILL BE PROCESSED.",
      "PHP File Span is set to 4 Rows.",
      "PHP Column Limit is set to 6 Columns.  Short Number of Columns in a given Row will be appended/padded with "
      "Blank Fields.",
      ".EML To .CSV Maximum Digits Limiter SET to accept up to 2 Digits in Email Address.",
      ".CSV Maximum Column Data Value NOT including Key Field Repeats = 40", "Auto PROTECT = TRUE",
      "Wait on END ( Seconds ) = 2", "Log Path = C:\\Logs2", "Log Wrap ( in characters ) = 500",
      "Log Size ( in lines ) = 5000", "Log Editor = context", "Log Editor ( Custom - Replaces NOTEPAD ) = C:\\ed.exe",
      "Empty PRUNE RECYCLE FOLDER on Program Startup = TRUE",
      "MINUTE Time Adjustment ( Plus/Minus One Minute Grace ) = TRUE",
      "DAYLIGHT SAVINGS TIME (DST) Adjustment ( Plus/Minus Exactly One Hour Grace ) = TRUE",
      "MESSAGE DISABLED: THIS MODE HAS BEEN ACTIVATED TO WORK AROUND AN INCOMPATIBILITY ( CRASH ) ISSUE."}},
};

class SettingsDump : public DialogStage, public ::testing::WithParamInterface<DumpCase> {};

TEST_P(SettingsDump, ShowsEachOptionsOwnValue) {
    const DumpCase& c = GetParam();
    CommandLine(std::string("/original= \"C:\\a\" /copy= \"D:\\b\" ") + c.commandLine);
    Open();
    Click(IDC_START);
    AwaitRunEnd();
    const std::string log = LogText();
    for (const char* line : c.lines) EXPECT_NE(log.find(std::string("\t") + line + "\r\n"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsDump, ::testing::ValuesIn(kDumpCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

TEST_F(DialogStage, ValidateOnlyChangesNoControlAndStartsNothing) {
    Open();
    Type(IDC_ORIGINAL, "C:\\a\\");
    Type(IDC_COPY, "C:\\a");
    Click(IDC_ADD);
    ui->ClearRecord();
    g_validateOnly = 1;
    dlg->OnStart();
    g_validateOnly = 0;
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0], "ORIGINAL and COPY fields SHOULD NOT be the same!\n");
    EXPECT_TRUE(C().Enabled(IDC_START));
    EXPECT_EQ(C().Text(IDC_ORIGINAL), "C:\\a");  // the normalised field is pushed
    EXPECT_EQ(g_runActive, 0);
    const std::string log = LogText();
    EXPECT_NE(log.find("ORIGINAL and COPY fields SHOULD NOT be the same!"), std::string::npos);
    EXPECT_EQ(log.find(kUserError), std::string::npos);
}

TEST_F(DialogStage, SettingsDumpLinesAndWhatItNeverHolds) {
    CommandLine("/force_cut /prune /prune_checking /folder_include= \"alpha;beta;;delta\" /username_org= \"zyxuser\" "
                "/password_org= \"pw123secret\" /time_zone_adjust= -23, -5, 3 /wait= 4 /update /csv_2_php /csv_2_php_span= 50 "
                "/update_option= \"newer_date\"");
    Open();
    Type(IDC_ORIGINAL, "ftp://zyxuser:pw123secret@host.example/dir");
    Type(IDC_COPY, "D:\\b");
    Click(IDC_START);
    AwaitRunEnd();
    EXPECT_EQ(g_pSettings->forceCut, 0);
    const std::string log = LogText();
    for (const char* line :
         {"\tOriginal = ftp://*****@host.example/dir\r\n", "\tFORCE PRUNE = FALSE\r\n", "\tForce CUT ( Delete ) = FALSE\r\n",
          "\tFOLDER INCLUDE Field Contains the Following Data...\r\n", "\tFOLDER Include: alpha\r\n",
          "\tFOLDER Include: beta\r\n", "\tPHP File Span is set to 50 Rows.\r\n",
          "\tTIME ZONE Adjustment *ON* for TIME ZONES OFFSET ( VALUE = -5 ) - TIME ZONE ( GMT-5 )\r\n",
          "\tTIME ZONE Adjustment *ON* for TIME ZONES OFFSET ( VALUE = 3 ) - TIME ZONE ( GMT+3 )\r\n",
          "\tWait on END ( Seconds ) = 4\r\n", "\tUPDATE Copy File if NEWER DATE in Original File = TRUE\r\n", "\tENVIRONMENT: TIME ZONE INFORMATION: TIME ZONE (LOCAL): GMT\r\n",
          "\tFOLDER EXCLUDE Field IS NOT being used."})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_EQ(log.find("delta"), std::string::npos);  // the list stops at its first empty item
    EXPECT_EQ(log.find("VALUE = -23"), std::string::npos);
    EXPECT_EQ(log.find("pw123secret"), std::string::npos);
    EXPECT_EQ(log.find("zyxuser"), std::string::npos);
    // The dump's order: buffer size first, the messages line last.
    EXPECT_LT(log.find("ADD Original File/Folder"), log.find("Subdirectories = "));
    EXPECT_LT(log.find("Log Path = C:\\Logs"), log.find("MESSAGE ENABLED: THIS MODE"));
}
