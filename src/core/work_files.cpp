#include "core/work_files.h"

WorkFilePaths WorkFiles;
int ListBufferSize = 0;
RunSettings** g_ppSettings = nullptr;
