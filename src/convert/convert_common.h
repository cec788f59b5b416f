// What the four file conversions share: the bounded output buffer they write
// into, the two status lines of the pass besides statusLine1, the progress
// step and the report pattern of the converters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/results.h"

struct RunSettings;

// What a converter tells the file-pair routine: RESULT_OK, RESULT_STOPPED
// when StopFlag was seen, or this: the output reached its limit.
inline constexpr int CONVERT_OUTPUT_FULL = -3;

// A conversion's output buffer: one of the pass's read buffers of
// ReadBufferSize bytes, whose text ends at its first NUL, so that it holds at
// most capacity - 1 characters. Nothing is ever written beyond that: an
// append that would not fit writes nothing and answers false.
class ConvertBuffer {
public:
    explicit ConvertBuffer(std::size_t capacity) : capacity_(capacity) {}

    // ReadBufferSize: the size of the buffer, its terminating NUL included.
    std::size_t Capacity() const { return capacity_; }
    const std::string& Text() const { return text_; }
    std::size_t Size() const { return text_.size(); }
    bool Empty() const { return text_.empty(); }
    // The last character, or NUL when the buffer is empty.
    char Back() const { return text_.empty() ? '\0' : text_.back(); }
    // Whether n more characters still fit.
    bool Fits(std::size_t n) const { return capacity_ > 0 && n <= capacity_ - 1 - text_.size(); }

    void Clear() { text_.clear(); }
    bool Append(std::string_view s);
    bool Append(char c) { return Append(std::string_view(&c, 1)); }
    // Removes up to n characters from the end.
    void RemoveBack(std::size_t n) { text_.resize(text_.size() - (n < text_.size() ? n : text_.size())); }
    // Cuts the text back to size characters (a length it had before).
    void Truncate(std::size_t size) {
        if (size < text_.size()) text_.resize(size);
    }

private:
    std::string text_;
    std::size_t capacity_;
};

// The pass's progress line (targetStatusLine) and detail line
// (sourceStatusLine), which the engine swaps in the prune pass.
void SetProgressLine(RunSettings& settings, const std::string& text);
void SetDetailLine(RunSettings& settings, const std::string& text);

// A converter's report: statusLine1, the detail line and the progress line
// are set, logged in this order with PostLogMessage (an empty line logs
// nothing) and WM_STATUS_CHANGED is posted.
void ReportConversion(RunSettings& settings, const std::string& line1, const std::string& detail,
                      const std::string& progress);

// The progress step of a converter: percent = position x 100 / length; when
// it differs from the first of the progressValues it is stored,
// WM_PROGRESS_CHANGED is posted, the progress line becomes
// "PERCENT COMPLETE: %02d" and WM_STATUS_CHANGED is posted. A length of 0
// changes nothing.
void UpdateConversionProgress(RunSettings& settings, std::int64_t position, std::int64_t length);

// The input text of a converter ends at its first NUL.
inline std::string_view TextBeforeNul(std::string_view text) {
    const std::size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// Gives the conversions' tables their start values, each record as a whole:
// the key-field tables (KeyFieldState), LotteryCounts and SpanTable. For a
// process that begins afresh (the tests between cases); no conversion may be
// running.
void ResetConvertState();
