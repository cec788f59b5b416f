/*
 * Reads the run settings from one command line by walking a single table of option rows in order.
 * Each row has an optional before-step, a search for its key (as a switch, an integer, a quoted
 * text or a list of time-zone offsets) and an optional after-step that clamps the value or derives
 * other settings from it. Every scanner works on a copy cut to the line limit, ignores keys that
 * stand inside quoted values and needs a blank right after a key. BuildCommandLineFromArgs joins
 * program arguments into such a line and refuses it when it is too long or holds an unknown key.
 * GiveOptionDefaults resets rows by their reset kind, and the accessors let other code reach a
 * row's field.
 */
#include "core/cmdline.h"

#include <cstddef>
#include <ctime>
#include <stdexcept>

#include "core/help_pages.h"
#include "core/text_helpers.h"
#include "platform/os/clock.h"
#include "platform/os/drives.h"
#include "platform/ui/ui.h"

namespace {

constexpr std::size_t kLineLimit = TEXT_BUFFER_SIZE - 1;  // a scanner sees at most 8095 characters

// The scanner's own copy of the line.
std::string ScanCopy(const std::string& line) { return line.substr(0, kLineLimit); }

// For every position of the line: true inside a quoted value. A quoted value
// runs from a double quote to the next one; a last double quote without a
// partner opens nothing.
std::vector<bool> QuotedMask(const std::string& text) {
    // The quote characters themselves stay false: for the text a"bc"d" only b and c are marked,
    // and the third quote, having no partner, marks nothing.
    std::vector<bool> inside(text.size(), false);
    std::size_t open = text.find('"');
    while (open != std::string::npos) {
        const std::size_t close = text.find('"', open + 1);
        if (close == std::string::npos) break;
        for (std::size_t i = open + 1; i < close; ++i) inside[i] = true;
        open = text.find('"', close + 1);
    }
    return inside;
}

// The finding rule shared by every scanner: the next occurrence of the key at
// or after from that stands outside quoted values and is followed directly by
// a blank; npos when there is none.
std::size_t FindKey(const std::string& text, const std::vector<bool>& quoted, const std::string& key,
                    std::size_t from) {
    // A key found in the middle of a word still counts, but one that ends the text never does,
    // since no blank follows it; the blank also keeps "/prune" from matching inside
    // "/prune_checking" and "/log_open" from matching "/log_open=".
    if (key.empty()) return std::string::npos;
    std::size_t hit = text.find(key, from);
    while (hit != std::string::npos) {
        const std::size_t after = hit + key.size();
        if (!quoted[hit] && after < text.size() && text[after] == ' ') return hit;
        hit = text.find(key, hit + 1);
    }
    return std::string::npos;
}

// The quoted value of the key; false when no well-formed occurrence exists.
bool ReadQuoted(const std::string& line, const std::string& key, std::string& out) {
    // The value is the text between the first double quote after the key's blank and the next
    // double quote; "/copy= "D:\x" " gives D:\x. An occurrence without such a pair is passed over
    // for the next one, and out is written only on success.
    const std::string text = ScanCopy(line);
    const std::vector<bool> quoted = QuotedMask(text);
    std::size_t from = 0;
    while (true) {
        const std::size_t hit = FindKey(text, quoted, key, from);
        if (hit == std::string::npos) return false;
        const std::size_t blank = hit + key.size();
        const std::size_t first = text.find('"', blank + 1);
        // A quote that is the last character of the text can have no partner, so the search ends
        // here instead of trying later occurrences.
        if (first != std::string::npos && first == text.size() - 1) return false;
        const std::size_t second = first == std::string::npos ? first : text.find('"', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            from = hit + 1;
            continue;
        }
        out = text.substr(first + 1, second - first - 1);
        return true;
    }
}

void SetZoneFlag(TimeZoneFlags& flags, int offset) {
    // Offsets from -TIME_ZONE_OFFSET_BIAS to TIME_ZONE_OFFSET_BIAS + 1 are stored, the lowest in
    // entry 0; any other offset is dropped without a word.
    if (offset < -TIME_ZONE_OFFSET_BIAS || offset > TIME_ZONE_OFFSET_BIAS + 1) return;
    flags[offset + TIME_ZONE_OFFSET_BIAS] = 1;
}

// The token that begins at pos (up to the next blank), as a list value; an
// empty token is no value.
void ReadZoneValue(const std::string& text, std::size_t pos, TimeZoneFlags& flags) {
    if (pos >= text.size()) return;
    const std::size_t end = text.find(' ', pos);
    // The token runs to the next blank, so a list value followed by a comma carries that comma
    // into the text given to SaturatingAtoi.
    const std::string token = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (token.empty()) return;
    SetZoneFlag(flags, SaturatingAtoi(token));
}

// ---- after-steps ----

void AfterPasswordCopy(RunSettings& s, const ParseStep&) {
    // Copy credentials left empty take the original's, so one pair given for the original serves
    // both sides.
    if (s.usernameCopy.empty()) s.usernameCopy = s.usernameOrg;
    if (s.passwordCopy.empty()) s.passwordCopy = s.passwordOrg;
}

void AfterMode(RunSettings& s, const ParseStep&) {
    // The mode text goes through its number and back, so it always names a known mode. Both sides
    // take it, and because the later "/mode_org=" and "/mode_copy=" rows overwrite their texts
    // only when found, a side left out keeps the general mode.
    s.mode = ModeFromName(s.modeText);
    s.modeText = ModeName(s.mode);
    s.modeOrgText = s.modeText;
    s.modeCopyText = s.modeText;
    s.modeOrg = s.mode;
    s.modeCopy = s.mode;
}

void AfterModeCopy(RunSettings& s, const ParseStep&) {
    // Runs after both side rows, so each side's text, whether given or inherited from "/mode=", is
    // turned into its number and written again in standard form.
    s.modeOrg = ModeFromName(s.modeOrgText);
    s.modeCopy = ModeFromName(s.modeCopyText);
    s.modeOrgText = ModeName(s.modeOrg);
    s.modeCopyText = ModeName(s.modeCopy);
}

void BeforeUpdateOption(RunSettings& s) {
    // ReadQuoted leaves a missing value as it was, so without this reset a line without
    // "/update_option=" would keep the criterion of an earlier parse.
    s.updateOptionText = "different";
    s.updateCriterion = UPDATE_DIFFERENT;
}

void AfterUpdateOption(RunSettings& s, const ParseStep&) {
    // The text is normalised through the criterion's number, as the mode is.
    s.updateCriterion = UpdateOptionFromName(s.updateOptionText);
    s.updateOptionText = UpdateOptionName(s.updateCriterion);
}

void AfterSearchDepth(RunSettings& s, const ParseStep&) {
    // Depth is held within 0 to 10: 12 becomes 10 and -3 becomes 0.
    if (s.searchDepth < 0) s.searchDepth = 0;
    if (s.searchDepth > 10) s.searchDepth = 10;
}

void AfterFileSizeLimit(RunSettings& s, const ParseStep&) {
    // Any value of -1 or below means no limit, and both fields become -1; otherwise the byte limit
    // is computed in 64 bits, so a large megabyte count does not overflow int.
    if (s.fileSizeLimitMb <= -1) {
        s.fileSizeLimitMb = -1;
        s.fileSizeLimitBytes = -1;
    } else {
        s.fileSizeLimitBytes = static_cast<std::int64_t>(s.fileSizeLimitMb) * BYTES_PER_MEGABYTE;
    }
}

void AfterCsvToPhpColLimit(RunSettings& s, const ParseStep&) {
    // A span of 1 or more, or a column limit of 0 or more, turns the conversion on by itself:
    // "/csv_2_php_span= 500 " alone sets csvToPhp to 1. This step stands after both rows, so both
    // values are already read.
    if (s.csvToPhpSpan >= 1 || s.csvToPhpColLimit >= 0) s.csvToPhp = 1;
}

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 is a leap year and 1900 is not. month must be 1 to 12; LotDateTime
    // checks that before calling.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The local midnight of a "YYYYMMDD" text, or false when the text is not a
// calendar date that the zone can represent. A shorter text is read only as
// far as it goes.
bool LotDateTime(const std::string& text, std::int64_t& out) {
    const std::string_view view(text);
    // The year comes from the first four characters, the month from characters five and six only
    // when the text is longer than four, and the day from the last two. In a seven-character text
    // the month and day therefore share the sixth character, and a four-character text gives month
    // 0 and fails.
    const int year = SaturatingAtoi(view.substr(0, 4));
    const int month = view.size() > 4 ? SaturatingAtoi(view.substr(4, 2)) : 0;
    const int day = SaturatingAtoi(view.size() >= 2 ? view.substr(view.size() - 2) : view);
    // The month is tested before DaysInMonth indexes its table, so an out-of-range month never
    // reaches it; only years from 1900 on pass.
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    // -1 marks the daylight-saving state as unknown, as std::tm allows, instead of asserting one.
    tm.tm_isdst = -1;
    const std::int64_t t = plat::MakeLocalTime(tm);
    if (t == plat::kNoLocalTime) return false;
    out = t;
    return true;
}

// One lot date: an empty text gives the default; a text that is no calendar
// date is refused with a message and the option stays empty.
void ApplyLotDate(std::string& text, std::int64_t& time, std::int64_t fallback, const char* key) {
    if (text.empty()) {
        time = fallback;
        return;
    }
    if (LotDateTime(text, time)) return;
    plat::MessageBox("WARNING: " + std::string(key) + " \"" + text +
                         "\" IS NOT A VALID DATE ( YYYYMMDD ) AND IS *IGNORED*.",
                     plat::MbButtons::Ok);
    text.clear();
    // LotDateTime writes its result only on success, so the fallback is stored here explicitly.
    time = fallback;
}

void AfterLotDates(RunSettings& s, const ParseStep& step) {
    // Attached to the end-date row so that both texts have been read; each falls back to its own
    // default from the parse context.
    const ParseContext& c = step.context;
    ApplyLotDate(s.lotStartText, s.lotStart, c.lotStartDefault, "/lot_start_yyyymmdd=");
    ApplyLotDate(s.lotEndText, s.lotEnd, c.lotEndDefault, "/lot_end_yyyymmdd=");
}

// The conversions' limits clamped, a conversion turned on by any of its
// values, and their lists split.
void AfterConversions(RunSettings& s, const ParseStep&) {
    // csvMaxColData is held between 0 and 300, and the total is three times it: the default 30
    // gives 90.
    if (s.csvMaxColData < 0) s.csvMaxColData = 0;
    if (s.csvMaxColData > 300) s.csvMaxColData = 300;
    s.csvMaxColDataTotal = 3 * s.csvMaxColData;
    if (s.csvUniqueBufsize < 0) s.csvUniqueBufsize = 0;
    if (s.csvUniqueBufsize > 100000) s.csvUniqueBufsize = 100000;
    // Any include or exclude list, or a maximum length of 1 or more, turns the email conversion
    // on, and any of the three format texts does the same for the format conversion; they are only
    // turned on here, never off.
    if (!s.emlInclude.text.empty() || !s.emlExclude.text.empty() || s.emlMaxLen >= 1) s.emlToCsv = 1;
    if (!s.fmtFormat.text.empty() || !s.fmtInclude.text.empty() || !s.fmtExclude.text.empty())
        s.fmtToCsv = 1;
    // The key-field extraction needs the most words of any format.
    SplitFilterList(s.emlInclude);
    SplitFilterList(s.emlExclude);
    // SplitFilterList only raises fmtMaxWords, so the value it held before the parse acts as a
    // floor.
    SplitFilterList(s.fmtFormat, &s.fmtMaxWords);
    SplitFilterList(s.fmtInclude);
    SplitFilterList(s.fmtExclude);
}

// The old key is searched only while "/subdir" has not set the switch, and its row resets nothing,
// so the "/subdir" row alone gives the default.
bool SubdirStillOff(const RunSettings& s) { return s.subdir == 0; }

void AfterRecursive(RunSettings& s, const ParseStep&) {
    // Placed after the rows of all six lists, so each list is split from the text this parse read.
    SplitFilterList(s.folderInclude);
    SplitFilterList(s.folderExclude);
    SplitFilterList(s.fileInclude);
    SplitFilterList(s.fileExclude);
    SplitFilterList(s.itemInclude);
    SplitFilterList(s.itemExclude);
}

// The run buffers hold bufSize x 65,536 bytes each (the listing buffers three
// times as much): they must neither be empty nor overflow a signed 32-bit size.
void AfterBufSize(RunSettings& s, const ParseStep&) {
    if (s.bufSize < MIN_BUF_SIZE) s.bufSize = MIN_BUF_SIZE;
    if (s.bufSize > MAX_BUF_SIZE) s.bufSize = MAX_BUF_SIZE;
}

void AfterWait(RunSettings& s, const ParseStep&) {
    // A negative wait becomes 0; larger values are kept.
    if (s.waitSeconds < 0) s.waitSeconds = 0;
}

// The time window as hours and minutes ("h:mm", ';' taken for ':') or
// minutes alone, then written again from the two numbers; minutes are never
// carried into hours.
void AfterTimeWindow(RunSettings& s, const ParseStep&) {
    // With "1;5" the semicolon becomes the colon, giving hours 1 and minutes 5, written back as
    // "1:05". With "90" only the minutes change: hours of 2 kept from before give "2:90", and
    // hours of 0 give "90".
    std::string& text = s.timeWindowText;
    // An empty text changes neither number; the text is then rebuilt from the numbers the settings
    // already held.
    if (!text.empty()) {
        std::size_t colon = text.find(':');
        if (colon == std::string::npos) {
            const std::size_t semicolon = text.find(';');
            if (semicolon != std::string::npos) {
                text[semicolon] = ':';
                colon = semicolon;
            }
        }
        if (colon == std::string::npos) {
            // Minutes alone: the hours keep their value.
            KeepDigitsOnly(text);
            s.timeWindowMinutes = SaturatingAtoi(text);
        } else {
            std::string hours = text.substr(0, colon);
            std::string minutes = text.substr(colon + 1);
            KeepDigitsOnly(hours);
            KeepDigitsOnly(minutes);
            s.timeWindowHours = SaturatingAtoi(hours);
            s.timeWindowMinutes = SaturatingAtoi(minutes);
        }
    }
    // Both numbers zero clear the text, zero hours write the minutes alone, and otherwise minutes
    // below 10 get a leading zero.
    if (s.timeWindowHours == 0 && s.timeWindowMinutes == 0)
        text.clear();
    else if (s.timeWindowHours == 0)
        text = std::to_string(s.timeWindowMinutes);
    else
        text = std::to_string(s.timeWindowHours) + ":" + (s.timeWindowMinutes < 10 ? "0" : "") +
               std::to_string(s.timeWindowMinutes);
}

void AfterLowSpace(RunSettings& s, const ParseStep&) {
    // Computed in 64 bits from the megabyte count, as the file size limit is.
    s.lowSpaceBytes = static_cast<std::int64_t>(s.lowSpaceMb) * BYTES_PER_MEGABYTE;
    if (s.logWrap > MAX_LOG_WRAP) s.logWrap = MAX_LOG_WRAP;
    // A width of 1 (or below, 0 aside) leaves no room for text on a
    // continuation line, so the writer could never finish a message.
    if (s.logWrap != 0 && s.logWrap < MIN_LOG_WRAP) s.logWrap = MIN_LOG_WRAP;
}

// A negative line limit would begin a new file for every line; 0 keeps its
// meaning (no log).
void AfterLogSize(RunSettings& s, const ParseStep&) {
    if (s.logSize < 0) s.logSize = 1;
}

void AfterLogQueue(RunSettings& s, const ParseStep&) {
    // Values above 1 become 1; 0 and negative values are kept as given.
    if (s.logQueue > 1) s.logQueue = 1;
}

void AfterLogEditor(RunSettings& s, const ParseStep&) {
    std::string& editor = s.logEditor;
    const char* const kWhite = " \t\r\n\v\f";
    // Leading and trailing blanks, tabs and line breaks are cut, and a text made only of them
    // becomes empty.
    const std::size_t first = editor.find_first_not_of(kWhite);
    if (first == std::string::npos) {
        editor.clear();
    } else {
        editor.erase(0, first);
        // After the front cut the text still holds a non-white character, so find_last_not_of
        // never returns npos here.
        editor.erase(editor.find_last_not_of(kWhite) + 1);
    }
    // Three other spellings are taken as the same editor name. The name then goes through
    // EditorFromName and back, so the text always names the choice in standard form.
    if (editor == "barelita" || editor == "baretail" || editor == "beartail") editor = "bearlita";
    s.editorChoice = EditorFromName(editor);
    editor = EditorName(s.editorChoice);
}

void AfterLogEditorCustom(RunSettings& s, const ParseStep&) {
    // Runs after "/log_editor=" has fixed the choice, so the command is built from that choice and
    // the custom path.
    s.editorCommand = EditorExecutable(s.editorChoice, s.logEditorCustom);
}

// Runs on every parse whether or not the switch is present, because this row's field is empty and
// its search stores nothing. logOpen is thus 1 before the "/log_open=" row is searched, and that
// row's number replaces it only when given.
void AfterLogOpenSwitch(RunSettings& s, const ParseStep&) { s.logOpen = 1; }

// The saved line holds "/log_open" alone for the value 1, the number form
// for any other.
bool LogOpenIsOne(const RunSettings& s) { return s.logOpen == 1; }
bool LogOpenIsNotOne(const RunSettings& s) { return s.logOpen != 1; }

// The help switches come after every option, so the pages show every value.
void AfterEmptyRecycle(RunSettings& s, const ParseStep& step);

using K = OptionKind;
using R = RunSettings;

// The parser searches the rows in this order, which its after-steps rely on.
// Save CFG writes them in the order of savedAt, a layout of its own. Its
// line leaves out "/recursive", the old name of "/subdir" (saved as that),
// and four settings that its layout does not hold: "/binary_complete",
// "/eml_2_csv_max_len=", "/register_dlls" and "/time_zone_local=".
// A default that a row does not name is 0 or empty. The dialog's Clear
// leaves the lottery window, the six folder, file and item lists and
// "/rename_files" as they are (OptionReset::WhenMade).
constexpr OptionRow kOptionTable[] = {
    {.key = "/original=", .kind = K::Quoted, .field = &R::original, .savedAt = 1, .isPath = true},
    {.key = "/copy=", .kind = K::Quoted, .field = &R::copy, .savedAt = 4, .isPath = true},
    {.key = "/username_org=", .kind = K::Quoted, .field = &R::usernameOrg, .savedAt = 2},
    {.key = "/password_org=", .kind = K::Quoted, .field = &R::passwordOrg, .savedAt = 3},
    {.key = "/username_copy=", .kind = K::Quoted, .field = &R::usernameCopy, .savedAt = 5},
    {.key = "/password_copy=", .kind = K::Quoted, .field = &R::passwordCopy, .savedAt = 6,
     .after = AfterPasswordCopy},
    {.key = "/mode=", .kind = K::Quoted, .field = &R::modeText, .defaultText = "prompt", .savedAt = 7, .after = AfterMode},
    {.key = "/mode_org=", .kind = K::Quoted, .field = &R::modeOrgText, .defaultText = "prompt", .savedAt = 8},
    {.key = "/mode_copy=", .kind = K::Quoted, .field = &R::modeCopyText, .defaultText = "prompt", .savedAt = 9,
     .after = AfterModeCopy},
    {.key = "/add", .kind = K::Switch, .field = &R::add, .savedAt = 10},
    {.key = "/update", .kind = K::Switch, .field = &R::update, .savedAt = 11},
    {.key = "/update_option=", .kind = K::Quoted, .field = &R::updateOptionText, .defaultText = "different",
     .savedAt = 12,
     .before = BeforeUpdateOption, .after = AfterUpdateOption},
    {.key = "/prune", .kind = K::Switch, .field = &R::prune, .savedAt = 13},
    {.key = "/prune_checking", .kind = K::Switch, .field = &R::pruneChecking, .savedAt = 14},
    {.key = "/search_depth=", .kind = K::Integer, .field = &R::searchDepth, .savedAt = 15,
     .after = AfterSearchDepth},
    {.key = "/file_size_limit_mb=", .kind = K::Integer, .field = &R::fileSizeLimitMb, .defaultNumber = -1,
     .savedAt = 16,
     .after = AfterFileSizeLimit},
    {.key = "/binary_complete", .kind = K::Switch, .field = &R::binaryComplete, .savedAt = kNotSaved},
    {.key = "/force_cut", .kind = K::Switch, .field = &R::forceCut, .savedAt = 17},
    {.key = "/csv_2_php", .kind = K::Switch, .field = &R::csvToPhp, .savedAt = 18},
    {.key = "/csv_2_php_span=", .kind = K::Integer, .field = &R::csvToPhpSpan, .savedAt = 19},
    {.key = "/csv_2_php_col_limit=", .kind = K::Integer, .field = &R::csvToPhpColLimit, .defaultNumber = -1,
     .savedAt = 20,
     .after = AfterCsvToPhpColLimit},
    {.key = "/lot_2_frq", .kind = K::Switch, .field = &R::lotToFrq, .savedAt = 21},
    {.key = "/lot_start_yyyymmdd=", .kind = K::Quoted, .field = &R::lotStartText, .reset = OptionReset::WhenMade,
     .savedAt = 22},
    {.key = "/lot_end_yyyymmdd=", .kind = K::Quoted, .field = &R::lotEndText, .reset = OptionReset::WhenMade,
     .savedAt = 23,
     .after = AfterLotDates},
    {.key = "/eml_2_csv", .kind = K::Switch, .field = &R::emlToCsv, .savedAt = 24},
    {.key = "/eml_2_csv_include=", .kind = K::Quoted, .field = &R::emlInclude, .savedAt = 25},
    {.key = "/eml_2_csv_exclude=", .kind = K::Quoted, .field = &R::emlExclude, .savedAt = 26},
    {.key = "/eml_2_csv_max_len=", .kind = K::Integer, .field = &R::emlMaxLen, .savedAt = kNotSaved},
    {.key = "/eml_2_csv_max_digits=", .kind = K::Integer, .field = &R::emlMaxDigits, .defaultNumber = -1,
     .savedAt = 27},
    {.key = "/fmt_2_csv", .kind = K::Switch, .field = &R::fmtToCsv, .savedAt = 28},
    {.key = "/fmt_2_csv_format=", .kind = K::Quoted, .field = &R::fmtFormat, .savedAt = 29},
    {.key = "/fmt_2_csv_include=", .kind = K::Quoted, .field = &R::fmtInclude, .savedAt = 30},
    {.key = "/fmt_2_csv_exclude=", .kind = K::Quoted, .field = &R::fmtExclude, .savedAt = 31},
    {.key = "/folder_include=", .kind = K::Quoted, .field = &R::folderInclude, .reset = OptionReset::WhenMade,
     .savedAt = 32},
    {.key = "/folder_exclude=", .kind = K::Quoted, .field = &R::folderExclude, .reset = OptionReset::WhenMade,
     .savedAt = 33},
    {.key = "/file_include=", .kind = K::Quoted, .field = &R::fileInclude, .reset = OptionReset::WhenMade,
     .savedAt = 34},
    {.key = "/file_exclude=", .kind = K::Quoted, .field = &R::fileExclude, .reset = OptionReset::WhenMade,
     .savedAt = 35},
    {.key = "/item_include=", .kind = K::Quoted, .field = &R::itemInclude, .reset = OptionReset::WhenMade,
     .savedAt = 36},
    {.key = "/item_exclude=", .kind = K::Quoted, .field = &R::itemExclude, .reset = OptionReset::WhenMade,
     .savedAt = 37},
    {.key = "/csv_max_col_data=", .kind = K::Integer, .field = &R::csvMaxColData, .defaultNumber = 30, .savedAt = 38},
    {.key = "/csv_field_cut_left", .kind = K::Switch, .field = &R::csvFieldCutLeft, .savedAt = 39},
    {.key = "/csv_field_shift_right=", .kind = K::Integer, .field = &R::csvFieldShiftRight, .savedAt = 40},
    {.key = "/csv_unique_bufsize=", .kind = K::Integer, .field = &R::csvUniqueBufsize, .savedAt = 41,
     .after = AfterConversions},
    {.key = "/rename_files", .kind = K::Switch, .field = &R::renameFiles, .reset = OptionReset::WhenMade,
     .savedAt = 42},
    {.key = "/register_dlls", .kind = K::Switch, .field = &R::registerDlls, .savedAt = kNotSaved},
    {.key = "/subdir", .kind = K::Switch, .field = &R::subdir, .savedAt = 43},
    {.key = "/recursive", .kind = K::Switch, .field = &R::subdir, .reset = OptionReset::None, .savedAt = kNotSaved,
     .searchWhen = SubdirStillOff,
     .after = AfterRecursive},
    {.key = "/ignore", .kind = K::Switch, .field = &R::ignoreAll, .savedAt = 44},
    {.key = "/dttmsize", .kind = K::Switch, .field = &R::dtTmSize, .savedAt = 45},
    {.key = "/parse_org", .kind = K::Switch, .field = &R::parseOrg, .savedAt = 46},
    {.key = "/parse_copy", .kind = K::Switch, .field = &R::parseCopy, .savedAt = 47},
    {.key = "/manifest=", .kind = K::Quoted, .field = &R::manifestPath, .savedAt = 48, .isPath = true},
    {.key = "/delimiter=", .kind = K::Quoted, .field = &R::delimiterPath, .savedAt = 49, .isPath = true},
    {.key = "/trans", .kind = K::Switch, .field = &R::trans, .savedAt = 50},
    {.key = "/start", .kind = K::Switch, .field = &R::autoStart, .savedAt = 51},
    {.key = "/protect", .kind = K::Switch, .field = &R::protect, .savedAt = 52},
    {.key = "/end", .kind = K::Switch, .field = &R::endAfterRun, .savedAt = 53},
    {.key = "/resume", .kind = K::Switch, .field = &R::resume, .savedAt = 54},
    {.key = "/bufsize=", .kind = K::Integer, .field = &R::bufSize, .defaultNumber = 100, .savedAt = 55,
     .after = AfterBufSize},
    {.key = "/wait=", .kind = K::Integer, .field = &R::waitSeconds, .savedAt = 56, .after = AfterWait},
    {.key = "/log_path=", .kind = K::Quoted, .field = &R::logPath, .defaultText = "C:\\Logs", .savedAt = 57,
     .isPath = true},
    {.key = "/log_wrap=", .kind = K::Integer, .field = &R::logWrap, .defaultNumber = 1024, .savedAt = 58},
    {.key = "/time_window=", .kind = K::Quoted, .field = &R::timeWindowText, .savedAt = 67},
    {.key = "/msg_disable", .kind = K::Switch, .field = &R::msgDisable, .savedAt = 62,
     .after = AfterTimeWindow},
    {.key = "/time_min_adjust", .kind = K::Switch, .field = &R::timeMinAdjust, .savedAt = 68},
    {.key = "/time_dst_adjust", .kind = K::Switch, .field = &R::timeDstAdjust, .savedAt = 69},
    {.key = "/time_zone_adjust=", .kind = K::List, .field = &R::timeZoneFlags, .savedAt = 70},
    {.key = "/time_zone_local=", .kind = K::Integer, .field = &R::timeZoneLocal, .reset = OptionReset::FromTimeZone,
     .savedAt = kNotSaved},
    {.key = "/low_space_mb=", .kind = K::Integer, .field = &R::lowSpaceMb, .defaultNumber = 100, .savedAt = 71,
     .after = AfterLowSpace},
    {.key = "/log_size=", .kind = K::Integer, .field = &R::logSize, .defaultNumber = 100000, .savedAt = 59,
     .after = AfterLogSize},
    {.key = "/log_queue=", .kind = K::Integer, .field = &R::logQueue, .defaultNumber = 1, .savedAt = 65,
     .after = AfterLogQueue},
    {.key = "/log_editor=", .kind = K::Quoted, .field = &R::logEditor, .defaultText = "bearlita", .savedAt = 60,
     .after = AfterLogEditor},
    {.key = "/log_editor_custom=", .kind = K::Quoted, .field = &R::logEditorCustom, .savedAt = 61, .isPath = true,
     .after = AfterLogEditorCustom},
    {.key = "/log_open", .kind = K::Switch, .field = {}, .reset = OptionReset::None, .savedAt = 63,
     .savedWhen = LogOpenIsOne,
     .after = AfterLogOpenSwitch},
    {.key = "/log_open=", .kind = K::Integer, .field = &R::logOpen, .defaultNumber = 1, .savedAt = 64,
     .savedWhen = LogOpenIsNotOne},
    {.key = "/empty_recycle", .kind = K::Switch, .field = &R::emptyRecycle, .savedAt = 66,
     .after = AfterEmptyRecycle},
};

// Searches one row's key and stores its value into the row's field.
void SearchRow(RunSettings& s, const std::string& line, const OptionRow& row) {
    // The value starts as the field's current one, so a key that is not found leaves the field as
    // it was; a switch is only ever set to 1 here, never back to 0.
    switch (row.kind) {
        case OptionKind::Switch:
        case OptionKind::Integer: {
            int value = OptionIntValue(s, row.field);
            if (row.kind == OptionKind::Switch)
                FindSwitch(line, row.key, value);
            else
                FindIntOption(line, row.key, value);
            // A field of either int form is written; a row with no such field, like the bare
            // "/log_open" row, stores nothing.
            if (auto p = std::get_if<int RunSettings::*>(&row.field)) s.**p = value;
            else if (auto a = std::get_if<std::atomic<int> RunSettings::*>(&row.field)) s.**a = value;
            break;
        }
        case OptionKind::Quoted: {
            std::string* target = nullptr;
            if (auto p = std::get_if<std::string RunSettings::*>(&row.field)) target = &(s.**p);
            else if (auto f = std::get_if<FilterList RunSettings::*>(&row.field)) target = &(s.**f).text;
            // Only a value actually read is passed through ConvertTypedPath; a path that was not
            // found again is left untouched.
            if (target != nullptr && ReadQuoted(line, row.key, *target) && row.isPath)
                *target = plat::ConvertTypedPath(*target);
            break;
        }
        case OptionKind::List:
            // Offsets are only set here, never cleared, so earlier flags stay until GiveDefault
            // clears them.
            if (auto p = std::get_if<TimeZoneFlags RunSettings::*>(&row.field))
                FindIntListOption(line, row.key, s.**p);
            break;
    }
}

// Order matters: AfterEmptyRecycle tries these in this order, and ApplyHelpOption lets the first
// one that moves the mode away from HELP_TEXTS decide, so with both "/?" and "/-" on the line,
// "/?" wins.
constexpr const char* kHelpSwitches[] = {"/?", "/??", "/?-", "/-?", "/-", "/--"};

void AfterEmptyRecycle(RunSettings& s, const ParseStep& step) {
    for (const char* sw : kHelpSwitches) ApplyHelpOption(s, step.line, sw);
    // manifestGiven is only set here, never cleared.
    if (!s.manifestPath.empty()) s.manifestGiven = 1;
}

// A token must match a key exactly, including its trailing "=", so "/wait" without "=" is unknown.
bool KnownKey(std::string_view token) {
    for (const OptionRow& row : kOptionTable)
        if (token == row.key) return true;
    for (const char* help : kHelpSwitches)
        if (token == help) return true;
    return false;
}

}  // namespace

