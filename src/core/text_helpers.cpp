#include "core/text_helpers.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>

#include "core/settings.h"
#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/os/memory.h"

namespace {

// The number of characters a buffer of n bytes holds (0 when n < 1).
std::size_t Room(int n) { return n < 1 ? 0 : static_cast<std::size_t>(n - 1); }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The four roots that GetParentPath never cuts below.
bool IsUrlRoot(const std::string& s) {
    return s == "ftp://" || s == "ftp:/" || s == "http://" || s == "http:/";
}

}  // namespace

std::string UpperText(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = UpperAscii(c);
    return out;
}

bool SameTextNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a == b) return true;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

int SaturatingAtoi(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) return static_cast<int>(-value);  // -(INT_MAX + 1) is INT_MIN
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

int CopyTextBounded(std::string& dest, std::string_view src, int n) {
    if (n < 1) return COPY_NO_ROOM;
    dest.clear();
    if (src.empty()) return COPY_WHOLE;
    dest.assign(src.substr(0, Room(n)));
    return dest.size() == src.size() ? COPY_WHOLE : COPY_CUT;
}

int CopyTextCase(std::string& dest, std::string_view src, int lower, int n) {
    const int result = CopyTextBounded(dest, src, n);
    if (result < 0) return result;
    for (auto& c : dest) c = lower != 0 ? LowerAscii(c) : UpperAscii(c);
    return result;
}

int BufferToCString(std::string& dest, const char* src, int n) {
    dest.clear();
    if (src == nullptr) return COPY_NO_ROOM;
    if (n > TEXT_BUFFER_SIZE) n = TEXT_BUFFER_SIZE;
    const std::string_view source(src);
    dest.assign(source.substr(0, Room(n)));
    return dest.size() == source.size() ? COPY_WHOLE : COPY_CUT;
}

void KeepDigitsInBuffer(std::string& text, int n) {
    std::string digits;
    for (char c : text)
        if (IsDigit(c)) digits += c;
    if (digits.size() > Room(n)) digits.resize(Room(n));
    text = digits;
}

int DropLeadingChars(std::string& dest, std::string_view src, int k, int n) {
    if (src.size() > Room(n) || k < 0 || static_cast<std::size_t>(k) > Room(n)) return COPY_NO_ROOM;
    if (static_cast<std::size_t>(k) >= src.size())
        dest.clear();
    else
        dest.assign(src.substr(static_cast<std::size_t>(k)));
    return RESULT_OK;
}

int TextAfterLast(std::string& dest, std::string_view text, std::string_view needle,
                  int needleReversed, int n, int exact) {
    if (text.size() > Room(n) || needle.size() > Room(n) || text.size() < needle.size()) return COPY_NO_ROOM;

    // The search runs on reversed texts, so the needle is reversed unless
    // the caller gave it that way.
    std::string searchNeedle(needle);
    if (needleReversed == 0) std::reverse(searchNeedle.begin(), searchNeedle.end());

    // Without exact, both are compared in lower case.
    std::string workText(text);
    if (exact == 0) {
        std::string lowerText;
        std::string lowerNeedle;
        if (CopyTextCase(lowerText, text, 1, TEXT_BUFFER_SIZE) != COPY_WHOLE) return COPY_NO_ROOM;
        if (CopyTextCase(lowerNeedle, searchNeedle, 1, TEXT_BUFFER_SIZE) != COPY_WHOLE) return COPY_NO_ROOM;
        workText = lowerText;
        searchNeedle = lowerNeedle;
    }

    // The first occurrence in the reversed text is the last in the text.
    std::reverse(workText.begin(), workText.end());
    const std::size_t hit = workText.find(searchNeedle);

    // The working copy never becomes the result: not found leaves the
    // whole text as "the text after the needle".
    if (hit == std::string::npos) {
        dest.assign(text);
        return TEXT_NOT_FOUND;
    }
    const std::size_t endOfOccurrence = text.size() - hit;
    return DropLeadingChars(dest, text, static_cast<int>(endOfOccurrence), n);
}

