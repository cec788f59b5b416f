// The listings of a pass: the "dir" commands (or the FTP listing runs and
// their conversion), the list-only requests, the opening and reading of
// both listings, and what the walk of the SourceSide listing (walk.cpp)
// leaves alone.
#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "core/app_paths.h"
#include "core/boxes.h"
#include "core/log_editor.h"
#include "core/log_ring.h"
#include "core/log_writer.h"
#include "core/printf_text.h"
#include "core/recycle.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/state_record.h"
#include "core/text_helpers.h"
#include "engine/actions.h"
#include "engine/case_twins.h"
#include "engine/compare_ahead.h"
#include "engine/file_pair.h"
#include "engine/dir_listing.h"
#include "engine/engine.h"
#include "engine/item_report.h"
#include "engine/listings.h"
#include "engine/manifest.h"
#include "engine/search.h"
#include "engine/walk.h"
#include "ftp/ftp_listing.h"
#include "ftp/ftp_transfer.h"
#include "platform/os/case_probe.h"
#include "platform/os/clock.h"
#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/os/lines.h"
#include "platform/os/threads.h"
#include "platform/ui/messages.h"
#include "platform/shell/shell.h"
#include "platform/ui/ui.h"

namespace {

constexpr std::size_t kTextLimit = TEXT_BUFFER_SIZE - 1;

bool Stopped() { return StopFlag.load() == 1; }

void PostProgress(const RunSettings& settings) {
    plat::PostWindowMessage(settings.mainWindow, WM_PROGRESS_CHANGED, 0, 0);
}

void PostStatus(const RunSettings& settings) { plat::PostWindowMessage(settings.mainWindow, WM_STATUS_CHANGED, 0, 0); }

void OkBox(const std::string& text) { plat::MessageBox(text, plat::MbButtons::Ok); }

bool HasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// What a listing left out (a folder that could not be read, a path too long
// for a listing line): such a place is never taken for an empty one.
struct ListingGap {
    std::string path;      // as the listing's error output names it
    std::string relative;  // below the side's root ("" for the root itself)
    bool tooLong = false;
    std::string cause;  // why the folder cannot be read, where the listing says
};
struct SideGaps {
    const char* locationName = "";  // the location listed: "ORIGINAL" or "COPY"
    std::vector<ListingGap> gaps;
    std::set<std::string> relatives;
};

// The root folder of a location as the compare pass listed it.
struct ListedRoot {
    bool known = false;
    std::uint64_t device = 0, inode = 0;
};

// The system's own folders and files as the items of one side see them:
// relative paths below the side's root at or below which everything is the
// system's, and whether the root is the log folder itself (then its work
// files and log files, by name).
struct OwnItems {
    std::vector<std::string> below;
    bool rootIsLogFolder = false;
};

// What the listings of a pass found, for the checks after them and for the
// walk, in one record that the set-up of every pass renews as a whole
// (ResetListingState). Only the roots that the compare pass listed carry
// over into its prune pass.
struct ListingState {
    // The exit code of the last "dir" command of each side in this pass.
    int sourceListExit = 0;
    int targetListExit = 0;
    SideGaps sourceGaps;
    SideGaps targetGaps;
    OwnItems sourceOwn;
    OwnItems targetOwn;
    // The ORIGINAL's names that differ only in case and that the COPY
    // cannot tell apart, found anew in every pass.
    CaseTwins caseTwins;
    // The root folders of the two locations as the compare pass listed them
    // (ORIGINAL, COPY), so that the prune pass works on the very same
    // folders.
    std::array<ListedRoot, 2> listedRoots;
};
ListingState g_listingState;

// Reads the gap lines of a dir command's error output into `gaps`; false
// when the output says anything else.
bool ReadGapLines(const std::string& errors, std::vector<ListingGap>& gaps) {
    bool onlyGaps = true;
    plat::ForEachLine(errors, [&](std::string_view line, bool) {
        line = plat::WithoutCr(line);
        if (line.empty()) return;
        plat::DirGap gap;
        if (plat::ReadDirGapLine(line, gap))
            gaps.push_back({gap.path, std::string(), gap.tooLong, gap.cause});
        else
            onlyGaps = false;
    });
    return onlyGaps;
}

// True when the relative path is a gap of the listing or lies below one.
bool AtOrBelowGap(const SideGaps& side, const std::string& relative) {
    if (side.relatives.empty()) return false;
    if (side.relatives.count(std::string())) return true;
    for (std::size_t sep = relative.find('\\'); sep != std::string::npos; sep = relative.find('\\', sep + 1))
        if (side.relatives.count(relative.substr(0, sep))) return true;
    return side.relatives.count(relative) != 0;
}

// What one listing step works with.
struct ListingSide {
    bool source;
    PassSide& side;
    const PassSide& other;
    bool otherCut;  // the other side's file-mode location was already cut back to its folder
    const std::string& listFile;
    const std::string& transcript;
    const char* roleName;      // "ORIGINAL" for the SourceSide, "COPY" for the TargetSide, as the texts say
    const char* locationName;  // the location that is listed: "ORIGINAL" or "COPY"
};

// True when the location names something that a listing should show: a
// folder that "cd" enters, or (in file mode, without a wildcard) an item
// that is there. A failed listing of such a location is an error, not an
// empty listing.
bool LocationListable(const PassSide& side) {
    if (side.mode == MODE_FILE) return !HasWildcard(side.location) && plat::GetFileStatus(side.location).exists;
    return FolderExists(side.location);
}

const char* DirCommandFormat(const RunSettings& settings, bool source) {
    if (settings.subdir) return "dir \"%s\" /o:n /s > \"%s\"";
    return source ? "dir \"%s\" /o:n >\t\"%s\"" : "dir \"%s\" /o:n > \"%s\"";
}

// The COPY's listing of a pass between two local folders, made on a thread
// of its own while the ORIGINAL is listed. It goes to a work file of its
// own beside the COPY's listing file and takes that file's place only at
// the COPY's step; what the command said on its error output waits for
// that step too. A pass that ends before (a failed ORIGINAL listing, a
// stop) leaves the COPY's listing file as it was, and removes its own.
class EarlyCopyListing {
public:
    EarlyCopyListing() = default;
    EarlyCopyListing(const EarlyCopyListing&) = delete;
    EarlyCopyListing& operator=(const EarlyCopyListing&) = delete;
    ~EarlyCopyListing() {
        Wait();
        if (!temporary_.empty()) plat::DeleteFileAt(temporary_);
    }

