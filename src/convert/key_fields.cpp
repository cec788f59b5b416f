#include "convert/key_fields.h"

#include <algorithm>
#include <memory>

#include "core/boxes.h"
#include "core/cmdline.h"
#include "core/printf_text.h"
#include "core/settings.h"

KeyFieldState g_keyFieldState;

// ---------------------------------------------------------------- windows

void TokenWindowData::Clear() {
    startCount_ = endCount_ = oldest_ = 0;
    fieldStartCount_ = fieldEndCount_ = 0;
}

void TokenWindowData::StartToken(std::int64_t position) {
    start_[Slot(startCount_)] = position;
    ++startCount_;
}

void TokenWindowData::EndToken(std::int64_t position) {
    end_[Slot(endCount_)] = position;
    ++endCount_;
    if (endCount_ - oldest_ >= kTokenWindowEntries) ++oldest_;
}

void TokenWindowData::EmptyTokens() {
    oldest_ = endCount_;
    startCount_ = endCount_;
}

void TokenWindowData::StartField(std::int64_t position) {
    if (fieldStartCount_ >= kTokenWindowEntries) return;
    fieldStart_[static_cast<std::size_t>(fieldStartCount_++)] = position;
}

void TokenWindowData::EndField(std::int64_t position) {
    if (fieldEndCount_ >= kTokenWindowEntries) return;
    fieldEnd_[static_cast<std::size_t>(fieldEndCount_++)] = position;
}

void DuplicateRingData::Reset(int size) {
    fillCount_ = 0;
    nextIndex_ = 0;
    index_.clear();
    entries_.assign(static_cast<std::size_t>(std::clamp(size, 0, kDuplicateRingEntries)), std::string());
}

bool DuplicateRingData::Contains(const std::string& key) const { return index_.contains(key); }

void DuplicateRingData::Store(const std::string& key, int size) {
    size = std::min(size, kDuplicateRingEntries);
    if (size < 1) return;
    if (entries_.size() < static_cast<std::size_t>(size)) entries_.resize(static_cast<std::size_t>(size));
    if (nextIndex_ >= size) nextIndex_ = 0;
    std::string& entry = entries_[static_cast<std::size_t>(nextIndex_)];
    if (nextIndex_ < fillCount_) {
        const auto old = index_.find(entry);
        if (old != index_.end() && --old->second == 0) index_.erase(old);
    }
    entry = key;
    ++index_[key];
    if (++nextIndex_ >= size) nextIndex_ = 0;
    if (fillCount_ < size) ++fillCount_;
}

// ---------------------------------------------------------------- helpers

namespace {

constexpr int kTextLimit = TEXT_BUFFER_SIZE - 1;  // a working text buffer holds 8095 characters

bool IsBlankClass(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u >= 0x80;
}
bool IsEndCharacter(char c) {
    return c == '\t' || c == ':' || c == ';' || c == ',' || c == '?' || c == '*' || c == '\'' || c == '"';
}
bool IsDelimiter(char c) { return IsBlankClass(c) || IsEndCharacter(c); }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetterOrDigit(char c) { return IsLetter(c) || IsDigit(c); }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Where a token or field ends: at a blank after a non-blank, or at one of
// the end characters after a different character.
bool EndsToken(char c, char previous) {
    return (IsBlankClass(c) && !IsBlankClass(previous)) || (IsEndCharacter(c) && previous != c);
}

// The character before position; the text is taken to follow a line feed.
char Before(std::string_view text, std::int64_t position) {
    return position > 0 ? text[static_cast<std::size_t>(position - 1)] : '\n';
}
char At(std::string_view text, std::int64_t position) {
    return position >= 0 && position < static_cast<std::int64_t>(text.size()) ? text[static_cast<std::size_t>(position)]
                                                                            : '\0';
}

// The text from start to end, cut to a working buffer.
std::string CopyText(std::string_view text, std::int64_t start, std::int64_t end) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(end - start, kTextLimit));
    return std::string(text.substr(static_cast<std::size_t>(start), n));
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// 1 when text contains an item of the table, 0 when not, RESULT_STOPPED on
// StopFlag (tested for each item when testStop is set).
[[nodiscard]] int ContainsItem(const std::string& text, const KeyTable& table, bool testStop) {
    for (const std::string& item : table) {
        if (item.empty()) break;
        if (testStop && StopFlag.load() == 1) return RESULT_STOPPED;
        if (text.find(item) != std::string::npos) return 1;
    }
    return 0;
}

