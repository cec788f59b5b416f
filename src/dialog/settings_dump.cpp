// The settings dump of Start: one log line for each setting that a run
// will use, in a fixed order, and the one check that needs the dump's
// first lines before it.
#include <string>
#include <utility>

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

// How the dump shows one filter list: the "not used" line, or the
// "Contains" line and its items up to the first empty one.
struct FilterDump {
    FilterList RunSettings::*list;
    const char* notUsed;
    const char* contains;
    const char* itemFormat;
};

void LogFilterList(const RunSettings& s, const FilterDump& dump) {
    const FilterList& list = s.*(dump.list);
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
    {&RunSettings::emlInclude,
     ".EML To .CSV Email Address INCLUDE Field IS NOT being used.  NO Explicitly Defined Email Address Value will be "
     "selectively included.",
     ".EML To .CSV Email Address INCLUDE Field Contains the Following Data...", ".EML Include: %s"},
    {&RunSettings::emlExclude,
     ".EML To .CSV Email Address EXCLUDE Field IS NOT being used.  NO Explicitly Defined Email Address Value will be "
     "selectively Excluded.",
     ".EML To .CSV Email Address EXCLUDE Field Contains the Following Data...", ".EML Exclude: %s"},
};

const FilterDump kFmtFilterDumps[] = {
    {&RunSettings::fmtFormat,
     ".FMT To .CSV Key Field FORMAT Field IS NOT being used.  NO Explicitly Defined Key Field Format will be "
     "selectively filtered.",
     ".FMT To .CSV Key Field FORMAT Field Contains the Following Data...", ".FMT Format: %s"},
    {&RunSettings::fmtInclude,
     ".FMT To .CSV Key Field INCLUDE Field IS NOT being used.  NO Explicitly Defined Key Field Value will be "
     "selectively included.",
     ".FMT To .CSV Key Field INCLUDE Field Contains the Following Data...", ".FMT Include: %s"},
    {&RunSettings::fmtExclude,
     ".FMT To .CSV Key Field EXCLUDE Field IS NOT being used.  NO Explicitly Defined Key Field Value will be "
     "selectively Excluded.",
     ".FMT To .CSV Key Field EXCLUDE Field Contains the Following Data...", ".FMT Exclude: %s"},
};

