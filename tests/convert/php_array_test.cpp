// The PHP array converter on small tables, checked byte for byte: row texts,
// column checks and padding, currency columns, spans with their files and
// footers, the escaping of quotes, the buffer limits and the stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "convert/php_array.h"
#include "convert_fixture.h"

namespace {

using converttest::ConvertStage;

const std::string kHeader = "<?php\n\n$cell = Array();\n\n";

// The text of one row as the converter writes it.
std::string Row(long long count, long long index, const std::string& fields) {
    return "\n// " + std::to_string(count) + "\n$cell[ " + std::to_string(index) + " ] = array ( " + fields +
           " );\r\n";
}

std::string Footer(long long count, long long rows, int columns) {
    return "\n// " + std::to_string(count) + "\n$num_rows_import = " + std::to_string(rows) +
           ";\n$num_columns_import = " + std::to_string(columns) + ";\n\n?>";
}

// The strings of a PHP array literal "..." , "..." as PHP reads them, or
// nothing when the text is not exactly such a list.
std::optional<std::vector<std::string>> PhpStrings(const std::string& list) {
    std::vector<std::string> strings;
    std::size_t i = 0;
    for (;;) {
        if (i >= list.size() || list[i] != '"') return std::nullopt;
        std::string value;
        for (++i;; ++i) {
            if (i >= list.size()) return std::nullopt;
            if (list[i] == '\\' && i + 1 < list.size()) {
                value += list[++i];
            } else if (list[i] == '"') {
                break;
            } else if (list[i] == '$') {
                return std::nullopt;  // would be read as a variable
            } else {
                value += list[i];
            }
        }
        strings.push_back(value);
        ++i;
        if (i == list.size()) return strings;
        if (list.compare(i, 2, ", ") != 0) return std::nullopt;
        i += 2;
    }
}

class PhpArrayTest : public ConvertStage {
protected:
    struct Converted {
        int result = 0;
        std::string file;                // header, rows and footer
        std::vector<std::string> spans;  // the span files
        std::int64_t rows = 0;
        std::int64_t spanRows = 0;
        std::int64_t columns = -1;
        int footer = 0;
    };

    // Converts a table the way the file-pair routine does, with buffers of
    // the given size.
    Converted Convert(std::string_view table, std::size_t bufferSize = 65536) {
        SpanTable = SpanTableData{};
        Converted c;
        ConvertBuffer output(bufferSize);
        EXPECT_EQ(WritePhpHeader(output), 0);
        c.file = output.Text();
        output.Clear();
        c.result = ConvertCsvToPhp(settings, table, output, c.rows, c.spanRows, c.columns);
        c.file += output.Text();
        for (int i = 0; i < SpanTable.count; ++i) {
            ConvertBuffer span(bufferSize);
            EXPECT_EQ(WritePhpHeader(span), RESULT_OK);
            EXPECT_EQ(WritePhpSpanFooter(i, span, output, c.rows, c.spanRows, c.columns), 0);
            c.spans.push_back(span.Text());
        }
        ConvertBuffer footer(bufferSize);
        c.footer = WritePhpFooter(footer, c.rows, c.spanRows, c.columns);
        c.file += footer.Text();
        return c;
    }
};

// "<?php", LF, LF, "$cell = Array();", LF, LF: 25 bytes, which need a buffer
// of 26 with the terminating NUL.
TEST_F(PhpArrayTest, HeaderBytes) {
    ConvertBuffer buffer(64);
    buffer.Append("left over");
    ASSERT_EQ(WritePhpHeader(buffer), 0);
    EXPECT_EQ(buffer.Text(), kHeader);
    EXPECT_EQ(buffer.Size(), 25u);
    ConvertBuffer exact(26);
    EXPECT_EQ(WritePhpHeader(exact), 0);
    ConvertBuffer tiny(25);  // no room for the terminating NUL
    EXPECT_EQ(WritePhpHeader(tiny), -3);
    EXPECT_TRUE(tiny.Empty());
}

TEST_F(PhpArrayTest, WholeFileOfOneRow) {
    const Converted c = Convert("a\tb");
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.file, kHeader + Row(0, 0, "\"a\", \"b\"") + Footer(1, 1, 2));
    EXPECT_EQ(c.rows, 1);
    EXPECT_EQ(c.columns, 1);
}

