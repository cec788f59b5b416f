// A small stage for the tests of the log, the boxes, the shell operations
// and the recycle folder: temporary drive C, the test clock, the scripted
// message boxes, a main window on this (user-interface) thread whose log
// notifications go to the ring's reader, and the command lines of the shell
// operations recorded (editor windows are never really started).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/log_ring.h"
#include "core/log_writer.h"
#include "core/recycle.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "platform/os/clock.h"
#include "platform/os/drives.h"
#include "platform/ui/messages.h"
#include "platform/shell/shell.h"
#include "platform/ui/ui.h"
#include "support/fresh_process.h"
#include "support/test_support.h"

namespace logtest {

// 2021-03-05 09:07:03 UTC.
inline constexpr std::int64_t kStart = 1614935223;

class LogStage : public ::testing::Test {
protected:
    void SetUp() override {
        zone_.Use("UTC0");
        plat::testclock::Enable(kStart);
        ClearSettings(*g_pSettings);
        ui = &plat::UseScriptedUi();
        plat::MarkUiThread();
        g_pSettings->mainWindow = window_.Create(
            [this](unsigned msg, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
                messages.push_back(msg);
                return msg == WM_LOG_QUEUED ? OnLogQueued(w, l) : 0;
            });
        SetShellCommandRunner([this](const std::string& line) {
            {
                std::lock_guard<std::mutex> lock(commandMutex);
                commands.push_back(line);
            }
            if (line.rfind("start ", 0) == 0) return 0;  // no editor is started
            return failWhen.empty() || line.find(failWhen) == std::string::npos ? plat::RunCommand(line) : 1;
        });
        g_logFolder = "C:\\Logs";
        g_recycleFolder = g_logFolder + "\\TarvenholmRecycleFolder";
    }

    void TearDown() override {
        SetShellCommandRunner(nullptr);
        plat::SetNoticeHook(nullptr);
        plat::testclock::Disable();
    }

    void StartLog() { StartLogSession(*g_pSettings, *g_pLog); }

    // The Linux path of a Windows path on drive C.
    std::string Linux(const std::string& windowsPath) const { return *plat::ToLinuxPath(windowsPath); }
    std::vector<std::string> LogLines(int index) const {
        return thtest::Lines(thtest::ReadFile(Linux(LogFileName(*g_pLog, index))));
    }
    // The log files in C:\Logs.
    std::vector<std::string> LogFiles() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(drives.OnC("Logs"), ec))
            if (e.path().extension() == ".thl") names.push_back(e.path().filename().string());
        return names;
    }
    std::vector<std::string> Commands() {
        std::lock_guard<std::mutex> lock(commandMutex);
        return commands;
    }
    void ClearCommands() {
        std::lock_guard<std::mutex> lock(commandMutex);
        commands.clear();
    }

    thtest::TempDrives drives;
    plat::ScriptedUi* ui = nullptr;
    std::vector<unsigned> messages;
    std::mutex commandMutex;
    std::vector<std::string> commands;
    std::string failWhen;  // a command line holding this text exits with 1

private:
    thtest::ZoneGuard zone_;
    // Last, so that it goes first: nothing reaches the handler of a stage that is gone.
    thtest::StageWindow window_;
};

// "03/05/2021 09:07:03" and so on for a time on the test clock.
inline std::string Stamp(std::int64_t t) {
    std::tm tm{};
    plat::GmTime(t, tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

}  // namespace logtest
