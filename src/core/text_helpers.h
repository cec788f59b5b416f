// Small text and path routines shared by the engine, the dialog, FTP access
// and the log.
//
// Texts are std::string. A routine that takes a buffer size n keeps the
// buffer's limit as a check: at most n - 1 characters end up in the
// destination, and the result code says whether the text was whole.
//
// Copy results: 1 = whole, 2 = cut (or of another length), -1 = no room or
// does not fit where fitting is required. Path results: 2 = changed,
// 1 = unchanged.
#pragma once

#include <array>
#include <string>
#include <string_view>

// atoi that saturates at the int range instead of overflowing: optional
// leading white space, an optional sign, then digits up to the first
// non-digit; no digits give 0.
int SaturatingAtoi(std::string_view text);

// Clears dest and copies at most n - 1 characters of src: 1 when the copy is
// whole, else 2; -1 when n leaves no room (below 1).
int CopyTextBounded(std::string& dest, std::string_view src, int n);

// As CopyTextBounded, then ASCII letters turned to lower case when lower is
// not 0, to upper case when it is 0.
int CopyTextCase(std::string& dest, std::string_view src, int lower, int n);

// ASCII letters in upper case, as every case-blind comparison of the system
// makes it; other bytes (UTF-8 included) stay as they are.
std::string UpperText(std::string_view text);
bool SameTextNoCase(std::string_view a, std::string_view b);

// dest is emptied, then takes src cut to n - 1 characters (n above 8096
// counts as 8096): 1 when whole, 2 when cut, -1 for a null source.
int BufferToCString(std::string& dest, const char* src, int n);

// Keeps only the decimal digits, in order (at most n - 1).
void KeepDigitsInBuffer(std::string& text, int n);

// dest = src without its first k characters (empty when k is at least its
// length): 0; -1 when src is longer than n - 1 or k is below 0 or above n - 1.
int DropLeadingChars(std::string& dest, std::string_view src, int k, int n);

// The text after the last occurrence of needle: 0 found (dest holds the
// tail in the text's own case), 1 not found (dest holds the whole text),
// -1 when text or needle is longer than n - 1 characters or text is shorter
// than needle. needleReversed: the needle is given reversed. exact: compare
// letters with their case; otherwise case is ignored.
int TextAfterLast(std::string& dest, std::string_view text, std::string_view needle,
                  int needleReversed, int n, int exact);

// TextAfterLast with the needle not reversed, case ignored, n = 8096.
int TextAfterLastString(std::string& dest, const std::string& text, const std::string& needle);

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
// path ends with one. 2 when the path changed, else 1.
int SetTrailingBackslash(std::string& path, int remove);

// The same within a buffer of n: -1 (path left as it was) when the path has
// more than n - 1 characters, or n - 1 or more after the change.
int SetTrailingBackslashInBuffer(std::string& path, int remove, int n);

// The same, writing the result into dest (cleared first).
int CopyWithTrailingBackslash(std::string& dest, std::string_view src, int remove, int n);

// Local form ('\'; urlForm: '/'). When parent is given it receives the part
// of the path before the last separator (nothing when there is none). 1 when
// the path has no separator, or is a drive root ("C:\") or a lone separator;
// else 0.
int SplitParentPath(std::string_view path, std::string* parent, int urlForm);

// Cuts a path back to its parent folder in place ('\', or '/' in the URL
// form, with the roots "ftp://", "ftp:/", "http://", "http:/"). 2 changed, 1 not.
int GetParentPath(std::string& path, int urlForm);

// Turns a location typed by the user into an absolute one, in place: FTP
// paths onto the "~:" pseudo-drive, local relative paths onto the current
// folder with every "." and ".." step resolved.
void ResolveLocationPath(int remote, std::string& path);

// Turns a path on the "~:" pseudo-drive (or any drive) into a path relative
// to the FTP login folder: "~:\dir\sub" gives "./dir\sub".
void ToFtpRelativePath(std::string& path);
