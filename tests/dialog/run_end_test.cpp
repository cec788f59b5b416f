// Stop, the end of a pass, the second pass and the end of a run, with run
// threads that stand in for the engine's passes.
#include <algorithm>
#include <filesystem>
#include <mutex>

#include "dialog/criterion_words.h"
#include "dialog_fixture.h"
#include "engine/engine_state.h"
#include "ftp/ftp_transfer.h"
#include "support/ftp_server.h"

using namespace dlgtest;

namespace {

constexpr const char* kLocations = "/original= \"C:\\a\" /copy= \"D:\\b\"";

class RunEnd : public DialogStage {
protected:
    void OpenWith(const std::string& more) {
        CommandLine(std::string(kLocations) + " " + more);
        Open();
    }
    void AwaitStarted() {
        while (!g_fake.started) std::this_thread::yield();
    }
    void AwaitAsked() {
        while (!g_fake.asked) std::this_thread::yield();
    }
};

}  // namespace

TEST_F(RunEnd, SecondStopWithdrawsTheFirst) {
    OpenWith("/prune_checking");
    g_fake.hold = 2;
    Click(IDC_START);
    AwaitStarted();
    Click(IDC_END);
    EXPECT_EQ(StopFlag.load(), 1);
    EXPECT_EQ(g_pSettings->StatusLine(1), "Processing Aborted!");
    Click(IDC_END);
    EXPECT_EQ(StopFlag.load(), 0);
    g_fake.hold = 0;
    AwaitRunEnd();
    // The run went on: the prune pass ran, and the dialog is still open.
    EXPECT_EQ(g_fake.pruneRuns.load(), 1);
    EXPECT_FALSE(dlg->Ended());
    EXPECT_NE(LogText().find("\tProcessing Aborted!\r\n"), std::string::npos);
}

TEST_F(RunEnd, StopRaisedByAbortStaysWhenStopIsPressed) {
    OpenWith("/prune_checking /end");
    ui->AnswerWhenContains("ERROR IN THE PASS", plat::IDABORT);
    g_fake.askErrorFirst = true;
    g_fake.hold = 2;
    g_fake.compareResult = -7;
    Click(IDC_START);
    AwaitAsked();
    EXPECT_EQ(StopFlag.load(), 1);
    Click(IDC_END);  // would withdraw a stop of the button; this one came from ABORT
    EXPECT_EQ(StopFlag.load(), 1);
    g_fake.hold = 0;
    AwaitRunEnd();
    EXPECT_EQ(g_fake.pruneRuns.load(), 0);
    EXPECT_FALSE(dlg->Ended());  // a stopped run does not close the dialog under "/end"
    EXPECT_EQ(StopFlag.load(), 0);
    EXPECT_EQ(g_abortStopFlag.load(), 0);
}

TEST_F(RunEnd, StopDuringTheComparePassEndsTheRun) {
    OpenWith("/prune_checking /end");
    g_fake.hold = 1;
    g_fake.compareResult = -7;
    Click(IDC_START);
    AwaitStarted();
    ui->ClearRecord();
    Click(IDC_END);
    AwaitRunEnd();
    EXPECT_EQ(g_fake.pruneRuns.load(), 0);
    EXPECT_FALSE(dlg->Ended());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"User Abort!"});
    EXPECT_EQ(C().Caption(IDC_END), "End");
    EXPECT_TRUE(C().Enabled(IDC_START));
}

TEST_F(RunEnd, ResultBoxesAndTheSecondPass) {
    struct Case {
        const char* more;
        int result;
        const char* line2;
        std::vector<std::string> boxes;
        int pruneRuns;
        bool ended;
    } cases[] = {
        {"", -30, "ADDITIONAL INFORMATION: ALL *ADDs* were SUCCESSFUL!",
         {"FOLDERS are IDENTICAL!", "ADDITIONAL INFORMATION: ALL *ADDs* were SUCCESSFUL!"}, 0, false},
        {"", 0, "BINARY CHK ONLY", {"FOLDERS are IDENTICAL!"}, 0, false},
        {"/prune_checking", 0, "DT/TM/SIZE CHK ONLY",
         {"FOLDERS are IDENTICAL!", "COPY FOLDER DOES *NOT* need PRUNING!"}, 1, false},
        // A successful run under "/end" shows nothing and closes the dialog.
        {"/prune_checking /end", 0, "BINARY CHK ONLY", {}, 1, true},
        // A fatal result is always shown and starts no second pass; "/end"
        // closes the dialog after it, as the run was not stopped.
        {"/prune_checking /end", -6, "BINARY CHK ONLY", {"FOLDERS are IDENTICAL!"}, 0, true},
        {"/prune_checking", -8, "", {"FOLDERS are IDENTICAL!"}, 0, false},
    };
    for (const Case& c : cases) {
        OpenWith(c.more);
        g_fake.compareResult = c.result;
        g_fake.line2 = c.line2;
        g_fake.pruneRuns = 0;
        ui->ClearRecord();
        Click(IDC_START);
        AwaitRunEnd();
        EXPECT_EQ(BoxTexts(), c.boxes) << c.more << " " << c.result;
        EXPECT_EQ(g_fake.pruneRuns.load(), c.pruneRuns) << c.more << " " << c.result;
        EXPECT_EQ(dlg->Ended(), c.ended) << c.more << " " << c.result;
        EXPECT_EQ(g_pSettings->prunePass.load(), 0);
        dlg.reset();
        CloseLogSession(*g_pLog);
        ClearSettings(*g_pSettings);
    }
}

