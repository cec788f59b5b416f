/*
 * Tests the command-line parser of RunSettings. It checks that every switch and value option
 * reaches its field, the scanning rules (whole tokens, quoted values, first occurrence, saturating
 * integers), the clamps and derived values applied afterwards, the help switches, filter-list
 * splitting, lot dates and Linux path conversion. It also covers building a line from argument
 * vectors, with its length limit and the refusal of unknown keys. Parse runs ParseCommandLine on a
 * freshly cleared record with the trailing blank and fixed lot defaults. The fixture installs a
 * scripted UI that records boxes, a help exit handler, and a fixed time zone so local dates
 * convert alike on every machine.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/cmdline.h"
#include "core/help_pages.h"
#include "core/settings.h"
#include "platform/os/clock.h"
#include "platform/os/drives.h"
#include "platform/ui/ui.h"

namespace {

// Installed as the help exit handler; it only stores the code it receives, -1 until then.
int g_exitCode = -1;
void RecordExit(int code) { g_exitCode = code; }

// Lot bounds passed in through ParseContext; refused or absent lot dates leave lotStart and lotEnd
// at exactly these values.
constexpr std::int64_t kLotStartDefault = -3600;
constexpr std::int64_t kLotEndDefault = 1'700'000'000;

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        ui_ = &plat::UseScriptedUi();
        SetHelpExitHandler(RecordExit);
        // A fixed zone with daylight-saving rules makes the local-time conversion of lot dates
        // reproducible; ReloadTimeZone makes the change take effect, and TearDown undoes both.
        setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
        plat::ReloadTimeZone();
    }
    void TearDown() override {
        SetHelpExitHandler(nullptr);
        unsetenv("TZ");
        plat::ReloadTimeZone();
    }

    // The record after the defaults and the given command line (start-up
    // appends the blank).
    std::unique_ptr<RunSettings> Parse(const std::string& commandLine) {
        auto s = std::make_unique<RunSettings>();
        ClearSettings(*s);
        // The appended blank ends the last token, so a switch or key written last is still found
        // as a whole token.
        ParseCommandLine(*s, commandLine + " ", ParseContext{kLotStartDefault, kLotEndDefault});
        return s;
    }

    plat::ScriptedUi* ui_ = nullptr;
};

// Index i of timeZoneFlags stands for offset i - TIME_ZONE_OFFSET_BIAS, so the result lists the
// set offsets in ascending order, e.g. {-5, 3, 7}.
std::vector<int> SetZones(const RunSettings& s) {
    std::vector<int> offsets;
    for (int i = 0; i < TIME_ZONE_FLAG_COUNT; ++i)
        if (s.timeZoneFlags[i] != 0) offsets.push_back(i - TIME_ZONE_OFFSET_BIAS);
    return offsets;
}

// Every switch of the table reaches its own field, and nothing else is set by
// a line without options.
TEST_F(CommandLine, EverySwitchSetsItsField) {
    // Each switch key with a getter for the field it must set; "/recursive" shares the subdir
    // field with "/subdir".
    struct Row {
        const char* key;
        std::function<int(const RunSettings&)> field;
    };
    // The getters return plain ints, reading atomic fields through load().
    const std::vector<Row> rows = {
        {"/add", [](const RunSettings& s) { return s.add; }},
        {"/update", [](const RunSettings& s) { return s.update; }},
        {"/prune", [](const RunSettings& s) { return s.prune; }},
        {"/prune_checking", [](const RunSettings& s) { return s.pruneChecking; }},
        {"/binary_complete", [](const RunSettings& s) { return s.binaryComplete; }},
        {"/force_cut", [](const RunSettings& s) { return s.forceCut; }},
        {"/csv_2_php", [](const RunSettings& s) { return s.csvToPhp; }},
        {"/lot_2_frq", [](const RunSettings& s) { return s.lotToFrq; }},
        {"/eml_2_csv", [](const RunSettings& s) { return s.emlToCsv; }},
        {"/fmt_2_csv", [](const RunSettings& s) { return s.fmtToCsv; }},
        {"/csv_field_cut_left", [](const RunSettings& s) { return s.csvFieldCutLeft; }},
        {"/rename_files", [](const RunSettings& s) { return s.renameFiles; }},
        {"/register_dlls", [](const RunSettings& s) { return s.registerDlls; }},
        {"/subdir", [](const RunSettings& s) { return s.subdir; }},
        {"/recursive", [](const RunSettings& s) { return s.subdir; }},
        {"/ignore", [](const RunSettings& s) { return s.ignoreAll.load(); }},
        {"/dttmsize", [](const RunSettings& s) { return s.dtTmSize; }},
        {"/parse_org", [](const RunSettings& s) { return s.parseOrg; }},
        {"/parse_copy", [](const RunSettings& s) { return s.parseCopy; }},
        {"/trans", [](const RunSettings& s) { return s.trans; }},
        {"/start", [](const RunSettings& s) { return s.autoStart; }},
        {"/protect", [](const RunSettings& s) { return s.protect; }},
        {"/end", [](const RunSettings& s) { return s.endAfterRun; }},
        {"/resume", [](const RunSettings& s) { return s.resume.load(); }},
        {"/msg_disable", [](const RunSettings& s) { return s.msgDisable; }},
        {"/time_min_adjust", [](const RunSettings& s) { return s.timeMinAdjust.load(); }},
        {"/time_dst_adjust", [](const RunSettings& s) { return s.timeDstAdjust.load(); }},
        {"/empty_recycle", [](const RunSettings& s) { return s.emptyRecycle; }},
    };
    // A record parsed from an empty line is the baseline in which every listed field must be 0.
    const auto none = Parse("");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(row.field(*none), 0);
        // Each switch must work alone, and also after a value option and before another switch.
        EXPECT_EQ(row.field(*Parse(row.key)), 1);
        // As the last token (the appended blank ends it) and among others.
        EXPECT_EQ(row.field(*Parse(std::string("/wait= 3 ") + row.key + " /add")), 1);
    }
    // An empty line sets no time-zone offset, leaves helpMode at HELP_TEXTS and shows no box.
    EXPECT_EQ(SetZones(*none), std::vector<int>{});
    EXPECT_EQ(none->helpMode, HELP_TEXTS);
    EXPECT_TRUE(ui_->Boxes().empty());
}

// Every value option: text and number values reach their fields as written.
TEST_F(CommandLine, EveryValueOptionFillsItsField) {
    // One line carrying every value option; quoted values may contain blanks and backslashes.
    const auto s = Parse(
        "/original= \"C:\\Org Files\" /copy= \"D:\\copy\" /username_org= \"ann\" /password_org= \"p w\" "
        "/username_copy= \"bob\" /password_copy= \"q\" /mode_org= \"file\" /mode_copy= \"folder\" "
        "/search_depth= 4 /file_size_limit_mb= 12 /csv_2_php_span= 3 /csv_2_php_col_limit= 7 "
        "/lot_start_yyyymmdd= \"20200101\" /lot_end_yyyymmdd= \"20201231\" "
        "/eml_2_csv_include= \"a@x;b@y\" /eml_2_csv_exclude= \"spam\" /eml_2_csv_max_len= 40 "
        "/eml_2_csv_max_digits= 5 /fmt_2_csv_format= \"###-####\" /fmt_2_csv_include= \"555\" "
        "/fmt_2_csv_exclude= \"000\" /folder_include= \"src;lib\" /folder_exclude= \"tmp\" "
        "/file_include= \".cpp\" /file_exclude= \".o\" /item_include= \"main\" /item_exclude= \"old\" "
        "/csv_max_col_data= 20 /csv_field_shift_right= 2 /csv_unique_bufsize= 500 "
        "/manifest= \"C:\\m.txt\" /delimiter= \"C:\\d.txt\" /bufsize= 50 /wait= 9 /log_path= \"D:\\L\" "
        "/log_wrap= 500 /time_window= \"2:30\" /time_zone_local= -7 /low_space_mb= 3000 "
        "/log_size= 500 /log_queue= 0 /log_editor= \"context\" /log_editor_custom= \"C:\\ed.exe\" "
        "/log_open= 3");
    EXPECT_EQ(s->original, "C:\\Org Files");
    EXPECT_EQ(s->copy, "D:\\copy");
    EXPECT_EQ(s->usernameOrg, "ann");
    EXPECT_EQ(s->passwordOrg, "p w");
    EXPECT_EQ(s->usernameCopy, "bob");
    EXPECT_EQ(s->passwordCopy, "q");
    // The mode texts "file" and "folder" are turned into MODE_FILE and MODE_FOLDER while the texts
    // themselves are kept.
    EXPECT_EQ(s->modeOrg, MODE_FILE);
    EXPECT_EQ(s->modeCopy, MODE_FOLDER);
    EXPECT_EQ(s->modeOrgText, "file");
    EXPECT_EQ(s->modeCopyText, "folder");
    EXPECT_EQ(s->searchDepth, 4);
    EXPECT_EQ(s->fileSizeLimitMb, 12);
    // The byte limit is derived from megabytes times 1048576: 12 MB gives 12 582 912 bytes.
    EXPECT_EQ(s->fileSizeLimitBytes, 12 * 1048576LL);
    EXPECT_EQ(s->csvToPhpSpan, 3);
    EXPECT_EQ(s->csvToPhpColLimit, 7);
    EXPECT_EQ(s->lotStartText, "20200101");
    EXPECT_EQ(s->lotEndText, "20201231");
    EXPECT_EQ(s->emlInclude.text, "a@x;b@y");
    // A ';'-separated filter text is also split into items, here "a@x;b@y" into "a@x" and "b@y".
    EXPECT_EQ(s->emlInclude.items[1], "b@y");
    EXPECT_EQ(s->emlExclude.text, "spam");
    EXPECT_EQ(s->emlMaxLen, 40);
    EXPECT_EQ(s->emlMaxDigits, 5);
    EXPECT_EQ(s->fmtFormat.text, "###-####");
    EXPECT_EQ(s->fmtInclude.text, "555");
    EXPECT_EQ(s->fmtExclude.text, "000");
    EXPECT_EQ(s->folderInclude.text, "src;lib");
    EXPECT_EQ(s->folderInclude.items[0], "src");
    EXPECT_EQ(s->folderInclude.items[1], "lib");
    EXPECT_EQ(s->folderExclude.items[0], "tmp");
    EXPECT_EQ(s->fileInclude.items[0], ".cpp");
    EXPECT_EQ(s->fileExclude.items[0], ".o");
    EXPECT_EQ(s->itemInclude.items[0], "main");
    EXPECT_EQ(s->itemExclude.items[0], "old");
    EXPECT_EQ(s->csvMaxColData, 20);
    // The total is three times the per-column value: 20 gives 60, and the clamped 300 gives 900
    // below.
    EXPECT_EQ(s->csvMaxColDataTotal, 60);
    EXPECT_EQ(s->csvFieldShiftRight, 2);
    EXPECT_EQ(s->csvUniqueBufsize, 500);
    EXPECT_EQ(s->manifestPath, "C:\\m.txt");
    EXPECT_EQ(s->manifestGiven, 1);
    EXPECT_EQ(s->delimiterPath, "C:\\d.txt");
    EXPECT_EQ(s->bufSize, 50);
    EXPECT_EQ(s->waitSeconds, 9);
    EXPECT_EQ(s->logPath, "D:\\L");
    EXPECT_EQ(s->logWrap, 500);
    EXPECT_EQ(s->timeWindowText, "2:30");
    EXPECT_EQ(s->timeWindowHours, 2);
    EXPECT_EQ(s->timeWindowMinutes, 30);
    EXPECT_EQ(s->timeZoneLocal, -7);
    EXPECT_EQ(s->lowSpaceMb, 3000);
    // Low space is kept in megabytes and in bytes: 3000 times 1048576.
    EXPECT_EQ(s->lowSpaceBytes, 3000LL * 1048576);
    EXPECT_EQ(s->logSize, 500);
    EXPECT_EQ(s->logQueue, 0);
    EXPECT_EQ(s->logEditor, "context");
    EXPECT_EQ(s->editorChoice, EDITOR_CONTEXT);
    EXPECT_EQ(s->logEditorCustom, "C:\\ed.exe");
    // With "context" chosen the command is "context.exe" although a custom editor is given; with
    // "notepad" the custom path wins, as a case below shows.
    EXPECT_EQ(s->editorCommand, "context.exe");
    EXPECT_EQ(s->logOpen, 3);
    EXPECT_TRUE(ui_->Boxes().empty());
}

// The scanning rules and the after-steps, case by case.
TEST_F(CommandLine, RulesAndAfterSteps) {
    struct Case {
        const char* line;
        std::function<void(const RunSettings&)> check;
    };
    using S = const RunSettings&;
    // Each case pairs one line with checks on the record parsed from it alone.
    const std::vector<Case> cases = {
        // A key counts only as a whole token outside quoted values.
        {"/original= \"C:\\x /add y\"", [](S s) { EXPECT_EQ(s.add, 0); EXPECT_EQ(s.original, "C:\\x /add y"); }},
        {"/address", [](S s) { EXPECT_EQ(s.add, 0); }},
        {"C:\\tools/add", [](S s) { EXPECT_EQ(s.add, 1); }},
        {"/password_org= \"x /ignore y\" /username_org= \"/prune \"",
         [](S s) { EXPECT_EQ(s.ignoreAll, 0); EXPECT_EQ(s.prune, 0); EXPECT_EQ(s.passwordOrg, "x /ignore y"); }},
        {"/item_include= \"/copy= \" /copy= \"C:\\c\"", [](S s) { EXPECT_EQ(s.copy, "C:\\c"); }},
        // Integers: two blanks read as 0, a trailing non-digit is ignored,
        // the last token has no value, overflow saturates.
        {"/wait=  5", [](S s) { EXPECT_EQ(s.waitSeconds, 0); }},
        {"/wait= 50x", [](S s) { EXPECT_EQ(s.waitSeconds, 50); }},
        {"/wait=", [](S s) { EXPECT_EQ(s.waitSeconds, 0); }},
        {"/wait= 99999999999", [](S s) { EXPECT_EQ(s.waitSeconds, INT_MAX); }},
        {"/time_zone_local= -99999999999", [](S s) { EXPECT_EQ(s.timeZoneLocal, INT_MIN); }},
        // The first well-formed occurrence counts.
        {"/wait= 5 /wait= 9", [](S s) { EXPECT_EQ(s.waitSeconds, 5); }},
        {"/original= \"C:\\a\" /original= \"C:\\b\"", [](S s) { EXPECT_EQ(s.original, "C:\\a"); }},
        {"/original= \"C:\\My Files\\x\"", [](S s) { EXPECT_EQ(s.original, "C:\\My Files\\x"); }},
        {"/original= \"\"", [](S s) { EXPECT_EQ(s.original, ""); }},
        {"/log_path= \"\"", [](S s) { EXPECT_EQ(s.logPath, ""); }},
        // A value without its closing quote is not taken; a lone quote hides
        // nothing that follows it.
        {"/original= \"C:\\no end /add", [](S s) { EXPECT_EQ(s.original, ""); EXPECT_EQ(s.add, 1); }},
        {"/original= C:\\x", [](S s) { EXPECT_EQ(s.original, ""); }},
        // Every occurrence of the time-zone key counts; only -23..23 and 24 exist.
        {"/time_zone_adjust= -5, 3 /add /time_zone_adjust= 7",
         [](S s) { EXPECT_EQ(SetZones(s), (std::vector<int>{-5, 3, 7})); }},
        {"/time_zone_adjust= -23, 23", [](S s) { EXPECT_EQ(SetZones(s), (std::vector<int>{-23, 23})); }},
        {"/time_zone_adjust= 24", [](S s) { EXPECT_EQ(SetZones(s), (std::vector<int>{24})); }},
        {"/time_zone_adjust= 99, -24, 25, 2147483648, -2147483649",
         [](S s) { EXPECT_EQ(SetZones(s), std::vector<int>{}); EXPECT_EQ(s.zoneOffsetFound, 0); }},
        {"/time_zone_adjust= 1 /item_exclude= \"a, 5\"",
         [](S s) { EXPECT_EQ(SetZones(s), std::vector<int>{1}); EXPECT_EQ(s.itemExclude.text, "a, 5"); }},
        {"/time_zone_adjust=", [](S s) { EXPECT_EQ(SetZones(s), std::vector<int>{}); }},
        // Logins, modes and the update option.
        {"/username_org= \"ann\" /password_org= \"pw\"",
         [](S s) { EXPECT_EQ(s.usernameCopy, "ann"); EXPECT_EQ(s.passwordCopy, "pw"); }},
        {"/mode= \"folder\"", [](S s) {
             // The general /mode= sets the original and copy modes and their texts together.
             EXPECT_EQ(s.mode, MODE_FOLDER); EXPECT_EQ(s.modeOrg, MODE_FOLDER); EXPECT_EQ(s.modeCopy, MODE_FOLDER);
             EXPECT_EQ(s.modeOrgText, "folder"); EXPECT_EQ(s.modeCopyText, "folder"); }},
        {"/mode= \"default\" /mode_copy= \"file\"", [](S s) {
             // "default" is stored as "prompt", and /mode_copy= overrides the general mode for the
             // copy side only.
             EXPECT_EQ(s.modeText, "prompt"); EXPECT_EQ(s.modeOrg, MODE_PROMPT); EXPECT_EQ(s.modeCopy, MODE_FILE); }},
        {"/update_option= \"Newer_Date\"",
         [](S s) { EXPECT_EQ(s.updateCriterion, 0); EXPECT_EQ(s.updateOptionText, "different"); }},
        {"/update_option= \"smaller_size\"",
         [](S s) { EXPECT_EQ(s.updateCriterion, UPDATE_SMALLER_SIZE); EXPECT_EQ(s.updateOptionText, "smaller_size"); }},
        // Clamps and derived values.
        {"/search_depth= 15 /csv_max_col_data= 500 /csv_unique_bufsize= 200000", [](S s) {
             // Clamps: searchDepth to 0..10, csvMaxColData to 0..300 and csvUniqueBufsize to
             // 0..100000; the total follows the clamped value.
             EXPECT_EQ(s.searchDepth, 10); EXPECT_EQ(s.csvMaxColData, 300); EXPECT_EQ(s.csvMaxColDataTotal, 900);
             EXPECT_EQ(s.csvUniqueBufsize, 100000); }},
        {"/search_depth= -3 /csv_max_col_data= -1 /csv_unique_bufsize= -1", [](S s) {
             EXPECT_EQ(s.searchDepth, 0); EXPECT_EQ(s.csvMaxColData, 0); EXPECT_EQ(s.csvUniqueBufsize, 0); }},
        {"/file_size_limit_mb= 4096", [](S s) { EXPECT_EQ(s.fileSizeLimitBytes, 4294967296LL); }},
        {"/file_size_limit_mb= -7",
         [](S s) { EXPECT_EQ(s.fileSizeLimitMb, -1); EXPECT_EQ(s.fileSizeLimitBytes, -1); }},
        {"/csv_2_php_col_limit= 0", [](S s) { EXPECT_EQ(s.csvToPhp, 1); }},
        {"/csv_2_php_span= 0", [](S s) { EXPECT_EQ(s.csvToPhp, 0); }},
        {"/csv_2_php_span= 2", [](S s) { EXPECT_EQ(s.csvToPhp, 1); }},
        {"/eml_2_csv_max_len= 1", [](S s) { EXPECT_EQ(s.emlToCsv, 1); }},
        {"/fmt_2_csv_exclude= \"x\"", [](S s) { EXPECT_EQ(s.fmtToCsv, 1); }},
        {"/fmt_2_csv_format= \"###;## ###;a b c\"", [](S s) {
             // The format is split on ';' only, so blanks stay inside the pieces "## ###" and "a b
             // c".
             EXPECT_EQ(s.fmtMaxWords, 2); EXPECT_EQ(s.fmtFormat.items[1], "## ###"); EXPECT_EQ(s.fmtFormat.items[2], "a b c"); }},
        {"/fmt_2_csv_format= \"###\"", [](S s) { EXPECT_EQ(s.fmtMaxWords, 1); }},
        {"/recursive", [](S s) { EXPECT_EQ(s.subdir, 1); }},
        {"/subdir /recursive", [](S s) { EXPECT_EQ(s.subdir, 1); }},
        // The numbers that a later step could not live with.
        {"/bufsize=  50", [](S s) { EXPECT_EQ(s.bufSize, MIN_BUF_SIZE); }},
        {"/bufsize= -5", [](S s) { EXPECT_EQ(s.bufSize, MIN_BUF_SIZE); }},
        {"/bufsize= 20000", [](S s) { EXPECT_EQ(s.bufSize, MAX_BUF_SIZE); }},
        {"/bufsize= 10922", [](S s) { EXPECT_EQ(s.bufSize, 10922); }},
        {"/wait= -3", [](S s) { EXPECT_EQ(s.waitSeconds, 0); }},
        {"/log_size= -1", [](S s) { EXPECT_EQ(s.logSize, 1); }},
        {"/log_size= 0", [](S s) { EXPECT_EQ(s.logSize, 0); }},
        {"/log_wrap= 1", [](S s) { EXPECT_EQ(s.logWrap, MIN_LOG_WRAP); }},
        {"/log_wrap= -4", [](S s) { EXPECT_EQ(s.logWrap, MIN_LOG_WRAP); }},
        {"/log_wrap= 0", [](S s) { EXPECT_EQ(s.logWrap, 0); }},
        {"/log_wrap= 9000", [](S s) { EXPECT_EQ(s.logWrap, MAX_LOG_WRAP); }},
        {"/log_queue= 5", [](S s) { EXPECT_EQ(s.logQueue, 1); }},
        {"/low_space_mb= -1", [](S s) { EXPECT_EQ(s.lowSpaceBytes, -1048576); }},
        // The time window.
        {"/time_window= \"1;5\"", [](S s) {
             // "1;5" is read as 1 hour 5 minutes and rewritten "1:05"; below, "0:90" becomes "90",
             // "45 min" 45 minutes, and "abc" empties the text.
             EXPECT_EQ(s.timeWindowText, "1:05"); EXPECT_EQ(s.timeWindowHours, 1); EXPECT_EQ(s.timeWindowMinutes, 5); }},
        {"/time_window= \"abc\"", [](S s) { EXPECT_EQ(s.timeWindowText, ""); EXPECT_EQ(s.timeWindowMinutes, 0); }},
        {"/time_window= \"0:90\"", [](S s) { EXPECT_EQ(s.timeWindowText, "90"); EXPECT_EQ(s.timeWindowHours, 0); }},
        {"/time_window= \"1:75\"", [](S s) { EXPECT_EQ(s.timeWindowText, "1:75"); }},
        {"/time_window= \"45 min\"", [](S s) { EXPECT_EQ(s.timeWindowText, "45"); EXPECT_EQ(s.timeWindowMinutes, 45); }},
        // The editor.
        {"/log_editor= \" baretail \"", [](S s) { EXPECT_EQ(s.logEditor, "bearlita"); EXPECT_EQ(s.editorChoice, 2); }},
        {"/log_editor= \"notepad\"", [](S s) { EXPECT_EQ(s.editorChoice, 0); EXPECT_EQ(s.editorCommand, "notepad.exe"); }},
        {"/log_editor= \"NotePad\"", [](S s) { EXPECT_EQ(s.logEditor, "bearlita"); EXPECT_EQ(s.editorChoice, 2); }},
        {"/log_editor= \"notepad\" /log_editor_custom= \"C:\\ed.exe\"",
         [](S s) { EXPECT_EQ(s.editorCommand, "C:\\ed.exe"); }},
        {"", [](S s) { EXPECT_EQ(s.editorCommand, "bearlita.exe"); EXPECT_EQ(s.logOpen, 1); }},
        // "/log_open" alone changes nothing; "/log_open=" takes its value.
        {"/log_open", [](S s) { EXPECT_EQ(s.logOpen, 1); }},
        {"/log_open= 0", [](S s) { EXPECT_EQ(s.logOpen, 0); }},
        {"/log_open= -1 /log_open", [](S s) { EXPECT_EQ(s.logOpen, -1); }},
        // The help switches: the first that moves helpMode away from 3 decides.
        {"/--", [](S s) { EXPECT_EQ(s.helpMode, HELP_NONE); }},
        {"/-? /--", [](S s) { EXPECT_EQ(s.helpMode, HELP_NONE); }},
        {"/-", [](S s) { EXPECT_EQ(s.helpMode, HELP_NONE); }},
        {"/-?", [](S s) { EXPECT_EQ(s.helpMode, HELP_TEXTS); }},
        {"/original= \"C:\\x /? y\"", [](S s) { EXPECT_EQ(s.helpMode, HELP_TEXTS); }},
    };
    // Every case gets a fresh record, so no case sees another's settings; none of them may show a
    // box.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        c.check(*Parse(c.line));
    }
    EXPECT_TRUE(ui_->Boxes().empty());
}

TEST_F(CommandLine, HelpSwitchesShowThePagesOnceWithTheDecidingSwitch) {
    struct Case {
        const char* line;
        int helpMode;
        const char* shownWith;  // nullptr: no pages
    };
    // The deciding switch follows the order of the option table, not of the line: "/-- /?" still
    // shows the pages with "/?", and "/-? /--" shows none.
    const Case cases[] = {
        {"/? /--", HELP_PAGES, "/?"},
        {"/-- /?", HELP_PAGES, "/?"},  // the order of the table decides, not the line
        {"/??", HELP_PAGES_AND_TEXTS, "/??"},
        {"/?-", HELP_PAGES, "/?-"},
        {"/-? /??", HELP_PAGES_AND_TEXTS, "/??"},
        {"/-? /--", HELP_NONE, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ui_->ClearRecord();
        const auto s = Parse(c.line);
        EXPECT_EQ(s->helpMode, c.helpMode);
        const auto boxes = ui_->Boxes();
        if (c.shownWith == nullptr) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        // The help pages are four boxes; the last lists every help switch followed by the one that
        // decided.
        ASSERT_EQ(boxes.size(), 4u);
        EXPECT_NE(boxes[3].text.find(std::string("[ /? OR /?? OR /?- OR /-? OR /- OR /-- ] - ") + c.shownWith + "\n"),
                  std::string::npos);
    }
}

TEST_F(CommandLine, SplittingAFilterList) {
    // Items are prefilled to show which slots a split overwrites and which it leaves alone.
    FilterList list;
    list.items[0] = "old0";
    list.items[1] = "old1";
    list.items[2] = "old2";
    list.text = "a;b";
    SplitFilterList(list);
    EXPECT_EQ(list.items[0], "a");
    EXPECT_EQ(list.items[1], "b");
    EXPECT_EQ(list.items[2], "old2");  // after the last piece nothing changes

    // A trailing ';' yields an empty last piece, which does overwrite item 2.
    list.text = "a;b;";
    SplitFilterList(list);
    EXPECT_EQ(list.items[2], "");

    // A leading ';' yields an empty first item.
    list.text = ";a";
    SplitFilterList(list);
    EXPECT_EQ(list.items[0], "");
    EXPECT_EQ(list.items[1], "a");

    // An empty text splits into nothing, so the old item 0 stays.
    list.text = "";
    list.items[0] = "kept";
    SplitFilterList(list);
    EXPECT_EQ(list.items[0], "kept");

    // More than MAX_FILTER_ITEMS pieces: only the first MAX_FILTER_ITEMS are kept, and finding
    // "p999" in the last slot ties the constant to 1000.
    std::string many;
    for (int i = 0; i < MAX_FILTER_ITEMS + 5; ++i) many += "p" + std::to_string(i) + ";";
    list.text = many;
    SplitFilterList(list);
    EXPECT_EQ(list.items[0], "p0");
    EXPECT_EQ(list.items[MAX_FILTER_ITEMS - 1], "p999");
}

TEST_F(CommandLine, LotDatesAreCalendarDatesOrRefused) {
    const auto valid = Parse("/lot_start_yyyymmdd= \"20200229\" /lot_end_yyyymmdd= \"20201231\"");
    // std::tm counts years from 1900 and months from 0, so year 120, month 1, day 29 is 29
    // February 2020; tm_isdst -1 lets the conversion decide daylight saving.
    std::tm tm{};
    tm.tm_year = 120;
    tm.tm_mon = 1;
    tm.tm_mday = 29;
    tm.tm_isdst = -1;
    EXPECT_EQ(valid->lotStart, plat::MakeLocalTime(tm));
    EXPECT_EQ(valid->lotStartText, "20200229");
    EXPECT_GT(valid->lotEnd, valid->lotStart);
    EXPECT_TRUE(ui_->Boxes().empty());

    const auto none = Parse("");
    EXPECT_EQ(none->lotStart, kLotStartDefault);
    EXPECT_EQ(none->lotEnd, kLotEndDefault);

    // Refused inputs: 29 February in a non-leap year, month 13, a date in 1899, day 0, wrong
    // lengths, separators and non-digits.
    for (const char* bad : {"20210229", "20201301", "18991231", "20200100", "2020", "2", "2020-1-5", "abcdefgh"}) {
        SCOPED_TRACE(bad);
        ui_->ClearRecord();
        const auto s = Parse(std::string("/lot_start_yyyymmdd= \"") + bad + "\" /lot_end_yyyymmdd= \"" + bad + "\"");
        EXPECT_EQ(s->lotStartText, "");
        EXPECT_EQ(s->lotEndText, "");
        EXPECT_EQ(s->lotStart, kLotStartDefault);
        EXPECT_EQ(s->lotEnd, kLotEndDefault);
        // Each refused date shows one OK box naming its key and value, two boxes for the two
        // options.
        const auto boxes = ui_->Boxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_NE(boxes[0].text.find("/lot_start_yyyymmdd="), std::string::npos);
        EXPECT_NE(boxes[0].text.find(bad), std::string::npos);
        EXPECT_EQ(boxes[0].buttons, plat::MbButtons::Ok);
    }
}

TEST_F(CommandLine, LinuxPathValuesAreConverted) {
    // The map sends the home directory to C: and the root to Z:, so /home/ann/copy becomes C:\copy
    // while /data/... becomes Z:\data\...
    ASSERT_TRUE(plat::SetDriveMap("C=/home/ann;Z=/"));
    const auto s = Parse(
        "/original= \"/data/prune old\" /copy= \"/home/ann/copy\" /log_path= \"/home/ann/logs\" "
        "/manifest= \"/home/ann/m.txt\" /delimiter= \"/d.txt\" /log_editor_custom= \"/usr/bin/ed\" "
        "/password_org= \"/secret /ignore \" /folder_include= \"/tmp\"");
    // The "prune" inside the quoted path does not set the switch.
    EXPECT_EQ(s->original, "Z:\\data\\prune old");
    EXPECT_EQ(s->prune, 0);
    EXPECT_EQ(s->copy, "C:\\copy");
    EXPECT_EQ(s->logPath, "C:\\logs");
    EXPECT_EQ(s->manifestPath, "C:\\m.txt");
    EXPECT_EQ(s->delimiterPath, "Z:\\d.txt");
    EXPECT_EQ(s->logEditorCustom, "Z:\\usr\\bin\\ed");
    // Not paths: kept as typed.
    EXPECT_EQ(s->passwordOrg, "/secret /ignore ");
    EXPECT_EQ(s->ignoreAll, 0);
    // Filter lists are not paths, so their text stays as typed.
    EXPECT_EQ(s->folderInclude.text, "/tmp");
    // The drive map is global, so it is reset for later tests.
    plat::ResetDriveMap();
}

// Values of text keys are quoted, unless already quoted; numeric values such as those of /wait=
// and /time_zone_adjust= are not; any other argument holding a blank is quoted too.
TEST_F(CommandLine, CommandLineFromArguments) {
    struct Case {
        std::vector<std::string> args;
        const char* line;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{"/add", "/update"}, "/add /update"},
        {{"/original=", "/data/x"}, "/original= \"/data/x\""},
        {{"/copy=", "C:\\My Files", "/add"}, "/copy= \"C:\\My Files\" /add"},
        {{"/copy=", "\"C:\\x\""}, "/copy= \"C:\\x\""},
        {{"/log_path=", ""}, "/log_path= \"\""},
        {{"/wait=", "5", "/time_zone_adjust=", "-5,", "3"}, "/wait= 5 /time_zone_adjust= -5, 3"},
        {{"two words"}, "\"two words\""},
        {{"/?", "/original="}, "/? /original="},
    };
    for (const Case& c : cases) {
        // The line starts filled so each case shows that it is replaced, even by the empty result
        // of no arguments.
        std::string line = "junk";
        EXPECT_EQ(BuildCommandLineFromArgs(c.args, line), 0);
        EXPECT_EQ(line, c.line);
    }
    EXPECT_TRUE(ui_->Boxes().empty());

    // A Linux location that holds option keys switches nothing on.
    std::string line;
    // A Linux location with an option key inside ends up quoted in the built line, so parsing it
    // sets only /add.
    ASSERT_EQ(BuildCommandLineFromArgs({"/original=", "/srv/a /prune b", "/copy=", "/srv/c", "/add"}, line), 0);
    const auto s = Parse(line);
    EXPECT_EQ(s->prune, 0);
    EXPECT_EQ(s->add, 1);
    EXPECT_FALSE(s->copy.empty());
}

TEST_F(CommandLine, OverlongCommandLineIsRefused) {
    std::string line;
    // 8094 characters fit.
    const std::string fits(MAX_COMMAND_LINE_LENGTH - 5, 'x');
    ASSERT_EQ(BuildCommandLineFromArgs({"/add", fits}, line), 0);
    EXPECT_EQ(line.size(), static_cast<std::size_t>(MAX_COMMAND_LINE_LENGTH));
    EXPECT_TRUE(ui_->Boxes().empty());

    // One character more makes 8095: the line is refused and emptied, and a single box names both
    // the length and the limit.
    ASSERT_EQ(BuildCommandLineFromArgs({"/add", fits + "y"}, line), -1);
    EXPECT_EQ(line, "");
    const auto boxes = ui_->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("8095"), std::string::npos);
    EXPECT_NE(boxes[0].text.find("8094"), std::string::npos);
}

// A token that begins with '/' outside quoted values must be a key of the
// option table or a help switch; anything else refuses the whole line with
// a box that names it.
TEST_F(CommandLine, UnknownKeyIsRefused) {
    // Keys are matched exactly: "/Add" and "/wait=5" (no blank after the key) are unknown, as is
    // any absolute Linux path given on its own.
    const struct {
        std::vector<std::string> args;
        const char* unknown;  // nullptr: the line is accepted
    } cases[] = {
        {{"/add", "/pruen", "/start"}, "/pruen"},
        {{"/address"}, "/address"},
        {{"/Add"}, "/Add"},
        {{"/wait=5"}, "/wait=5"},
        {{"/log_size=", "1", "/", "/end"}, "/"},
        {{"/home/me/data"}, "/home/me/data"},
        {{"/original=", "/srv/a /pruen b", "/copy=", "C:\\x /bad", "/add"}, nullptr},
        {{"/wait=", "5", "/time_zone_adjust=", "-5,", "3", "/log_open", "/log_open=", "0"}, nullptr},
        {{"/?", "/??", "/?-", "/-?", "/-", "/--", "/empty_recycle"}, nullptr},
        {{"stray", "words", "/add"}, nullptr},
    };
    // Text inside quoted values and words without a leading '/' are not checked, so those lines
    // are accepted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        ui_->ClearRecord();
        std::string line;
        EXPECT_EQ(BuildCommandLineFromArgs(c.args, line), c.unknown ? -1 : 0);
        if (c.unknown == nullptr) {
            EXPECT_TRUE(ui_->Boxes().empty());
            continue;
        }
        EXPECT_EQ(line, "");
        ASSERT_EQ(ui_->Boxes().size(), 1u);
        EXPECT_EQ(ui_->Boxes()[0].text, std::string("*ERROR*: UNKNOWN OPTION ON THE COMMAND LINE: ") + c.unknown +
                                            "\n\nTHE COMMAND LINE IS *REFUSED*: NONE OF ITS OPTIONS IS USED.  \"/?\" "
                                            "SHOWS EVERY OPTION.");
    }
}

TEST_F(CommandLine, ScannersSeeOnlyTheFirst8095Characters) {
    // TEXT_BUFFER_SIZE is 8096 by the test name: 8089 blanks plus "/add " end at character 8094,
    // while an "/add " placed after "/end " starts at 8095 and is cut off.
    std::string line(TEXT_BUFFER_SIZE - 1 - 6, ' ');
    int value = 0;
    FindSwitch(line + "/add " + "/end ", "/add", value);  // "/add " lies within the limit
    EXPECT_EQ(value, 1);
    value = 0;
    FindSwitch(line + "/end " + "/add ", "/add", value);
    EXPECT_EQ(value, 0);
}

// The optional rest receives the text after the key; a missing key sets it to "" and leaves value
// unchanged.
TEST_F(CommandLine, IntOptionRest) {
    int value = 0;
    std::string rest = "stale";
    FindIntOption("/a /wait= 12 /end ", "/wait=", value, &rest);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(rest, " 12 /end ");
    FindIntOption("/a ", "/wait=", value, &rest);
    EXPECT_EQ(rest, "");
}

}  // namespace