std::string UnknownCommandLineKey(const std::string& line) {
    const std::string text = ScanCopy(line);
    const std::vector<bool> quoted = QuotedMask(text);
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Splits on single blanks; a run of blanks yields empty tokens, which are skipped, and min
        // turns a missing blank into the end of the text.
        const std::size_t end = std::min(text.find(' ', pos), text.size());
        // Only tokens that start with a slash outside quoted values are checked, so a quoted path
        // such as "D:\a /b" never counts as a key; the first unknown token is returned.
        if (end > pos && text[pos] == '/' && !quoted[pos] && !KnownKey(std::string_view(text).substr(pos, end - pos)))
            return text.substr(pos, end - pos);
        pos = end + 1;
    }
    return std::string();
}

std::span<const OptionRow> OptionTable() { return kOptionTable; }

int OptionIntValue(const RunSettings& settings, const OptionField& field) {
    // Fields of any other kind read as 0.
    if (auto p = std::get_if<int RunSettings::*>(&field)) return settings.**p;
    if (auto a = std::get_if<std::atomic<int> RunSettings::*>(&field)) return (settings.**a).load();
    return 0;
}

const std::string* OptionTextValue(const RunSettings& settings, const OptionField& field) {
    // nullptr for a field that holds no text.
    if (auto p = std::get_if<std::string RunSettings::*>(&field)) return &(settings.**p);
    if (auto f = std::get_if<FilterList RunSettings::*>(&field)) return &(settings.**f).text;
    return nullptr;
}

