// The log and recycle-folder buttons, the About box, and what Start leaves
// behind: the controls after a refusal, the press itself in the log, the
// recycle folder during a run and the settings dump.
#include <mutex>
#include <regex>

#include "dialog/about_dlg.h"
#include "dialog_fixture.h"

using namespace dlgtest;

namespace {

class Buttons : public DialogStage {
protected:
    void SetUp() override {
        DialogStage::SetUp();
        // The editor windows are recorded, never started.
        SetShellCommandRunner([this](const std::string& line) {
            if (line.rfind("start ", 0) != 0 && line.rfind("taskkill", 0) != 0) return plat::RunCommand(line);
            std::lock_guard<std::mutex> lock(mutex_);
            started_.push_back(line);
            return 0;
        });
    }
    std::vector<std::string> Started() {
        std::lock_guard<std::mutex> lock(mutex_);
        return started_;
    }
    std::string CurrentLog() {
        LogWriterScope scope(*g_pLog);
        return g_pLog->currentPath;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> started_;
};

}  // namespace

TEST_F(Buttons, LastLogAndOpenShowFilesInTheEditor) {
    CommandLine("/log_editor= \"context\" /log_open= 0");
    Open();
    Click(IDC_LAST_LOG);
    ASSERT_EQ(Started().size(), 1u);
    EXPECT_EQ(Started()[0], "start \"Command Window - Tarvenholm\" \"context.exe\" \"" + CurrentLog() + "\"");

    ui->PushPath("C:\\my logs\\a b.thl");
    Click(IDC_OPEN_FILE);
    ASSERT_EQ(Started().size(), 2u);
    EXPECT_EQ(Started()[1], "start \"Command Window - Tarvenholm\" \"context.exe\" \"C:\\my logs\\a b.thl\"");
    ASSERT_EQ(ui->FileRequests().size(), 1u);
    EXPECT_EQ(ui->FileRequests()[0].filter,
              "Tarvenholm Log File (*.thl)|*.thl|Tarvenholm Command File (*.cmd)|*.cmd|All Files (*.*)|*.*");

    ui->PushPath(std::nullopt);
    Click(IDC_OPEN_FILE);
    EXPECT_EQ(Started().size(), 2u);
    EXPECT_NE(LogText().find("\t*LOG OPEN* CANCELLED BY USER!\r\n"), std::string::npos);
}

// The recycle folder is emptied on request, never while logging (and with
// it pruning) is off, and never while a run makes backups in it.
TEST_F(Buttons, EmptyPruneRecycleFolder) {
    const std::string kept = drives.OnC("Logs/TarvenholmRecycleFolder/C Drive/old.txt");
    Open();
    thtest::WriteFile(kept, "backup");

    Type(IDC_ORIGINAL, "C:\\a");
    Type(IDC_COPY, "D:\\b");
    g_fake.hold = 2;
    Click(IDC_START);
    EXPECT_FALSE(C().Enabled(IDC_EMPTY_RECYCLE));
    g_fake.hold = 0;
    AwaitRunEnd();
    EXPECT_TRUE(C().Enabled(IDC_EMPTY_RECYCLE));
    EXPECT_TRUE(thtest::Exists(kept));

    g_pLog->disabled = 1;
    ui->ClearRecord();
    Click(IDC_EMPTY_RECYCLE);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Tarvenholm PRUNE Recycle Folder CAN*NOT* be Emptied\nas Logging "
                                                   "and Pruning has been DISABLED."});
    EXPECT_TRUE(thtest::Exists(kept));
    g_pLog->disabled = 0;

    ui->ClearRecord();
    Click(IDC_EMPTY_RECYCLE);
    EXPECT_EQ(BoxTexts().back(), "Tarvenholm PRUNE Recycle Folder was Emptied SUCCESSFULLY!");
    EXPECT_FALSE(thtest::Exists(kept));
    EXPECT_TRUE(thtest::Exists(drives.OnC("Logs/TarvenholmRecycleFolder")));
}

TEST_F(Buttons, EmptyRecycleOnTheCommandLinePurgesAtStartUpAndClearDoesNot) {
    const std::string kept = drives.OnC("Logs/TarvenholmRecycleFolder/C Drive/old.txt");
    thtest::WriteFile(kept, "backup");
    CommandLine("/empty_recycle");
    Open();
    EXPECT_FALSE(thtest::Exists(kept));
    thtest::WriteFile(kept, "backup");
    Click(IDC_CLEAR);
    EXPECT_TRUE(thtest::Exists(kept));
    EXPECT_NE(LogText().find("*TH RECYCLE FOLDER* WAS *NOT* *PURGED*"), std::string::npos);
}

