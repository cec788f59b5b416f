#include "core/log_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <new>

#include "core/log_editor.h"
#include "core/log_folder.h"
#include "core/log_ring.h"
#include "core/printf_text.h"
#include "core/recycle.h"
#include "core/settings.h"
#include "platform/os/clock.h"
#include "platform/os/drives.h"
#include "platform/shell/shell.h"
#include "platform/ui/ui.h"

namespace {

LogState g_logState;

// How deep the calling thread is inside the writer.
thread_local int t_writerDepth = 0;

// Opened for appending: each line lands at the end of the file.
constexpr unsigned kCreateFlags = plat::File::modeCreate | plat::File::modeReadWrite | plat::File::shareDenyNone |
                                  plat::File::typeBinary | plat::File::modeAppend;

// The stamp of a time; the last one is kept, as message after message
// falls in the same second. Only the writer's lock holders call it.
std::string TimePrefix(std::int64_t time) {
    std::tm tm{};
    plat::LocalTime(time, tm);
    static std::array<int, 6> lastFields{-1, -1, -1, -1, -1, -1};
    static std::string lastPrefix;
    const std::array<int, 6> fields{tm.tm_mon, tm.tm_mday, tm.tm_year, tm.tm_hour, tm.tm_min, tm.tm_sec};
    if (fields != lastFields) {
        lastPrefix = PrintfText("%02d/%02d/%04d %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900,
                                tm.tm_hour, tm.tm_min, tm.tm_sec);
        lastFields = fields;
    }
    return lastPrefix;
}

// The system's text for a file error, as it fits the error buffer.
std::string ErrorDetails(const plat::FileException& error) {
    std::string text = error.Description();
    if (text.size() > static_cast<std::size_t>(LOG_TEXT_LIMIT - 1)) text.resize(LOG_TEXT_LIMIT - 1);
    return text;
}

bool FileIsOpen(const LogState& log) { return log.logFile && log.logFile->IsOpen(); }

// Puts a text into the slot after textSlot; false when the entry is full.
bool PlaceNextText(LogState& log, const std::string& text) {
    if (log.textSlot + 1 >= LOG_ENTRY_TEXT_SLOTS) return false;
    log.entries[1].texts[log.textSlot + 1] = text;
    return true;
}

// Writes one of the writer's own notices into the open file.
int WriteNotice(LogState& log, const std::string& notice) {
    if (!PlaceNextText(log, notice)) return LOG_WRITE_FAILED;
    log.entries[1].skipRotation = 1;
    return WriteLogEntry(log);
}

void GiveUp(LogState& log, const std::string& box) {
    log.failureCount = MAX_LOG_RETRIES;
    log.disabled = 1;
    log.pendingBoxes.push_back(box);
}

// A failure while a text was written: a notice, then the part not yet
// written once more. `rest` is that part.
int HandleWriteFailure(LogState& log, const std::string& notice, const std::string& rest) {
    ++log.messageRetries;
    if (log.failureCount >= MAX_LOG_RETRIES || log.messageRetries >= MAX_LOG_RETRIES) {
        GiveUp(log, PrintfText("ERROR: There is a problem logging the processing: %s\n"
                               "Disabling Logging until run completes.",
                               notice.c_str()));
        return LOG_WRITE_FAILED;
    }
    WriteNotice(log, notice);
    if (PlaceNextText(log, rest)) {
        log.entries[1].skipRotation = 1;
        WriteLogEntry(log);
    }
    return LOG_WRITE_FAILED;
}

// A failure of opening or closing: the notice, or the box after ten.
int HandleOpenFailure(LogState& log, const std::string& notice, const std::string& box) {
    if (log.failureCount >= MAX_LOG_RETRIES) {
        GiveUp(log, box);
        return LOG_WRITE_FAILED;
    }
    WriteNotice(log, notice);
    return LOG_WRITE_FAILED;
}

// LogFileName of the current index, built again only when the index, the
// base name or the session start changed (it is asked for at every line).
const std::string& CurrentLogFileName(const LogState& log) {
    static std::string base, name;
    static int index = -1;
    static std::array<int, 6> start{};
    if (index != log.fileIndex || start != log.sessionStart || base != log.baseName) {
        name = LogFileName(log, log.fileIndex);
        index = log.fileIndex;
        start = log.sessionStart;
        base = log.baseName;
    }
    return name;
}

// The name of the file to open next: the index moves on past files that
// exist already, so that a run started in the same second as another never
// empties the other run's file.
std::string FreeLogFileName(LogState& log) {
    std::string name = CurrentLogFileName(log);
    while (name != log.currentPath && plat::GetFileStatus(name).exists) {
        ++log.fileIndex;
        name = CurrentLogFileName(log);
    }
    return name;
}

// How many physical lines a text of that length takes after a prefix of
// that length, as WriteLogEntry breaks it at the width.
int PhysicalLineCount(std::size_t textLength, std::size_t prefixLength, long width) {
    long rest = static_cast<long>(textLength);
    long prefix = static_cast<long>(prefixLength);
    int lines = 0;
    while (rest > 0) {
        const long chunk = std::min(rest + prefix, width) - prefix;
        const long line = std::min(prefix + std::max(chunk, 0L), std::max(width, 0L));
        ++lines;
        if (line < width) break;
        if (chunk > 0)
            rest -= chunk;
        else if (prefix == 1)
            break;
        prefix = 1;
    }
    return lines;
}

// The smallest line limit under which opening a file cannot itself call
// for the next one: a new file holds its opening line and the message that
// caused it; when the file is then shown in the editor and no editor is
// found, the notice of that is the next message, which must still fit. A
// smaller limit would begin file after file for ever.
int SmallestWorkingLineLimit(const LogState& log) {
    const std::size_t prefix = std::string("MM/DD/YYYY HH:MM:SS\tPRUNE CHECKING: ").size();
    const std::string widestName = LogFileName(log, 999999999);
    int lines = PhysicalLineCount(
        PrintfText("JUST OPENED NEW LOG FILE for %s : %s", kLogVersionText, widestName.c_str()).size(), prefix,
        log.lineWidth);
    if (log.keepOpen > 0 || log.keepOpen == LOG_OPEN_ALL) {
        std::size_t editor = log.customEditor.size();
        for (int choice : {EDITOR_NOTEPAD, EDITOR_CONTEXT, EDITOR_BEARLITA})
            editor = std::max(editor, EditorExecutable(choice, std::string()).size());
        const auto linux = plat::ToLinuxPath(widestName);
        const std::size_t file = linux ? linux->size() : widestName.size();
        const std::size_t notice = plat::LongestStartNoticeLength(editor, file);
        lines += PhysicalLineCount(notice, prefix, log.lineWidth);
    }
    return lines;
}

}  // namespace

