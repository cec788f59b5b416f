/*
 * Tests the command-line help pages: each test parses a command line into freshly cleared
 * RunSettings and inspects the message boxes the scripted UI recorded. The fixture routes the help
 * exit through RecordExit, so a Cancel answer only sets two globals and the test keeps running.
 * TearDown removes that handler, and the last test checks that Cancel really ends the process with
 * code 0. The expected texts show that each page prints the current value after every parameter,
 * masks FTP logins, and prints values after clamping rather than as typed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/cmdline.h"
#include "core/help_pages.h"
#include "core/settings.h"
#include "platform/ui/ui.h"

namespace {

// Starts at -1, a code no exit has given, so a test can tell that no exit happened; SetUp resets
// it for each test.
int g_exitCode = -1;
int g_exitCalls = 0;
// Set as the help exit handler, so a Cancel answer records the code and the call count instead of
// ending the test process.
void RecordExit(int code) {
    g_exitCode = code;
    ++g_exitCalls;
}

class HelpPages : public ::testing::Test {
protected:
    void SetUp() override {
        // The scripted UI records each box instead of showing it, and answers from answers queued
        // with PushAnswer, in order.
        ui_ = &plat::UseScriptedUi();
        // Must be set before Run parses, because parsing "/?" is what shows the pages and may call
        // the handler.
        SetHelpExitHandler(RecordExit);
        // The globals are shared by every test in this file, so each test starts from the unset
        // state.
        g_exitCode = -1;
        g_exitCalls = 0;
    }
    // Clears the handler so code outside this fixture gets the default exit behaviour again.
    void TearDown() override { SetHelpExitHandler(nullptr); }

    // Parses the command line and returns the boxes it showed.
    std::vector<plat::ShownBox> Run(const std::string& commandLine) {
        // New settings on every call, so values parsed by an earlier Run cannot leak into this
        // one.
        settings_ = std::make_unique<RunSettings>();
        ClearSettings(*settings_);
        // Appends a space so the last parameter ends with a space after it, like the others.
        ParseCommandLine(*settings_, commandLine + " ", ParseContext{});
        // Returns every box the UI has recorded, in the order shown.
        return ui_->Boxes();
    }

    // Not owned: it points at the object UseScriptedUi returns.
    plat::ScriptedUi* ui_ = nullptr;
    std::unique_ptr<RunSettings> settings_;
};

// Reports whether line is a whole line of page, not just part of one.
bool HasLine(const std::string& page, const std::string& line) {
    // Wrapping both strings in newlines also lets the first and last lines match. For example, "b"
    // is not found in "a\nbc", because "\nb\n" does not occur in "\na\nbc\n".
    return ("\n" + page + "\n").find("\n" + line + "\n") != std::string::npos;
}

// The exact page 1 for cleared settings. Adjacent literals join, so each wrapped entry is one
// line. An empty value leaves the line ending in "- ". Unlike the later pages, it has no newline
// after its last line.
const char* const kPage1Defaults =
    "COMMAND LINE HELP -> TARVENHOLM: PAGE 1 OF 4\n"
    "\n"
    "Usage: Tarvenholm.exe ...\n"
    "\n"
    "PARAMETERS BELOW... (ANY ORDER)\n"
    "\n"
    "( CURRENT VALUES ARE SHOWN TO THE RIGHT OF EACH PARAMETER HELP. )\n"
    "\n"
    "/original= \"{ Specify path [ and filename ] }\" - \n"
    "/copy= \"{ Specify path [ and filename ] }\" - \n"
    "/username_org= \"{ Provide FTP Username ( for FTP Site Access ONLY ) }\" - \n"
    "/password_org= \"{ Provide FTP Password ( for FTP Site Access ONLY ) }\" - \n"
    "/username_copy= \"{ Provide FTP Username - IF DIFFERENT from ORIGINAL ( for FTP Site Access ONLY ) }\" - \n"
    "/password_copy= \"{ Provide FTP Password - IF DIFFERENT from ORIGINAL ( for FTP Site Access ONLY ) }\" - \n"
    "[ /mode= \"{ folder OR file OR prompt (default) - Selected becomes NEW default. }\" ] - prompt\n"
    "[ /mode_org= \"{ folder OR file OR prompt OR default }\" ] - prompt\n"
    "[ /mode_copy= \"{ folder OR file OR prompt OR default }\" ] - prompt\n"
    "[ /add ] - No\n"
    "[ /update ] - No\n"
    "[ /update_option= \"{ different (default) OR newer_date OR older_date OR different_size OR larger_size OR "
    "smaller_size }\" ] - different\n"
    "[ /prune ] - No\n"
    "[ /prune_checking ] - No\n"
    "[ /dttmsize ] - No\n"
    "[ /subdir ( new-style ) OR /recursive ( old-style ) ] - No\n"
    "[ /ignore ] - No\n"
    "[ /search_depth= { 0 = Shallowest, 10 = Deepest } ] - 0\n"
    "[ /file_size_limit_mb= { Maximum Fie Size Allowing Processing in Megabytes ( MB ) - Default = -1 - No Limit } ] - 0\n"
    "[ /folder_include= \"{ Exact or Partial Key Field of FOLDER to ONLY INCLUDE for Processing - CASE INSENSITIVE }"
    "[ [;][ { Additional Include - Maximum: 1000 } ] ]\" ] - \n"
    "[ /folder_exclude= \"{ Exact or Partial Key Field of FOLDER to EXCLUDE from Processing - CASE INSENSITIVE }"
    "[ [;][ { Additional Exclude - Maximum: 1000 } ] ]\" ] - \n"
    "[ /file_include= \"{ Exact or Partial Key Field of FILE or FILE TYPE to ONLY INCLUDE for Processing - CASE "
    "INSENSITIVE }[ [;][ { Additional Include - Maximum: 1000 } ] ]\" ] - \n"
    "[ /file_exclude= \"{ Exact or Partial Key Field of FILE or FILE TYPE to EXCLUDE from Processing - CASE "
    "INSENSITIVE }[ [;][ { Additional Exclude - Maximum: 1000 } ] ]\" ] - \n"
    "[ /item_include= \"{ Exact or Partial Key Field of INDIVIDUAL ITEM to ONLY INCLUDE for Processing - CASE "
    "INSENSITIVE }[ [;][ { Additional Include - Maximum: 1000 } ] ]\" ] - \n"
    "[ /item_exclude= \"{ Exact or Partial Key Field of INDIVIDUAL ITEM to EXCLUDE from Processing - CASE "
    "INSENSITIVE }[ [;][ { Additional Exclude - Maximum: 1000 } ] ]\" ] - \n"
    "\n"
    "+ PRESS *OK* TO CONTINUE TO NEXT HELP PAGE AND TO LAUNCH TARVENHOLM WITH CURRENT PARAMETERS.\n"
    "+ PRESS *CANCEL* TO END IMMEDIATELY.";

TEST_F(HelpPages, DefaultsOnAllFourPages) {
    // With no answers queued, the scripted UI lets every page through, so all four are shown.
    const auto boxes = Run("/?");
    ASSERT_EQ(boxes.size(), 4u);
    for (const auto& box : boxes) {
        EXPECT_EQ(box.buttons, plat::MbButtons::OkCancel);
        EXPECT_EQ(box.caption, "Tarvenholm");
    }
    EXPECT_EQ(boxes[0].text, kPage1Defaults);

    const std::string& page2 = boxes[1].text;
    // rfind with start position 0 can only match at 0, so this is a prefix check.
    EXPECT_EQ(page2.rfind("COMMAND LINE HELP -> TARVENHOLM: PAGE 2 OF 4\n\nUsage: Tarvenholm.exe ...\n", 0), 0u);
    EXPECT_TRUE(HasLine(page2, "[ /csv_2_php_col_limit= { Column Limit on Output - Empty Columns are Padded. - "
                               "Default Value of -1 = No Limit } ] - -1"));
    EXPECT_TRUE(HasLine(page2, "[ /lot_end_yyyymmdd= \"{ End Frequency Date YYYYMMDD  - No Slashes or "
                               "Punctuation }\" ] - "));
    EXPECT_TRUE(HasLine(page2, "[ /eml_2_csv_max_digits= { Maximum Digits for Valid Email Address - If not "
                               "specified, No Limit } ] - -1"));
    EXPECT_TRUE(HasLine(page2, "[ /csv_max_col_data= { Maximum Data Columns on CSV Output on Non-Repeating Key "
                               "Fields - Default Value = 30 - Multiply by 3 for Absolute Maximum Value. } ] - 30"));
    // Pages 1 and 2 end with the continue prompt; pages 3 and 4 end with the launch prompt
    // instead.
    EXPECT_NE(page2.find("\n\n+ PRESS *OK* TO CONTINUE TO NEXT HELP PAGE AND TO LAUNCH TARVENHOLM WITH CURRENT "
                         "PARAMETERS.\n+ PRESS *CANCEL* TO END IMMEDIATELY.\n"),
              std::string::npos);
    // The page's last character is a newline, unlike page 1.
    EXPECT_EQ(page2.back(), '\n');

    const std::string& page3 = boxes[2].text;
    EXPECT_TRUE(HasLine(page3, "[ /bufsize= { Buffer Size ( MB ) } ] - 100"));
    EXPECT_TRUE(HasLine(page3, "[ /log_path= \"{ Specify path for Temporary Files and Logs }\" - Empty Quotations "
                               "Disables Logging ] - C:\\Logs"));
    EXPECT_TRUE(HasLine(page3, "[ /log_wrap= { Specify Maximum Characters before Wrapping a Logfile Line - Default "
                               "( Max ) = 8096 } - Zero Value Disables Logging ]8000 } ] - 1024"));
    EXPECT_TRUE(HasLine(page3, "[ /log_editor OR /log_editor= \"{ bearlita OR context OR notepad ( default ) }\" ] "
                               "- bearlita"));
    EXPECT_TRUE(HasLine(page3, "[ /log_open OR /log_open= { Specify Number of Recent Logfile Windows to "
                               "Automatically Keep Open - ALL LOGS = ( -1 ), Default When Using Parameter WITHOUT "
                               "Equals Sign = 1 } ] - 1"));
    EXPECT_TRUE(HasLine(page3, "[ /low_space_mb= { Specify Low Space Warning Threshold ( MB ) OR ( -1 ) to Disable "
                               "} ] - 100"));
    EXPECT_NE(page3.find("\n\n+ PRESS *OK* TO LAUNCH TARVENHOLM WITH CURRENT PARAMETERS.\n+ PRESS *CANCEL* TO END "
                         "IMMEDIATELY.\n"),
              std::string::npos);

    const std::string& page4 = boxes[3].text;
    EXPECT_TRUE(HasLine(page4, "[ /time_zone_adjust= { -23 through 23 Hours (Offset is relative to Original file "
                               "time.) OR 24 (Accept any exact hour offset.) } - Default ( 0 ) [ [ ,  ] ... ] } ...  "
                               "- No"));
    EXPECT_TRUE(HasLine(page4, "[ /msg_disable ] - Diagnostic Measure on Program Failure - No"));
    const std::string tail =
        "[ /? OR /?? OR /?- OR /-? OR /- OR /-- ] - /?\n"
        " - If NO Help Parameter: Skip COMMAND LINE HELP screen, but show USER INTERFACE HELP.\n"
        " - If Question Mark alone or in first position: Show COMMAND LINE HELP screen for Tarvenholm before "
        "starting program.\n"
        " - If Question Mark in the second position: Show USER INTERFACE HELP in the STATUS FIELD for Tarvenholm "
        "while the program is running.\n"
        " - Dash is a place holder and negates display of help for that position or, if alone, for both.\n"
        "\n"
        "NOTE: ALL PARAMETERS are CASE-SENSITIVE!\n"
        "NOTE: Use EXACTLY ONE SPACE after the EQUALS sign (=) OR COMMA (,) and then insert the VALUE.\n"
        "NOTE: ALPHA fields i.e. Path [ and filename ] MUST BE SURROUNDED BY DOUBLE QUOTATION MARKS (\"), BUT *NOT* "
        "NUMERIC FIELDS ( even if NEGATIVE VALUE ).\n"
        "\n"
        "***** IF NO PARAMETERS ARE SPECIFIED, USER INTERFACE IS LAUNCHED WITH DEFAULT VALUES. *****\n"
        "\n"
        "+ PRESS *OK* TO LAUNCH TARVENHOLM WITH CURRENT PARAMETERS.\n"
        "+ PRESS *CANCEL* TO END IMMEDIATELY.\n";
    // Checked first so that the substr below cannot get a start position past the end, which would
    // throw.
    ASSERT_GE(page4.size(), tail.size());
    EXPECT_EQ(page4.substr(page4.size() - tail.size()), tail);
    // Every page was passed, so the exit handler never ran.
    EXPECT_EQ(g_exitCalls, 0);
}

TEST_F(HelpPages, ValuesFromTheCommandLineWithTheFtpLoginsMasked) {
    // The value after each "= " follows a single space. Quoted values are text fields; numbers are
    // left unquoted, even when negative.
    const auto boxes = Run(
        "/?? /original= \"C:\\Org\" /password_org= \"s3cr3t-pw\" /username_copy= \"bob\" /password_copy= \"x\" "
        "/mode_copy= \"file\" /update_option= \"larger_size\" /add /subdir /file_size_limit_mb= 10 "
        "/folder_include= \"a;b\" /lot_start_yyyymmdd= \"20200101\" /bufsize= 0 /wait= -4 /log_wrap= 1 "
        "/log_size= -9 /log_editor= \"notepad\" /low_space_mb= -1 /time_zone_adjust= -5, 3 /time_window= \"1;5\"");
    ASSERT_EQ(boxes.size(), 4u);
    const std::string& page1 = boxes[0].text;
    EXPECT_TRUE(HasLine(page1, "/original= \"{ Specify path [ and filename ] }\" - C:\\Org"));
    // The password has nine characters, yet exactly eight asterisks are shown, so the mask does
    // not reveal the length.
    EXPECT_TRUE(HasLine(page1, "/password_org= \"{ Provide FTP Password ( for FTP Site Access ONLY ) }\" - ********"));
    // A username that differs from the original's is masked the same way. The next line checks
    // that its value "bob" appears nowhere on the page.
    EXPECT_TRUE(HasLine(page1, "/username_copy= \"{ Provide FTP Username - IF DIFFERENT from ORIGINAL ( for FTP "
                               "Site Access ONLY ) }\" - ********"));
    EXPECT_EQ(page1.find("bob"), std::string::npos);
    EXPECT_EQ(page1.find("s3cr3t-pw"), std::string::npos);
    // A one-character password "x" still shows eight asterisks.
    EXPECT_TRUE(HasLine(page1, "/password_copy= \"{ Provide FTP Password - IF DIFFERENT from ORIGINAL ( for FTP "
                               "Site Access ONLY ) }\" - ********"));
    EXPECT_TRUE(HasLine(page1, "[ /mode_copy= \"{ folder OR file OR prompt OR default }\" ] - file"));
    // This entry is built from two joined literals, so the test looks for its end plus a newline
    // rather than the whole line.
    EXPECT_NE(page1.find("smaller_size }\" ] - larger_size\n"), std::string::npos);
    EXPECT_TRUE(HasLine(page1, "[ /add ] - Yes"));
    EXPECT_TRUE(HasLine(page1, "[ /subdir ( new-style ) OR /recursive ( old-style ) ] - Yes"));
    EXPECT_NE(page1.find("- No Limit } ] - 10\n"), std::string::npos);
    // The include list is shown as given, with the semicolon kept.
    EXPECT_NE(page1.find("Additional Include - Maximum: 1000 } ] ]\" ] - a;b\n"), std::string::npos);

    EXPECT_NE(boxes[1].text.find("No Slashes or Punctuation }\" ] - 20200101\n"), std::string::npos);

    // The pages show the values in effect, after the clamps.
    const std::string& page3 = boxes[2].text;
    // Clamped values: bufsize 0 shows as 1, wait -4 as 0, log_wrap 1 as 2, and log_size -9 as 1.
    // low_space_mb -1 stays -1 because -1 is its disable value.
    EXPECT_TRUE(HasLine(page3, "[ /bufsize= { Buffer Size ( MB ) } ] - 1"));
    EXPECT_TRUE(HasLine(page3, "[ /wait= { Delay ( SECONDS ) while showing End Results } ] - 0"));
    EXPECT_NE(page3.find("Zero Value Disables Logging ]8000 } ] - 2\n"), std::string::npos);
    EXPECT_NE(page3.find("before creating a New Logfile } - Zero Value Disables Logging ] - 1\n"), std::string::npos);
    EXPECT_NE(page3.find("notepad ( default ) }\" ] - notepad\n"), std::string::npos);
    EXPECT_NE(page3.find("to Disable } ] - -1\n"), std::string::npos);

    const std::string& page4 = boxes[3].text;
    // The time zone list "-5, 3" is echoed as typed.
    EXPECT_NE(page4.find("} ...  - -5, 3\n"), std::string::npos);
    // The window "1;5" shows as 1:05, with the minutes padded to two digits.
    EXPECT_NE(page4.find("Default: No Window ( 00:00 ) ] - 1:05\n"), std::string::npos);
    EXPECT_NE(page4.find("[ /? OR /?? OR /?- OR /-? OR /- OR /-- ] - /??\n"), std::string::npos);

    // Even a prefix of the password must not appear on any page.
    for (const auto& box : boxes) EXPECT_EQ(box.text.find("s3cr3t"), std::string::npos);
}

TEST_F(HelpPages, AllTimeZones) {
    // With 24 first, the value shows as "24 ( ALL TIME ZONES )" and the following 5 is not
    // printed.
    const auto boxes = Run("/? /time_zone_adjust= 24, 5");
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_NE(boxes[3].text.find("} ...  - 24 ( ALL TIME ZONES )\n"), std::string::npos);
}

TEST_F(HelpPages, CancelEndsWithExitCodeZero) {
    // Answers are used in box order: OK for page 1, OK for page 2, Cancel for page 3.
    ui_->PushAnswer(plat::IDOK);
    ui_->PushAnswer(plat::IDOK);
    ui_->PushAnswer(plat::IDCANCEL);
    const auto boxes = Run("/?");
    // Cancelling page 3 stops the loop, so page 4 is never shown.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_NE(boxes[2].text.find("PAGE 3 OF 4"), std::string::npos);
    EXPECT_EQ(g_exitCalls, 1);
    // Cancel ends with exit code 0, through the handler, exactly once.
    EXPECT_EQ(g_exitCode, 0);
}

// Uses no fixture, so no exit handler is set and Cancel takes its default path.
TEST(HelpPagesExit, CancelEndsTheProcess) {
    // The block runs in a child process. std::exit(3) is reached only if ShowCommandLineHelp
    // returns after the Cancel, and that would fail the match on exit code 0.
    EXPECT_EXIT(
        {
            plat::UseScriptedUi().SetDefaultAnswer(plat::IDCANCEL);
            auto settings = std::make_unique<RunSettings>();
            ClearSettings(*settings);
            ShowCommandLineHelp(*settings, "/?");
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
