// The dir-format listing: the line layout that the "dir" command writes and
// the FTP listing conversion reproduces, and the parser that turns each line
// of the walked listing into a ListingItem.
//
// Entry line, fixed columns (0-based):
//   0-1 month, 2 "/", 3-4 day, 5 "/", 6-9 year, 10-11 blanks,
//   12-13 hour (12-hour clock), 14 ":", 15-16 minute, 17 blank, 18-19 AM/PM,
//   20 blank, 21-37 the size (right-aligned, thousands commas) or
//   "   <DIR>         ", 38 blank, 39 on the name.
// Folder header: " Directory of " and the folder's full path.
//
// Lines are classified by position, never by a marker text somewhere in the
// line: a file named "Directory of x" or "a <DIR> b" is an ordinary file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::string_view kFolderHeaderMarker = " Directory of ";
inline constexpr std::string_view kDirColumnText = "   <DIR>         ";
inline constexpr std::size_t kLineKeyLength = 38;    // columns 0-37
inline constexpr std::size_t kNameColumn = 39;
inline constexpr std::size_t kShortPathLength = 99;

// The size of an entry whose line has not been parsed yet.
inline constexpr std::int64_t kSizeNotRead = -1;

// What the parser makes of one entry line of the walked listing. Lives for
// one turn of the item loop, which clears it before the next line.
struct ListingItem {
    std::string line;               // the cleaned entry line
    std::string lineKey;            // columns 0-37: date, time, AM/PM and size
    std::string folder;             // the current folder, ending with "\"
    std::string name;               // columns 39 on
    std::string fullPath;           // folder + name
    int isFolder = 0;
    std::int64_t size = kSizeNotRead;  // 0 for a folder
    std::int64_t time = 0;          // local time in seconds, or NoDateValue
    std::string relativePath;       // fullPath below the location's root
    std::string relativePathUpper;
    std::string relativeFolder;     // folder below the root: "" for the root, else ending with "\"
    std::string relativeItemPath;   // relativeFolder + name
    std::string searchKey;          // line with "/dttmsize", else relativePath
    std::string shortPath;          // the first 99 characters of fullPath

    // Back to the values of a new item; the texts keep their storage for
    // the next line.
    void Clear() {
        for (std::string* text : {&line, &lineKey, &folder, &name, &fullPath, &relativePath, &relativePathUpper,
                                  &relativeFolder, &relativeItemPath, &searchKey, &shortPath})
            text->clear();
        isFolder = 0;
        size = kSizeNotRead;
        time = 0;
    }
};

// The kind of a line of a dir-format listing (cleaned or not).
enum class ListingLineKind {
    Skip,          // shorter than 2 characters, the volume, summary and total lines, anything else
    FolderHeader,  // begins with " Directory of "
    FolderEntry,   // valid entry columns with "<DIR>" in the size columns
    FileEntry,     // valid entry columns with a number (or blanks) in the size columns
};
ListingLineKind ClassifyListingLine(std::string_view line);

// The folder that a header line names, with "\" appended unless it ends
// with one.
std::string HeaderFolder(std::string_view line);

// The size columns 21-37 without their commas, read as a signed 64-bit
// decimal number after leading blanks (0 when they hold no number).
std::int64_t ReadSizeColumn(std::string_view line);

// The entry's date and time (columns 0-19) as local seconds since 1970, or
// NoDateValue when the columns hold no valid date and time.
std::int64_t ParseDirListingTime(std::string_view line);

// What the parser yields for one line.
enum class ParsedLine { Skip, FolderHeader, Item };

// The line parser: cleans the line (SanitizeFileName), skips
// what is no entry, takes a folder header into currentFolder, and fills
// line, folder, name, isFolder and size of an entry's item. The item loop
// gives it lines of at most 8095 characters.
ParsedLine ParseListingLine(std::string line, std::string& currentFolder, ListingItem& item);

// The rest of an entry's item but its search key: fullPath, lineKey, time, the relative paths
// and shortPath. The relative paths are the paths less the root as a prefix
// (compared without regard to case). RESULT_OK; RESULT_FAILED when the
// relative folder cannot be formed: the folder does not begin with the
// root, or folder or root is longer than 8095 characters; the caller
// reports it.
[[nodiscard]] int CompleteListingItem(ListingItem& item, const std::string& root);

// The key under which the item is searched: the line with "/dttmsize",
// else its relative path.
void SetSearchKey(ListingItem& item, int dtTmSize);

// The part of path after root when root is a prefix of it, compared without
// regard to (ASCII) case.
bool TextAfterRoot(const std::string& path, const std::string& root, std::string& rest);