// One row of two fields each: what the fields become.
TEST_F(PhpArrayTest, FieldsOfARow) {
    struct Case {
        const char* row;
        const char* fields;
    };
    const Case cases[] = {
        {"1,234.56\tx", "\"1234.56\", \"x\""},      // commas inside a field are dropped
        {"a\tx,", "\"a\", \"x,\""},                 // a comma that ends the line is kept
        {"a\\,\\\tx", "\"a\", \"x\""},              // backslashes and commas that a tab ends go
        {"$12\tx", "\"12\", \"x\""},                // a "$" that opens a field is dropped
        {"a$b\tx", "\"a\\$b\", \"x\""},             // elsewhere it is escaped
        {"\tx", "\"\", \"x\""},                     // an empty first field
        {"a\tx\t", "\"a\", \"x\""},                 // a tab that ends the line adds no field
        {"\"a\"\t\"x\"", "\"a\", \"x\""},           // quoted fields keep their quotes, no stray one
        {"\"\"\tx", "\"\", \"x\""},                 // an empty quoted field
        {"a\"\"\tx", "\"a\", \"x\""},               // a doubled closing quote
        {"a\t\"x", "\"a\", \"x\""},                 // a field opened by its own quote
        {"a\tx\\", "\"a\", \"x\\\\\""},             // a backslash that ends the line is escaped
        {"say \"hi\" now\tx", "\"say \\\"hi\\\" now\", \"x\""},  // inner quotes are escaped
    };
    for (const Case& t : cases) {
        ClearSettings(settings);
        const Converted c = Convert(t.row);
        EXPECT_EQ(c.file, kHeader + Row(0, 0, t.fields) + Footer(1, 1, 2)) << t.row;
    }
}

TEST_F(PhpArrayTest, EmptyFieldBetweenTwoTabs) {
    const Converted c = Convert("a\t\tb\r\nc\t\t\r\n");
    EXPECT_EQ(c.file, kHeader + Row(0, 0, "\"a\", \"\", \"b\"") + Row(1, 1, "\"c\", \"\"") + Footer(2, 2, 3));
}

// Whatever a cell holds, every field is one PHP string whose value is the
// cell's text (less the characters the converter drops).
TEST_F(PhpArrayTest, NoCellEndsItsString) {
    struct Case {
        const char* row;
        std::vector<std::string> values;
    };
    const std::vector<Case> cases = {
        {"x\"; system('id'); \"\tb", {"x\"; system('id'); ", "b"}},
        {"\"\tb", {"", "b"}},
        {"a\\\"\tb", {"a\\", "b"}},
        {"\\\tb\\", {"", "b\\"}},
        {"a\t\"", {"a", ""}},
        {"\"a\"\"\"", {"a\""}},
        {"{$x}\tb$", {"{$x}", "b$"}},
        {"q\"\tr\"\ts\"\"", {"q", "r", "s"}},
    };
    for (const Case& t : cases) {
        ClearSettings(settings);
        const Converted c = Convert(t.row);
        const std::string prefix = kHeader + "\n// 0\n$cell[ 0 ] = array ( ";
        ASSERT_EQ(c.file.rfind(prefix, 0), 0u) << t.row;
        const std::size_t end = c.file.find(" );\r\n");
        ASSERT_NE(end, std::string::npos) << t.row;
        const auto strings = PhpStrings(c.file.substr(prefix.size(), end - prefix.size()));
        ASSERT_TRUE(strings.has_value()) << c.file;
        EXPECT_EQ(*strings, t.values) << t.row;
    }
}

TEST_F(PhpArrayTest, LineEndsAndBlankLines) {
    const Converted c = Convert("\r\n\r\na\r\n\r\n\nb\rc\nd");
    EXPECT_EQ(c.file, kHeader + Row(0, 0, "\"a\"") + Row(1, 1, "\"b\"") + Row(2, 2, "\"c\"") +
                          Row(3, 3, "\"d\"") + Footer(4, 4, 1));
}

TEST_F(PhpArrayTest, ColumnCountWithoutLimit) {
    const Converted c = Convert("a\tb\tc\nx\np\tq\tr\ts\n");
    EXPECT_EQ(c.file, kHeader + Row(0, 0, "\"a\", \"b\", \"c\"") + Row(1, 1, "\"x\"") +
                          Row(2, 2, "\"p\", \"q\", \"r\", \"s\"") + Footer(3, 3, 3));
    const std::vector<std::string> expected = {
        "INFORMATION: FIRST ROW DETERMINES TOTAL COLUMN NUMBER EXPECTED - TOTAL COLUMNS FOUND: 3",
        "CHECK ROW: 0",
        "CHECK COLUMN: 2",
        "WARNING: COLUMN COUNT INSTABILITY - COUNT REDUCED - EXPECTING 3 - APPENDING MISSING COLUMNS.",
        "CHECK ROW: 1",
        "CHECK COLUMN: 0",
        "WARNING: COLUMN COUNT INSTABILITY - INCREASING COLUMN COUNT FOUND - EXPECTED 3 - INVESTIGATION "
        "RECOMMENDED!",
        "CHECK ROW: 2",
        "CHECK COLUMN: 3",
    };
    EXPECT_EQ(Logged(), expected);
}

