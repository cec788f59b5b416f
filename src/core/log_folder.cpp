#include "core/log_folder.h"

