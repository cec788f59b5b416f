// The lottery parser and the frequency report on small draw files: which
// numbers count, the date window and its century rule, the ticket warning,
// the report bytes, bad dates and the edges of the text.
#include <gtest/gtest.h>

#include <ctime>
#include <numeric>
#include <string>
#include <vector>

#include "convert/lottery.h"
#include "convert_fixture.h"
#include "platform/os/clock.h"

namespace {

using converttest::ConvertStage;

std::int64_t Midnight(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_isdst = -1;
    return plat::MakeLocalTime(tm);
}

class LotteryTest : public ConvertStage {
protected:
    void SetUp() override {
        ConvertStage::SetUp();
        LotteryCounts = LotteryCountsData{};
    }
    int Parse(std::string_view text) {
        ConvertBuffer output(65536);
        std::int64_t columns = -1;
        const int result = ParseLotteryResults(settings, text, output, rows, columns);
        EXPECT_TRUE(output.Empty());
        EXPECT_EQ(columns, -1);
        return result;
    }
    void Window(const char* start, std::int64_t startTime, const char* end, std::int64_t endTime) {
        settings.lotStartText = start;
        settings.lotStart = startTime;
        settings.lotEndText = end;
        settings.lotEnd = endTime;
    }
    // The numbers counted, in order of the number, each as often as counted.
    std::vector<int> Counted() const {
        std::vector<int> numbers;
        for (int n = 1; n <= kLotteryNumbers; ++n)
            for (int k = 0; k < LotteryCounts.counts[static_cast<std::size_t>(n - 1)]; ++k) numbers.push_back(n);
        return numbers;
    }
    std::int64_t rows = 0;
};

TEST_F(LotteryTest, OneDrawAndTheReport) {
    ASSERT_EQ(Parse("01/02/20 5 12 23 34 45 50\r\n"), 0);
    EXPECT_EQ(Counted(), (std::vector<int>{5, 12, 23, 34, 45, 50}));
    EXPECT_EQ(LotteryCounts.numbersTotal, 6);
    EXPECT_EQ(rows, 1);

    ConvertBuffer output(65536);
    ASSERT_EQ(WriteLotFrequencyReport(settings, output), 0);
    std::string expected;
    for (int n = 1; n <= 53; ++n) {
        const bool drawn = n == 5 || n == 12 || n == 23 || n == 34 || n == 45 || n == 50;
        expected += drawn ? " 1 \r\n" : " 0 \r\n";
    }
    EXPECT_EQ(output.Text(), expected);
    EXPECT_EQ(Logged(), (std::vector<std::string>{"INFORMATION: TOTAL NUMBER OF NUMBERS FOUND: 6",
                                                  "INFORMATION: TOTAL NUMBER OF TICKETS FOUND: 1.000000"}));
    EXPECT_EQ(Line(1), "INFORMATION: TOTAL NUMBER OF TICKETS FOUND: 1.000000");
    EXPECT_EQ(Line(2), "");
    EXPECT_EQ(Line(3), "");
}

TEST_F(LotteryTest, FileWithoutDates) {
    ASSERT_EQ(Parse("no draws here 1 2 3\r\nnor here 4\r\n"), 0);
    EXPECT_EQ(rows, 2);
    ConvertBuffer output(65536);
    ASSERT_EQ(WriteLotFrequencyReport(settings, output), 0);
    std::string expected;
    for (int n = 1; n <= 53; ++n) expected += " 0 \r\n";
    EXPECT_EQ(output.Text(), expected);
    EXPECT_EQ(Logged(), (std::vector<std::string>{"INFORMATION: TOTAL NUMBER OF NUMBERS FOUND: 0",
                                                  "INFORMATION: TOTAL NUMBER OF TICKETS FOUND: 0.000000"}));
    ConvertBuffer small(100);
    EXPECT_EQ(WriteLotFrequencyReport(settings, small), -3);
    EXPECT_TRUE(small.Empty());
}

// Which numbers after a date count.
TEST_F(LotteryTest, NumbersAfterABlank) {
    struct Case {
        const char* line;
        std::vector<int> counted;
    };
    const std::vector<Case> cases = {
        {"01/02/20 5-12-23", {5}},             // only the number right after the blank
        {"01/02/20 -7", {7}},                  // a blank and a minus
        {"01/02/20 0 00 3", {3}},              // 0 and 00 are not numbers
        {"01/02/20 123", {12}},                // a third digit is not part of it
        {"01/02/20  9 4", {4}},                // the second blank is consumed
        {"01/02/20 54 60 99 53 1", {1, 53}},   // above 53: not counted at all
        {"01/02/20 1 2 3 4 5 6 7", {1, 2, 3, 4, 5, 6}},  // six per date
        {"01/02/20 1 2 3\r\n 4 5 6 7\r\n", {1, 2, 3, 4, 5, 6}},  // a line end does not disarm
        {"1 2 01/02/20", {}},                  // nothing before the date
    };
    for (const Case& t : cases) {
        LotteryCounts = LotteryCountsData{};
        ASSERT_EQ(Parse(t.line), 0) << t.line;
        EXPECT_EQ(Counted(), t.counted) << t.line;
        EXPECT_EQ(LotteryCounts.numbersTotal, static_cast<int>(t.counted.size())) << t.line;
    }
}

TEST_F(LotteryTest, DateWindowAndCentury) {
    struct Case {
        const char* start;
        std::int64_t startTime;
        const char* end;
        std::int64_t endTime;
        const char* line;
        bool counted;
    };
    const Case cases[] = {
        {"20200101", Midnight(2020, 1, 1), "", 0, "12/31/19 7", false},
        {"20200101", Midnight(2020, 1, 1), "", 0, "01/01/20 7", true},
        {"", 0, "20200101", Midnight(2020, 1, 1), "01/01/20 7", true},
        {"", 0, "20200101", Midnight(2020, 1, 1), "01/02/20 7", false},
        {"20600101", Midnight(2060, 1, 1), "", 0, "01/02/69 7", true},   // 69 is 2069
        {"20600101", Midnight(2060, 1, 1), "", 0, "01/02/75 7", false},  // 75 is 1975
        {"", Midnight(2060, 1, 1), "", 0, "01/02/20 7", true},           // an empty text sets no bound
    };
    for (const Case& t : cases) {
        LotteryCounts = LotteryCountsData{};
        Window(t.start, t.startTime, t.end, t.endTime);
        ASSERT_EQ(Parse(t.line), 0) << t.line;
        EXPECT_EQ(LotteryCounts.numbersTotal, t.counted ? 1 : 0) << t.start << t.end << " " << t.line;
    }
}

TEST_F(LotteryTest, ShortDrawWarnsAndTheNextDrawCountsInFull) {
    ASSERT_EQ(Parse("01/02/20 1 2 3 4 5 01/03/20 6 7 8 9 10 11\r\n01/04/20 12 13\r\n"), 0);
    EXPECT_EQ(LotteryCounts.numbersTotal, 13);
    EXPECT_EQ(Counted().back(), 13);
    // One warning, with the first draw's date; none at the end of a line.
    EXPECT_EQ(Logged(), (std::vector<std::string>{"WARNING: INCORRECT LOTTERY TICKET COUNT - EXPECTING 6, FOUND 5\n",
                                                  "CHECK LOTTERY TICKET DATE: 01/02/2020"}));
}

TEST_F(LotteryTest, ThreeDatesOnALine) {
    ASSERT_EQ(Parse("01/02/20 1 02/02/20 2 03/02/20 3 04/02/20 4\n"), 0);
    EXPECT_EQ(Counted(), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(LotteryTest, LinesAreCounted) {
    // A blank that ends a line does not swallow the line end.
    ASSERT_EQ(Parse("01/02/20 1 \n01/03/20 2 \r\n\r\nx\r"), 0);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(Counted(), (std::vector<int>{1, 2}));
}

TEST_F(LotteryTest, BadDatesAreErrors) {
    for (const char* text : {"13/02/20 1", "00/02/20 1", "01/32/20 1", "ab/cd/ef 1", "price 3/4/5 1"}) {
        LotteryCounts = LotteryCountsData{};
        EXPECT_THROW(Parse(text), LotteryDateError) << text;
    }
}

TEST_F(LotteryTest, NothingOutsideTheTextIsRead) {
    // A date cut by the start or the end of the text is no date, whatever
    // bytes lie next to the text.
    const std::string bytes = "01/02/20 5 6";
    EXPECT_THROW(Parse(std::string_view(bytes).substr(2)), LotteryDateError);     // "/02/20 5 6"
    EXPECT_THROW(Parse(std::string_view(bytes).substr(0, 6)), LotteryDateError);  // "01/02/"
    LotteryCounts = LotteryCountsData{};
    ASSERT_EQ(Parse(std::string_view(bytes).substr(0, 9)), 0);  // "01/02/20 ": the blank ends the text
    EXPECT_EQ(LotteryCounts.numbersTotal, 0);
    ASSERT_EQ(Parse(std::string_view(bytes).substr(0, 10)), 0);  // "01/02/20 5"
    EXPECT_EQ(Counted(), std::vector<int>{5});
}

TEST_F(LotteryTest, StopFlagEndsTheParse) {
    StopFlag = 1;
    EXPECT_EQ(Parse("01/02/20 1 2 3\n"), -7);
    EXPECT_EQ(LotteryCounts.numbersTotal, 0);
}

}  // namespace