    void Start(const RunSettings& settings, const std::string& location, const std::string& listFile) {
        const std::string temporary = plat::TemporaryPathBeside(listFile);
        if (!QuotableInCommand(location) || !QuotableInCommand(temporary)) return;
        const std::string line = PrintfText(DirCommandFormat(settings, false), location.c_str(), temporary.c_str());
        // A listing made meanwhile must not take the address space that the
        // ORIGINAL's listing needs.
        if (!plat::RoomForHelperThread()) return;
        try {
            thread_ = std::thread([this, line] {
                plat::ErrorOutputCapture errors;
                try {
                    exitCode_ = RunShellCommand(line);
                } catch (...) {
                    ran_ = false;
                }
                errors_ = errors.Text();
            });
        } catch (const std::exception&) {
            return;
        }
        temporary_ = temporary;
    }

    // At the COPY's step: true when the listing was made without a word on
    // its error output and its file now stands in the place of the listing
    // file; exitCode and errors are the command's. False leaves the listing
    // to be made there and then: a listing made early that met any trouble
    // (a folder it could not read, memory that two listings at once did not
    // find) is made again at its step, alone, as it would have been.
    bool PutInPlace(const std::string& listFile, int& exitCode, std::string& errors) {
        if (temporary_.empty()) return false;
        Wait();
        const bool clean = ran_ && exitCode_ == 0 && errors_.empty();
        const bool placed = clean && plat::PutWorkFileInPlace(temporary_, listFile);
        if (!placed) {
            plat::DeleteFileAt(temporary_);
        } else {
            exitCode = exitCode_;
            errors = std::move(errors_);
        }
        temporary_.clear();
        return placed;
    }

private:
    void Wait() {
        if (thread_.joinable()) thread_.join();
    }

