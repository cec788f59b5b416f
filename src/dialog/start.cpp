// Start: the checks of the two locations, the transfer of the controls into
// the settings, the settings dump and the start of the compare pass.
#include <cctype>
#include <string>
#include <tuple>

#include "core/app_paths.h"
#include "core/log_ring.h"
#include "core/log_writer.h"
#include "core/printf_text.h"
#include "core/recycle.h"
#include "core/settings.h"
#include "core/text_helpers.h"
#include "dialog/dialog_globals.h"
#include "dialog/item_words.h"
#include "dialog/locations.h"
#include "dialog/tarvenholm_dlg.h"
#include "engine/run_threads.h"
#include "engine/time_compare.h"
#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/ui/ui.h"

RunThreadProc ComparePassProc();

namespace {

constexpr const char* kUserErrorText = "USER *ERROR*: Processing Aborted!  Please correct error and Restart.";

// True when the Linux path `inner` lies below the folder `outer`.
bool LiesInside(const std::string& inner, const std::string& outer) {
    if (outer == "/") return inner.size() > 1 && inner.front() == '/';
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

std::string Part(const std::string& text, std::size_t from, std::size_t count) {
    return from < text.size() ? text.substr(from, count) : std::string();
}

std::string LastTwo(const std::string& text) { return text.size() > 2 ? text.substr(text.size() - 2) : text; }

void Log(const std::string& text) { PostLogMessage(text); }

void LogFlag(const std::string& label, int value) { Log(label + (value != 0 ? " = TRUE" : " = FALSE")); }

// A list "Contains" block: its items up to the first empty one, or the "not used" line.
void LogFilterList(const FilterList& list, const char* notUsed, const char* contains, const char* itemFormat) {
    if (list.text.empty()) {
        Log(notUsed);
        return;
    }
    Log(contains);
    for (const std::string& item : list.items) {
        if (item.empty()) break;
        Log(PrintfText(itemFormat, item.c_str()));
    }
}

void Box(const std::string& text) { plat::MessageBox(text, plat::MbButtons::Ok); }

// Takes the lock of the log folder for the run; when another run holds it
// (or it cannot be had), the refusal is logged and shown, naming the folder.
// In a log folder that other users share (sticky, as /tmp is), another
// user's lock file, work files or recycle folder stay where this user's
// would be: the run is refused, and the refusal names the file and its
// user.
bool TakeLogFolderLock(std::string& refusal) {
    plat::FileException error;
    const int taken = g_logFolderLock.Take(g_logFolder, kRunLockFileName, &error);
    const plat::OtherUsersItem other = plat::FindOtherUsersItem(g_logFolder, {"tarvenholm_file_", kRecycleFolderName});
    if (!other.name.empty() && other.kept) {
        g_logFolderLock.Release();
        std::string item = g_logFolder;
        if (item.empty() || item.back() != '\\') item += '\\';
        item += other.name;
        refusal = PrintfText("THE LOG FOLDER %s IS SHARED WITH OTHER USERS, AND ANOTHER USER'S FILE THERE STANDS IN "
                             "THE WAY OF THIS RUN: %s BELONGS TO THE USER %s.  CHOOSE A LOG FOLDER OF YOUR OWN.  "
                             "THIS RUN IS NOT STARTED; NOTHING WAS CHANGED.",
                             g_logFolder.c_str(), item.c_str(), other.user.c_str());
        Log(refusal);
        Box(refusal);
        return false;
    }
    if (taken == 1) return true;
    refusal = taken == 0 ? PrintfText("ANOTHER TARVENHOLM RUN IS USING THE LOG FOLDER %s.  THIS RUN IS NOT STARTED; "
                                      "NOTHING WAS CHANGED.",
                                      g_logFolder.c_str())
                         : PrintfText("*ERROR* LOCKING THE LOG FOLDER %s FOR THIS RUN: %s  THIS RUN IS NOT STARTED; "
                                      "NOTHING WAS CHANGED.",
                                      g_logFolder.c_str(), error.Description().c_str());
    Log(refusal);
    Box(refusal);
    return false;
}

}  // namespace

plat::FolderLock g_logFolderLock;

void CTarvenholmDlg::OnStart() {
    RunSettings& s = *g_pSettings;
    // A text that reached only the log so far, shown with the tail's text.
    std::string shownReason;
    m_startRefusal.clear();
    // Start disables itself before it reports the press: the press is
    // reported for the control that had the focus.
    const int pressed = Controls().Focus();

    // 1.
    if (g_validateOnly != 1) {
        EnableControl(IDC_START, false);
        SetStatusText(std::string());
    }
    // 2.
    Log("Starting TARVENHOLM Process...");

    const int error = [&]() -> int {
        // 3.
        ReadControls();
        ShowControlHelp(pressed);
        // 4.
        m_status = "Starting verification...";
        Log(m_status);
        ReadControls();
        // 5.
        TrimWhiteSpace(m_original);
        TrimWhiteSpace(m_copy);
        // 6.
        auto boxThenLog = [this](const char* text) {
            m_startRefusal = text;
            Box(text);
            Log(text);
            return -1;
        };
        // A Linux path that the drive map could not place is no location.
        auto offDrive = [this](const std::string& path, const char* field) {
            if (!RefuseOffDrivePath(path, field)) return false;
            m_startRefusal = PrintfText("%s: \"%s\" IS ON NO DRIVE OF THE DRIVE MAP.", field, path.c_str());
            return true;
        };
        if (offDrive(m_original, "ORIGINAL") || offDrive(m_copy, "COPY")) return -1;
        if (m_useManifest && (offDrive(m_manifestList, "Manifest List") ||
                              offDrive(m_delimiterFile, "Manifest Delimiter File")))
            return -1;
        auto requiredFields = [&]() -> int {
            if (m_original.empty() && s.listCopyOnly.load() == 0) return boxThenLog("ORIGINAL field is REQUIRED!\n");
            if (m_copy.empty() && s.listOriginalOnly.load() == 0) return boxThenLog("COPY field is REQUIRED!\n");
            return 0;
        };
        if (s.trans == 0) {
            // 6.1, 6.2
            if (requiredFields() != 0) return -1;
            // 6.3
            for (std::string* field : {&m_original, &m_copy}) {
                const bool driveRoot = field->size() == 3 && (*field)[1] == ':';
                if (!field->empty() && field->back() == '\\' && !driveRoot) {
                    field->pop_back();
                    PushMembers();
                }
            }
            // 6.4
            for (std::string* field : {&m_original, &m_copy}) {
                if (field->rfind("localhost", 0) != 0) continue;
                field->insert(0, "ftp://");
                PushMembers();
                const char* format =
                    field == &m_original
                        ? "When \"%s\" is specified in the ORIGINAL field,\nthe operator SHOULD ENTER the format "
                          "AS:\n\n%s%s (CASE-SENSITIVE)\n\nAUTOMATICALLY CORRECTED."
                        : "When \"%s\" is specified in the COPY field,\nthe operator SHOULD ENTER the format "
                          "AS:\n\n%s%s (CASE-SENSITIVE)\n\nAUTOMATICALLY CORRECTED.";
                g_message = PrintfText(format, "localhost", "ftp://", "localhost");
                Log(g_message);
                SetStatusText(g_message);
            }
            // 6.5 Exactly: names that differ only in case are two folders
            // here. The same folder in other spellings (a drive letter in
            // the other case, another drive that maps there) is found once
            // the locations are resolved, below.
            if (!m_original.empty() && !m_copy.empty() && m_original == m_copy)
                return boxThenLog("ORIGINAL and COPY fields SHOULD NOT be the same!\n");
        }
        // 7., 8.
        auto classify = [&](std::string& field, const char* httpText, const char* ftpText, const char* diskText) {
            const int kind = ClassifyLocation(field);
            if (kind == LOCATION_HTTP) {
                ReplaceCharInString(field, '\\', '/');
                g_message = PrintfText(httpText, "ftp://");
                Log(g_message);
                shownReason = g_message;
                m_startRefusal = g_message;
            } else if (kind == LOCATION_FTP) {
                ReplaceCharInString(field, '\\', '/');
                PushMembers();
                Log(ftpText);
            } else {
                ReplaceCharInString(field, '/', '\\');
                PushMembers();
                Log(diskText);
            }
            return kind;
        };
        s.originalKind = classify(m_original,
                                  "Original Location = HTTP SITE\nHTTP LOCATIONS ARE NOT SUPPORTED.\nPLEASE USE FTP "
                                  "FORMAT: %s AND AN FTP ADDRESS",
                                  "Original Location = FTP SITE", "Original Location = HARD DISK");
        if (s.originalKind == LOCATION_HTTP) return -1;
        s.copyKind = classify(m_copy,
                              "Copy Location = HTTP SITE\nHTTP LOCATIONS ARE NOT SUPPORTED.\nPLEASE USE FTP FORMAT: %s "
                              "AND AN FTP ADDRESS",
                              "Copy Location = FTP SITE", "Copy Location = HARD DISK");
        if (s.copyKind == LOCATION_HTTP) return -1;
        // A relative location needs a current folder on a drive.
        for (auto [kind, field, name] : {std::tuple{s.originalKind, &m_original, "ORIGINAL"},
                                         std::tuple{s.copyKind, &m_copy, "COPY"}}) {
            if (!RefuseDrivelessPath(kind, *field, name)) continue;
            m_startRefusal = PrintfText("%s: \"%s\" IS ON NO DRIVE OF THE DRIVE MAP.", name, field->c_str());
            return -1;
        }
        // 9.
        ResolveLocationPath(s.originalKind, m_original);
        ResolveLocationPath(s.copyKind, m_copy);
        // A folder on disk in one spelling only: without "." and ".." steps,
        // doubled or final separators, as the listings name it.
        auto oneSpelling = [](int kind, std::string& field) {
            if (kind == LOCATION_DISK && field.size() >= 2 && field[1] == ':') field = NormaliseFolderPath(field);
        };
        oneSpelling(s.originalKind, m_original);
        oneSpelling(s.copyKind, m_copy);
        // The resolved locations, as the drive map places them, must be two
        // separate trees: the same folder reached by two names, or one
        // location inside the other, would make the run work on its own output.
        if (s.trans == 0 && s.listOriginalOnly.load() == 0 && s.listCopyOnly.load() == 0 &&
            s.originalKind == LOCATION_DISK && s.copyKind == LOCATION_DISK && !m_original.empty() && !m_copy.empty()) {
            const auto original = plat::ToLinuxPath(m_original);
            const auto copy = plat::ToLinuxPath(m_copy);
            if (original && copy) {
                if (*original == *copy) return boxThenLog("ORIGINAL and COPY fields SHOULD NOT be the same!\n");
                if (LiesInside(*copy, *original))
                    return boxThenLog("COPY location SHOULD NOT be INSIDE the ORIGINAL location!\n");
                if (LiesInside(*original, *copy))
                    return boxThenLog("ORIGINAL location SHOULD NOT be INSIDE the COPY location!\n");
            }
        }
        // 10.
        if (requiredFields() != 0) return -1;
        // 11.
        s.original = m_original;
        s.copy = m_copy;
        Log(PrintfText("Original = %s", plat::WithoutLogin(s.original).c_str()));
        Log(PrintfText("Copy = %s", plat::WithoutLogin(s.copy).c_str()));
        // 12.
        auto logThenBox = [this](const char* text) {
            m_startRefusal = text;
            Log(text);
            Box(text);
            return -1;
        };
        if (s.originalKind != 0 && s.copyKind != 0)
            return logThenBox(
                "BOTH Original and Copy Locations CANNOT BE HTTP/FTP SITEs.\n( ONLY ONE OR THE OTHER - THE OTHER MUST "
                "BE HARD DISK. )\nPLEASE FIRST COMPARE/UPDATE TO HARD DISK.");
        // 13.
        Log(PrintfText("Mode (Default) = %s", s.modeText.c_str()));
        Log(PrintfText("Mode (Original) = %s", s.modeOrgText.c_str()));
        Log(PrintfText("Mode (Copy) = %s", s.modeCopyText.c_str()));
        // 14.
        if (s.modeOrg.load() == MODE_FOLDER && m_original.find_first_of("*?") != std::string::npos)
            return logThenBox("ORIGINAL FOLDER CANNOT CONTAIN A WILDCARD CHARACTER ( * OR ? )");
        if (s.modeCopy.load() == MODE_FOLDER && m_copy.find_first_of("*?") != std::string::npos)
            return logThenBox("COPIED FOLDER CANNOT CONTAIN A WILDCARD CHARACTER ( * OR ? )");
        // 15. The buffer size keeps the limits of "/bufsize=": the run's
        // buffers are never empty and their sizes fit an int.
        if (m_bufferSizeMb < MIN_BUF_SIZE) m_bufferSizeMb = MIN_BUF_SIZE;
        if (m_bufferSizeMb > MAX_BUF_SIZE) m_bufferSizeMb = MAX_BUF_SIZE;
        s.bufSize = m_bufferSizeMb;
        Log(PrintfText("Buffer Size ( MB ) = %d", s.bufSize));
        // 16.
        s.add = m_add;
        s.update = m_update;
        s.prune = m_prune;
        s.pruneChecking = m_pruneChecking;
        s.binaryComplete = m_binaryComplete;
        m_forceCut = 0;
        s.forceCut = 0;
        s.subdir = m_subdirectories;
        s.csvToPhp = m_csvToPhp;
        s.lotToFrq = m_lotToFrq;
        s.emlToCsv = m_emlToCsv;
        s.fmtToCsv = m_fmtToCsv;
        s.renameFiles = m_renameFiles;
        s.registerDlls = m_registerDlls;
        s.ignoreAll = m_ignoreAll;
        s.dtTmSize = m_dateTimeSizeOnly;
        s.parseOrg = m_parseOriginal;
        s.parseCopy = m_parseCopy;
        s.manifestGiven = m_useManifest;
        s.trans = m_translationFile;
        s.delimiterPath = m_delimiterFile;
        // 17.
        for (int id : m_progress) {
            Controls().SetPosition(id, 0);
            Controls().SetStep(id, 1);
        }
        for (auto& value : s.progressValues) value = 0;
        // 18.
        if (LogSettingsDump(s.originalKind, s.copyKind) != 0) return -1;
        // The content of a file on a site is never read: a comparison by
        // content with a site would find every file different.
        const bool listOnly = s.listOriginalOnly.load() != 0 || s.listCopyOnly.load() != 0;
        if (!s.dtTmSize && !listOnly && (s.originalKind == LOCATION_FTP || s.copyKind == LOCATION_FTP))
            return boxThenLog(
                "AN FTP SITE CANNOT BE COMPARED BY CONTENT.\nCOMPARE BY DATE, TIME AND SIZE (/dttmsize) WHEN THE "
                "ORIGINAL OR THE COPY IS AN FTP SITE.\n");
        // 19.
        PushMembers();
        return 0;
    }();

    // 20.
    if (g_validateOnly == 1) return;
    // One run at a time in a log folder: a second run would read the first
    // one's listings and overwrite its checkpoint and scripts.
    const int refused = error != 0 || !TakeLogFolderLock(shownReason) ? -1 : 0;
    // What the exit status tells: this run, or that Start refused it.
    BeginRunExitStatus();
    if (refused != 0) RecordRunExitStatus(EXIT_RUN_ENDED_EARLY);
    PushMembers();
    if (!s.protect) {
        EnableAllControls(0);
        Controls().SetCaption(IDC_END, "Stop");
        for (int id : {IDC_IGNORE_ALL, IDC_END, IDC_STATUS, IDC_ORIGINAL_INFO, IDC_COPY_INFO, IDC_FORCE_CUT,
                       IDC_EDITOR_BEARLITA, IDC_EDITOR_CONTEXT, IDC_EDITOR_NOTEPAD})
            EnableControl(id, true);
        const bool listOnly = s.listOriginalOnly.load() != 0 || s.listCopyOnly.load() != 0;
        EnableControl(IDC_OPEN_FILE, !listOnly);
        EnableControl(IDC_LAST_LOG, !listOnly);
        // Emptying the recycle folder now would destroy the backups that the
        // run is making.
        EnableControl(IDC_EMPTY_RECYCLE, false);
        EnableControl(IDC_SAVE_CFG, true);
    }
    if (refused == 0) {
        g_uiBusy = 1;
        StartRunThread(ComparePassProc());
        g_runActive = 1;
        UpdateLiveStatus();
        return;
    }
    Log(kUserErrorText);
    s.SetStatusLine(1, kUserErrorText);
    m_status = kUserErrorText;
    SetStatusText(shownReason.empty() ? std::string(kUserErrorText) : shownReason + "\n" + kUserErrorText);
    PushMembers();
    Controls().SetCaption(IDC_END, "End");
    if (s.protect) {
        EnableControl(IDC_START, true);
    } else {
        // As after a run: the controls follow their rules again.
        EnableAllControls(1);
        ApplyAllControlRules();
    }
    s.listOriginalOnly = 0;
    s.listCopyOnly = 0;
}

int CTarvenholmDlg::LogSettingsDump(int originalKind, int copyKind) {
    RunSettings& s = *g_pSettings;
    // 1.
    Log(PrintfText("Buffer Size ( MB ) = %d", s.bufSize));
    // 2.
    LogFlag("ADD Original File/Folder to Copy if Missing in Copy", m_add);
    // 3.
    LogFlag(PrintfText("UPDATE Copy File if %s in Original File", CriterionWords()[0].c_str()), m_update);
    // 4.
    LogFlag("PRUNE (DELETE) Copy File/Folder if it does NOT EXIST in Original", m_prune);
    if (m_prune) LogFlag("FORCE PRUNE", m_forceCut);
    // 5.
    LogFlag("PRUNE CHECKING WILL BE DONE", m_pruneChecking);
    // 6.
    Log(PrintfText("SEARCH DEPTH = LEVEL %d ( 0 = Shallowest, 10 = Deepest )", s.searchDepth));
    // 7.
    if (s.fileSizeLimitMb <= -1)
        Log("FILE SIZE LIMIT = FILE SIZE PROCESSING HAS NO LIMIT");
    else
        Log(PrintfText("FILE SIZE LIMIT = ONLY FILE SIZES THAT ARE EQUAL OR LESS THAN %d Megabytes ( MB ) WILL BE "
                       "PROCESSED.",
                       s.fileSizeLimitMb));
    // 8.
    if (m_binaryComplete) {
        LogFlag("BINARY COMPLETE on ADD in BINARY Comparison mode", m_add);
        LogFlag("BINARY COMPLETE on UPDATE in BINARY Comparison mode", m_update);
    } else {
        Log("BINARY COMPLETE on ADD or UPDATE in BINARY Comparison mode = FALSE");
    }
    // 9.
    LogFlag("Use Date/Time/Size Comparison ONLY", m_dateTimeSizeOnly);
    // 10.
    LogFlag("Subdirectories", m_subdirectories);
    if (m_subdirectories && originalKind != 0 && s.modeOrg.load() == MODE_FILE) {
        const char* text =
            "SUBDIRECTORIES ( RECURSION ) ON HTTP/FTP SITEs\nIS LIMITED TO FOLDER MODE.\n\nADJUST *ORIGINAL* TO BE "
            "*FOLDER* MODE\nOR TURN *OFF* SUBDIRECTORIES.";
        m_startRefusal = text;
        Log(text);
        Box(text);
        return -1;
    }
    if (m_subdirectories && copyKind != 0 && s.modeCopy.load() == MODE_FILE) {
        const char* text =
            "SUBDIRECTORIES ( RECURSION ) ON HTTP/FTP SITEs\nIS LIMITED TO FOLDER MODE.\n\nADJUST *COPY* TO BE "
            "*FOLDER* MODE\nOR TURN *OFF* SUBDIRECTORIES.";
        m_startRefusal = text;
        Log(text);
        Box(text);
        return -1;
    }
    // 11.
    LogFlag("Ignore All", m_ignoreAll);
    // 12.
    if (m_csvToPhp) {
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
    } else {
        Log(".CSV To .PHP File Conversion = FALSE");
    }
    // 13.
    if (m_lotToFrq) {
        Log(".LOT To .FRQ File Conversion = TRUE");
        Log(PrintfText("Conversion Start Year: %s", Part(s.lotStartText, 0, 4).c_str()));
        Log(PrintfText("Conversion Start Month: %s", Part(s.lotStartText, 4, 2).c_str()));
        Log(PrintfText("Conversion Start Day: %s", LastTwo(s.lotStartText).c_str()));
        Log(PrintfText("Conversion End Year: %s", Part(s.lotEndText, 0, 4).c_str()));
        Log(PrintfText("Conversion End Month: %s", Part(s.lotEndText, 4, 2).c_str()));
        Log(PrintfText("Conversion End Day: %s", LastTwo(s.lotEndText).c_str()));
    } else {
        Log(".LOT To .FRQ File Conversion = FALSE");
    }
    // 14.
    if (m_emlToCsv) {
        Log(".EML To .CSV File Conversion = TRUE");
        LogFilterList(s.emlInclude,
                      ".EML To .CSV Email Address INCLUDE Field IS NOT being used.  NO Explicitly Defined Email Address "
                      "Value will be selectively included.",
                      ".EML To .CSV Email Address INCLUDE Field Contains the Following Data...", ".EML Include: %s");
        LogFilterList(s.emlExclude,
                      ".EML To .CSV Email Address EXCLUDE Field IS NOT being used.  NO Explicitly Defined Email Address "
                      "Value will be selectively Excluded.",
                      ".EML To .CSV Email Address EXCLUDE Field Contains the Following Data...", ".EML Exclude: %s");
        if (s.emlMaxDigits > -1)
            Log(PrintfText(".EML To .CSV Maximum Digits Limiter SET to accept up to %d Digits in Email Address.",
                           s.emlMaxDigits));
        else
            Log(".EML To .CSV Maximum Digits Limiter NOT SET.");
    } else {
        Log(".EML To .CSV File Conversion = FALSE");
    }
    // 15.
    if (m_fmtToCsv) {
        Log(".FMT To .CSV File Conversion = TRUE");
        LogFilterList(s.fmtFormat,
                      ".FMT To .CSV Key Field FORMAT Field IS NOT being used.  NO Explicitly Defined Key Field Format "
                      "will be selectively filtered.",
                      ".FMT To .CSV Key Field FORMAT Field Contains the Following Data...", ".FMT Format: %s");
        LogFilterList(s.fmtInclude,
                      ".FMT To .CSV Key Field INCLUDE Field IS NOT being used.  NO Explicitly Defined Key Field Value "
                      "will be selectively included.",
                      ".FMT To .CSV Key Field INCLUDE Field Contains the Following Data...", ".FMT Include: %s");
        LogFilterList(s.fmtExclude,
                      ".FMT To .CSV Key Field EXCLUDE Field IS NOT being used.  NO Explicitly Defined Key Field Value "
                      "will be selectively Excluded.",
                      ".FMT To .CSV Key Field EXCLUDE Field Contains the Following Data...", ".FMT Exclude: %s");
    } else {
        Log(".FMT To .CSV File Conversion = FALSE");
    }
    // 16.
    LogFilterList(s.folderInclude,
                  "FOLDER INCLUDE Field IS NOT being used.  NO Explicitly Defined Folder Value will be selectively "
                  "included.",
                  "FOLDER INCLUDE Field Contains the Following Data...", "FOLDER Include: %s");
    LogFilterList(s.folderExclude,
                  "FOLDER EXCLUDE Field IS NOT being used.  NO Explicitly Defined Folder Value will be selectively "
                  "Excluded.",
                  "FOLDER EXCLUDE Field Contains the Following Data...", "FOLDER Exclude: %s");
    LogFilterList(s.fileInclude,
                  "FILE or FILE TYPE INCLUDE Field IS NOT being used.  NO Explicitly Defined File Value will be "
                  "selectively included.",
                  "FILE or FILE TYPE INCLUDE Field Contains the Following Data...", "FILE Include: %s");
    LogFilterList(s.fileExclude,
                  "FILE or FILE TYPE EXCLUDE Field IS NOT being used.  NO Explicitly Defined File Value will be "
                  "selectively Excluded.",
                  "FILE or FILE TYPE EXCLUDE Field Contains the Following Data...", "FILE Exclude: %s");
    LogFilterList(s.itemInclude,
                  "INDIVIDUAL ITEM INCLUDE Field IS NOT being used.  NO Explicitly Defined Individual Item Value will "
                  "be selectively included.",
                  "INDIVIDUAL ITEM INCLUDE Field Contains the Following Data...", "INDIVIDUAL ITEM Include: %s");
    LogFilterList(s.itemExclude,
                  "INDIVIDUAL ITEM EXCLUDE Field IS NOT being used.  NO Explicitly Defined Individual Item Value will "
                  "be selectively Excluded.",
                  "INDIVIDUAL ITEM EXCLUDE Field Contains the Following Data...", "INDIVIDUAL ITEM Exclude: %s");
    // 17.
    Log(PrintfText(".CSV Maximum Column Data Value NOT including Key Field Repeats = %d", s.csvMaxColData));
    // 18.
    if (s.csvUniqueBufsize > 0)
        Log(PrintfText(".CSV Unique Buffer Size SET to %d.  The last %d Unique Email Addresses found in the Input File "
                       "will be checked for Duplicates and these Duplicates will NOT be sent to the Output File.",
                       s.csvUniqueBufsize, s.csvUniqueBufsize));
    else
        Log(".CSV Unique Buffer Size NOT SET. All Duplicate Email Addresses will be sent to Output File.");
    // 19.
    LogFlag("Rename Files", m_renameFiles);
    LogFlag("Register DLLs", m_registerDlls);
    LogFlag("Force CUT ( Delete )", m_forceCut);
    LogFlag("Parse Script for Original", m_parseOriginal);
    LogFlag("Parse Script for Copy", m_parseCopy);
    // 20.
    TrimWhiteSpace(m_manifestList);
    s.manifestPath = m_manifestList;
    if (m_useManifest) {
        Log("Use Manifest = TRUE");
        Log(PrintfText("Manifest List = %s", s.manifestPath.c_str()));
        if (m_translationFile) {
            Log("Manifest List is Translation List = TRUE");
            Log("NO Delimiter File - Fixed Translation File Format");
        } else {
            Log("Manifest List is Translation List = FALSE");
            Log(PrintfText("Delimiter File = %s", m_delimiterFile.c_str()));
        }
    } else {
        Log("Use Manifest = FALSE");
    }
    // 21.
    LogFlag("Auto START", s.autoStart);
    LogFlag("Auto PROTECT", s.protect);
    LogFlag("Auto END", s.endAfterRun);
    // 22.
    if (s.waitSeconds > 0)
        Log(PrintfText("Wait on END ( Seconds ) = %d", s.waitSeconds));
    else
        Log("NO Wait on END");
    // 23.
    LogFlag("RESUME Interrupted Processing", s.resume);
    // 24.
    Log(PrintfText("Log Path = %s", s.logPath.c_str()));
    Log(PrintfText("Log Wrap ( in characters ) = %d", s.logWrap));
    Log(PrintfText("Log Size ( in lines ) = %d", s.logSize));
    Log(PrintfText("Log Editor = %s", s.logEditor.c_str()));
    // 25.
    if (!s.logEditorCustom.empty())
        Log(PrintfText("Log Editor ( Custom - Replaces NOTEPAD ) = %s", s.logEditorCustom.c_str()));
    else
        Log("Log Editor ( Custom - Replaces NOTEPAD ) = NONE SPECIFIED");
    // 26.
    if (s.logOpen == 0) {
        Log("LOGs Do NOT OPEN Automatically.");
    } else if (s.logOpen == -1) {
        Log("ALL LOGs OPEN Automatically AND STAY OPEN.");
    } else {
        Log(PrintfText("The LAST ( %d ) LOGs will OPEN Automatically AND the OLDEST will close for the NEXT LOG.",
                       s.logOpen));
        Log("ANY OPEN LOGS WILL CLOSE ON PROGRAM END.");
    }
    // 27.
    if (s.logQueue > 1) {
        Log(PrintfText("LOG QUEUE is ENABLED with QUEUE LIMIT ( in lines ) = %d", s.logQueue));
    } else {
        Log(PrintfText("LOG QUEUE is DISABLED because QUEUE LIMIT ( in lines ) = %d", s.logQueue));
        Log(PrintfText("LOG QUEUE LIMIT Value is LESS than the Minimum Multi-Threaded Queue Value of %d", 2));
        Log("USING SINGLE-THREADED LOGGING.");
    }
    // 28.
    if (g_pLog->disabled.load() != 0)
        Log("*WARNING*: AT THIS TIME - LOGGING AND PRUNING ARE *DISABLED*.  IF YOU WERE UNAWARE OF THIS, PLEASE "
            "INVESTIGATE PRUNING/LOGGING CONFIGURATION, PRUNING/LOGGING AVAILABLE SPACE, ETC.");
    else
        Log("*GOOD*: AT THIS TIME - LOGGING AND PRUNING ARE *ENABLED*.");
    // 29.
    LogFlag("Empty PRUNE RECYCLE FOLDER on Program Startup", s.emptyRecycle);
    // 30.
    if (s.timeWindowHours == 0 && s.timeWindowMinutes == 0)
        Log("TIME WINDOW Time Adjustment IS *OFF*");
    else
        Log(PrintfText("TIME WINDOW Time Adjustment IS *ON* ( Plus/Minus %d Hours and %d Minutes )", s.timeWindowHours,
                       s.timeWindowMinutes));
    // 31.
    LogFlag("MINUTE Time Adjustment ( Plus/Minus One Minute Grace )", s.timeMinAdjust);
    // 32.
    LogFlag("DAYLIGHT SAVINGS TIME (DST) Adjustment ( Plus/Minus Exactly One Hour Grace )", s.timeDstAdjust);
    // 33.
    if (s.timeZoneFlags[ALL_TIME_ZONES_ENTRY].load() != 0) {
        Log(PrintfText("TIME ZONE Adjustment for ALL TIME ZONES SIMULTANEOUSLY.  ( Any Exact Hour Offset within one "
                       "day Grace ) ( VALUE = %d )",
                       kAllZonesValue));
    } else {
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
    // 34.
    Log(PrintfText("ENVIRONMENT: TIME ZONE INFORMATION: TIME ZONE (LOCAL): %s", FormatGmtOffset(s.timeZoneLocal).c_str()));
    // 35.
    if (s.localIsDst == 0)
        Log("ENVIRONMENT: TIME ZONE INFORMATION: DAYLIGHT SAVINGS TIME IS CURRENTLY *NOT* IN *EFFECT*");
    else
        Log("ENVIRONMENT: TIME ZONE INFORMATION: DAYLIGHT SAVINGS TIME *IS* CURRENTLY IN *EFFECT*");
    // 36.
    Log(PrintfText("ENVIRONMENT: TIME ZONE INFORMATION: DAYLIGHT SAVINGS TIME (DST) BIAS VALUE (HOURS): %d",
                   s.dstBiasHours));
    // 37.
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
    // 38.
    if (s.msgDisable)
        Log("MESSAGE DISABLED: THIS MODE HAS BEEN ACTIVATED TO WORK AROUND AN INCOMPATIBILITY ( CRASH ) ISSUE.");
    else
        Log("MESSAGE ENABLED: THIS MODE IS THE DEFAULT STATE FOR USE WHEN PROGRAM DOES NOT HAVE INCOMPATIBILITY ( "
            "CRASH ) ISSUES.");
    return 0;
}
