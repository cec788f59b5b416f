// The dependency rules of the check boxes and radio buttons, driven through
// the control model: settings from a command line, clicks, then the boxes,
// check states, enabled states and settings fields.
#include "dialog_fixture.h"

using namespace dlgtest;

namespace {

// One row of the rule table. The command line is parsed before the dialog opens, and an empty one
// skips parsing. The clicks are control ids. The boxes are text fragments matched in order, and
// their count must equal the boxes shown. The checks are id/state pairs. The fields name settings
// members by pointer, each with its expected value.
struct RuleCase {
    const char* name;
    const char* commandLine;
    std::vector<int> clicks;
    std::vector<const char*> boxes;  // a part of each box shown after start-up, in order
    std::vector<std::pair<int, int>> checks;
    std::vector<int> enabled;
    std::vector<int> disabled;
    std::vector<std::pair<int RunSettings::*, int>> fields;
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

// Control ids that the table's cases treat as the update criteria and the conversions, so that
// rows can list them as groups in their enabled and disabled lists.
const std::vector<int> kCriteria = {1060, 1061, 1062, 1063, 1064, 1065};
const std::vector<int> kConversions = {150, 151, 152, 153};

// Takes the first vector by value, so the caller's vector is untouched, and appends the second;
// Join({130}, kConversions) gives {130, 150, 151, 152, 153}.
std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each row starts from the settings that the fixture's SetUp has just cleared, so only its own
// command line and clicks shape the result.
const RuleCase kRuleCases[] = {
    {"update under the date/time/size comparison enables the criteria", "/dttmsize", {100},
     {"*UPDATING* THE COPY WILL IRREVERSABLY *OVERWRITE*"}, {{100, 1}}, kCriteria, Join({130}, kConversions),
     {{&RunSettings::update, 1}}},
    // The criteria are enabled exactly while UPDATE and the comparison are both on.
    {"the comparison without update leaves the criteria off", "", {220}, {}, {{220, 1}}, {}, kCriteria,
     {{&RunSettings::dtTmSize, 1}}},
    {"update on and off again under the comparison", "/dttmsize", {100, 100}, {"*UPDATING* THE COPY"}, {{100, 0}}, {},
     kCriteria, {{&RunSettings::update, 0}}},
    {"the comparison turned off gives back binary complete, the conversions and rename", "/dttmsize /update", {220},
     {}, {{220, 0}}, Join({130, 160}, kConversions), kCriteria, {{&RunSettings::dtTmSize, 0}}},
    {"the comparison over binary complete and CSV warns for both and unchecks them",
     "/update /binary_complete /csv_2_php", {220}, {"*BINARY COMPLETE* ON FILES", "*CSV TO PHP CONVERSION* ON FILES"},
     {{130, 0}, {150, 0}}, kCriteria, {130, 150},
     {{&RunSettings::binaryComplete, 0}, {&RunSettings::csvToPhp, 0}, {&RunSettings::dtTmSize, 1}}},
    {"update turned off unchecks and disables what it carries", "/update /csv_2_php /lot_2_frq /rename_files", {100},
     {}, {{150, 0}, {151, 0}}, {}, Join({130, 140, 160}, Join(kConversions, kCriteria)),
     {{&RunSettings::csvToPhp, 0}, {&RunSettings::lotToFrq, 0}, {&RunSettings::renameFiles, 0}}},
    {"add is refused while the ORIGINAL is a script, translation file or not", "/parse_org /trans", {90},
     {"TO *ADD* MISSING FILES FROM THE SCRIPT"}, {{90, 0}}, {}, {}, {{&RunSettings::add, 0}}},
    {"add is accepted with a COPY script that is a translation file", "/parse_copy /trans", {90},
     {"*ADDING* ORIGINAL FILES"}, {{90, 1}}, {130}, {}, {{&RunSettings::add, 1}}},
    {"prune is refused with a manifest list", "/manifest= \"C:\\m.txt\"", {110}, {"TO *PRUNE* EXTRA FILES"},
     {{110, 0}}, {}, {140}, {{&RunSettings::prune, 0}}},
    {"prune is accepted with a translation list and ticks prune checking", "/manifest= \"C:\\m.txt\" /trans", {110},
     {"*PRUNING* THE COPY"}, {{110, 1}, {120, 1}}, {140}, {}, {{&RunSettings::prune, 1}, {&RunSettings::pruneChecking, 1}}},
    // The box of prune checking is ticked, so the next reading of the
    // controls (the click on Add) keeps it on.
    {"prune's prune checking survives the next reading", "", {110, 90}, {"*PRUNING* THE COPY", "*ADDING* ORIGINAL"},
     {{110, 1}, {120, 1}}, {}, {}, {{&RunSettings::pruneChecking, 1}, {&RunSettings::prune, 1}}},
    {"prune from the command line ticks prune checking at start-up", "/prune", {90}, {"*ADDING* ORIGINAL"},
     {{110, 1}, {120, 1}}, {}, {}, {{&RunSettings::pruneChecking, 1}}},
    {"unchecking prune checking unchecks prune", "/prune /prune_checking", {120}, {"IS REQUIRED IN ORDER TO ACTUALLY"},
     {{110, 0}, {120, 0}}, {}, {}, {{&RunSettings::prune, 0}, {&RunSettings::pruneChecking, 0}}},
    {"prune checking alone only checks", "", {120}, {"ONLY *CHECKS* IF FILES NEED TO BE PRUNED"}, {{120, 1}}, {}, {},
     {{&RunSettings::pruneChecking, 1}, {&RunSettings::prune, 0}}},
    {"parsing the ORIGINAL unchecks add, update and prune", "/add /update /prune /prune_checking", {200},
     {"WHERE TO *ADD*, *UPDATE*, OR *PRUNE*"}, {{90, 0}, {100, 0}, {110, 0}, {200, 1}}, {}, {130, 140},
     {{&RunSettings::add, 0}, {&RunSettings::update, 0}, {&RunSettings::prune, 0}, {&RunSettings::parseOrg, 1}}},
    {"logging off keeps prune off and its box disabled", "/prune /prune_checking /log_path= \"\"", {}, {},
     {{110, 0}}, {}, {110}, {{&RunSettings::prune, 0}}},
    {"a mode radio leaves the other groups as they are",
     "/mode_copy= \"file\" /update_option= \"newer_date\" /log_editor= \"notepad\"", {1000}, {},
     {{1000, 1}, {1010, 0}, {1020, 0}, {1040, 1}, {1061, 1}, {1090, 1}}, {}, {}, {{&RunSettings::updateCriterion, 1}}},
};

// Each row of kRuleCases becomes one test on a fresh DialogStage.
class Rules : public DialogStage, public ::testing::WithParamInterface<RuleCase> {};

}  // namespace

// Boxes shown while the dialog opens are dropped by ClearRecord, so a row's boxes are only those
// raised by its clicks.
TEST_P(Rules, Apply) {
    const RuleCase& c = GetParam();
    if (*c.commandLine) CommandLine(c.commandLine);
    Open();
    ui->ClearRecord();
    for (int id : c.clicks) Click(id);

    const auto boxes = BoxTexts();
    // An exact count keeps the indexed loop below within both vectors and catches boxes the row
    // does not expect.
    ASSERT_EQ(boxes.size(), c.boxes.size()) << ::testing::PrintToString(boxes);
    for (std::size_t i = 0; i < boxes.size(); ++i) EXPECT_NE(boxes[i].find(c.boxes[i]), std::string::npos) << boxes[i];
    for (const auto& [id, state] : c.checks) EXPECT_EQ(C().Check(id), state) << "check of " << id;
    for (int id : c.enabled) EXPECT_TRUE(C().Enabled(id)) << id << " should be enabled";
    for (int id : c.disabled) EXPECT_FALSE(C().Enabled(id)) << id << " should be disabled";
    // Reads the settings member through its pointer-to-member, so one loop checks any int field of
    // RunSettings.
    for (const auto& [field, value] : c.fields) EXPECT_EQ(g_pSettings->*field, value);
}

// Test names may hold only letters, digits and underscores, so every other character of the row's
// name becomes '_'; the cast to unsigned char keeps isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Table, Rules, ::testing::ValuesIn(kRuleCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// Opens with no command line at all. Every check box in ControlIdTable must then be unchecked, the
// prompt radios and defaults selected, and the log must lack the command-line line.
TEST_F(DialogStage, StartUpWithoutCommandLineShowsTheDefaults) {
    Open();
    for (int id : ControlIdTable)
        if (C().Kind(id) == plat::ControlKind::CheckBox) {
            EXPECT_EQ(C().Check(id), 0) << id;
        }
    EXPECT_EQ(C().Text(IDC_BUFFER_SIZE), "100");
    EXPECT_EQ(C().Check(IDC_ORIGINAL_PROMPT), 1);
    EXPECT_EQ(C().Check(IDC_COPY_PROMPT), 1);
    EXPECT_EQ(C().Check(IDC_CRITERION_DIFFERENT), 1);
    EXPECT_EQ(C().Check(IDC_EDITOR_BEARLITA), 1);
    EXPECT_FALSE(C().Enabled(IDC_RESUME));  // no resume file
    EXPECT_EQ(C().Caption(IDC_END), "End");
    EXPECT_EQ(C().Focus(), IDC_ORIGINAL);
    EXPECT_TRUE(ui->Boxes().empty());
    const std::string log = LogText();
    EXPECT_EQ(log.find("Using Command Line..."), std::string::npos);
    EXPECT_NE(log.find("Starting TARVENHOLM Dialog..."), std::string::npos);
    EXPECT_NE(log.find("*TH RECYCLE FOLDER* WAS *NOT* *PURGED*"), std::string::npos);
}

// The empty file is tried first, then one with a line. Closing the dialog and the log session at
// the end of each pass lets the next Open start over. The settings are not cleared, so /resume is
// simply parsed again.
TEST_F(DialogStage, ResumeIsOfferedOnlyWithANonEmptyResumeFile) {
    for (const char* content : {"", "C:\\a\\item.txt"}) {
        thtest::WriteFile(drives.OnC("Logs/TarvenholmRecycleFolder/THResumeFile.txt"), content);
        CommandLine("/resume");
        Open();
        const bool resumable = *content != '\0';
        EXPECT_EQ(C().Enabled(IDC_RESUME), resumable) << content;
        EXPECT_EQ(C().Check(IDC_RESUME), resumable ? 1 : 0);
        EXPECT_EQ(g_pSettings->resume.load(), resumable ? 1 : 0);
        EXPECT_EQ(C().Caption(IDC_START), resumable ? "Resume" : "Start");
        dlg.reset();
        CloseLogSession(*g_pLog);
    }
}

// Only Start stays usable when /end is also given; with /protect alone, End stays enabled too.
TEST_F(DialogStage, ProtectLeavesOnlyStartAndEnd) {
    struct Case {
        const char* line;
        bool start;
        bool end;
    } cases[] = {{"/protect", true, true}, {"/protect /end", true, false}};
    for (const Case& c : cases) {
        CommandLine(c.line);
        Open();
        for (int id : ControlIdTable)
            if (id != IDC_START && id != IDC_END) {
                EXPECT_FALSE(C().Enabled(id)) << c.line << " " << id;
            }
        EXPECT_EQ(C().Enabled(IDC_START), c.start) << c.line;
        EXPECT_EQ(C().Enabled(IDC_END), c.end) << c.line;
        dlg.reset();
        CloseLogSession(*g_pLog);
        // Clearing here keeps /protect and /end of one case from carrying into the next, since
        // CommandLine only adds to the settings.
        ClearSettings(*g_pSettings);
    }
}

// The command line fills a field, two check boxes, the buffer size and a mode, so Clear has
// something to put back for each kind of control.
TEST_F(DialogStage, ClearRestoresTheDefaultsWithOneAboutEntry) {
    CommandLine("/original= \"C:\\a\" /add /update /bufsize= 7 /mode_org= \"folder\"");
    Open();
    EXPECT_EQ(C().Text(IDC_ORIGINAL), "C:\\a");
    EXPECT_EQ(C().Text(IDC_BUFFER_SIZE), "7");
    Click(IDC_CLEAR);
    EXPECT_EQ(C().Text(IDC_ORIGINAL), "");
    EXPECT_EQ(C().Text(IDC_BUFFER_SIZE), "100");
    EXPECT_EQ(C().Check(IDC_ADD), 0);
    EXPECT_EQ(C().Check(IDC_ORIGINAL_PROMPT), 1);
    int about = 0;
    // Counting the About entries in the system menu shows that the second initialization run by
    // Clear does not add the entry a second time.
    for (const auto& item : dlg->SystemMenu()) about += item.command == kAboutCommand;
    EXPECT_EQ(about, 1);
    const std::string log = LogText();
    EXPECT_NE(log.find("Clearing all dialog values..."), std::string::npos);
    // The first and last positions of the line differ only if it was written at least twice: once
    // when the dialog opened and once for Clear.
    EXPECT_NE(log.rfind("Initializing Dialog Values..."), log.find("Initializing Dialog Values..."));
}

TEST_F(DialogStage, HelpTextsFollowTheHelpModeAndTheFocus) {
    // "/--": no help texts. A click logs the text that was not shown.
    CommandLine("/--");
    Open();
    Click(IDC_ADD);
    EXPECT_EQ(g_pSettings->StatusLine(1), "");
    EXPECT_NE(LogText().find(std::string("*CONTROL* 8 was just Clicked.  Possibly due to Help settings, the following "
                                         "Tool Tip was NOT shown: ") +
                             ControlHelpTable[8]),
              std::string::npos);

    // With help texts the text of the focused control is shown.
    g_helpMessages = 1;
    Click(IDC_SUBDIRECTORIES);
    EXPECT_EQ(g_pSettings->StatusLine(1), ControlHelpTable[20]);
    EXPECT_NE(LogText().find("*CONTROL* 20 was just Clicked.  The following Tool Tip was shown: INCLUDE SUBDIRECTORIES"),
              std::string::npos);

    // A focused control outside the table is named by its id.
    C().SetFocus(IDC_PROGRESS_OVERALL);
    // The progress control has no entry in the help table, so the status line names it by its
    // numeric id, 1520, in an error text.
    dlg->ShowControlHelp();
    EXPECT_EQ(g_pSettings->StatusLine(1), "ERROR: Control ID: 1520 NOT FOUND for Displaying Tool Tip!");
}
