/*
 * Implements the helpers that every file conversion shares: the fit-checked append of
 * ConvertBuffer, the status and detail lines a converter sets, its report and progress step, and
 * the reset of the conversion tables. Converters call ReportConversion and
 * UpdateConversionProgress, which fill RunSettings before posting window messages.
 */
#include "convert/convert_common.h"
#include "convert/key_fields.h"
#include "convert/lottery.h"
#include "convert/php_array.h"

#include "core/log_ring.h"
#include "core/printf_text.h"
#include "core/settings.h"
#include "core/state_record.h"
#include "core/core_state.h"
#include "core/status_lines.h"
#include "platform/ui/messages.h"

bool ConvertBuffer::Append(std::string_view s) {
    // A string that does not fit is refused whole, so the buffer never holds part of it.
    if (!Fits(s.size())) return false;
    text_.append(s);
    return true;
}

void SetProgressLine(RunSettings& settings, const std::string& text) { targetStatusLine.Set(settings, text); }

void SetDetailLine(RunSettings& settings, const std::string& text) { sourceStatusLine.Set(settings, text); }

void ReportConversion(RunSettings& settings, const std::string& line1, const std::string& detail,
                      const std::string& progress) {
    // The lines are set before they are logged and before WM_STATUS_CHANGED, so the window reads
    // the new text.
    settings.SetStatusLine(1, line1);
    SetDetailLine(settings, detail);
    SetProgressLine(settings, progress);
    PostLogMessage(line1);
    PostLogMessage(detail);
    PostLogMessage(progress);
    plat::PostWindowMessage(settings.mainWindow, WM_STATUS_CHANGED, 0, 0);
}

void UpdateConversionProgress(RunSettings& settings, std::int64_t position, std::int64_t length) {
    if (length <= 0) return;
    const int percent = PercentOf(position, length);
    // An unchanged percent stores and posts nothing, so each percent step posts at most one pair
    // of messages.
    if (percent == settings.progressValues[0].load()) return;
    settings.progressValues[0] = percent;
    plat::PostWindowMessage(settings.mainWindow, WM_PROGRESS_CHANGED, 0, 0);
    SetProgressLine(settings, PrintfText("PERCENT COMPLETE: %02d", percent));
    plat::PostWindowMessage(settings.mainWindow, WM_STATUS_CHANGED, 0, 0);
}

void ResetConvertState() {
    // Each table is renewed as a whole record.
    RenewRecord(g_keyFieldState);
    RenewRecord(LotteryCounts);
    RenewRecord(SpanTable);
}
