#include "engine/actions.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "core/boxes.h"
#include "core/log_ring.h"
#include "core/printf_text.h"
#include "core/recycle.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/text_helpers.h"
#include "engine/engine.h"
#include "engine/file_pair.h"
#include "ftp/ftp_transfer.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/shell/shell.h"

namespace {

constexpr std::size_t kTextLimit = TEXT_BUFFER_SIZE - 1;

constexpr const char* kFtpPruneText = "Could *NOT* PRUNE -  PRUNING CURRENTLY NOT FOR USE AT FTP WEB LOCATION.";

// The purges of the recycle folder that lastCreatedFolder has taken into
// account.
unsigned g_purgesSeen = 0;

// lastCreatedFolder, forgotten when the recycle folder was purged since it
// was remembered (a folder inside it is gone then).
const std::string& LastCreatedFolder() {
    const unsigned purges = g_recyclePurgeCount.load();
    if (purges != g_purgesSeen) {
        g_purgesSeen = purges;
        lastCreatedFolder.clear();
    }
    return lastCreatedFolder;
}

// A folder longer than the text can hold is not remembered: it is simply
// made sure of again for the next item.
void RememberFolder(const std::string& folder) { lastCreatedFolder = folder.size() <= kTextLimit ? folder : ""; }

// Into status line 1 and the log, without a notification.
void Tell(RunSettings& settings, const std::string& text) {
    settings.SetStatusLine(1, text);
    PostLogMessage(text);
}

// Why a step of an action failed, as the system describes the error, and
// the file it concerns; empty when the step did not say.
struct FailureCause {
    std::string path;
    std::string text;
};

// The cause goes before the action's own failure report, as a file error
// is logged: "File ERROR!: <file> --- <description>".
void ReportCause(RunSettings& settings, const FailureCause& cause) {
    if (cause.text.empty()) return;
    Tell(settings, PrintfText("File ERROR!: %s", cause.path.c_str()) + " --- " + cause.text);
}

// The error pattern of the actions: reported (after the cause, when one is
// known), then the error box. ABORT gives -6, any other answer the given
// result.
ItemActionResult ReportWithBox(RunSettings& settings, const std::string& text, ItemActionResult otherwise,
                               const FailureCause& cause = FailureCause()) {
    ReportCause(settings, cause);
    Report(settings, text);
    return ShowErrorBox(settings, text) == BOX_ABORT ? ACTION_ABORT : otherwise;
}

// Moves an item with the interpreter's move; when the move fails, what it
// said of the error is the cause.
int MoveTelling(const std::string& source, const std::string& destination, FailureCause& cause) {
    plat::ErrorOutputCapture errors;
    const int r = MoveWithShell(source, destination);
    if (r != 0) {
        std::string said = errors.Text();
        said = said.substr(0, said.find_first_of("\r\n"));
        cause = FailureCause{source, said};
    }
    return r;
}

bool FtpCopy(const RunSettings& settings) { return settings.copyKind == LOCATION_FTP; }
bool BothLocal(const RunSettings& settings) {
    return settings.originalKind != LOCATION_FTP && settings.copyKind != LOCATION_FTP;
}

// The COPY side of the pass: the walked side of the prune pass, the
// searched side of the compare pass.
const PassSide& CopySide(const RunSettings& settings) {
    return settings.prunePass.load() != 0 ? SourceSide : TargetSide;
}

std::string WithoutFinalBackslash(std::string path) {
    while (path.size() > 1 && path.back() == '\\') path.pop_back();
    return path;
}

// An item that no action may prune or replace: a drive root (or a path
// without any folder), the COPY root itself, and a path with a "." or ".."
// step, which would name a folder above the item or leave the COPY.
bool ItemPathRefused(const RunSettings& settings, const std::string& path) {
    if (SplitParentPath(path, nullptr, 0) == PATH_HAS_NO_PARENT) return true;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) end = path.size();
        const std::string step = path.substr(start, end - start);
        if (step == "." || step == "..") return true;
        start = end + 1;
    }
    const std::string root = WithoutFinalBackslash(CopySide(settings).location);
    return !root.empty() && SameTextNoCase(WithoutFinalBackslash(path), root);
}

// Where an item goes in the recycle folder: below "<letter> Drive" for a
// local COPY; an FTP path follows " Drive" whole.
std::string RecycleTarget(const std::string& path, bool ftp) {
    std::string letter;
    std::string rest = path;
    if (!ftp) {
        if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
            letter = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))));
            rest = path.substr(2);
        }
    }
    return g_recycleFolder + "\\" + letter + " Drive" + rest;
}

