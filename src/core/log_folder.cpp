#include "core/log_folder.h"

std::string g_logFolder;
std::atomic<int> g_loggingPaused{0};
