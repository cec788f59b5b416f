// The compare decisions: what a same-key or same-name pair means (by
// content through the file-pair routine, or by date, time and size with
// the time compensation and the update criterion), the UPDATE with its
// forced retry, the match with its translation line, and the item that
// was not found (PRUNE in the prune pass; ADD, plain or binary-complete,
// in the compare pass).
#include "engine/decisions.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/boxes.h"
#include "core/log_ring.h"
#include "core/printf_text.h"
#include "core/results.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/text_helpers.h"
#include "engine/actions.h"
#include "engine/convert_step.h"
#include "engine/dir_listing.h"
#include "engine/engine_state.h"
#include "engine/file_pair.h"
#include "engine/manifest.h"
#include "engine/search.h"
#include "engine/time_compare.h"
#include "ftp/ftp_transfer.h"
#include "platform/os/file.h"
#include "platform/ui/messages.h"

namespace {

bool Stopped() { return StopFlag.load() == 1; }

bool PrunePass(const RunSettings& settings) { return settings.prunePass.load() != 0; }

void PostStatus(const RunSettings& settings) { plat::PostWindowMessage(settings.mainWindow, WM_STATUS_CHANGED, 0, 0); }

void StatusAndLog(RunSettings& settings, const std::string& text) {
    settings.SetStatusLine(1, text);
    PostLogMessage(text);
}

void LogOriginalLine(RunSettings& settings) { PostLogMessage("ORIGINAL: " + sourceStatusLine.Get(settings)); }
void LogCopyLine(RunSettings& settings) { PostLogMessage("COPY: " + targetStatusLine.Get(settings)); }
void LogSideLines(RunSettings& settings) {
    LogOriginalLine(settings);
    LogCopyLine(settings);
}

// A question: the text into status line 1, logged, announced; the lines
// that go with it; then the action box. -1 skips the action, 0 goes ahead.
template <typename LogExtra>
[[nodiscard]] int Ask(RunSettings& settings, const std::string& text, LogExtra logExtra) {
    settings.SetStatusLine(1, text);
    PostLogMessage(text);
    PostStatus(settings);
    logExtra();
    return ConfirmActionBox(settings, text);
}
[[nodiscard]] int Ask(RunSettings& settings, const std::string& text) {
    return Ask(settings, text, [] {});
}

void ClearTranslationLineBuffer() {
    if (RunBuffers[kTranslationLineBuffer].Held()) RunBuffers[kTranslationLineBuffer].Zero();
}

std::string PairText(const char* format, const std::string& first, const std::string& second) {
    return PrintfText(format, first.c_str(), second.c_str());
}

// ---------------------------------------------------------------------------
// The translation list of "/trans": the COPY path that it gives an item.

struct TranslationTable {
    bool loaded = false;
    std::unordered_map<std::string, std::string> targets;  // SourceSide path -> TargetSide path
};
TranslationTable g_translations;

// Reads the lines "SRC: source, TAR: target" of the translation list given
// as the manifest. The first line of a source counts; sources are compared
// exactly, as the file system tells names apart.
void LoadTranslations(const RunSettings& settings) {
    g_translations.loaded = true;
    plat::File file;
    if (!file.Open(settings.manifestPath, plat::File::modeRead | plat::File::shareDenyNone)) return;
    std::string text;
    try {
        char chunk[65536];
        for (std::size_t n; (n = file.Read(chunk, sizeof chunk)) > 0;) text.append(chunk, n);
    } catch (const plat::FileException&) {
        return;
    }
    constexpr std::string_view kSource = "SRC: ";
    constexpr std::string_view kTarget = ", TAR: ";
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        const std::size_t src = line.find(kSource);
        if (src == std::string_view::npos) continue;
        line.remove_prefix(src + kSource.size());
        const std::size_t tar = line.find(kTarget);
        if (tar == std::string_view::npos) continue;
        const std::string target(line.substr(tar + kTarget.size()));
        if (target.empty()) continue;
        g_translations.targets.emplace(std::string(line.substr(0, tar)), target);
    }
}