const OptionRow& OptionRowOf(std::string_view key) {
    // The first row with exactly this key is returned, so "/log_open" and "/log_open=" name
    // different rows; a key not in the table throws std::out_of_range.
    for (const OptionRow& row : kOptionTable)
        if (key == row.key) return row;
    throw std::out_of_range("no option " + std::string(key));
}

namespace {

void GiveDefault(RunSettings& s, const OptionRow& row, bool made) {
    switch (row.kind) {
        case OptionKind::Switch:
        case OptionKind::Integer:
            if (auto p = std::get_if<int RunSettings::*>(&row.field)) s.**p = row.defaultNumber;
            else if (auto a = std::get_if<std::atomic<int> RunSettings::*>(&row.field)) s.**a = row.defaultNumber;
            break;
        case OptionKind::Quoted:
            if (auto p = std::get_if<std::string RunSettings::*>(&row.field)) {
                s.**p = row.defaultText;
            } else if (auto f = std::get_if<FilterList RunSettings::*>(&row.field)) {
                FilterList& list = s.**f;
                list.text = row.defaultText;
                // A list's split items are emptied too, so no piece of an earlier list survives
                // the reset.
                for (std::string& item : list.items) item.clear();
            }
            break;
        case OptionKind::List:
            // The single offsets; the all-zones entry outlasts the dialog's Clear.
            if (auto p = std::get_if<TimeZoneFlags RunSettings::*>(&row.field)) {
                TimeZoneFlags& flags = s.**p;
                // When made is true, the all-zones entry and every entry after it are cleared as
                // well.
                const int entries = made ? TIME_ZONE_FLAG_COUNT : ALL_TIME_ZONES_ENTRY;
                for (int i = 0; i < entries; ++i) flags[static_cast<std::size_t>(i)] = 0;
            }
            break;
    }
}

}  // namespace

