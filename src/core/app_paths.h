// The paths that start-up derives from the log folder option.
#pragma once

#include <string>

#include "core/core_state.h"

inline constexpr const char* kResumeFileName = "THResumeFile.txt";
// The file in the log folder whose lock a run holds while it works there.
inline constexpr const char* kRunLockFileName = "tarvenholm_file_run_lock.txt";

// The full path of the resume file (in the recycle folder); the default log
// folder's until start-up derives it (g_logFolder is in core/log_folder.h,
// g_recycleFolder in core/recycle.h): g_resumeFile, a member of the core's
// record (core/core_state.h), which also holds kDefaultResumeFile.

// g_logFolder = logPath as it stands, g_recycleFolder and g_resumeFile below it.
void DeriveLogPaths(const std::string& logPath);

// A folder of the log (Windows text) with its Linux path beside it, as the
// reports of a folder that cannot be made or locked name it: "C:\Logs
// (/home/svc/Logs)".
std::string FolderWithLinuxPath(const std::string& folder);

// Where a folder cannot be made because the folder that its drive stands
// for does not exist (a HOME that is not there, for a job of a system user
// run by cron), the words that name it: "THE FOLDER /home/svc, WHICH DRIVE
// C: STANDS FOR (HOME), DOES NOT EXIST."; empty otherwise.
std::string MissingDriveFolderText(const std::string& folder);