// The COPY path of an item after the translation list, or empty.
std::string TranslatedTarget(const RunSettings& settings, const std::string& sourcePath) {
    if (!g_translations.loaded) LoadTranslations(settings);
    const auto it = g_translations.targets.find(sourcePath);
    return it == g_translations.targets.end() ? std::string() : it->second;
}

// ---------------------------------------------------------------------------
// The UPDATE

void UpdateDone() {
    RunOutcomeFlags.runUpdateDone = 1;
    ItemOutcomeFlags.itemUpdated = 1;
    ItemOutcomeFlags.itemUpdateError = 0;
    ItemOutcomeFlags.itemUpdateSkipped = 0;
}

// The COPY file at copyPath is replaced by the item. The forced retry
// clears the attributes of the COPY file that the update writes, never of
// the ORIGINAL. RESULT_OK, or RUN_FATAL when the pass ends.
[[nodiscard]] int RunUpdate(RunSettings& settings, const ListingItem& item, const std::string& copyPath, int folderFlag,
              std::int64_t copySize, std::int64_t sizeDifference) {
    int r = UpdateItem(settings, FtpJobTemplate, item.fullPath, copyPath, item.size, copySize, sizeDifference,
                       copySpaceBudget, recycleSpaceBudget, 0);
    if (r == ACTION_DONE) {
        UpdateDone();
        return RESULT_OK;
    }
    if (r == ACTION_ABORT) return RUN_FATAL;
    if (r != ACTION_FAILED || settings.forceCut == 0) return RESULT_OK;
    const std::string question = PrintfText("*FORCE UPDATE* REQUIRED NOW: %s %s IS NOT IN %s.",
                                            ItemWordUpper(settings, false).c_str(), item.fullPath.c_str(),
                                            TargetSide.location.c_str());
    const int answer = Ask(settings, question, [&settings] {
        if (settings.dtTmSize) LogSideLines(settings);
    });
    if (answer == BOX_ABORT) {
        ItemOutcomeFlags.itemUpdateSkipped = 1;
        return RESULT_OK;
    }
    ItemOutcomeFlags.itemUpdateUnlocked = UnlockItem(settings, folderFlag, copyPath);
    if (ItemOutcomeFlags.itemUpdateUnlocked != 1) return RESULT_OK;
    r = UpdateItem(settings, FtpJobTemplate, item.fullPath, copyPath, item.size, copySize, sizeDifference,
                   copySpaceBudget, recycleSpaceBudget, 1);
    if (r == ACTION_DONE) UpdateDone();
    if (r == ACTION_ABORT) return RUN_FATAL;
    return RESULT_OK;
}

[[nodiscard]] int RunUpdateOfEntry(RunSettings& settings, const ListingItem& item) {
    const TargetEntry& e = g_targetEntry;
    return RunUpdate(settings, item, e.targetFullPath, e.targetIsFolder, e.targetSize, e.sizeDifference);
}

// Does the difference of a same-name pair call for an UPDATE? A 0-byte
// COPY of a non-empty ORIGINAL always does; otherwise the update criterion
// decides, the times compared as they stand, without compensation.
bool UpdateCalledFor(const RunSettings& settings, const ListingItem& item) {
    const TargetEntry& e = g_targetEntry;
    if (e.targetSize == 0 && item.size > 0) return true;
    const int criterion = settings.updateCriterion;
    if (criterion == UPDATE_DIFFERENT) return true;
    if (item.time != NoDateValue && e.targetTime != NoDateValue) {
        if (criterion == UPDATE_NEWER_DATE && item.time > e.targetTime) return true;
        if (criterion == UPDATE_OLDER_DATE && item.time < e.targetTime) return true;
    }
    if (item.size == kSizeNotRead || e.targetSize == kSizeNotRead) return false;
    if (criterion == UPDATE_DIFFERENT_SIZE && item.size != e.targetSize) return true;
    if (criterion == UPDATE_LARGER_SIZE && item.size > e.targetSize) return true;
    if (criterion == UPDATE_SMALLER_SIZE && item.size < e.targetSize) return true;
    return false;
}

// ---------------------------------------------------------------------------
// PRUNE and ADD

