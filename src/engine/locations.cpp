// The two locations of a pass: parsing, the connection test of an FTP site,
// the folder-or-file mode, the wildcard refusal, the existence test and the
// creation of a missing COPY root folder.
#include <atomic>

#include "core/boxes.h"
#include "core/log_ring.h"
#include "core/printf_text.h"
#include "core/results.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/text_helpers.h"
#include "engine/engine.h"
#include "ftp/connection_test.h"
#include "ftp/ftp_transfer.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui.h"

namespace {

bool Stopped() { return StopFlag.load() == 1; }

bool HasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// An FTP or http location: the host between the prefix and the first "/",
// the rest as the location. The prefix must be there in exact case (the
// dialog writes it so); the host must be a host name or address with an
// optional port, never a login.
[[nodiscard]] int ParseRemote(PassSide& side, const std::string& sideName, std::string& refusal) {
    const std::string prefix = side.kind == LOCATION_HTTP ? "http://" : "ftp://";
    std::string text = side.location;
    ReplaceCharInString(text, '\\', '/');
    if (text.compare(0, prefix.size(), prefix) != 0) {
        refusal = PrintfText("%s LOCATION MUST BEGIN WITH %s  PLEASE CORRECT AND RESTART.", sideName.c_str(),
                             prefix.c_str());
        return RESULT_FAILED;
    }
    text.erase(0, prefix.size());
    const std::size_t slash = text.find('/');
    std::string host = slash == std::string::npos ? text : text.substr(0, slash);
    if (host.find('@') != std::string::npos) {
        refusal = PrintfText(
            "%s LOCATION CANNOT CONTAIN A USER NAME OR PASSWORD ( BEFORE AN @ )  PLEASE ENTER THEM IN THE LOGIN "
            "FIELDS AND RESTART.",
            sideName.c_str());
        return RESULT_FAILED;
    }
    if (!IsValidFtpHost(host)) {
        refusal = PrintfText(
            "%s HOST %s IS NOT A HOST NAME OR ADDRESS ( WITH AN OPTIONAL :PORT )  PLEASE CORRECT AND RESTART.",
            sideName.c_str(), host.c_str());
        return RESULT_FAILED;
    }
    side.host = host;
    side.location = slash == std::string::npos ? ".\\" : text.substr(slash);
    return RESULT_OK;
}

// The connection test of an FTP side: the site must answer a ping.
[[nodiscard]] int TestConnection(RunSettings& settings, const PassSide& side, int direction) {
    FtpJobTemplate.direction = direction;
    FtpJobTemplate.site = side.host;
    const std::string word = ItemWordUpper(settings, false);
    if (PingHost(side.host) == 1) {
        Report(settings, PrintfText("*GOOD*: CONNECTION TO %s %s ON INTERNET WAS FOUND!  CONTINUING...", word.c_str(),
                                    side.host.c_str()));
        return RUN_OK;
    }
    Report(settings, PrintfText("*ERROR*: CONNECTION TO %s %s ON INTERNET NOT FOUND!\nEXITING...", word.c_str(),
                                side.host.c_str()));
    return RUN_FATAL;
}

// The mode of a side, forced to folder for an FTP site with subfolders, or
// asked in prompt mode. RUN_OK, or RUN_FATAL after ABORT to the forcing notice.
[[nodiscard]] int SettleMode(RunSettings& settings, PassSide& side, int kind, bool original, std::atomic<int>& settled) {
    if (settings.subdir && kind != LOCATION_DISK && side.mode != MODE_FOLDER) {
        side.mode = MODE_FOLDER;
        const std::string text = PrintfText(
            "Forcing *%s* Mode to FOLDER type as required for Location is FTP SITE and SUBDIRECTORIES is "
            "CHECKED.\n\nIF THIS IS NOT WHAT YOU INTENDED, PLEASE *ABORT* AND MAKE CHANGES.",
            original ? "ORIGINAL" : "COPY");
        settings.SetStatusLine(1, text);
        if (ShowErrorBox(settings, text) == BOX_ABORT) return RUN_FATAL;
    } else {
        std::atomic<int> mode{side.mode};
        AskFolderOrFile(original ? 1 : 0, &mode, original ? settings.original : settings.copy);
        side.mode = mode.load();
    }
    settled = side.mode;
    plat::PostWindowMessage(settings.mainWindow, WM_PROGRESS_CHANGED, 0, 0);
    return RUN_OK;
}

// A refused location: the text into g_reportText, logged, and an OK box;
// the pass ends with RUN_STOPPED.
void RefuseLocation(const std::string& text) {
    g_reportText = text;
    PostLogMessage(g_reportText);
    plat::MessageBox(g_reportText, plat::MbButtons::Ok);
}

// The last part of a location's path (its file name or pattern).
std::string LastPart(const std::string& location) {
    const std::size_t cut = location.find_last_of("\\/");
    return cut == std::string::npos ? location : location.substr(cut + 1);
}

// A COPY in file mode names the one file (or the files of a pattern) that
// the run may write: the ORIGINAL's items keep their own names in the COPY,
// so a COPY file of another name, or one named for a whole ORIGINAL
// folder, would have files written that the user did not name (and the
// named one pruned). Such a run is refused before anything is touched.
[[nodiscard]] bool RefuseCopyFileName(const RunSettings& settings, bool originalSettled) {
    if (TargetSide.mode != MODE_FILE || !originalSettled) return false;
    if (settings.add == 0 && settings.update == 0 && settings.prune == 0) return false;
    if (SourceSide.mode == MODE_FILE && LastPart(SourceSide.location) == LastPart(TargetSide.location)) return false;
    RefuseLocation(PrintfText(
        "*COPY* FILE %s IS NOT NAMED AS THE *ORIGINAL* %s: A FILE IS ONLY COPIED TO A FILE OF ITS OWN NAME.  NOTHING "
        "WAS DONE.  PLEASE NAME THE SAME FILE NAME, OR THE COPY FOLDER, AND RESTART.",
        TargetSide.location.c_str(), SourceSide.location.c_str()));
    return true;
}

// A folder location holds no wildcard.
[[nodiscard]] bool RefuseWildcard(const std::string& given, const char* text) {
    if (!HasWildcard(given)) return false;
    RefuseLocation(text);
    return true;
}

// The COPY root on an FTP site, created unless it is the login folder.
// ABORT to the notice of a folder just made ends the pass.
[[nodiscard]] int CreateRemoteCopyRoot(RunSettings& settings) {
    if (TargetSide.ftpPath == "./") return RUN_OK;
    FtpJob job;
    job.settings = &settings;
    job.direction = 0;
    job.scriptFile = g_workFiles.ftpBatch;
    job.outputFile = FtpJobTemplate.outputFile;
    job.site = TargetSide.host;
    job.remoteFolder = "./";
    job.localFolder = "C:\\";
    job.action = FTP_MAKE_FOLDER;
    job.object = TargetSide.ftpPath;
    job.size = 0;
    job.action2 = FTP_NO_ACTION;
    job.resetFlags = 1;
    const std::string& location = TargetSide.location;
    if (RunFtpTransfer(job) != RESULT_OK) {
        Report(settings, PrintfText("%s NOT CREATED!\nEXITING...", ItemWordUpper(settings, false).c_str()));
        return RUN_FATAL;
    }
    const bool created = g_remoteFolderCreated.load() == 1;
    const std::string text = created ? PrintfText("FOLDER %s WAS *ADDED* SUCCESSFULLY!", location.c_str())
                                     : PrintfText("FOLDER %s ALREADY *EXISTS*", location.c_str());
    ReportClearingSides(settings, text);
    if (created && ConfirmActionBox(settings, text) == BOX_ABORT) {
        const std::string abort = PrintfText(
            "FOLDER %s WAS CREATED!\nIF THIS WAS IN ERROR, PLEASE MANUALLY DELETE THE FOLDER.\nUSER ABORT.\nEXITING...",
            location.c_str());
        Report(settings, abort);
        plat::MessageBox(abort, plat::MbButtons::Ok);
        return RUN_FATAL;
    }
    return RUN_OK;
}

// The COPY root on disk, created when ADD is on.
[[nodiscard]] int CheckLocalCopyRoot(RunSettings& settings) {
    const std::string& location = TargetSide.location;
    if (FolderExists(location)) return RUN_OK;
    const std::string word = ItemWordUpper(settings, false);
    Report(settings, PrintfText("%s NOT FOUND: %s", word.c_str(), location.c_str()));
    if (!settings.add) return RUN_FATAL;
    const std::string question = PrintfText("%s *ADD* REQUIRED NOW: %s.", word.c_str(), location.c_str());
    ReportClearingSides(settings, question);
    if (ConfirmActionBox(settings, question) == BOX_ABORT) {
        Report(settings, PrintfText("%s NOT CREATED!\nEXITING...", word.c_str()));
        return RUN_FATAL;
    }
    if (CreateFolderTree(location) != FOLDER_MADE) {
        Report(settings, PrintfText("FOLDER %s CANNOT BE CREATED!\nEXITING...", location.c_str()));
        return RUN_FATAL;
    }
    ReportClearingSides(settings, PrintfText("FOLDER %s *ADDED* SUCCESSFULLY!", location.c_str()));
    return RUN_OK;
}

}  // namespace