// The About box in the console: its build stamp, and its check box, which
// switches the help texts.
TEST_F(Buttons, AboutBoxFromTheConsoleSwitchesTheHelpTexts) {
    thtest::ConsoleRig rig;
    plat::SetUi(std::move(rig.ui));
    auto& console = dynamic_cast<plat::ConsoleUi&>(plat::Ui());
    Open();
    EXPECT_EQ(g_helpMessages, 1);
    rig.Type("about\nuncheck 2010\nclick OK\nclick 100\nquit\n");
    plat::RunConsoleDialog(*dlg, console);
    EXPECT_EQ(g_helpMessages, 0);
    EXPECT_EQ(g_uiBusy, 0);
    const std::string out = rig.Output();
    EXPECT_NE(out.find("=== About Tarvenholm"), std::string::npos) << out;
    EXPECT_NE(out.find("[x] Display Help Messages"), std::string::npos) << out;
    EXPECT_NE(out.find("[ ] Display Help Messages"), std::string::npos) << out;
    EXPECT_NE(out.find("1071  Build Time Stamp: " + BuildTimeStamp()), std::string::npos) << out;
    // The help text of UPDATE was not shown after the box turned them off.
    EXPECT_NE(LogText().find("*CONTROL* 9 was just Clicked.  Possibly due to Help settings"), std::string::npos);
    ui = &plat::UseScriptedUi();
}

TEST(AboutBox, BuildStampHasTheBuildToolsForm) {
    EXPECT_TRUE(std::regex_match(BuildTimeStamp(),
                                 std::regex(R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3]\d \d{4} \d\d:\d\d:\d\d)")))
        << BuildTimeStamp();
}

// While the About box is open a run's messages still reach the main dialog,
// and no help text shows; afterwards the run still counts as busy.
TEST_F(Buttons, RunMessagesArriveWhileTheAboutBoxIsOpen) {
    Open();
    Type(IDC_ORIGINAL, "C:\\a");
    Type(IDC_COPY, "D:\\b");
    g_fake.hold = 2;
    Click(IDC_START);
    bool seen = false;
    plat::SetModalRunner([&seen](plat::Dialog& about) {
        g_pSettings->progressValues[2] = 40;
        plat::PostWindowMessage(g_pSettings->mainWindow, WM_PROGRESS_CHANGED);
        plat::RunMessageLoopUntil([] { return plat::QueuedMessageCount() == 0; });
        seen = true;
        about.EndDialog(plat::IDOK);
    });
    dlg->UserSystemCommand(kAboutCommand);
    plat::SetModalRunner(nullptr);
    EXPECT_TRUE(seen);
    EXPECT_EQ(C().Position(IDC_PROGRESS_OVERALL), 40);
    EXPECT_EQ(g_uiBusy, 1);
    g_fake.hold = 0;
    AwaitRunEnd();
    EXPECT_EQ(g_uiBusy, 0);
}

// Start reports its own press; a refused Start gives the controls back under
// their rules, not all of them.
TEST_F(Buttons, ARefusedStartLogsThePressAndAppliesTheRules) {
    Open();
    g_helpMessages = 1;
    Type(IDC_COPY, "D:\\b");
    Click(IDC_START);
    EXPECT_NE(LogText().find("*CONTROL* 28 was just Clicked.  The following Tool Tip was shown: START BUTTON"),
              std::string::npos);
    EXPECT_EQ(g_runActive, 0);
    EXPECT_TRUE(C().Enabled(IDC_START));
    // Without UPDATE (and ADD) neither the conversions nor the criteria can be ticked.
    for (int id : {IDC_CSV_TO_PHP, IDC_LOT_TO_FRQ, IDC_EML_TO_CSV, IDC_FMT_TO_CSV, IDC_BINARY_COMPLETE,
                   IDC_CRITERION_NEWER_DATE, IDC_MANIFEST_LIST})
        EXPECT_FALSE(C().Enabled(id)) << id;
}

TEST_F(Buttons, SettingsDumpShowsTheAllZonesValue) {
    CommandLine("/time_zone_adjust= 24");
    Open();
    Type(IDC_ORIGINAL, "C:\\a");
    Type(IDC_COPY, "D:\\b");
    Click(IDC_START);
    AwaitRunEnd();
    EXPECT_NE(LogText().find("TIME ZONE Adjustment for ALL TIME ZONES SIMULTANEOUSLY.  ( Any Exact Hour Offset within "
                             "one day Grace ) ( VALUE = 24 )"),
              std::string::npos);
    g_pSettings->timeZoneFlags[ALL_TIME_ZONES_ENTRY] = 0;  // a Clear leaves it
}

// An answer that the run gets to its folder-or-file question is what the
// dialog shows and what the settings hold.
TEST_F(Buttons, ARunsAnswerToThePromptReachesTheModeFields) {
    RunSettings& s = *g_pSettings;
    Open();
    s.modeCopy = MODE_FILE;
    plat::PostWindowMessage(s.mainWindow, WM_PROGRESS_CHANGED);
    plat::PumpMessages();
    EXPECT_EQ(C().Check(IDC_COPY_FILE), 1);
    EXPECT_EQ(s.modeCopyText, "file");
}