void GiveOptionDefaults(RunSettings& settings, bool made) {
    for (const OptionRow& row : kOptionTable) {
        // ByClear rows are reset on every call and WhenMade rows only when made is true; rows of
        // any other reset kind are left as they are.
        if (row.reset == OptionReset::ByClear || (made && row.reset == OptionReset::WhenMade))
            GiveDefault(settings, row, made);
    }
}

void ParseCommandLine(RunSettings& settings, const std::string& line, const ParseContext& context) {
    // Every row searches the same cut copy, and its after-step receives that copy with the context
    // through step.
    const std::string text = ScanCopy(line);
    const ParseStep step{text, context};
    for (const OptionRow& row : kOptionTable) {
        // A row's before-step, search and after-step all run before the next row's, which is the
        // order the after-steps rely on; a row whose searchWhen says no skips only its search, not
        // its steps.
        if (row.before != nullptr) row.before(settings);
        if (row.searchWhen == nullptr || row.searchWhen(settings)) SearchRow(settings, text, row);
        if (row.after != nullptr) row.after(settings, step);
    }
}

std::int64_t LocalMidnight1970() {
    std::tm tm{};
    tm.tm_year = 70;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    tm.tm_isdst = -1;
    // The local-time value of the first day of 1970, or 0 when MakeLocalTime reports that it
    // cannot represent it.
    const std::int64_t t = plat::MakeLocalTime(tm);
    return t == plat::kNoLocalTime ? 0 : t;
}