// The items of the list as it stands now (its text split at ';'),
// lower-cased; the entry after the last is emptied.
void FillKeyTable(KeyTable& table, const FilterList* list) {
    std::size_t n = 0;
    if (list != nullptr && !list->text.empty()) {
        auto current = std::make_unique<FilterList>();
        current->text = list->text;
        SplitFilterList(*current);
        for (; n < table.size() && !current->items[n].empty(); ++n) table[n] = Lower(current->items[n]);
    }
    if (n < table.size()) table[n].clear();
}

bool EmailFormPasses(const std::string& u, int maxLength) {
    if (u.empty()) return false;
    const std::size_t at = u.find('@');
    if (at == std::string::npos || at + 1 == u.size()) return false;
    if (u.find('.', at + 1) == std::string::npos || u[at + 1] == '.') return false;
    if (maxLength >= 1 && u.size() > static_cast<std::size_t>(maxLength)) return false;
    return true;
}

// The length of the first format of the table that the end of u matches,
// or 0 when none does.
std::size_t MatchingFormatLength(const std::string& u) {
    for (const std::string& format : KeyFormatTable) {
        if (format.empty()) break;
        const std::size_t w = format.size();
        if (u.size() < w) continue;
        bool agrees = true;
        for (std::size_t i = 1; i <= w && agrees; ++i) {
            const char f = format[w - i];
            const char c = u[u.size() - i];
            if (static_cast<unsigned char>(c) >= 0x80)
                agrees = false;
            else if (f == '@')
                agrees = IsLetter(c);
            else if (f == '#')
                agrees = IsDigit(c);
            else
                agrees = f == c;
        }
        if (agrees) return w;
    }
    return 0;
}

bool ListInForce(const FilterList& list) { return !list.text.empty(); }

}  // namespace

// ---------------------------------------------------------------- the scan

int ExtractKeyFields(RunSettings& settings, std::string_view input, ConvertBuffer& output,
                     std::int64_t& recordCount, std::int64_t& excludedCounter, int emailMode) {
    const bool email = emailMode == 1;
    FillKeyTable(KeyFormatTable, email ? nullptr : &settings.fmtFormat);
    FillKeyTable(KeyIncludeTable, email ? &settings.emlInclude : &settings.fmtInclude);
    FillKeyTable(KeyExcludeTable, email ? &settings.emlExclude : &settings.fmtExclude);
    TokenWindow.Clear();
    KeyFieldScan scan;
    scan.text = TextBeforeNul(input);
    scan.emailMode = email;
    const std::string_view text = scan.text;
    const auto length = static_cast<std::int64_t>(text.size());
    const std::size_t halfBuffer = output.Capacity() / 2;

    // Extra fields (when asked for) and the record of the pending candidate.
    const auto writeRecord = [&](std::int64_t position) {
        if (settings.csvFieldShiftRight >= 1) {
            TokenWindow.EmptyFields();
            SplitExtraFields(settings, text, position);
        }
        return WriteKeyFieldRecord(scan, settings, recordCount, excludedCounter, output);
    };

    std::int64_t pos = 0;
    // One line at a time; before each, the output's limit, the progress and a stop.
    while (pos < length) {
        if (output.Size() >= halfBuffer) return CONVERT_OUTPUT_FULL;
        UpdateConversionProgress(settings, pos, length);
        if (StopFlag.load() == 1) return RESULT_STOPPED;
        // The token scan, up to the line end.
        while (pos < length && !IsLineEnd(text[static_cast<std::size_t>(pos)])) {
            const char c = text[static_cast<std::size_t>(pos)];
            const char p = Before(text, pos);
            // A token starts after a delimiter when none is open.
            if (IsDelimiter(p) && !TokenWindow.TokenOpen()) TokenWindow.StartToken(pos);
            // A candidate: an "@" between letters or digits in e-mail mode, any
            // letter or digit in key mode.
            const bool candidate = email ? c == '@' && IsLetterOrDigit(p) && IsLetterOrDigit(At(text, pos + 1))
                                         : IsLetterOrDigit(c);
            if (candidate) {
                scan.pending = true;
                scan.previousCandidatePosition = scan.lastCandidatePosition;
                scan.lastCandidatePosition = pos;
                scan.candidateToken = std::max<std::int64_t>(TokenWindow.StartCount() - 1, 0);
                ++pos;
                continue;
            }
            // The end of a token: it closes, the delimiter run after it is skipped
            // (it may run on over line ends), the pending record is written and the
            // next token starts after the run.
            if (EndsToken(c, p)) {
                if (TokenWindow.TokenOpen()) TokenWindow.EndToken(pos);
                while (pos < length && IsDelimiter(text[static_cast<std::size_t>(pos)])) {
                    if (StopFlag.load() == 1) return RESULT_STOPPED;
                    ++pos;
                }
                if (scan.pending) {
                    const int result = writeRecord(pos);
                    if (result != RESULT_OK) return result;
                }
                if (!TokenWindow.TokenOpen() && pos < length) {
                    TokenWindow.StartToken(pos);
                    ++pos;  // not itself tested as a candidate
                }
                continue;
            }
            ++pos;
        }
        // The line end closes an open token; the pending record follows.
        if (TokenWindow.TokenOpen()) TokenWindow.EndToken(pos);
        while (pos < length && IsLineEnd(text[static_cast<std::size_t>(pos)])) {
            if (StopFlag.load() == 1) return RESULT_STOPPED;
            ++pos;
        }
        if (scan.pending) {
            const int result = writeRecord(pos);
            if (result != RESULT_OK) return result;
        }
    }
    return RESULT_OK;
}

