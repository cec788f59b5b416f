#include "core/log_editor.h"

#include <functional>
#include <mutex>
#include <vector>

#include "core/boxes.h"
#include "core/log_ring.h"
#include "core/log_writer.h"
#include "core/printf_text.h"
#include "core/recycle.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/text_helpers.h"
#include "platform/os/clock.h"
#include "platform/os/drives.h"
#include "platform/os/process.h"

namespace {

std::string EditorFileName(const RunSettings& settings) {
    // A custom editor is closed like it was opened: by its own name.
    std::string name;
    FileNamePart(EditorExecutable(settings.editorChoice, settings.logEditorCustom), name);
    return name;
}

// bearlita.exe and notepad.exe are closed window by window (by the title,
// which begins with the file's name); any other editor all at once.
bool ClosesByTitle(const std::string& editorName) {
    return editorName == "bearlita.exe" || editorName == "notepad.exe";
}

void CloseOneWindow(const std::string& fileName, const std::string& editorName) {
    if (!QuotableInCommand(fileName) || !QuotableInCommand(editorName)) return;
    RunShellCommand(PrintfText("start /MIN /B /I \"Close TH Log\" taskkill.exe /F /FI \"WINDOWTITLE eq %s*\" /IM \"%s\"",
                                fileName.c_str(), editorName.c_str()));
}

void CloseEveryWindow(const std::string& editorName) {
    if (!QuotableInCommand(editorName)) return;
    RunShellCommand(PrintfText("start /MIN /B /I \"Close TH Log\" taskkill.exe /IM \"%s\"", editorName.c_str()));
}

bool LogFileOpen(const LogState& log) { return log.logFile && log.logFile->IsOpen(); }

// True while a program this process started still shows the log file: one
// of its titles (the start title and the names of its arguments) is the
// file's name.
bool EditorOfLogRuns(const std::string& fileName) {
    if (fileName.empty()) return false;
    for (const plat::StartedProcess& p : plat::StartedPrograms())
        for (const std::string& title : p.titles)
            if (SameTextNoCase(title, fileName)) return true;
    return false;
}

// The waits of the append, as WaitWithCancel waits (not honouring
// ShutdownFlag), except that they end as soon as what they wait for has
// happened; the length given stays the upper bound.
void WaitUntilDone(int minutes, int seconds, const std::function<bool()>& done) {
    const std::int64_t target = plat::Time64() + 60 * static_cast<std::int64_t>(minutes) + seconds;
    for (;;) {
        if (StopFlag.load() == 1 || done()) return;
        plat::SleepMs(100);
        if (plat::Time64() > target) return;
    }
}

}  // namespace

int FileNamePart(const std::string& path, std::string& part) {
    const std::size_t slash = path.rfind('\\');
    if (slash == std::string::npos) {
        part = path;
        return 1;
    }
    part = path.substr(slash + 1);
    return 0;
}

std::string EditorOpenCommand(const std::string& editor, const std::string& file) {
    if (!QuotableInCommand(editor) || !QuotableInCommand(file)) return {};
    return std::string(kEditorWindowPrefix) + "\"" + editor + "\" \"" + file + "\"";
}

int RunEditorCommand(const std::string& command, std::string* unshown) {
    if (!unshown) return RunShellCommand(command);
    // The notices of this thread while the command runs, so that the one
    // that says that the file could not be shown is the caller's to show;
    // whoever listened before hears the others.
    std::vector<std::string> notices;
    const plat::NoticeHook outer =
        plat::SetThreadNoticeTap([&notices](const std::string& text) { notices.push_back(text); });
    const int code = RunShellCommand(command);
    plat::SetThreadNoticeTap(outer);
    if (code != 0 && !notices.empty()) {
        *unshown = notices.back();
        notices.pop_back();
    }
    if (outer)
        for (const std::string& notice : notices) outer(notice);
    return code;
}

void OpenLogInEditor(LogState& log, std::string* unshown) {
    std::string command;
    {
        std::lock_guard<std::recursive_mutex> lock(log.fileLock);
        if (log.currentPath.empty()) return;  // no log file yet
        command = EditorOpenCommand(EditorExecutable(log.editorNumber.load(), log.customEditor), log.currentPath);
    }
    if (!command.empty()) RunEditorCommand(command, unshown);
}

