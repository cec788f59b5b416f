// A stage for running the engine's passes in tests: settings cleared, a
// temporary drive C with the log folder C:\Logs, the log started there, the
// scripted message boxes, the test clock, and a main window on this
// (user-interface) thread that records every posted message and hands the
// log notifications to the ring's reader. Every command line that the
// system runs through RunShellCommand is recorded; editor windows are never
// started, and a test can answer a command itself (Intercept).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/boxes.h"
#include "core/log_ring.h"
#include "core/log_writer.h"
#include "core/recycle.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "engine/engine_state.h"
#include "engine/run_threads.h"
#include "platform/os/clock.h"
#include "platform/os/drives.h"
#include "platform/ui/messages.h"
#include "platform/shell/shell.h"
#include "platform/ui/ui.h"
#include "support/fresh_process.h"
#include "support/test_support.h"

namespace enginetest {

// 2026-12-14 09:00:00 UTC.
inline constexpr std::int64_t kStart = 1797238800;

struct PostedMessage {
    unsigned msg;
    std::uintptr_t wParam;
};

class EngineStage : public ::testing::Test {
protected:
    void SetUp() override {
        zone_.Use("UTC0");
        plat::testclock::Enable(kStart);
        ClearSettings(*g_pSettings);
        settings().bufSize = 1;  // small buffers: 19 x 64 KiB and 1 MiB
        ui = &plat::UseScriptedUi();
        plat::MarkUiThread();
        settings().mainWindow = window_.Create(
            [this](unsigned msg, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
                messages.push_back({msg, w});
                if (msg == WM_RUN_FINISHED) finished_ = true;
                return msg == WM_LOG_QUEUED ? OnLogQueued(w, l) : 0;
            });
        SetShellCommandRunner([this](const std::string& line) -> int {
            {
                std::lock_guard<std::mutex> lock(commandMutex_);
                commands_.push_back(line);
            }
            if (line.rfind("start ", 0) == 0) return 0;  // no editor is started
            if (Intercept) {
                if (std::optional<int> code = Intercept(line)) return *code;
            }
            return plat::RunCommand(line);
        });
        g_logFolder = "C:\\Logs";
        g_recycleFolder = g_logFolder + "\\TarvenholmRecycleFolder";
        g_resumeFile = g_recycleFolder + "\\THResumeFile.txt";
        StartLogSession(settings(), *g_pLog);
        plat::PumpMessages();
    }

    void TearDown() override {
        if (runner_.joinable()) runner_.join();
        SetShellCommandRunner(nullptr);
        plat::SetNoticeHook(nullptr);
        plat::testclock::Disable();
    }

    RunSettings& settings() { return *g_pSettings; }

    // Runs one pass on a thread of its own while this thread delivers the
    // posted messages, until the pass has posted WM_RUN_FINISHED; returns
    // the pass's result.
    int RunPass(bool prunePass) {
        finished_ = false;
        int result = 0;
        runner_ = std::thread([&result, prunePass] {
            result = prunePass ? PrunePassThread(&g_pSettings) : ComparePassThread(&g_pSettings);
        });
        plat::RunMessageLoopUntil([this] { return finished_; });
        runner_.join();
        while (plat::PumpMessages() > 0) {
        }
        return result;
    }
    int RunCompare() { return RunPass(false); }
    int RunPrune() { return RunPass(true); }

    // Both locations on drive C, in folder mode.
    void UseFolders(const std::string& original, const std::string& copy) {
        settings().original = original;
        settings().copy = copy;
        settings().modeOrg = MODE_FOLDER;
        settings().modeCopy = MODE_FOLDER;
    }

    // Linux paths and files of Windows paths on drive C.
    std::string Linux(const std::string& windowsPath) const { return *plat::ToLinuxPath(windowsPath); }
    void Write(const std::string& windowsPath, const std::string& bytes) const {
        thtest::WriteFile(Linux(windowsPath), bytes);
    }
    std::string Read(const std::string& windowsPath) const { return thtest::ReadFile(Linux(windowsPath)); }
    bool Exists(const std::string& windowsPath) const { return thtest::Exists(Linux(windowsPath)); }

    // Every log file of C:\Logs, in the order of their names.
    std::string LogText() const {
        std::vector<std::string> files;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(drives.OnC("Logs"), ec))
            if (e.path().extension() == ".thl") files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        std::string text;
        for (const auto& f : files) text += thtest::ReadFile(f);
        return text;
    }

    std::vector<std::string> Commands() {
        std::lock_guard<std::mutex> lock(commandMutex_);
        return commands_;
    }
    // The recorded command lines that contain a text.
    std::vector<std::string> CommandsWith(const std::string& part) {
        std::vector<std::string> out;
        for (const auto& line : Commands())
            if (line.find(part) != std::string::npos) out.push_back(line);
        return out;
    }
    int Posted(unsigned msg) const {
        return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                               [msg](const PostedMessage& m) { return m.msg == msg; }));
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : ui->Boxes()) texts.push_back(box.text);
        return texts;
    }
    bool BoxShown(const std::string& part) const {
        for (const auto& text : BoxTexts())
            if (text.find(part) != std::string::npos) return true;
        return false;
    }

    thtest::TempDrives drives;
    plat::ScriptedUi* ui = nullptr;
    std::vector<PostedMessage> messages;
    // Answers a command line instead of the interpreter when it gives a code
    // (called on the run thread).
    std::function<std::optional<int>(const std::string& line)> Intercept;

private:
    thtest::ZoneGuard zone_;
    // Last, so that it goes first: nothing reaches the handler of a stage that is gone.
    thtest::StageWindow window_;
    bool finished_ = false;
    std::thread runner_;
    std::mutex commandMutex_;
    std::vector<std::string> commands_;
};

}  // namespace enginetest