// ---------------------------------------------------------------- records

namespace {

// What a part of the record writer tells the writer: the next part
// follows, or the record takes no more fields and ends; CONVERT_OUTPUT_FULL
// the record does not fit; RESULT_STOPPED StopFlag was seen.
constexpr int kRecordGoOn = RESULT_OK;
constexpr int kRecordFull = 1;

// The key of the pending candidate and the verdict of its tests.
struct RecordKey {
    std::int64_t first = 0;  // its first token (the candidate token is its last)
    std::string text;        // as copied from the text, cleaned in e-mail mode
    std::string lower;       // the text lower-cased: what the tests and the ring compare
    std::string written;     // what the record writes: the text, or the tail a format matched
    bool formPassed = false;
    bool failed = false;
};

// One record of the pending candidate: the key, its line (new or continued),
// its extra fields, its older tokens and its end, each a part of its own.
class RecordWriter {
public:
    RecordWriter(KeyFieldScan& scan, const RunSettings& settings, std::int64_t& recordCount, ConvertBuffer& output)
        : scan_(scan),
          settings_(settings),
          recordCount_(recordCount),
          output_(output),
          email_(scan.emailMode),
          excludeOn_(ListInForce(email_ ? settings.emlExclude : settings.fmtExclude)),
          unique_(settings.csvUniqueBufsize),
          mark_(output.Size()),
          recordCountBefore_(recordCount) {}

    // The key, grown to the left over blanks in key mode, and its tests.
    [[nodiscard]] int TakeKey(RecordKey& key) const;
    // The same key again: its older tokens go onto the previous line.
    [[nodiscard]] int ContinueLine();
    // A new key: a new line with the record number and the key.
    [[nodiscard]] int StartLine(const RecordKey& key);
    // The fields that SplitExtraFields found after the key.
    [[nodiscard]] int WriteExtraFields();
    // The tokens before the key, nearest first.
    [[nodiscard]] int WriteOlderTokens(const RecordKey& key);
    // The line end, and the cut of the token windows ("/csv_field_cut_left").
    [[nodiscard]] int EndRecord(const RecordKey& key);
    // A record that would not fit leaves the output as it was before it.
    [[nodiscard]] int DoesNotFit();

private:
    [[nodiscard]] int TestKey(RecordKey& key) const;
    // 1 when the exclude list is in force and holds an item of v, else 0;
    // RESULT_STOPPED on StopFlag.
    [[nodiscard]] int Excluded(const std::string& v) const {
        return excludeOn_ ? ContainsItem(v, KeyExcludeTable, true) : 0;
    }
    // The marker that a field or token of two or more characters is
    // written as: "*EXCL*" for an excluded one, "*DUP*" for one in the ring.
    void Mark(std::string& text, const std::string& v, int excluded) const {
        if (excluded == 1)
            text = "*EXCL*";
        else if (unique_ >= 1 && DuplicateRing.Contains(v))
            text = "*DUP*";
    }
    bool LimitReached() const {
        return recordFields_ >= settings_.csvMaxColData || scan_.lineFieldCount >= settings_.csvMaxColDataTotal;
    }
    [[nodiscard]] bool WriteField(std::string_view field) {
        if (!output_.Fits(field.size() + 1)) return false;
        output_.Append(field);
        output_.Append('\t');
        ++recordFields_;
        ++scan_.lineFieldCount;
        return true;
    }

