#include "engine/dir_listing.h"

#include <cstdint>
#include <cstring>
#include <ctime>

#include "core/settings.h"
#include "core/text_helpers.h"
#include "engine/engine_state.h"
#include "platform/os/clock.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Columns 0-20 and 38 hold the date, time and separators of an entry line.
bool HasEntryColumns(std::string_view line) {
    if (line.size() < kLineKeyLength) return false;
    const char* c = line.data();
    if (!(IsDigit(c[0]) && IsDigit(c[1]) && c[2] == '/' && IsDigit(c[3]) && IsDigit(c[4]) && c[5] == '/' &&
          IsDigit(c[6]) && IsDigit(c[7]) && IsDigit(c[8]) && IsDigit(c[9]) && c[10] == ' ' && c[11] == ' ' &&
          IsDigit(c[12]) && IsDigit(c[13]) && c[14] == ':' && IsDigit(c[15]) && IsDigit(c[16]) && c[17] == ' ' &&
          c[20] == ' '))
        return false;
    // AM or PM in either case.
    const char a = static_cast<char>(c[18] | 0x20);
    if ((a != 'a' && a != 'p') || (c[19] | 0x20) != 'm') return false;
    return line.size() == kLineKeyLength || line[kLineKeyLength] == ' ';
}

// A decimal field of the date columns, read as the runtime's atoi does.
int Field(std::string_view line, std::size_t pos, std::size_t len) {
    return SaturatingAtoi(line.substr(pos, len));
}

// The high bit of every byte of w that is neither a blank, a comma nor a
// digit (eight bytes at a time).
std::uint64_t OtherThanSizeBytes(std::uint64_t w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull, kLow = 0x7F7F7F7F7F7F7F7Full;
    // High bit set where a byte of x is not 0.
    auto nonZero = [&](std::uint64_t x) { return (((x & kLow) + kLow) | x) & kHigh; };
    const std::uint64_t d = w ^ (kOnes * '0');
    const std::uint64_t notDigit = (((d & kLow) + kOnes * (0x80 - 10)) | d) & kHigh;
    return notDigit & nonZero(w ^ (kOnes * ' ')) & nonZero(w ^ (kOnes * ','));
}

}  // namespace

ListingLineKind ClassifyListingLine(std::string_view line) {
    if (line.size() < 2) return ListingLineKind::Skip;
    // An entry line starts with a digit, a header with the marker's blank.
    if (line[0] == kFolderHeaderMarker[0] && line.starts_with(kFolderHeaderMarker))
        return ListingLineKind::FolderHeader;
    if (!HasEntryColumns(line)) return ListingLineKind::Skip;
    const std::string_view sizeColumns = line.substr(21, 17);
    if (sizeColumns[3] == '<')
        return sizeColumns == kDirColumnText ? ListingLineKind::FolderEntry : ListingLineKind::Skip;
    // A file entry's size columns hold blanks, commas and digits only.
    std::uint64_t words[2];
    std::memcpy(words, sizeColumns.data(), sizeof words);
    const bool otherInWords = OtherThanSizeBytes(words[0]) != 0 || OtherThanSizeBytes(words[1]) != 0;
    const char last = sizeColumns[16];
    if (otherInWords || (last != ' ' && last != ',' && !IsDigit(last))) return ListingLineKind::Skip;
    return ListingLineKind::FileEntry;
}

std::string HeaderFolder(std::string_view line) {
    std::string folder(line.size() > kFolderHeaderMarker.size() ? line.substr(kFolderHeaderMarker.size())
                                                                : std::string_view());
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    return folder;
}

