#include "ftp/ftp_listing.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <exception>

#include "core/boxes.h"
#include "core/log_ring.h"
#include "core/printf_text.h"
#include "core/settings.h"
#include "core/text_helpers.h"
#include "core/core_state.h"
#include "core/work_files.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui.h"

const std::array<const char*, 12> FtpMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

constexpr std::size_t kLineLimit = TEXT_BUFFER_SIZE - 1;  // 8095
constexpr std::size_t kParseLineLimit = 8111;
constexpr std::int64_t kDefaultListBufferSize = 3LL * 100 * 65536;

bool Stopped() { return StopFlag.load() == 1; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void PostStatus(RunSettings* settings) {
    if (settings) plat::PostWindowMessage(settings->mainWindow, WM_STATUS_CHANGED, 0, 0);
}

void SetLine1(RunSettings* settings, const std::string& text) {
    if (settings) settings->SetStatusLine(1, text);
}

// A reply of the server, in the client's wording: three digits, then a
// blank or a dash.
bool IsReplyLine(const std::string& line) {
    return line.size() >= 4 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) &&
           (line[3] == ' ' || line[3] == '-');
}

// A listing entry: a type character and nine permission characters.
bool IsEntryLine(const std::string& line) {
    if (line.size() < 11 || (line[0] != '-' && line[0] != 'd')) return false;
    for (std::size_t i = 1; i <= 9; ++i)
        if (std::string_view("-rwxsStTlL").find(line[i]) == std::string_view::npos) return false;
    return true;
}

// An echoed command or a message of the client itself.
bool IsClientLine(const std::string& line) { return line.rfind("ftp> ", 0) == 0 || line.rfind("ftp: ", 0) == 0; }

bool BeginsNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::char_traits<char>::length(prefix);
    return text.size() >= n && SameTextNoCase(std::string_view(text).substr(0, n), prefix);
}

void LengthError(RunSettings* settings, const std::string& line) {
    const std::string text = PrintfText("Length ERROR!: %s = %d", line.c_str(), static_cast<int>(line.size()));
    SetLine1(settings, text);
    PostLogMessage(text);
    plat::MessageBox(text.substr(0, 2047), plat::MbButtons::Ok);
    PostStatus(settings);
}

// The size column of an entry: the size with a comma between every three
// digits, right-aligned in 17 columns; a size too wide for that keeps every
// digit without the commas.
std::string SizeColumn(const std::string& digits) {
    std::string text = digits;
    InsertThousandsCommas(text, TEXT_BUFFER_SIZE);
    if (text.size() > 17) text = digits;
    return text.size() >= 17 ? text : std::string(17 - text.size(), ' ') + text;
}

// "." and ".." steps, or a '\', would lead a header's folder elsewhere.
bool CleanFolderPart(const std::string& part) {
    if (part.empty() || part.find('\\') != std::string::npos) return false;
    std::size_t i = 0;
    while (i <= part.size()) {
        std::size_t j = part.find('/', i);
        if (j == std::string::npos) j = part.size();
        const std::string step = part.substr(i, j - i);
        if (step.empty() || step == "." || step == "..") return false;
        i = j + 1;
    }
    return true;
}

// The text of a file as the file class reads it, at most limit bytes; the
// count read is its size (limit when it fills them).
std::string ReadUpTo(plat::File& file, std::size_t limit) {
    std::string text;
    char buffer[65536];
    while (text.size() < limit) {
        const std::size_t n = file.Read(buffer, std::min(sizeof buffer, limit - text.size()));
        if (n == 0) break;
        text.append(buffer, n);
    }
    return text;
}

}  // namespace

bool IsFtpDateFieldKind(int kind) { return kind >= FTP_FIELD_MONTH && kind <= FTP_FIELD_NAME; }

