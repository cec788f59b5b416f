// E-mail address (".eml") and key-field (".fmt") extraction into
// tab-separated lists: the token scan, the record writer, the address
// cleaner, the extra-field scan, the totals and the tables they use.
//
// Each record is one line: its running number, the key, optionally fields
// taken from the text to the right of the key, then words taken from the
// text to its left (nearest first), separated by TABs and ended by a LF. A
// key equal to the key before continues the previous line instead.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "convert/convert_common.h"

struct RunSettings;

inline constexpr int kKeyTableEntries = 1000;
inline constexpr int kTokenWindowEntries = 10000;
inline constexpr int kDuplicateRingEntries = 100000;

// The lower-cased items of the include, exclude and format lists of the
// current conversion; each table ends at its first empty entry.
// The tables: KeyFormatTable, KeyIncludeTable and KeyExcludeTable, below.
using KeyTable = std::array<std::string, kKeyTableEntries>;

// The positions of the most recent tokens of the text and of the extra
// fields of the current record. A token's text runs from its start up to,
// not including, its end.
//
// The token windows are a ring: tokens are numbered through the text from 0
// and the windows hold the tokens numbered from Oldest() on, at most 10000;
// when 10000 ended tokens are held, ending one more drops the oldest.
class TokenWindowData {
public:
    // Empties both windows (the start of each conversion).
    void Clear();

    std::int64_t StartCount() const { return startCount_; }
    std::int64_t Oldest() const { return oldest_; }
    bool TokenOpen() const { return startCount_ > endCount_; }
    // Whether token t is held and has ended.
    bool HoldsEnded(std::int64_t t) const { return t >= oldest_ && t < endCount_; }
    std::int64_t Start(std::int64_t t) const { return start_[Slot(t)]; }
    std::int64_t End(std::int64_t t) const { return end_[Slot(t)]; }
    void StartToken(std::int64_t position);
    void EndToken(std::int64_t position);
    // Forgets every token held (csvFieldCutLeft): later records take no
    // older tokens from before this point.
    void EmptyTokens();

    // The extra-field windows, filled from entry 0 by SplitExtraFields.
    int FieldEndCount() const { return fieldEndCount_; }
    bool FieldOpen() const { return fieldStartCount_ > fieldEndCount_; }
    std::int64_t FieldStart(int i) const { return fieldStart_[static_cast<std::size_t>(i)]; }
    std::int64_t FieldEnd(int i) const { return fieldEnd_[static_cast<std::size_t>(i)]; }
    void StartField(std::int64_t position);
    void EndField(std::int64_t position);
    void DropOpenField() { fieldStartCount_ = fieldEndCount_; }
    void EmptyFields() { fieldStartCount_ = fieldEndCount_ = 0; }

private:
    static std::size_t Slot(std::int64_t t) { return static_cast<std::size_t>(t % kTokenWindowEntries); }

    std::array<std::int64_t, kTokenWindowEntries> start_{};
    std::array<std::int64_t, kTokenWindowEntries> end_{};
    std::int64_t startCount_ = 0;
    std::int64_t endCount_ = 0;
    std::int64_t oldest_ = 0;
    std::array<std::int64_t, kTokenWindowEntries> fieldStart_{};
    std::array<std::int64_t, kTokenWindowEntries> fieldEnd_{};
    int fieldStartCount_ = 0;
    int fieldEndCount_ = 0;
};

// The lower-cased keys written last, in a ring of the first csvUniqueBufsize
// (at most 100000) entries, with an index for the duplicate check.
class DuplicateRingData {
public:
    // The reset of the file-pair routine at the start of each file when
    // csvUniqueBufsize is 1 or more: fill count and next index 0, the first
    // size entries emptied.
    void Reset(int size);
    // Whether key equals one of the entries in use.
    bool Contains(const std::string& key) const;
    // Stores key at the next index of a ring of size entries.
    void Store(const std::string& key, int size);
    int FillCount() const { return fillCount_; }
    int NextIndex() const { return nextIndex_; }

private:
    std::vector<std::string> entries_;
    std::unordered_map<std::string, int> index_;  // entries in use holding each text
    int fillCount_ = 0;
    int nextIndex_ = 0;
};

// The key-field conversion's tables in one record, one instance, so that it
// is renewed as a whole (ResetConvertState in convert/convert_common.h); the
// code reaches the members through the names below.
struct KeyFieldState {
    KeyTable KeyFormatTable;
    KeyTable KeyIncludeTable;
    KeyTable KeyExcludeTable;
    TokenWindowData TokenWindow;
    DuplicateRingData DuplicateRing;
};
extern KeyFieldState g_keyFieldState;
inline KeyTable& KeyFormatTable = g_keyFieldState.KeyFormatTable;
inline KeyTable& KeyIncludeTable = g_keyFieldState.KeyIncludeTable;
inline KeyTable& KeyExcludeTable = g_keyFieldState.KeyExcludeTable;
inline TokenWindowData& TokenWindow = g_keyFieldState.TokenWindow;
inline DuplicateRingData& DuplicateRing = g_keyFieldState.DuplicateRing;

// The state of the scan that links successive records of one conversion.
struct KeyFieldScan {
    std::string_view text;
    bool emailMode = false;
    bool pending = false;                 // a candidate's record is still to be written
    std::int64_t candidateToken = 0;      // the token that holds the pending candidate
    std::int64_t lastCandidatePosition = 0;
    std::int64_t previousCandidatePosition = 0;
    std::string previousKey;              // lower-cased key of the last new record
    bool continuation = false;            // the last key continued the previous line
    std::string nearestOlderToken;
    std::int64_t lineFieldCount = -1;     // fields written on the current output line
};

// Extracts the records of the whole text (up to its first NUL) into output:
// e-mail addresses when emailMode is 1, key fields when it is 0. The record
// count counts the records written, the excluded counter (from -1) the
// candidates whose form test failed. RESULT_OK; CONVERT_OUTPUT_FULL the
// output reached half of its buffer before a line, or a record would not
// fit; RESULT_STOPPED StopFlag was seen.
[[nodiscard]] int ExtractKeyFields(RunSettings& settings, std::string_view input, ConvertBuffer& output,
                     std::int64_t& recordCount, std::int64_t& excludedCounter, int emailMode);

// The record writer for the pending candidate of the scan. RESULT_OK;
// CONVERT_OUTPUT_FULL the record would not fit (the output is left as it
// was before the record); RESULT_STOPPED StopFlag was seen.
[[nodiscard]] int WriteKeyFieldRecord(KeyFieldScan& scan, const RunSettings& settings, std::int64_t& recordCount,
                        std::int64_t& excludedCounter, ConvertBuffer& output);

// Cleans a candidate address in place, as in a buffer of bufferSize bytes:
// drops what cannot be part of an address, trims, mends a cut top-level
// domain and keeps only the part after a '=' or '#'. RESULT_OK, or
// RESULT_STOPPED on StopFlag.
[[nodiscard]] int CleanEmailAddress(std::string& text, int bufferSize);

// Fills the extra-field windows of TokenWindow from the text that follows
// position: up to three times csvFieldShiftRight fields (at most 10000).
// The last line of a text that does not end with a LF gives none.
void SplitExtraFields(const RunSettings& settings, std::string_view text, std::int64_t position);

// Reports the records written and the candidates excluded. RESULT_OK.
int ReportKeyFieldTotals(RunSettings& settings, std::int64_t recordCount, std::int64_t excludedCounter,
                         int emailMode);
