// The log writer: turns each log message into time-stamped lines of the
// current log file and begins a new file when the line limit is passed.
// It runs on the user-interface thread; other threads reach it through the
// log ring (core/log_ring.h).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/results.h"
#include "platform/os/file.h"

struct RunSettings;

// The program's version, named by the writer's notices.
inline constexpr const char* kLogVersionText = "2.0.0.17";
inline constexpr const char* kLogBaseFileName = "TarvenholmLog";
inline constexpr const char* kLogFileExtension = ".thl";

// What the writer's entry points answer after a failure (its notice is
// written, or its box asked for); RESULT_OK otherwise.
inline constexpr int LOG_WRITE_FAILED = -6;

// Failures in a row after which the writer gives up and turns logging off.
inline constexpr int MAX_LOG_RETRIES = 10;
// Text slots of one entry (slot 0 is never used).
inline constexpr int LOG_ENTRY_TEXT_SLOTS = 30;
// The defaults that unusable values of /log_size= and /log_wrap= fall back to.
inline constexpr int kDefaultLogLineLimit = 100000;
inline constexpr int kDefaultLogLineWidth = 1024;

// One message with the notices written around it.
struct LogEntry {
    int skipRotation = 0;  // 1 = write into the open file without the rotation check
    int pruneFlag = 0;     // 1 adds "PRUNE CHECKING: " to the first line
    std::array<std::string, LOG_ENTRY_TEXT_SLOTS> texts;  // slot 1 the message, above it notices
    std::int64_t time = 0;  // seconds since 1970-01-01 00:00 UTC
};

// The log record; one instance for the whole run (g_pLog).
struct LogState {
    std::atomic<int> disabled{0};  // 1 = every message is dropped without a word
    // Only entry 1 is ever filled (every message is written at once), so
    // the record keeps entry 0 and entry 1 only.
    std::array<LogEntry, 2> entries;
    int keepOpen = 0;      // newest log files kept open in the editor; LOG_OPEN_ALL, 0 none
    int textSlot = 0;      // the text slot of entry 1 the writer is on
    int failureCount = 0;  // failures of opening or writing since the last completed write
    std::unique_ptr<plat::File> logFile;
    std::string baseName;     // log folder + "\" + "TarvenholmLog"
    std::string currentPath;  // the log file in use; "" before the first
    int fileIndex = 0;
    int lineCount = 0;
    int lineLimit = 0;
    int lineWidth = 0;
    std::atomic<int> editorNumber{0};  // EditorChoice; the dialog's editor radios write it too
    std::string customEditor;
    std::array<int, 6> sessionStart{};  // month, day, year, hour, minute, second

    // 1 when StartLogSession found logging unusable (no log folder, width 0
    // or line limit 0): logging stays off for the whole run, whatever later
    // clears `disabled`.
    int offBySettings = 0;
    // 1 while AppendFileToLog has the log file closed: the ring's reader
    // leaves the waiting lines in the ring until the file is back.
    std::atomic<int> appendActive{0};
    // Held by the writer for each message, and by the append for closing
    // and reopening the file.
    std::recursive_mutex fileLock;
    // Boxes that the writer asked for; shown once the write has returned.
    std::vector<std::string> pendingBoxes;
    // Retries of the message being written (bounds notice-and-retry cycles).
    int messageRetries = 0;

    // While the ring's reader writes a batch (LogBatchScope), the lines of
    // the messages that need no opening or rotation of the file are gathered
    // and reach the file in one write: before the next message that does,
    // at the end of the batch, or when many have gathered. A failed write
    // of them takes the file back to where it stood before them and writes
    // those messages again one at a time, as they would have been written.
    struct GatheredMessage {
        std::string text;
        std::int64_t time = 0;
    };
    int batchDepth = 0;
    int messageDepth = 0;    // LogMessage calls under way on the writer's thread
    bool gatherOff = false;  // after a failed write, until the batch ends
    bool gatherNow = false;  // the message being written goes into `gathered`
    std::string gathered;
    std::vector<GatheredMessage> gatheredMessages;
    std::int64_t gatheredFrom = 0;  // the file's length before them
    int gatheredLineCount = 0;      // lineCount before them
};

extern LogState* g_pLog;

// Fills LogState from the settings at start-up, installs the platform's
// notice hook and creates the recycle folder, whose result line opens the
// first log file.
void StartLogSession(RunSettings& settings, LogState& log);

// Accepts one message and writes it at once; time null means now.
// RESULT_OK, or LOG_WRITE_FAILED after a failure.
int LogMessage(const std::string& text, int skipRotation, const std::int64_t* time);
// The form that the log ring's reader calls.
int LogMessageAt(std::string text, int skipRotation, std::int64_t time);

// Writes the next text slot of entry 1. RESULT_OK, or LOG_WRITE_FAILED after
// a failure.
int WriteLogEntry(LogState& log);
// Begins a new file when the line limit is exceeded and opens the file whose
// name changed. RESULT_OK or LOG_WRITE_FAILED.
int OpenOrRotateLogFile(LogState& log);
// Unless logging is off: stores the base name and calls OpenOrRotateLogFile.
void SetLogBaseAndOpen(const std::string& baseName);
// The file name of a log file index.
std::string LogFileName(const LogState& log, int index);

// The dialog's progress handler: copies g_loggingPaused into `disabled`,
// except that a log kept off by StartLogSession stays off.
void ApplyLoggingPaused(LogState& log);

// The end of the program: writes the lines still waiting in the log ring,
// removes the notice hook, then closes and releases the log file.
void CloseLogSession(LogState& log);

// A batch of messages written by the ring's reader, inside its
// LogWriterScope: the lines gathered are written when the batch ends.
class LogBatchScope {
public:
    explicit LogBatchScope(LogState& log);
    ~LogBatchScope();
    LogBatchScope(const LogBatchScope&) = delete;
    LogBatchScope& operator=(const LogBatchScope&) = delete;

private:
    LogState& log_;
};

// The writer's lock and its boxes: every entry point of the writer holds one.
// When the outermost scope of a thread ends, the lock is released and the
// boxes that the writer asked for are shown, so that messages delivered
// while a box is open never enter the writer in the middle of a line.
class LogWriterScope {
public:
    explicit LogWriterScope(LogState& log);
    ~LogWriterScope();
    LogWriterScope(const LogWriterScope&) = delete;
    LogWriterScope& operator=(const LogWriterScope&) = delete;

    // True when the calling thread is inside the writer.
    static bool Active();

private:
    LogState& log_;
};
