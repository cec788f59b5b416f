// The process state of the core in one record: the stop flags of a run, the
// log, recycle and resume paths with the pause of logging and pruning, the
// low-space warning, and what a pass of the engine shares with the routines
// below it (its work files, the size of its list buffers, the settings its
// run thread was given and its two side status lines). One instance
// (g_coreState), so that it is renewed as a whole (ResetCoreState); the code
// reaches the members through the names below, as the headers that describe
// them (core/boxes.h, core/log_folder.h, core/recycle.h, core/app_paths.h,
// core/shell_ops.h, core/work_files.h, core/status_lines.h) tell.
#pragma once

#include <atomic>
#include <string>

#include "core/status_lines.h"
#include "core/work_files.h"

struct RunSettings;

// The resume file's path before start-up derives it from the log folder.
inline constexpr const char* kDefaultResumeFile = "C:\\Logs\\TarvenholmRecycleFolder\\THResumeFile.txt";

struct CoreState {
    std::atomic<int> StopFlag{0};
    std::atomic<int> abortStopFlag{0};
    std::atomic<int> ShutdownFlag{0};
    std::string reportText;

    std::string logFolder;
    std::atomic<int> loggingPaused{0};
    std::string recycleFolder;
    std::atomic<unsigned> recyclePurgeCount{0};
    std::string resumeFile = kDefaultResumeFile;

    std::atomic<int> lowSpaceWarningFlag{0};

    WorkFilePaths workFiles;
    int ListBufferSize = 0;
    RunSettings** ppSettings = nullptr;
    StatusLineRef sourceStatusLine{2};
    StatusLineRef targetStatusLine{3};
};
extern CoreState g_coreState;

inline std::atomic<int>& StopFlag = g_coreState.StopFlag;
inline std::atomic<int>& g_abortStopFlag = g_coreState.abortStopFlag;
inline std::atomic<int>& ShutdownFlag = g_coreState.ShutdownFlag;
inline std::string& g_reportText = g_coreState.reportText;
inline std::string& g_logFolder = g_coreState.logFolder;
inline std::atomic<int>& g_loggingPaused = g_coreState.loggingPaused;
inline std::string& g_recycleFolder = g_coreState.recycleFolder;
inline std::atomic<unsigned>& g_recyclePurgeCount = g_coreState.recyclePurgeCount;
inline std::string& g_resumeFile = g_coreState.resumeFile;
inline std::atomic<int>& g_lowSpaceWarningFlag = g_coreState.lowSpaceWarningFlag;
inline WorkFilePaths& g_workFiles = g_coreState.workFiles;
inline int& ListBufferSize = g_coreState.ListBufferSize;
inline RunSettings**& g_ppSettings = g_coreState.ppSettings;
inline StatusLineRef& sourceStatusLine = g_coreState.sourceStatusLine;
inline StatusLineRef& targetStatusLine = g_coreState.targetStatusLine;

// Gives the core's records their start values, each as a whole: this
// record, the settings (g_runSettings, which g_pSettings points at again)
// and the log record (*g_pLog). For a process that begins afresh (the tests
// between cases); no run may be under way and no log session open.
void ResetCoreState();
