#include "engine/case_twins.h"

#include <algorithm>
#include <unordered_map>

#include "core/printf_text.h"
#include "core/settings.h"
#include "core/text_helpers.h"
#include "engine/dir_listing.h"

namespace {

constexpr std::size_t kTextLimit = TEXT_BUFFER_SIZE - 1;

// True when the set holds the path itself or one of the folders it lies in
// (every part before a "\").
bool AtOrInside(const std::unordered_set<std::string>& set, const std::string& path) {
    if (set.empty()) return false;
    for (std::size_t sep = path.find('\\'); sep != std::string::npos; sep = path.find('\\', sep + 1))
        if (set.count(path.substr(0, sep))) return true;
    return set.count(path) != 0;
}

// The folder that a relative folder ("a\b\") names, as the sets hold it.
std::string WithoutFinalBackslash(const std::string& folder) {
    return folder.empty() ? folder : folder.substr(0, folder.size() - 1);
}

// Calls back with [start, end) of each line of a listing that fits the text
// buffers of the walk.
template <typename Visit>
void ForEachLine(std::string_view listing, Visit visit) {
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = listing.size();
        const std::size_t lineStart = start;
        start = end;
        while (start < listing.size() && (listing[start] == '\r' || listing[start] == '\n')) ++start;
        if (end - lineStart <= kTextLimit) visit(lineStart, end);
    }
}

}  // namespace

bool CaseTwins::StandFor(const std::string& relativeItemPath) const {
    if (leftOut.empty()) return false;
    return AtOrInside(leftOut, relativeItemPath) || AtOrInside(leftOutOnly, UpperText(relativeItemPath));
}

CaseTwins FindCaseTwins(std::string_view listing, const std::string& root, bool subdir) {
    CaseTwins twins;
    // The entries met so far in the current folder by their upper-case name:
    // the first of each, which is carried.
    struct First {
        std::string relative, fullPath;
        bool folder;
    };
    std::unordered_map<std::string, First> here;
    // The folders carried whose twin was left out, and the upper-case paths
    // of everything carried inside them: an item inside a folder left out
    // may be one of those.
    std::unordered_set<std::string> twinnedFolders, carriedInside;
    // The upper-case paths of the items left out, and those of them that
    // the twin carried has as well.
    std::unordered_set<std::string> leftOutUpper, sharedWithCarried;

    std::string folder;
    ListingItem item;
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = listing.size();
        const std::size_t lineStart = start;
        start = end;
        while (start < listing.size() && (listing[start] == '\r' || listing[start] == '\n')) ++start;
        if (end - lineStart > kTextLimit) continue;
        item.Clear();
        const ParsedLine parsed = ParseListingLine(std::string(listing.substr(lineStart, end - lineStart)), folder, item);
        if (parsed == ParsedLine::FolderHeader) here.clear();
        if (parsed != ParsedLine::Item || (item.isFolder && !subdir)) continue;
        if (CompleteListingItem(item, root) != RESULT_OK) continue;
        const std::string& relative = item.relativeItemPath;
        const std::string upper = UpperText(relative);
        const std::string inFolder = WithoutFinalBackslash(item.relativeFolder);
        bool leaveOut = !inFolder.empty() && AtOrInside(twins.leftOut, inFolder);
        if (!leaveOut) {
            if (!inFolder.empty() && AtOrInside(twinnedFolders, inFolder)) carriedInside.insert(upper);
            const auto [first, isFirst] =
                here.try_emplace(UpperText(item.name), First{relative, item.fullPath, item.isFolder != 0});
            if (!isFirst) {
                leaveOut = true;
                twins.notes.push_back({first->second.fullPath, item.fullPath, item.isFolder != 0});
                sharedWithCarried.insert(upper);
                if (item.isFolder && first->second.folder) twinnedFolders.insert(first->second.relative);
            }
        }
        if (!leaveOut) continue;
        twins.lines.emplace_back(lineStart, end);
        twins.leftOut.insert(relative);
        leftOutUpper.insert(upper);
    }
    // What is carried reaches some of them by case: no COPY item that does
    // so stands for an item left out.
    for (const std::string& upper : leftOutUpper)
        if (!sharedWithCarried.count(upper) && !carriedInside.count(upper)) twins.leftOutOnly.insert(upper);
    return twins;
}

