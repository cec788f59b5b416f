// The transfer progress monitor: while a large file is transferred, every 30
// seconds it measures how much of the file has arrived at its target and
// posts the percentage to the main window.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

struct RunSettings;

// What a transfer hands to the monitor.
struct ProgressJob {
    RunSettings* settings = nullptr;
    int direction = 1;  // 1: a get (the target is local), 0: a put (the target is on the site)
    std::int64_t size = 0;
    std::string site;
    std::string remoteFolder;
    std::string localFolder;
    std::string fileName;
};

// The one job record, and the cell that holds its address (the thread's
// parameter).
extern ProgressJob g_progressJob;
extern std::atomic<ProgressJob*> g_progressJobCell;

// Starting a monitor (more than this) and going on (this much or more still
// to come): 5 MiB.
inline constexpr std::int64_t kProgressThreshold = 5242880;

// The thread procedure; returns 0.
int ProgressMonitorThread(std::atomic<ProgressJob*>* cell);

// The size of fileName in the monitor's list file (fromFtp not 0: the
// transcript is first converted into that list file, with side and
// remoteBase). 0 when it finds nothing.
std::int64_t GetListedFileSize(RunSettings* settings, int side, const std::string& remoteBase,
                               const std::string& transcriptFile, const std::string& fileName, int fromFtp);
