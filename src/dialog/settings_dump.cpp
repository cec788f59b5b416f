// The settings dump of Start: one log line for each setting that a run
// will use, in a fixed order, and the one check that needs the dump's
// first lines before it. A line that shows one option's value names the
// option's key and takes the value, and the form of its kind, from the
// option table.
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/cmdline.h"
#include "core/log_ring.h"
#include "core/log_writer.h"
#include "core/printf_text.h"
#include "core/settings.h"
#include "core/text_helpers.h"
#include "dialog/criterion_words.h"
#include "dialog/tarvenholm_dlg.h"
#include "engine/time_compare.h"

namespace {

std::string Part(const std::string& text, std::size_t from, std::size_t count) {
    return from < text.size() ? text.substr(from, count) : std::string();
}

std::string LastTwo(const std::string& text) { return text.size() > 2 ? text.substr(text.size() - 2) : text; }

void Log(const std::string& text) { PostLogMessage(text); }

void LogFlag(const std::string& label, int value) { Log(label + (value != 0 ? " = TRUE" : " = FALSE")); }

// A line that shows one option's value, found through the option table, in
// the form of the option's kind: a switch as its label with " = TRUE" or
// " = FALSE", a number or a text through the format. With otherwise, that
// line stands in its place when the number is not above `above`, when the
// text is empty or when the switch is off (text is then the switch's line).
struct OptionLine {
    const char* key;
    const char* text;
    const char* otherwise = nullptr;
    int above = 0;
};

// The format must hold the conversion of the option's kind: none for a
// switch, one %d for a number, one %s for a text; a line that does not fit
// its option is a fault of this file, not of the settings.
void CheckFits(const OptionLine& line, OptionKind kind) {
    const std::string_view text(line.text);
    const std::string_view wanted = kind == OptionKind::Integer ? "%d" : kind == OptionKind::Quoted ? "%s" : "";
    const std::size_t first = text.find('%');
    const bool fits = wanted.empty() ? first == std::string_view::npos
                                     : first != std::string_view::npos && text.substr(first, 2) == wanted &&
                                           text.find('%', first + 1) == std::string_view::npos;
    if (!fits) throw std::logic_error(std::string("the dump's line of ") + line.key + " does not fit its option");
}

void LogOption(const RunSettings& s, const OptionLine& line) {
    const OptionRow& row = OptionRowOf(line.key);
    CheckFits(line, row.kind);
    switch (row.kind) {
        case OptionKind::Switch: {
            const int on = OptionIntValue(s, row.field);
            if (line.otherwise == nullptr) LogFlag(line.text, on);
            else Log(on != 0 ? line.text : line.otherwise);
            break;
        }
        case OptionKind::Integer: {
            const int value = OptionIntValue(s, row.field);
            if (line.otherwise != nullptr && value <= line.above) Log(line.otherwise);
            else Log(PrintfText(line.text, value));
            break;
        }
        case OptionKind::Quoted: {
            const std::string& text = *OptionTextValue(s, row.field);
            if (line.otherwise != nullptr && text.empty()) Log(line.otherwise);
            else Log(PrintfText(line.text, text.c_str()));
            break;
        }
        case OptionKind::List: break;  // the time zones have lines of their own
    }
}

void LogOptions(const RunSettings& s, std::span<const OptionLine> lines) {
    for (const OptionLine& line : lines) LogOption(s, line);
}

// How the dump shows one filter list: the "not used" line, or the
// "Contains" line and its items up to the first empty one.
struct FilterDump {
    const char* key;
    const char* notUsed;
    const char* contains;
    const char* itemFormat;
};

void LogFilterList(const RunSettings& s, const FilterDump& dump) {
    const FilterList& list = s.*std::get<FilterList RunSettings::*>(OptionRowOf(dump.key).field);
    if (list.text.empty()) {
        Log(dump.notUsed);
        return;
    }
    Log(dump.contains);
    for (const std::string& item : list.items) {
        if (item.empty()) break;
        Log(PrintfText(dump.itemFormat, item.c_str()));
    }
}

const FilterDump kEmlFilterDumps[] = {
    {"/eml_2_csv_include=",
     ".EML To .CSV Email Address INCLUDE Field IS NOT being used.  NO Explicitly Defined Email Address Value will be "
     "selectively included.",
     ".EML To .CSV Email Address INCLUDE Field Contains the Following Data...", ".EML Include: %s"},
    {"/eml_2_csv_exclude=",
     ".EML To .CSV Email Address EXCLUDE Field IS NOT being used.  NO Explicitly Defined Email Address Value will be "
     "selectively Excluded.",
     ".EML To .CSV Email Address EXCLUDE Field Contains the Following Data...", ".EML Exclude: %s"},
};

const FilterDump kFmtFilterDumps[] = {
    {"/fmt_2_csv_format=",
     ".FMT To .CSV Key Field FORMAT Field IS NOT being used.  NO Explicitly Defined Key Field Format will be "
     "selectively filtered.",
     ".FMT To .CSV Key Field FORMAT Field Contains the Following Data...", ".FMT Format: %s"},
    {"/fmt_2_csv_include=",
     ".FMT To .CSV Key Field INCLUDE Field IS NOT being used.  NO Explicitly Defined Key Field Value will be "
     "selectively included.",
     ".FMT To .CSV Key Field INCLUDE Field Contains the Following Data...", ".FMT Include: %s"},
    {"/fmt_2_csv_exclude=",
     ".FMT To .CSV Key Field EXCLUDE Field IS NOT being used.  NO Explicitly Defined Key Field Value will be "
     "selectively Excluded.",
     ".FMT To .CSV Key Field EXCLUDE Field Contains the Following Data...", ".FMT Exclude: %s"},
};

// The six item filters, always shown.
const FilterDump kItemFilterDumps[] = {
    {"/folder_include=",
     "FOLDER INCLUDE Field IS NOT being used.  NO Explicitly Defined Folder Value will be selectively included.",
     "FOLDER INCLUDE Field Contains the Following Data...", "FOLDER Include: %s"},
    {"/folder_exclude=",
     "FOLDER EXCLUDE Field IS NOT being used.  NO Explicitly Defined Folder Value will be selectively Excluded.",
     "FOLDER EXCLUDE Field Contains the Following Data...", "FOLDER Exclude: %s"},
    {"/file_include=",
     "FILE or FILE TYPE INCLUDE Field IS NOT being used.  NO Explicitly Defined File Value will be selectively "
     "included.",
     "FILE or FILE TYPE INCLUDE Field Contains the Following Data...", "FILE Include: %s"},
    {"/file_exclude=",
     "FILE or FILE TYPE EXCLUDE Field IS NOT being used.  NO Explicitly Defined File Value will be selectively "
     "Excluded.",
     "FILE or FILE TYPE EXCLUDE Field Contains the Following Data...", "FILE Exclude: %s"},
    {"/item_include=",
     "INDIVIDUAL ITEM INCLUDE Field IS NOT being used.  NO Explicitly Defined Individual Item Value will be "
     "selectively included.",
     "INDIVIDUAL ITEM INCLUDE Field Contains the Following Data...", "INDIVIDUAL ITEM Include: %s"},
    {"/item_exclude=",
     "INDIVIDUAL ITEM EXCLUDE Field IS NOT being used.  NO Explicitly Defined Individual Item Value will be "
     "selectively Excluded.",
     "INDIVIDUAL ITEM EXCLUDE Field Contains the Following Data...", "INDIVIDUAL ITEM Exclude: %s"},
};

// The dialog's check boxes that only the dump shows; Force Cut is always
// FALSE here, as Start has just cleared it.
const std::pair<const char*, int CTarvenholmDlg::*> kScriptFlagDumps[] = {
    {"Rename Files", &CTarvenholmDlg::m_renameFiles},
    {"Register DLLs", &CTarvenholmDlg::m_registerDlls},
    {"Force CUT ( Delete )", &CTarvenholmDlg::m_forceCut},
    {"Parse Script for Original", &CTarvenholmDlg::m_parseOriginal},
    {"Parse Script for Copy", &CTarvenholmDlg::m_parseCopy},
};

// What the comparison does: the actions, the search, the size limit,
// binary completion and the comparison by date, time and size.
void LogCompareSettings(const CTarvenholmDlg& d, const RunSettings& s) {
    LogOption(s, {"/bufsize=", "Buffer Size ( MB ) = %d"});
    LogFlag("ADD Original File/Folder to Copy if Missing in Copy", d.m_add);
    LogFlag(PrintfText("UPDATE Copy File if %s in Original File", CriterionWords()[0].c_str()), d.m_update);
    LogFlag("PRUNE (DELETE) Copy File/Folder if it does NOT EXIST in Original", d.m_prune);
    if (d.m_prune) LogFlag("FORCE PRUNE", d.m_forceCut);
    LogFlag("PRUNE CHECKING WILL BE DONE", d.m_pruneChecking);
    LogOption(s, {"/search_depth=", "SEARCH DEPTH = LEVEL %d ( 0 = Shallowest, 10 = Deepest )"});
    LogOption(s, {"/file_size_limit_mb=",
                  "FILE SIZE LIMIT = ONLY FILE SIZES THAT ARE EQUAL OR LESS THAN %d Megabytes ( MB ) WILL BE "
                  "PROCESSED.",
                  "FILE SIZE LIMIT = FILE SIZE PROCESSING HAS NO LIMIT", -1});
    if (d.m_binaryComplete) {
        LogFlag("BINARY COMPLETE on ADD in BINARY Comparison mode", d.m_add);
        LogFlag("BINARY COMPLETE on UPDATE in BINARY Comparison mode", d.m_update);
    } else {
        Log("BINARY COMPLETE on ADD or UPDATE in BINARY Comparison mode = FALSE");
    }
    LogFlag("Use Date/Time/Size Comparison ONLY", d.m_dateTimeSizeOnly);
}

const OptionLine kPhpLines[] = {
    {"/csv_2_php_span=", "PHP File Span is set to %d Rows.", "PHP File Span is NOT set.  No Row Limit."},
    {"/csv_2_php_col_limit=",
     "PHP Column Limit is set to %d Columns.  Short Number of Columns in a given Row will be appended/padded with "
     "Blank Fields.",
     "PHP Column Limit is NOT set.  No Column Limit."},
};

void LogPhpConversion(const RunSettings& s) {
    Log(".CSV To .PHP File Conversion = TRUE");
    LogOptions(s, kPhpLines);
}

// The lottery window as typed: year, month and day of each date.
void LogLotteryConversion(const RunSettings& s) {
    Log(".LOT To .FRQ File Conversion = TRUE");
    Log(PrintfText("Conversion Start Year: %s", Part(s.lotStartText, 0, 4).c_str()));
    Log(PrintfText("Conversion Start Month: %s", Part(s.lotStartText, 4, 2).c_str()));
    Log(PrintfText("Conversion Start Day: %s", LastTwo(s.lotStartText).c_str()));
    Log(PrintfText("Conversion End Year: %s", Part(s.lotEndText, 0, 4).c_str()));
    Log(PrintfText("Conversion End Month: %s", Part(s.lotEndText, 4, 2).c_str()));
    Log(PrintfText("Conversion End Day: %s", LastTwo(s.lotEndText).c_str()));
}

void LogEmailConversion(const RunSettings& s) {
    Log(".EML To .CSV File Conversion = TRUE");
    for (const FilterDump& list : kEmlFilterDumps) LogFilterList(s, list);
    LogOption(s, {"/eml_2_csv_max_digits=",
                  ".EML To .CSV Maximum Digits Limiter SET to accept up to %d Digits in Email Address.",
                  ".EML To .CSV Maximum Digits Limiter NOT SET.", -1});
}

void LogKeyFieldConversion(const RunSettings& s) {
    Log(".FMT To .CSV File Conversion = TRUE");
    for (const FilterDump& list : kFmtFilterDumps) LogFilterList(s, list);
}

// Each conversion: its details when the dialog has it on, else one line.
void LogConversions(const CTarvenholmDlg& d, const RunSettings& s) {
    if (d.m_csvToPhp) LogPhpConversion(s);
    else Log(".CSV To .PHP File Conversion = FALSE");
    if (d.m_lotToFrq) LogLotteryConversion(s);
    else Log(".LOT To .FRQ File Conversion = FALSE");
    if (d.m_emlToCsv) LogEmailConversion(s);
    else Log(".EML To .CSV File Conversion = FALSE");
    if (d.m_fmtToCsv) LogKeyFieldConversion(s);
    else Log(".FMT To .CSV File Conversion = FALSE");
}

void LogCsvLimits(const RunSettings& s) {
    LogOption(s, {"/csv_max_col_data=", ".CSV Maximum Column Data Value NOT including Key Field Repeats = %d"});
    if (s.csvUniqueBufsize > 0)
        Log(PrintfText(".CSV Unique Buffer Size SET to %d.  The last %d Unique Email Addresses found in the Input File "
                       "will be checked for Duplicates and these Duplicates will NOT be sent to the Output File.",
                       s.csvUniqueBufsize, s.csvUniqueBufsize));
    else
        Log(".CSV Unique Buffer Size NOT SET. All Duplicate Email Addresses will be sent to Output File.");
}

// The manifest list is taken from its field here, trimmed.
void LogManifest(CTarvenholmDlg& d, RunSettings& s) {
    TrimWhiteSpace(d.m_manifestList);
    s.manifestPath = d.m_manifestList;
    if (!d.m_useManifest) {
        Log("Use Manifest = FALSE");
        return;
    }
    Log("Use Manifest = TRUE");
    Log(PrintfText("Manifest List = %s", s.manifestPath.c_str()));
    if (d.m_translationFile) {
        Log("Manifest List is Translation List = TRUE");
        Log("NO Delimiter File - Fixed Translation File Format");
    } else {
        Log("Manifest List is Translation List = FALSE");
        Log(PrintfText("Delimiter File = %s", d.m_delimiterFile.c_str()));
    }
}

// How the run starts and ends: the command line's automatic steps, the
// wait at the end and Resume.
const OptionLine kRunEndLines[] = {
    {"/start", "Auto START"},
    {"/protect", "Auto PROTECT"},
    {"/end", "Auto END"},
    {"/wait=", "Wait on END ( Seconds ) = %d", "NO Wait on END"},
    {"/resume", "RESUME Interrupted Processing"},
};

const OptionLine kLogLines[] = {
    {"/log_path=", "Log Path = %s"},
    {"/log_wrap=", "Log Wrap ( in characters ) = %d"},
    {"/log_size=", "Log Size ( in lines ) = %d"},
    {"/log_editor=", "Log Editor = %s"},
    {"/log_editor_custom=", "Log Editor ( Custom - Replaces NOTEPAD ) = %s",
     "Log Editor ( Custom - Replaces NOTEPAD ) = NONE SPECIFIED"},
};

void LogLogSettings(const RunSettings& s) {
    LogOptions(s, kLogLines);
    if (s.logOpen == 0) {
        Log("LOGs Do NOT OPEN Automatically.");
    } else if (s.logOpen == LOG_OPEN_ALL) {
        Log("ALL LOGs OPEN Automatically AND STAY OPEN.");
    } else {
        Log(PrintfText("The LAST ( %d ) LOGs will OPEN Automatically AND the OLDEST will close for the NEXT LOG.",
                       s.logOpen));
        Log("ANY OPEN LOGS WILL CLOSE ON PROGRAM END.");
    }
    if (s.logQueue > 1) {
        Log(PrintfText("LOG QUEUE is ENABLED with QUEUE LIMIT ( in lines ) = %d", s.logQueue));
    } else {
        Log(PrintfText("LOG QUEUE is DISABLED because QUEUE LIMIT ( in lines ) = %d", s.logQueue));
        Log(PrintfText("LOG QUEUE LIMIT Value is LESS than the Minimum Multi-Threaded Queue Value of %d", 2));
        Log("USING SINGLE-THREADED LOGGING.");
    }
    if (g_pLog->disabled.load() != 0)
        Log("*WARNING*: AT THIS TIME - LOGGING AND PRUNING ARE *DISABLED*.  IF YOU WERE UNAWARE OF THIS, PLEASE "
            "INVESTIGATE PRUNING/LOGGING CONFIGURATION, PRUNING/LOGGING AVAILABLE SPACE, ETC.");
    else
        Log("*GOOD*: AT THIS TIME - LOGGING AND PRUNING ARE *ENABLED*.");
    LogOption(s, {"/empty_recycle", "Empty PRUNE RECYCLE FOLDER on Program Startup"});
}

// All time zones, else each single offset set; the offset -23 is never
// listed.
void LogTimeZoneAdjustment(const RunSettings& s) {
    if (s.timeZoneFlags[ALL_TIME_ZONES_ENTRY].load() != 0) {
        Log(PrintfText("TIME ZONE Adjustment for ALL TIME ZONES SIMULTANEOUSLY.  ( Any Exact Hour Offset within one "
                       "day Grace ) ( VALUE = %d )",
                       kAllZonesValue));
        return;
    }
    bool any = false;
    for (int entry = 1; entry <= 46; ++entry) {
        if (s.timeZoneFlags[static_cast<std::size_t>(entry)].load() == 0) continue;
        const int offset = entry - TIME_ZONE_OFFSET_BIAS;
        Log(PrintfText("TIME ZONE Adjustment *ON* for TIME ZONES OFFSET ( VALUE = %d ) - TIME ZONE ( %s )", offset,
                       FormatGmtOffset(offset).c_str()));
        any = true;
    }
    if (!any) Log("TIME ZONE Adjustment is *OFF*");
}

// The time compensations, then the machine's own zone.
void LogTimeSettings(const RunSettings& s) {
    if (s.timeWindowHours == 0 && s.timeWindowMinutes == 0)
        Log("TIME WINDOW Time Adjustment IS *OFF*");
    else
        Log(PrintfText("TIME WINDOW Time Adjustment IS *ON* ( Plus/Minus %d Hours and %d Minutes )", s.timeWindowHours,
                       s.timeWindowMinutes));
    LogOption(s, {"/time_min_adjust", "MINUTE Time Adjustment ( Plus/Minus One Minute Grace )"});
    LogOption(s, {"/time_dst_adjust", "DAYLIGHT SAVINGS TIME (DST) Adjustment ( Plus/Minus Exactly One Hour Grace )"});
    LogTimeZoneAdjustment(s);
    Log(PrintfText("ENVIRONMENT: TIME ZONE INFORMATION: TIME ZONE (LOCAL): %s", FormatGmtOffset(s.timeZoneLocal).c_str()));
    if (s.localIsDst == 0)
        Log("ENVIRONMENT: TIME ZONE INFORMATION: DAYLIGHT SAVINGS TIME IS CURRENTLY *NOT* IN *EFFECT*");
    else
        Log("ENVIRONMENT: TIME ZONE INFORMATION: DAYLIGHT SAVINGS TIME *IS* CURRENTLY IN *EFFECT*");
    Log(PrintfText("ENVIRONMENT: TIME ZONE INFORMATION: DAYLIGHT SAVINGS TIME (DST) BIAS VALUE (HOURS): %d",
                   s.dstBiasHours));
}

void LogLowSpaceAndMessages(const RunSettings& s) {
    if (s.lowSpaceMb <= -1)
        Log(PrintfText("LOW SPACE Notification is DISABLED as Value = %d", s.lowSpaceMb));
    else if (s.lowSpaceMb > 0)
        Log(PrintfText("LOW SPACE Notification is DISPLAYED and LOGGED when Disk Space diminishes to ( %d ) Megabytes ( "
                       "MB ) or LOWER.",
                       s.lowSpaceMb));
    else
        Log(PrintfText("LOW SPACE Notification is DISPLAYED and LOGGED when Disk Space is EXHAUSTED at ( %d ) Megabytes "
                       "( MB ).",
                       s.lowSpaceMb));
    LogOption(s, {"/msg_disable",
                  "MESSAGE DISABLED: THIS MODE HAS BEEN ACTIVATED TO WORK AROUND AN INCOMPATIBILITY ( CRASH ) ISSUE.",
                  "MESSAGE ENABLED: THIS MODE IS THE DEFAULT STATE FOR USE WHEN PROGRAM DOES NOT HAVE "
                  "INCOMPATIBILITY ( CRASH ) ISSUES."});
}

}  // namespace