int ExtractFtpDateField(std::string& dest, const std::string& tail, int variant, int kind) {
    dest.clear();
    if (!IsFtpDateFieldKind(kind) || variant < 1 || variant > 6) return RESULT_FAILED;
    const bool shifted = variant == 2 || variant == 4 || variant == 6;  // the month at 10
    const bool yearForm = variant == 1 || variant == 2;
    const std::size_t s = shifted ? 1 : 0;
    std::size_t at = 0, length = 0;
    if (variant >= 5) {
        // "Mon dd YYYY HH:MM": the year and the time of an older entry.
        switch (kind) {
            case FTP_FIELD_SIZE: at = 0, length = 8 + s; break;
            case FTP_FIELD_MONTH: at = 9 + s, length = 3; break;
            case FTP_FIELD_DAY: at = 13 + s, length = 2; break;
            case FTP_FIELD_YEAR: at = 16 + s, length = 4; break;
            case FTP_FIELD_HOUR: at = 21 + s, length = 2; break;
            case FTP_FIELD_COLON: at = 23 + s, length = 1; break;
            case FTP_FIELD_MINUTE: at = 24 + s, length = 2; break;
            case FTP_FIELD_NAME: at = 27 + s, length = kLineLimit; break;
            default: return RESULT_FAILED;
        }
        if (at < tail.size()) dest = tail.substr(at, length);
        return RESULT_OK;
    }
    switch (kind) {
        case FTP_FIELD_SIZE: at = 0, length = 8 + s; break;
        case FTP_FIELD_MONTH: at = 9 + s, length = 3; break;
        case FTP_FIELD_DAY: at = 13 + s, length = 2; break;
        case FTP_FIELD_YEAR:
            if (!yearForm) return RESULT_FAILED;
            at = 17 + s, length = 4;
            break;
        case FTP_FIELD_HOUR:
            if (yearForm) return RESULT_FAILED;
            at = 16 + s, length = 2;
            break;
        case FTP_FIELD_COLON:
            if (yearForm) return RESULT_FAILED;
            at = 18 + s, length = 1;
            break;
        case FTP_FIELD_MINUTE:
            if (yearForm) return RESULT_FAILED;
            at = 19 + s, length = 2;
            break;
        case FTP_FIELD_NAME: at = 22 + s, length = kLineLimit; break;
        default: return RESULT_FAILED;
    }
    if (at < tail.size()) dest = tail.substr(at, length);
    return RESULT_OK;
}

int ParseFtpListingDate(RunSettings* settings, const std::string& line, std::string& head, std::string& tail,
                        int& variant, int& month, std::string& month2) {
    // A line too long for its buffers is refused, with a box.
    if (line.size() >= kParseLineLimit) {
        LengthError(settings, line);
        return RESULT_FAILED;
    }
    // Three fields from position 15 on; the third is the month.
    head = line;
    std::size_t from = 15;
    std::size_t field = 0;
    for (int step = 0; step < 3; ++step) {
        const std::size_t blank = from < line.size() ? line.find(' ', from) : std::string::npos;
        if (blank == std::string::npos) return RESULT_FAILED;
        field = blank;
        while (field < line.size() && line[field] == ' ') {
            if (Stopped()) return RESULT_STOPPED;
            ++field;
        }
        from = field + 1;
    }
    // The tail begins at the size text before the month: 10 characters
    // before it where a digit stands there, else 9.
    if (field < 9) return RESULT_FAILED;
    const std::size_t start = field >= 10 && IsDigit(line[field - 10]) ? field - 10 : field - 9;
    head = line.substr(0, start);
    tail = line.substr(start);
    // The month's name at tail position 9, else 10.
    auto monthAt = [&tail](std::size_t at) -> int {
        if (tail.size() < at + 3) return 0;
        for (std::size_t m = 0; m < FtpMonthNames.size(); ++m)
            if (tail.compare(at, 3, FtpMonthNames[m]) == 0) return static_cast<int>(m) + 1;
        return 0;
    };
    int at = 9;
    month = monthAt(9);
    if (month == 0) {
        at = 10;
        month = monthAt(10);
    }
    if (month == 0) {
        const std::string value = tail.size() > 10 ? tail.substr(10, 3) : std::string();
        const std::string text = PrintfText("Parsing ERROR - FTP Month ( Value: %s ) NOT found in FTP List!: %s",
                                            value.c_str(), line.c_str());
        SetLine1(settings, text);
        PostLogMessage(text);
        PostStatus(settings);
        plat::MessageBox(text.substr(0, 2047), plat::MbButtons::Ok);
        return RESULT_FAILED;
    }
    // The variant: where the month stands, and whether a time follows the day.
    month2 = PrintfText("%02d", month);
    // A year and a time: "Mon dd YYYY HH:MM" (one blank before the year,
    // where the year form has two).
    const std::size_t s = at == 9 ? 0 : 1;
    const bool both = tail.size() > 26 + s && tail[15 + s] == ' ' && IsDigit(tail[16 + s]) &&
                      IsDigit(tail[19 + s]) && tail[20 + s] == ' ' && tail[23 + s] == ':' && tail[26 + s] == ' ';
    if (both)
        variant = at == 9 ? 5 : 6;
    else if (at == 9)
        variant = tail.size() > 18 && tail[18] == ':' ? 3 : 1;
    else
        variant = tail.size() > 19 && tail[19] == ':' ? 4 : 2;
    return RESULT_OK;
}

