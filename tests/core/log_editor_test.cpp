#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/boxes.h"
#include "core/log_ring.h"
#include "core/log_editor.h"
#include "core/log_fixture.h"
#include "platform/os/process.h"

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
    // Still in the ring when the append begins: written ahead of the listing.
    PostLogMessage("queued before");
    thtest::WriteFile(drives.OnC("Logs/tarvenholm_file_list.txt"), "LISTING 1\r\nLISTING 2\r\n");
    g_loggingPaused = 1;  // the recycle folder had failed
    ClearCommands();
    // The editor of this log runs until 5 s into the append; a line arrives
    // at 2 s, while the log is closed.
    std::string logName;
    FileNamePart(g_pLog->currentPath, logName);
    const int editor = plat::StartProgram({"/bin/sleep", "1000"}, "bearlita.exe",
                                          {"Command Window - Tarvenholm", "bearlita.exe", logName});
    ASSERT_GT(editor, 0);
    std::atomic<bool> posted{false}, ended{false};
    plat::testclock::SetSleepHook([&](std::int64_t nowMs) {
        if (nowMs >= (kStart + 2) * 1000 && !posted.exchange(true)) PostLogMessage("during the wait");
        if (nowMs >= (kStart + 5) * 1000 && !ended.exchange(true)) {
            plat::EndStartedPrograms("bearlita.exe", logName, true);
            plat::WaitForStartedProgram(editor);
        }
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

    // The first wait ended with the editor, the second with the command.
    EXPECT_GE(plat::Time64(), kStart + 5);
    EXPECT_LT(plat::Time64(), kStart + 7);
    const auto lines = LogLines(1);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[2], Stamp(kStart) + "\tbefore");
    EXPECT_EQ(lines[3], Stamp(kStart) + "\tqueued before");
    EXPECT_EQ(lines[4], "LISTING 1");
    EXPECT_EQ(lines[5], "LISTING 2");
    EXPECT_EQ(lines[6], Stamp(kStart + 2) + "\tduring the wait");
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

// Without an editor of the log the append is made at once; an editor that
// never ends (one the close commands do not name) holds the append for the
// 30 s of the first wait only.
TEST_F(LogEditor, AppendWaitsAreBoundedByTheirLength) {
    StartLog();
    thtest::WriteFile(drives.OnC("Logs/list.txt"), "L\r\n");
    AppendFileToLog("C:\\Logs\\list.txt");
    EXPECT_LT(plat::Time64(), kStart + 1);
    EXPECT_EQ(LogLines(1).back(), "L");

    std::string logName;
    FileNamePart(g_pLog->currentPath, logName);
    const int editor = plat::StartProgram({"/bin/sleep", "1000"}, "myeditor", {"myeditor", logName});
    ASSERT_GT(editor, 0);
    const std::int64_t before = plat::Time64();
    AppendFileToLog("C:\\Logs\\list.txt");
    EXPECT_GE(plat::Time64(), before + 30);
    EXPECT_LT(plat::Time64(), before + 32);
    plat::EndStartedPrograms("myeditor", "", true);
    plat::WaitForStartedProgram(editor);
    EXPECT_EQ(LogLines(1).back(), "L");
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