[[nodiscard]] int Prune(RunSettings& settings, const ListingItem& item) {
    targetStatusLine.Clear(settings);
    // The question, with the COPY's detail line logged before the box.
    const std::string question = PrintfText("*PRUNE* REQUIRED NOW: %s %s IS NOT IN %s.",
                                            ItemWordUpper(settings, false).c_str(), item.fullPath.c_str(),
                                            TargetSide.location.c_str());
    auto logCopy = [&settings] { PostLogMessage("COPY: " + sourceStatusLine.Get(settings)); };
    if (Ask(settings, question, logCopy) == BOX_ABORT) {
        ItemOutcomeFlags.itemPruneSkipped = 1;
        return RESULT_OK;
    }
    int r = PruneItem(settings, FtpJobTemplate, item.isFolder, item.fullPath, SourceSide.ftpPath, item.size,
                      recycleSpaceBudget, copySpaceBudget);
    // A failure that "/force_cut" may mend: one more question, the COPY
    // item's attributes cleared, and a second try.
    if (r == ACTION_FAILED && settings.forceCut != 0) {
        const std::string force = PrintfText("*FORCE PRUNE* REQUIRED NOW: %s %s IS NOT IN %s.",
                                             ItemWordUpper(settings, false).c_str(), item.fullPath.c_str(),
                                             TargetSide.location.c_str());
        if (Ask(settings, force, logCopy) == BOX_ABORT) {
            ItemOutcomeFlags.itemPruneSkipped = 1;
            return RESULT_OK;
        }
        ItemOutcomeFlags.itemPruneUnlocked = UnlockItem(settings, item.isFolder, item.fullPath);
        if (ItemOutcomeFlags.itemPruneUnlocked == 1)
            r = PruneItem(settings, FtpJobTemplate, item.isFolder, item.fullPath, SourceSide.ftpPath, item.size,
                          recycleSpaceBudget, copySpaceBudget);
    }
    return r == ACTION_ABORT ? RUN_FATAL : RESULT_OK;
}

// The FTP fields of the job template for an ADD: which side is remote,
// and with an FTP side the item's own folder on both.
void PrepareAddTemplate(const RunSettings& settings, const ListingItem& item) {
    FtpJobTemplateRecord& t = FtpJobTemplate;
    if (t.direction == 1) {
        t.remoteFolder = SourceSide.location;
        t.localFolder = TargetSide.location;
    } else {
        t.remoteFolder = TargetSide.location;
        t.localFolder = SourceSide.location;
    }
    t.object = item.name;
    if (settings.originalKind == LOCATION_FTP || settings.copyKind == LOCATION_FTP) {
        std::string remote = t.remoteFolder;
        SetTrailingBackslash(remote, 0);
        remote += item.relativeFolder;
        SetTrailingBackslash(remote, 1);
        ToFtpRelativePath(remote);
        ReplaceCharInString(remote, '\\', '/');
        t.remoteFolder = remote;
        std::string local = t.localFolder;
        SetTrailingBackslash(local, 0);
        local += item.relativeFolder;
        SetTrailingBackslash(local, 1);
        t.localFolder = local;
    }
}

void AddDone() {
    RunOutcomeFlags.runAddDone = 1;
    ItemOutcomeFlags.itemAdded = 1;
    ItemOutcomeFlags.itemAddError = 0;
    ItemOutcomeFlags.itemAddSkipped = 0;
}

