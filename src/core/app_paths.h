// The paths that start-up derives from the log folder option.
#pragma once

#include <string>

inline constexpr const char* kResumeFileName = "THResumeFile.txt";
// The file in the log folder whose lock a run holds while it works there.
inline constexpr const char* kRunLockFileName = "tarvenholm_file_run_lock.txt";
inline constexpr const char* kDefaultResumeFile = "C:\\Logs\\TarvenholmRecycleFolder\\THResumeFile.txt";

// The full path of the resume file (in the recycle folder); the default log
// folder's until start-up derives it (g_logFolder is in core/log_folder.h,
// g_recycleFolder in core/recycle.h).
extern std::string g_resumeFile;

// g_logFolder = logPath as it stands, g_recycleFolder and g_resumeFile below it.
void DeriveLogPaths(const std::string& logPath);
