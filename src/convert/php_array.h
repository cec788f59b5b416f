// Tab-separated tables (".csv") to PHP array files: the header, the row
// converter, the two footers and the span bookkeeping.
//
// A converted file is the header, one row text per table row (a comment line
// with the row count, then "$cell[ N ] = array ( ... );" with every field in
// double quotes) and the footer. With spans, the rows are also cut into
// spans of a limited number of rows; each span becomes a file of its own
// made of the header, the span's rows and the span footer.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "convert/convert_common.h"

struct RunSettings;

inline constexpr int kSpanTableEntries = 1000;
inline constexpr int kCurrencyColumns = 1000;

// The spans of the file being converted: where each span's rows stand in the
// output buffer and how many rows it holds. The file-pair routine sets the
// count to 0 at the start of each file and, when csvToPhpSpan is 1 or more,
// clears the three tables.
struct SpanTableData {
    int count = 0;  // spans closed (recorded) so far
    std::array<std::int64_t, kSpanTableEntries> start{};
    std::array<std::int64_t, kSpanTableEntries> end{};
    std::array<std::int64_t, kSpanTableEntries> rows{};
};
extern SpanTableData SpanTable;

// The header: "<?php", LF, LF, "$cell = Array();", LF, LF (26 bytes), which
// becomes the whole text of the buffer. RESULT_OK, or CONVERT_OUTPUT_FULL
// when it does not fit.
[[nodiscard]] int WritePhpHeader(ConvertBuffer& buffer);

// Converts the whole table text (up to its first NUL) into row texts
// appended to output, counting rows in rowCount and spanRowCount and fixing
// the column counter (the index of the last expected field) with the first
// row. RESULT_OK converted; CONVERT_OUTPUT_FULL the output reached half of
// its buffer before a row, or a row would not fit; RESULT_STOPPED StopFlag
// was seen.
//
// A field is always written between double quotes of its own: a double
// quote that opens or closes a field in the table is taken as that field's
// quote, and every other double quote, backslash and dollar sign inside a
// field is escaped, so that no cell can end its PHP string.
[[nodiscard]] int ConvertCsvToPhp(RunSettings& settings, std::string_view input, ConvertBuffer& output,
                    std::int64_t& rowCount, std::int64_t& spanRowCount, std::int64_t& columnCounter);

// Appends the footer: LF, "// " and the row count, LF,
// "$num_rows_import = " and the span row count, ";", LF,
// "$num_columns_import = " and the column counter + 1, ";", LF, LF, "?>".
// RESULT_OK; RESULT_FAILED (nothing written) when the row count is 0;
// CONVERT_OUTPUT_FULL when it does not fit.
[[nodiscard]] int WritePhpFooter(ConvertBuffer& buffer, std::int64_t rowCount, std::int64_t spanRowCount,
                   std::int64_t columnCounter);

// Appends to buffer (which holds the header) the rows of span spanIndex,
// taken from output (the buffer that ConvertCsvToPhp filled), and the span
// footer, whose "$num_rows_import" is the span's own row count while its
// comment line shows the row count of the whole file. RESULT_OK;
// RESULT_FAILED (nothing written) when the row count is 0 or spanIndex
// names no recorded span; CONVERT_OUTPUT_FULL when the text does not fit.
// spanRowCount is not used.
[[nodiscard]] int WritePhpSpanFooter(int spanIndex, ConvertBuffer& buffer, const ConvertBuffer& output,
                       std::int64_t rowCount, std::int64_t spanRowCount, std::int64_t columnCounter);