namespace {

// One conversion of a listing transcript into a dir-format list file: the
// state of the pass over its lines, and one function for each kind of line.
class ListingConversion {
public:
    ListingConversion(RunSettings* settings, const std::string& remoteBase, const std::string& transcriptFile,
                      const std::string& listFile)
        : settings_(settings), remoteBase_(remoteBase), transcriptFile_(transcriptFile), listFile_(listFile) {}

    // RESULT_OK, or the result of the conversion when the files cannot be
    // opened or the transcript cannot be read whole.
    int OpenFiles();
    int ReadTranscript();
    // Every line in turn; RESULT_OK when the listing has ended, else the
    // result.
    int ReadLines();
    // The list file written from the lines made.
    int Finish();

private:
    // What one line asks for: the next line, the end of the listing, or a
    // failure with its result.
    struct Step {
        enum Kind { Next, End, Fail } kind = Next;
        int result = RESULT_OK;
    };
    static Step Next() { return {}; }
    static Step End() { return {Step::End, RESULT_OK}; }
    static Step Fail(int result) { return {Step::Fail, result}; }

    Step Examine(const std::string& line);
    Step NotConnected(const std::string& line);
    void StartListing();
    Step SubfolderHeader(const std::string& line);
    Step Entry(const std::string& line);
    Step ListingError(const std::string& line) {
        PostLogMessage(PrintfText("Parsing *ERROR* in FTP List!: %s", line.c_str()));
        return Fail(RESULT_FAILED);
    }
    void WriteLine(const std::string& line) {
        output_ += line;
        output_ += "\r\n";
        ++lines_;
    }

