// Small text and path routines shared by the engine, the dialog, FTP access
// and the log.
//
// Texts are std::string. A routine that takes a buffer size n keeps the
// buffer's limit as a check: at most n - 1 characters end up in the
// destination, and the result code says whether the text was whole.
//
// Copy results: COPY_WHOLE, COPY_CUT (or of another length), COPY_NO_ROOM
// (no room, or does not fit where fitting is required). Path results:
// PATH_CHANGED, PATH_UNCHANGED.
#pragma once

#include <array>
#include <exception>
#include <string>
#include <string_view>

#include "core/results.h"

inline constexpr int COPY_WHOLE = 1;
inline constexpr int COPY_CUT = 2;
inline constexpr int COPY_NO_ROOM = -1;
inline constexpr int PATH_UNCHANGED = 1;
inline constexpr int PATH_CHANGED = 2;
// What TextAfterLast found (COPY_NO_ROOM besides).
inline constexpr int TEXT_FOUND = 0;
inline constexpr int TEXT_NOT_FOUND = 1;

// atoi that saturates at the int range instead of overflowing: optional
// leading white space, an optional sign, then digits up to the first
// non-digit; no digits give 0.
int SaturatingAtoi(std::string_view text);

// Clears dest and copies at most n - 1 characters of src: COPY_WHOLE when
// the copy is whole, else COPY_CUT; COPY_NO_ROOM when n leaves no room
// (below 1).
[[nodiscard]] int CopyTextBounded(std::string& dest, std::string_view src, int n);

// As CopyTextBounded, then ASCII letters turned to lower case when lower is
// not 0, to upper case when it is 0.
[[nodiscard]] int CopyTextCase(std::string& dest, std::string_view src, int lower, int n);

// ASCII letters in upper case, as every case-blind comparison of the system
// makes it; other bytes (UTF-8 included) stay as they are.
std::string UpperText(std::string_view text);
bool SameTextNoCase(std::string_view a, std::string_view b);

// dest is emptied, then takes src cut to n - 1 characters (n above 8096
// counts as 8096): COPY_WHOLE, COPY_CUT, or COPY_NO_ROOM for a null source.
[[nodiscard]] int BufferToCString(std::string& dest, const char* src, int n);

// Keeps only the decimal digits, in order (at most n - 1).
void KeepDigitsInBuffer(std::string& text, int n);

// dest = src without its first k characters (empty when k is at least its
// length): RESULT_OK; COPY_NO_ROOM when src is longer than n - 1 or k is
// below 0 or above n - 1.
[[nodiscard]] int DropLeadingChars(std::string& dest, std::string_view src, int k, int n);

// The text after the last occurrence of needle: TEXT_FOUND (dest holds the
// tail in the text's own case), TEXT_NOT_FOUND (dest holds the whole text),
// COPY_NO_ROOM when text or needle is longer than n - 1 characters or text
// is shorter than needle. needleReversed: the needle is given reversed. exact: compare
// letters with their case; otherwise case is ignored.
[[nodiscard]] int TextAfterLast(std::string& dest, std::string_view text, std::string_view needle,
                  int needleReversed, int n, int exact);

// TextAfterLast with the needle not reversed, case ignored, n = 8096.
[[nodiscard]] int TextAfterLastString(std::string& dest, const std::string& text, const std::string& needle);

// Within the first n characters replaces by '_' every byte below 0x20, the
// byte 0x7F, '"', '*', '?' and '|'. Bytes from 0x80 up stay (UTF-8 names).
void SanitizeFileName(std::string& text, int n);

// The bytes that SanitizeFileName replaces.
inline constexpr auto kUncleanBytes = [] {
    std::array<bool, 256> unclean{};
    for (int c = 0; c < 0x20; ++c) unclean[static_cast<std::size_t>(c)] = true;
    for (char c : {'\x7F', '"', '*', '?', '|'}) unclean[static_cast<unsigned char>(c)] = true;
    return unclean;
}();

// The byte that SanitizeFileName leaves in place of c.
inline char SanitizedChar(char c) { return kUncleanBytes[static_cast<unsigned char>(c)] ? '_' : c; }

// Whether raw, once cleaned by SanitizeFileName, equals clean: compared
// without making the cleaned copy.
inline bool SanitizedEquals(std::string_view raw, std::string_view clean) {
    if (raw.size() != clean.size()) return false;
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (SanitizedChar(raw[i]) != clean[i]) return false;
    return true;
}

// Removes every ',' (at most n - 1 characters stay).
void RemoveThousandsCommas(std::string& text, int n);

// Inserts ',' before every group of three characters counted from the right,
// except before the first (at most n - 1 characters stay).
void InsertThousandsCommas(std::string& text, int n);

void ReplaceCharInString(std::string& text, char find, char replacement);

// A text that begins with "./" loses those two characters; any other text
// becomes empty.
void StripDotSlash(std::string& text);

// Removes blanks, tabs and line ends at both ends of the text.
void TrimWhiteSpace(std::string& text);

// remove not 0: a final '\' is removed; remove 0: a '\' is appended unless the
// path ends with one. PATH_CHANGED, or PATH_UNCHANGED.
int SetTrailingBackslash(std::string& path, int remove);

// The same within a buffer of n: COPY_NO_ROOM (path left as it was) when the
// path has more than n - 1 characters, or n - 1 or more after the change.
[[nodiscard]] int SetTrailingBackslashInBuffer(std::string& path, int remove, int n);

// The same, writing the result into dest (cleared first).
[[nodiscard]] int CopyWithTrailingBackslash(std::string& dest, std::string_view src, int remove, int n);

// What SplitParentPath finds.
inline constexpr int PATH_HAS_PARENT = 0;
inline constexpr int PATH_HAS_NO_PARENT = 1;

// Local form ('\'; urlForm: '/'). When parent is given it receives the part
// of the path before the last separator (nothing when there is none).
// PATH_HAS_NO_PARENT when the path has no separator, or is a drive root
// ("C:\") or a lone separator; else PATH_HAS_PARENT.
int SplitParentPath(std::string_view path, std::string* parent, int urlForm);

// Cuts a path back to its parent folder in place ('\', or '/' in the URL
// form, with the roots "ftp://", "ftp:/", "http://", "http:/"). PATH_CHANGED
// or PATH_UNCHANGED.
int GetParentPath(std::string& path, int urlForm);

// Turns a location typed by the user into an absolute one, in place: FTP
// paths onto the "~:" pseudo-drive, local relative paths onto the current
// folder with every "." and ".." step resolved.
void ResolveLocationPath(int remote, std::string& path);

// Turns a path on the "~:" pseudo-drive (or any drive) into a path relative
// to the FTP login folder: "~:\dir\sub" gives "./dir\sub".
void ToFtpRelativePath(std::string& path);

// What a report says, after " --- ", of an exception that ended a step: a
// file error's description, memory that the system refused (with the limit
// of address space where there is one), or the exception's own words.
std::string ExceptionCause(const std::exception& e);
