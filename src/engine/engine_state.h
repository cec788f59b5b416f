// The state of one pass of the engine, shared by the engine routine and the
// phases it calls: the two sides, the side status lines, the work files, the
// FTP job template, the run buffers and open files, the per-pass and
// per-item flags, the summary codes and the walk of the listings.
//
// Everything here is written on the run thread. At most one run thread
// exists at a time, so the record needs no lock; the transfer progress
// monitor reads the work-file paths and the list buffers of the same pass.
// What the dialog reads (status lines, progress values, modes) lives in
// RunSettings with its own guards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/app_paths.h"
#include "core/results.h"
#include "core/settings.h"
#include "core/core_state.h"
#include "core/status_lines.h"
#include "core/work_files.h"
#include "platform/os/file.h"

// ---------------------------------------------------------------------------
// Results

// The outcome of a pass, posted with WM_RUN_FINISHED. The engine routine
// returns the first six; the summary codes of the item reports (-9, -38 and
// -30 to -322 in the compare pass, -40 to -49 in the prune pass) replace
// them at the end of the pass (run_threads.h). RUN_ONLY_MISSING: items were
// reported while neither "/add" nor "/update" is on, and each of them was
// missing from the COPY; a code of its own, so that it is never taken for
// a served list-only request, after which no prune pass follows.
using RunResult = int;
inline constexpr RunResult RUN_OK = RESULT_OK;
inline constexpr RunResult RUN_LINE_TOO_LONG = RESULT_FAILED;  // a listing line did not fit the entry buffer
inline constexpr RunResult RUN_NO_MANIFEST_MATCH = -5;         // only as the compare summary code
inline constexpr RunResult RUN_FATAL = RESULT_FATAL;
inline constexpr RunResult RUN_STOPPED = RESULT_STOPPED;       // StopFlag, or a location refused
inline constexpr RunResult RUN_LIST_ONLY = RESULT_LIST_ONLY;   // a list-only request was served
inline constexpr RunResult RUN_ONLY_MISSING = -9;       // only as the compare summary code: see above

// What a phase of the item loop tells the loop: go on with the item, or
// leave it and take the next line. A negative value ends the pass with that
// RunResult (-1, -6 or -7).
inline constexpr int kItemGoOn = 0;
inline constexpr int kItemSkip = 1;

// The codes that summarise the items of a pass; reset at every set-up,
// written by the item report, read by the run threads. The compare pass's
// code is -(30 + a) with "/add" alone, -(390 + u) with "/update" alone and
// -(300 + 10 a + u) with both, where a and u are 0 (all done), 1 (errors)
// or 2 (none needed); the prune pass's is -(40 + p) alike. The codes that
// the engine picks out by name:
inline constexpr int SUMMARY_ADD_ERRORS = -31;
inline constexpr int SUMMARY_UPDATE_ERRORS = -391;
inline constexpr int SUMMARY_ITEMS_DIFFERENT = -38;  // items differ while neither "/add" nor "/update" is on
inline constexpr int SUMMARY_PRUNE_ERRORS = -41;
inline constexpr int SUMMARY_PRUNE_OFF = -49;        // the prune pass with "/prune" off

// ---------------------------------------------------------------------------
// The sides

// A location as one pass uses it.
struct PassSide {
    std::string location;  // as the settings hold it; then its folder part, absolute
    std::string host;      // the FTP host (with an optional port), or a disk location's drive letter
    std::string ftpPath;   // the location relative to the FTP login folder, "/" separators
    std::string user;
    std::string password;
    int kind = LOCATION_DISK;  // LocationKind
    int mode = MODE_PROMPT;    // LocationMode
};

// The side status lines sourceStatusLine and targetStatusLine: core/status_lines.h.

// The upper-case item words of the ORIGINAL's mode: "FOLDER" and "FOLDERS",
// or "FILE" and "FILES" when modeOrg is file. They are the words that the
// dialog's current item words follow; the run thread takes them from the
// atomic modeOrg, so it never reads a text while the dialog assigns it.
std::string ItemWordUpper(const RunSettings& settings, bool plural);

// The kind of the current item, for the report texts: "FILE"/"FILES" at the
// start of a pass and of every line, "FOLDER"/"FOLDERS" for a folder entry.
struct ItemKindWordPair {
    std::string singular = "FILE";
    std::string plural = "FILES";
};

// ---------------------------------------------------------------------------
// Work files, FTP job template

// The work files of a pass (WorkFilePaths, g_workFiles): core/work_files.h.