// The question after a binary-complete ADD that did not find the pair
// identical. Its ABORT chooses the plain copy; every other answer keeps the
// file as the completion left it, which is an ADD skipped unless the
// completion was verified (added). After a stop nothing more is done to
// the file: the action box answers a stop as ABORT.
[[nodiscard]] int SpecialUpdate(RunSettings& settings, const ListingItem& item, const std::string& target, bool added) {
    auto keep = [added] {
        if (!added) ItemOutcomeFlags.itemAddSkipped = 1;
        return RESULT_OK;
    };
    if (Stopped()) return keep();
    const std::string question = PairText("FILE *ADD* REQUIRED NOW - SPECIAL UPDATE: %s to %s.", item.fullPath, target);
    if (Ask(settings, question) != BOX_ABORT || Stopped()) return keep();
    // The plan of the plain copy counts the file that the completion left.
    const plat::FileStatus made = plat::GetFileStatus(target);
    const std::int64_t copySize = made.exists && !made.isFolder ? made.size : 0;
    const std::int64_t difference = item.size - copySize;
    int r = UpdateItem(settings, FtpJobTemplate, item.fullPath, target, item.size, copySize, difference,
                       copySpaceBudget, recycleSpaceBudget, 0);
    if (r == ACTION_DONE) {
        AddDone();
        return RESULT_OK;
    }
    if (r == ACTION_ABORT) return RUN_FATAL;
    if (r != ACTION_FAILED || settings.forceCut == 0) return RESULT_OK;
    const std::string force = PrintfText("*FORCE ADD* REQUIRED NOW: %s %s IS NOT IN %s.",
                                         ItemWordUpper(settings, false).c_str(), item.fullPath.c_str(),
                                         TargetSide.location.c_str());
    if (Ask(settings, force) == BOX_ABORT) {
        ItemOutcomeFlags.itemAddSkipped = 1;
        return RESULT_OK;
    }
    ItemOutcomeFlags.itemUpdateUnlocked = UnlockItem(settings, 0, target);
    if (ItemOutcomeFlags.itemUpdateUnlocked != 1) return RESULT_OK;
    r = UpdateItem(settings, FtpJobTemplate, item.fullPath, target, item.size, copySize, difference, copySpaceBudget,
                   recycleSpaceBudget, 1);
    if (r == ACTION_DONE) AddDone();
    return r == ACTION_ABORT ? RUN_FATAL : RESULT_OK;
}

// An ADD that cannot be carried out: reported with its box.
[[nodiscard]] int AddFailed(RunSettings& settings, const ListingItem& item, const std::string& target) {
    ItemOutcomeFlags.itemAddError = 1;
    const std::string text = PairText("ERROR: Could *NOT* ADD: %s to %s.", item.fullPath, target);
    ReportStatus(settings, text);
    return ShowErrorBox(settings, text) == BOX_ABORT ? RUN_FATAL : RESULT_OK;
}

// The ADD of a file with "/binary_complete", accepted: the COPY file
// filled from the ORIGINAL and verified, in a new file beside its place
// that takes that place only when it is whole and verified (until then no
// file stands there, and a run killed meanwhile leaves none). A COPY file
// already there (the translation list may name one) goes to the recycle
// folder first, as it does for a plain ADD; what cannot be moved away is
// never written over.
[[nodiscard]] int BinaryCompleteAdd(RunSettings& settings, const ListingItem& item, const std::string& target) {
    const plat::FileStatus old = plat::GetFileStatus(target);
    if (old.exists) {
        int cut = ACTION_FAILED;
        if (!old.isFolder && !old.isSymlink)
            cut = PruneItem(settings, FtpJobTemplate, 0, target, std::string(), old.size, recycleSpaceBudget,
                            copySpaceBudget);
        if (cut == ACTION_ABORT) return RUN_FATAL;
        if (cut != ACTION_DONE || plat::GetFileStatus(target).exists) return AddFailed(settings, item, target);
    }
    ClearTranslationLineBuffer();
    const int result = VerifyCompleteConvertFile(settings, 0, item.fullPath, target, 1, 1);
    switch (result) {
        case kPairIdentical:
            return RESULT_OK;
        case kPairDone:
            RunOutcomeFlags.runAddDone = 1;
            ItemOutcomeFlags.itemAdded = 1;
            StatusAndLog(settings, PairText("ADD SUCCESSFUL (BINARY COMPLETE): %s to %s.", item.fullPath, target));
            break;
        case kPairVerifyFailed: {
            RunOutcomeFlags.runAddDone = 1;
            ItemOutcomeFlags.itemAddError = 1;
            const std::string text =
                PairText("Could *NOT* ADD (BINARY COMPLETE VERIFICATION FAILED.): %s to %s.", item.fullPath, target);
            ReportStatus(settings, text);
            if (ShowErrorBox(settings, text) == BOX_ABORT) return RUN_FATAL;
            break;
        }
        case kPairSkipped:
            ItemOutcomeFlags.itemAddSkipped = 1;
            break;
        default:
            // The routine has shown its own error; the log says what became
            // of the ADD, and the report counts it as an ADD error unless
            // the special update's plain copy puts the file in place.
            ItemOutcomeFlags.itemAddError = 1;
            ReportStatus(settings, PairText("Could *NOT* ADD (BINARY COMPLETE ERROR): %s to %s.", item.fullPath, target));
            break;
    }
    return SpecialUpdate(settings, item, target, result == kPairDone);
}