TEST_F(RunEnd, StartAndEndRunWithoutAnyone) {
    OpenWith("/start /end /prune_checking /add /update");
    // "/start" presses Start before the dialog is shown; no backup warning.
    EXPECT_EQ(g_runActive, 1);
    AwaitRunEnd();
    EXPECT_TRUE(dlg->Ended());
    EXPECT_TRUE(ui->Boxes().empty());
    EXPECT_EQ(g_fake.pruneRuns.load(), 1);
    const std::string log = LogText();
    const std::size_t process = log.find("\tEnding TARVENHOLM Process...\r\n");
    ASSERT_NE(process, std::string::npos);
    EXPECT_NE(log.find("\tEnding TARVENHOLM Dialog...\r\n", process), std::string::npos);
    EXPECT_LT(log.find("\tAuto Start Initiated...\r\n"), log.find("\tStarting TARVENHOLM Process...\r\n"));
}

TEST_F(RunEnd, AfterTheRunIgnoreAllIsResetAndProtectKeepsControlsLocked) {
    OpenWith("/ignore");
    EXPECT_EQ(C().Check(IDC_IGNORE_ALL), 1);
    Click(IDC_START);
    AwaitRunEnd();
    EXPECT_EQ(C().Check(IDC_IGNORE_ALL), 0);
    EXPECT_EQ(g_pSettings->ignoreAll.load(), 0);
    EXPECT_TRUE(C().Enabled(IDC_ADD));
    dlg.reset();
    CloseLogSession(*g_pLog);
    ClearSettings(*g_pSettings);

    OpenWith("/protect /start");
    EXPECT_TRUE(C().Enabled(IDC_END));
    AwaitRunEnd();
    for (int id : ControlIdTable) {
        if (id != IDC_END) {
            EXPECT_FALSE(C().Enabled(id)) << id;
        }
    }
}

// ESC or the close box during a run: the stop is asked for and the dialog
// closes only when the run has ended.
TEST_F(RunEnd, ClosingDuringARunStopsItAndWaits) {
    OpenWith("/prune_checking");
    g_fake.hold = 1;
    Click(IDC_START);
    AwaitStarted();
    dlg->UserCancel();
    EXPECT_TRUE(dlg->Ended());
    EXPECT_EQ(g_runActive, 0);
    EXPECT_EQ(g_fake.pruneRuns.load(), 0);
    EXPECT_NE(LogText().find("\tProcessing Aborted!\r\n"), std::string::npos);
}

// The end of the terminal's input lets the run finish, then closes.
TEST_F(RunEnd, ClosedInputLetsTheRunFinish) {
    OpenWith("/prune_checking");
    Click(IDC_START);
    dlg->UserInputClosed();
    EXPECT_TRUE(dlg->Ended());
    EXPECT_EQ(g_fake.pruneRuns.load(), 1);
    EXPECT_EQ(LogText().find("Processing Aborted!"), std::string::npos);
}

TEST_F(RunEnd, ProgressMessagesCarryTheRunStateIntoTheControls) {
    OpenWith("");
    RunSettings& s = *g_pSettings;
    for (int i = 0; i < 5; ++i) s.progressValues[static_cast<std::size_t>(i)] = 10 * (i + 1);
    s.ignoreAll = 1;
    s.modeOrg = MODE_FILE;
    s.updateCriterion = UPDATE_LARGER_SIZE;
    g_loggingPaused = 1;
    plat::PostWindowMessage(s.mainWindow, WM_PROGRESS_CHANGED);
    plat::PumpMessages();
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(C().Position(ProgressBarIds[i]), static_cast<int>(10 * (i + 1))) << ProgressBarIds[i];
    EXPECT_EQ(C().Check(IDC_IGNORE_ALL), 1);
    EXPECT_EQ(C().Check(IDC_ORIGINAL_FILE), 1);
    EXPECT_EQ(CriterionWords()[1], "Larger Size");
    EXPECT_EQ(C().Check(IDC_CRITERION_LARGER_SIZE), 1);
    EXPECT_EQ(g_pLog->disabled.load(), 1);

    plat::PostWindowMessage(s.mainWindow, WM_SHOW_COPY_LISTING);
    plat::PumpMessages();
    EXPECT_EQ(s.StatusLine(1).rfind("DIRECTORY LIST FOR *COPY* WRITTEN TO LOG FILE: C:\\Logs\\TarvenholmLog_", 0), 0u);
    EXPECT_TRUE(C().Enabled(IDC_LAST_LOG));
}