// What the item actions and the engine build their FTP jobs from.
struct FtpJobTemplateRecord {
    int direction = 1;  // 1: the FTP site is the SourceSide, 0: the TargetSide
    std::string outputFile;
    std::string site;
    std::string remoteFolder;
    std::string localFolder;
    int action = 0;   // FtpAction
    int action2 = 0;  // FtpAction; the template's jobs have no second command
    std::string object;
    std::string object2;
};

// ---------------------------------------------------------------------------
// Run buffers and the pass's open files

// The thirteen heap buffers of a pass, in the order of allocation and release.
enum RunBufferIndex : int {
    kSourceListBuffer = 0,     // the SourceSide listing as read
    kFtpTranscriptBuffer,      // an FTP transcript being converted
    kFtpConvertedBuffer,       // the converted dir-layout listing being built
    kTargetListBuffer,         // the TargetSide listing as read
    kPairInputBuffer,          // file-pair routine: ORIGINAL chunk / text to convert
    kPairOutputBuffer,         // file-pair routine: COPY chunk / converted text
    kPairSpanBuffer,           // file-pair routine: one PHP span file
    kManifestRawBuffer,        // manifest builder: the raw manifest
    kManifestBuildBuffer,      // manifest builder: the list being built
    kManifestSortedBuffer,     // the sorted manifest list as read
    kManifestSearchBuffer,     // its upper-cased copy
    kDelimiterBuffer,          // the delimiter file
    kTranslationLineBuffer,    // one line of the translation list
    kRunBufferCount
};
inline constexpr std::size_t kDelimiterBufferSize = 1048576;
inline constexpr std::size_t kTranslationLineBufferSize = 512;
inline constexpr std::int64_t kReadBufferUnit = 65536;  // "/bufsize=" counts in these

class RunBuffer {
public:
    bool Held() const { return data_ != nullptr; }
    // Writable access: from now on the buffer may hold more than zeros.
    char* Data() {
        untouched_ = false;
        return data_.get();
    }
    const char* Data() const { return data_.get(); }
    std::size_t Size() const { return size_; }
    // Allocates size bytes; throws std::bad_alloc. The bytes are fresh zero
    // pages that nothing writes, so a buffer costs memory only where it is
    // used.
    void Allocate(std::size_t size);
    // Sets every byte to 0 at the cost of the part that was written (its
    // pages are given back); a buffer nobody has written since its
    // allocation or its last Zero is left as it is.
    void Zero();
    void Release();

private:
    struct FreeBytes {
        std::size_t size;  // of the mapping
        void operator()(char* p) const;
    };
    std::unique_ptr<char[], FreeBytes> data_;
    std::size_t size_ = 0;
    bool untouched_ = false;  // every byte is still 0
};

// The file objects of a pass that stay open until FreeRunBuffers closes
// them, in the order in which it closes them.
struct PassFileSlots {
    // the walk: listings, sorted manifest list, translation list
    std::unique_ptr<plat::File> sourceList;
    std::unique_ptr<plat::File> targetList;
    std::unique_ptr<plat::File> manifestLost;
    std::unique_ptr<plat::File> translationList;
    std::unique_ptr<plat::File> sortedManifest;
    // the file-pair routine
    std::unique_ptr<plat::File> pairOriginal;
    std::unique_ptr<plat::File> pairCopy;
    std::unique_ptr<plat::File> pairSpan;
    // the FTP listing conversion
    std::unique_ptr<plat::File> ftpTranscript;
    std::unique_ptr<plat::File> ftpListFile;
    // the manifest builder
    std::unique_ptr<plat::File> rawManifest;
    std::unique_ptr<plat::File> delimiterFile;
    std::unique_ptr<plat::File> unsortedManifest;
};
// Closes (ignoring errors) and destroys every open file, in the order above.
void CloseAllPassFiles();

// ---------------------------------------------------------------------------
// Filters (the pass's lower-case copies of the six item filter lists)

enum PassFilterIndex : int {
    kFolderIncludeFilter = 0,
    kFolderExcludeFilter,
    kFileIncludeFilter,
    kFileExcludeFilter,
    kItemIncludeFilter,
    kItemExcludeFilter,
    kPassFilterCount
};
struct PassFilter {
    std::string filterText;                                // the list's text in lower case
    std::array<std::string, MAX_FILTER_ITEMS> filterItems;  // its items up to the first empty one
};

// ---------------------------------------------------------------------------
// Flags of the run and of the current item