    KeyFieldScan& scan_;
    const RunSettings& settings_;
    std::int64_t& recordCount_;
    ConvertBuffer& output_;
    const bool email_;
    const bool excludeOn_;
    const int unique_;
    const std::size_t mark_;
    const std::int64_t recordCountBefore_;
    bool lineFeedTaken_ = false;  // the record took back the LF of the line it continues
    std::int64_t recordFields_ = 0;
    std::string recordKeyText_;   // the key as the new line wrote it
};

int RecordWriter::TakeKey(RecordKey& key) const {
    const std::int64_t k = scan_.candidateToken;
    key.first = k;
    if (!email_ && settings_.fmtMaxWords >= 2) {
        for (int grown = 0; grown < settings_.fmtMaxWords && key.first > TokenWindow.Oldest(); ++grown) {
            if (Before(scan_.text, TokenWindow.Start(key.first)) != ' ') break;
            --key.first;
        }
    }
    key.text = CopyText(scan_.text, TokenWindow.Start(key.first), TokenWindow.End(k));
    if (email_ && CleanEmailAddress(key.text, TEXT_BUFFER_SIZE) == RESULT_STOPPED) return RESULT_STOPPED;
    key.lower = Lower(key.text);
    key.written = key.text;
    return TestKey(key);
}

int RecordWriter::TestKey(RecordKey& key) const {
    const std::string& u = key.lower;
    // The form test: the shape of an address in e-mail mode, the formats in
    // key mode.
    if (email_) {
        key.failed = !EmailFormPasses(u, settings_.emlMaxLen);
    } else if (ListInForce(settings_.fmtFormat)) {
        const std::size_t w = MatchingFormatLength(u);
        if (w == 0)
            key.failed = true;
        else
            key.written = key.text.substr(key.text.size() - w);
    }
    key.formPassed = !key.failed;

    // The further tests while nothing has failed: include, exclude, digits,
    // duplicates.
    const bool includeOn = ListInForce(email_ ? settings_.emlInclude : settings_.fmtInclude);
    if (!key.failed && includeOn && ContainsItem(u, KeyIncludeTable, false) == 0) key.failed = true;
    if (!key.failed && excludeOn_) {
        const int found = ContainsItem(u, KeyExcludeTable, true);
        if (found < 0) return RESULT_STOPPED;
        key.failed = found == 1;
    }
    if (!key.failed && email_ && settings_.emlMaxDigits >= 0) {
        int digits = 0;
        for (const char c : u) {
            if (StopFlag.load() == 1) return RESULT_STOPPED;
            if (IsDigit(c)) ++digits;
        }
        key.failed = digits > settings_.emlMaxDigits;
    }
    if (!key.failed && unique_ >= 1 && DuplicateRing.Contains(u)) key.failed = true;
    return kRecordGoOn;
}

int RecordWriter::ContinueLine() {
    scan_.continuation = true;
    if (output_.Back() == '\n') {
        output_.RemoveBack(1);
        lineFeedTaken_ = true;
    }
    return output_.Append('\t') ? kRecordGoOn : CONVERT_OUTPUT_FULL;
}

int RecordWriter::StartLine(const RecordKey& key) {
    scan_.lineFieldCount = 0;
    scan_.continuation = false;
    scan_.previousKey = key.lower;
    if (unique_ >= 1) DuplicateRing.Store(key.lower, unique_);
    const std::string head = PrintfText("%lld\t", static_cast<long long>(recordCount_));
    if (!output_.Fits(head.size() + key.written.size() + 1)) return CONVERT_OUTPUT_FULL;
    output_.Append(head);
    output_.Append(key.written);
    output_.Append('\t');
    ++recordCount_;
    recordFields_ += 2;
    scan_.lineFieldCount += 2;
    recordKeyText_ = key.written;
    return kRecordGoOn;
}

int RecordWriter::WriteExtraFields() {
    if (settings_.csvFieldShiftRight < 1) return kRecordGoOn;
    int extraWritten = 0;
    bool full = false;
    for (int f = 0; f < TokenWindow.FieldEndCount() && !full; ++f) {
        const std::int64_t start = TokenWindow.FieldStart(f);
        const std::int64_t end = TokenWindow.FieldEnd(f);
        if (end <= start) continue;
        std::string field = CopyText(scan_.text, start, end);
        if (email_ && CleanEmailAddress(field, TEXT_BUFFER_SIZE) == RESULT_STOPPED) return RESULT_STOPPED;
        if (field.empty()) continue;  // nothing left after cleaning: not written
        // The cleaned text itself is the field's text.
        const std::string v = Lower(field);
        // A field of two or more characters may be excluded or a duplicate.
        if (field.size() >= 2) {
            const int excluded = Excluded(v);
            if (excluded < 0) return RESULT_STOPPED;
            Mark(field, v, excluded);
        }
        // The field, then the end marker once every extra field asked for is in.
        bool allTaken = false;
        if (field == recordKeyText_) field = "*DUP_THIS*";
        if (!WriteField(field)) return CONVERT_OUTPUT_FULL;
        if (++extraWritten >= settings_.csvFieldShiftRight) {
            if (!WriteField("*FSR_END*")) return CONVERT_OUTPUT_FULL;
            allTaken = true;
        }
        // The field limits of the record and of the line end the record.
        if (LimitReached()) full = true;
        if (allTaken) break;
    }
    return full || LimitReached() ? kRecordFull : kRecordGoOn;
}

int RecordWriter::WriteOlderTokens(const RecordKey& key) {
    const std::int64_t k = scan_.candidateToken;
    const bool singleToken = key.first == k;
    for (std::int64_t t = key.first - 1; t >= TokenWindow.Oldest(); --t) {
        if (!TokenWindow.HoldsEnded(t)) continue;
        const std::int64_t start = TokenWindow.Start(t);
        const std::int64_t end = TokenWindow.End(t);
        if (end <= start) continue;
        std::string token;
        bool tokenTaken = false;
        std::int64_t tokenLength = end - start;
        if (singleToken && t == k - 1) {
            // The token just before a one-token key: passed over when it is the key
            // itself; a repeated key stops at the token it took the time before.
            token = CopyText(scan_.text, start, end);
            if (email_ && CleanEmailAddress(token, TEXT_BUFFER_SIZE) == RESULT_STOPPED) return RESULT_STOPPED;
            if (token == recordKeyText_) continue;
            if (scan_.continuation && token == scan_.nearestOlderToken) break;
            scan_.nearestOlderToken = token;
            tokenLength = static_cast<std::int64_t>(token.size());
            tokenTaken = true;
        }
        if (tokenLength < 2) continue;
        // In e-mail mode the context never reaches back past the address before.
        if (email_ && start < scan_.previousCandidatePosition) break;
        // The nearest token keeps its cleaned text.
        if (!tokenTaken) {
            token = CopyText(scan_.text, start, end);
            if (email_ && CleanEmailAddress(token, TEXT_BUFFER_SIZE) == RESULT_STOPPED) return RESULT_STOPPED;
        }
        const std::string v = Lower(token);
        const int excluded = Excluded(v);
        if (excluded < 0) return RESULT_STOPPED;
        // A token equal to the previous key is not written; one of the exclude
        // list or of the ring is written as its marker.
        if (v != scan_.previousKey) {
            if (v.empty()) continue;
            Mark(token, v, excluded);
            if (!WriteField(token)) return CONVERT_OUTPUT_FULL;
        }
        if (LimitReached()) break;
    }
    return kRecordGoOn;
}

int RecordWriter::EndRecord(const RecordKey& key) {
    if (scan_.continuation) {
        if (output_.Back() == '\t') output_.RemoveBack(1);
        if (output_.Back() != '\n' && !output_.Append('\n')) return CONVERT_OUTPUT_FULL;
    } else if (recordFields_ >= 2) {
        if (output_.Back() == '\t') output_.RemoveBack(1);
        if (!output_.Append('\n')) return CONVERT_OUTPUT_FULL;
    }
    if (settings_.csvFieldCutLeft == 1 && key.formPassed) TokenWindow.EmptyTokens();
    scan_.pending = false;
    return kRecordGoOn;
}

int RecordWriter::DoesNotFit() {
    output_.Truncate(lineFeedTaken_ ? mark_ - 1 : mark_);
    if (lineFeedTaken_) output_.Append('\n');
    recordCount_ = recordCountBefore_;
    scan_.pending = false;
    return CONVERT_OUTPUT_FULL;
}

}  // namespace

