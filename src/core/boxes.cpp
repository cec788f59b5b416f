#include "core/boxes.h"

#include "core/log_ring.h"
#include "core/printf_text.h"
#include "core/settings.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui.h"


namespace {

constexpr const char* kErrorBoxLines =
    "\n\nPress ABORT to END program.\n"
    "Press RETRY to IGNORE just THIS MESSAGE and CONTINUE program.\n"
    "Press IGNORE to CONTINUE program AND IGNORE ALL future messages.\n\n"
    "NOTE: ALL errors are LOGGED.";

constexpr const char* kActionBoxLines =
    "\n\nPress ABORT to SKIP above ACTION and CONTINUE program.\n"
    "Press RETRY to ACCEPT above ACTION and CONTINUE program.\n"
    "Press IGNORE to ACCEPT above ACTION, CONTINUE program, AND IGNORE ALL future messages.\n\n"
    "NOTE: ALL errors are LOGGED.";

// The caller's text, cut so that the fixed lines always follow in full.
std::string BoxText(const std::string& text, const std::string& lines) {
    const std::size_t room = static_cast<std::size_t>(kBoxTextLimit) - lines.size();
    return text.substr(0, room) + lines;
}

void IgnoreFromNowOn(RunSettings& settings) {
    settings.ignoreAll = 1;
    plat::PostWindowMessage(settings.mainWindow, WM_PROGRESS_CHANGED, 0, 0);
}

}  // namespace

int ShowErrorBox(RunSettings& settings, const std::string& text) {
    if (settings.ignoreAll.load() == 1) return BOX_GO_ON;
    // The box, its fixed answer lines after the caller's text.
    const int answer = plat::MessageBox(BoxText(text, kErrorBoxLines), plat::MbButtons::AbortRetryIgnore);
    // ABORT stops the run and answers every later question of it.
    if (answer == plat::IDABORT) {
        IgnoreFromNowOn(settings);
        g_abortStopFlag = 1;
        StopFlag = 1;
        return BOX_ABORT;
    }
    // IGNORE answers every later question of the run.
    if (answer == plat::IDIGNORE) IgnoreFromNowOn(settings);
    // RETRY goes on as if nothing had happened.
    return BOX_GO_ON;
}

int ConfirmActionBox(RunSettings& settings, const std::string& text) {
    // After a stop (ABORT in an error box, or the Stop button) no action
    // goes ahead, although ABORT has also set ignoreAll.
    if (StopFlag.load() == 1) return BOX_ABORT;
    if (settings.ignoreAll.load() == 1) return BOX_GO_ON;
    const int answer = plat::MessageBox(BoxText(text, kActionBoxLines), plat::MbButtons::AbortRetryIgnore);
    if (answer == plat::IDABORT) return BOX_ABORT;
    if (answer == plat::IDIGNORE) IgnoreFromNowOn(settings);
    return BOX_GO_ON;
}

void AskFolderOrFile(int original, std::atomic<int>* mode, const std::string& location) {
    const bool given = !location.empty();
    const std::string question =
        PrintfText("*%s*\n\n%s:\n\n%s\n\na FOLDER?\n\nIf FOLDER, Click YES.\nIf FILE, Click NO.",
                   original ? "ORIGINAL" : "COPY", given ? "IS" : "ARE",
                   given ? location.c_str() : "YOU BROWSING FOR");
    // A mode already settled is not asked again.
    const int current = mode->load();
    if (current == MODE_FOLDER || current == MODE_FILE) return;
    const int answer = plat::MessageBox(question, plat::MbButtons::YesNo);
    *mode = answer == plat::IDNO ? MODE_FILE : MODE_FOLDER;
}

int CopyLineChecked(RunSettings& settings, std::string& dest, const std::string& text) {
    if (text.size() < static_cast<std::size_t>(kCheckedLineBuffer)) {
        dest = text;
        return RESULT_OK;
    }
    // Too long: reported with an OK box, the destination left as it was.
    const std::string report = PrintfText("Length ERROR!: %s = %d", text.c_str(), static_cast<int>(text.size()));
    settings.SetStatusLine(1, report);
    g_reportText = report;
    PostLogMessage(report);
    plat::MessageBox(report, plat::MbButtons::Ok);
    plat::PostWindowMessage(settings.mainWindow, WM_STATUS_CHANGED, 0, 0);
    return RESULT_FAILED;
}

int WaitWithCancel(int minutes, int seconds, int honourShutdown) {
    // Folders may change during the wait.
    plat::ReleaseHeldFolders();
    const std::int64_t target = plat::Time64() + 60 * static_cast<std::int64_t>(minutes) + seconds;
    // The wait ends once the clock is past the target, so a wait of s
    // seconds lasts at least s; a stop (or, when honoured, the shutdown
    // signal) ends it earlier.
    auto ended = [honourShutdown] {
        return (honourShutdown != 0 && ShutdownFlag.load() == 1) || StopFlag.load() == 1;
    };
    for (;;) {
        if (ended()) return WAIT_CANCELLED;
        // A step ends early once the wait is over: a stop, or the end of
        // the transfer that a monitor watches, is seen at once.
        plat::SleepMsUnless(100, ended);
        if (plat::Time64() > target) return WAIT_TIME_RAN_OUT;
    }
}

void ReportStatus(RunSettings& settings, const std::string& text, bool postFirst) {
    settings.SetStatusLine(1, text);
    if (postFirst) plat::PostWindowMessage(settings.mainWindow, WM_STATUS_CHANGED, 0, 0);
    PostLogMessage(text);
    if (!postFirst) plat::PostWindowMessage(settings.mainWindow, WM_STATUS_CHANGED, 0, 0);
}