LogState* g_pLog = &g_logState;

LogWriterScope::LogWriterScope(LogState& log) : log_(log) {
    log_.fileLock.lock();
    ++t_writerDepth;
}

namespace {

// A box of the writer that the box service failed to show. Those boxes say
// that the log itself has failed (it is off by now), so the log cannot
// carry the news, and a destructor can neither throw nor return a result:
// the text goes to standard error, once, with the reason.
void TellUnshownBox(const std::string& box, const char* reason) {
    std::cerr << "TARVENHOLM: A MESSAGE COULD NOT BE SHOWN (" << reason << "):\n" << box << '\n' << std::flush;
}

}  // namespace

LogWriterScope::~LogWriterScope() {
    std::vector<std::string> boxes;
    if (--t_writerDepth == 0) boxes.swap(log_.pendingBoxes);
    log_.fileLock.unlock();
    for (const std::string& box : boxes) {
        try {
            plat::MessageBox(box, plat::MbButtons::Ok);
        } catch (const std::exception& error) {
            TellUnshownBox(box, error.what());
        } catch (...) {
            TellUnshownBox(box, "unknown failure");
        }
    }
}

bool LogWriterScope::Active() { return t_writerDepth > 0; }

std::string LogFileName(const LogState& log, int index) {
    const auto& s = log.sessionStart;
    return PrintfText("%s_%04d-%02d-%02d_%02d%02d%02d_%04d%s", log.baseName.c_str(), s[2], s[0], s[1],
                      s[3], s[4], s[5], index, kLogFileExtension);
}

namespace {

// Writes the gathered lines; after a failure, takes the file back to where
// it stood before them and writes their messages again one at a time.
void FlushGathered(LogState& log) {
    if (log.gathered.empty()) {
        log.gatheredMessages.clear();
        return;
    }
    std::string lines;
    lines.swap(log.gathered);
    std::vector<LogState::GatheredMessage> messages;
    messages.swap(log.gatheredMessages);
    try {
        if (FileIsOpen(log)) {
            log.logFile->Write(lines.data(), lines.size());
            return;
        }
    } catch (const std::exception&) {
    }
    try {
        if (FileIsOpen(log)) log.logFile->SetLength(log.gatheredFrom);
    } catch (const std::exception&) {
    }
    log.lineCount = log.gatheredLineCount;
    log.gatherOff = true;
    for (const LogState::GatheredMessage& m : messages) LogMessage(m.text, 0, &m.time);
}

// True when the next message reaches the open file as it is: no rotation
// is due and no other file is to be opened (OpenOrRotateLogFile would do
// nothing).
bool WritesIntoTheOpenFile(const LogState& log) {
    return FileIsOpen(log) && log.fileIndex != 0 && log.lineCount <= log.lineLimit &&
           CurrentLogFileName(log) == log.currentPath;
}

constexpr std::size_t kGatheredLimit = 64 * 1024;

}  // namespace