int CTarvenholmDlg::LogSettingsDump(int originalKind, int copyKind) {
    RunSettings& s = *g_pSettings;
    LogCompareSettings(*this, s);
    LogFlag("Subdirectories", m_subdirectories);
    // Subfolders of a site are listed from a folder: a site in file mode
    // cannot take them.
    if (m_subdirectories && originalKind != 0 && s.modeOrg.load() == MODE_FILE)
        return RefuseWithLogFirst(
            "SUBDIRECTORIES ( RECURSION ) ON HTTP/FTP SITEs\nIS LIMITED TO FOLDER MODE.\n\nADJUST *ORIGINAL* TO BE "
            "*FOLDER* MODE\nOR TURN *OFF* SUBDIRECTORIES.");
    if (m_subdirectories && copyKind != 0 && s.modeCopy.load() == MODE_FILE)
        return RefuseWithLogFirst(
            "SUBDIRECTORIES ( RECURSION ) ON HTTP/FTP SITEs\nIS LIMITED TO FOLDER MODE.\n\nADJUST *COPY* TO BE "
            "*FOLDER* MODE\nOR TURN *OFF* SUBDIRECTORIES.");
    LogFlag("Ignore All", m_ignoreAll);
    LogConversions(*this, s);
    for (const FilterDump& list : kItemFilterDumps) LogFilterList(s, list);
    LogCsvLimits(s);
    for (const auto& [label, member] : kScriptFlagDumps) LogFlag(label, this->*member);
    LogManifest(*this, s);
    LogOptions(s, kRunEndLines);
    LogLogSettings(s);
    LogTimeSettings(s);
    LogLowSpaceAndMessages(s);
    return RESULT_OK;
}