// The job of one FTP client run, filled from the template.
FtpJob JobFrom(RunSettings& settings, const FtpJobTemplateRecord& ftpTemplate, int action, std::int64_t size) {
    FtpJob job;
    job.settings = &settings;
    job.direction = ftpTemplate.direction;
    job.scriptFile = g_workFiles.ftpBatch;
    job.outputFile = ftpTemplate.outputFile;
    job.site = ftpTemplate.site;
    job.remoteFolder = ftpTemplate.remoteFolder;
    job.localFolder = ftpTemplate.localFolder;
    job.action = action;
    job.object = ftpTemplate.object;
    job.size = size;
    job.action2 = ftpTemplate.action2;
    job.object2 = ftpTemplate.object2;
    job.resetFlags = 1;
    return job;
}

// ---------------------------------------------------------------------------
// PRUNE

ItemActionResult RefusePrune(RunSettings& settings, const std::string& path, const std::string& target) {
    RunOutcomeFlags.runPruneError = 1;
    ItemOutcomeFlags.itemPruneError = 1;
    const std::string text =
        PrintfText("*PRUNE* ERROR: TARVENHOLM CANNOT PRUNE THE WHOLE DRIVE FOR SAFETY REASONS: %s %s to %s",
                   ItemWordUpper(settings, false).c_str(), path.c_str(), target.c_str());
    return ReportWithBox(settings, text, ACTION_REFUSED);
}

// A prune that failed: reported with its box. retryable: a local move,
// which "/force_cut" may retry after an unlock (its first failure is not
// reported); nothing retries a prune on an FTP site.
ItemActionResult PruneFailed(RunSettings& settings, const std::string& text, bool retryable,
                             const FailureCause& cause = FailureCause()) {
    if (retryable && settings.forceCut && ItemOutcomeFlags.itemPruneUnlocked == 0) return ACTION_FAILED;
    RunOutcomeFlags.runPruneError = 1;
    ItemOutcomeFlags.itemPruneError = 1;
    return ReportWithBox(settings, text, ACTION_FAILED, cause);
}

// After a folder was pruned, both budgets follow the free space of the
// COPY drive. Nothing is done while a figure is unknown.
void AlignBudgetsAfterFolder(RunSettings& settings, const std::string& path, std::int64_t& recycleBudget,
                             std::int64_t& copyBudget) {
    const std::int64_t free = GetDriveSpace(path, 1);
    if (free < 0 || recycleBudget < 0) return;
    const std::int64_t x = recycleBudget - free;
    int code = DeductSpaceBudget(settings.lowSpaceBytes, path, x, &recycleBudget);
    WarnDiskSpace(settings, code, path, x, &recycleBudget);
    code = DeductSpaceBudget(settings.lowSpaceBytes, path, -x, &copyBudget);
    WarnDiskSpace(settings, code, path, -x, &copyBudget);
}

// ---------------------------------------------------------------------------
// Putting the ORIGINAL in place of a COPY file (UPDATE, and ADD of a file)

// Copies the ORIGINAL whole into a new file beside the COPY file, made for
// its owner only and under a fresh name of the reserved temporary form, so
// that what a killed run leaves there is known for what it is. False when
// the copy failed (with its cause: the ORIGINAL that could not be read or
// that changed while it was read, or the COPY file whose new version could
// not be written); the copy then leaves nothing behind. An ORIGINAL that
// changed while it was read is copied once more at once (a file written
// now and then is copied as it then stands), and no more than that: one
// that is written all the time is left for the next run.
bool CopyBeside(const std::string& original, const std::string& copyPath, std::string& temporary,
                FailureCause& cause, plat::FileIdentity& originalRead) {
    plat::FileException error;
    bool triedAgain = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = plat::TemporaryPathBeside(copyPath);
        error = plat::FileException();
        if (plat::CopyFileKeepTimes(original, temporary, true, &error, &originalRead)) return true;
        if (error.osError == plat::kChangedWhileRead && !triedAgain) {
            triedAgain = true;
            continue;
        }
        if (error.osError != EEXIST) break;
    }
    temporary.clear();
    cause = FailureCause{error.fileName == original ? original : copyPath, error.Description()};
    return false;
}

// Whether this run has said that the COPY keeps no modes, and that the
// ORIGINAL keeps none.
bool g_modesNoted = false;
bool g_originalModesNoted = false;

// A copy met a file system that holds no Unix modes (a FAT or exFAT
// stick): the file is there with its bytes and times. Said once per run.
void NoteModesNotCarried(RunSettings& settings) {
    if (g_modesNoted) return;
    g_modesNoted = true;
    PostLogMessage(PrintfText("NOTE: THE FILE SYSTEM OF THE COPY %s KEEPS NO FILE MODES: FILES ARE COPIED WITH THEIR "
                              "CONTENTS AND TIMES, WITHOUT THEIR MODES.",
                              CopySide(settings).location.c_str()));
}