    std::thread thread_;
    std::string temporary_;
    int exitCode_ = 0;
    bool ran_ = true;
    std::string errors_;
};

// A disk listing: the work file goes first, so that nothing of an earlier
// pass can be read as this listing, then the command runs (or the
// listing made early takes the file's place) and its exit code is looked
// at.
int RunDirCommand(RunSettings& settings, const ListingSide& ls, int& exitCode, EarlyCopyListing* early) {
    plat::DeleteFileAt(ls.listFile);
    std::vector<ListingGap> gaps;
    bool onlyGaps = false;
    {
        std::string earlyErrors;
        const bool madeEarly = early && early->PutInPlace(ls.listFile, exitCode, earlyErrors);
        plat::ErrorOutputCapture errors;
        if (!madeEarly) {
            if (QuotableInCommand(ls.side.location) && QuotableInCommand(ls.listFile))
                exitCode = RunShellCommand(PrintfText(DirCommandFormat(settings, ls.source),
                                                      ls.side.location.c_str(), ls.listFile.c_str()));
            else
                exitCode = kRefusedCommand;
        }
        const std::string& said = madeEarly ? earlyErrors : errors.Text();
        onlyGaps = ReadGapLines(said, gaps) && !gaps.empty();
        // Whatever else the command said goes into the log, as the words
        // of every other command do: a COPY file not there yet ("File Not
        // Found") is no trouble of the run, and a run that went well writes
        // nothing to standard error.
        if (!onlyGaps) LogCommandErrorOutput(said);
    }
    // A listing with gaps is used, its gaps known: nothing below them is
    // taken as absent.
    if (exitCode != 0 && onlyGaps) {
        (ls.source ? g_listingState.sourceGaps : g_listingState.targetGaps).gaps = std::move(gaps);
        return 0;
    }
    if (exitCode == 0 || !LocationListable(ls.side)) return 0;
    const std::string text =
        PrintfText("*ERROR* IN CREATING DIRECTORY LISTING FOR *%s*: %s ( EXIT CODE %d )\nEXITING...", ls.locationName,
                   ls.side.location.c_str(), exitCode);
    Report(settings, text);
    OkBox(text);
    return RUN_FATAL;
}

// An FTP listing: the FTP client's run of "dir" (or "dir -R") of the side's
// folder, or of the file's folder in file mode, into the side's transcript.
int RunFtpListing(RunSettings& settings, const ListingSide& ls) {
    const PassSide& side = ls.side;
    const bool fileMode = side.mode == MODE_FILE;
    FtpJob job;
    job.settings = &settings;
    job.direction = ls.source ? 1 : 0;
    job.scriptFile = g_workFiles.ftpBatch;
    job.outputFile = ls.transcript;
    job.site = side.host;

    std::string parent = side.ftpPath;
    GetParentPath(parent, 1);
    ToFtpRelativePath(parent);
    job.remoteFolder = (ls.source && settings.subdir) || !fileMode ? side.ftpPath : parent;

    job.localFolder = ls.other.location;
    if (ls.other.mode == MODE_FILE && !ls.otherCut) GetParentPath(job.localFolder, 0);

    job.action = settings.subdir ? FTP_DIR_RECURSIVE : FTP_DIR;
    if (fileMode && !(ls.source && settings.subdir)) {
        std::string name;
        if (TextAfterLastString(name, side.ftpPath, parent) == COPY_NO_ROOM) {
            if (!ls.source) {
                sourceStatusLine.Clear(settings);
                targetStatusLine.Clear(settings);
            }
            const std::string text =
                PrintfText("Parsing *ERROR* in Creating Relative FTP Path for %s!: %s, %s", ls.roleName,
                           side.ftpPath.c_str(), parent.c_str());
            Report(settings, text);
            OkBox(text);
            return RUN_FATAL;
        }
        ToFtpRelativePath(name);
        StripDotSlash(name);
        job.object = name;
    }
    job.size = 0;
    job.action2 = FTP_NO_ACTION;
    job.resetFlags = 1;

    // Nothing of an earlier pass may stand in for this listing.
    plat::DeleteFileAt(ls.listFile);
    plat::DeleteFileAt(ls.transcript);
    if (RunFtpTransfer(job) != RESULT_OK) {
        const std::string text =
            PrintfText("*ERROR* IN CREATING FTP DIRECTORY SCRIPT FOR *%s*!\nEXITING...", ls.roleName);
        Report(settings, text);
        OkBox(text);
        return RUN_FATAL;
    }
    return 0;
}

// One side's listing: made, its root texts set, an FTP listing converted to
// the dir layout, and a list-only request served.
int ListSide(RunSettings& settings, const ListingSide& ls, EarlyCopyListing* early = nullptr) {
    PassSide& side = ls.side;
    if (ls.source)
        ReportClearingSides(settings, "Listing Original Files...");
    else
        Report(settings, "Listing Copied Files...");
    if (side.kind == LOCATION_DISK) {
        int& exitCode = ls.source ? g_listingState.sourceListExit : g_listingState.targetListExit;
        const int r = RunDirCommand(settings, ls, exitCode, early);
        if (r != 0) return r;
    } else {
        if (Stopped()) return RUN_STOPPED;
        const int r = RunFtpListing(settings, ls);
        if (r != 0) return r;
    }
    // Listed. The root of the relative paths: the location's folder (a
    // file-mode location's parent) with a final "\", and in upper case; the
    // listing's gaps are known by their place below it.
    (ls.source ? settings.originalListed : settings.copyListed) = 1;
    if (side.mode == MODE_FILE) GetParentPath(side.location, 0);
    std::string root = side.location;
    if (root.empty() || root.back() != '\\') root += '\\';
    std::string upper = root;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    (ls.source ? g_walk.sourceRoot : g_walk.targetRoot) = root;
    (ls.source ? g_walk.sourceRootUpper : g_walk.targetRootUpper) = upper;
    SideGaps& gaps = ls.source ? g_listingState.sourceGaps : g_listingState.targetGaps;
    gaps.locationName = ls.locationName;
    for (ListingGap& gap : gaps.gaps) {
        if (!TextAfterRoot(gap.path, root, gap.relative)) gap.relative = gap.path + "\\" == root ? "" : gap.path;
        gaps.relatives.insert(gap.relative);
    }
    if (side.kind != LOCATION_DISK) {
        const int r = ConvertFtpListing(&settings, ls.source ? 1 : 0, side.location, ls.transcript, ls.listFile);
        if (r == RESULT_STOPPED) return RUN_STOPPED;
        if (r != RESULT_OK) {
            Report(settings,
                   PrintfText("*ERROR* IN CONVERTING FTP DIRECTORY SCRIPT FOR *%s*!\nEXITING...", ls.roleName));
            return RUN_FATAL;
        }
    }
    // A list-only request ends the pass here, its listing shown.
    const bool listOnly = ls.source ? listOnlyOriginal != 0 : listOnlyCopy != 0;
    if (listOnly) {
        Report(settings, PrintfText("DISPLAYING DIRECTORY LISTING FOR *%s*", ls.roleName));
        AppendFileToLog(ls.listFile);
        plat::PostWindowMessage(settings.mainWindow, ls.source ? WM_SHOW_ORIGINAL_LISTING : WM_SHOW_COPY_LISTING, 0,
                                0);
        return RUN_LIST_ONLY;
    }
    if (Stopped()) return RUN_STOPPED;
    return 0;
}

// The folder of a local side that its listing starts from.
std::string RootFolderOf(const PassSide& side) {
    std::string folder = side.location;
    if (side.mode == MODE_FILE) GetParentPath(folder, 0);
    if (folder.size() == 2 && folder[1] == ':') folder += '\\';
    return folder;
}

// After the listings of a pass: the compare pass notes which folders it
// listed; the prune pass (ORIGINAL and COPY swapped) prunes nothing when a
// location is another folder now (a disk unmounted leaves its empty mount
// point, a folder renamed away and another put in its place).
int CheckListedRoots(RunSettings& settings, bool prunePass) {
    const PassSide* original = prunePass ? &TargetSide : &SourceSide;
    const PassSide* copy = prunePass ? &SourceSide : &TargetSide;
    const PassSide* sides[2] = {original, copy};
    for (int k = 0; k < 2; ++k) {
        if (sides[k]->kind != LOCATION_DISK) {
            if (!prunePass) g_listingState.listedRoots[k] = ListedRoot();
            continue;
        }
        const plat::FileStatus now = plat::GetLocationStatus(RootFolderOf(*sides[k]));
        if (!prunePass) {
            g_listingState.listedRoots[k] = ListedRoot{now.exists && now.isFolder, now.device, now.inode};
            continue;
        }
        const ListedRoot& listed = g_listingState.listedRoots[k];
        if (!listed.known || (now.exists && now.isFolder && now.device == listed.device && now.inode == listed.inode))
            continue;
        const std::string text = PrintfText(
            "*ERROR*: %s LOCATION %s IS NO LONGER THE FOLDER THAT THE COMPARE PASS LISTED (REPLACED OR UNMOUNTED) - "
            "NOTHING IS PRUNED.\nEXITING...",
            k == 0 ? "ORIGINAL" : "COPY", sides[k]->location.c_str());
        ReportClearingSides(settings, text);
        OkBox(text);
        return RUN_FATAL;
    }
    return 0;
}

// The prune pass searches the ORIGINAL (its TargetSide): an ORIGINAL that
// vanished (an unmounted drive, a renamed folder) lists nothing, and every
// COPY item would then be pruned. Its root must still be there, and a folder
// must have been listed without error.
int CheckPruneOriginal(RunSettings& settings) {
    if (TargetSide.kind != LOCATION_DISK) return 0;
    std::string root = g_walk.targetRoot;
    if (root.size() > 3) SetTrailingBackslash(root, 1);
    const bool listed = g_listingState.targetListExit == 0 || !g_listingState.targetGaps.gaps.empty() ||
                        TargetSide.mode == MODE_FILE;
    if (listed && FolderExists(root)) return 0;
    const std::string text =
        PrintfText("*ERROR*: ORIGINAL %s NOT FOUND: %s - NOTHING IS PRUNED.\nEXITING...",
                   ItemWordUpper(settings, false).c_str(), TargetSide.location.c_str());
    ReportClearingSides(settings, text);
    OkBox(text);
    return RUN_FATAL;
}

// A report of a file error: the text, " --- " and the system's description,
// at most 8095 characters.
std::string WithDescription(const std::string& text, const plat::FileException& e) {
    return (text + " --- " + e.Description()).substr(0, kTextLimit);
}

int OpenWorkFiles(RunSettings& settings) {
    const char* text = "ERROR opening folder lists!";
    try {
        // The listings are read only when they are the files this run wrote.
        constexpr unsigned kRead = plat::File::modeRead | plat::File::shareDenyNone | plat::File::ownWorkFile;
        constexpr unsigned kCreate =
            plat::File::modeCreate | plat::File::modeReadWrite | plat::File::shareDenyNone | plat::File::createFresh;
        g_passFiles.sourceList = std::make_unique<plat::File>(g_workFiles.listOrg, kRead);
        g_passFiles.targetList = std::make_unique<plat::File>(g_workFiles.listCopy, kRead);
        g_passFiles.manifestLost = std::make_unique<plat::File>(g_workFiles.manifestLost, kCreate);
        g_passFiles.translationList = std::make_unique<plat::File>(g_workFiles.translationList, kCreate);
        return 0;
    } catch (const plat::FileException& e) {
        sourceStatusLine.Clear(settings);
        targetStatusLine.Clear(settings);
        settings.SetStatusLine(1, text);
        PostLogMessage(WithDescription(text, e));
        PostStatus(settings);
    } catch (const std::exception& e) {
        sourceStatusLine.Clear(settings);
        targetStatusLine.Clear(settings);
        settings.SetStatusLine(1, text);
        PostLogMessage((std::string(text) + " --- " + ExceptionCause(e)).substr(0, kTextLimit));
        PostStatus(settings);
    }
    return RUN_FATAL;
}

// What ReadListing gives for a listing that fills its buffer.
constexpr std::int64_t kListingOverrun = -1;

// Reads a listing whole into its buffer: the count, or kListingOverrun when
// it fills the buffer (the listing is larger than the buffer can tell).
std::int64_t ReadListing(plat::File& file, RunBuffer& buffer) {
    const std::size_t limit = static_cast<std::size_t>(ListBufferSize);
    std::size_t length = 0;
    while (length < limit) {
        const std::size_t n = file.Read(buffer.Data() + length, limit - length);
        if (n == 0) break;
        length += n;
    }
    return length >= limit ? kListingOverrun : static_cast<std::int64_t>(length);
}

void ReportOverrun(RunSettings& settings, const char* listed) {
    ReportClearingSides(settings, PrintfText("ERROR: BUFFER OVERRUN ON READING %s DIRECTORY LIST.\n\nSIZE OF LIST > "
                                             "LIST BUFFER: %d bytes\n\nTRY INCREASING TOTAL BUFFER SIZE.",
                                             listed, ListBufferSize));
}

// Reading both listings whole into their buffers, after the totals of the
// COPY's and the recycle folder's drives are read once for the pass; then
// the free space shown, the empty ORIGINAL refused, the manifest applied and
// the walk set to the listing's start.
int ReadListings(RunSettings& settings) {
    const bool prunePass = settings.prunePass.load() != 0;
    g_walk.targetDriveTotal = GetDriveSpace(g_walk.targetRoot, 0);
    g_walk.recycleDriveTotal = GetDriveSpace(g_recycleFolder, 0);
    const std::int64_t source = ReadListing(*g_passFiles.sourceList, RunBuffers[kSourceListBuffer]);
    if (source == kListingOverrun) {
        ReportOverrun(settings, prunePass ? "COPY" : "ORIGINAL");
        return RUN_FATAL;
    }
    g_walk.sourceLength = static_cast<std::size_t>(source);
    const std::int64_t target = ReadListing(*g_passFiles.targetList, RunBuffers[kTargetListBuffer]);
    if (target == kListingOverrun) {
        ReportOverrun(settings, prunePass ? "ORIGINAL" : "COPY");
        return RUN_FATAL;
    }
    g_walk.targetLength = static_cast<std::size_t>(target);
    ForgetListedLines();
    settings.progressValues[4] = PercentOf(GetDriveSpace(g_recycleFolder, 1), g_walk.recycleDriveTotal);
    PostProgress(settings);
    settings.progressValues[3] = PercentOf(GetDriveSpace(g_walk.targetRoot, 1), g_walk.targetDriveTotal);
    PostProgress(settings);
    if ((prunePass ? g_walk.targetLength : g_walk.sourceLength) == 0) {
        ReportClearingSides(settings, "ERROR: NO FOLDERS OR FILES FOUND IN ORIGINAL.");
        return RUN_FATAL;
    }
    const RunResult manifest = ManifestStep(settings);
    if (manifest != RUN_OK) return manifest;
    settings.progressValues[2] = 0;
    PostProgress(settings);
    g_walk.readPosition = 0;
    g_walk.crTally = 0;
    g_walk.rowTally = 1;
    if (Stopped()) return RUN_STOPPED;
    return 0;
}

// ---------------------------------------------------------------------------
// What the pass leaves alone

// The path below the root ('\' separators; "" for the root itself), as the
// drive map puts both; nothing when the path does not lie there.
std::optional<std::string> PathBelow(const std::string& path, const std::string& root) {
    const auto p = plat::ToLinuxPath(path);
    const auto r = plat::ToLinuxPath(root);
    if (!p || !r) return std::nullopt;
    if (*p == *r) return std::string();
    const std::string base = *r == "/" ? "/" : *r + "/";
    if (p->compare(0, base.size(), base) != 0) return std::nullopt;
    std::string rest = p->substr(base.size());
    for (char& c : rest)
        if (c == '/') c = '\\';
    return rest;
}

OwnItems OwnItemsBelow(const PassSide& side, const std::string& root) {
    OwnItems own;
    if (side.kind != LOCATION_DISK) return own;
    for (const std::string& folder : {g_logFolder, g_recycleFolder, g_resumeFile, g_resumeFile + ".bak"}) {
        if (folder.empty()) continue;
        const auto below = PathBelow(folder, root);
        if (!below) continue;
        if (below->empty())
            own.rootIsLogFolder = own.rootIsLogFolder || folder == g_logFolder;
        else
            own.below.push_back(*below);
    }
    return own;
}

// The work files and log files of the log folder, by name.
bool IsWorkFileName(const std::string& name) {
    if (name.rfind("tarvenholm_file_", 0) == 0 || name == kResumeFileName) return true;
    const std::string base = kLogBaseFileName, extension = kLogFileExtension;
    return name.rfind(base, 0) == 0 && name.size() > extension.size() &&
           name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
}

// 0 not the system's, 1 the system's own folder or file itself, 2 an item
// inside one.
int OwnItem(const OwnItems& own, const std::string& relative) {
    for (const std::string& b : own.below) {
        if (relative == b) return 1;
        if (relative.size() > b.size() && relative.compare(0, b.size(), b) == 0 && relative[b.size()] == '\\')
            return 2;
    }
    if (own.rootIsLogFolder && relative.find('\\') == std::string::npos && IsWorkFileName(relative)) return 1;
    return 0;
}

bool InTemporaryFolder(const std::string& relativeFolder) {
    if (relativeFolder.find(plat::kTemporaryNamePrefix) == std::string::npos) return false;
    std::size_t start = 0;
    for (std::size_t sep = relativeFolder.find('\\'); sep != std::string::npos;
         sep = relativeFolder.find('\\', start = sep + 1)) {
        if (plat::IsTemporaryName(std::string_view(relativeFolder).substr(start, sep - start))) return true;
    }
    return false;
}

// Where the COPY's file system folds case, the ORIGINAL's twins that it
// cannot carry are taken out of the ORIGINAL's listing before the walk (the
// first of each is carried); the compare pass says which. Then the COPY's
// names that reach an ORIGINAL item by case are spelled as the ORIGINAL
// spells it, so that both passes match names as the COPY does (its "Docs"
// holds what the ORIGINAL keeps in "docs", and is neither added again nor
// pruned). On a COPY that tells case apart nothing changes.
void LeaveOutCaseTwins(RunSettings& settings) {
    const bool prunePass = settings.prunePass.load() != 0;
    const PassSide& copy = prunePass ? SourceSide : TargetSide;
    if (copy.kind != LOCATION_DISK) return;
    const std::string& copyRoot = prunePass ? g_walk.sourceRoot : g_walk.targetRoot;
    if (plat::ProbeCaseSense(copyRoot) != plat::CaseSense::Folds) return;
    RunBuffer& original = RunBuffers[prunePass ? kTargetListBuffer : kSourceListBuffer];
    const std::size_t length = prunePass ? g_walk.targetLength : g_walk.sourceLength;
    const std::string& originalRoot = prunePass ? g_walk.targetRoot : g_walk.sourceRoot;
    CaseTwins& twins = g_listingState.caseTwins;
    twins = FindCaseTwins(std::string_view(original.Data(), length), originalRoot, settings.subdir != 0);
    if (!twins.lines.empty()) {
        BlankCaseTwinLines(original.Data(), twins);
        if (!prunePass)
            for (const CaseTwinNote& note : twins.notes) PostLogMessage(CaseTwinNoteText(note));
    }
    RunBuffer& copyListing = RunBuffers[prunePass ? kSourceListBuffer : kTargetListBuffer];
    SpellCopyAsOriginal(copyListing.Data(), prunePass ? g_walk.sourceLength : g_walk.targetLength, copyRoot,
                        std::string_view(original.Data(), length), originalRoot, settings.subdir != 0);
}

// Reports every gap of both listings as an error of the pass, so that the
// summary never says all was done. RUN_STOPPED after ABORT, else RUN_OK.
RunResult ReportListingGaps(RunSettings& settings) {
    const bool prunePass = settings.prunePass.load() != 0;
    bool any = false;
    for (const SideGaps* side : {&g_listingState.sourceGaps, &g_listingState.targetGaps}) {
        for (const ListingGap& gap : side->gaps) {
            any = true;
            const std::string text = PrintfText(
                gap.tooLong ? "*ERROR* IN DIRECTORY LISTING FOR *%s*: PATH TOO LONG - LEFT OUT, NOT COMPARED, ADDED, "
                              "UPDATED OR PRUNED: %s"
                            : "*ERROR* IN DIRECTORY LISTING FOR *%s*: FOLDER CANNOT BE READ - NOTHING IN IT IS "
                              "COMPARED, ADDED, UPDATED OR PRUNED: %s",
                side->locationName, gap.path.c_str()) +
                (gap.cause.empty() ? std::string() : " --- " + gap.cause);
            Report(settings, text);
            if (ShowErrorBox(settings, text) == BOX_ABORT) return RUN_STOPPED;
        }
    }
    if (!any) return RUN_OK;
    if (prunePass) {
        RunOutcomeFlags.runPruneError = 1;
    } else {
        if (settings.add) RunOutcomeFlags.runAddError = 1;
        if (settings.update) RunOutcomeFlags.runUpdateError = 1;
    }
    SetSummaryCode(settings, prunePass);
    return RUN_OK;
}

// Removes from a local COPY what an interrupted UPDATE or ADD left beside
// its files (items in the reserved temporary form), before anything else
// looks at the COPY.
void RemoveInterruptedCopies(RunSettings& settings) {
    const bool prunePass = settings.prunePass.load() != 0;
    const PassSide& copy = prunePass ? SourceSide : TargetSide;
    if (copy.kind != LOCATION_DISK) return;
    const RunBuffer& buffer = RunBuffers[prunePass ? kSourceListBuffer : kTargetListBuffer];
    const std::string_view listing(buffer.Data(), prunePass ? g_walk.sourceLength : g_walk.targetLength);
    if (listing.find(plat::kTemporaryNamePrefix) == std::string_view::npos) return;
    std::string folder;
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = listing.size();
        const std::string line(listing.substr(start, end - start));
        start = end + 1;
        ListingItem item;
        if (ParseListingLine(line, folder, item) != ParsedLine::Item || !plat::IsTemporaryName(item.name)) continue;
        const std::string path = folder + item.name;
        bool removed;
        if (item.isFolder)
            removed = QuotableInCommand(path) &&
                      RunShellCommand(PrintfText("if exist \"%s\" rd /S /Q \"%s\"", path.c_str(), path.c_str())) == 0;
        else
            removed = plat::DeleteFileAt(path);
        ReportStatus(settings, PrintfText(removed ? "INFORMATION: REMOVED WHAT AN INTERRUPTED COPY LEFT IN THE COPY: %s"
                                                  : "WARNING: COULD NOT REMOVE WHAT AN INTERRUPTED COPY LEFT IN THE "
                                                    "COPY: %s",
                                          path.c_str()));
    }
}

}  // namespace

