#include "core/app_paths.h"

#include "core/log_folder.h"
#include "core/recycle.h"


void DeriveLogPaths(const std::string& logPath) {
    g_logFolder = logPath;
    g_recycleFolder = g_logFolder + "\\" + kRecycleFolderName;
    g_resumeFile = g_logFolder + "\\" + kRecycleFolderName + "\\" + kResumeFileName;
}
