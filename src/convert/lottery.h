// Lottery draw results (".lot") to a number-frequency report (".frq"): the
// counts of the numbers 1 to 53, the parser that fills them and the report.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "convert/convert_common.h"

struct RunSettings;

inline constexpr int kLotteryNumbers = 53;

// The counts of the file being converted; the file-pair routine sets all of
// them to 0 before each ".lot" file.
struct LotteryCountsData {
    std::array<int, kLotteryNumbers> counts{};  // counts[n - 1]: how often n was counted
    int numbersTotal = 0;                      // every number counted in the file
    int ticketCount = 0;                       // numbers counted since the last reset
};
extern LotteryCountsData LotteryCounts;

// Thrown by ParseLotteryResults for a date that cannot be made into a ticket
// date (month not 1 to 12, day not 1 to 31, year before 1900, or no valid
// local time): an error of the date class, which the file-pair routine
// reports as "General ERROR!: %s".
class LotteryDateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Counts the drawn numbers of the whole text (up to its first NUL) into
// LotteryCounts and the lines into rowCount; writes nothing into output and
// leaves the column counter alone. RESULT_OK, or RESULT_STOPPED when
// StopFlag was seen. Throws LotteryDateError for a date it cannot read.
//
// Only numbers after a blank are counted, while a ticket is armed by a date
// inside the window of lotStartText / lotEndText, at most six per date;
// digits that a "/" follows begin the next date and are no number. A number
// above 53 is not counted at all (neither in the table nor in the totals nor
// for the ticket).
[[nodiscard]] int ParseLotteryResults(RunSettings& settings, std::string_view input, ConvertBuffer& output,
                        std::int64_t& rowCount, std::int64_t& columnCounter);

// Appends the report, 53 lines of a blank, the count of the number of that
// line and a blank, each ended by CR LF, and reports the totals of numbers
// and tickets. RESULT_OK, or CONVERT_OUTPUT_FULL when the report does not
// fit.
[[nodiscard]] int WriteLotFrequencyReport(RunSettings& settings, ConvertBuffer& output);