// A copy read a file of an ORIGINAL whose file system keeps no Unix modes
// (a FAT, exFAT or NTFS disk: the modes it shows say nothing of its
// files): the file was made with the modes of a new file under the
// user's umask, not with the ones shown (0777 on exFAT and NTFS). Said
// once per run.
void NoteOriginalModesNotKept(RunSettings& settings) {
    if (g_originalModesNoted) return;
    g_originalModesNoted = true;
    const PassSide& original = settings.prunePass.load() != 0 ? TargetSide : SourceSide;
    PostLogMessage(PrintfText("NOTE: THE FILE SYSTEM OF THE ORIGINAL %s KEEPS NO FILE MODES: FILES COPIED FROM IT GET "
                              "THE MODES OF A NEW FILE, NOT THE ONES IT SHOWS.",
                              original.location.c_str()));
}

// Moves the old COPY file into the recycle folder with the reports of
// UPDATE: the prune's result. keptOrNothing: a local COPY file, which is
// not replaced when its old version cannot be kept (the report says so).
ItemActionResult CutOldCopy(RunSettings& settings, const FtpJobTemplateRecord& ftpTemplate,
                            const std::string& copyPath, std::int64_t copySize, std::int64_t& recycleBudget,
                            std::int64_t& copyBudget, bool keptOrNothing = false) {
    ReportStatus(settings,
                 PrintfText("INFORMATION: *CUTTING* %s TO PRUNE RECYCLE BIN FOR SAFETY BEFORE UPDATING...",
                            copyPath.c_str()),
                 true);
    const ItemActionResult r =
        PruneItem(settings, ftpTemplate, 0, copyPath, std::string(), copySize, recycleBudget, copyBudget);
    if (r == ACTION_DONE)
        ReportStatus(settings, PrintfText("INFORMATION: *CUTTING* %s TO PRUNE RECYCLE BIN SUCCESSFUL!", copyPath.c_str()),
                     true);
    else if (r != ACTION_ABORT && keptOrNothing)
        ReportStatus(settings,
                     PrintfText("*ERROR*: *CUTTING* %s TO PRUNE RECYCLE BIN WAS NOT SUCCESSFUL.  THE FILE IS *NOT* "
                                "REPLACED: ITS OLD VERSION WOULD BE KEPT NOWHERE.",
                                copyPath.c_str()),
                     true);
    else if (r != ACTION_ABORT)
        ReportStatus(settings,
                     PrintfText("*ERROR*: *CUTTING* %s TO PRUNE RECYCLE BIN WAS NOT SUCCESSFUL.  YOU WILL NOT HAVE A "
                                "BACKUP OF THE FILE BEFORE UPDATING.",
                                copyPath.c_str()),
                     true);
    return r;
}

// The old COPY file, cut into the recycle folder, goes back to its place
// after the new one could not be put there.
void RestoreOldCopy(const std::string& copyPath) {
    const std::string recycled = RecycleTarget(copyPath, false);
    if (plat::GetFileStatus(recycled).exists) MoveWithShell(recycled, copyPath);
}

// A new file that the rename put in the COPY file's place without its time
// (the file system gave it another) is no copy of its ORIGINAL: it goes
// again, as a new file that could not be put there does.
void TakeBackUntimedFile(const plat::FileException& renameError, const std::string& copyPath) {
    if (renameError.osError == plat::kTimesNotKept) plat::DeleteFileAt(copyPath);
}

}  // namespace

ItemActionResult PutNewVersionInPlace(RunSettings& settings, const std::string& temporary, const std::string& copyPath,
                                      bool updateReports) {
    const plat::FileStatus old = plat::GetFileStatus(copyPath);
    const auto discard = [&temporary] { plat::DeleteFileAt(temporary); };
    // A file never replaces a folder, and nothing is put in place of a link.
    if (old.isSymlink || old.isFolder) {
        discard();
        return ACTION_FAILED;
    }
    if (old.exists) {
        const ItemActionResult cut =
            updateReports ? CutOldCopy(settings, FtpJobTemplate, copyPath, old.size, recycleSpaceBudget, copySpaceBudget,
                                       true)
                          : PruneItem(settings, FtpJobTemplate, 0, copyPath, std::string(), old.size,
                                      recycleSpaceBudget, copySpaceBudget);
        if (cut != ACTION_DONE) {
            discard();
            return cut == ACTION_ABORT ? ACTION_ABORT : ACTION_FAILED;
        }
    }
    plat::FileException renameError;
    if (plat::RenameItem(temporary, copyPath, &renameError)) return ACTION_DONE;
    TakeBackUntimedFile(renameError, copyPath);
    discard();
    if (old.exists) RestoreOldCopy(copyPath);
    ReportCause(settings, FailureCause{copyPath, renameError.Description()});
    return ACTION_FAILED;
}

