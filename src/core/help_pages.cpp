/*
 * Builds the text of the four command-line help pages from tables of HelpLine rows and shows them
 * as OK/Cancel message boxes. Each page has a fixed header, then one line per row: the row's help
 * text, " - " and the option's current value. LineValue gets that value from the row's own value
 * function when it has one, and otherwise from the option table row named by key, formatted by
 * that option's kind. Page 4 adds the help-switch notes, and every page ends with the OK and
 * Cancel prompts. ShowCommandLineHelp shows the pages in order, and Cancel goes through the exit
 * handler that SetHelpExitHandler can replace.
 */
#include "core/help_pages.h"

#include <cstdlib>
#include <vector>

#include "core/cmdline.h"
#include "platform/ui/ui.h"

namespace {

// One option line: its help text, then " - " and the value of its option
// in the form of the option's kind (a switch "Yes" or "No", a number, a text,
// the time zones), or a value of its own.
struct HelpLine {
    // Printed first on every line, whether or not the row has a key or a value function.
    const char* help;
    const char* key = nullptr;  // the option whose value the line shows
    bool masked = false;        // a text shown as a mask only
    // Rows that set this leave key null: LineValue calls it first and then never looks at key.
    std::string (*value)(const RunSettings& settings, const std::string& token) = nullptr;
};

// Any nonzero value counts as set, so -1 shows "Yes" just as 1 does.
std::string YesNo(int value) { return value != 0 ? "Yes" : "No"; }
// An FTP login (password or user name) is never shown: a set one as a fixed
// mask, an empty one as nothing.
std::string Masked(const std::string& secret) { return secret.empty() ? "" : "********"; }
// The integer division truncates toward zero, so a part megabyte is dropped before the result is
// narrowed to int.
std::string Megabytes(std::int64_t bytes) { return std::to_string(static_cast<int>(bytes / BYTES_PER_MEGABYTE)); }

// When the all-zones entry is set, it alone decides the text ("24 ( ALL TIME ZONES )") and no
// single offsets are listed. Otherwise each set entry is printed as its index minus
// TIME_ZONE_OFFSET_BIAS, in ascending index order. For example, entries at bias - 2 and bias + 5
// give "-2, 5".
std::string TimeZones(const TimeZoneFlags& flags) {
    if (flags[ALL_TIME_ZONES_ENTRY] != 0) return std::to_string(24) + " ( ALL TIME ZONES )";
    std::string text;
    // The loop stops before ALL_TIME_ZONES_ENTRY, so the all-zones entry is never printed as an
    // offset.
    for (int i = 0; i < ALL_TIME_ZONES_ENTRY; ++i) {
        if (flags[i] == 0) continue;
        if (!text.empty()) text += ", ";
        text += std::to_string(i - TIME_ZONE_OFFSET_BIAS);
    }
    // Empty text means no entry was set, and that shows as "No" like an unset switch.
    return text.empty() ? "No" : text;
}

// The values of their own: the words of the codes, the sizes in megabytes
// and the help switch that opened the pages.
std::string ModeWord(const RunSettings& s, const std::string&) { return ModeName(s.mode); }
std::string OriginalModeWord(const RunSettings& s, const std::string&) { return ModeName(s.modeOrg); }
std::string CopyModeWord(const RunSettings& s, const std::string&) { return ModeName(s.modeCopy); }
std::string UpdateOptionWord(const RunSettings& s, const std::string&) { return UpdateOptionName(s.updateCriterion); }
std::string EditorWord(const RunSettings& s, const std::string&) { return EditorName(s.editorChoice); }
std::string FileSizeLimitMegabytes(const RunSettings& s, const std::string&) { return Megabytes(s.fileSizeLimitBytes); }
std::string LowSpaceMegabytes(const RunSettings& s, const std::string&) { return Megabytes(s.lowSpaceBytes); }
// Ignores the settings and echoes the switch that opened the pages, such as "/?", so the last row
// of page 4 shows what the user typed.
std::string HelpSwitch(const RunSettings&, const std::string& token) { return token; }

// Takes the row's own value function when there is one. Otherwise it looks up the option table row
// for key and formats the settings field that row points at according to the option's kind.
std::string LineValue(const HelpLine& line, const RunSettings& s, const std::string& token) {
    if (line.value != nullptr) return line.value(s, token);
    const OptionRow& row = OptionRowOf(line.key);
    switch (row.kind) {
        // The field is read as an int and shown through YesNo, so a switch option shows "Yes" or
        // "No".
        case OptionKind::Switch: return YesNo(OptionIntValue(s, row.field));
        case OptionKind::Integer: return std::to_string(OptionIntValue(s, row.field));
        // Quoted texts are shown as they stand unless the row is masked. In that case only
        // Masked's fixed mask (or nothing, for an empty text) reaches the page.
        case OptionKind::Quoted: {
            const std::string& text = *OptionTextValue(s, row.field);
            return line.masked ? Masked(text) : text;
        }
        // The row's field holds a member pointer to the TimeZoneFlags array, which is applied to s
        // and listed by TimeZones.
        case OptionKind::List: return TimeZones(s.*std::get<TimeZoneFlags RunSettings::*>(row.field));
    }
    // Reached only for a kind outside the four handled above, and such a row shows no value.
    return std::string();
}

// clang-format off
const HelpLine kPage1[] = {
    {.help = "/original= \"{ Specify path [ and filename ] }\"", .key = "/original="},
    {.help = "/copy= \"{ Specify path [ and filename ] }\"", .key = "/copy="},
    {.help = "/username_org= \"{ Provide FTP Username ( for FTP Site Access ONLY ) }\"",
     .key = "/username_org=", .masked = true},
    {.help = "/password_org= \"{ Provide FTP Password ( for FTP Site Access ONLY ) }\"",
     .key = "/password_org=", .masked = true},
    {.help = "/username_copy= \"{ Provide FTP Username - IF DIFFERENT from ORIGINAL ( for FTP Site Access ONLY ) }\"",
     .key = "/username_copy=", .masked = true},
    {.help = "/password_copy= \"{ Provide FTP Password - IF DIFFERENT from ORIGINAL ( for FTP Site Access ONLY ) }\"",
     .key = "/password_copy=", .masked = true},
    {.help = "[ /mode= \"{ folder OR file OR prompt (default) - Selected becomes NEW default. }\" ]",
     .value = ModeWord},
    {.help = "[ /mode_org= \"{ folder OR file OR prompt OR default }\" ]", .value = OriginalModeWord},
    {.help = "[ /mode_copy= \"{ folder OR file OR prompt OR default }\" ]", .value = CopyModeWord},
    {.help = "[ /add ]", .key = "/add"},
    {.help = "[ /update ]", .key = "/update"},
    {.help = "[ /update_option= \"{ different (default) OR newer_date OR older_date OR different_size OR larger_size OR smaller_size }\" ]",
     .value = UpdateOptionWord},
    {.help = "[ /prune ]", .key = "/prune"},
    {.help = "[ /prune_checking ]", .key = "/prune_checking"},
    {.help = "[ /dttmsize ]", .key = "/dttmsize"},
    {.help = "[ /subdir ( new-style ) OR /recursive ( old-style ) ]", .key = "/subdir"},
    {.help = "[ /ignore ]", .key = "/ignore"},
    {.help = "[ /search_depth= { 0 = Shallowest, 10 = Deepest } ]", .key = "/search_depth="},
    {.help = "[ /file_size_limit_mb= { Maximum Fie Size Allowing Processing in Megabytes ( MB ) - Default = -1 - No Limit } ]",
     .value = FileSizeLimitMegabytes},
    {.help = "[ /folder_include= \"{ Exact or Partial Key Field of FOLDER to ONLY INCLUDE for Processing - CASE INSENSITIVE }[ [;][ { Additional Include - Maximum: 1000 } ] ]\" ]",
     .key = "/folder_include="},
    {.help = "[ /folder_exclude= \"{ Exact or Partial Key Field of FOLDER to EXCLUDE from Processing - CASE INSENSITIVE }[ [;][ { Additional Exclude - Maximum: 1000 } ] ]\" ]",
     .key = "/folder_exclude="},
    {.help = "[ /file_include= \"{ Exact or Partial Key Field of FILE or FILE TYPE to ONLY INCLUDE for Processing - CASE INSENSITIVE }[ [;][ { Additional Include - Maximum: 1000 } ] ]\" ]",
     .key = "/file_include="},
    {.help = "[ /file_exclude= \"{ Exact or Partial Key Field of FILE or FILE TYPE to EXCLUDE from Processing - CASE INSENSITIVE }[ [;][ { Additional Exclude - Maximum: 1000 } ] ]\" ]",
     .key = "/file_exclude="},
    {.help = "[ /item_include= \"{ Exact or Partial Key Field of INDIVIDUAL ITEM to ONLY INCLUDE for Processing - CASE INSENSITIVE }[ [;][ { Additional Include - Maximum: 1000 } ] ]\" ]",
     .key = "/item_include="},
    {.help = "[ /item_exclude= \"{ Exact or Partial Key Field of INDIVIDUAL ITEM to EXCLUDE from Processing - CASE INSENSITIVE }[ [;][ { Additional Exclude - Maximum: 1000 } ] ]\" ]",
     .key = "/item_exclude="},
};

// Rows of page 2, in the order they print. Every row here is keyed, so each value comes from the
// option table.
const HelpLine kPage2[] = {
    {.help = "[ /binary_complete ]", .key = "/binary_complete"},
    {.help = "[ /csv_2_php ]", .key = "/csv_2_php"},
    {.help = "[ /csv_2_php_span= { Maximum Rows per Span - Default Value of Zero = No Spanning } ]",
     .key = "/csv_2_php_span="},
    {.help = "[ /csv_2_php_col_limit= { Column Limit on Output - Empty Columns are Padded. - Default Value of -1 = No Limit } ]",
     .key = "/csv_2_php_col_limit="},
    {.help = "[ /lot_2_frq ]", .key = "/lot_2_frq"},
    {.help = "[ /lot_start_yyyymmdd= \"{ Start Frequency Date YYYYMMDD - No Slashes or Punctuation }\" ]",
     .key = "/lot_start_yyyymmdd="},
    {.help = "[ /lot_end_yyyymmdd= \"{ End Frequency Date YYYYMMDD  - No Slashes or Punctuation }\" ]",
     .key = "/lot_end_yyyymmdd="},
    {.help = "[ /eml_2_csv ]", .key = "/eml_2_csv"},
    {.help = "[ /eml_2_csv_include= \"{ Exact or Partial Email Address to ONLY INCLUDE for Output - CASE INSENSITIVE }[ [;][ { Additional Include - Maximum: 1000 } ] ]\" ]",
     .key = "/eml_2_csv_include="},
    {.help = "[ /eml_2_csv_exclude= \"{ Exact or Partial Email Address to EXCLUDE from Output - CASE INSENSITIVE }[ [;][ { Additional Exclude - Maximum: 1000 } ] ]\" ]",
     .key = "/eml_2_csv_exclude="},
    {.help = "[ /eml_2_csv_max_len= { Maximum Characters for Valid Email Address - Default Value of Zero = No Limit } ]",
     .key = "/eml_2_csv_max_len="},
    {.help = "[ /eml_2_csv_max_digits= { Maximum Digits for Valid Email Address - If not specified, No Limit } ]",
     .key = "/eml_2_csv_max_digits="},
    {.help = "[ /fmt_2_csv ]", .key = "/fmt_2_csv"},
    {.help = "[ /fmt_2_csv_format= \"Exact Formatting of Key Field in Order of Priority - Use [ @ ] for alpha and [ # ] for digit. - for Output - CASE INSENSITIVE }[ [;][ { Additional Formats - Maximum: 1000 } ] ]\" ]",
     .key = "/fmt_2_csv_format="},
    {.help = "[ /fmt_2_csv_include= \"{ Exact or Partial Key Field to ONLY INCLUDE for Output - CASE INSENSITIVE }[ [;][ { Additional Include - Maximum: 1000 } ] ]\" ]",
     .key = "/fmt_2_csv_include="},
    {.help = "[ /fmt_2_csv_exclude= \"{ Exact or Partial Key Field to EXCLUDE from Output - CASE INSENSITIVE }[ [;][ { Additional Exclude - Maximum: 1000 } ] ]\" ]",
     .key = "/fmt_2_csv_exclude="},
    {.help = "[ /csv_max_col_data= { Maximum Data Columns on CSV Output on Non-Repeating Key Fields - Default Value = 30 - Multiply by 3 for Absolute Maximum Value. } ]",
     .key = "/csv_max_col_data="},
    {.help = "[ /csv_field_cut_left ]", .key = "/csv_field_cut_left"},
    {.help = "[ /csv_field_shift_right= { Number of Fields to Shift to the Right of the Key Field on CSV Output - Default Value = 0 } ]",
     .key = "/csv_field_shift_right="},
    {.help = "[ /csv_unique_bufsize= { Unique CSV Key Field Buffer Size - Default Value of Zero = Do Not Remove Duplicates } ]",
     .key = "/csv_unique_bufsize="},
};

// Rows of page 3. The editor row and the low-space row carry their own value functions, and every
// other row is keyed.
const HelpLine kPage3[] = {
    {.help = "[ /parse_org ]", .key = "/parse_org"},
    {.help = "[ /parse_copy ]", .key = "/parse_copy"},
    {.help = "[ /manifest= \"{ Specify path and filename }\" ]", .key = "/manifest="},
    {.help = "[ /delimiter= \"{ Specify path and filename }\" ]", .key = "/delimiter="},
    {.help = "[ /start ]", .key = "/start"},
    {.help = "[ /protect ]", .key = "/protect"},
    {.help = "[ /end ]", .key = "/end"},
    {.help = "[ /resume ]", .key = "/resume"},
    {.help = "[ /bufsize= { Buffer Size ( MB ) } ]", .key = "/bufsize="},
    {.help = "[ /wait= { Delay ( SECONDS ) while showing End Results } ]", .key = "/wait="},
    {.help = "[ /log_path= \"{ Specify path for Temporary Files and Logs }\" - Empty Quotations Disables Logging ]",
     .key = "/log_path="},
    {.help = "[ /log_wrap= { Specify Maximum Characters before Wrapping a Logfile Line - Default ( Max ) = 8096 } - Zero Value Disables Logging ]8000 } ]",
     .key = "/log_wrap="},
    {.help = "[ /log_size= { Specify Maximum Size in Logfile Lines before creating a New Logfile } - Zero Value Disables Logging ]",
     .key = "/log_size="},
    {.help = "[ /log_editor OR /log_editor= \"{ bearlita OR context OR notepad ( default ) }\" ]",
     .value = EditorWord},
    {.help = "[ /log_editor_custom= \"{ Specify path and filename of Logfile Editor - Select with Notepad radio button (default). }\" ]",
     .key = "/log_editor_custom="},
    {.help = "[ /log_open OR /log_open= { Specify Number of Recent Logfile Windows to Automatically Keep Open - ALL LOGS = ( -1 ), Default When Using Parameter WITHOUT Equals Sign = 1 } ]",
     .key = "/log_open="},
    {.help = "[ /log_queue= { Specify Log Queue Limit - Default ( Max ) = 1 } ]", .key = "/log_queue="},
    {.help = "[ /empty_recycle ]", .key = "/empty_recycle"},
    {.help = "[ /low_space_mb= { Specify Low Space Warning Threshold ( MB ) OR ( -1 ) to Disable } ]",
     .value = LowSpaceMegabytes},
};

// Rows of page 4. Its final row, the help switch, must stay last: CommandLineHelpPage leaves out
// the " - " separator only for the last row of the last page, because that help text already ends
// with " - ".
const HelpLine kPage4[] = {
    {.help = "[ /time_window= { \"{ hh:mm OR mm }\" - where hh = Hours Grace, mm = Minutes Grace ( Plus or Minus from ORIGINAL Time ) - Default: No Window ( 00:00 ) ]",
     .key = "/time_window="},
    {.help = "[ /time_min_adjust ] - Adjust time for match if plus or minus one minute.", .key = "/time_min_adjust"},
    {.help = "[ /time_dst_adjust ] - Adjust time for match if plus or minus one hour.", .key = "/time_dst_adjust"},
    {.help = "[ /time_zone_adjust= { -23 through 23 Hours (Offset is relative to Original file time.) OR 24 (Accept any exact hour offset.) } - Default ( 0 ) [ [ ,  ] ... ] } ... ",
     .key = "/time_zone_adjust="},
    {.help = "[ /time_zone_local= { -23 through 23 ( Default = 0 ) } - WARNING: This will override the automatic computer's value. ]",
     .key = "/time_zone_local="},
    {.help = "[ /msg_disable ] - Diagnostic Measure on Program Failure", .key = "/msg_disable"},
    {.help = "[ /? OR /?? OR /?- OR /-? OR /- OR /-- ] - ", .value = HelpSwitch},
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

// Pairs a table with its row count so that pages of different lengths fit in one array.
struct PageTable {
    const HelpLine* lines;
    std::size_t count;
};

// N is deduced from the array itself, so a page's count always matches the number of rows in its
// table.
template <std::size_t N>
constexpr PageTable Table(const HelpLine (&lines)[N]) {
    return {lines, N};
}

// Indexed by page number minus one. It has one entry per page, and HELP_PAGE_COUNT bounds both
// this array and the page loop.
const PageTable kPages[HELP_PAGE_COUNT] = {Table(kPage1), Table(kPage2), Table(kPage3), Table(kPage4)};

// std::exit does not return; it runs the atexit handlers and the destructors of static objects.
void DefaultExit(int exitCode) { std::exit(exitCode); }

// Called with exit code 0 when a page is cancelled. It is never null, because SetHelpExitHandler
// replaces nullptr with DefaultExit.
HelpExitHandler g_helpExit = DefaultExit;

}  // namespace

// Returns the handler in force before the call, so that a caller can install its own and later
// restore the previous one.
HelpExitHandler SetHelpExitHandler(HelpExitHandler handler) {
    HelpExitHandler previous = g_helpExit;
    g_helpExit = handler != nullptr ? handler : DefaultExit;
    return previous;
}

std::string CommandLineHelpPage(const RunSettings& settings, int page, const std::string& token) {
    // A page outside 1 to HELP_PAGE_COUNT, such as 0 or 5, yields an empty string rather than
    // indexing past kPages.
    if (page < 1 || page > HELP_PAGE_COUNT) return std::string();
    std::vector<std::string> lines;
    // Page 2, for example, gets "COMMAND LINE HELP -> TARVENHOLM: PAGE 2 OF 4".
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
        // True only for the final row of page 4, which is the help-switch row.
        const bool last = page == HELP_PAGE_COUNT && i + 1 == table.count;
        // The help-switch line ends with " - " itself; the switch follows directly.
        lines.push_back(std::string(line.help) + (last ? "" : " - ") + LineValue(line, settings, token));
    }
    // The notes come after the rows and only on page 4, so that they directly follow the
    // help-switch line they explain.
    if (page == HELP_PAGE_COUNT)
        for (const char* note : kPage4Notes) lines.push_back(note);