LogBatchScope::LogBatchScope(LogState& log) : log_(log) {
    log_.fileLock.lock();
    ++log_.batchDepth;
}

LogBatchScope::~LogBatchScope() {
    if (--log_.batchDepth == 0) {
        FlushGathered(log_);
        log_.gatherOff = false;
    }
    log_.fileLock.unlock();
}

int LogMessage(const std::string& text, int skipRotation, const std::int64_t* time) {
    LogState& log = *g_pLog;
    LogWriterScope scope(log);
    // A paused or disabled log takes nothing; an empty text is no message.
    if (log.disabled.load() == 1 || text.empty()) return RESULT_OK;
    // Within a batch: gathered, or the lines gathered before go first.
    // (Never a message that the writing of another one writes.)
    bool gather = log.batchDepth > 0 && log.messageDepth == 0 && !log.gatherOff && skipRotation == 0 &&
                  WritesIntoTheOpenFile(log);
    if (!gather || log.gathered.size() >= kGatheredLimit) FlushGathered(log);
    if (gather && log.gathered.empty()) {
        try {
            log.gatheredFrom = log.logFile->GetLength();
            log.gatheredLineCount = log.lineCount;
        } catch (const std::exception&) {
            log.gatherOff = true;
        }
    }
    gather = gather && !log.gatherOff && WritesIntoTheOpenFile(log);
    const std::int64_t at = time ? *time : plat::Time64();
    if (gather) log.gatheredMessages.push_back({text, at});
    struct GatherNow {
        LogState& log;
        bool before;
        ~GatherNow() {
            log.gatherNow = before;
            --log.messageDepth;
        }
    } gatherNow{log, log.gatherNow};
    log.gatherNow = gather;
    ++log.messageDepth;
    const int indexBefore = log.fileIndex;
    // The message goes into the first text slot of the writer's entry.
    LogEntry& entry = log.entries[1];
    log.textSlot = 0;
    log.messageRetries = 0;
    entry.texts[1] = text;
    entry.skipRotation = skipRotation;
    entry.pruneFlag = g_pSettings->prunePass.load();
    entry.time = at;
    const int result = WriteLogEntry(log);
    // A new file shown in the editor when the log is to be kept open.
    if (log.fileIndex != indexBefore && log.fileIndex > 0 && (log.keepOpen > 0 || log.keepOpen == LOG_OPEN_ALL) &&
        FileIsOpen(log))
        OpenLogInEditor(log);
    return result;
}

int LogMessageAt(std::string text, int skipRotation, std::int64_t time) {
    return LogMessage(text, skipRotation, &time);
}