void BlankCaseTwinLines(char* listing, const CaseTwins& twins) {
    for (const auto& [start, end] : twins.lines)
        for (std::size_t at = start; at < end; ++at) listing[at] = '\n';
}

void SpellCopyAsOriginal(char* copyListing, std::size_t copyLength, const std::string& copyRoot,
                         std::string_view originalListing, const std::string& originalRoot, bool subdir) {
    // The ORIGINAL's items by the upper-case form of their relative paths.
    std::unordered_map<std::string, std::string> spelling;
    {
        std::string folder;
        ListingItem item;
        ForEachLine(originalListing, [&](std::size_t start, std::size_t end) {
            item.Clear();
            const std::string line(originalListing.substr(start, end - start));
            if (ParseListingLine(line, folder, item) != ParsedLine::Item || (item.isFolder && !subdir)) return;
            if (CompleteListingItem(item, originalRoot) != RESULT_OK) return;
            spelling.emplace(UpperText(item.relativeItemPath), item.relativeItemPath);
        });
    }
    if (spelling.empty()) return;
    const std::string_view copy(copyListing, copyLength);
    std::string folder;
    ListingItem item;
    ForEachLine(copy, [&](std::size_t start, std::size_t end) {
        const std::string_view raw = copy.substr(start, end - start);
        const ListingLineKind kind = ClassifyListingLine(raw);
        if (kind == ListingLineKind::FolderHeader) {
            // The longest leading part of the folder below the root that the
            // ORIGINAL has takes its spelling.
            const std::string headerFolder = HeaderFolder(raw);
            std::string relative;
            if (TextAfterRoot(headerFolder, copyRoot, relative) && !relative.empty()) {
                const std::size_t at = start + kFolderHeaderMarker.size() + (headerFolder.size() - relative.size());
                for (std::size_t cut = relative.size() - 1; cut != std::string::npos && cut > 0;
                     cut = relative.rfind('\\', cut - 1)) {
                    const auto found = spelling.find(UpperText(std::string_view(relative).substr(0, cut)));
                    if (found == spelling.end()) continue;
                    const std::size_t room = std::min(found->second.size(), end - std::min(end, at));
                    std::copy_n(found->second.data(), room, copyListing + at);
                    break;
                }
            }
        } else if (kind != ListingLineKind::FolderEntry && kind != ListingLineKind::FileEntry) {
            return;
        }
        // The header as it is spelled now gives the folder of the entries
        // after it.
        item.Clear();
        const std::string line(copy.substr(start, end - start));
        if (ParseListingLine(line, folder, item) != ParsedLine::Item || (item.isFolder && !subdir)) return;
        if (CompleteListingItem(item, copyRoot) != RESULT_OK) return;
        const auto found = spelling.find(UpperText(item.relativeItemPath));
        if (found == spelling.end() || found->second.size() != item.relativeItemPath.size()) return;
        const std::size_t nameAt = start + kNameColumn;
        const std::size_t nameLength = std::min(item.name.size(), end - std::min(end, nameAt));
        std::copy_n(found->second.data() + (found->second.size() - item.name.size()), nameLength,
                    copyListing + nameAt);
    });
}

std::string CaseTwinNoteText(const CaseTwinNote& note) {
    return PrintfText(note.folder ? "NOTE: *SKIPPED* NAME THAT THE COPY CANNOT CARRY BESIDE ITS CASE TWIN %s (THE COPY "
                                    "TELLS NO CASE APART) - NOTHING IN IT IS SYNCHRONISED OR TOUCHED: %s"
                                  : "NOTE: *SKIPPED* NAME THAT THE COPY CANNOT CARRY BESIDE ITS CASE TWIN %s (THE COPY "
                                    "TELLS NO CASE APART) - NOT SYNCHRONISED AND NOT TOUCHED: %s",
                      note.carried.c_str(), note.leftOut.c_str());
}