int BuildCommandLineFromArgs(const std::vector<std::string>& args, std::string& line) {
    line.clear();
    // An argument is quoted when it holds a blank or comes right after a quoted key given as its
    // own argument, unless it already begins and ends with a quote: {"/copy=", "D:\x"} gives
    // /copy= "D:\x", while {"/add"} stays /add.
    bool afterQuotedKey = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool alreadyQuoted = arg.size() >= 2 && arg.front() == '"' && arg.back() == '"';
        const bool needsQuotes = afterQuotedKey || arg.find(' ') != std::string::npos;
        if (i > 0) line += ' ';
        if (needsQuotes && !alreadyQuoted)
            line += '"' + arg + '"';
        else
            line += arg;

        // Only an argument equal to a quoted key marks the next one, and the mark lasts for one
        // argument.
        afterQuotedKey = false;
        for (const OptionRow& row : kOptionTable)
            if (row.kind == OptionKind::Quoted && arg == row.key) afterQuotedKey = true;
    }
    // A line over MAX_COMMAND_LINE_LENGTH is emptied and refused as a whole, so no part of it is
    // parsed.
    if (line.size() > static_cast<std::size_t>(MAX_COMMAND_LINE_LENGTH)) {
        const std::size_t length = line.size();
        line.clear();
        plat::MessageBox("*ERROR*: THE COMMAND LINE IS TOO LONG: " + std::to_string(length) +
                             " CHARACTERS ( AT MOST " + std::to_string(MAX_COMMAND_LINE_LENGTH) +
                             " ).\n\nTHE COMMAND LINE IS *REFUSED*: NONE OF ITS OPTIONS IS USED.",
                         plat::MbButtons::Ok);
        return RESULT_FAILED;
    }
    // A mistyped key would otherwise leave its option off without a word.
    if (const std::string unknown = UnknownCommandLineKey(line + " "); !unknown.empty()) {
        line.clear();
        plat::MessageBox("*ERROR*: UNKNOWN OPTION ON THE COMMAND LINE: " + unknown +
                             "\n\nTHE COMMAND LINE IS *REFUSED*: NONE OF ITS OPTIONS IS USED.  \"/?\" SHOWS EVERY "
                             "OPTION.",
                         plat::MbButtons::Ok);
        return RESULT_FAILED;
    }
    return RESULT_OK;
}

