#include "core/settings.h"

#include <ctime>

#include "platform/os/clock.h"

RunSettings g_runSettings;
RunSettings* g_pSettings = &g_runSettings;

void RunSettings::SetStatusLine(int n, const std::string& text) {
    std::lock_guard<std::mutex> lock(statusGuard_);
    switch (n) {
        case 1: statusLine1 = text; break;
        case 2: statusLine2 = text; break;
        case 3: statusLine3 = text; break;
        default: break;
    }
}

std::string RunSettings::StatusLine(int n) const {
    std::lock_guard<std::mutex> lock(statusGuard_);
    switch (n) {
        case 1: return statusLine1;
        case 2: return statusLine2;
        case 3: return statusLine3;
        default: return std::string();
    }
}

static void ClearFilterItems(FilterList& list) {
    for (auto& item : list.items) item.clear();
}

void ClearSettings(RunSettings& s) {
    // Locations, logins, modes.
    s.loadDialogFromSettings = 0;
    s.original.clear();
    s.copy.clear();
    s.usernameOrg.clear();
    s.passwordOrg.clear();
    s.usernameCopy.clear();
    s.passwordCopy.clear();
    s.modeText = "prompt";
    s.modeOrgText = "prompt";
    s.modeCopyText = "prompt";
    s.originalKind = 0;
    s.copyKind = 0;
    s.add = 0;
    s.update = 0;
    s.updateOptionText = "different";

    // Actions and conversions.
    s.prune = 0;
    s.pruneChecking = 0;
    s.binaryComplete = 0;
    s.forceCut = 0;
    s.registerDlls = 0;
    s.csvToPhp = 0;
    s.csvToPhpSpan = 0;
    s.csvToPhpColLimit = -1;
    s.emlToCsv = 0;
    s.emlInclude.text.clear();
    s.emlExclude.text.clear();
    s.emlMaxLen = 0;
    s.emlMaxDigits = -1;
    s.fmtToCsv = 0;
    s.fmtFormat.text.clear();
    s.fmtInclude.text.clear();
    s.fmtExclude.text.clear();
    s.csvMaxColData = 30;
    s.csvMaxColDataTotal = 90;
    s.csvFieldCutLeft = 0;
    s.csvFieldShiftRight = 0;
    s.csvUniqueBufsize = 0;

    // The items of the five conversion lists.
    ClearFilterItems(s.fmtFormat);
    ClearFilterItems(s.fmtInclude);
    ClearFilterItems(s.fmtExclude);
    ClearFilterItems(s.emlInclude);
    ClearFilterItems(s.emlExclude);

    // Run switches.
    s.lotToFrq = 0;
    s.subdir = 0;
    s.ignoreAll = 0;
    s.dtTmSize = 0;
    s.parseOrg = 0;
    s.parseCopy = 0;
    s.originalListed = 0;
    s.copyListed = 0;
    s.manifestGiven = 0;
    s.manifestPath.clear();
    s.delimiterPath.clear();
    s.trans = 0;
    s.autoStart = 0;
    s.protect = 0;
    s.endAfterRun = 0;
    s.resume = 0;

    // Modes and limits.
    s.mode = MODE_PROMPT;
    s.modeOrg = MODE_PROMPT;
    s.modeCopy = MODE_PROMPT;
    s.updateCriterion = UPDATE_DIFFERENT;
    s.searchDepth = 0;
    s.msgDisable = 0;
    s.fileSizeLimitMb = -1;
    s.fileSizeLimitBytes = -1;
    s.bufSize = 100;
    s.helpMode = HELP_TEXTS;
    s.waitSeconds = 0;

    // Log settings.
    s.logPath = "C:\\Logs";
    s.logWrap = 1024;
    s.logSize = 100000;
    s.logEditor = "bearlita";
    s.editorChoice = EDITOR_BEARLITA;
    s.logQueue = 1;
    s.logEditorCustom.clear();
    s.logOpen = 1;
    s.emptyRecycle = 0;

    // Time window and the single time-zone offsets (not "all time zones").
    s.timeWindowText.clear();
    s.timeWindowHours = 0;
    s.timeWindowMinutes = 0;
    s.timeMinAdjust = 0;
    s.timeDstAdjust = 0;
    for (int i = 0; i < ALL_TIME_ZONES_ENTRY; ++i) s.timeZoneFlags[i] = 0;

    InitTimeZoneDefaults(s);

    // Low-space threshold and the progress bars.
    s.lowSpaceMb = 100;
    s.lowSpaceBytes = 104857600;
    for (auto& value : s.progressValues) value = 0;

    // The log ring, only the first time: a reset while notifications
    // wait would put the reader out of step with the writers.
    if (!s.logRing.initialised) {
        LogRing& ring = s.logRing;
        ring.writeIndex = 0;
        ring.readIndex = 0;
        ring.postedCount = 0;
        ring.takenCount = 0;
        ring.closed = false;
        for (int i = 0; i < LOG_RING_SLOTS; ++i) {
            ring.slotText[i].clear();
            ring.slotTime[i] = plat::Time64();
        }
        ring.initialised = true;
    }

    // No list-only request is left waiting.
    s.listOriginalOnly = 0;
    s.listCopyOnly = 0;
}