TEST_F(PhpArrayTest, ColumnLimitCutsAndPads) {
    settings.csvToPhpColLimit = 3;
    const Converted c = Convert("a\tb\tc\td\te\nx\n\"p\"\t\"q\"\t\"r\"\t\"s\"\n");
    EXPECT_EQ(c.file, kHeader + Row(0, 0, "\"a\", \"b\", \"c\"") + Row(1, 1, "\"x\", \"\", \"\"") +
                          Row(2, 2, "\"p\", \"q\", \"r\"") + Footer(3, 3, 3));
    const std::vector<std::string> logged = Logged();
    ASSERT_EQ(logged.size(), 6u);
    EXPECT_EQ(logged[0],
              "INFORMATION: COLUMN LIMIT OVERRIDES TOTAL COLUMN NUMBER EXPECTED - TOTAL COLUMNS FOUND: 3");
    EXPECT_EQ(logged[2], "CHECK COLUMN: 2");
    EXPECT_EQ(logged[3], "WARNING: COLUMN COUNT INSTABILITY - COUNT REDUCED - EXPECTING 3 - APPENDING MISSING COLUMNS.");
    EXPECT_EQ(logged[4], "CHECK ROW: 1");
}

TEST_F(PhpArrayTest, CurrencyColumnsFillEmptyFields) {
    // Column 1 becomes a currency column in row 1; row 0 is not changed.
    settings.csvToPhpColLimit = 3;
    const Converted c = Convert("a\t\tc\nb\t$5\t$6\nd\t\te\nf\n");
    EXPECT_EQ(c.file, kHeader + Row(0, 0, "\"a\", \"\", \"c\"") + Row(1, 1, "\"b\", \"5\", \"6\"") +
                          Row(2, 2, "\"d\", \"0.00\", \"e\"") + Row(3, 3, "\"f\", \"0.00\", \"0.00\"") +
                          Footer(4, 4, 3));
}

TEST_F(PhpArrayTest, SpansOfThreeRows) {
    settings.csvToPhpSpan = 3;
    const Converted c = Convert("r0\nr1\nr2\nr3\nr4\nr5\nr6\n");
    const std::string rows = Row(0, 0, "\"r0\"") + Row(1, 1, "\"r1\"") + Row(2, 2, "\"r2\"") + Row(3, 0, "\"r3\"") +
                             Row(4, 1, "\"r4\"") + Row(5, 0, "\"r5\"") + Row(6, 1, "\"r6\"");
    // The last span closes with row 7, so the main file's span row count is 0.
    EXPECT_EQ(c.file, kHeader + rows + Footer(7, 0, 1));
    ASSERT_EQ(c.spans.size(), 3u);
    EXPECT_EQ(c.spans[0], kHeader + Row(0, 0, "\"r0\"") + Row(1, 1, "\"r1\"") + Row(2, 2, "\"r2\"") + Footer(7, 3, 1));
    EXPECT_EQ(c.spans[1], kHeader + Row(3, 0, "\"r3\"") + Row(4, 1, "\"r4\"") + Footer(7, 2, 1));
    EXPECT_EQ(c.spans[2], kHeader + Row(5, 0, "\"r5\"") + Row(6, 1, "\"r6\"") + Footer(7, 2, 1));
    const std::vector<std::string> logged = Logged();
    ASSERT_GE(logged.size(), 6u);
    EXPECT_EQ(logged[3], "INFORMATION: PHP ARRAY SPANNING OCCURRED.  NEW SPAN STARTING.");
    EXPECT_EQ(logged[4], "CLOSED SPAN NUMBER: 0 at Row 3");
    EXPECT_EQ(logged[5], "NUMBER OF ROWS IN CLOSED SPAN: 3");
}