void CloseOldLogWindows(RunSettings& settings, LogState& log, int all) {
    // With 0 no window is opened, with -1 every window stays open.
    if (settings.logOpen == 0 || settings.logOpen == LOG_OPEN_ALL) return;
    // The editor is named without the custom program, which is never closed.
    const std::string editorName = EditorFileName(settings);
    const bool byTitle = ClosesByTitle(editorName);
    int fileIndex;
    {
        std::lock_guard<std::recursive_mutex> lock(log.fileLock);
        fileIndex = log.fileIndex;
    }
    // The first file whose window closes: the one that falls out of the
    // newest logOpen files (any other editor closes all its windows at once).
    int n = byTitle ? fileIndex - settings.logOpen : fileIndex - 1;
    if (n < 1) n = 1;
    // One file's window after the other; with all 1, up to the newest.
    for (;;) {
        if (!byTitle) {
            CloseEveryWindow(editorName);
        } else {
            if (settings.logOpen >= fileIndex && all == 0) return;
            std::string fileName;
            FileNamePart(LogFileName(log, n), fileName);
            CloseOneWindow(fileName, editorName);
        }
        if (all != 1 || n + 1 > fileIndex) return;
        ++n;
    }
}

void StopLoggingAndCloseLog(LogState& log) {
    std::string currentPath;
    {
        std::lock_guard<std::recursive_mutex> lock(log.fileLock);
        // Logging and pruning off before the file closes.
        log.disabled = 1;
        g_loggingPaused = 1;
        if (log.logFile) {
            log.logFile->Abort();
            log.logFile.reset();
        }
        currentPath = log.currentPath;
    }
    // The editor window that shows the file closes with it.
    const std::string editorName = EditorFileName(*g_pSettings);
    if (ClosesByTitle(editorName)) {
        std::string fileName;
        FileNamePart(currentPath, fileName);
        CloseOneWindow(fileName, editorName);
    } else {
        CloseEveryWindow(editorName);
    }
}

void ResumeLoggingAndOpenLog(LogState& log) {
    {
        std::lock_guard<std::recursive_mutex> lock(log.fileLock);
        // The file opens again for appending; this never creates a file,
        // and never turns on a log that the start-up found unusable.
        if (!LogFileOpen(log) && !log.currentPath.empty() && !log.offBySettings) {
            auto file = std::make_unique<plat::File>();
            if (file->Open(log.currentPath, plat::File::modeReadWrite | plat::File::shareDenyNone |
                                                plat::File::typeBinary | plat::File::modeAppend))
                log.logFile = std::move(file);
        }
        log.disabled = log.offBySettings ? 1 : 0;
        g_loggingPaused = 0;
    }
    // Shown in the editor again, whatever keepOpen says.
    OpenLogInEditor(log);
}

void AppendFileToLog(const std::string& file) {
    LogState& log = *g_pLog;
    std::string command;
    std::string logName;
    {
        // The writer's lock across the writing out of the ring and the
        // start of the append, so that no line comes between them.
        LogWriterScope scope(log);
        // Without an open log there is nothing to append to.
        if (log.disabled.load() == 1 || !LogFileOpen(log) || log.currentPath.empty()) return;
        if (!QuotableInCommand(file) || !QuotableInCommand(log.currentPath)) return;
        command = "type \"" + file + "\" >> \"" + log.currentPath + "\"";
        // The lines posted before the listing (the Start's own among them)
        // go into the log ahead of it.
        ReadLogQueued();
        // Lines that arrive meanwhile wait in the ring, in their order.
        log.appendActive = 1;
        FileNamePart(log.currentPath, logName);
    }
    const int pausedBefore = g_loggingPaused.load();
    StopLoggingAndCloseLog(log);
    // Until the editor windows of this log have closed (none may run).
    WaitUntilDone(0, 30, [&] { return !EditorOfLogRuns(logName); });
    // The wait for the append command ends with it: the command has
    // returned, and nothing else holds the file.
    RunShellCommand(command);
    ResumeLoggingAndOpenLog(log);
    // Pruning stays as it was before the append (a failed recycle folder
    // keeps it off), and the lines held back are written now.
    g_loggingPaused = pausedBefore;
    log.appendActive = 0;
    plat::PostWindowMessage(g_pSettings->mainWindow, WM_LOG_QUEUED, 0, 0);
}