[[nodiscard]] int Add(RunSettings& settings, const ListingItem& item) {
    targetStatusLine.Clear(settings);
    PrepareAddTemplate(settings, item);
    // Where the item goes: through the translation list with "/trans", else at
    // its relative place below the COPY root.
    std::string target;
    if (settings.trans != 0) {
        target = TranslatedTarget(settings, item.fullPath);
        if (target.empty()) {
            RunOutcomeFlags.runAddError = 1;
            ItemOutcomeFlags.itemAddError = 1;
            ReportStatus(settings, PairText("ERROR: Could *NOT* ADD: %s - THE TRANSLATION LIST %s NAMES NO COPY FOR IT.",
                                            item.fullPath, settings.manifestPath));
            return RESULT_OK;
        }
    } else {
        target = g_walk.targetRoot + item.relativeItemPath;
    }
    const std::string& folderKey = item.isFolder ? item.relativeItemPath : item.relativeFolder;
    const char* format = settings.binaryComplete ? "%s *ADD* *BINARY COMPLETE* REQUIRED NOW: %s to %s"
                                                 : "%s *ADD* REQUIRED NOW: %s to %s";
    const std::string question =
        PrintfText(format, ItemKindWords.singular.c_str(), item.fullPath.c_str(), target.c_str());
    if (Ask(settings, question, [&settings] { LogOriginalLine(settings); }) == BOX_ABORT) {
        ItemOutcomeFlags.itemAddSkipped = 1;
        return RESULT_OK;
    }
    // A plain ADD.
    if (settings.binaryComplete == 0) {
        const int r = AddItem(settings, FtpJobTemplate, item.isFolder, item.fullPath, target, folderKey, item.size,
                              copySpaceBudget);
        return r == ACTION_ABORT ? RUN_FATAL : RESULT_OK;
    }
    // With "/binary_complete": a folder is created as by a plain ADD (its
    // result is not looked at); a file is completed and verified.
    if (item.isFolder) {
        // An ABORT in its box has raised StopFlag already, which ends the pass.
        (void)AddItem(settings, FtpJobTemplate, item.isFolder, item.fullPath, target, folderKey, item.size,
                      copySpaceBudget);
        return RESULT_OK;
    }
    return BinaryCompleteAdd(settings, item, target);
}

// An entry of the other kind (a folder where the item is a file, or the
// reverse) at the item's own place can be replaced in the compare pass
// with UPDATE on: not through the translation list, whose targets lie
// elsewhere, and not a COPY folder while subfolders are not looked at.
bool OtherKindReplaceable(const RunSettings& settings) {
    return !PrunePass(settings) && settings.update != 0 && settings.trans == 0 &&
           (g_targetEntry.targetIsFolder == 0 || settings.subdir != 0);
}

