#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/log_editor.h"
#include "core/log_fixture.h"
#include "platform/os/file.h"

namespace {

using logtest::kStart;
using logtest::LogStage;
using logtest::Stamp;

const char* const kFile1 = "C:\\Logs\\TarvenholmLog_2021-03-05_090703_0001.thl";
const char* const kFile2 = "C:\\Logs\\TarvenholmLog_2021-03-05_090703_0002.thl";
const std::string kCreated = "*TH RECYCLE DIRECTORY* WAS *CREATED* SUCCESSFULLY FOR NEW TARVENHOLM SESSION";

using LogWriter = LogStage;

TEST_F(LogWriter, FirstFileNameOpeningLineAndEditor) {
    StartLog();
    EXPECT_EQ(g_pLog->currentPath, kFile1);
    const std::string t = Stamp(kStart);
    EXPECT_EQ(thtest::ReadFile(Linux(kFile1)),
              t + "\tJUST OPENED NEW LOG FILE for 2.0.0.17 : " + kFile1 + "\r\n" + t + "\t" + kCreated + "\r\n");
    EXPECT_TRUE(thtest::Exists(drives.OnC("Logs/TarvenholmRecycleFolder")));
    // The new file is shown in the default editor, after its first lines.
    ASSERT_EQ(Commands().size(), 2u);
    EXPECT_EQ(Commands()[1],
              std::string("start \"Command Window - Tarvenholm\" \"bearlita.exe\" \"") + kFile1 + "\"");
}

// Line limit 3: the message that finds more than 3 lines first closes file 1
// with its notice (stamped with that message's time), file 2 begins with
// its opening line and then holds the message (with the opening line's time).
TEST_F(LogWriter, RotationAtTheLineLimitWithBothNotices) {
    g_pSettings->logSize = 3;
    StartLog();  // file 1: opening line, recycle line
    LogMessage("m1", 0, nullptr);
    LogMessage("m2", 0, nullptr);
    ClearCommands();
    plat::testclock::AdvanceMs(5000);
    const std::int64_t posted = kStart + 2;
    LogMessageAt("m3", 0, posted);

    const auto file1 = LogLines(1);
    ASSERT_EQ(file1.size(), 5u);
    EXPECT_EQ(file1[3], Stamp(kStart) + "\tm2");
    EXPECT_EQ(file1[4], Stamp(posted) +
                            "\tEND OF THIS LOGFILE for 2.0.0.17 : Number of Log Lines = 4 exceeded Limit of 3 - "
                            "Continuing Logging in Logfile: " +
                            kFile2);
    const std::string now = Stamp(kStart + 5);
    EXPECT_EQ(LogLines(2), (std::vector<std::string>{
                               now + "\tJUST OPENED NEW LOG FILE for 2.0.0.17 : " + kFile2, now + "\tm3"}));
    EXPECT_EQ(g_pLog->lineCount, 2);
    // With one file kept open the window of file 1 closes, file 2 is shown.
    EXPECT_EQ(Commands(),
              (std::vector<std::string>{
                  "start /MIN /B /I \"Close TH Log\" taskkill.exe /F /FI \"WINDOWTITLE eq "
                  "TarvenholmLog_2021-03-05_090703_0001.thl*\" /IM \"bearlita.exe\"",
                  std::string("start \"Command Window - Tarvenholm\" \"bearlita.exe\" \"") + kFile2 + "\""}));
}

// Every width gives lines no longer than the width, no empty continuation
// line, and the text once and in order; widths up to the prefix give a
// first line of the cut prefix alone.
TEST_F(LogWriter, WrappingForEveryWidth) {
    StartLog();
    std::string text;
    for (int i = 0; i < 5000; ++i) text += static_cast<char>('a' + i % 26);
    struct Case {
        int width;
        std::size_t length;
        std::size_t lines;
        int prune;
    };
    const Case cases[] = {
        {1024, 5000, 5, 0},  // 20 + 1004, three of 1 + 1023, 1 + 927
        {1024, 1004, 1, 0},  // fills the first line exactly: no empty line after it
        {1024, 2027, 2, 0},  // fills the second line exactly
        {1024, 3, 1, 0},
        {60, 100, 3, 1},     // the prune prefix is 36 characters: 24 + 59 + 17
        {20, 5, 2, 0},       // the prefix alone fills the width
        {10, 18, 3, 0},      // narrower than the prefix
        {2, 4, 5, 1},        // one character per continuation line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        g_pSettings->prunePass = c.prune;
        g_pLog->lineWidth = c.width;
        const std::size_t before = LogLines(1).size();
        const std::string message = text.substr(0, c.length);
        ASSERT_EQ(LogMessage(message, 0, nullptr), 0);
        auto lines = LogLines(1);
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
        ASSERT_EQ(lines.size(), c.lines);
        std::string prefix = Stamp(kStart) + "\t" + (c.prune ? "PRUNE CHECKING: " : "");
        std::string joined;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_LE(lines[i].size(), static_cast<std::size_t>(c.width));
            if (i == 0) {
                const std::size_t cut = std::min(prefix.size(), lines[0].size());
                EXPECT_EQ(lines[0].substr(0, cut), prefix.substr(0, cut));
                joined += lines[0].substr(cut);
            } else {
                ASSERT_GE(lines[i].size(), 2u);
                EXPECT_EQ(lines[i][0], '\t');
                joined += lines[i].substr(1);
            }
        }
        EXPECT_EQ(joined, message);
    }
    g_pSettings->prunePass = 0;
}