TEST_F(PhpArrayTest, SpanEndsWithTheText) {
    struct Case {
        const char* table;
        int spans;
        long long lastSpanRows;
        long long footerRows;
    };
    const Case cases[] = {
        {"a\nb\nc\n", 1, 3, 0},     // exactly one span: no empty span after it
        {"a\nb\nc\nd\n", 2, 1, 1},  // the last span is recorded at the end of the text
    };
    for (const Case& t : cases) {
        ClearSettings(settings);
        settings.csvToPhpSpan = 3;
        const Converted c = Convert(t.table);
        ASSERT_EQ(SpanTable.count, t.spans) << t.table;
        EXPECT_EQ(SpanTable.rows[static_cast<std::size_t>(t.spans - 1)], t.lastSpanRows) << t.table;
        EXPECT_EQ(c.spanRows, t.footerRows) << t.table;
    }
}

TEST_F(PhpArrayTest, MoreSpansThanTheTableHoldsLoseNoRow) {
    settings.csvToPhpSpan = 1;
    std::string table;
    for (int i = 0; i < 1005; ++i) table += "x\n";
    const Converted c = Convert(table, 1 << 20);
    ASSERT_EQ(c.result, 0);
    ASSERT_EQ(SpanTable.count, kSpanTableEntries);
    std::int64_t rows = 0;
    for (int i = 0; i < SpanTable.count; ++i) rows += SpanTable.rows[static_cast<std::size_t>(i)];
    EXPECT_EQ(rows, 1005);
    EXPECT_EQ(SpanTable.rows[kSpanTableEntries - 1], 6);
    EXPECT_EQ(SpanTable.end[kSpanTableEntries - 1], static_cast<std::int64_t>(c.file.size() - kHeader.size() -
                                                                              Footer(1005, 6, 1).size()));
}

TEST_F(PhpArrayTest, OnlyLineEndsGiveNoRowsAndTheFooterRefuses) {
    const Converted c = Convert("\r\n\r\n\n");
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.rows, 0);
    EXPECT_EQ(c.footer, -1);
    EXPECT_EQ(c.file, kHeader);
    ConvertBuffer span(64);
    EXPECT_EQ(WritePhpSpanFooter(0, span, span, 0, 0, 0), -1);
}

TEST_F(PhpArrayTest, TextEndsWhereItsViewEnds) {
    // The bytes after the text, and the NUL, are never looked at: the comma
    // ends the line, so it is kept.
    const std::string bytes = "a\tb,XYZ";
    const Converted c = Convert(std::string_view(bytes).substr(0, 4));
    EXPECT_EQ(c.file, kHeader + Row(0, 0, "\"a\", \"b,\"") + Footer(1, 1, 2));
    const std::string withNul("a\tb,\0c", 6);
    EXPECT_EQ(Convert(withNul).file, c.file);
}

TEST_F(PhpArrayTest, OutputLimits) {
    // Half of the buffer is reached before the third row.
    Converted c = Convert("a\nb\nc\n", 100);
    EXPECT_EQ(c.result, -3);
    EXPECT_EQ(c.rows, 2);
    // A row that does not fit into the rest of the buffer is not written.
    c = Convert("a\tbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n", 64);
    EXPECT_EQ(c.result, -3);
    EXPECT_EQ(c.file, kHeader);
    // Padding far beyond the buffer ends the same way.
    settings.csvToPhpColLimit = 1000000;
    c = Convert("a\n", 4096);
    EXPECT_EQ(c.result, -3);
    EXPECT_EQ(c.rows, 0);
    // A footer that does not fit.
    ConvertBuffer small(20);
    EXPECT_EQ(WritePhpFooter(small, 1, 1, 0), -3);
    EXPECT_TRUE(small.Empty());
}

TEST_F(PhpArrayTest, StopFlagEndsTheConversion) {
    StopFlag = 1;
    const Converted c = Convert("a\nb\n");
    EXPECT_EQ(c.result, -7);
    EXPECT_EQ(c.rows, 0);
}

TEST_F(PhpArrayTest, ProgressOfTheRows) {
    Convert("a\nb\n");
    EXPECT_EQ(settings.progressValues[0].load(), 50);
    EXPECT_EQ(Line(3), "PERCENT COMPLETE: 50");
    const std::vector<unsigned> delivered = Delivered();
    EXPECT_EQ(std::count(delivered.begin(), delivered.end(), WM_PROGRESS_CHANGED), 1);
    EXPECT_GE(std::count(delivered.begin(), delivered.end(), WM_STATUS_CHANGED), 2);
}

}  // namespace