// The UPDATE of an entry of the other kind: the COPY item goes to the
// recycle folder whole, then the ORIGINAL item is added in its place. A
// COPY item that could not be moved away is left as it is and the update
// has failed. The search ends (RUN_FATAL when the pass ends).
[[nodiscard]] int ReplaceOtherKind(RunSettings& settings, const ListingItem& item) {
    const TargetEntry& e = g_targetEntry;
    g_itemSearchFlags.reportNeeded = 1;
    MarkEntryDecided();
    FtpJobTemplate.action = FTP_TRANSFER;
    const std::string question = PairText("FILE *UPDATE* REQUIRED NOW: %s to %s.", item.fullPath, e.targetFullPath);
    if (Ask(settings, question) == BOX_ABORT) {
        ItemOutcomeFlags.itemUpdateSkipped = 1;
        return kScanEndSearch;
    }
    RunOutcomeFlags.runUpdateDone = 1;
    const std::string copyPath = e.targetFullPath;
    const int cut = PruneItem(settings, FtpJobTemplate, e.targetIsFolder, copyPath, std::string(), e.targetSize,
                              recycleSpaceBudget, copySpaceBudget);
    if (cut == ACTION_ABORT) return RUN_FATAL;
    bool replaced = false;
    if (cut == ACTION_DONE && !plat::GetFileStatus(copyPath).exists) {
        PrepareAddTemplate(settings, item);
        const std::string& folderKey = item.isFolder ? item.relativeItemPath : item.relativeFolder;
        if (AddItem(settings, FtpJobTemplate, item.isFolder, item.fullPath, copyPath, folderKey, item.size,
                    copySpaceBudget) == ACTION_ABORT)
            return RUN_FATAL;
        replaced = ItemOutcomeFlags.itemAdded != 0 || ItemOutcomeFlags.itemFolderCreated != 0;
    }
    if (replaced) {
        UpdateDone();
        return kScanEndSearch;
    }
    RunOutcomeFlags.runUpdateError = 1;
    ItemOutcomeFlags.itemUpdateError = 1;
    const std::string text = PairText("Could *NOT* UPDATE: %s to %s.", item.fullPath, copyPath);
    ReportStatus(settings, text);
    return ShowErrorBox(settings, text) == BOX_ABORT ? RUN_FATAL : kScanEndSearch;
}

// The compare by content of a same-key pair.
[[nodiscard]] int CompareContents(RunSettings& settings, const ListingItem& item) {
    const TargetEntry& e = g_targetEntry;
    ClearTranslationLineBuffer();
    const int result = VerifyCompleteConvertFile(settings, 0, item.fullPath, e.targetFullPath,
                                                 g_itemSearchFlags.notFound, g_itemSearchFlags.reportNeeded);
    // Identical: the search ends with a match.
    if (result == kPairIdentical) {
        g_itemSearchFlags.matched = 1;
        return kScanEndSearch;
    }
    // Different: reported; with UPDATE on, in the compare pass, the file-pair
    // routine's completion tells what became of the COPY file.
    g_itemSearchFlags.reportNeeded = 1;
    if (settings.update == 0 || PrunePass(settings)) return kScanNextLine;
    MarkEntryDecided();
    FtpJobTemplate.action = FTP_TRANSFER;
    switch (result) {
        case kPairDone:
            RunOutcomeFlags.runUpdateDone = 1;
            ItemOutcomeFlags.itemUpdated = 1;
            ReportStatus(settings, PairText("UPDATE SUCCESSFUL (BINARY COMPLETE): %s to %s.", item.fullPath,
                                            e.targetFullPath),
                         true);
            break;
        case kPairVerifyFailed: {
            RunOutcomeFlags.runUpdateDone = 1;
            ItemOutcomeFlags.itemUpdateError = 1;
            const std::string text = PairText("Could *NOT* UPDATE (BINARY COMPLETE VERIFICATION FAILED.): %s to %s.",
                                              item.fullPath, e.targetFullPath);
            ReportStatus(settings, text);
            if (ShowErrorBox(settings, text) == BOX_ABORT) return RUN_FATAL;
            break;
        }
        case kPairSkipped:
            ItemOutcomeFlags.itemUpdateSkipped = 1;
            break;
        case kPairDifferent:
            break;
        default: {
            ItemOutcomeFlags.itemUpdateError = 1;
            const std::string text =
                PairText("Could *NOT* UPDATE (BINARY COMPLETE ERROR): %s to %s.", item.fullPath, e.targetFullPath);
            ReportStatus(settings, text);
            if (ShowErrorBox(settings, text) == BOX_ABORT) return RUN_FATAL;
            break;
        }
    }
    // The update question follows unless the completion put the file in
    // place; after "different, nothing done" it always follows.
    const bool completed = RunOutcomeFlags.runUpdateDone == 1 && ItemOutcomeFlags.itemUpdateError == 0 &&
                           ItemOutcomeFlags.itemUpdateSkipped == 0;
    if (result == kPairDifferent || !completed) {
        const std::string question = PairText("FILE *UPDATE* REQUIRED NOW: %s to %s.", item.fullPath, e.targetFullPath);
        if (Ask(settings, question) == BOX_ABORT) {
            ItemOutcomeFlags.itemUpdateSkipped = 1;
        } else {
            const int r = RunUpdateOfEntry(settings, item);
            if (r < 0) return r;
        }
    }
    // With "/search_depth=" 0 the search ends here (as not found and
    // reported); otherwise a second candidate of the same key is compared.
    return settings.searchDepth == 0 ? kScanEndSearch : kScanNextLine;
}

}  // namespace

