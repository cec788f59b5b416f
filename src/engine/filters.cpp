// The six include and exclude lists (tested on the pass's lower-case copies)
// and the file-size limit.
#include "engine/filters.h"

#include <cstdint>

#include "core/boxes.h"
#include "core/log_ring.h"
#include "core/printf_text.h"
#include "core/settings.h"
#include "core/text_helpers.h"
#include "engine/dir_listing.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "platform/ui/messages.h"

namespace {

constexpr std::int64_t kMegabyte = 1048576;

bool Stopped() { return StopFlag.load() == 1; }

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool TakesPart(const PassFilter& list) { return !list.filterText.empty(); }

// True when one of the list's items (up to its first empty one) occurs in
// the tested text.
bool AnyOccurs(const PassFilter& list, const std::string& tested) {
    for (const std::string& entry : list.filterItems) {
        if (entry.empty()) break;
        if (tested.find(entry) != std::string::npos) return true;
    }
    return false;
}

// An exclude list, polling StopFlag before each item: 1 when an item
// occurs, 0 when none does, -7 when stopped.
int ExcludeOccurs(const PassFilter& list, const std::string& tested) {
    for (const std::string& entry : list.filterItems) {
        if (Stopped()) return RUN_STOPPED;
        if (entry.empty()) break;
        if (tested.find(entry) != std::string::npos) return 1;
    }
    return 0;
}

// True when the include or the exclude list of a kind has items; a kind
// without either leaves the item as it is, so its text needs no lower-case
// copy.
bool KindTakesPart(int includeIndex, int excludeIndex) {
    return TakesPart(g_passFilters[includeIndex]) || TakesPart(g_passFilters[excludeIndex]);
}

// One kind of lists: the include list, then (unless it marked the item) the
// exclude list. shown is the tested text in its own case for the reports;
// kind is "Folder", "File" or "Item". 0, or -7.
int TestLists(RunSettings& settings, int includeIndex, int excludeIndex, const std::string& tested,
              const std::string& shown, const char* kind, const char* excludedWord, int& skip) {
    const PassFilter& include = g_passFilters[includeIndex];
    const PassFilter& exclude = g_passFilters[excludeIndex];
    if (TakesPart(include)) {
        skip = 1;
        if (!AnyOccurs(include, tested)) {
            Report(settings, PrintfText("Current %s - %s IS NOT INCLUDED IN PROCESSING FILTER - SKIPPING AND "
                                        "CONTINUING...",
                                        kind, shown.c_str()));
            return 0;
        }
        skip = 0;
    }
    if (TakesPart(exclude)) {
        const int r = ExcludeOccurs(exclude, tested);
        if (r < 0) return r;
        if (r == 1) {
            skip = 1;
            Report(settings, PrintfText("Current %s - %s %s FROM PROCESSING FILTER - SKIPPING AND CONTINUING...", kind,
                                        shown.c_str(), excludedWord));
        }
    }
    return 0;
}

}  // namespace

int FilterItem(RunSettings& settings, const ListingItem& item) {
    ItemSkipFlagSet& flags = g_itemSkipFlags;

    // The folder lists on the current folder, without its final "\".
    const bool folderLists = KindTakesPart(kFolderIncludeFilter, kFolderExcludeFilter);
    int r = 0;
    if (folderLists) {
        std::string folder = LowerAscii(item.folder);
        SetTrailingBackslash(folder, 1);
        r = TestLists(settings, kFolderIncludeFilter, kFolderExcludeFilter, folder, item.folder, "Folder",
                      "IS EXCLUDED", flags.folderSkip);
        if (r < 0) return r;
    }

    if (item.isFolder) {
        // The folder lists once more, on the folder entry's own name.
        if (folderLists && flags.folderSkip == 0) {
            r = TestLists(settings, kFolderIncludeFilter, kFolderExcludeFilter, LowerAscii(item.name), item.name,
                          "Folder", "IS EXCLUDED", flags.folderSkip);
            if (r < 0) return r;
        }
    } else if (flags.folderSkip == 0 && KindTakesPart(kFileIncludeFilter, kFileExcludeFilter)) {
        // The file lists on the file's name.
        r = TestLists(settings, kFileIncludeFilter, kFileExcludeFilter, LowerAscii(item.name), item.name, "File",
                      "IS EXCLUDED", flags.fileSkip);
        if (r < 0) return r;
    }

    // The item lists on the full path (their exclusion says "EXCLUDED"
    // without "IS").
    if (flags.folderSkip == 0 && flags.fileSkip == 0 && flags.itemSkip == 0 &&
        KindTakesPart(kItemIncludeFilter, kItemExcludeFilter)) {
        r = TestLists(settings, kItemIncludeFilter, kItemExcludeFilter, LowerAscii(item.fullPath), item.fullPath,
                      "Item", "EXCLUDED", flags.itemSkip);
        if (r < 0) return r;
    }

    // The size limit, for every file, marked or not.
    if (!item.isFolder && settings.fileSizeLimitBytes >= 0 && item.size > settings.fileSizeLimitBytes) {
        const bool small = item.size < kMegabyte;
        const long long shownSize = small ? item.size : item.size / kMegabyte;
        const std::string text = PrintfText(
            "FILE *SKIPPED* DUE TO FILE SIZE LIMIT: THE FILE - %s - HAS SIZE - %lld %s - WHICH IS GREATER THAN THE "
            "FILE SIZE LIMIT OF %d MB.  TO PROCESS THIS FILE YOU MUST INCREASE LIMIT OR REMOVE LIMITATION.",
            item.fullPath.c_str(), shownSize, small ? "bytes" : "MB (APPROX.)", settings.fileSizeLimitMb);
        settings.SetStatusLine(1, text);
        targetStatusLine.Clear(settings);
        PostLogMessage(text);
        plat::PostWindowMessage(settings.mainWindow, WM_STATUS_CHANGED, 0, 0);
        PostLogMessage("FOR ABOVE LINE: SRC: " + item.lineKey);
        if (ShowErrorBox(settings, text) == BOX_ABORT) return RUN_STOPPED;
        return kItemSkip;
    }
    return kItemGoOn;
}