std::int64_t ReadSizeColumn(std::string_view line) {
    if (line.size() <= 21) return 0;
    char digits[17];
    std::size_t count = 0;
    for (char c : line.substr(21, 17))
        if (c != ',') digits[count++] = c;
    std::size_t i = 0;
    while (i < count && (digits[i] == ' ' || digits[i] == '\t')) ++i;
    bool negative = false;
    if (i < count && (digits[i] == '-' || digits[i] == '+')) negative = digits[i++] == '-';
    std::int64_t value = 0;
    for (; i < count && IsDigit(digits[i]); ++i) {
        const int d = digits[i] - '0';
        if (value > (INT64_MAX - d) / 10) return negative ? INT64_MIN : INT64_MAX;
        value = value * 10 + d;
    }
    return negative ? -value : value;
}

std::int64_t ParseDirListingTime(std::string_view line) {
    if (line.size() < 20) return NoDateValue;
    const int month = Field(line, 0, 2);
    const int day = Field(line, 3, 2);
    const int year = Field(line, 6, 4);
    int hour = Field(line, 12, 2);
    const int minute = Field(line, 15, 2);
    const std::string_view half = line.substr(18, 2);
    // The 12-hour clock: 12 AM is the hour after midnight, 12 PM the hour
    // after noon.
    if (SameTextNoCase(half, "PM") && hour < 12) hour += 12;
    if (SameTextNoCase(half, "AM") && hour == 12) hour = 0;
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59)
        return NoDateValue;
    // Local time, its daylight saving left to the zone's rules.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = 0;
    tm.tm_isdst = -1;
    const std::int64_t t = plat::MakeLocalTime(tm);
    return t == plat::kNoLocalTime ? NoDateValue : t;
}

ParsedLine ParseListingLine(std::string line, std::string& currentFolder, ListingItem& item) {
    // The cleaned line is the line from here on: names and paths are built
    // from it.
    SanitizeFileName(line, TEXT_BUFFER_SIZE);
    const ListingLineKind kind = ClassifyListingLine(line);
    if (kind == ListingLineKind::Skip) return ParsedLine::Skip;
    if (kind == ListingLineKind::FolderHeader) {
        currentFolder = HeaderFolder(line);
        return ParsedLine::FolderHeader;
    }
    item.line = std::move(line);
    item.folder = currentFolder;
    if (item.line.size() > kNameColumn)
        item.name.assign(item.line, kNameColumn);
    else
        item.name.clear();
    if (kind == ListingLineKind::FolderEntry) {
        item.isFolder = 1;
        item.size = 0;
        if (item.name == "." || item.name == "..") return ParsedLine::Skip;
    } else {
        item.isFolder = 0;
        item.size = ReadSizeColumn(item.line);
    }
    if (item.name.empty()) return ParsedLine::Skip;
    return ParsedLine::Item;
}

bool TextAfterRoot(const std::string& path, const std::string& root, std::string& rest) {
    if (path.size() < root.size() || !SameTextNoCase(std::string_view(path).substr(0, root.size()), root)) return false;
    rest.assign(path, root.size());
    return true;
}

int CompleteListingItem(ListingItem& item, const std::string& root) {
    constexpr std::size_t kLimit = TEXT_BUFFER_SIZE - 1;
    item.fullPath.assign(item.folder).append(item.name);
    item.lineKey.assign(item.line, 0, kLineKeyLength);
    item.time = ParseDirListingTime(item.line);
    // The relative folder first: an item whose folder is not below the root
    // has no place relative to the other side.
    if (item.folder.size() > kLimit || root.size() > kLimit || item.fullPath.size() > kLimit ||
        !TextAfterRoot(item.folder, root, item.relativeFolder))
        return RESULT_FAILED;
    if (!TextAfterRoot(item.fullPath, root, item.relativePath)) item.relativePath = item.fullPath;
    item.relativePathUpper = UpperText(item.relativePath);
    item.relativeItemPath.assign(item.relativeFolder).append(item.name);
    item.shortPath.assign(item.fullPath, 0, kShortPathLength);
    return RESULT_OK;
}

void SetSearchKey(ListingItem& item, int dtTmSize) { item.searchKey = dtTmSize ? item.line : item.relativePath; }