namespace {

// Whether a pair that the compare pass makes identical by a copy is noted
// as such: only where the prune pass compares the pair's contents after it
// (by content, with prune checking), which then need not read what the
// copy has just written and read where both files are settled, and tells
// a pair that differs by then from any other.
bool NotesCopiedPairs(const RunSettings& settings) {
    return settings.dtTmSize == 0 && settings.pruneChecking != 0 && settings.prunePass.load() == 0;
}

// Puts the ORIGINAL in place of the COPY file. On a local COPY the new file
// is made whole beside the old one first (copied, or fetched from an FTP
// ORIGINAL into a folder of its own there); only then is the old one, when
// a file is there, cut into the recycle folder and the new one renamed
// into its place. On an FTP COPY the transfer
// writes the COPY file itself (an UPDATE cuts the old one first). 0 in place, -1 failed (the COPY file is as
// it was; cause filled when the file class said why), -6 ABORT in the
// cut's box (nothing replaced).
ItemActionResult PutOriginalInPlace(RunSettings& settings, const FtpJobTemplateRecord& ftpTemplate,
                                    const std::string& original, const std::string& copyPath,
                                    std::int64_t originalSize, bool update, std::int64_t copySize,
                                    std::int64_t& recycleBudget, std::int64_t& copyBudget, FailureCause& cause) {
    // Between two local folders, the COPY's folder is reached once for the
    // look at the old file, the copy beside it and the rename into its
    // place; not across the cut of an old version, which can ask the user
    // (who may change the folders meanwhile).
    std::optional<plat::HeldFolders> held;
    if (BothLocal(settings)) held.emplace();
    bool hadOld = false;
    if (!FtpCopy(settings)) {
        const plat::FileStatus old = plat::GetFileStatus(copyPath);
        // A file never replaces a folder, and nothing is put in place of a link.
        if (old.isSymlink || old.isFolder) return ACTION_FAILED;
        hadOld = old.exists;
        if (hadOld) copySize = old.size;
    }
    // A local COPY file that is not there has no old version to keep: an
    // UPDATE that finds none (the plain copy after a binary-complete ADD
    // that made none) cuts nothing and says nothing of a cut.
    const bool cut = FtpCopy(settings) ? update : hadOld;

    if (!FtpCopy(settings)) {
        std::string temporary, folder;
        const std::uint64_t refusalsBefore = plat::ModeRefusalCount();
        const std::uint64_t newModesBefore = plat::NewFileModeCount();
        plat::FileIdentity originalRead, placed;
        const bool made = BothLocal(settings)
                              ? CopyBeside(original, copyPath, temporary, cause, originalRead)
                              : RunFtpGetBeside(JobFrom(settings, ftpTemplate, FTP_TRANSFER, originalSize), copyPath,
                                                temporary, folder) == 0;
        if (!made) return ACTION_FAILED;
        if (plat::ModeRefusalCount() != refusalsBefore) NoteModesNotCarried(settings);
        if (plat::NewFileModeCount() != newModesBefore) NoteOriginalModesNotKept(settings);
        auto discard = [&] {
            plat::DeleteFileAt(temporary);
            if (!folder.empty()) plat::RemoveFolder(folder);
        };
        ItemActionResult cutResult = ACTION_FAILED;
        if (cut) {
            held.reset();
            cutResult = CutOldCopy(settings, ftpTemplate, copyPath, copySize, recycleBudget, copyBudget, hadOld);
            if (cutResult == ACTION_ABORT) {
                discard();
                return ACTION_ABORT;
            }
            // A COPY file whose old version cannot be kept stays as it is.
            if (hadOld && cutResult != ACTION_DONE) {
                discard();
                return ACTION_FAILED;
            }
        }
        plat::FileException renameError;
        const bool noted = BothLocal(settings) && NotesCopiedPairs(settings);
        if (plat::RenameItem(temporary, copyPath, &renameError, noted ? &placed : nullptr)) {
            if (!folder.empty()) plat::RemoveFolder(folder);
            if (noted) RememberCopiedPair(originalRead, placed);
            return ACTION_DONE;
        }
        cause = FailureCause{copyPath, renameError.Description()};
        TakeBackUntimedFile(renameError, copyPath);
        discard();
        if (hadOld && cutResult == ACTION_DONE) RestoreOldCopy(copyPath);
        return ACTION_FAILED;
    }

    held.reset();
    if (cut) {
        if (CutOldCopy(settings, ftpTemplate, copyPath, copySize, recycleBudget, copyBudget) == ACTION_ABORT)
            return ACTION_ABORT;
    }
    return RunFtpTransfer(JobFrom(settings, ftpTemplate, FTP_TRANSFER, originalSize)) == 0 ? ACTION_DONE
                                                                                            : ACTION_FAILED;
}

// ---------------------------------------------------------------------------
// ADD

// Stores a folder key in the next entry of the table.
void MemoriseAddFolder(RunSettings& settings, const std::string& key) {
    AddCriteriaFolderRecord& table = AddCriteriaFolderTable;
    if (table.addFolderTop < kAddCriteriaFolderSlots - 1) {
        table.addFolderTop += 1;
        if (table.addFolderTop < 0) table.addFolderTop = 0;
        table.entries[table.addFolderTop] = key;
        Tell(settings, key.empty()
                           ? PrintfText("NEW *ADD* CRITERIA FOLDER MEMORIZED - { root folder } - FOLDER NUMBER: %d",
                                        table.addFolderTop)
                           : PrintfText("NEW *ADD* CRITERIA FOLDER MEMORIZED - %s - FOLDER NUMBER: %d", key.c_str(),
                                        table.addFolderTop));
        return;
    }
    Tell(settings,
         key.empty()
             ? PrintfText("MAXIMUM *ADD* CRITERIA FOLDERS REACHED.  COULD NOT ADD - { root folder } - FOLDER NUMBER: %d",
                          table.addFolderTop)
             : PrintfText("MAXIMUM *ADD* CRITERIA FOLDERS REACHED.  COULD NOT ADD - %s - FOLDER NUMBER: %d",
                          key.c_str(), table.addFolderTop));
}

// The free space that a copy into the COPY is planned against: the free
// space of the file system that holds the COPY folder being written. The
// walk's budget (the COPY root's free space, read as the walk goes, and
// once during the pass taken from the COPY listing's " Dir(s) " line) is
// never more than that; a COPY folder on another file system (a disk
// mounted below the root) is planned against that file system alone. The
// folder's space is read once per folder while its items are copied, again
// after 100 ms, and before a copy that could bring the disk near its
// minimum; in between every copy is taken off the budget it was planned
// against.
struct FolderBudget {
    std::string root;
    std::uint64_t rootFileSystem = 0;
    bool rootKnown = false;
    std::int64_t ownBudget = -1;  // of a folder on another file system
    std::string folder;           // the folder read last, when folderKnown
    bool folderKnown = false;
    bool folderOwn = false;  // on another file system than the root
    std::int64_t readAtMs = 0;
};
FolderBudget g_folderBudget;

constexpr std::int64_t kSpaceReadMaxAgeMs = 100;
}  // namespace

