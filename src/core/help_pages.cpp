#include "core/help_pages.h"

#include <cstdlib>
#include <vector>

#include "platform/ui/ui.h"

namespace {

using R = RunSettings;
using T = std::string;

// One option line: its help text, then " - " and the current value.
struct HelpLine {
    const char* help;
    std::string (*value)(const RunSettings& settings, const std::string& token);
};

std::string YesNo(int value) { return value != 0 ? "Yes" : "No"; }
std::string Int(int value) { return std::to_string(value); }
// An FTP login (password or user name) is never shown: a set one as a fixed
// mask, an empty one as nothing.
std::string Masked(const std::string& secret) { return secret.empty() ? "" : "********"; }
std::string Megabytes(std::int64_t bytes) { return std::to_string(static_cast<int>(bytes / 1048576)); }

std::string TimeZones(const TimeZoneFlags& flags) {
    if (flags[ALL_TIME_ZONES_ENTRY] != 0) return std::to_string(24) + " ( ALL TIME ZONES )";
    std::string text;
    for (int i = 0; i < ALL_TIME_ZONES_ENTRY; ++i) {
        if (flags[i] == 0) continue;
        if (!text.empty()) text += ", ";
        text += std::to_string(i - TIME_ZONE_OFFSET_BIAS);
    }
    return text.empty() ? "No" : text;
}

// clang-format off
const HelpLine kPage1[] = {
    {"/original= \"{ Specify path [ and filename ] }\"",
     [](const R& s, const T&) { return s.original; }},
    {"/copy= \"{ Specify path [ and filename ] }\"",
     [](const R& s, const T&) { return s.copy; }},
    {"/username_org= \"{ Provide FTP Username ( for FTP Site Access ONLY ) }\"",
     [](const R& s, const T&) { return Masked(s.usernameOrg); }},
    {"/password_org= \"{ Provide FTP Password ( for FTP Site Access ONLY ) }\"",
     [](const R& s, const T&) { return Masked(s.passwordOrg); }},
    {"/username_copy= \"{ Provide FTP Username - IF DIFFERENT from ORIGINAL ( for FTP Site Access ONLY ) }\"",
     [](const R& s, const T&) { return Masked(s.usernameCopy); }},
    {"/password_copy= \"{ Provide FTP Password - IF DIFFERENT from ORIGINAL ( for FTP Site Access ONLY ) }\"",
     [](const R& s, const T&) { return Masked(s.passwordCopy); }},
    {"[ /mode= \"{ folder OR file OR prompt (default) - Selected becomes NEW default. }\" ]",
     [](const R& s, const T&) { return ModeName(s.mode); }},
    {"[ /mode_org= \"{ folder OR file OR prompt OR default }\" ]",
     [](const R& s, const T&) { return ModeName(s.modeOrg); }},
    {"[ /mode_copy= \"{ folder OR file OR prompt OR default }\" ]",
     [](const R& s, const T&) { return ModeName(s.modeCopy); }},
    {"[ /add ]",
     [](const R& s, const T&) { return YesNo(s.add); }},
    {"[ /update ]",
     [](const R& s, const T&) { return YesNo(s.update); }},
    {"[ /update_option= \"{ different (default) OR newer_date OR older_date OR different_size OR larger_size OR smaller_size }\" ]",
     [](const R& s, const T&) { return UpdateOptionName(s.updateCriterion); }},
    {"[ /prune ]",
     [](const R& s, const T&) { return YesNo(s.prune); }},
    {"[ /prune_checking ]",
     [](const R& s, const T&) { return YesNo(s.pruneChecking); }},
    {"[ /dttmsize ]",
     [](const R& s, const T&) { return YesNo(s.dtTmSize); }},
    {"[ /subdir ( new-style ) OR /recursive ( old-style ) ]",
     [](const R& s, const T&) { return YesNo(s.subdir); }},
    {"[ /ignore ]",
     [](const R& s, const T&) { return YesNo(s.ignoreAll); }},
    {"[ /search_depth= { 0 = Shallowest, 10 = Deepest } ]",
     [](const R& s, const T&) { return Int(s.searchDepth); }},
    {"[ /file_size_limit_mb= { Maximum Fie Size Allowing Processing in Megabytes ( MB ) - Default = -1 - No Limit } ]",
     [](const R& s, const T&) { return Megabytes(s.fileSizeLimitBytes); }},
    {"[ /folder_include= \"{ Exact or Partial Key Field of FOLDER to ONLY INCLUDE for Processing - CASE INSENSITIVE }[ [;][ { Additional Include - Maximum: 1000 } ] ]\" ]",
     [](const R& s, const T&) { return s.folderInclude.text; }},
    {"[ /folder_exclude= \"{ Exact or Partial Key Field of FOLDER to EXCLUDE from Processing - CASE INSENSITIVE }[ [;][ { Additional Exclude - Maximum: 1000 } ] ]\" ]",
     [](const R& s, const T&) { return s.folderExclude.text; }},
    {"[ /file_include= \"{ Exact or Partial Key Field of FILE or FILE TYPE to ONLY INCLUDE for Processing - CASE INSENSITIVE }[ [;][ { Additional Include - Maximum: 1000 } ] ]\" ]",
     [](const R& s, const T&) { return s.fileInclude.text; }},
    {"[ /file_exclude= \"{ Exact or Partial Key Field of FILE or FILE TYPE to EXCLUDE from Processing - CASE INSENSITIVE }[ [;][ { Additional Exclude - Maximum: 1000 } ] ]\" ]",
     [](const R& s, const T&) { return s.fileExclude.text; }},
    {"[ /item_include= \"{ Exact or Partial Key Field of INDIVIDUAL ITEM to ONLY INCLUDE for Processing - CASE INSENSITIVE }[ [;][ { Additional Include - Maximum: 1000 } ] ]\" ]",
     [](const R& s, const T&) { return s.itemInclude.text; }},
    {"[ /item_exclude= \"{ Exact or Partial Key Field of INDIVIDUAL ITEM to EXCLUDE from Processing - CASE INSENSITIVE }[ [;][ { Additional Exclude - Maximum: 1000 } ] ]\" ]",
     [](const R& s, const T&) { return s.itemExclude.text; }},
};

const HelpLine kPage2[] = {
    {"[ /binary_complete ]",
     [](const R& s, const T&) { return YesNo(s.binaryComplete); }},
    {"[ /csv_2_php ]",
     [](const R& s, const T&) { return YesNo(s.csvToPhp); }},
    {"[ /csv_2_php_span= { Maximum Rows per Span - Default Value of Zero = No Spanning } ]",
     [](const R& s, const T&) { return Int(s.csvToPhpSpan); }},
    {"[ /csv_2_php_col_limit= { Column Limit on Output - Empty Columns are Padded. - Default Value of -1 = No Limit } ]",
     [](const R& s, const T&) { return Int(s.csvToPhpColLimit); }},
    {"[ /lot_2_frq ]",
     [](const R& s, const T&) { return YesNo(s.lotToFrq); }},
    {"[ /lot_start_yyyymmdd= \"{ Start Frequency Date YYYYMMDD - No Slashes or Punctuation }\" ]",
     [](const R& s, const T&) { return s.lotStartText; }},
    {"[ /lot_end_yyyymmdd= \"{ End Frequency Date YYYYMMDD  - No Slashes or Punctuation }\" ]",
     [](const R& s, const T&) { return s.lotEndText; }},
    {"[ /eml_2_csv ]",
     [](const R& s, const T&) { return YesNo(s.emlToCsv); }},
    {"[ /eml_2_csv_include= \"{ Exact or Partial Email Address to ONLY INCLUDE for Output - CASE INSENSITIVE }[ [;][ { Additional Include - Maximum: 1000 } ] ]\" ]",
     [](const R& s, const T&) { return s.emlInclude.text; }},
    {"[ /eml_2_csv_exclude= \"{ Exact or Partial Email Address to EXCLUDE from Output - CASE INSENSITIVE }[ [;][ { Additional Exclude - Maximum: 1000 } ] ]\" ]",
     [](const R& s, const T&) { return s.emlExclude.text; }},
    {"[ /eml_2_csv_max_len= { Maximum Characters for Valid Email Address - Default Value of Zero = No Limit } ]",
     [](const R& s, const T&) { return Int(s.emlMaxLen); }},
    {"[ /eml_2_csv_max_digits= { Maximum Digits for Valid Email Address - If not specified, No Limit } ]",
     [](const R& s, const T&) { return Int(s.emlMaxDigits); }},
    {"[ /fmt_2_csv ]",
     [](const R& s, const T&) { return YesNo(s.fmtToCsv); }},
    {"[ /fmt_2_csv_format= \"Exact Formatting of Key Field in Order of Priority - Use [ @ ] for alpha and [ # ] for digit. - for Output - CASE INSENSITIVE }[ [;][ { Additional Formats - Maximum: 1000 } ] ]\" ]",
     [](const R& s, const T&) { return s.fmtFormat.text; }},
    {"[ /fmt_2_csv_include= \"{ Exact or Partial Key Field to ONLY INCLUDE for Output - CASE INSENSITIVE }[ [;][ { Additional Include - Maximum: 1000 } ] ]\" ]",
     [](const R& s, const T&) { return s.fmtInclude.text; }},
    {"[ /fmt_2_csv_exclude= \"{ Exact or Partial Key Field to EXCLUDE from Output - CASE INSENSITIVE }[ [;][ { Additional Exclude - Maximum: 1000 } ] ]\" ]",
     [](const R& s, const T&) { return s.fmtExclude.text; }},
    {"[ /csv_max_col_data= { Maximum Data Columns on CSV Output on Non-Repeating Key Fields - Default Value = 30 - Multiply by 3 for Absolute Maximum Value. } ]",
     [](const R& s, const T&) { return Int(s.csvMaxColData); }},
    {"[ /csv_field_cut_left ]",
     [](const R& s, const T&) { return YesNo(s.csvFieldCutLeft); }},
    {"[ /csv_field_shift_right= { Number of Fields to Shift to the Right of the Key Field on CSV Output - Default Value = 0 } ]",
     [](const R& s, const T&) { return Int(s.csvFieldShiftRight); }},
    {"[ /csv_unique_bufsize= { Unique CSV Key Field Buffer Size - Default Value of Zero = Do Not Remove Duplicates } ]",
     [](const R& s, const T&) { return Int(s.csvUniqueBufsize); }},
};

const HelpLine kPage3[] = {
    {"[ /parse_org ]",
     [](const R& s, const T&) { return YesNo(s.parseOrg); }},
    {"[ /parse_copy ]",
     [](const R& s, const T&) { return YesNo(s.parseCopy); }},
    {"[ /manifest= \"{ Specify path and filename }\" ]",
     [](const R& s, const T&) { return s.manifestPath; }},
    {"[ /delimiter= \"{ Specify path and filename }\" ]",
     [](const R& s, const T&) { return s.delimiterPath; }},
    {"[ /start ]",
     [](const R& s, const T&) { return YesNo(s.autoStart); }},
    {"[ /protect ]",
     [](const R& s, const T&) { return YesNo(s.protect); }},
    {"[ /end ]",
     [](const R& s, const T&) { return YesNo(s.endAfterRun); }},
    {"[ /resume ]",
     [](const R& s, const T&) { return YesNo(s.resume); }},
    {"[ /bufsize= { Buffer Size ( MB ) } ]",
     [](const R& s, const T&) { return Int(s.bufSize); }},
    {"[ /wait= { Delay ( SECONDS ) while showing End Results } ]",
     [](const R& s, const T&) { return Int(s.waitSeconds); }},
    {"[ /log_path= \"{ Specify path for Temporary Files and Logs }\" - Empty Quotations Disables Logging ]",
     [](const R& s, const T&) { return s.logPath; }},
    {"[ /log_wrap= { Specify Maximum Characters before Wrapping a Logfile Line - Default ( Max ) = 8096 } - Zero Value Disables Logging ]8000 } ]",
     [](const R& s, const T&) { return Int(s.logWrap); }},
    {"[ /log_size= { Specify Maximum Size in Logfile Lines before creating a New Logfile } - Zero Value Disables Logging ]",
     [](const R& s, const T&) { return Int(s.logSize); }},
    {"[ /log_editor OR /log_editor= \"{ bearlita OR context OR notepad ( default ) }\" ]",
     [](const R& s, const T&) { return EditorName(s.editorChoice); }},
    {"[ /log_editor_custom= \"{ Specify path and filename of Logfile Editor - Select with Notepad radio button (default). }\" ]",
     [](const R& s, const T&) { return s.logEditorCustom; }},
    {"[ /log_open OR /log_open= { Specify Number of Recent Logfile Windows to Automatically Keep Open - ALL LOGS = ( -1 ), Default When Using Parameter WITHOUT Equals Sign = 1 } ]",
     [](const R& s, const T&) { return Int(s.logOpen); }},
    {"[ /log_queue= { Specify Log Queue Limit - Default ( Max ) = 1 } ]",
     [](const R& s, const T&) { return Int(s.logQueue); }},
    {"[ /empty_recycle ]",
     [](const R& s, const T&) { return YesNo(s.emptyRecycle); }},
    {"[ /low_space_mb= { Specify Low Space Warning Threshold ( MB ) OR ( -1 ) to Disable } ]",
     [](const R& s, const T&) { return Megabytes(s.lowSpaceBytes); }},
};

const HelpLine kPage4[] = {
    {"[ /time_window= { \"{ hh:mm OR mm }\" - where hh = Hours Grace, mm = Minutes Grace ( Plus or Minus from ORIGINAL Time ) - Default: No Window ( 00:00 ) ]",
     [](const R& s, const T&) { return s.timeWindowText; }},
    {"[ /time_min_adjust ] - Adjust time for match if plus or minus one minute.",
     [](const R& s, const T&) { return YesNo(s.timeMinAdjust); }},
    {"[ /time_dst_adjust ] - Adjust time for match if plus or minus one hour.",
     [](const R& s, const T&) { return YesNo(s.timeDstAdjust); }},
    {"[ /time_zone_adjust= { -23 through 23 Hours (Offset is relative to Original file time.) OR 24 (Accept any exact hour offset.) } - Default ( 0 ) [ [ ,  ] ... ] } ... ",
     [](const R& s, const T&) { return TimeZones(s.timeZoneFlags); }},
    {"[ /time_zone_local= { -23 through 23 ( Default = 0 ) } - WARNING: This will override the automatic computer's value. ]",
     [](const R& s, const T&) { return Int(s.timeZoneLocal); }},
    {"[ /msg_disable ] - Diagnostic Measure on Program Failure",
     [](const R& s, const T&) { return YesNo(s.msgDisable); }},
    {"[ /? OR /?? OR /?- OR /-? OR /- OR /-- ] - ",
     [](const R&, const T& token) { return token; }},
};
// clang-format on

// The lines that follow the help-switch line on page 4.
const char* const kPage4Notes[] = {
    " - If NO Help Parameter: Skip COMMAND LINE HELP screen, but show USER INTERFACE HELP.",
    " - If Question Mark alone or in first position: Show COMMAND LINE HELP screen for Tarvenholm before starting program.",
    " - If Question Mark in the second position: Show USER INTERFACE HELP in the STATUS FIELD for Tarvenholm while the program is running.",
    " - Dash is a place holder and negates display of help for that position or, if alone, for both.",
    "",
    "NOTE: ALL PARAMETERS are CASE-SENSITIVE!",
    "NOTE: Use EXACTLY ONE SPACE after the EQUALS sign (=) OR COMMA (,) and then insert the VALUE.",
    "NOTE: ALPHA fields i.e. Path [ and filename ] MUST BE SURROUNDED BY DOUBLE QUOTATION MARKS (\"), BUT *NOT* NUMERIC FIELDS ( even if NEGATIVE VALUE ).",
    "",
    "***** IF NO PARAMETERS ARE SPECIFIED, USER INTERFACE IS LAUNCHED WITH DEFAULT VALUES. *****",
};

struct PageTable {
    const HelpLine* lines;
    std::size_t count;
};

template <std::size_t N>
constexpr PageTable Table(const HelpLine (&lines)[N]) {
    return {lines, N};
}

const PageTable kPages[HELP_PAGE_COUNT] = {Table(kPage1), Table(kPage2), Table(kPage3), Table(kPage4)};

void DefaultExit(int exitCode) { std::exit(exitCode); }

HelpExitHandler g_helpExit = DefaultExit;

}  // namespace