std::string CriterionWordUpper(int updateCriterion) {
    switch (updateCriterion) {
        case UPDATE_NEWER_DATE:
            return "NEWER DATE";
        case UPDATE_OLDER_DATE:
            return "OLDER DATE";
        case UPDATE_DIFFERENT_SIZE:
            return "DIFFERENT SIZE";
        case UPDATE_LARGER_SIZE:
            return "LARGER SIZE";
        case UPDATE_SMALLER_SIZE:
            return "SMALLER SIZE";
        default:
            return "DIFFERENT";
    }
}

void ResetDecisionState() { g_translations = TranslationTable(); }

int DecideSameKey(RunSettings& settings, const ListingItem& item) {
    if (settings.dtTmSize) {
        if (settings.trans != 0 || item.relativePath == g_targetEntry.targetRelativePath) {
            g_itemSearchFlags.matched = 1;
            return kScanEndSearch;
        }
        return kScanNextLine;
    }
    return CompareContents(settings, item);
}

int DecideOtherKind(RunSettings& settings, const ListingItem& item) {
    return OtherKindReplaceable(settings) ? ReplaceOtherKind(settings, item) : kScanNextLine;
}

int DecideSameName(RunSettings& settings, const ListingItem& item) {
    const TargetEntry& e = g_targetEntry;
    // Only equal sizes and readable times can match by time.
    if (item.time == NoDateValue || e.targetTime == NoDateValue || item.size != e.targetSize)
        return DecideSameNameButDifferent(settings, item);
    // The times compared with every compensation in the help modes, else
    // with those that are switched on.
    int code;
    if (settings.helpMode == HELP_PAGES_AND_TEXTS || settings.helpMode == HELP_TEXTS)
        code = CompareTimesWithZone(settings.timeWindowHours, settings.timeWindowMinutes, 1, settings.dstBiasHours,
                                    1, 24, item.time, e.targetTime, settings.zoneOffsetFound);
    else
        code = CompareTimesWithZoneList(settings.timeWindowHours, settings.timeWindowMinutes,
                                        settings.timeMinAdjust.load(), settings.dstBiasHours,
                                        settings.timeDstAdjust.load(), settings.timeZoneFlags, item.time,
                                        e.targetTime, settings.zoneOffsetFound);
    int stored = 0;
    const int timeMatch = IsTimeMatch(code, stored);
    // A compensated match is a match only where the uncompensated one
    // would be: at the same relative place (or through the translation list).
    if (timeMatch == 0 || PrunePass(settings) || code < kWindowLater || code > kZoneEarlier)
        return DecideSameNameButDifferent(settings, item);
    if (settings.trans == 0 && item.relativePath != e.targetRelativePath)
        return DecideSameNameButDifferent(settings, item);
    // A match that the compensation report accepts ends the search.
    const int accepted = ReportTimeCompensationMatch(settings, code, item.fullPath, e.targetFullPath);
    PostLogMessage(settings.StatusLine(1));
    if (accepted == 1) {
        g_itemSearchFlags.matched = 1;
        return kScanEndSearch;
    }
    return DecideSameNameButDifferent(settings, item);
}