bool SpaceNearMinimum(std::int64_t budget, std::int64_t minimum, std::int64_t amount) {
    // A budget that is not known is not read again for it.
    if (budget < 0) return false;
    constexpr std::int64_t kCushion = 64LL * 1024 * 1024;
    return budget - (amount > 0 ? amount : 0) - (minimum > 0 ? minimum : 0) < kCushion;
}

namespace {

std::int64_t& BudgetFor(const RunSettings& settings, const std::string& copyPath, std::int64_t amount,
                        std::int64_t& walkBudget) {
    FolderBudget& cache = g_folderBudget;
    const std::string& root = g_walk.targetRoot;
    if (root != cache.root) {
        cache = FolderBudget();
        cache.root = root;
        std::uint64_t freeBytes = 0, totalBytes = 0;
        cache.rootKnown = plat::GetPathBytes(root, freeBytes, totalBytes, &cache.rootFileSystem);
    }
    std::string folder;
    SplitParentPath(copyPath, &folder, 0);
    const std::int64_t nowMs = plat::SteadyMs();
    std::int64_t& planned = cache.folderOwn ? cache.ownBudget : walkBudget;
    if (cache.folderKnown && folder == cache.folder && nowMs >= cache.readAtMs &&
        nowMs - cache.readAtMs < kSpaceReadMaxAgeMs && !SpaceNearMinimum(planned, settings.lowSpaceBytes, amount))
        return planned;
    cache.folderKnown = false;
    std::uint64_t freeBytes = 0, totalBytes = 0, fileSystem = 0;
    if (!plat::GetPathBytes(folder, freeBytes, totalBytes, &fileSystem)) return walkBudget;
    const auto most = static_cast<std::uint64_t>(INT64_MAX);
    const auto now = static_cast<std::int64_t>(freeBytes > most ? most : freeBytes);
    cache.folder = folder;
    cache.folderKnown = true;
    cache.readAtMs = nowMs;
    cache.folderOwn = cache.rootKnown && fileSystem != cache.rootFileSystem;
    if (cache.folderOwn) {
        cache.ownBudget = now;
        return cache.ownBudget;
    }
    if (walkBudget > now) walkBudget = now;
    return walkBudget;
}

// The space check of UPDATE and ADD: 0 to go on, -1 or -6 with the action's
// error flags set by the caller.
int PlanCopy(RunSettings& settings, const std::string& path, std::int64_t amount, std::int64_t& budget) {
    const int code = DeductSpaceBudget(settings.lowSpaceBytes, path, amount, &budget);
    if (code == SPACE_ENOUGH) return 0;
    const int warned = WarnDiskSpace(settings, code, path, amount, &budget);
    if (warned == SPACE_SHORT) return ACTION_FAILED;
    if (warned == SPACE_ABORT) return ACTION_ABORT;
    return 0;
}

}  // namespace