    RunSettings* settings_;
    const std::string& remoteBase_;
    const std::string& transcriptFile_;
    const std::string& listFile_;
    plat::File transcript_, list_;
    std::int64_t limit_ = 0;
    std::string text_;
    // The current local year and month, for the entries that show a time.
    int nowYear_ = 0, nowMonth_ = 0;
    bool promptSeen_ = false, connected_ = false, finishing_ = false, completed_ = false;
    // 1: waiting for the listing command's line, 2: its header is ready,
    // 3: in the listing.
    int state_ = 1;
    std::string header_, output_;
    int lines_ = 0;
};

int ListingConversion::OpenFiles() {
    const std::string* opening = &transcriptFile_;
    try {
        transcript_ =
            plat::File(transcriptFile_, plat::File::modeRead | plat::File::shareDenyNone | plat::File::ownWorkFile);
        opening = &listFile_;
        list_ = plat::File(listFile_, plat::File::modeCreate | plat::File::modeReadWrite | plat::File::shareDenyNone |
                                          plat::File::createFresh);
    } catch (const plat::FileException& e) {
        PostLogMessage(PrintfText("File ERROR!: %s", opening->c_str()) + " --- " + e.Description());
        return RESULT_FAILED;
    } catch (const std::exception& e) {
        PostLogMessage(PrintfText("General ERROR!: %s", opening->c_str()) + " --- " + ExceptionCause(e));
        return RESULT_FAILED;
    }
    return Stopped() ? RESULT_STOPPED : RESULT_OK;
}

int ListingConversion::ReadTranscript() {
    limit_ = ListBufferSize > 0 ? ListBufferSize : kDefaultListBufferSize;
    try {
        text_ = ReadUpTo(transcript_, static_cast<std::size_t>(limit_));
    } catch (const plat::FileException& e) {
        PostLogMessage(PrintfText("ERROR reading file: %s Cause: %d", transcriptFile_.c_str(), e.cause) + " --- " +
                       e.Description());
        return RESULT_FAILED;
    }
    if (static_cast<std::int64_t>(text_.size()) == limit_) {
        PostLogMessage(PrintfText("File: %s is too large for buffer size: %d", transcriptFile_.c_str(),
                                  static_cast<int>(limit_)));
        PostStatus(settings_);
        return RESULT_FAILED;
    }
    if (Stopped()) return RESULT_STOPPED;
    std::tm now{};
    plat::LocalTime(plat::Time64(), now);
    nowYear_ = now.tm_year + 1900;
    nowMonth_ = now.tm_mon + 1;
    return RESULT_OK;
}

int ListingConversion::ReadLines() {
    std::size_t position = 0;
    for (;;) {
        // A stop is seen before every line; the file bar shows nothing meanwhile.
        if (Stopped()) return RESULT_STOPPED;
        if (settings_) settings_->progressValues[0] = 0;
        if (text_.empty()) return RESULT_STOPPED;
        // Line ends of any kind and number part the lines: no line is empty.
        while (position < text_.size() && (text_[position] == '\r' || text_[position] == '\n')) ++position;
        if (position >= text_.size()) return RESULT_OK;
        std::size_t end = text_.find_first_of("\r\n", position);
        if (end == std::string::npos) end = text_.size();
        std::string line = text_.substr(position, end - position);
        position = end;
        if (line.size() > kLineLimit) {
            LengthError(settings_, line);
            return RESULT_FAILED;
        }
        SanitizeFileName(line, TEXT_BUFFER_SIZE);
        const Step step = Examine(line);
        if (step.kind == Step::End) return RESULT_OK;
        if (step.kind == Step::Fail) return step.result;
    }
}

// What a line is, tried in this order: lines before the prompt and the
// connection are the client's own; then the listing's command, its header,
// the subfolders' headers, its end, and its entries.
ListingConversion::Step ListingConversion::Examine(const std::string& line) {
    if (line.size() < 2) return Next();
    if (line.find("ftp> ") != std::string::npos) {
        promptSeen_ = true;
    } else if (!promptSeen_) {
        PostLogMessage(
            PrintfText("Expected FTP Script: FTP Format for file: %s is NOT Correct!", transcriptFile_.c_str()));
        return Fail(RESULT_FAILED);
    }
    if (finishing_) return End();
    if (!connected_) {
        if (line.find("Connected ") != std::string::npos) connected_ = true;
        return Next();
    }
    if (BeginsNoCase(line, "Not connected")) return NotConnected(line);
    const bool reply = IsReplyLine(line);
    // Only a reply ends the listing: an entry may carry any name.
    if (reply && line.find("Transfer complete.") != std::string::npos) {
        finishing_ = true;
        completed_ = true;
        return Next();
    }
    if (state_ == 1 && line.rfind("dir", 0) == 0) StartListing();
    if (line.rfind("ftp> cd ", 0) == 0) return Next();
    if (state_ == 2) {
        state_ = 3;
        WriteLine(header_);
        return Next();
    }
    const bool entry = IsEntryLine(line);
    if (line.back() == ':' && !entry && !reply && !IsClientLine(line)) return SubfolderHeader(line);
    if (reply && line.find("Transfer complete") != std::string::npos) {
        completed_ = true;
        return End();
    }
    // Inside a listing every line is read: one that is neither a reply,
    // nor the client's, nor an entry is not passed over.
    if (IsDigit(line[0]) || (line[0] != '-' && line[0] != 'd')) {
        if (state_ == 3 && !reply && !IsClientLine(line)) return ListingError(line);
        return Next();
    }
    return Entry(line);
}

// A lost or refused login: the listing holds nothing of the site.
ListingConversion::Step ListingConversion::NotConnected(const std::string& line) {
    const std::string report = PrintfText(
        "Connection *ERROR*!: %s - Check Internet Address, Login Username and Password for Errors.", line.c_str());
    SetLine1(settings_, report);
    if (settings_) {
        settings_->SetStatusLine(2, "");
        settings_->SetStatusLine(3, "");
    }
    PostLogMessage(report);
    PostStatus(settings_);
    return Fail(RESULT_FAILED);
}

// The listing command's line: the header of the listed folder comes next.
void ListingConversion::StartListing() {
    state_ = 2;
    std::string base = remoteBase_;
    // A base too long for the buffer keeps its final separator.
    (void)SetTrailingBackslashInBuffer(base, 1, TEXT_BUFFER_SIZE);
    ReplaceCharInString(base, '/', '\\');
    header_ = " Directory of " + base;
}

// A subfolder's line of a recursive listing: "./sub/deeper:".
ListingConversion::Step ListingConversion::SubfolderHeader(const std::string& line) {
    std::string part = line.substr(0, line.size() - 1);
    if (part.rfind("./", 0) == 0) part.erase(0, 2);
    if (!CleanFolderPart(part)) return ListingError(line);
    std::string base = remoteBase_;
    ReplaceCharInString(base, '/', '\\');
    if (base.empty() || base.back() != '\\') base += '\\';
    ReplaceCharInString(part, '/', '\\');
    WriteLine(" Directory of " + base + part);
    return Next();
}

// An entry: its date columns found, its size, its name, and its line in the
// dir-format layout.
ListingConversion::Step ListingConversion::Entry(const std::string& line) {
    std::string head, tail, month2;
    int variant = 0, month = 0;
    const int parsed = ParseFtpListingDate(settings_, line, head, tail, variant, month, month2);
    if (parsed != RESULT_OK) {
        PostLogMessage(PrintfText("Parsing *ERROR* in FTP List!: %s", line.c_str()));
        return Fail(parsed);
    }
    const bool folder = head[0] == 'd';
    // The size field before the month, with all its digits.
    std::size_t at = head.size() + ((variant == 2 || variant == 4 || variant == 6) ? 10 : 9);
    while (at > 0 && line[at - 1] == ' ') --at;
    std::size_t begin = at;
    while (begin > 0 && line[begin - 1] != ' ') --begin;
    std::string digits = line.substr(begin, at - begin);
    RemoveThousandsCommas(digits, TEXT_BUFFER_SIZE);
    const bool number =
        !digits.empty() && digits.size() <= 18 && digits.find_first_not_of("0123456789") == std::string::npos;
    if (!folder && !number) return ListingError(line);
    if (number) digits = std::to_string(std::strtoll(digits.c_str(), nullptr, 10));
    // The name: one that would lead elsewhere is refused, and said so.
    std::string name;
    ExtractFtpDateField(name, tail, variant, FTP_FIELD_NAME);
    if (name.empty()) return ListingError(line);
    if (name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) {
        PostLogMessage(PrintfText("FTP LIST ENTRY *REFUSED* - A NAME THAT HOLDS / OR \\ OR IS . OR .. IS NOT "
                                  "SYNCHRONIZED: %s",
                                  line.c_str()));
        return Next();
    }
    // The date and time: a year alone stands for 11:59 PM; a time alone
    // lies in the last twelve months.
    std::string day, year, hour, minute;
    ExtractFtpDateField(day, tail, variant, FTP_FIELD_DAY);
    if (!day.empty() && day[0] == ' ') day[0] = '0';
    const char* half = "PM";
    int hourNumber = 11;
    if (variant == 1 || variant == 2) {
        ExtractFtpDateField(year, tail, variant, FTP_FIELD_YEAR);
        minute = "59";
    } else {
        ExtractFtpDateField(hour, tail, variant, FTP_FIELD_HOUR);
        ExtractFtpDateField(minute, tail, variant, FTP_FIELD_MINUTE);
        if (variant >= 5)
            ExtractFtpDateField(year, tail, variant, FTP_FIELD_YEAR);
        else
            year = std::to_string(nowMonth_ < month ? nowYear_ - 1 : nowYear_);
        const int h = std::atoi(hour.c_str());
        hourNumber = h == 0 ? 12 : h > 12 ? h - 12 : h;
        half = h < 12 ? "AM" : "PM";
    }
    WriteLine(PrintfText("%s/%s/%s  %02d:%s %s %s %s", month2.c_str(), day.c_str(), year.c_str(), hourNumber,
                         minute.c_str(), half, folder ? "   <DIR>         " : SizeColumn(digits).c_str(),
                         name.c_str()));
    if (static_cast<std::int64_t>(output_.size()) >= limit_) {
        PostLogMessage(
            PrintfText("File: %s is too large for buffer size: %d", listFile_.c_str(), static_cast<int>(limit_)));
        PostStatus(settings_);
        return Fail(RESULT_FAILED);
    }
    return Next();
}

int ListingConversion::Finish() {
    if (lines_ == 0) {
        PostLogMessage(PrintfText("Could not find any entries from file: %s in File: %s", transcriptFile_.c_str(),
                                  listFile_.c_str()));
        return RESULT_FAILED;
    }
    // A listing that never completed would look like a shorter one.
    if (!completed_) {
        PostLogMessage(PrintfText("FTP List File: %s is NOT complete: *Transfer complete* NOT FOUND!",
                                  transcriptFile_.c_str()));
        return RESULT_FAILED;
    }
    PostLogMessage(PrintfText("FTP List File: %s parsed successfully.", transcriptFile_.c_str()));
    try {
        list_.Write(output_.data(), output_.size());
        list_.Close();
    } catch (const plat::FileException& e) {
        PostLogMessage(PrintfText("ERROR writing file: %s Cause: %d", listFile_.c_str(), e.cause) + " --- " +
                       e.Description());
        try {
            list_.SetLength(0);
        } catch (const plat::FileException&) {
        }
        return RESULT_FAILED;
    }
    PostLogMessage(PrintfText("File: %s written successfully with %d lines listed in it.", listFile_.c_str(), lines_));
    return RESULT_OK;
}

}  // namespace

int ConvertFtpListing(RunSettings* settings, int /*side*/, const std::string& remoteBase,
                      const std::string& transcriptFile, const std::string& listFile) {
    ListingConversion conversion(settings, remoteBase, transcriptFile, listFile);
    if (const int opened = conversion.OpenFiles(); opened != RESULT_OK) return opened;
    if (const int read = conversion.ReadTranscript(); read != RESULT_OK) return read;
    if (const int lines = conversion.ReadLines(); lines != RESULT_OK) return lines;
    return conversion.Finish();
}
