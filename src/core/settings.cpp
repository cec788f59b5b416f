/*
 * Holds the single settings record, with its status-line accessors, and builds its defaults in two
 * steps: first the option defaults, then the values derived from those options and the run-state
 * fields. ClearSettings repeats both steps, reads the local time zone and sets up the log ring on
 * its first call only. The name tables turn the small codes into words and back, and unknown input
 * falls back to a fixed default. The status lines are the only text fields guarded here: one mutex
 * serialises the run thread's writes and the dialog's reads.
 */
#include "core/settings.h"

#include <ctime>

#include "core/cmdline.h"
#include "platform/os/clock.h"

RunSettings g_runSettings;
// Points at the instance from static initialisation on, so code that runs before start-up can
// already dereference it.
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

namespace {

// The defaults of what no option sets: the codes and sizes that follow from
// the options' values, as the parser derives them, and the run state.
void GiveDerivedDefaults(RunSettings& s) {
    // The codes are taken from the texts just set, so these lines must follow the option defaults.
    s.mode = ModeFromName(s.modeText);
    s.modeOrg = ModeFromName(s.modeOrgText);
    s.modeCopy = ModeFromName(s.modeCopyText);
    s.updateCriterion = UpdateOptionFromName(s.updateOptionText);
    s.editorChoice = EditorFromName(s.logEditor);
    s.csvMaxColDataTotal = 3 * s.csvMaxColData;
    // Any value of -1 or below is kept as -1; otherwise megabytes become bytes, so 5 gives 5 *
    // 1048576 = 5242880.
    s.fileSizeLimitBytes = s.fileSizeLimitMb <= -1 ? -1 : s.fileSizeLimitMb * BYTES_PER_MEGABYTE;
    s.lowSpaceBytes = s.lowSpaceMb * BYTES_PER_MEGABYTE;
    s.timeWindowHours = 0;
    s.timeWindowMinutes = 0;
    s.helpMode = HELP_TEXTS;
    s.manifestGiven = 0;

    s.loadDialogFromSettings = 0;
    s.originalKind = LOCATION_DISK;
    s.copyKind = LOCATION_DISK;
    s.originalListed = 0;
    s.copyListed = 0;
    for (auto& value : s.progressValues) value = 0;
    // No list-only request is left waiting.
    s.listOriginalOnly = 0;
    s.listCopyOnly = 0;
}

}  // namespace

RunSettings::RunSettings() {
    GiveOptionDefaults(*this, true);
    GiveDerivedDefaults(*this);
}

void ClearSettings(RunSettings& s) {
    GiveOptionDefaults(s, false);
    GiveDerivedDefaults(s);
    InitTimeZoneDefaults(s);

    // The log ring, only the first time: a reset while notifications
    // wait would put the reader out of step with the writers.
    if (!s.logRing.initialised) {
        LogRing& ring = s.logRing;
        ring.writeIndex = 0;
        ring.readIndex = 0;
        ring.postedCount = 0;
        ring.takenCount = 0;
        ring.closed = false;
        // Slot 0 is cleared too, although only slots 1 to 9999 are ever handed out.
        for (int i = 0; i < LOG_RING_SLOTS; ++i) {
            ring.slotText[i].clear();
            ring.slotTime[i] = plat::Time64();
        }
        ring.initialised = true;
    }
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
        // Example: in a zone one hour ahead of UTC that is now on daylight saving, the local
        // breakdown reads 14:00 and the UTC one 12:00. Read as local standard time, the UTC fields
        // lie 1 hour before now, so the result is 1. A half-hour offset truncates toward zero, so
        // +5:30 gives 5.
        s.timeZoneLocal = static_cast<int>((fromLocal - fromUtc) / 3600);
    } else {
        s.timeZoneLocal = 0;
    }

    s.localIsDst = (haveLocal && local.tm_isdst > 0) ? 1 : 0;

    // Integer division drops any part of an hour.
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
    // The range check keeps the index inside the six-word table, whose order matches the enum
    // values.
    if (criterion >= UPDATE_DIFFERENT && criterion <= UPDATE_SMALLER_SIZE)
        return kUpdateOptionWords[criterion];
    return kUpdateOptionWords[UPDATE_DIFFERENT];
}

int UpdateOptionFromName(const std::string& name) {
    // The loop uses each enum value as the table index, so the first exact match wins.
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
    // Every number other than 1 and 2 reaches this line, not only EDITOR_NOTEPAD.
    if (!customPath.empty()) return customPath;
    return "notepad.exe";
}

int CountWords(const std::string& text) {
    if (text.empty()) return 0;
    return text.find(' ') == std::string::npos ? 1 : 2;
}