int WriteLogEntry(LogState& log) {
    LogWriterScope scope(log);
    if (log.disabled.load() == 1) return RESULT_OK;
    // One text slot further on; an empty slot writes nothing.
    if (log.textSlot + 1 >= LOG_ENTRY_TEXT_SLOTS) return RESULT_OK;
    const int slot = ++log.textSlot;
    LogEntry& entry = log.entries[1];
    if (entry.texts[slot].empty()) return RESULT_OK;
    std::string rest = entry.texts[slot];  // the part of the text not yet written
    try {
        // The file of the current base name, opened or rotated, unless the
        // text is to go into the open file as it is (the writer's notices).
        if (entry.skipRotation == 0) SetLogBaseAndOpen(log.baseName);
        if (log.disabled.load() == 1) {
            entry.texts[slot].clear();
            return LOG_WRITE_FAILED;
        }
        // The prefix: the time stamp, a TAB and the prune-pass mark.
        std::string prefix = TimePrefix(entry.time) + "\t";
        if (entry.pruneFlag == 1) prefix += "PRUNE CHECKING: ";
        // The text broken at the line width: the first line after the prefix,
        // every further line after a TAB; each one counts as a line of the file.
        const long width = log.lineWidth;
        while (!rest.empty()) {
            const long prefixLength = static_cast<long>(prefix.size());
            const long remaining = static_cast<long>(rest.size());
            const long chunk = std::min(remaining + prefixLength, width) - prefixLength;
            std::string line = prefix;
            if (chunk > 0) line.append(rest, 0, static_cast<std::size_t>(chunk));
            if (static_cast<long>(line.size()) > width) line.resize(static_cast<std::size_t>(std::max(width, 0L)));
            const bool done = static_cast<long>(line.size()) < width;
            ++log.lineCount;
            line += "\r\n";
            if (!FileIsOpen(log)) throw plat::FileException(plat::causeInvalidFile, 0, log.currentPath);
            if (log.gatherNow)
                log.gathered += line;
            else
                log.logFile->Write(line.data(), line.size());
            if (done) break;
            // A chunk of 0 or less leaves the whole text for the continuation
            // lines; a continuation line that can carry no text (a width
            // below 2) ends the message, so that the loop always ends.
            if (chunk > 0)
                rest.erase(0, static_cast<std::size_t>(chunk));
            else if (prefix == "\t")
                break;
            prefix.assign(1, '\t');
        }
    } catch (const std::bad_alloc&) {
        entry.texts[slot].clear();
        log.failureCount = 0;
        log.pendingBoxes.push_back("Could not allocate Log Buffer!");
        return LOG_WRITE_FAILED;
    } catch (const plat::FileException& error) {
        entry.texts[slot].clear();
        ++log.failureCount;
        const std::string notice =
            PrintfText("ERROR WRITING LOGFILE: %s Cause %d Details %s: RETRY %d: %s", log.currentPath.c_str(),
                       error.cause, ErrorDetails(error).c_str(), log.failureCount, rest.c_str());
        return HandleWriteFailure(log, notice, rest);
    } catch (const std::exception&) {
        entry.texts[slot].clear();
        const std::string notice =
            PrintfText("ERROR WRITING LOGFILE: RETRY %d: %s", log.failureCount, rest.c_str());
        ++log.failureCount;
        return HandleWriteFailure(log, notice, rest);
    }
    // Written: the failure count starts again.
    log.failureCount = 0;
    entry.texts[slot].clear();
    return RESULT_OK;
}

int OpenOrRotateLogFile(LogState& log) {
    LogWriterScope scope(log);
    if (log.disabled.load() == 1) return RESULT_OK;
    int result = RESULT_OK;
    try {
        // A file past its line limit rotates to the next index; the session's
        // first message opens index 1.
        const bool rotate = log.lineCount > log.lineLimit;
        if (rotate || log.fileIndex == 0) ++log.fileIndex;
        std::string name = FreeLogFileName(log);
        // Rotation: the closing notice in the old file, which is then closed
        // with its editor window.
        if (rotate) {
            result = WriteNotice(log, PrintfText("END OF THIS LOGFILE for %s : Number of Log Lines = %d exceeded "
                                                 "Limit of %d - Continuing Logging in Logfile: %s",
                                                 kLogVersionText, log.lineCount, log.lineLimit, name.c_str()));
            log.lineCount = 0;
            if (log.logFile) {
                try {
                    log.logFile->Close();
                } catch (...) {
                    log.logFile.reset();
                    throw;
                }
                log.logFile.reset();
            }
            CloseOldLogWindows(*g_pSettings, log, 0);
        }
        // A new name opens its file. A file that could not be opened is tried
        // again by the next message; the retry opens without emptying.
        const bool retry = name == log.currentPath && !FileIsOpen(log) && !log.currentPath.empty();
        if (name != log.currentPath || retry) {
            const unsigned flags = retry ? kCreateFlags | plat::File::modeNoTruncate : kCreateFlags;
            log.currentPath = name;
            log.logFile.reset();
            auto file = std::make_unique<plat::File>();
            plat::FileException error;
            if (!file->Open(name, flags, &error)) {
                if (error.cause != plat::causeFileNotFound) throw error;
                ++log.failureCount;
                const std::string notice = PrintfText(
                    "OPENING NEW LOGFILE for %s - THIS IS NOT AN ERROR.: %s Cause %d Details %s: RETRY %d",
                    kLogVersionText, log.currentPath.c_str(), error.cause, ErrorDetails(error).c_str(),
                    log.failureCount);
                if (file->Open(name, flags, &error)) log.logFile = std::move(file);
                HandleOpenFailure(log, notice,
                                  PrintfText("There is a problem logging the processing for %s : %s\n"
                                             "Disabling Logging until run completes.",
                                             kLogVersionText, notice.c_str()));
                if (log.disabled.load() == 1) return LOG_WRITE_FAILED;
            } else {
                log.logFile = std::move(file);
            }
            if (FileIsOpen(log)) {
                const std::string opened =
                    PrintfText("JUST OPENED NEW LOG FILE for %s : %s", kLogVersionText, log.currentPath.c_str());
                LogMessage(opened, 0, nullptr);
            }
        }
    } catch (const plat::FileException& error) {
        ++log.failureCount;
        const std::string notice =
            PrintfText("ERROR ACCESSING LOGFILE for %s : %s Cause %d Details %s: RETRY %d", kLogVersionText,
                       log.currentPath.c_str(), error.cause, ErrorDetails(error).c_str(), log.failureCount);
        return HandleOpenFailure(log, notice,
                                 PrintfText("There is a problem logging the processing for %s : %s\n"
                                            "Disabling Logging until run completes.",
                                            kLogVersionText, notice.c_str()));
    } catch (const std::exception&) {
        const std::string notice = PrintfText("ERROR ACCESSING LOGFILE for %s : RETRY %d: %s", kLogVersionText,
                                              log.failureCount, log.entries[1].texts[log.textSlot].c_str());
        ++log.failureCount;
        return HandleOpenFailure(log, notice,
                                 PrintfText("ERROR for %s : There is a problem logging the processing: %s\n"
                                            "Disabling Logging until run completes.",
                                            kLogVersionText, notice.c_str()));
    }
    return result;
}

