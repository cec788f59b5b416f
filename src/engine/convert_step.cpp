#include "engine/convert_step.h"

#include <cstdint>
#include <string>

#include "core/boxes.h"
#include "core/printf_text.h"
#include "core/settings.h"
#include "engine/actions.h"
#include "engine/dir_listing.h"
#include "engine/engine_state.h"
#include "engine/file_pair.h"
#include "engine/resume.h"
#include "platform/file.h"

namespace {

// The four conversions by the item path's last four characters, compared
// exactly: only all lower or all upper case names a conversion.
void SetConvertFlags(const std::string& path) {
    if (path.size() < 4) return;
    const std::string extension = path.substr(path.size() - 4);
    if (extension == ".csv" || extension == ".CSV") ItemConvertFlags.csv = 1;
    if (extension == ".lot" || extension == ".LOT") ItemConvertFlags.lot = 1;
    if (extension == ".eml" || extension == ".EML") ItemConvertFlags.eml = 1;
    if (extension == ".fmt" || extension == ".FMT") ItemConvertFlags.fmt = 1;
}

// The output extension of the conversion that the switches and flags
// choose, or nullptr when none is on.
const char* OutputExtension(const RunSettings& settings) {
    if (settings.csvToPhp != 0 && ItemConvertFlags.csv != 0) return ".php";
    if (settings.lotToFrq != 0 && ItemConvertFlags.lot != 0) return ".frq";
    if (settings.emlToCsv != 0 && ItemConvertFlags.eml != 0) return ".csv";
    if (settings.fmtToCsv != 0 && ItemConvertFlags.fmt != 0) return ".csv";
    return nullptr;
}

// The item's place in the COPY with the output extension in place of its
// own: the COPY root, "\" unless the root ends with one, the item's path
// below the ORIGINAL root.
std::string OutputPath(const ListingItem& item, const char* extension) {
    std::string path = Walk.targetRoot;
    if (path.empty() || path.back() != '\\') path += '\\';
    path += item.relativePath;
    path.replace(path.size() - 4, 4, extension);
    return path;
}

// Converts the item when its conversion is on; -6 after ABORT to the
// conversion error, else kItemGoOn.
int ConvertItem(RunSettings& settings, const ListingItem& item) {
    // 2.
    SetConvertFlags(item.fullPath);
    // 3.
    const char* extension = OutputExtension(settings);
    if (!extension) return kItemGoOn;
    // 4.
    RunOutcomeFlags.runUpdateDone = 1;
    ItemOutcomeFlags.itemUpdated = 1;
    ItemOutcomeFlags.itemConverted = 1;
    // 5.
    const std::string outputPath = OutputPath(item, extension);
    // 6. The previous output goes into the recycle folder first.
    const plat::FileStatus previous = plat::GetFileStatus(outputPath);
    const std::int64_t previousSize = previous.exists && !previous.isFolder ? previous.size : 0;
    if (PruneItem(settings, FtpJobTemplate, item.isFolder, outputPath, std::string(), previousSize,
                  recycleSpaceBudget, copySpaceBudget) != 0) {
        RunOutcomeFlags.runUpdateDone = 1;
        ItemOutcomeFlags.itemUpdateError = 1;
        return kItemGoOn;
    }
    // 7.
    const int result = VerifyCompleteConvertFile(settings, item.isFolder, item.fullPath, outputPath,
                                                 ItemSearchFlags.notFound, ItemSearchFlags.reportNeeded);
    // 8.
    if (result == kPairDone) {
        ReportStatus(settings, PrintfText("UPDATE SUCCESSFUL (BINARY CONVERSION): %s to %s.", item.fullPath.c_str(),
                                          outputPath.c_str()));
        RunOutcomeFlags.runUpdateDone = 1;
        ItemOutcomeFlags.itemUpdated = 1;
    } else if (result == kPairSkipped) {
        ItemOutcomeFlags.itemUpdateSkipped = 1;
    } else if (result == kPairError) {
        ItemOutcomeFlags.itemUpdateError = 1;
        ReportStatus(settings, PrintfText("Could *NOT* UPDATE (BINARY CONVERSION ERROR): %s to %s.",
                                          item.fullPath.c_str(), outputPath.c_str()));
        if (ShowErrorBox(settings, settings.StatusLine(1)) == -1) return RUN_FATAL;
    }
    return kItemGoOn;
}

}  // namespace

int ConversionStep(RunSettings& settings, const ListingItem& item) {
    int result = kItemGoOn;
    // 1.
    if (settings.prunePass.load() == 0 && !ResumeSeeking(settings)) result = ConvertItem(settings, item);
    // 9.
    ItemConvertFlags = ItemConvertFlagSet();
    // 10.
    sourceStatusLine.Set(settings, settings.dtTmSize ? item.lineKey.substr(0, kLineKeyLength)
                                                     : std::string("BINARY CHK ONLY"));
    return result;
}
