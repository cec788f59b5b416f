// The one settings-and-state record of the system, its defaults, the small
// codes held in it and the name tables that turn them into words and back.
//
// Exactly one instance exists (g_runSettings), reached everywhere through
// g_pSettings. Its values come from the defaults of ClearSettings, then the
// command line (read once at start-up), then the dialog's controls.
//
// Each default is written once: an option's in the option table
// (core/cmdline.h), those of the values that follow from the options and of
// the run state in settings.cpp. A record is made with them: a new record is
// a cleared one but for the local zone and the log ring, which ClearSettings
// sets up. A field that keeps an initialiser below is one that ClearSettings
// leaves as it stands.
//
// No lock guards the record as a whole: the user-interface thread writes the
// settings while no run thread exists. The fields that a run thread writes
// during a run and the dialog reads when it handles a notification are
// atomics (the ints) or go through SetStatusLine / StatusLine (the three
// status lines). The LogRing carries its own guards.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/ui/messages.h"

// Sizes and limits shared by the system.
constexpr int TEXT_BUFFER_SIZE = 8096;       // a text buffer: at most 8095 characters
constexpr int MAX_FILTER_ITEMS = 1000;       // items of one FilterList
constexpr int TIME_ZONE_FLAG_COUNT = 48;     // entries of TimeZoneFlags
constexpr int TIME_ZONE_OFFSET_BIAS = 23;    // entry = hour offset + 23
constexpr int ALL_TIME_ZONES_ENTRY = 47;     // the entry that the value 24 sets
constexpr int PROGRESS_VALUE_COUNT = 5;      // the dialog's five progress bars
constexpr int LOG_RING_SLOTS = 10000;        // slot 0 is never used
constexpr int LOG_RING_LAST_SLOT = 9999;     // slots 1..9999 are in use
constexpr int LOG_TEXT_LIMIT = 8003;         // PostLogText keeps at most 8002 characters
constexpr int MAX_COMMAND_LINE_LENGTH = 8094;  // start-up appends one blank
constexpr int MAX_LOG_WRAP = 8000;           // widest physical log line
constexpr int MIN_LOG_WRAP = 2;              // narrowest line that still wraps (TAB + 1); 0 turns logging off
constexpr int MIN_BUF_SIZE = 1;              // "/bufsize=" in units of 65,536 bytes:
constexpr int MAX_BUF_SIZE = 10922;          // 3 x 65,536 x 10922 still fits a signed 32-bit int
constexpr std::int64_t BYTES_PER_MEGABYTE = 1048576;

// The window messages that the worker threads post to the main dialog.
constexpr unsigned WM_STATUS_CHANGED = plat::WM_USER + 0x66;
constexpr unsigned WM_PROGRESS_CHANGED = plat::WM_USER + 0x67;
constexpr unsigned WM_RUN_FINISHED = plat::WM_USER + 0x68;
constexpr unsigned WM_SHOW_ORIGINAL_LISTING = plat::WM_USER + 0x69;
constexpr unsigned WM_SHOW_COPY_LISTING = plat::WM_USER + 0x6a;
constexpr unsigned WM_LOG_QUEUED = plat::WM_USER + 0x6b;
// Posted to the main dialog when SIGINT or SIGTERM arrived.
constexpr unsigned WM_STOP_SIGNAL = plat::WM_USER + 0x6c;
// The window that was to show a saved batch file could not be opened.
constexpr unsigned WM_FILE_NOT_SHOWN = plat::WM_USER + 0x6d;

