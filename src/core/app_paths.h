// The paths that start-up derives from the log folder option.
#pragma once

#include <string>

inline constexpr const char* kResumeFileName = "THResumeFile.txt";
inline constexpr const char* kDefaultResumeFile = "C:\\Logs\\TarvenholmRecycleFolder\\THResumeFile.txt";

// The full path of the resume file, kept with the engine's globals
// (g_logFolder and g_recycleFolder are in core/recycle.h).
extern std::string g_resumeFile;

// g_logFolder = logPath as it stands, g_recycleFolder and g_resumeFile below it.
void DeriveLogPaths(const std::string& logPath);