// Local 1970-01-01 00:00:00 in seconds (the pass's NoDateValue), from the
// local zone.
std::int64_t LocalEpochSeconds();

// Set to 0 at the start of every pass, never cleared during it.
struct RunOutcomeFlagSet {
    int runAddError = 0;
    int runUpdateError = 0;
    int runPruneError = 0;
    int runAddDone = 0;
    int runUpdateDone = 0;
    int runPruneDone = 0;
};

// Set to 0 at the start of every pass and for every item.
struct ItemOutcomeFlagSet {
    int itemUpdated = 0;
    int itemUpdateUnlocked = 0;
    int itemUpdateSkipped = 0;
    int itemUpdateError = 0;
    int itemAdded = 0;
    int itemFolderCreated = 0;
    int itemAddSkipped = 0;
    int itemAddError = 0;
    int itemPruned = 0;
    int itemPruneUnlocked = 0;
    int itemFolderPruned = 0;
    int itemPruneSkipped = 0;
    int itemPruneError = 0;
    int itemConverted = 0;
};

// The conversion kinds of the current item; cleared for every item.
struct ItemConvertFlagSet {
    int csv = 0;
    int lot = 0;
    int eml = 0;
    int fmt = 0;
};

// What the search tells the decisions and the report; cleared for every item.
struct ItemSearchFlagSet {
    int keyFound = 0;
    int matched = 0;
    int reportNeeded = 0;
    int notFound = 0;
    int pruneCandidate = 0;
};

// The filter verdicts of the current item; cleared at the top of every line.
struct ItemSkipFlagSet {
    int folderSkip = 0;
    int fileSkip = 0;
    int itemSkip = 0;
};

// The COPY folders that ADD created in this pass.
inline constexpr int kAddCriteriaFolderSlots = 20000;
inline constexpr const char* kAddFolderEmptyMarker = "*****ADD!FOLDER!EMPTY*****";
struct AddCriteriaFolderRecord {
    std::array<std::string, kAddCriteriaFolderSlots> entries;
    int addFolderTop = -1;
    int addFolderCursor = -1;
    int addFolderHit = -1;
    int currentAddFolder = -1;
};

// ---------------------------------------------------------------------------
// The walk of the listings

struct WalkState {
    std::size_t sourceLength = 0;  // bytes of the SourceSide listing read
    std::size_t targetLength = 0;  // bytes of the TargetSide listing read
    std::string sourceRoot;        // the SourceSide folder with a final "\"
    std::string sourceRootUpper;
    std::string targetRoot;
    std::string targetRootUpper;
    std::size_t readPosition = 0;  // bytes of the SourceSide listing consumed
    std::int64_t crTally = 0;      // CR characters consumed so far
    std::int64_t rowTally = 1;     // grows by crTally at every line
    std::string currentFolder;     // of the latest folder header, with a final "\"
    std::int64_t targetDriveTotal = -1;   // total bytes of targetRoot's drive
    std::int64_t recycleDriveTotal = -1;  // total bytes of the recycle folder's drive
    // An ADD of this pass made the TargetSide folder itself (a file-mode
    // COPY whose folder was not there when it was listed).
    bool targetRootMade = false;
};

// ---------------------------------------------------------------------------
// The record of the pass

// Every piece of the engine's pass state in one record, one instance
// (g_engineState), so that it is renewed as a whole (ResetEngineState). The
// set-up of every pass gives its members their values one by one
// (ResetPassState), since some of them carry over from the compare pass into
// the prune pass. The code reaches the members through the names below.
struct EngineState {
    // The summary codes of the item reports (see above), and
    // " ...PRIOR TO PRUNE CHECKING..." while prune checking is on, else empty.
    int CompareSummaryCode = 0;
    int PruneSummaryCode = 0;
    std::string SummarySuffix;

    // The walked side (ORIGINAL in the compare pass, COPY in the prune pass)
    // and the searched side.
    PassSide SourceSide;
    PassSide TargetSide;
    // The list-only request that this pass serves.
    int listOnlyOriginal = 0;
    int listOnlyCopy = 0;
    ItemKindWordPair ItemKindWords;

    FtpJobTemplateRecord FtpJobTemplate;

    std::array<RunBuffer, kRunBufferCount> RunBuffers;
    // bufSize x 65,536; set at every set-up. ListBufferSize, three times
    // that: core/work_files.h.
    int ReadBufferSize = 0;
    PassFileSlots passFiles;

