#include "engine/convert_step.h"

#include <cstdint>
#include <string>
#include <vector>

#include "core/boxes.h"
#include "core/printf_text.h"
#include "core/settings.h"
#include "engine/actions.h"
#include "engine/dir_listing.h"
#include "engine/engine_state.h"
#include "engine/file_pair.h"
#include "engine/resume.h"
#include "platform/os/file.h"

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
    std::string path = g_walk.targetRoot;
    if (path.empty() || path.back() != '\\') path += '\\';
    path += item.relativePath;
    path.replace(path.size() - 4, 4, extension);
    return path;
}

// The ORIGINAL item (its full path) whose relative path is the output's,
// when there is one: a file of that name that the run synchronises.
std::string OriginalNamesake(const ListingItem& item, const char* extension) {
    if (SourceSide.kind != LOCATION_DISK) return std::string();
    std::string relative = item.relativePath;
    relative.replace(relative.size() - 4, 4, extension);
    std::string path = g_walk.sourceRoot;
    if (path.empty() || path.back() != '\\') path += '\\';
    path += relative;
    return plat::GetFileStatus(path).exists ? path : std::string();
}

// Converts the item when its conversion is on; -6 after ABORT to the
// conversion error, else kItemGoOn.
int ConvertItem(RunSettings& settings, const ListingItem& item) {
    SetConvertFlags(item.fullPath);
    const char* extension = OutputExtension(settings);
    if (!extension) return kItemGoOn;
    // The item counts as updated and converted whatever becomes of the
    // conversion.
    RunOutcomeFlags.runUpdateDone = 1;
    ItemOutcomeFlags.itemUpdated = 1;
    ItemOutcomeFlags.itemConverted = 1;
    const std::string outputPath = OutputPath(item, extension);
    // A failed conversion is an UPDATE error of the run, whatever becomes
    // of the item itself afterwards.
    const auto failed = [&settings, &item, &outputPath] {
        RunOutcomeFlags.runUpdateDone = 1;
        RunOutcomeFlags.runUpdateError = 1;
        ItemOutcomeFlags.itemUpdateError = 1;
        ReportStatus(settings, PrintfText("Could *NOT* UPDATE (BINARY CONVERSION ERROR): %s to %s.",
                                          item.fullPath.c_str(), outputPath.c_str()));
        return ShowErrorBox(settings, settings.StatusLine(1)) == BOX_ABORT ? RUN_FATAL : kItemGoOn;
    };
    // An item of the ORIGINAL with the output's name is synchronised to
    // that place: the conversion never writes over it.
    const std::string namesake = OriginalNamesake(item, extension);
    if (!namesake.empty()) {
        ReportStatus(settings, PrintfText("*ERROR*: THE CONVERSION OUTPUT %s OF %s IS ALSO THE COPY OF %s - THE "
                                          "SYNCHRONISED FILE IS KEPT AND %s IS *NOT* CONVERTED.",
                                          outputPath.c_str(), item.fullPath.c_str(), namesake.c_str(),
                                          item.fullPath.c_str()));
        return failed();
    }
    // The output is made whole beside the previous one, which goes
    // into the recycle folder only when the new one takes its place; a
    // conversion that fails leaves the previous output where it was.
    const int result = VerifyCompleteConvertFile(settings, item.isFolder, item.fullPath, outputPath,
                                                 g_itemSearchFlags.notFound, g_itemSearchFlags.reportNeeded);
    if (result == kPairDone) {
        ReportStatus(settings, PrintfText("UPDATE SUCCESSFUL (BINARY CONVERSION): %s to %s.", item.fullPath.c_str(),
                                          outputPath.c_str()));
        RunOutcomeFlags.runUpdateDone = 1;
        ItemOutcomeFlags.itemUpdated = 1;
    } else if (result == kPairSkipped) {
        ItemOutcomeFlags.itemUpdateSkipped = 1;
    } else if (result == kPairError) {
        return failed();
    } else if (result == kPairAbort) {
        RunOutcomeFlags.runUpdateError = 1;
        ItemOutcomeFlags.itemUpdateError = 1;
    }
    return kItemGoOn;
}

bool IsDigitText(const std::string& text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return !text.empty();
}

// The ORIGINAL paths (below its root) whose conversion, when on, writes the
// COPY item at this relative path: a ".php" from ".csv" (also a span file
// "_NNNN.php" of one), a ".frq" from ".lot", a ".csv" from ".eml" or ".fmt".
std::vector<std::string> ConversionSources(const RunSettings& settings, const std::string& rel) {
    std::vector<std::string> sources;
    if (rel.size() < 4) return sources;
    const std::string base = rel.substr(0, rel.size() - 4);
    const std::string extension = rel.substr(rel.size() - 4);
    auto from = [&sources](const std::string& stem, const char* lower, const char* upper) {
        sources.push_back(stem + lower);
        sources.push_back(stem + upper);
    };
    if (extension == ".php" && settings.csvToPhp != 0) {
        from(base, ".csv", ".CSV");
        if (settings.csvToPhpSpan >= 1 && base.size() > 5 && base[base.size() - 5] == '_' &&
            IsDigitText(base.substr(base.size() - 4)))
            from(base.substr(0, base.size() - 5), ".csv", ".CSV");
    }
    if (extension == ".frq" && settings.lotToFrq != 0) from(base, ".lot", ".LOT");
    if (extension == ".csv" && settings.emlToCsv != 0) from(base, ".eml", ".EML");
    if (extension == ".csv" && settings.fmtToCsv != 0) from(base, ".fmt", ".FMT");
    return sources;
}

}  // namespace

std::string ConversionSourceOf(const RunSettings& settings, const ListingItem& item) {
    if (settings.prunePass.load() == 0 || TargetSide.kind != LOCATION_DISK) return std::string();
    for (const std::string& source : ConversionSources(settings, item.relativePath)) {
        std::string path = g_walk.targetRoot;
        if (path.empty() || path.back() != '\\') path += '\\';
        path += source;
        if (plat::GetFileStatus(path).exists) return path;
    }
    return std::string();
}

int ConversionStep(RunSettings& settings, const ListingItem& item) {
    int result = kItemGoOn;
    // Nothing is converted in the prune pass, nor for the items a resume
    // skips.
    if (settings.prunePass.load() == 0 && !ResumeSeeking(settings)) result = ConvertItem(settings, item);
    // The flags are for this item's conversion only.
    ItemConvertFlags = ItemConvertFlagSet();
    // Every item of both passes shows its date, time and size columns, or
    // that it is compared by content.
    sourceStatusLine.Set(settings, settings.dtTmSize ? item.lineKey.substr(0, kLineKeyLength)
                                                     : std::string("BINARY CHK ONLY"));
    return result;
}