void FindSwitch(const std::string& line, const std::string& key, int& out) {
    const std::string text = ScanCopy(line);
    // out is left alone when the key is missing, so a caller's earlier 1 stays.
    if (FindKey(text, QuotedMask(text), key, 0) != std::string::npos) out = 1;
}

void FindIntOption(const std::string& line, const std::string& key, int& out, std::string* rest) {
    if (rest != nullptr) rest->clear();
    const std::string text = ScanCopy(line);
    const std::vector<bool> quoted = QuotedMask(text);
    std::size_t from = 0;
    while (true) {
        // The value is the text from after the key's blank to the next blank: "/wait= 30 " gives
        // 30, while "/wait= 30" at the very end has no closing blank and is passed over, leaving
        // out as it was.
        const std::size_t hit = FindKey(text, quoted, key, from);
        if (hit == std::string::npos) return;
        const std::size_t blank = hit + key.size();
        const std::size_t end = text.find(' ', blank + 1);
        if (end == std::string::npos) {  // the key is the last token: no value
            from = hit + 1;
            continue;
        }
        out = SaturatingAtoi(std::string_view(text).substr(blank + 1, end - blank - 1));
        // rest receives the line from the blank after the key to its end, value included.
        if (rest != nullptr) *rest = text.substr(blank);
        return;
    }
}

