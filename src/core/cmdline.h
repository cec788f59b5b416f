// The command line: its option table, the scanners that find each option in
// the line, and the parser that fills RunSettings from it.
//
// Syntax: keys are case-sensitive and begin with '/'; a key with a value ends
// in '=' and is followed by exactly one blank and the value; a text value
// stands in double quotes, a number does not; options may stand in any order;
// the first well-formed occurrence of a key counts, except that every
// occurrence of "/time_zone_adjust=" counts. A key is found only outside
// quoted values, so a path or password that holds a key's text never sets
// that option.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/settings.h"

enum class OptionKind {
    Switch,   // the key alone
    Integer,  // key, one blank, a decimal number
    Quoted,   // key, one blank, a text in double quotes
    List,     // "/time_zone_adjust=": numbers separated by a comma and a blank
};

// The field an option fills: none, an int, an atomic int, a text, the text of
// a FilterList, or the TimeZoneFlags.
using OptionField =
    std::variant<std::monostate, int RunSettings::*, std::atomic<int> RunSettings::*,
                 std::string RunSettings::*, FilterList RunSettings::*, TimeZoneFlags RunSettings::*>;

// What the parser needs from start-up: the lot dates that an empty (or
// refused) date text stands for.
struct ParseContext {
    std::int64_t lotStartDefault = 0;  // local midnight of 1 January 1970
    std::int64_t lotEndDefault = 0;    // the time of start-up
};

// What an after-step sees besides the record: the line being parsed and the
// start-up values.
struct ParseStep {
    const std::string& line;
    const ParseContext& context;
};

// The savedAt of an option that Save CFG's line leaves out.
constexpr int kNotSaved = 0;

// When a row's default reaches its field. A record is made with the default
// of every row that has one; ClearSettings (start-up and the dialog's Clear)
// gives back those of ByClear only.
enum class OptionReset {
    ByClear,
    // Only when the record is made: the dialog's Clear leaves the value in force.
    WhenMade,
    // Read from the local zone by InitTimeZoneDefaults (0 until then).
    FromTimeZone,
    // None of its own: the field is another row's, or there is none.
    None,
};

// One row of the option table. The rows are searched in table order; each
// row's after-step runs right after it. Save CFG writes the rows in the
// order of their savedAt (1 first), each in the form of its kind. The
// default of a Switch or Integer row is defaultNumber, that of a Quoted row
// defaultText (a FilterList: its text, with every item empty); the List
// row's default is no time zone (ClearSettings leaves the all-zones entry).
struct OptionRow {
    const char* key;
    OptionKind kind;
    OptionField field;
    int defaultNumber = 0;
    const char* defaultText = "";
    OptionReset reset = OptionReset::ByClear;
    int savedAt = kNotSaved;
    bool (*savedWhen)(const RunSettings&) = nullptr;  // saved only when true
    bool isPath = false;  // a value that begins with '/' is a Linux path
    bool (*searchWhen)(const RunSettings&) = nullptr;  // searched only when true
    void (*before)(RunSettings&) = nullptr;
    void (*after)(RunSettings&, const ParseStep&) = nullptr;
};

// The option table, in the parser's order.
std::span<const OptionRow> OptionTable();
// The row of a key; std::out_of_range for a key that the table does not
// hold (a line of the help pages or the dump that names no option).
const OptionRow& OptionRowOf(std::string_view key);
// Gives every field of the table its default: when the record is made
// (made true) every row's, else only those of OptionReset::ByClear.
void GiveOptionDefaults(RunSettings& settings, bool made);
// The value of an option's field: the int (0 for a field of another type),
// the text (a FilterList's text; nullptr for a field of another type).
int OptionIntValue(const RunSettings& settings, const OptionField& field);
const std::string* OptionTextValue(const RunSettings& settings, const OptionField& field);

// Fills settings from the line (the command line followed by one blank).
// Options that are absent or malformed leave their fields as they were; the
// help switches come last and may show the help pages at once.
void ParseCommandLine(RunSettings& settings, const std::string& line, const ParseContext& context);

// Local midnight of 1 January 1970 (the zone decides on daylight saving),
// 0 when the zone cannot represent it.
std::int64_t LocalMidnight1970();

// Rebuilds the command line from the program's arguments (without the
// program's name): joined by one blank; an argument that follows a key of
// the quoted kind, or that holds a blank, stands in double quotes unless it
// already does. RESULT_OK with the line; RESULT_FAILED when the line would
// be longer than MAX_COMMAND_LINE_LENGTH characters, or when it holds an
// unknown key: the line is then refused with a message box that says why,
// and left empty.
[[nodiscard]] int BuildCommandLineFromArgs(const std::vector<std::string>& args, std::string& line);

// The first token of the line that begins with '/' outside quoted values
// and is no key of the option table nor a help switch; empty when there is
// none. A quoted value's text is never a key.
std::string UnknownCommandLineKey(const std::string& line);

// The scanners. Each works on the first 8095 characters of the line.
// Sets out to 1 when the key occurs as a whole token.
void FindSwitch(const std::string& line, const std::string& key, int& out);
// Stores the number after the key; rest (when given) receives the line from
// the blank after the key on, and is empty when the key is not found.
void FindIntOption(const std::string& line, const std::string& key, int& out,
                   std::string* rest = nullptr);
// Sets the flag of every number listed after every occurrence of the key;
// only -23 to 23 and 24 (all time zones) have a flag, others are ignored.
void FindIntListOption(const std::string& line, const std::string& key, TimeZoneFlags& out);

// Applies one help switch: when it occurs and helpMode is still 3, sets
// helpMode from it and shows the help pages when that asks for them.
void ApplyHelpOption(RunSettings& settings, const std::string& line, const std::string& helpSwitch);
// "/?" and "/?-" 1, "/??" 2, "/-?" 3, any other token 0.
void ParseHelpMode(RunSettings& settings, const std::string& token);
// Removes every character that is not a decimal digit.
void KeepDigitsOnly(std::string& text);

// Splits a FilterList's text at ';' into its items (at most 1000; an empty
// text leaves the items as they are). When maxWords is given it becomes the
// largest of its value and CountWords of each stored item.
void SplitFilterList(FilterList& list, int* maxWords = nullptr);