int WriteKeyFieldRecord(KeyFieldScan& scan, const RunSettings& settings, std::int64_t& recordCount,
                        std::int64_t& excludedCounter, ConvertBuffer& output) {
    if (!TokenWindow.HoldsEnded(scan.candidateToken)) {
        scan.pending = false;
        return RESULT_OK;
    }
    RecordWriter writer(scan, settings, recordCount, output);
    RecordKey key;
    if (writer.TakeKey(key) == RESULT_STOPPED) return RESULT_STOPPED;

    int result = kRecordGoOn;
    if (key.failed) {
        // A failed key writes nothing; only a failed form test counts as excluded.
        if (!key.formPassed) ++excludedCounter;
        result = kRecordFull;
    } else if (key.lower == scan.previousKey) {
        result = writer.ContinueLine();
    } else {
        result = writer.StartLine(key);
        if (result == kRecordGoOn) result = writer.WriteExtraFields();
    }
    if (result == kRecordGoOn) result = writer.WriteOlderTokens(key);
    if (result == kRecordGoOn || result == kRecordFull) result = writer.EndRecord(key);
    if (result == CONVERT_OUTPUT_FULL) return writer.DoesNotFit();
    return result;
}

// ---------------------------------------------------------------- fields

void SplitExtraFields(const RunSettings& settings, std::string_view text, std::int64_t position) {
    const std::int64_t wanted =
        std::min<std::int64_t>(3 * static_cast<std::int64_t>(settings.csvFieldShiftRight), kTokenWindowEntries);
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t pos = position;
    const auto enough = [&] { return TokenWindow.FieldEndCount() >= wanted; };

    bool stop = false;
    while (!stop) {
        // Before each line: a stop, or no line feed ahead (so the last line of a
        // text without one gives no fields).
        if (StopFlag.load() == 1) break;
        if (pos >= length || text.find('\n', static_cast<std::size_t>(pos)) == std::string_view::npos) break;
        // The fields of the line, cut as the token scan cuts tokens.
        while (!stop && pos < length && !IsLineEnd(text[static_cast<std::size_t>(pos)])) {
            const char c = text[static_cast<std::size_t>(pos)];
            const char p = Before(text, pos);
            if (IsDelimiter(p) && !TokenWindow.FieldOpen()) TokenWindow.StartField(pos);
            if (!EndsToken(c, p)) {
                ++pos;
                continue;
            }
            if (TokenWindow.FieldOpen()) TokenWindow.EndField(pos);
            if (enough()) {
                stop = true;
                break;
            }
            while (pos < length && IsDelimiter(text[static_cast<std::size_t>(pos)])) {
                if (StopFlag.load() == 1) {
                    stop = true;
                    break;
                }
                ++pos;
            }
            if (!stop && !TokenWindow.FieldOpen() && pos < length) TokenWindow.StartField(pos);
        }
        if (stop || pos >= length) break;
        // The line end.
        if (TokenWindow.FieldOpen()) TokenWindow.EndField(pos);
        if (enough()) break;
        while (pos < length && IsLineEnd(text[static_cast<std::size_t>(pos)])) {
            if (StopFlag.load() == 1) {
                stop = true;
                break;
            }
            ++pos;
        }
    }
    // A field still open when the scan stops is dropped.
    if (TokenWindow.FieldOpen()) TokenWindow.DropOpenField();
}