void SetLogBaseAndOpen(const std::string& baseName) {
    LogState& log = *g_pLog;
    LogWriterScope scope(log);
    if (log.disabled.load() == 1) return;
    log.baseName = baseName;
    OpenOrRotateLogFile(log);
}

void StartLogSession(RunSettings& settings, LogState& log) {
    {
        LogWriterScope scope(log);
        // A fresh writer: no file, no failures, empty entries.
        log.logFile.reset();
        log.disabled = 0;
        log.failureCount = 0;
        const std::int64_t now = plat::Time64();
        for (LogEntry& entry : log.entries) {
            entry.skipRotation = 0;
            entry.pruneFlag = settings.prunePass.load();
            for (std::string& text : entry.texts) text.clear();
            entry.time = now;
        }
        log.textSlot = 0;
        // The session's start time goes into every file name of the session.
        std::tm tm{};
        plat::LocalTime(now, tm);
        log.sessionStart = {tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec};
        // The base name in the log folder; no file yet.
        log.baseName = g_logFolder + "\\" + kLogBaseFileName;
        log.currentPath.clear();
        log.fileIndex = 0;
        log.lineCount = 0;
        // The settings of the session. A negative line limit would begin a new
        // file for every line, the opening line of each new file included, and a
        // width below 2 leaves no room for text on a continuation line: both fall
        // back to their defaults.
        log.keepOpen = settings.logOpen;
        log.lineLimit = settings.logSize < 0 ? kDefaultLogLineLimit : settings.logSize;
        log.lineWidth =
            (settings.logWrap < 0 || settings.logWrap == 1) ? kDefaultLogLineWidth : settings.logWrap;
        log.editorNumber = settings.editorChoice;
        log.customEditor = settings.logEditorCustom;
        // A limit too small for a file's own opening lines is raised to the
        // smallest one that works.
        if (log.lineLimit > 0) log.lineLimit = std::max(log.lineLimit, SmallestWorkingLineLimit(log));
        // No log folder, no width or no lines: logging is off for the session.
        log.offBySettings = (g_logFolder.empty() || log.lineWidth == 0 || log.lineLimit == 0) ? 1 : 0;
        if (log.offBySettings) log.disabled = 1;
        // The platform's notices (names left out of listings and the like)
        // go into the log like every other line.
        plat::SetNoticeHook([](const std::string& notice) { PostLogMessage(notice); });
    }
    // Then the recycle folder below the log folder.
    CreateRecycleFolderAtStart(settings, log);
}

void ApplyLoggingPaused(LogState& log) {
    const int paused = log.offBySettings ? 1 : g_loggingPaused.load();
    if (log.disabled.load() != paused) log.disabled = paused;
}

void CloseLogSession(LogState& log) {
    CloseLogRing();
    ReadLogQueued();
    plat::SetNoticeHook(nullptr);
    LogWriterScope scope(log);
    if (log.logFile) {
        log.logFile->Abort();
        log.logFile.reset();
    }
}