void ForgetModesNote() {
    g_modesNoted = false;
    g_originalModesNoted = false;
}

void ForgetLastCreatedFolder() {
    g_folderBudget = FolderBudget();
    lastCreatedFolder.clear();
    g_purgesSeen = g_recyclePurgeCount.load();
}

ItemActionResult PruneItem(RunSettings& settings, const FtpJobTemplateRecord& ftpTemplate, int isFolder,
                           const std::string& path, const std::string& /*unusedLocation*/, std::int64_t size,
                           std::int64_t& recycleBudget, std::int64_t& copyBudget) {
    const bool ftp = FtpCopy(settings);
    if (ItemPathRefused(settings, path)) return RefusePrune(settings, path, RecycleTarget(path, ftp));
    // A file moved into the recycle folder takes its space there, and the
    // COPY drive's budget follows.
    if (!isFolder && !ftp) {
        const int code = DeductSpaceBudget(settings.lowSpaceBytes, path, size, &recycleBudget);
        const int warned = WarnDiskSpace(settings, code, path, size, &recycleBudget);
        const std::int64_t taken = code == SPACE_SHORT ? 0 : size;
        const int copyCode = DeductSpaceBudget(settings.lowSpaceBytes, path, taken, &copyBudget);
        const int copyWarned = WarnDiskSpace(settings, copyCode, path, taken, &copyBudget);
        if (warned == SPACE_SHORT || warned == SPACE_ABORT || copyWarned == SPACE_ABORT) {
            RunOutcomeFlags.runPruneError = 1;
            ItemOutcomeFlags.itemPruneError = 1;
            return warned == SPACE_SHORT ? ACTION_FAILED : ACTION_ABORT;
        }
    }
    // Without the recycle folder nothing is pruned, and the caller is told
    // so.
    if (g_loggingPaused.load() != 0) {
        RunOutcomeFlags.runPruneError = 1;
        ItemOutcomeFlags.itemPruneError = 1;
        return ACTION_REFUSED;
    }
    RunOutcomeFlags.runPruneDone = 1;
    const std::string target = RecycleTarget(path, ftp);
    std::string parent;
    if (SplitParentPath(target, &parent, 0) == PATH_HAS_NO_PARENT) return RefusePrune(settings, path, target);
    // The item's folder in the recycle folder, made once for the items of
    // one folder.
    if (!ftp && parent != LastCreatedFolder()) {
        const int made = CreateFolderTree(parent);
        if (made == FOLDER_MADE)
            Tell(settings, PrintfText("INFORMATION: CREATED NEW TH RECYCLE DIRECTORY SUCCESSFULLY: %s prepared for "
                                      "PRUNING %s.",
                                      parent.c_str(), path.c_str()));
        else if (made == FOLDER_THERE)
            Tell(settings,
                 PrintfText("INFORMATION: DIRECTORY %s ALREADY EXISTS IN TH RECYCLE FOLDER.", parent.c_str()));
        // A folder that could not be made (CreateFolderTree has reported it)
        // is tried again for the next item.
        if (made != FOLDER_NOT_MADE) RememberFolder(parent);
    }
    // A folder goes whole; an FTP site keeps it (the removal is only logged).
    if (isFolder) {
        if (!settings.subdir) return ACTION_DONE;
        if (ftp) {
            RunFtpTransfer(JobFrom(settings, ftpTemplate, FTP_REMOVE_FOLDER, size));
            return PruneFailed(settings, kFtpPruneText, false);
        }
        FailureCause cause;
        if (MoveToRecyclePlace(target, true, [&] { return MoveTelling(path, target, cause); }) != 0)
            return PruneFailed(settings,
                               PrintfText("Could *NOT* PRUNE DIRECTORY TO TH RECYCLE FOLDER: %s to %s.", path.c_str(),
                                          target.c_str()),
                               true, cause);
        ItemOutcomeFlags.itemFolderPruned = 1;
        Tell(settings, PrintfText("FOLDER *PRUNED* TO TH RECYCLE DIRECTORY SUCCESSFULLY: %s to %s.", path.c_str(),
                                  target.c_str()));
        AlignBudgetsAfterFolder(settings, path, recycleBudget, copyBudget);
        return ACTION_DONE;
    }
    // A file: an FTP site keeps it, the deletion is only logged.
    if (ftp) {
        RunFtpTransfer(JobFrom(settings, ftpTemplate, FTP_DELETE_FILE, size));
        return PruneFailed(settings, kFtpPruneText, false);
    }
    FailureCause cause;
    if (MoveToRecyclePlace(target, false, [&] { return MoveTelling(path, target, cause); }) != 0)
        return PruneFailed(settings, PrintfText("Could *NOT* PRUNE: %s to %s.", path.c_str(), target.c_str()), true,
                           cause);
    ItemOutcomeFlags.itemPruned = 1;
    Tell(settings,
         PrintfText("FILE PRUNED TO TH RECYCLE FOLDER SUCCESSFULLY: %s to %s.", path.c_str(), target.c_str()));
    return ACTION_DONE;
}

