#include "convert/lottery.h"

#include <ctime>
#include <string>

#include "core/boxes.h"
#include "core/printf_text.h"
#include "core/settings.h"
#include "platform/os/clock.h"

LotteryCountsData LotteryCounts;

namespace {

// The character at i, or NUL outside the text (before its start or past its
// end): nothing is ever read outside it.
char At(std::string_view text, std::int64_t i) {
    return i >= 0 && i < static_cast<std::int64_t>(text.size()) ? text[static_cast<std::size_t>(i)] : '\0';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The number of a part of the date text as atoi reads it: digits from its
// first character on, up to the first other character.
int DatePartNumber(std::string_view part) {
    int value = 0;
    for (const char c : part) {
        if (!IsDigit(c)) break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The text of a date buffer: up to its first NUL.
std::string DateText(const std::array<char, 10>& date) {
    std::string text;
    for (const char c : date) {
        if (c == '\0') break;
        text += c;
    }
    return text;
}

// Local midnight of the date "mm/dd/yyyy"; throws for a date that is none.
std::int64_t TicketDate(const std::array<char, 10>& date) {
    const std::string_view d(date.data(), date.size());
    const int month = DatePartNumber(d.substr(0, 2));
    const int day = DatePartNumber(d.substr(3, 2));
    const int year = DatePartNumber(d.substr(6, 4));
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1900)
        throw LotteryDateError("invalid lottery ticket date: " + DateText(date));
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_isdst = -1;
    const std::int64_t t = plat::MakeLocalTime(tm);
    if (t == plat::kNoLocalTime) throw LotteryDateError("invalid lottery ticket date: " + DateText(date));
    return t;
}

bool InsideWindow(const RunSettings& settings, std::int64_t date) {
    if (!settings.lotStartText.empty() && date < settings.lotStart) return false;
    if (!settings.lotEndText.empty() && date > settings.lotEnd) return false;
    return true;
}

}  // namespace

int ParseLotteryResults(RunSettings& settings, std::string_view input, ConvertBuffer& /*output*/,
                        std::int64_t& rowCount, std::int64_t& /*columnCounter*/) {
    const std::string_view text = TextBeforeNul(input);
    const auto length = static_cast<std::int64_t>(text.size());
    std::array<char, 10> date{};  // "mm/dd/yyyy"
    std::int64_t ticketDate = 0;
    bool armed = false;
    int armedNumbers = 0;
    std::int64_t pos = 0;

    // One line at a time.
    while (pos < length) {
        UpdateConversionProgress(settings, pos, length);
        if (StopFlag.load() == 1) return RESULT_STOPPED;
        // Each line starts with no slash seen and no numbers counted.
        int slashIndex = -1;
        LotteryCounts.ticketCount = 0;
        // The line: slashes make the dates, numbers after blanks are counted.
        while (pos < length && !IsLineEnd(text[static_cast<std::size_t>(pos)])) {
            const char c = text[static_cast<std::size_t>(pos)];
            if (c == '/') {
                // A slash after a ticket that did not hold six numbers: a warning.
                if (LotteryCounts.ticketCount >= 1 && LotteryCounts.ticketCount != 6)
                    ReportConversion(settings,
                                     PrintfText("WARNING: INCORRECT LOTTERY TICKET COUNT - EXPECTING %d, FOUND %d\n",
                                                6, LotteryCounts.ticketCount),
                                     "CHECK LOTTERY TICKET DATE: " + DateText(date), "");
                // The first slash of the line starts an empty date.
                if (slashIndex == -1) date.fill('\0');
                ++slashIndex;
                armed = false;
                if (slashIndex % 2 == 1) {
                    // The second slash of a date: mm/dd/yy around it.
                    date[0] = At(text, pos - 5);
                    date[1] = At(text, pos - 4);
                    date[2] = '/';
                    date[3] = At(text, pos - 2);
                    date[4] = At(text, pos - 1);
                    date[5] = '/';
                    const bool nineteen = static_cast<unsigned char>(At(text, pos + 1)) >= '7';
                    date[6] = nineteen ? '1' : '2';
                    date[7] = nineteen ? '9' : '0';
                    date[8] = At(text, pos + 1);
                    date[9] = At(text, pos + 2);
                    ticketDate = TicketDate(date);
                    if (InsideWindow(settings, ticketDate)) {
                        armed = true;
                        armedNumbers = 0;
                    }
                    if (slashIndex == 5) slashIndex = -1;
                } else {
                    // The first slash of a date.
                    LotteryCounts.ticketCount = 0;
                    date.fill('\0');
                }
                ++pos;
                continue;
            }
            if (c == ' ') {
                // The characters after the blank are consumed here; a line
                // end or the end of the text is never among them.
                std::int64_t next = pos + 1;
                if (At(text, next) == '-') ++next;
                const char first = At(text, next);
                if (first != '\0' && !IsLineEnd(first)) {
                    ++next;
                    if (armed && IsDigit(first)) {
                        int n = first - '0';
                        if (IsDigit(At(text, next))) {
                            n = n * 10 + (At(text, next) - '0');
                            ++next;
                        }
                        // Digits that a "/" follows are the month or day of
                        // the next date, not a drawn number.
                        const bool partOfDate = At(text, next) == '/';
                        if (!partOfDate && n >= 1 && n <= kLotteryNumbers && InsideWindow(settings, ticketDate)) {
                            ++LotteryCounts.counts[static_cast<std::size_t>(n - 1)];
                            ++LotteryCounts.numbersTotal;
                            ++LotteryCounts.ticketCount;
                            if (++armedNumbers == 6) {
                                armed = false;
                                armedNumbers = 0;
                            }
                        }
                    }
                }
                pos = next;
                continue;
            }
            ++pos;
        }
        while (pos < length && IsLineEnd(text[static_cast<std::size_t>(pos)])) ++pos;
        ++rowCount;
    }
    return RESULT_OK;
}

int WriteLotFrequencyReport(RunSettings& settings, ConvertBuffer& output) {
    std::string report;
    for (int n = 1; n <= kLotteryNumbers; ++n)
        report += PrintfText(" %d \r\n", LotteryCounts.counts[static_cast<std::size_t>(n - 1)]);
    if (!output.Append(report)) return CONVERT_OUTPUT_FULL;
    ReportConversion(settings, PrintfText("INFORMATION: TOTAL NUMBER OF NUMBERS FOUND: %d", LotteryCounts.numbersTotal),
                     "", "");
    ReportConversion(settings,
                     PrintfText("INFORMATION: TOTAL NUMBER OF TICKETS FOUND: %f", LotteryCounts.numbersTotal / 6.0),
                     "", "");
    return RESULT_OK;
}