namespace {

// A compare pass that gets one file above 5 MiB from a real server: the
// transfer that the progress monitor watches.
struct WatchedGet {
    thtest::FtpServer* server = nullptr;
    int result = -2;
};
WatchedGet g_watchedGet;

int WatchedGetPass(RunSettings** settings) {
    RunSettings& s = **settings;
    s.prunePass = 0;
    s.usernameOrg = g_watchedGet.server->User();
    s.passwordOrg = g_watchedGet.server->Password();
    FtpJob job;
    job.settings = &s;
    job.direction = 1;
    job.scriptFile = "C:\\Logs\\tarvenholm_file_ftp_batch.txt";
    job.outputFile = "C:\\Logs\\tarvenholm_file_ftp_batch_out.txt";
    job.site = g_watchedGet.server->Site();
    job.remoteFolder = "./";
    job.localFolder = "C:\\a";
    job.action = FTP_TRANSFER;
    job.object = "big.bin";
    job.size = 6 * 1024 * 1024 + 5;
    job.resetFlags = 1;
    g_watchedGet.result = RunFtpTransfer(job);
    s.SetStatusLine(1, "FOLDERS are DIFFERENT!");
    plat::PostWindowMessage(s.mainWindow, WM_RUN_FINISHED, 0, 0);
    return 0;
}

}  // namespace

// The file bar, hidden as the dialog opens, shows what the monitor measures
// while it watches a transfer, in the control model and on the console, and
// is hidden again once the transfer has ended.
TEST_F(RunEnd, TheFileBarIsShownWhileAWatchedTransferRuns) {
    thtest::FtpServer::Options options;
    options.holdAfter = 512 * 1024;  // more than 5 MiB still to come after the first measure
    thtest::FtpServer server(options);
    thtest::WriteFile(server.OnRoot("big.bin"), std::string(6 * 1024 * 1024 + 5, 'B'));
    std::filesystem::create_directories(drives.OnC("a"));
    g_watchedGet = WatchedGet{&server};
    RunSettings** settingsBefore = g_ppSettings;
    g_ppSettings = &g_pSettings;
    SetRunThreadProcs(WatchedGetPass, FakePrune);
    OpenWith("");
    EXPECT_FALSE(C().Visible(IDC_PROGRESS_FILE));
    EXPECT_FALSE(C().Visible(IDC_PROGRESS_FILE_LABEL));

    // What the user saw of the bar, as the window and the console draw it.
    struct Seen {
        bool visible, label;
        int position;
        std::string console;
    };
    std::mutex seenMutex;
    std::vector<Seen> seen;
    C().SetObserver([&](int id) {
        if (id != IDC_PROGRESS_FILE) return;
        std::lock_guard<std::mutex> lock(seenMutex);
        seen.push_back({C().Visible(id), C().Visible(IDC_PROGRESS_FILE_LABEL), C().Position(id),
                        plat::RenderControls(*dlg)});
    });
    auto sawShown = [&](bool measured) {
        std::lock_guard<std::mutex> lock(seenMutex);
        return std::any_of(seen.begin(), seen.end(), [measured](const Seen& s) {
            return s.visible && (!measured || (s.position > 0 && s.position < 100));
        });
    };
    // The monitor goes on only once the dialog has shown the bar, and what
    // it measured, so that the window has drawn both before the transfer
    // ends (the measure itself races the server's rest).
    // (At most 10 s of real time in all, should the dialog never show it.)
    std::atomic<int> patience{10000};
    plat::testclock::SetSleepHook([&](std::int64_t) {
        if (ShutdownFlag.load() != 0 || g_pSettings->fileBarShown.load() == 0) return;
        thtest::NormalPriorityOnce();  // (the monitor's; it races the server's rest)
        const int value = g_pSettings->progressValues[0].load();
        const bool measured = value > 0 && value < 100;
        while (patience > 0 && !sawShown(measured)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --patience;
        }
    });
    Click(IDC_START);
    AwaitRunEnd();
    plat::testclock::SetSleepHook(nullptr);
    plat::PumpMessages();
    C().SetObserver(nullptr);
    SetRunThreadProcs(FakeCompare, FakePrune);
    g_ppSettings = settingsBefore;

    EXPECT_EQ(g_watchedGet.result, 0);
    ASSERT_TRUE(sawShown(false));
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const Seen& s) { return s.visible && s.label; }));
    for (const Seen& s : seen) {
        if (s.visible) {
            EXPECT_NE(s.console.find("  1500  File: " + std::to_string(s.position) + "%\n"), std::string::npos)
                << s.console;
        } else {
            EXPECT_EQ(s.console.find("1500  File:"), std::string::npos) << s.console;
        }
    }
    EXPECT_FALSE(C().Visible(IDC_PROGRESS_FILE));
    EXPECT_FALSE(C().Visible(IDC_PROGRESS_FILE_LABEL));
    EXPECT_EQ(g_pSettings->fileBarShown.load(), 0);
    EXPECT_EQ(plat::RenderControls(*dlg).find("1500  File:"), std::string::npos);
}
