#include "core/work_files.h"