TEST_F(LogWriter, PruneCheckingPrefixOnTheFirstLineOnly) {
    g_pSettings->logWrap = 40;
    StartLog();
    g_pSettings->prunePass = 1;
    LogMessage("0123456789012345678901234567890", 0, nullptr);
    const auto lines = LogLines(1);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], Stamp(kStart) + "\tPRUNE CHECKING: 0123");
    EXPECT_EQ(lines.back(), "\t456789012345678901234567890");
}

// Widths of 1 and below (but 0) and negative line limits cannot be kept;
// they fall back to the defaults, so no loop and no file per line.
TEST_F(LogWriter, UnusableWidthAndLimitFallBack) {
    g_pSettings->logWrap = 1;
    g_pSettings->logSize = -5;
    StartLog();
    EXPECT_EQ(g_pLog->lineWidth, 1024);
    EXPECT_EQ(g_pLog->lineLimit, 100000);
    LogMessage("after", 0, nullptr);
    EXPECT_EQ(LogFiles().size(), 1u);
    EXPECT_EQ(LogLines(1).back(), Stamp(kStart) + "\tafter");
    g_pSettings->logWrap = -3;
    StartLog();
    EXPECT_EQ(g_pLog->lineWidth, 1024);
}

// A run started in the same second as another leaves the other's file as it
// is and takes the next free index.
TEST_F(LogWriter, SameSecondTakesTheNextFreeIndex) {
    thtest::WriteFile(Linux(kFile1), "other run\r\n");
    StartLog();
    EXPECT_EQ(thtest::ReadFile(Linux(kFile1)), "other run\r\n");
    EXPECT_EQ(g_pLog->currentPath, kFile2);
    EXPECT_EQ(LogLines(2).size(), 2u);
}

// No log folder, width 0 or line limit 0: no log file at all, and neither a
// progress notification nor the end of an append turns the log on.
TEST_F(LogWriter, LoggingKeptOff) {
    struct Case {
        const char* folder;
        int width;
        int limit;
    };
    // Without a log folder the recycle folder lies below the current folder.
    const auto oldFolder = std::filesystem::current_path();
    std::filesystem::current_path(drives.C());
    for (const Case& c : {Case{"", 1024, 100000}, Case{"C:\\Logs", 0, 100000}, Case{"C:\\Logs", 1024, 0}}) {
        SCOPED_TRACE(c.folder);
        g_logFolder = c.folder;
        g_recycleFolder = g_logFolder + "\\TarvenholmRecycleFolder";
        g_pSettings->logWrap = c.width;
        g_pSettings->logSize = c.limit;
        StartLog();
        g_loggingPaused = 0;
        ApplyLoggingPaused(*g_pLog);
        EXPECT_EQ(g_pLog->disabled.load(), 1);
        ResumeLoggingAndOpenLog(*g_pLog);
        EXPECT_EQ(g_pLog->disabled.load(), 1);
        LogMessage("dropped", 0, nullptr);
        EXPECT_TRUE(LogFiles().empty());
        EXPECT_EQ(g_pLog->currentPath, "");
    }
    std::filesystem::current_path(oldFolder);
}