HelpExitHandler SetHelpExitHandler(HelpExitHandler handler) {
    HelpExitHandler previous = g_helpExit;
    g_helpExit = handler != nullptr ? handler : DefaultExit;
    return previous;
}

std::string CommandLineHelpPage(const RunSettings& settings, int page, const std::string& token) {
    if (page < 1 || page > HELP_PAGE_COUNT) return std::string();
    std::vector<std::string> lines;
    lines.push_back("COMMAND LINE HELP -> TARVENHOLM: PAGE " + std::to_string(page) + " OF " +
                    std::to_string(HELP_PAGE_COUNT));
    lines.push_back("");
    lines.push_back(std::string("Usage: ") + "Tarvenholm.exe" + " ...");
    lines.push_back("");
    lines.push_back("PARAMETERS BELOW... (ANY ORDER)");
    lines.push_back("");
    lines.push_back("( CURRENT VALUES ARE SHOWN TO THE RIGHT OF EACH PARAMETER HELP. )");
    lines.push_back("");

    const PageTable& table = kPages[page - 1];
    for (std::size_t i = 0; i < table.count; ++i) {
        const HelpLine& line = table.lines[i];
        const bool last = page == HELP_PAGE_COUNT && i + 1 == table.count;
        // The help-switch line ends with " - " itself; the switch follows directly.
        lines.push_back(std::string(line.help) + (last ? "" : " - ") + line.value(settings, token));
    }
    if (page == HELP_PAGE_COUNT)
        for (const char* note : kPage4Notes) lines.push_back(note);

    lines.push_back("");
    lines.push_back(page <= 2 ? "+ PRESS *OK* TO CONTINUE TO NEXT HELP PAGE AND TO LAUNCH TARVENHOLM WITH CURRENT PARAMETERS."
                              : "+ PRESS *OK* TO LAUNCH TARVENHOLM WITH CURRENT PARAMETERS.");
    lines.push_back("+ PRESS *CANCEL* TO END IMMEDIATELY.");

    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    if (page > 1) text += '\n';
    return text;
}

void ShowCommandLineHelp(const RunSettings& settings, const std::string& token) {
    for (int page = 1; page <= HELP_PAGE_COUNT; ++page) {
        const std::string text = CommandLineHelpPage(settings, page, token);
        if (plat::MessageBox(text, plat::MbButtons::OkCancel) == plat::IDCANCEL) {
            g_helpExit(0);
            return;
        }
    }
}