// Small codes kept in the record (as ints).
enum LocationKind : int { LOCATION_DISK = 0, LOCATION_HTTP = 1, LOCATION_FTP = 2 };
enum LocationMode : int { MODE_FOLDER = 1, MODE_FILE = 2, MODE_PROMPT = 3 };
enum UpdateCriterion : int {
    UPDATE_DIFFERENT = 0,
    UPDATE_NEWER_DATE = 1,
    UPDATE_OLDER_DATE = 2,
    UPDATE_DIFFERENT_SIZE = 3,
    UPDATE_LARGER_SIZE = 4,
    UPDATE_SMALLER_SIZE = 5,
};
enum EditorChoice : int { EDITOR_NOTEPAD = 0, EDITOR_CONTEXT = 1, EDITOR_BEARLITA = 2 };
// 0 no help; 1 command-line help pages; 2 pages and the dialog's help texts;
// 3 the dialog's help texts only (the default).
enum HelpMode : int { HELP_NONE = 0, HELP_PAGES = 1, HELP_PAGES_AND_TEXTS = 2, HELP_TEXTS = 3 };
// logOpen: how many of the newest log files open in the editor (0 none);
// this value opens every one of them, and they stay open.
inline constexpr int LOG_OPEN_ALL = -1;

// An option's ';'-separated text and the items split from it (item 0 on);
// items after the last piece keep whatever they held.
struct FilterList {
    std::string text;
    std::array<std::string, MAX_FILTER_ITEMS> items;
};

// Entry i (0..46) stands for the whole-hour offset i - 23; entry 47 for all
// time zones. Each entry is 0 or 1.
using TimeZoneFlags = std::array<std::atomic<int>, TIME_ZONE_FLAG_COUNT>;

// The hand-off of log lines from any thread to the user-interface thread.
// Set up once by the first ClearSettings, never reset afterwards. The
// posting and reading calls live with the log.
struct LogRing {
    std::mutex writeGuard;  // held by a writer from taking a slot until its WM_LOG_QUEUED is posted
    std::mutex readGuard;   // held by the reader while it takes a slot
    int writeIndex = 0;     // slot last handed to a writer; 0 before the first
    int readIndex = 0;      // slot last taken by the reader; 0 before the first
    std::array<std::string, LOG_RING_SLOTS> slotText;
    std::array<std::int64_t, LOG_RING_SLOTS> slotTime{};
    bool initialised = false;  // set by the first ClearSettings
    // Texts posted (under writeGuard) and taken (under readGuard) since
    // start-up: with 9999 slots the two indexes are equal both when no text
    // waits and when all 9999 wait, so the counts tell the two apart.
    std::uint64_t postedCount = 0;
    std::uint64_t takenCount = 0;
    // Set at the end of the program (under writeGuard): a writer that finds
    // the ring full no longer waits for a reader.
    bool closed = false;
};

struct RunSettings {
    // Window, locations and logins
    plat::WindowHandle mainWindow = 0;
    std::string original;
    std::string copy;
    std::string usernameOrg;
    std::string passwordOrg;
    std::string usernameCopy;
    std::string passwordCopy;
    std::string modeText;
    std::string modeOrgText;
    std::string modeCopyText;
    std::string updateOptionText;
    // The status lines: a run thread writes them while the dialog reads them,
    // so across threads use SetStatusLine / StatusLine.
    std::string statusLine1;
    std::string statusLine2;
    std::string statusLine3;
    std::string manifestPath;
    std::string delimiterPath;
    std::string logPath;
    std::string logEditor;
    std::string editorCommand;
    std::string logEditorCustom;
    std::string lotStartText;
    std::string lotEndText;

    // Filter lists
    FilterList emlInclude;
    FilterList emlExclude;
    FilterList fmtFormat;
    FilterList fmtInclude;
    FilterList fmtExclude;
    FilterList folderInclude;
    FilterList folderExclude;
    FilterList fileInclude;
    FilterList fileExclude;
    FilterList itemInclude;
    FilterList itemExclude;
    // The folder-protect lists: no option sets them, nothing reads them, and
    // Save CFG's line does not hold them.
    FilterList folderProtectInclude;
    FilterList folderProtectExclude;