    std::array<PassFilter, kPassFilterCount> passFilters;

    // Local 1970-01-01 00:00:00 in seconds: the time of an unreadable listing
    // date, left out of the time comparison. Set at the start of every pass.
    std::int64_t NoDateValue = 0;
    RunOutcomeFlagSet RunOutcomeFlags;
    ItemOutcomeFlagSet ItemOutcomeFlags;
    ItemConvertFlagSet ItemConvertFlags;
    ItemSearchFlagSet itemSearchFlags;
    ItemSkipFlagSet itemSkipFlags;
    // Free bytes that the item actions plan their copies against; set before
    // every item from the free space of the TargetSide root's drive and of
    // the recycle folder's drive (-1 when it cannot be known).
    std::int64_t copySpaceBudget = -1;
    std::int64_t recycleSpaceBudget = -1;
    AddCriteriaFolderRecord AddCriteriaFolderTable;

    WalkState walk;

    // The folder that the item actions made sure of last (engine/actions.h).
    std::string lastCreatedFolder;
    // Where the scan of the TargetSide listing stood at the latest item
    // report (engine/item_report.h).
    std::size_t targetScanPosition = 0;
    // The manifest's entries, those the walk met, and whether it met any
    // (engine/manifest.h).
    int manifestTotal = 0;
    int manifestHits = 0;
    int manifestHitSeen = 0;
    // The resume of a run: on, the resume file read, the item to resume at
    // (engine/resume.h).
    int resumeActive = 0;
    int resumeRead = 0;
    std::string resumeItem;
};
extern EngineState g_engineState;

inline int& CompareSummaryCode = g_engineState.CompareSummaryCode;
inline int& PruneSummaryCode = g_engineState.PruneSummaryCode;
inline std::string& SummarySuffix = g_engineState.SummarySuffix;
inline PassSide& SourceSide = g_engineState.SourceSide;
inline PassSide& TargetSide = g_engineState.TargetSide;
inline int& listOnlyOriginal = g_engineState.listOnlyOriginal;
inline int& listOnlyCopy = g_engineState.listOnlyCopy;
inline ItemKindWordPair& ItemKindWords = g_engineState.ItemKindWords;
inline FtpJobTemplateRecord& FtpJobTemplate = g_engineState.FtpJobTemplate;
inline std::array<RunBuffer, kRunBufferCount>& RunBuffers = g_engineState.RunBuffers;
inline int& ReadBufferSize = g_engineState.ReadBufferSize;
inline PassFileSlots& g_passFiles = g_engineState.passFiles;
inline std::array<PassFilter, kPassFilterCount>& g_passFilters = g_engineState.passFilters;
inline std::int64_t& NoDateValue = g_engineState.NoDateValue;
inline RunOutcomeFlagSet& RunOutcomeFlags = g_engineState.RunOutcomeFlags;
inline ItemOutcomeFlagSet& ItemOutcomeFlags = g_engineState.ItemOutcomeFlags;
inline ItemConvertFlagSet& ItemConvertFlags = g_engineState.ItemConvertFlags;
inline ItemSearchFlagSet& g_itemSearchFlags = g_engineState.itemSearchFlags;
inline ItemSkipFlagSet& g_itemSkipFlags = g_engineState.itemSkipFlags;
inline std::int64_t& copySpaceBudget = g_engineState.copySpaceBudget;
inline std::int64_t& recycleSpaceBudget = g_engineState.recycleSpaceBudget;
inline AddCriteriaFolderRecord& AddCriteriaFolderTable = g_engineState.AddCriteriaFolderTable;
inline WalkState& g_walk = g_engineState.walk;
inline std::string& lastCreatedFolder = g_engineState.lastCreatedFolder;
inline std::size_t& g_targetScanPosition = g_engineState.targetScanPosition;
inline int& manifestTotal = g_engineState.manifestTotal;
inline int& manifestHits = g_engineState.manifestHits;
inline int& manifestHitSeen = g_engineState.manifestHitSeen;
inline int& resumeActive = g_engineState.resumeActive;
inline int& resumeRead = g_engineState.resumeRead;
inline std::string& resumeItem = g_engineState.resumeItem;

// Gives the whole record its start values: the pass's open files are closed
// first in their own order and the run buffers released, then the record is
// built anew. For a process that begins afresh (the tests between cases);
// no pass may be running.
void ResetEngineState();

// The run thread's parameter, g_ppSettings: core/work_files.h.
// The full path of the resume file, g_resumeFile: core/app_paths.h.