int TextAfterLastString(std::string& dest, const std::string& text, const std::string& needle) {
    return TextAfterLast(dest, text, needle, 0, TEXT_BUFFER_SIZE, 0);
}

void SanitizeFileName(std::string& text, int n) {
    const std::size_t limit = n < 0 ? 0 : std::min(text.size(), static_cast<std::size_t>(n));
    char* data = text.data();
    for (std::size_t i = 0; i < limit; ++i)
        if (kUncleanBytes[static_cast<unsigned char>(data[i])]) data[i] = '_';
}

void RemoveThousandsCommas(std::string& text, int n) {
    std::string rest;
    for (char c : text)
        if (c != ',') rest += c;
    if (rest.size() > Room(n)) rest.resize(Room(n));
    text = rest;
}

void InsertThousandsCommas(std::string& text, int n) {
    std::string result;
    const std::size_t len = text.size();
    for (std::size_t i = 0; i < len; ++i) {
        if (i > 0 && (len - i) % 3 == 0) result += ',';
        result += text[i];
    }
    if (result.size() > Room(n)) result.resize(Room(n));
    text = result;
}

void ReplaceCharInString(std::string& text, char find, char replacement) {
    std::replace(text.begin(), text.end(), find, replacement);
}

void TrimWhiteSpace(std::string& text) {
    constexpr const char* kWhiteSpace = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text = text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

void StripDotSlash(std::string& text) {
    if (text.size() >= 2 && text[0] == '.' && text[1] == '/')
        text.erase(0, 2);
    else
        text.clear();
}

int SetTrailingBackslash(std::string& path, int remove) {
    const bool endsWithBackslash = !path.empty() && path.back() == '\\';
    if (remove != 0) {
        if (!endsWithBackslash) return PATH_UNCHANGED;
        path.pop_back();
        return PATH_CHANGED;
    }
    if (endsWithBackslash) return PATH_UNCHANGED;
    path += '\\';
    return PATH_CHANGED;
}

int CopyWithTrailingBackslash(std::string& dest, std::string_view src, int remove, int n) {
    dest.clear();
    if (src.size() > Room(n)) return COPY_NO_ROOM;
    std::string changed(src);
    const int result = SetTrailingBackslash(changed, remove);
    if (changed.size() >= Room(n)) return COPY_NO_ROOM;
    dest = changed;
    return result;
}

int SetTrailingBackslashInBuffer(std::string& path, int remove, int n) {
    std::string changed;
    const int result = CopyWithTrailingBackslash(changed, path, remove, n);
    if (result == COPY_NO_ROOM) return result;
    path = changed;
    return result;
}

int SplitParentPath(std::string_view path, std::string* parent, int urlForm) {
    const char sep = urlForm != 0 ? '/' : '\\';
    const std::size_t last = path.rfind(sep);
    if (parent != nullptr && last != std::string_view::npos) parent->assign(path.substr(0, last));
    // A path without a separator, a drive root and a lone separator have no
    // parent to split off.
    if (last == std::string_view::npos) return PATH_HAS_NO_PARENT;
    if (last == path.size() - 1 && (path.size() == 1 || path[last - 1] == ':')) return PATH_HAS_NO_PARENT;
    return PATH_HAS_PARENT;
}

int GetParentPath(std::string& path, int urlForm) {
    const char sep = urlForm != 0 ? '/' : '\\';

    // A drive ("C:") and the FTP root "./" are their own parents.
    if (!path.empty() && path.back() == ':') return PATH_UNCHANGED;
    if (urlForm != 0 && path == "./") return PATH_UNCHANGED;

    // Back to the last separator, or to one of the URL roots.
    std::string copy = path;
    bool atRoot = false;
    while (!copy.empty() && copy.back() != sep && copy.back() != ':') {
        copy.pop_back();
        if (IsUrlRoot(copy)) {
            atRoot = true;
            break;
        }
    }

    if (!atRoot) {
        if (urlForm != 0 && copy == "./") {
            atRoot = true;
        } else if (!copy.empty() && copy.back() == sep) {
            // The separator goes, unless it ends a URL root.
            if (IsUrlRoot(copy))
                atRoot = true;
            else
                copy.pop_back();
        }
    }

    // A drive letter, or nothing, gets its root separator back.
    if (!atRoot && (copy.empty() || (copy.size() == 2 && copy[1] == ':'))) copy += sep;

    const bool changed = copy != path;
    path = copy;
    return changed ? PATH_CHANGED : PATH_UNCHANGED;
}

namespace {

// Appends one step to a folder, with exactly one '\' between them.
void AppendStep(std::string& folder, std::string_view step) {
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    folder += step;
}

// The current folder with every "." and ".." step of the relative path
// (".", "..", ".\x", "..\x" and so on) applied; ".." stops at the root.
std::string ApplyRelativeSteps(std::string folder, std::string_view relative) {
    std::size_t pos = 0;
    while (true) {
        const std::size_t next = relative.find('\\', pos);
        const std::string_view step =
            relative.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        if (step == "..")
            GetParentPath(folder, 0);
        else if (step != ".")
            AppendStep(folder, step);
        if (next == std::string_view::npos) break;
        pos = next + 1;
    }
    return folder;
}

}  // namespace

void ResolveLocationPath(int remote, std::string& path) {
    // Blanks at both ends go; a bare drive ("C:") stays as it is.
    const std::size_t first = path.find_first_not_of(' ');
    if (first == std::string::npos) {
        path.clear();
    } else {
        path.erase(0, first);
        path.erase(path.find_last_not_of(' ') + 1);
    }
    if (!path.empty() && path.back() == ':') return;

    // FTP paths: the root is the pseudo-drive "~:".
    if (remote != 0) {
        if (path.size() >= 2 && path[0] == '.' && path[1] == '\\')
            path = "~:" + path.substr(1);
        else if (!path.empty() && path[0] == '.')
            path = "~:";
        else if (!path.empty() && path[0] == '\\')
            path = "~:" + path.substr(1);
        return;
    }

    // A relative name is anchored on the current folder.
    const bool anchored = path.empty() || (path.size() >= 2 && path[1] == ':') || path[0] == '\\' ||
                          path.rfind(".\\", 0) == 0 || path.rfind("..\\", 0) == 0 || path == "." ||
                          path == ".." || path.find(':') != std::string::npos;
    if (!anchored) path = ".\\" + path;

    // The current folder, its drive letter in upper case.
    std::string current = plat::CurrentFolder();
    if (!current.empty()) current[0] = UpperAscii(current[0]);

    // A path that begins with ".." or ".": each of its steps is applied to
    // the current folder, so "..\..\x" climbs twice and a root folder is
    // never followed by a second separator. Without a separator after them
    // (".x", "..x") they stand for the current folder or its parent.
    if (path.rfind("..", 0) == 0) {
        if (path.size() == 2 || path[2] == '\\') {
            path = ApplyRelativeSteps(current, path);
        } else {
            GetParentPath(current, 0);
            path = current;
        }
    } else if (!path.empty() && path[0] == '.') {
        if (path.size() == 1 || path[1] == '\\')
            path = ApplyRelativeSteps(current, path);
        else
            path = current;
    }
    // Any other path stays as it is.
}

void ToFtpRelativePath(std::string& path) {
    // The FTP root stays as it is.
    if (path == "./") return;
    // The drive goes.
    std::string rest = path;
    if (rest.size() >= 2 && rest[1] == ':') rest.erase(0, 2);
    // The rest begins with a "/".
    if (!rest.empty() && rest[0] == '\\')
        rest[0] = '/';
    else if (!(rest.rfind("./", 0) == 0 || rest.rfind('/', 0) == 0))
        rest = "/" + rest;
    // Relative to the login folder: a leading ".".
    path = (!rest.empty() && rest[0] == '.') ? rest : "." + rest;
}

std::string ExceptionCause(const std::exception& e) {
    if (const auto* file = dynamic_cast<const plat::FileException*>(&e)) return file->Description();
    if (dynamic_cast<const std::bad_alloc*>(&e)) return plat::MemoryRefusedText();
    return e.what();
}