ItemActionResult UpdateItem(RunSettings& settings, const FtpJobTemplateRecord& ftpTemplate,
                            const std::string& originalPath, const std::string& copyPath, std::int64_t originalSize,
                            std::int64_t copySize, std::int64_t sizeDifference, std::int64_t& copyBudget,
                            std::int64_t& recycleBudget, int retry) {
    const std::string failure = PrintfText("Could *NOT* UPDATE: %s to %s.", originalPath.c_str(), copyPath.c_str());
    auto setErrors = [] {
        RunOutcomeFlags.runUpdateError = 1;
        ItemOutcomeFlags.itemUpdateError = 1;
    };
    if (ItemPathRefused(settings, copyPath)) {
        setErrors();
        return ReportWithBox(settings, failure, ACTION_REFUSED);
    }
    // The space the new version takes more (or less) than the old one.
    if (!FtpCopy(settings)) {
        const int planned = PlanCopy(settings, originalPath, sizeDifference, BudgetFor(settings, copyPath, sizeDifference, copyBudget));
        if (planned != 0) {
            setErrors();
            return planned;
        }
    }
    RunOutcomeFlags.runUpdateDone = 1;
    ItemOutcomeFlags.itemUpdateSkipped = 0;
    ItemOutcomeFlags.itemUpdateError = 0;
    // The old version into the recycle folder and the ORIGINAL in its place.
    FailureCause cause;
    const ItemActionResult put = PutOriginalInPlace(settings, ftpTemplate, originalPath, copyPath, originalSize, true,
                                                    copySize, recycleBudget, copyBudget, cause);
    // The transfer progress monitor, if one runs, ends with the transfer.
    ShutdownFlag = 1;
    if (put == ACTION_ABORT) return ACTION_ABORT;
    if (put == ACTION_DONE) {
        ItemOutcomeFlags.itemUpdated = 1;
        ReportStatus(settings, PrintfText("UPDATE SUCCESSFUL: %s to %s.", originalPath.c_str(), copyPath.c_str()),
                     true);
        return ACTION_DONE;
    }
    // With "/force_cut" the first failure is left to the caller's forced
    // unlock and retry, unreported.
    if (settings.forceCut && retry == 0) return ACTION_FAILED;
    setErrors();
    return ReportWithBox(settings, failure, ACTION_FAILED, cause);
}

