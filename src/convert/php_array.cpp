#include "convert/php_array.h"

#include <string>

#include "core/boxes.h"
#include "core/printf_text.h"
#include "core/settings.h"

SpanTableData SpanTable;

namespace {

constexpr std::string_view kPhpHeader = "<?php\n\n$cell = Array();\n\n";

// The character at i, or NUL past the end of the text.
char At(std::string_view text, std::size_t i) { return i < text.size() ? text[i] : '\0'; }

// CR, LF or the end of the text end a row.
bool EndsRow(char c) { return c == '\r' || c == '\n' || c == '\0'; }

void SkipLineEnds(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n')) ++pos;
}

// The row being converted: its text so far and the field being read. A
// field's characters are gathered as they stand in the table (less the
// dropped ones) and written, quoted and escaped, when the field ends.
struct PhpRow {
    std::string text;
    std::string field;      // the current field's characters
    int fieldIndex = 0;     // index of the current field in the row
    int fieldsWritten = 0;
    int fieldChars = 0;     // table characters taken into the current field
    char lastChar = '\0';   // the last of them
    bool fieldDone = false; // its own quotes are settled (a tab ended the line)
};

void StartField(PhpRow& row) {
    row.field.clear();
    row.fieldChars = 0;
    row.lastChar = '\0';
    row.fieldDone = false;
}

// A double quote as the last character of a field closes it: it is the
// field's closing quote, not its text; a doubled one at the end loses one
// more quote.
void SettleClosingQuote(PhpRow& row) {
    if (row.fieldDone) return;
    row.fieldDone = true;
    if (row.lastChar != '"') return;
    if (!row.field.empty() && row.field.back() == '"') row.field.pop_back();
    if (!row.field.empty() && row.field.back() == '"') row.field.pop_back();
}

bool IsCurrency(const std::array<bool, kCurrencyColumns>& currency, int column) {
    return column >= 0 && column < kCurrencyColumns && currency[static_cast<std::size_t>(column)];
}

// Writes the current field: ", " before all but the first, then the text in
// double quotes with '"', '\' and '$' escaped. With zeroForCurrency an empty
// field of a currency column is written as "0.00".
void WriteField(PhpRow& row, const std::array<bool, kCurrencyColumns>& currency, bool zeroForCurrency) {
    if (zeroForCurrency && row.field.empty() && IsCurrency(currency, row.fieldIndex)) row.field = "0.00";
    if (row.fieldsWritten > 0) row.text += ", ";
    row.text += '"';
    for (const char c : row.field) {
        if (c == '"' || c == '\\' || c == '$') row.text += '\\';
        row.text += c;
    }
    row.text += '"';
    ++row.fieldsWritten;
}

// A report of the column check, with the row and the row's last field index.
void ReportColumnCheck(RunSettings& settings, const std::string& text, std::int64_t rowCount, int fieldIndex) {
    ReportConversion(settings, text, PrintfText("CHECK ROW: %lld", static_cast<long long>(rowCount)),
                     PrintfText("CHECK COLUMN: %d", fieldIndex));
}

}  // namespace

int WritePhpHeader(ConvertBuffer& buffer) {
    buffer.Clear();
    return buffer.Append(kPhpHeader) ? RESULT_OK : CONVERT_OUTPUT_FULL;
}