    // Numbers, switches and run state
    std::atomic<int> listOriginalOnly;
    std::atomic<int> listCopyOnly;
    int emlMaxLen;
    int emlMaxDigits;
    int fmtMaxWords = 0;
    int csvMaxColData;
    int csvMaxColDataTotal;
    int csvFieldCutLeft;
    int csvFieldShiftRight;
    int csvUniqueBufsize;
    std::int64_t lotStart = 0;
    std::int64_t lotEnd = 0;
    int originalKind;
    int copyKind;
    int add;
    int update;
    int prune;
    int pruneChecking;
    int binaryComplete;
    int forceCut;
    int csvToPhp;
    int csvToPhpSpan;
    int csvToPhpColLimit;
    int lotToFrq;
    int emlToCsv;
    int fmtToCsv;
    int renameFiles;
    int registerDlls;
    int subdir;
    std::atomic<int> ignoreAll;
    int dtTmSize;
    int parseOrg;
    int parseCopy;
    std::atomic<int> originalListed;
    std::atomic<int> copyListed;
    int manifestGiven;
    int trans;
    int logOpen;
    int loadDialogFromSettings;
    int autoStart;
    int protect;
    int endAfterRun;
    std::atomic<int> resume;
    std::string timeWindowText;
    int timeWindowHours;
    int timeWindowMinutes;
    std::atomic<int> timeMinAdjust;
    std::atomic<int> timeDstAdjust;
    TimeZoneFlags timeZoneFlags;
    std::atomic<int> zoneOffsetFound{0};
    std::atomic<int> prunePass{0};
    int emptyRecycle;
    int helpMode;
    int mode;
    std::atomic<int> modeOrg;
    std::atomic<int> modeCopy;
    int updateCriterion;
    int searchDepth;
    int bufSize;
    int waitSeconds;
    int logWrap;
    int logSize;
    int editorChoice;
    int logQueue;
    int allZonesValue = 0;
    // The local zone, 0 until InitTimeZoneDefaults reads it.
    int timeZoneLocal = 0;
    int localIsDst = 0;
    int dstBiasHours = 0;
    int msgDisable;
    std::array<std::atomic<int>, PROGRESS_VALUE_COUNT> progressValues;
    // 1 while a transfer watched by the progress monitor runs: the dialog
    // shows the file bar (progressValues[0]) then, and hides it after.
    std::atomic<int> fileBarShown{0};
    int lowSpaceMb;
    std::int64_t lowSpaceBytes;
    int fileSizeLimitMb;
    std::int64_t fileSizeLimitBytes;
    LogRing logRing;

    // Status line n (1 to 3) under the status lock; other numbers are ignored
    // (StatusLine gives an empty text for them).
    void SetStatusLine(int n, const std::string& text);
    std::string StatusLine(int n) const;

    // Made with the defaults.
    RunSettings();
    RunSettings(const RunSettings&) = delete;
    RunSettings& operator=(const RunSettings&) = delete;

private:
    mutable std::mutex statusGuard_;
};

// The one instance and the pointer through which the system reaches it.
extern RunSettings g_runSettings;
extern RunSettings* g_pSettings;

// Gives the record its defaults back and reads the local zone; what
// outlasts the dialog's Clear stays (the rows of OptionReset::WhenMade, the
// all-zones entry and the fields with an initialiser). The first call also
// sets up the LogRing; later calls (the dialog's Clear) leave the ring as it
// stands.
void ClearSettings(RunSettings& settings);

// Sets timeZoneLocal, localIsDst and dstBiasHours from the local zone.
void InitTimeZoneDefaults(RunSettings& settings);

// Name tables; word comparisons are exact and case-sensitive.
std::string ModeName(int mode);                       // 1 folder, 2 file, else prompt
int ModeFromName(const std::string& name);            // folder 1, file 2, else 3
std::string UpdateOptionName(int criterion);          // 0..5, else different
int UpdateOptionFromName(const std::string& name);    // exact word, else 0
std::string EditorName(int choice);                   // 0 notepad, 1 context, else bearlita
int EditorFromName(const std::string& name);          // notepad 0, context 1, else 2

// The executable that opens log and batch files: 1 "context.exe",
// 2 "bearlita.exe", else "notepad.exe"; for "notepad.exe" a non-empty
// custom path takes its place.
std::string EditorExecutable(int editorNumber, const std::string& customPath);

// 0 for an empty text, 1 for a text without a blank, 2 for a text with one
// or more blanks.
int CountWords(const std::string& text);
