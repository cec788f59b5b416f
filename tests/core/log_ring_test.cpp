#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/log_ring.h"
#include "core/log_fixture.h"

namespace {

using logtest::kStart;
using logtest::LogStage;
using logtest::Stamp;

using LogRingTest = LogStage;

// The texts of the log lines after the first `skip` lines, without stamps.
std::vector<std::string> Texts(const std::vector<std::string>& lines, std::size_t skip) {
    std::vector<std::string> texts;
    for (std::size_t i = skip; i < lines.size(); ++i) {
        const std::size_t tab = lines[i].find('\t');
        texts.push_back(tab == std::string::npos ? lines[i] : lines[i].substr(tab + 1));
    }
    return texts;
}

TEST_F(LogRingTest, EmptyTextsTakeNoSlot) {
    StartLog();
    LogRing& ring = g_pSettings->logRing;
    PostLogMessage("");
    PostLogText(nullptr);
    PostLogText("");
    EXPECT_EQ(ring.writeIndex, 0);
    EXPECT_EQ(plat::QueuedMessageCount(), 0u);
    PostLogText("one");
    EXPECT_EQ(ring.writeIndex, 1);
    plat::PumpMessages();
    EXPECT_EQ(Texts(LogLines(1), 2), std::vector<std::string>{"one"});
}

// PostLogText keeps the first 8002 characters, PostLogMessage the whole text.
TEST_F(LogRingTest, TextLimits) {
    g_pSettings->logWrap = 8000;
    StartLog();
    const std::string text(9000, 'x');
    PostLogText(text.c_str());
    PostLogMessage(text);
    plat::PumpMessages();
    const auto lines = LogLines(1);
    ASSERT_EQ(lines.size(), 2u + 2u + 2u);
    EXPECT_EQ(lines[2].size() - 20 + lines[3].size() - 1, 8002u);
    EXPECT_EQ(lines[4].size() - 20 + lines[5].size() - 1, 9000u);
}

// A text posted before the main window existed (the post is refused) still
// reaches the log, in its place, at the next notification.
TEST_F(LogRingTest, RefusedPostDoesNotPutTheReaderOutOfStep) {
    StartLog();
    const plat::WindowHandle window = g_pSettings->mainWindow;
    g_pSettings->mainWindow = 0;
    PostLogMessage("before the window");
    g_pSettings->mainWindow = window;
    PostLogMessage("first with the window");
    PostLogMessage("second");
    plat::PumpMessages();
    EXPECT_EQ(Texts(LogLines(1), 2),
              (std::vector<std::string>{"before the window", "first with the window", "second"}));
    EXPECT_EQ(g_pSettings->logRing.readIndex, 3);
}

// The line shows the moment it was posted, not the moment it was written.
TEST_F(LogRingTest, LineCarriesThePostingTime) {
    StartLog();
    plat::testclock::AdvanceMs(2000);
    PostLogMessage("posted");
    plat::testclock::AdvanceMs(86400 * 1000);
    plat::PumpMessages();
    EXPECT_EQ(LogLines(1).back(), Stamp(kStart + 2) + "\tposted");
}

// The user-interface thread that finds every slot waiting writes the
// waiting texts first: nothing is overwritten, and the ring wraps to slot 1.
TEST_F(LogRingTest, FullRingOnTheUserInterfaceThread) {
    StartLog();
    for (int i = 1; i <= 10001; ++i) PostLogMessage("t" + std::to_string(i));
    EXPECT_EQ(g_pSettings->logRing.writeIndex, 2);
    plat::PumpMessages();
    const auto texts = Texts(LogLines(1), 2);
    ASSERT_EQ(texts.size(), 10001u);
    for (int i = 1; i <= 10001; ++i) ASSERT_EQ(texts[i - 1], "t" + std::to_string(i));
}

// Two threads post at once, more texts than the ring holds: every text is
// written once, each thread's texts in their order.
TEST_F(LogRingTest, TwoThreadsPostingAtOnce) {
    StartLog();
    constexpr int kEach = 6000;
    std::atomic<int> finished{0};
    auto poster = [&](char name) {
        for (int i = 0; i < kEach; ++i) PostLogMessage(std::string(1, name) + std::to_string(i));
        ++finished;
        plat::WakeMessageLoop();
    };
    std::thread a(poster, 'A'), b(poster, 'B');
    plat::RunMessageLoopUntil([&] { return finished.load() == 2; });
    a.join();
    b.join();
    plat::PumpMessages();
    const auto texts = Texts(LogLines(1), 2);
    ASSERT_EQ(texts.size(), 2u * kEach);
    std::map<char, int> next{{'A', 0}, {'B', 0}};
    for (const std::string& t : texts) {
        ASSERT_EQ(std::stoi(t.substr(1)), next[t[0]]) << t;
        ++next[t[0]];
    }
    EXPECT_EQ(g_pSettings->logRing.writeIndex, 2 * kEach - 9999);
    EXPECT_EQ(g_pSettings->logRing.readIndex, g_pSettings->logRing.writeIndex);
}

// The reader writes the texts of the ring a batch at a time: the log files
// come out as they do when each text is written on its own, through
// rotations at the line limit, wrapped lines, and a disk that is full.
TEST_F(LogRingTest, TextsWrittenInBatchesGiveTheFilesOfTextsWrittenOneByOne) {
    g_pSettings->logSize = 40;
    g_pSettings->logWrap = 30;
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) texts.push_back("text " + std::to_string(i) + std::string(i % 70, 'x'));
    // All log files and the boxes shown, after the texts went one way.
    const auto written = [&](bool batched, bool diskFull) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(drives.OnC("Logs"), ec))
            if (e.path().extension() == ".thl") std::filesystem::remove(e.path());
        ui->ClearRecord();
        StartLog();
        if (diskFull) plat::testing::SimulateDiskFull("C:\\Logs", 0);
        for (const std::string& text : texts) {
            if (batched)
                PostLogMessage(text);
            else
                LogMessage(text, 0, nullptr);
        }
        plat::PumpMessages();
        plat::testing::SimulateDiskFull("", 0);
        std::vector<std::string> out;
        std::vector<std::string> names = LogFiles();
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) out.push_back(thtest::ReadFile(drives.OnC("Logs/" + name)));
        for (const auto& box : ui->Boxes()) out.push_back("box: " + box.text);
        return out;
    };
    for (const bool diskFull : {false, true}) {
        const auto oneByOne = written(false, diskFull);
        EXPECT_EQ(written(true, diskFull), oneByOne) << diskFull;
        EXPECT_GT(oneByOne.size(), diskFull ? 1u : 5u) << diskFull;
    }
}

// The lines still in the ring when the program ends are written before the
// log file closes.
TEST_F(LogRingTest, LastLinesAreWrittenAtTheEnd) {
    StartLog();
    PostLogMessage("last 1");
    PostLogMessage("last 2");
    CloseLogSession(*g_pLog);
    EXPECT_FALSE(g_pLog->logFile);
    EXPECT_EQ(Texts(LogLines(1), 2), (std::vector<std::string>{"last 1", "last 2"}));
}

}  // namespace