// The six item filters, always shown.
const FilterDump kItemFilterDumps[] = {
    {&RunSettings::folderInclude,
     "FOLDER INCLUDE Field IS NOT being used.  NO Explicitly Defined Folder Value will be selectively included.",
     "FOLDER INCLUDE Field Contains the Following Data...", "FOLDER Include: %s"},
    {&RunSettings::folderExclude,
     "FOLDER EXCLUDE Field IS NOT being used.  NO Explicitly Defined Folder Value will be selectively Excluded.",
     "FOLDER EXCLUDE Field Contains the Following Data...", "FOLDER Exclude: %s"},
    {&RunSettings::fileInclude,
     "FILE or FILE TYPE INCLUDE Field IS NOT being used.  NO Explicitly Defined File Value will be selectively "
     "included.",
     "FILE or FILE TYPE INCLUDE Field Contains the Following Data...", "FILE Include: %s"},
    {&RunSettings::fileExclude,
     "FILE or FILE TYPE EXCLUDE Field IS NOT being used.  NO Explicitly Defined File Value will be selectively "
     "Excluded.",
     "FILE or FILE TYPE EXCLUDE Field Contains the Following Data...", "FILE Exclude: %s"},
    {&RunSettings::itemInclude,
     "INDIVIDUAL ITEM INCLUDE Field IS NOT being used.  NO Explicitly Defined Individual Item Value will be "
     "selectively included.",
     "INDIVIDUAL ITEM INCLUDE Field Contains the Following Data...", "INDIVIDUAL ITEM Include: %s"},
    {&RunSettings::itemExclude,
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
    Log(PrintfText("Buffer Size ( MB ) = %d", s.bufSize));
    LogFlag("ADD Original File/Folder to Copy if Missing in Copy", d.m_add);
    LogFlag(PrintfText("UPDATE Copy File if %s in Original File", CriterionWords()[0].c_str()), d.m_update);
    LogFlag("PRUNE (DELETE) Copy File/Folder if it does NOT EXIST in Original", d.m_prune);
    if (d.m_prune) LogFlag("FORCE PRUNE", d.m_forceCut);
    LogFlag("PRUNE CHECKING WILL BE DONE", d.m_pruneChecking);
    Log(PrintfText("SEARCH DEPTH = LEVEL %d ( 0 = Shallowest, 10 = Deepest )", s.searchDepth));
    if (s.fileSizeLimitMb <= -1)
        Log("FILE SIZE LIMIT = FILE SIZE PROCESSING HAS NO LIMIT");
    else
        Log(PrintfText("FILE SIZE LIMIT = ONLY FILE SIZES THAT ARE EQUAL OR LESS THAN %d Megabytes ( MB ) WILL BE "
                       "PROCESSED.",
                       s.fileSizeLimitMb));
    if (d.m_binaryComplete) {
        LogFlag("BINARY COMPLETE on ADD in BINARY Comparison mode", d.m_add);
        LogFlag("BINARY COMPLETE on UPDATE in BINARY Comparison mode", d.m_update);
    } else {
        Log("BINARY COMPLETE on ADD or UPDATE in BINARY Comparison mode = FALSE");
    }
    LogFlag("Use Date/Time/Size Comparison ONLY", d.m_dateTimeSizeOnly);
}

void LogPhpConversion(const RunSettings& s) {
    Log(".CSV To .PHP File Conversion = TRUE");
    if (s.csvToPhpSpan > 0)
        Log(PrintfText("PHP File Span is set to %d Rows.", s.csvToPhpSpan));
    else
        Log("PHP File Span is NOT set.  No Row Limit.");
    if (s.csvToPhpColLimit > 0)
        Log(PrintfText("PHP Column Limit is set to %d Columns.  Short Number of Columns in a given Row will be "
                       "appended/padded with Blank Fields.",
                       s.csvToPhpColLimit));
    else
        Log("PHP Column Limit is NOT set.  No Column Limit.");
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
    if (s.emlMaxDigits > -1)
        Log(PrintfText(".EML To .CSV Maximum Digits Limiter SET to accept up to %d Digits in Email Address.",
                       s.emlMaxDigits));
    else
        Log(".EML To .CSV Maximum Digits Limiter NOT SET.");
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
    Log(PrintfText(".CSV Maximum Column Data Value NOT including Key Field Repeats = %d", s.csvMaxColData));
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
void LogRunEndSettings(const RunSettings& s) {
    LogFlag("Auto START", s.autoStart);
    LogFlag("Auto PROTECT", s.protect);
    LogFlag("Auto END", s.endAfterRun);
    if (s.waitSeconds > 0)
        Log(PrintfText("Wait on END ( Seconds ) = %d", s.waitSeconds));
    else
        Log("NO Wait on END");
    LogFlag("RESUME Interrupted Processing", s.resume);
}

void LogLogSettings(const RunSettings& s) {
    Log(PrintfText("Log Path = %s", s.logPath.c_str()));
    Log(PrintfText("Log Wrap ( in characters ) = %d", s.logWrap));
    Log(PrintfText("Log Size ( in lines ) = %d", s.logSize));
    Log(PrintfText("Log Editor = %s", s.logEditor.c_str()));
    if (!s.logEditorCustom.empty())
        Log(PrintfText("Log Editor ( Custom - Replaces NOTEPAD ) = %s", s.logEditorCustom.c_str()));
    else
        Log("Log Editor ( Custom - Replaces NOTEPAD ) = NONE SPECIFIED");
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
    LogFlag("Empty PRUNE RECYCLE FOLDER on Program Startup", s.emptyRecycle);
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
    LogFlag("MINUTE Time Adjustment ( Plus/Minus One Minute Grace )", s.timeMinAdjust);
    LogFlag("DAYLIGHT SAVINGS TIME (DST) Adjustment ( Plus/Minus Exactly One Hour Grace )", s.timeDstAdjust);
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
    if (s.msgDisable)
        Log("MESSAGE DISABLED: THIS MODE HAS BEEN ACTIVATED TO WORK AROUND AN INCOMPATIBILITY ( CRASH ) ISSUE.");
    else
        Log("MESSAGE ENABLED: THIS MODE IS THE DEFAULT STATE FOR USE WHEN PROGRAM DOES NOT HAVE INCOMPATIBILITY ( "
            "CRASH ) ISSUES.");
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
    LogRunEndSettings(s);
    LogLogSettings(s);
    LogTimeSettings(s);
    LogLowSpaceAndMessages(s);
    return RESULT_OK;
}