int ParseSideLocation(PassSide& side, const std::string& sideName, std::string& refusal) {
    if (side.kind == LOCATION_FTP || side.kind == LOCATION_HTTP) {
        if (ParseRemote(side, sideName, refusal) != RESULT_OK) return RESULT_FAILED;
    } else {
        const std::size_t colon = side.location.find(':');
        if (colon != std::string::npos) side.host = side.location.substr(0, colon);
    }
    ReplaceCharInString(side.location, '/', '\\');
    side.ftpPath = side.location;
    ReplaceCharInString(side.ftpPath, '\\', '/');
    ToFtpRelativePath(side.ftpPath);
    return RESULT_OK;
}

RunResult SettleLocations(RunSettings& settings) {
    const bool prunePass = settings.prunePass.load() != 0;
    // The side names of the refusals follow the pass.
    const std::string sourceName = prunePass ? "COPY" : "ORIGINAL";
    const std::string targetName = prunePass ? "ORIGINAL" : "COPY";
    std::string refusal;

    // Both sides parsed, with a stop looked at between them.
    if (ParseSideLocation(SourceSide, sourceName, refusal) != RESULT_OK) {
        RefuseLocation(refusal);
        return RUN_STOPPED;
    }
    if (Stopped()) return RUN_STOPPED;
    if (ParseSideLocation(TargetSide, targetName, refusal) != RESULT_OK) {
        RefuseLocation(refusal);
        return RUN_STOPPED;
    }
    // Both made absolute.
    ResolveLocationPath(SourceSide.kind != LOCATION_DISK, SourceSide.location);
    ResolveLocationPath(TargetSide.kind != LOCATION_DISK, TargetSide.location);
    // The FTP sides tested, each unless only the other side is to be listed.
    if (SourceSide.kind != LOCATION_DISK && !listOnlyCopy) {
        const int r = TestConnection(settings, SourceSide, 1);
        if (r != RUN_OK) return r;
    }
    if (TargetSide.kind != LOCATION_DISK && !listOnlyOriginal) {
        const int r = TestConnection(settings, TargetSide, 0);
        if (r != RUN_OK) return r;
    }
    // With the translation list ("/trans") the sides are not checked.
    if (!settings.trans) {
        // The ORIGINAL's mode, wildcard and existence, in the compare pass.
        if (!prunePass && !listOnlyCopy) {
            const int r = SettleMode(settings, SourceSide, settings.originalKind, true, settings.modeOrg);
            if (r != RUN_OK) return r;
            if (SourceSide.mode == MODE_FOLDER) {
                if (RefuseWildcard(settings.original,
                                   "ORIGINAL FOLDER CANNOT CONTAIN A WILDCARD CHARACTER ( * OR ? )  PLEASE CORRECT "
                                   "AND RESTART."))
                    return RUN_STOPPED;
                if (SourceSide.kind == LOCATION_DISK && !FolderExists(SourceSide.location)) {
                    Report(settings, PrintfText("%s NOT FOUND: %s", ItemWordUpper(settings, false).c_str(),
                                                SourceSide.location.c_str()));
                    return RUN_FATAL;
                }
            }
        }
        // The COPY's mode, file name and wildcard, and its root, created when
        // it is missing.
        if (Stopped()) return RUN_STOPPED;
        if (!prunePass && !listOnlyOriginal) {
            const int r = SettleMode(settings, TargetSide, settings.copyKind, false, settings.modeCopy);
            if (r != RUN_OK) return r;
            if (RefuseCopyFileName(settings, !listOnlyCopy)) return RUN_STOPPED;
            if (TargetSide.mode == MODE_FOLDER) {
                if (RefuseWildcard(settings.copy,
                                   "COPIED FOLDER CANNOT CONTAIN A WILDCARD CHARACTER ( * OR ? )  PLEASE CORRECT AND "
                                   "RESTART."))
                    return RUN_STOPPED;
                const int created =
                    settings.copyKind != LOCATION_DISK ? CreateRemoteCopyRoot(settings) : CheckLocalCopyRoot(settings);
                if (created != RUN_OK) return created;
            }
        }
    }
    if (Stopped()) return RUN_STOPPED;
    return RUN_OK;
}