void InitTimeZoneDefaults(RunSettings& s) {
    // Now, broken down as UTC and as local time.
    const std::int64_t now = plat::Time64();
    std::tm utc{};
    std::tm local{};
    const bool haveUtc = plat::GmTime(now, utc);
    const bool haveLocal = plat::LocalTime(now, local);

    // Both back through the local conversion: the UTC breakdown
    // carries "no daylight saving", so the difference is the offset of local
    // standard time.
    if (haveUtc && haveLocal) {
        std::tm utcCopy = utc;
        std::tm localCopy = local;
        const std::int64_t fromUtc = plat::MakeLocalTime(utcCopy);
        const std::int64_t fromLocal = plat::MakeLocalTime(localCopy);
        s.timeZoneLocal = static_cast<int>((fromLocal - fromUtc) / 3600);
    } else {
        s.timeZoneLocal = 0;
    }

    s.localIsDst = (haveLocal && local.tm_isdst > 0) ? 1 : 0;

    s.dstBiasHours = plat::DstBiasSeconds() / 3600;
}

std::string ModeName(int mode) {
    switch (mode) {
        case MODE_FOLDER: return "folder";
        case MODE_FILE: return "file";
        default: return "prompt";
    }
}

int ModeFromName(const std::string& name) {
    if (name == "folder") return MODE_FOLDER;
    if (name == "file") return MODE_FILE;
    return MODE_PROMPT;
}

static const char* const kUpdateOptionWords[] = {
    "different", "newer_date", "older_date", "different_size", "larger_size", "smaller_size",
};

std::string UpdateOptionName(int criterion) {
    if (criterion >= UPDATE_DIFFERENT && criterion <= UPDATE_SMALLER_SIZE)
        return kUpdateOptionWords[criterion];
    return kUpdateOptionWords[UPDATE_DIFFERENT];
}

int UpdateOptionFromName(const std::string& name) {
    for (int i = UPDATE_DIFFERENT; i <= UPDATE_SMALLER_SIZE; ++i)
        if (name == kUpdateOptionWords[i]) return i;
    return UPDATE_DIFFERENT;
}

std::string EditorName(int choice) {
    switch (choice) {
        case EDITOR_NOTEPAD: return "notepad";
        case EDITOR_CONTEXT: return "context";
        default: return "bearlita";
    }
}

int EditorFromName(const std::string& name) {
    if (name == "notepad") return EDITOR_NOTEPAD;
    if (name == "context") return EDITOR_CONTEXT;
    return EDITOR_BEARLITA;
}

std::string EditorExecutable(int editorNumber, const std::string& customPath) {
    if (editorNumber == EDITOR_CONTEXT) return "context.exe";
    if (editorNumber == EDITOR_BEARLITA) return "bearlita.exe";
    if (!customPath.empty()) return customPath;
    return "notepad.exe";
}

int CountWords(const std::string& text) {
    if (text.empty()) return 0;
    return text.find(' ') == std::string::npos ? 1 : 2;
}