// True for an item that the pass neither compares nor touches: what an
// interrupted copy left (the COPY's are removed before the walk), the
// system's own folders and files on either side, and an item at or below
// a place that the searched listing could not see.
bool LeaveAlone(RunSettings& settings, const ListingItem& item) {
    const bool walkedIsCopy = settings.prunePass.load() != 0;
    const std::string& relative = item.relativeItemPath;
    if (plat::IsTemporaryName(item.name) || InTemporaryFolder(item.relativeFolder)) {
        if (!walkedIsCopy && plat::IsTemporaryName(item.name))
            PostLogMessage(PrintfText("NOTE: *SKIPPED* TEMPORARY ITEM OF AN INTERRUPTED COPY - NOT SYNCHRONISED: %s",
                                      item.fullPath.c_str()));
        return true;
    }
    const int own = std::max(OwnItem(g_listingState.sourceOwn, relative), OwnItem(g_listingState.targetOwn, relative));
    if (own != 0) {
        if (own == 1)
            PostLogMessage(PrintfText("NOTE: *SKIPPED* TARVENHOLM'S OWN FOLDER OR FILE - NOT SYNCHRONISED AND NOT "
                                      "TOUCHED: %s",
                                      item.fullPath.c_str()));
        return true;
    }
    // A COPY item that stands for a twin of the ORIGINAL left out is
    // neither compared nor pruned.
    if (walkedIsCopy && g_listingState.caseTwins.StandFor(relative)) return true;
    return AtOrBelowGap(g_listingState.targetGaps, relative);
}