// ---------------------------------------------------------------- cleaning

namespace {

bool IsTrimmed(char c) {
    return c == '\\' || c == '!' || c == '#' || c == '$' || c == '%' || c == '+' || c == ',' || c == '-' ||
           c == '.' || c == '_';
}

bool IsKept(char c) {
    return IsLetterOrDigit(c) || c == '\\' || c == '!' || c == '#' || c == '$' || c == '%' || c == '+' ||
           c == ',' || c == '-' || c == '.' || c == '=' || c == '@' || c == '_';
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

int CleanEmailAddress(std::string& text, int bufferSize) {
    if (bufferSize < 1) {
        text.clear();
        return RESULT_OK;
    }
    if (text.size() > static_cast<std::size_t>(bufferSize - 1)) text.resize(static_cast<std::size_t>(bufferSize - 1));

    // Filter: what cannot be part of an address goes; DEL or "/" ends the
    // text; "mailto:" is skipped.
    std::string kept;
    for (std::size_t i = 0; i < text.size();) {
        if (StopFlag.load() == 1) return RESULT_STOPPED;
        const char c = text[i];
        if (c == '\x7f' || c == '/') break;
        if (text.compare(i, 7, "mailto:") == 0) {
            i += 7;
            continue;
        }
        if (IsKept(c)) kept += c;
        ++i;
    }
    text = std::move(kept);

    // Trim punctuation from both ends.
    std::size_t from = 0;
    while (from < text.size() && IsTrimmed(text[from])) {
        if (StopFlag.load() == 1) return RESULT_STOPPED;
        ++from;
    }
    std::size_t to = text.size();
    while (to > from && IsTrimmed(text[to - 1])) {
        if (StopFlag.load() == 1) return RESULT_STOPPED;
        --to;
    }
    text = text.substr(from, to - from);

    // The top-level domain: cut-off and run-on endings are mended.
    std::size_t dot = text.rfind('.');
    if (dot != std::string::npos) {
        std::string working = text;
        bool changed = false;
        bool keepTrimmedText = false;
        std::string domain = working.substr(dot + 1);
        // A domain "nbsp" (a run-on HTML blank) goes; with no "." left the
        // trimmed text stays as it is.
        if (domain == "nbsp") {
            working.resize(working.size() - 5);
            dot = working.rfind('.');
            if (dot == std::string::npos)
                keepTrimmedText = true;
            else
                domain = working.substr(dot + 1);
            changed = true;
        }
        if (!keepTrimmedText) {
            // A domain cut short ("co", "ne", ...) is completed, in one case only.
            static constexpr std::string_view kCompletions[][2] = {
                {"co", "m"}, {"CO", "M"}, {"c", "om"}, {"C", "OM"}, {"ne", "t"}, {"NE", "T"},
                {"n", "et"}, {"N", "ET"}, {"or", "g"}, {"OR", "G"}, {"o", "rg"}, {"O", "RG"},
                {"ed", "u"}, {"ED", "U"}, {"e", "du"}, {"E", "DU"},
            };
            for (const auto& completion : kCompletions) {
                if (domain == completion[0]) {
                    domain += completion[1];
                    changed = true;
                    break;
                }
            }
            // A domain that runs on past "com", "net", "org" or "edu" is cut to three.
            for (const std::string_view top : {"com", "net", "org", "edu"}) {
                if (StartsWithNoCase(domain, top) && domain.size() > 3) {
                    domain.resize(3);
                    changed = true;
                    break;
                }
            }
            // Likewise "br" and "us", cut to two.
            bool rebuild = changed;
            if ((StartsWithNoCase(domain, "br") || StartsWithNoCase(domain, "us")) && domain.size() > 2) {
                domain.resize(2);
                rebuild = true;
            }
            // The mended text; one that holds no "@" then is no address.
            if (rebuild) {
                text = working.substr(0, dot + 1) + domain;
                if (text.size() > static_cast<std::size_t>(bufferSize - 1))
                    text.resize(static_cast<std::size_t>(bufferSize - 1));
                if (text.find('@') == std::string::npos) text.clear();
            }
        }
    }

    // A form field's name or an anchor before the address goes: what follows
    // the last "=", then what follows the last "#".
    const std::size_t equals = text.rfind('=');
    if (equals != std::string::npos) text.erase(0, equals + 1);
    const std::size_t hash = text.rfind('#');
    if (hash != std::string::npos) text.erase(0, hash + 1);
    return RESULT_OK;
}

// ---------------------------------------------------------------- totals

int ReportKeyFieldTotals(RunSettings& settings, std::int64_t recordCount, std::int64_t excludedCounter,
                         int emailMode) {
    const bool email = emailMode == 1;
    ReportConversion(settings,
                     PrintfText(email ? "INFORMATION: TOTAL NUMBER OF EMAIL ADDRESSES WRITTEN: %lld"
                                      : "INFORMATION: TOTAL NUMBER OF KEY FIELDS WRITTEN: %lld",
                                static_cast<long long>(recordCount)),
                     "", "");
    ReportConversion(settings,
                     PrintfText(email ? "INFORMATION: TOTAL NUMBER OF EMAIL ADDRESSES EXCLUDED: %lld"
                                      : "INFORMATION: TOTAL NUMBER OF KEY FIELDS EXCLUDED: %lld",
                                static_cast<long long>(excludedCounter + 1)),
                     "", "");
    return RESULT_OK;
}