int ConvertCsvToPhp(RunSettings& settings, std::string_view input, ConvertBuffer& output,
                    std::int64_t& rowCount, std::int64_t& spanRowCount, std::int64_t& columnCounter) {
    const std::string_view text = TextBeforeNul(input);
    const auto length = static_cast<std::int64_t>(text.size());
    const int limit = settings.csvToPhpColLimit;  // 1 or more: the column limit
    const int spanRows = settings.csvToPhpSpan;   // 1 or more: the most rows of a span
    const std::size_t halfBuffer = output.Capacity() / 2;

    std::int64_t expected = -1;
    std::array<bool, kCurrencyColumns> currency{};
    int lastStartedSpan = -1;
    PhpRow row;

    std::size_t pos = 0;
    SkipLineEnds(text, pos);  // line ends before the first row give no row
    // One row per line of the table.
    while (pos < text.size()) {
        // The progress, a stop and the output's limit before each row.
        UpdateConversionProgress(settings, static_cast<std::int64_t>(pos), length);
        if (StopFlag.load() == 1) return RESULT_STOPPED;
        if (output.Size() >= halfBuffer) return CONVERT_OUTPUT_FULL;
        // The first row of a span marks where the span starts in the output.
        if (SpanTable.count != lastStartedSpan && SpanTable.count < kSpanTableEntries) {
            SpanTable.start[static_cast<std::size_t>(SpanTable.count)] = static_cast<std::int64_t>(output.Size());
            lastStartedSpan = SpanTable.count;
        }
        // The row's head: its number as a comment, then its cell.
        row = PhpRow{};
        row.text = PrintfText("\n// %lld\n$cell[ %lld ] = array ( ", static_cast<long long>(rowCount),
                              static_cast<long long>(spanRowCount));
        // The first field opens with the row (a double quote that starts the
        // row is that field's own opening quote).
        StartField(row);
        // The fields, split at TABs; past the column limit the rest of the
        // line is skipped.
        bool skipping = false;  // past the column limit
        while (pos < text.size() && !EndsRow(text[pos])) {
            const char c = text[pos++];
            if (StopFlag.load() == 1) return RESULT_STOPPED;
            if (skipping) continue;
            const char next = At(text, pos);
            if (c == '\t' && limit >= 1 && row.fieldIndex >= limit - 1) {
                skipping = true;
                continue;
            }
            if (c == '\t') {
                // Backslashes and commas that end the field go.
                while (!row.field.empty() && (row.field.back() == '\\' || row.field.back() == ','))
                    row.field.pop_back();
                SettleClosingQuote(row);
                // A tab that ends the line starts no field.
                if (EndsRow(next)) continue;
                // The field is written and the next one starts.
                WriteField(row, currency, true);
                ++row.fieldIndex;
                StartField(row);
                continue;
            }
            const bool firstOfField = row.fieldChars++ == 0;
            row.lastChar = c;
            if (c == '"' && firstOfField) continue;  // the field's opening quote
            if (c == '$') {
                if (row.fieldIndex < kCurrencyColumns) currency[static_cast<std::size_t>(row.fieldIndex)] = true;
                // A "$" that opens the field is dropped.
                if (row.field.empty() || row.field.back() == '"') continue;
                row.field += '$';
                continue;
            }
            if (c == ',') {
                if (EndsRow(next)) row.field += ',';
                continue;
            }
            row.field += c;
        }

        // The column check.
        bool compare = true;
        if (expected == -1) {
            if (limit >= 1) {
                expected = limit;
                columnCounter = limit - 1;
                ReportColumnCheck(settings,
                                  PrintfText("INFORMATION: COLUMN LIMIT OVERRIDES TOTAL COLUMN NUMBER EXPECTED - "
                                             "TOTAL COLUMNS FOUND: %d",
                                             limit),
                                  rowCount, row.fieldIndex);
            } else {
                columnCounter = row.fieldIndex;
                expected = columnCounter + 1;
                ReportColumnCheck(settings,
                                  PrintfText("INFORMATION: FIRST ROW DETERMINES TOTAL COLUMN NUMBER EXPECTED - "
                                             "TOTAL COLUMNS FOUND: %lld",
                                             static_cast<long long>(expected)),
                                  rowCount, row.fieldIndex);
                compare = false;
            }
        }
        bool pad = false;
        if (compare && row.fieldIndex < columnCounter) {
            ReportColumnCheck(settings,
                              PrintfText("WARNING: COLUMN COUNT INSTABILITY - COUNT REDUCED - EXPECTING %lld - "
                                         "APPENDING MISSING COLUMNS.",
                                         static_cast<long long>(expected)),
                              rowCount, row.fieldIndex);
            pad = limit >= 1;
        } else if (compare && row.fieldIndex > columnCounter) {
            ReportColumnCheck(settings,
                              PrintfText("WARNING: COLUMN COUNT INSTABILITY - INCREASING COLUMN COUNT FOUND - "
                                         "EXPECTED %lld - INVESTIGATION RECOMMENDED!",
                                         static_cast<long long>(expected)),
                              rowCount, row.fieldIndex);
        }
        SettleClosingQuote(row);
        if (pad) {
            // Padding: the current field is closed and empty fields follow
            // up to the column counter.
            while (row.fieldIndex <= columnCounter) {
                WriteField(row, currency, true);
                ++row.fieldIndex;
                StartField(row);
                if (output.Size() + row.text.size() >= output.Capacity()) return CONVERT_OUTPUT_FULL;
            }
        } else {
            WriteField(row, currency, false);
        }
        // The closing.
        row.text += " );\r\n";
        if (!output.Append(row.text)) return CONVERT_OUTPUT_FULL;

        // The line ends after the row.
        SkipLineEnds(text, pos);
        ++rowCount;
        ++spanRowCount;
        // A full span closes and the next one starts. The last entry of the
        // span table takes every row that follows it, so that no row is left
        // out of the span files.
        if (spanRows >= 1 && SpanTable.count < kSpanTableEntries - 1 &&
            rowCount > static_cast<std::int64_t>(spanRows - 1) * (SpanTable.count + 1)) {
            ReportConversion(settings, "INFORMATION: PHP ARRAY SPANNING OCCURRED.  NEW SPAN STARTING.",
                             PrintfText("CLOSED SPAN NUMBER: %d at Row %lld", SpanTable.count,
                                        static_cast<long long>(rowCount)),
                             PrintfText("NUMBER OF ROWS IN CLOSED SPAN: %lld", static_cast<long long>(spanRowCount)));
            const auto i = static_cast<std::size_t>(SpanTable.count);
            SpanTable.end[i] = static_cast<std::int64_t>(output.Size());
            SpanTable.rows[i] = spanRowCount;
            ++SpanTable.count;
            spanRowCount = 0;
        }
    }
    // The last span closes with the rows it holds.
    if (spanRows >= 1 && spanRowCount != 0 && SpanTable.count < kSpanTableEntries) {
        const auto i = static_cast<std::size_t>(SpanTable.count);
        SpanTable.end[i] = static_cast<std::int64_t>(output.Size());
        SpanTable.rows[i] = spanRowCount;
        ++SpanTable.count;
    }
    return RESULT_OK;
}