RunResult ListAndWalk(RunSettings& settings) {
    const bool prunePass = settings.prunePass.load() != 0;
    const char* sourceLocation = prunePass ? "COPY" : "ORIGINAL";
    const char* targetLocation = prunePass ? "ORIGINAL" : "COPY";

    // Nothing below the locations and the log folder is reached through a
    // symbolic link while the pass runs.
    std::vector<std::string> guarded{g_logFolder};
    for (const PassSide* side : {&SourceSide, &TargetSide}) {
        if (side->kind != LOCATION_DISK) continue;
        std::string folder = side->location;
        if (side->mode == MODE_FILE) GetParentPath(folder, 0);
        guarded.push_back(folder);
    }
    const plat::GuardedFolders guard(guarded);

    // The SourceSide listing (not for a COPY list-only request), then the
    // TargetSide listing. Between two local folders the TargetSide is
    // listed meanwhile, unless the log folder, where the listings are
    // written, lies in one of them.
    EarlyCopyListing early;
    const bool listEarly = !listOnlyCopy && !listOnlyOriginal && SourceSide.kind == LOCATION_DISK &&
                           TargetSide.kind == LOCATION_DISK && !PathBelow(g_logFolder, RootFolderOf(SourceSide)) &&
                           !PathBelow(g_logFolder, RootFolderOf(TargetSide));
    if (listEarly) early.Start(settings, TargetSide.location, g_workFiles.listCopy);
    bool sourceCut = false;
    if (!listOnlyCopy) {
        const int r = ListSide(settings, ListingSide{true, SourceSide, TargetSide, false, g_workFiles.listOrg,
                                                     g_workFiles.listOrgFtp, "ORIGINAL", sourceLocation});
        if (r != 0) return r;
        sourceCut = SourceSide.mode == MODE_FILE;
    }
    {
        const int r = ListSide(settings, ListingSide{false, TargetSide, SourceSide, sourceCut, g_workFiles.listCopy,
                                                     g_workFiles.listCopyFtp, "COPY", targetLocation},
                              &early);
        if (r != 0) return r;
    }
    if (prunePass) {
        const int r = CheckPruneOriginal(settings);
        if (r != 0) return r;
    }
    if (!listOnlyCopy) {
        const int r = CheckListedRoots(settings, prunePass);
        if (r != 0) return r;
    }

    {
        const int r = OpenWorkFiles(settings);
        if (r != 0) return r;
    }
    // Reading and walking: an error that no inner step catches ends the pass.
    const char* text = "ERROR reading folder lists!";
    try {
        int r = ReadListings(settings);
        if (r != 0) return r;
        g_listingState.sourceOwn = OwnItemsBelow(SourceSide, g_walk.sourceRoot);
        g_listingState.targetOwn = OwnItemsBelow(TargetSide, g_walk.targetRoot);
        RemoveInterruptedCopies(settings);
        LeaveOutCaseTwins(settings);
        r = ReportListingGaps(settings);
        if (r != 0) return r;
        {
            const CompareAheadScope ahead(settings);
            r = WalkSourceListing(settings);
        }
        // The pairs noted identical serve this pass and the prune pass after it.
        if (prunePass || !settings.pruneChecking) ForgetIdenticalPairs();
        return r;
    } catch (const plat::FileException& e) {
        sourceStatusLine.Clear(settings);
        targetStatusLine.Clear(settings);
        settings.SetStatusLine(1, text);
        PostLogMessage(WithDescription(text, e));
        PostStatus(settings);
        OkBox(text);
    } catch (const std::exception& e) {
        // Any other cause (memory that the system refused among them) is
        // told with the text as well.
        const std::string said = (std::string(text) + " --- " + ExceptionCause(e)).substr(0, kTextLimit);
        sourceStatusLine.Clear(settings);
        targetStatusLine.Clear(settings);
        settings.SetStatusLine(1, text);
        PostLogMessage(said);
        PostStatus(settings);
        OkBox(said);
    }
    return RUN_FATAL;
}

void ResetListingState(bool prunePass) {
    const std::array<ListedRoot, 2> listedRoots = g_listingState.listedRoots;
    RenewRecord(g_listingState);
    if (prunePass) g_listingState.listedRoots = listedRoots;
}