void FindIntListOption(const std::string& line, const std::string& key, TimeZoneFlags& out) {
    const std::string text = ScanCopy(line);
    const std::vector<bool> quoted = QuotedMask(text);
    std::size_t from = 0;
    while (true) {
        // Every occurrence of the key counts.
        const std::size_t hit = FindKey(text, quoted, key, from);
        if (hit == std::string::npos) return;
        const std::size_t blank = hit + key.size();
        // The first value follows the key's blank; "/time_zone_adjust= -5, 1, 3 " sets the flags
        // of -5, 1 and 3. The comma scan runs to the end of the line, so a second occurrence
        // re-reads values already read, which only sets the same flags again.
        ReadZoneValue(text, blank + 1, out);
        // Every comma followed by a blank in the rest of the line (outside
        // quoted values) introduces one more value.
        for (std::size_t comma = text.find(", ", blank); comma != std::string::npos;
             comma = text.find(", ", comma + 1)) {
            if (!quoted[comma]) ReadZoneValue(text, comma + 2, out);
        }
        from = hit + 1;
    }
}

void ApplyHelpOption(RunSettings& settings, const std::string& line, const std::string& helpSwitch) {
    int found = 0;
    FindSwitch(line, helpSwitch, found);
    if (found == 0) return;
    // The first switch that moves the help mode away from its default decides.
    if (settings.helpMode != HELP_TEXTS) return;
    ParseHelpMode(settings, helpSwitch);
    // Pages are shown only for the two page modes; HELP_TEXTS and HELP_NONE show none here.
    if (settings.helpMode == HELP_PAGES || settings.helpMode == HELP_PAGES_AND_TEXTS)
        ShowCommandLineHelp(settings, helpSwitch);
}