namespace {

std::string PhpFooterText(std::int64_t rowCount, std::int64_t rows, std::int64_t columnCounter) {
    return PrintfText("\n// %lld\n$num_rows_import = %lld;\n$num_columns_import = %d;\n\n?>",
                      static_cast<long long>(rowCount), static_cast<long long>(rows),
                      static_cast<int>(columnCounter + 1));
}

}  // namespace

int WritePhpFooter(ConvertBuffer& buffer, std::int64_t rowCount, std::int64_t spanRowCount,
                   std::int64_t columnCounter) {
    if (rowCount == 0) return RESULT_FAILED;
    return buffer.Append(PhpFooterText(rowCount, spanRowCount, columnCounter)) ? RESULT_OK : CONVERT_OUTPUT_FULL;
}

int WritePhpSpanFooter(int spanIndex, ConvertBuffer& buffer, const ConvertBuffer& output,
                       std::int64_t rowCount, std::int64_t /*spanRowCount*/, std::int64_t columnCounter) {
    if (rowCount == 0) return RESULT_FAILED;
    if (spanIndex < 0 || spanIndex >= SpanTable.count || spanIndex >= kSpanTableEntries) return RESULT_FAILED;
    const auto i = static_cast<std::size_t>(spanIndex);
    const std::int64_t start = SpanTable.start[i];
    const std::int64_t end = SpanTable.end[i];
    if (start < 0 || end < start || end > static_cast<std::int64_t>(output.Size())) return RESULT_FAILED;
    const std::string_view rows = std::string_view(output.Text()).substr(
        static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    const std::string footer = PhpFooterText(rowCount, SpanTable.rows[i], columnCounter);
    if (!buffer.Fits(rows.size() + footer.size())) return CONVERT_OUTPUT_FULL;
    buffer.Append(rows);
    buffer.Append(footer);
    return RESULT_OK;
}