// A box that the writer asks for is shown once the write has returned;
// after ten failures in a row nothing more is written until logging is
// turned on again.
class WatchingUi : public plat::ScriptedUi {
public:
    int MessageBox(const std::string& text, plat::MbButtons buttons, const std::string& caption) override {
        insideWriter.push_back(LogWriterScope::Active());
        return ScriptedUi::MessageBox(text, buttons, caption);
    }
    std::vector<bool> insideWriter;
};

TEST_F(LogWriter, GiveUpAfterTenFailuresWithOneBoxAfterTheWrite) {
    StartLog();
    auto owned = std::make_unique<WatchingUi>();
    WatchingUi& watching = *owned;
    plat::SetUi(std::move(owned));
    const auto before = LogLines(1);
    plat::testing::SimulateDiskFull("C:\\Logs", 0);
    EXPECT_EQ(LogMessage("lost", 0, nullptr), -6);
    LogMessage("also lost", 0, nullptr);
    const auto boxes = watching.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("ERROR: There is a problem logging the processing: ERROR WRITING LOGFILE: ", 0), 0u);
    EXPECT_NE(boxes[0].text.find("\nDisabling Logging until run completes."), std::string::npos);
    EXPECT_EQ(watching.insideWriter, std::vector<bool>{false});
    EXPECT_EQ(g_pLog->disabled.load(), 1);
    plat::testing::SimulateDiskFull("", 0);
    EXPECT_EQ(LogLines(1), before);
    // The next progress notification turns logging on again.
    ApplyLoggingPaused(*g_pLog);
    LogMessage("back", 0, nullptr);
    EXPECT_EQ(LogLines(1).back(), Stamp(kStart) + "\tback");
}

// A box of the writer that cannot be shown (the box service fails) is
// told on standard error, once, since the log that it reports on has just
// given up.
class FailingUi : public plat::ScriptedUi {
public:
    int MessageBox(const std::string&, plat::MbButtons, const std::string&) override {
        throw std::runtime_error("the display is gone");
    }
};

TEST_F(LogWriter, ABoxThatCannotBeShownIsToldOnStandardError) {
    StartLog();
    plat::SetUi(std::make_unique<FailingUi>());
    plat::testing::SimulateDiskFull("C:\\Logs", 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(LogMessage("lost", 0, nullptr), -6);
    LogMessage("also lost", 0, nullptr);
    const std::string told = ::testing::internal::GetCapturedStderr();
    plat::testing::SimulateDiskFull("", 0);
    const std::string head = "TARVENHOLM: A MESSAGE COULD NOT BE SHOWN (the display is gone):\n";
    const std::string box = "ERROR: There is a problem logging the processing: ERROR WRITING LOGFILE: ";
    ASSERT_EQ(told.rfind(head + box, 0), 0u) << told;
    EXPECT_NE(told.find("\nDisabling Logging until run completes.\n"), std::string::npos) << told;
    EXPECT_EQ(told.find(head, head.size()), std::string::npos) << told;
}

// A notice of the platform (a name left out of a listing) is logged.
TEST_F(LogWriter, PlatformNoticesAreLogged) {
    StartLog();
    plat::PostNotice("NOTE: LEFT OUT");
    plat::PumpMessages();
    EXPECT_EQ(LogLines(1).back(), Stamp(kStart) + "\tNOTE: LEFT OUT");
}

}  // namespace
