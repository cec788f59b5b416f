// The stage of the dialog tests: temporary drives C and D, the test clock,
// scripted message boxes, a real log in C:\Logs, no editor ever started,
// and run threads that stand in for the engine's passes, so that a test
// decides what a pass reports and when it ends.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/app_paths.h"
#include "core/boxes.h"
#include "core/cmdline.h"
#include "core/log_writer.h"
#include "core/recycle.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "dialog/control_table.h"
#include "dialog/dialog_globals.h"
#include "dialog/tarvenholm_dlg.h"
#include "platform/os/clock.h"
#include "platform/os/drives.h"
#include "platform/ui/messages.h"
#include "platform/shell/shell.h"
#include "platform/ui/ui.h"
#include "support/test_support.h"

namespace dlgtest {

// What the stand-in passes do.
struct FakePasses {
    std::atomic<int> compareResult{0};
    std::atomic<int> pruneResult{0};
    std::atomic<int> compareRuns{0};
    std::atomic<int> pruneRuns{0};
    // A pass waits: 1 until it is released or a stop is asked for, 2 until
    // it is released; 0 not at all. Release by setting it to 0.
    std::atomic<int> hold{0};
    std::atomic<bool> started{false};
    // The compare pass asks an error question first (ABORT stops the run).
    std::atomic<bool> askErrorFirst{false};
    std::atomic<bool> asked{false};
    std::string line1 = "FOLDERS are IDENTICAL!";
    std::string line2 = "BINARY CHK ONLY";

    // What the passes do and count at the start of every test.
    void Reset() {
        compareResult = 0;
        pruneResult = 0;
        compareRuns = 0;
        pruneRuns = 0;
        hold = 0;
        started = false;
        askErrorFirst = false;
        asked = false;
        line1 = "FOLDERS are IDENTICAL!";
        line2 = "BINARY CHK ONLY";
    }
};
inline FakePasses g_fake;

inline int FakePass(RunSettings** settings, bool prune) {
    RunSettings& s = **settings;
    s.prunePass = prune ? 1 : 0;
    (prune ? g_fake.pruneRuns : g_fake.compareRuns)++;
    g_fake.started = true;
    if (!prune && g_fake.askErrorFirst) (void)ShowErrorBox(s, "ERROR IN THE PASS");
    g_fake.asked = true;
    while (g_fake.hold == 2 || (g_fake.hold == 1 && StopFlag.load() == 0)) std::this_thread::yield();
    const int result = prune ? g_fake.pruneResult.load() : g_fake.compareResult.load();
    s.SetStatusLine(1, StopFlag.load() ? "User Abort!" : (prune ? "COPY FOLDER DOES *NOT* need PRUNING!" : g_fake.line1));
    s.SetStatusLine(2, g_fake.line2);
    plat::PostWindowMessage(s.mainWindow, WM_RUN_FINISHED, static_cast<std::uintptr_t>(static_cast<std::intptr_t>(result)),
                            0);
    return result;
}
inline int FakeCompare(RunSettings** settings) { return FakePass(settings, false); }
inline int FakePrune(RunSettings** settings) { return FakePass(settings, true); }

class DialogStage : public ::testing::Test {
protected:
    void SetUp() override {
        zone_.Use("UTC0");
        plat::testclock::Enable(1614935223);
        ui = &plat::UseScriptedUi();
        plat::MarkUiThread();
        ClearSettings(*g_pSettings);
        SetShellCommandRunner([](const std::string& line) {
            // Editor windows are never started, nor closed.
            if (line.rfind("start ", 0) == 0 || line.rfind("taskkill", 0) == 0) return 0;
            return plat::RunCommand(line);
        });
        g_fake.Reset();
        SetRunThreadProcs(FakeCompare, FakePrune);
        DeriveLogPaths("C:\\Logs");
    }

    void TearDown() override {
        if (dlg) {
            g_fake.hold = 0;
            plat::RunMessageLoopUntil([] { return g_runActive == 0; });
            dlg.reset();
        }
        CloseLogSession(*g_pLog);
        SetRunThreadProcs(nullptr, nullptr);
        SetShellCommandRunner(nullptr);
        plat::SetNoticeHook(nullptr);
        plat::testclock::Disable();
    }

    // The settings as a command line gives them (empty: no command line).
    void CommandLine(const std::string& line) {
        RunSettings& s = *g_pSettings;
        s.loadDialogFromSettings = 1;
        ParseCommandLine(s, line + " ", ParseContext{});
        DeriveLogPaths(s.logPath);
    }

    // Start-up as the application does it: the log, then the dialog.
    CTarvenholmDlg& Open() {
        StartLogSession(*g_pSettings, *g_pLog);
        dlg = std::make_unique<CTarvenholmDlg>();
        dlg->Create();
        return *dlg;
    }

    plat::ControlModel& C() { return dlg->Controls(); }
    void Click(int id) { EXPECT_TRUE(dlg->UserClick(id)) << "control " << id; }
    void Type(int id, const std::string& text) { EXPECT_TRUE(dlg->UserType(id, text)) << "field " << id; }
    void AwaitRunEnd() {
        plat::RunMessageLoopUntil([] { return g_runActive == 0; });
    }

    // The log so far (the waiting lines are written first).
    std::string LogText() {
        plat::PumpMessages();
        std::string path;
        {
            LogWriterScope scope(*g_pLog);
            path = g_pLog->currentPath;
        }
        if (path.empty()) return std::string();
        return thtest::ReadFile(*plat::ToLinuxPath(path));
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : ui->Boxes()) texts.push_back(box.text);
        return texts;
    }

    thtest::TempDrives drives{true};
    plat::ScriptedUi* ui = nullptr;
    std::unique_ptr<CTarvenholmDlg> dlg;

private:
    thtest::ZoneGuard zone_;
};

}  // namespace dlgtest