int DecideSameNameButDifferent(RunSettings& settings, const ListingItem& item) {
    const TargetEntry& e = g_targetEntry;
    const bool prunePass = PrunePass(settings);
    g_itemSearchFlags.keyFound = 1;
    // Outside the prune pass the difference is logged with both side lines.
    if (!prunePass) {
        StatusAndLog(settings, PairText("INFORMATION: FILE FOUND: SAME NAME, BUT DIFFERENT DT/TM OR SIZE. for %s in "
                                        "Copy at: %s",
                                        item.fullPath, e.targetFullPath));
        LogSideLines(settings);
    }
    // At another relative place (and without the translation list) the
    // entry is not this item's.
    if (settings.trans == 0 && item.relativePath != e.targetRelativePath) return kScanBackToScan;
    // The item is reported; the rest is for UPDATE in the compare pass.
    g_itemSearchFlags.reportNeeded = 1;
    if (settings.update == 0 || prunePass) return kScanBackToScan;
    if (item.isFolder != e.targetIsFolder && OtherKindReplaceable(settings)) return ReplaceOtherKind(settings, item);
    // Whether the difference calls for an UPDATE, and its question.
    if (UpdateCalledFor(settings, item)) {
        MarkEntryDecided();
        FtpJobTemplate.action = FTP_TRANSFER;
        std::string question;
        if (e.targetSize == 0 && item.size > 0)
            question = PrintfText("COPY:\n\n%s\n\nAPPEARS CORRUPT ( %d BYTES ) WHILE ORIGINAL:\n\n%s\n\nHAS DATA ( %lld "
                                  "BYTES ).  RECOMMENDED REQUIRED *UPDATE*.",
                                  e.targetFullPath.c_str(), 0, item.fullPath.c_str(),
                                  static_cast<long long>(item.size));
        else
            question = PrintfText("FILE *UPDATE* REQUIRED NOW: %s is %s than %s.", item.fullPath.c_str(),
                                  CriterionWordUpper(settings.updateCriterion).c_str(), e.targetFullPath.c_str());
        if (Ask(settings, question, [&settings] { LogSideLines(settings); }) == BOX_ABORT) {
            ItemOutcomeFlags.itemUpdateSkipped = 1;
        } else {
            const int r = RunUpdateOfEntry(settings, item);
            if (r < 0) return r;
        }
    }
    // With "/search_depth=" 0 the search ends here; otherwise the scan goes on.
    return settings.searchDepth == 0 ? kScanEndSearch : kScanBackToScan;
}

int DecideMatch(RunSettings& settings, const ListingItem& item) {
    // In the prune pass a match is only reported.
    if (PrunePass(settings)) return RESULT_OK;
    // The compare pass writes the translation line and logs it.
    ClearTranslationLineBuffer();
    if (WriteTranslationLine(settings, item.fullPath, g_targetEntry.targetFullPath) != RESULT_OK) return RUN_FATAL;
    ClearTranslationLineBuffer();
    if (settings.dtTmSize)
        PostLogMessage(PrintfText("FOR ABOVE LINE: SRC: %s, TAR: %s", item.lineKey.c_str(),
                                  g_targetEntry.targetLineKey.c_str()));
    else
        PostLogMessage("FOR ABOVE LINE: BINARY CHK SHOWED SRC AND TAR IDENTICAL.");
    return RESULT_OK;
}

int DecideNotFound(RunSettings& settings, const ListingItem& item) {
    // Nothing more when a same-name entry already differed: the item is
    // reported as that.
    g_searchState.matchSeen = 0;
    if (g_itemSearchFlags.reportNeeded == 1) return RESULT_OK;
    // The item was not found: reported, and the search jumps on.
    g_searchState.jumpRequest = 1;
    g_itemSearchFlags.reportNeeded = 1;
    // The prune pass: PRUNE, unless the item is a conversion output.
    if (PrunePass(settings)) {
        // The output of a conversion stays beside the ORIGINAL it was made from.
        const std::string source = ConversionSourceOf(settings, item);
        if (!source.empty()) {
            g_itemSearchFlags.reportNeeded = 0;
            StatusAndLog(settings, PairText("CONVERSION OUTPUT %s OF %s - *KEPT* IN COPY...  ( THIS IS NOT AN ERROR "
                                            "CONDITION. )",
                                            item.fullPath, source));
            return RESULT_OK;
        }
        g_itemSearchFlags.pruneCandidate = 1;
        if (settings.prune == 0) return RESULT_OK;
        return Prune(settings, item);
    }
    // The compare pass: ADD.
    g_itemSearchFlags.notFound = 1;
    if (settings.add == 0) return RESULT_OK;
    return Add(settings, item);
}