ItemActionResult AddItem(RunSettings& settings, const FtpJobTemplateRecord& ftpTemplate, int isFolder,
                         const std::string& originalPath, const std::string& copyPath, const std::string& folderKey,
                         std::int64_t size, std::int64_t& copyBudget) {
    const bool ftp = FtpCopy(settings);
    const std::string failure =
        PrintfText("ERROR: Could *NOT* ADD: %s to %s.", originalPath.c_str(), copyPath.c_str());
    auto setErrors = [] {
        RunOutcomeFlags.runAddError = 1;
        ItemOutcomeFlags.itemAddError = 1;
    };
    if (ItemPathRefused(settings, copyPath)) {
        setErrors();
        return ReportWithBox(settings, failure, ACTION_REFUSED);
    }
    // The space a new file takes.
    if (!isFolder && !ftp) {
        const int planned = PlanCopy(settings, originalPath, size, BudgetFor(settings, copyPath, size, copyBudget));
        if (planned != 0) {
            setErrors();
            return planned;
        }
    }
    // The COPY folder that holds the item, made once for the items of one
    // folder; a folder made here is memorised for the ADDs below it.
    if (!ftp) {
        const std::size_t slash = copyPath.rfind('\\');
        const std::string parent = slash == std::string::npos ? std::string() : copyPath.substr(0, slash);
        if (!parent.empty() && parent.back() != ':' && parent != LastCreatedFolder()) {
            const int made = CreateFolderTree(parent);
            if (made == FOLDER_MADE) {
                Tell(settings, PrintfText("INFORMATION: CREATED NEW DIRECTORY SUCCESSFULLY: %s to %s.",
                                          originalPath.c_str(), parent.c_str()));
                MemoriseAddFolder(settings, folderKey);
                if (parent + '\\' == g_walk.targetRoot) g_walk.targetRootMade = true;
            } else if (made == FOLDER_THERE) {
                Tell(settings, PrintfText("INFORMATION: DIRECTORY %s ALREADY EXISTS IN COPY.", parent.c_str()));
            }
            if (made != FOLDER_NOT_MADE) RememberFolder(parent);
        }
    }
    RunOutcomeFlags.runAddDone = 1;
    if (isFolder) {
        if (!settings.subdir) return ACTION_DONE;
        bool made = false;
        bool failed = false;
        // A link on the site at the folder's name or above it: a name that
        // the COPY cannot take, refused before anything was sent.
        bool linkOnSite = false;
        if (!ftp) {
            const int r = CreateFolderTree(copyPath);
            made = r == FOLDER_MADE;
            failed = r == FOLDER_NOT_MADE;
        } else {
            const int r = RunFtpTransfer(JobFrom(settings, ftpTemplate, FTP_MAKE_FOLDER, size));
            made = g_remoteFolderCreated.load() != 0;
            failed = r != 0 && !made && g_remoteFileExists.load() == 0;
            linkOnSite = r != 0 && FtpJobMetLink();
        }
        ShutdownFlag = 1;
        // A local folder that could not be made (a file or a link stands in
        // its place, or the file system refused) is a failed ADD.
        if (failed && (!ftp || linkOnSite)) setErrors();
        if (linkOnSite) return ReportWithBox(settings, failure, ACTION_DONE);
        if (failed)
            return ReportWithBox(settings,
                                 PrintfText("WARNING: Could *NOT* ADD DIRECTORY: %s to %s.  DIRECTORY MAY ALREADY EXIST.",
                                            originalPath.c_str(), copyPath.c_str()),
                                 ACTION_DONE);
        ItemOutcomeFlags.itemFolderCreated = 1;
        Tell(settings, PrintfText(made ? "CREATED NEW DIRECTORY SUCCESSFULLY: %s to %s."
                                       : "DIRECTORY ALREADY *EXISTS* IN COPY: %s to %s.",
                                  originalPath.c_str(), copyPath.c_str()));
        // Only a folder made here holds nothing but what ADD puts into it.
        if (made && copyPath != LastCreatedFolder()) MemoriseAddFolder(settings, folderKey);
        RememberFolder(copyPath);
        return ACTION_DONE;
    }
    // A file: the ORIGINAL copied into its place.
    FailureCause cause;
    const ItemActionResult put = PutOriginalInPlace(settings, ftpTemplate, originalPath, copyPath, size, false, 0,
                                                    recycleSpaceBudget, copyBudget, cause);
    ShutdownFlag = 1;
    if (put == ACTION_ABORT) return ACTION_ABORT;
    if (put == ACTION_DONE) {
        ItemOutcomeFlags.itemAdded = 1;
        Tell(settings, PrintfText("ADDED FILE SUCCESSFULLY: %s to %s.", originalPath.c_str(), copyPath.c_str()));
        return ACTION_DONE;
    }
    setErrors();
    return ReportWithBox(settings, failure, ACTION_DONE, cause);
}

int FindAddCriteriaFolder(RunSettings& /*settings*/, const std::string* folder) {
    AddCriteriaFolderRecord& table = AddCriteriaFolderTable;
    table.addFolderHit = -1;
    if (folder == nullptr) return -1;
    // From the top down, so that the innermost of nested entries is found.
    const int top = table.addFolderTop < kAddCriteriaFolderSlots ? table.addFolderTop : kAddCriteriaFolderSlots - 1;
    for (table.addFolderCursor = top; table.addFolderCursor >= 0; --table.addFolderCursor) {
        const std::string& entry = table.entries[table.addFolderCursor];
        bool hit;
        if (folder->empty()) {
            // An item in the root: the entry of the root folder.
            hit = entry.empty();
        } else {
            // An entry that the folder begins with, up to a "\" or its end.
            hit = !entry.empty() && entry != kAddFolderEmptyMarker && folder->starts_with(entry) &&
                  (entry.back() == '\\' || folder->size() == entry.size() || (*folder)[entry.size()] == '\\');
        }
        if (hit) {
            table.addFolderHit = table.addFolderCursor;
            break;
        }
    }
    return table.addFolderHit;
}

void ReleaseAddCriteriaFolder(RunSettings& /*settings*/, int index) {
    AddCriteriaFolderRecord& table = AddCriteriaFolderTable;
    if (index < 0 || index >= kAddCriteriaFolderSlots) return;
    table.entries[index] = kAddFolderEmptyMarker;
    if (index != table.addFolderTop) return;
    while (table.addFolderTop >= 0 && table.entries[table.addFolderTop] == kAddFolderEmptyMarker)
        --table.addFolderTop;
}
