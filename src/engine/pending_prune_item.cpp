// Provisional: stands in for the item actions' PruneItem until that branch
// is merged, and is deleted then. Moves the item into the recycle folder
// below "<letter> Drive" the way the action does, without its reports.
#include <cstdint>
#include <string>

#include "core/recycle.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "engine/engine_state.h"

int PruneItem(RunSettings&, FtpJobTemplateRecord&, int isFolder, const std::string& path, const std::string&,
              std::int64_t, std::int64_t&, std::int64_t&) {
    if (isFolder) return 0;
    const std::size_t colon = path.rfind(':');
    if (colon == std::string::npos || colon == 0) return -1;
    const std::string target = g_recycleFolder + "\\" + path.substr(colon - 1, 1) + " Drive" + path.substr(colon + 1);
    const std::size_t slash = target.rfind('\\');
    CreateFolderTree(target.substr(0, slash));
    return MoveWithShell(path, target) == 0 ? 0 : -1;
}