void ParseHelpMode(RunSettings& settings, const std::string& token) {
    // "/?" and "/?-" give the same mode, and any token not named here, "/-" and "/--" among them,
    // turns help off.
    if (token == "/?" || token == "/?-")
        settings.helpMode = HELP_PAGES;
    else if (token == "/??")
        settings.helpMode = HELP_PAGES_AND_TEXTS;
    else if (token == "/-?")
        settings.helpMode = HELP_TEXTS;
    else
        settings.helpMode = HELP_NONE;
}

void KeepDigitsOnly(std::string& text) { KeepDigitsInBuffer(text, TEXT_BUFFER_SIZE); }

void SplitFilterList(FilterList& list, int* maxWords) {
    const std::string& text = list.text;
    // An empty text leaves every item as it was.
    if (text.empty()) return;
    // Pieces as they stand, empty ones too; the items after the last piece
    // keep what they held.
    std::size_t pos = 0;
    // At most MAX_FILTER_ITEMS pieces are stored; when the text has more, the loop stops with the
    // last stored item holding only its own piece, and the rest of the text is not stored.
    for (int item = 0; item < MAX_FILTER_ITEMS; ++item) {
        // "a;;b" fills the items "a", "" and "b"; "a;" fills "a" and then "", since the position
        // past the end finds no semicolon.
        const std::size_t semicolon = pos < text.size() ? text.find(';', pos) : std::string::npos;
        const bool last = semicolon == std::string::npos;
        list.items[item] = last ? text.substr(std::min(pos, text.size())) : text.substr(pos, semicolon - pos);
        if (maxWords != nullptr) {
            // maxWords is raised to the most words found in any piece, never lowered.
            const int words = CountWords(list.items[item]);
            if (words > *maxWords) *maxWords = words;
        }
        if (last) return;
        pos = semicolon + 1;
    }
}
