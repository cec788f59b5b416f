/*
 * Tests the message-box helpers against a scripted UI. Covered are the error and action boxes with
 * their ABORT, RETRY and IGNORE answers, the ignoreAll and StopFlag they set, the cutting of long
 * texts, the folder-or-file question, the checked line copy with its report, the cancellable wait
 * on the test clock, and the status report. Each test pushes its answers into the fixture's ui
 * before the call that shows a box, then reads back the recorded boxes. Posted messages reach the
 * fixture's messages list only after plat::PumpMessages, so tests pump before counting them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/boxes.h"
#include "core/log_fixture.h"

namespace {

using logtest::LogStage;

using Boxes = LogStage;

// Fixed tail of every error box; the long-text test expects the cut text plus this tail to make
// exactly 2047 characters.
const std::string kErrorLines =
    "\n\nPress ABORT to END program.\nPress RETRY to IGNORE just THIS MESSAGE and CONTINUE program.\n"
    "Press IGNORE to CONTINUE program AND IGNORE ALL future messages.\n\nNOTE: ALL errors are LOGGED.";
// Fixed tail of every action box; the long-text test cuts the text to 1817 instead of 1861, so
// this tail is 44 characters longer than the error tail.
const std::string kActionLines =
    "\n\nPress ABORT to SKIP above ACTION and CONTINUE program.\nPress RETRY to ACCEPT above ACTION and "
    "CONTINUE program.\nPress IGNORE to ACCEPT above ACTION, CONTINUE program, AND IGNORE ALL future "
    "messages.\n\nNOTE: ALL errors are LOGGED.";

// Counts WM_PROGRESS_CHANGED among the messages delivered so far; call it after pumping.
int ProgressMessages(const std::vector<unsigned>& messages) {
    return static_cast<int>(std::count(messages.begin(), messages.end(), WM_PROGRESS_CHANGED));
}

// Answers are used in push order; E3 and A1 get no pushed answer, and the two recorded boxes show
// that ignoreAll answered them without a box.
TEST_F(Boxes, ErrorBoxAnswers) {
    RunSettings& s = *g_pSettings;
    ui->PushAnswer(plat::IDRETRY);
    EXPECT_EQ(ShowErrorBox(s, "E1"), 0);
    // Summing the two flags checks in one assertion that RETRY left both at zero.
    EXPECT_EQ(s.ignoreAll.load() + StopFlag.load(), 0);
    ui->PushAnswer(plat::IDIGNORE);
    EXPECT_EQ(ShowErrorBox(s, "E2"), 0);
    EXPECT_EQ(s.ignoreAll.load(), 1);
    EXPECT_EQ(ShowErrorBox(s, "E3"), 0);       // answered without a box
    EXPECT_EQ(ConfirmActionBox(s, "A1"), 0);   // accepted without a box
    const auto boxes = ui->Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "E1" + kErrorLines);
    EXPECT_EQ(boxes[0].buttons, plat::MbButtons::AbortRetryIgnore);
    // Exactly one progress message is expected from these four calls, the same count as in the
    // ABORT test.
    plat::PumpMessages();
    EXPECT_EQ(ProgressMessages(messages), 1);
}

// ABORT stops the run, and from then on no action is accepted: not by the
// ignoreAll that ABORT also set.
TEST_F(Boxes, AbortInTheErrorBoxSkipsLaterActions) {
    RunSettings& s = *g_pSettings;
    ui->PushAnswer(plat::IDABORT);
    // ABORT in an error box returns -1 and sets both StopFlag and ignoreAll, so the next error box
    // returns 0 without being shown.
    EXPECT_EQ(ShowErrorBox(s, "E"), -1);
    EXPECT_EQ(StopFlag.load(), 1);
    EXPECT_EQ(s.ignoreAll.load(), 1);
    EXPECT_EQ(ShowErrorBox(s, "E again"), 0);
    // The action is refused although ignoreAll is set, because the stop is set; no answer was
    // pushed and no box appears.
    EXPECT_EQ(ConfirmActionBox(s, "*PRUNE* REQUIRED NOW"), -1);
    EXPECT_EQ(ui->Boxes().size(), 1u);
    plat::PumpMessages();
    EXPECT_EQ(ProgressMessages(messages), 1);
}

TEST_F(Boxes, ActionBoxAnswers) {
    RunSettings& s = *g_pSettings;
    // ABORT in an action box only skips that action: it returns -1 but, unlike in the error box,
    // leaves StopFlag and ignoreAll at zero.
    ui->PushAnswer(plat::IDABORT);
    EXPECT_EQ(ConfirmActionBox(s, "A"), -1);
    EXPECT_EQ(StopFlag.load() + s.ignoreAll.load(), 0);
    ui->PushAnswer(plat::IDRETRY);
    EXPECT_EQ(ConfirmActionBox(s, "B"), 0);
    ui->PushAnswer(plat::IDIGNORE);
    EXPECT_EQ(ConfirmActionBox(s, "C"), 0);
    EXPECT_EQ(s.ignoreAll.load(), 1);
    EXPECT_EQ(ui->Boxes()[0].text, "A" + kActionLines);
}

// Long texts are cut so that the fixed lines follow in full.
TEST_F(Boxes, LongTextsAreCutToTheBox) {
    // 3000 characters are more than either box holds, so both texts are cut and the tails kept
    // whole.
    const std::string text(3000, 'e');
    ui->PushAnswer(plat::IDRETRY);
    EXPECT_EQ(ShowErrorBox(*g_pSettings, text), BOX_GO_ON);
    ui->PushAnswer(plat::IDRETRY);
    EXPECT_EQ(ConfirmActionBox(*g_pSettings, text), BOX_GO_ON);
    const auto boxes = ui->Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, text.substr(0, 1861) + kErrorLines);
    EXPECT_EQ(boxes[1].text, text.substr(0, 1817) + kActionLines);
    EXPECT_EQ(boxes[0].text.size(), 2047u);
    EXPECT_EQ(boxes[1].text.size(), 2047u);
}

TEST_F(Boxes, AskFolderOrFile) {
    // NO settles the mode to MODE_FILE; the second call finds it settled and shows nothing.
    std::atomic<int> mode{MODE_PROMPT};
    ui->PushAnswer(plat::IDNO);
    AskFolderOrFile(0, &mode, "");
    EXPECT_EQ(mode.load(), MODE_FILE);
    AskFolderOrFile(0, &mode, "");  // settled: not asked again
    mode = MODE_PROMPT;
    // ignoreAll does not skip this question, so a second box appears; no answer is pushed for it
    // and the test expects MODE_FOLDER.
    g_pSettings->ignoreAll = 1;     // does not answer this question
    AskFolderOrFile(1, &mode, "C:\\Data");
    EXPECT_EQ(mode.load(), MODE_FOLDER);
    const auto boxes = ui->Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    // With first argument 0 the box speaks of the copy and shows no path; with 1 it speaks of the
    // original and shows the given path.
    EXPECT_EQ(boxes[0].text,
              "*COPY*\n\nARE:\n\nYOU BROWSING FOR\n\na FOLDER?\n\nIf FOLDER, Click YES.\nIf FILE, Click NO.");
    EXPECT_EQ(boxes[1].text,
              "*ORIGINAL*\n\nIS:\n\nC:\\Data\n\na FOLDER?\n\nIf FOLDER, Click YES.\nIf FILE, Click NO.");
    EXPECT_EQ(boxes[1].buttons, plat::MbButtons::YesNo);
}

TEST_F(Boxes, CopyLineChecked) {
    StartLog();
    std::string dest = "old";
    // 8134 characters are copied; 8135 are refused, dest keeps its previous value, and the report
    // repeats the whole text and its length.
    const std::string fits(8134, 'a');
    EXPECT_EQ(CopyLineChecked(*g_pSettings, dest, fits), 0);
    EXPECT_EQ(dest, fits);
    const std::string tooLong(8135, 'b');
    EXPECT_EQ(CopyLineChecked(*g_pSettings, dest, tooLong), -1);
    EXPECT_EQ(dest, fits);
    const std::string report = "Length ERROR!: " + tooLong + " = 8135";
    EXPECT_EQ(g_pSettings->StatusLine(1), report);
    EXPECT_EQ(g_reportText, report);
    ASSERT_EQ(ui->Boxes().size(), 1u);
    EXPECT_EQ(ui->Boxes()[0].text, report);
    plat::PumpMessages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), WM_STATUS_CHANGED), messages.end());
    // The refused text appears in the log file after a tab, read back through its Linux path.
    EXPECT_NE(thtest::ReadFile(Linux(g_pLog->currentPath)).find("\tLength ERROR!: bbbb"), std::string::npos);
}

// The waits on the test clock: the whole time runs out, or a flag ends the
// wait within one step of 100 ms.
TEST_F(Boxes, WaitWithCancel) {
    // The test clock advances through sleeps; (0, 30) waits just over 30 000 ms and (1, 0) over 60
    // 000 ms, and the upper bound allows 1100 ms past the 30 s.
    const std::int64_t startMs = plat::SteadyMs();
    EXPECT_EQ(WaitWithCancel(0, 30, 0), 0);
    const std::int64_t waited = plat::SteadyMs() - startMs;
    EXPECT_GT(waited, 30000);
    EXPECT_LE(waited, 31100);

    struct Case {
        int honour;
        bool raiseStop;
        int expected;
    };
    // StopFlag ends the wait with 1; ShutdownFlag does so only when honour is 1; otherwise the
    // whole minute runs and 0 is returned.
    for (const Case& c : {Case{0, true, 1}, Case{1, false, 1}, Case{0, false, 0}}) {
        StopFlag = 0;
        ShutdownFlag = 0;
        const std::int64_t from = plat::SteadyMs();
        std::int64_t raisedAt = -1;
        // Called on each sleep step; it raises the chosen flag once, 5 s into the wait, and
        // records the time so the reaction can be checked against the 100 ms step.
        plat::testclock::SetSleepHook([&](std::int64_t) {
            if (raisedAt < 0 && plat::SteadyMs() - from >= 5000) {
                raisedAt = plat::SteadyMs();
                (c.raiseStop ? StopFlag : ShutdownFlag) = 1;
            }
        });
        EXPECT_EQ(WaitWithCancel(1, 0, c.honour), c.expected);
        // The hook captures locals of this iteration by reference, so it is removed before they go
        // out of scope.
        plat::testclock::SetSleepHook(nullptr);
        if (c.expected == 1)
            EXPECT_LE(plat::SteadyMs() - raisedAt, 100);
        else
            EXPECT_GT(plat::SteadyMs() - from, 60000);  // ShutdownFlag is not honoured
    }
    // The flags are global, so they are reset for the tests that follow.
    StopFlag = 0;
    ShutdownFlag = 0;
}

// The report pattern: status line 1, the log, WM_STATUS_CHANGED.
TEST_F(Boxes, ReportStatus) {
    StartLog();
    ReportStatus(*g_pSettings, "INFORMATION: DONE");
    EXPECT_EQ(g_pSettings->StatusLine(1), "INFORMATION: DONE");
    plat::PumpMessages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), WM_STATUS_CHANGED), messages.end());
    // Each log line carries a 20-character prefix before its text, which substr(20) skips.
    EXPECT_EQ(LogLines(1).back().substr(20), "INFORMATION: DONE");
}

}  // namespace