    lines.push_back("");
    // Pages 1 and 2 get the prompt that mentions the next page. Pages 3 and 4 get the launch-only
    // prompt.
    lines.push_back(page <= 2 ? "+ PRESS *OK* TO CONTINUE TO NEXT HELP PAGE AND TO LAUNCH TARVENHOLM WITH CURRENT PARAMETERS."
                              : "+ PRESS *OK* TO LAUNCH TARVENHOLM WITH CURRENT PARAMETERS.");
    lines.push_back("+ PRESS *CANCEL* TO END IMMEDIATELY.");

    // The lines are joined with a single '\n' between neighbours, with none before the first line.
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    // Only pages 2 to 4 end with a trailing newline. Page 1 ends right after "END IMMEDIATELY.",
    // while page 2 ends with "END IMMEDIATELY.\n".
    if (page > 1) text += '\n';
    return text;
}

// Each page's text is rebuilt from the current settings and token just before its box is shown.
void ShowCommandLineHelp(const RunSettings& settings, const std::string& token) {
    for (int page = 1; page <= HELP_PAGE_COUNT; ++page) {
        const std::string text = CommandLineHelpPage(settings, page, token);
        // Any result other than IDCANCEL moves on to the next page. After page 4, the function
        // returns to its caller.
        if (plat::MessageBox(text, plat::MbButtons::OkCancel) == plat::IDCANCEL) {
            // Cancel ends the process with exit code 0 through the installed handler. The return
            // that follows matters only for a handler that returns, and it keeps the later pages
            // from being shown.
            g_helpExit(0);
            return;
        }
    }
}
