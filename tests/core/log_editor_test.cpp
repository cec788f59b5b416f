#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/boxes.h"
#include "core/log_ring.h"
#include "core/log_editor.h"
#include "core/log_fixture.h"

namespace {

using logtest::kStart;
using logtest::LogStage;
using logtest::Stamp;

using LogEditor = LogStage;

std::string CloseOne(int index, const std::string& editor) {
    char name[96];
    std::snprintf(name, sizeof name, "TarvenholmLog_2021-03-05_090703_%04d.thl", index);
    return std::string("start /MIN /B /I \"Close TH Log\" taskkill.exe /F /FI \"WINDOWTITLE eq ") + name +
           "*\" /IM \"" + editor + "\"";
}

std::string CloseAll(const std::string& editor) {
    return "start /MIN /B /I \"Close TH Log\" taskkill.exe /IM \"" + editor + "\"";
}

TEST(FileNamePartTest, LastPartOrWholePath) {
    std::string part;
    EXPECT_EQ(FileNamePart("C:\\Logs\\a.thl", part), 0);
    EXPECT_EQ(part, "a.thl");
    EXPECT_EQ(FileNamePart("bearlita.exe", part), 1);
    EXPECT_EQ(part, "bearlita.exe");
    EXPECT_EQ(FileNamePart("C:\\Logs\\", part), 0);
    EXPECT_EQ(part, "");
}

TEST_F(LogEditor, CloseOldLogWindowsTable) {
    StartLog();
    struct Case {
        int editor;
        const char* custom;
        int logOpen;
        int fileIndex;
        int all;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {EDITOR_BEARLITA, "", 1, 4, 0, {CloseOne(3, "bearlita.exe")}},  // rotation 3 -> 4
        {EDITOR_BEARLITA, "", 2, 4, 0, {CloseOne(2, "bearlita.exe")}},
        {EDITOR_NOTEPAD, "", 1, 2, 0, {CloseOne(1, "notepad.exe")}},
        {EDITOR_CONTEXT, "", 1, 4, 0, {CloseAll("context.exe")}},
        {EDITOR_BEARLITA, "", 0, 4, 0, {}},
        {EDITOR_BEARLITA, "", -1, 4, 1, {}},
        {EDITOR_BEARLITA, "", 3, 2, 0, {}},  // every file still fits
        {EDITOR_BEARLITA, "", 1, 4, 1, {CloseOne(3, "bearlita.exe"), CloseOne(4, "bearlita.exe")}},  // End button
        // A custom editor is closed by its own name, not as notepad.exe.
        {EDITOR_NOTEPAD, "C:\\Tools\\myedit.exe", 1, 3, 0, {CloseAll("myedit.exe")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.empty() ? "none" : c.expected[0]);
        g_pSettings->editorChoice = c.editor;
        g_pSettings->logEditorCustom = c.custom;
        g_pSettings->logOpen = c.logOpen;
        g_pLog->fileIndex = c.fileIndex;
        ClearCommands();
        CloseOldLogWindows(*g_pSettings, *g_pLog, c.all);
        EXPECT_EQ(Commands(), c.expected);
    }
}

TEST_F(LogEditor, OpenCommandsAndKeepOpenZero) {
    g_pSettings->logOpen = 0;
    StartLog();
    // No window for a new file with /log_open= 0 ...
    for (const auto& line : Commands()) EXPECT_NE(line.rfind("start ", 0), 0u) << line;
    // ... but the Last Log button still opens one, here in a custom editor.
    g_pLog->editorNumber = EDITOR_NOTEPAD;
    g_pLog->customEditor = "C:\\Tools\\myedit.exe";
    ClearCommands();
    OpenLogInEditor(*g_pLog);
    EXPECT_EQ(Commands(), std::vector<std::string>{"start \"Command Window - Tarvenholm\" \"C:\\Tools\\myedit.exe\" \"" +
                                                   g_pLog->currentPath + "\""});
    // A text that cannot stand in double quotes gives no command at all.
    EXPECT_EQ(EditorOpenCommand("a\"b", "C:\\x"), "");
}

// The list-only append on the run thread: the listing follows the last line
// written before it, the lines posted during the append follow the listing,
// pruning stays off when it was off, and the waits take 90 s of the clock.
TEST_F(LogEditor, AppendFileToLog) {
    StartLog();
    LogMessage("before", 0, nullptr);
    thtest::WriteFile(drives.OnC("Logs/tarvenholm_file_list.txt"), "LISTING 1\r\nLISTING 2\r\n");
    g_loggingPaused = 1;  // the recycle folder had failed
    ClearCommands();
    std::atomic<bool> posted10{false}, posted60{false};
    plat::testclock::SetSleepHook([&](std::int64_t nowMs) {
        if (nowMs >= (kStart + 10) * 1000 && !posted10.exchange(true)) PostLogMessage("during wait 1");
        if (nowMs >= (kStart + 60) * 1000 && !posted60.exchange(true)) PostLogMessage("during wait 2");
    });
    std::atomic<bool> done{false};
    std::thread run([&] {
        AppendFileToLog("C:\\Logs\\tarvenholm_file_list.txt");
        done = true;
        plat::WakeMessageLoop();
    });
    plat::RunMessageLoopUntil([&] { return done.load(); });
    run.join();
    plat::testclock::SetSleepHook(nullptr);
    plat::PumpMessages();

    EXPECT_GE(plat::Time64(), kStart + 90);
    EXPECT_LT(plat::Time64(), kStart + 93);
    const auto lines = LogLines(1);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[2], Stamp(kStart) + "\tbefore");
    EXPECT_EQ(lines[3], "LISTING 1");
    EXPECT_EQ(lines[4], "LISTING 2");
    EXPECT_EQ(lines[5].substr(lines[5].find('\t') + 1), "during wait 1");
    EXPECT_EQ(lines[6].substr(lines[6].find('\t') + 1), "during wait 2");
    EXPECT_EQ(g_loggingPaused.load(), 1);
    EXPECT_EQ(g_pLog->disabled.load(), 0);
    EXPECT_EQ(g_pLog->lineCount, 5);  // the appended lines are not counted
    const std::string file = g_pLog->currentPath;
    EXPECT_EQ(Commands(),
              (std::vector<std::string>{CloseOne(1, "bearlita.exe"),
                                        "type \"C:\\Logs\\tarvenholm_file_list.txt\" >> \"" + file + "\"",
                                        "start \"Command Window - Tarvenholm\" \"bearlita.exe\" \"" + file + "\""}));
    // The next message continues the same file.
    LogMessage("after", 0, nullptr);
    EXPECT_EQ(LogLines(1).back(), Stamp(plat::Time64()) + "\tafter");
}

// A raised StopFlag only shortens the waits; the append is made all the same.
TEST_F(LogEditor, AppendWithStopFlagStillAppends) {
    StartLog();
    thtest::WriteFile(drives.OnC("Logs/list.txt"), "L\r\n");
    StopFlag = 1;
    AppendFileToLog("C:\\Logs\\list.txt");
    StopFlag = 0;
    EXPECT_LT(plat::Time64(), kStart + 2);
    EXPECT_EQ(LogLines(1).back(), "L");
}

// With logging off there is no log to append to: nothing is run, and the
// log stays off.
TEST_F(LogEditor, AppendWhileLoggingIsOff) {
    g_pSettings->logSize = 0;
    StartLog();
    ClearCommands();
    AppendFileToLog("C:\\Logs\\list.txt");
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(g_pLog->disabled.load(), 1);
}

}  // namespace
