// The transfer progress monitor on the test clock: the local file measured
// through the file system every 30 seconds, the remote one by a listing of
// the real server, the end within 5 MiB, on the end signal and on a stop,
// the jobs it does not watch, and the size read back from a listing.
#include <filesystem>
#include <thread>

#include "engine/engine_fixture.h"
#include "ftp/progress_monitor.h"
#include "support/ftp_server.h"

namespace enginetest {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMiB = 1024 * 1024;

class ProgressMonitor : public EngineStage {
protected:
    void SetUp() override {
        EngineStage::SetUp();
        StopFlag = 0;
        ShutdownFlag = 0;
        g_ppSettings = &g_pSettings;
        g_workFiles.ftpProg = "C:\\Logs\\tarvenholm_file_ftp_prog.txt";
        g_workFiles.ftpProgOut = "C:\\Logs\\tarvenholm_file_ftp_prog_out.txt";
        g_workFiles.ftpProgOutFtp = "C:\\Logs\\tarvenholm_file_ftp_prog_out_ftp.txt";
        settings().progressValues[0] = 0;
        job.settings = &settings();
        job.direction = 1;
        job.size = 20 * kMiB;
        job.site = "127.0.0.1:1";
        job.remoteFolder = "./";
        job.localFolder = "C:\\Data";
        job.fileName = "big.bin";
        fs::create_directories(drives.OnC("Data"));
        start_ = plat::SteadyMs();
    }
    void TearDown() override {
        plat::testclock::SetSleepHook(nullptr);
        while (plat::PumpMessages() > 0) {
        }
        StopFlag = 0;
        ShutdownFlag = 0;
        g_ppSettings = nullptr;
        EngineStage::TearDown();
    }

    // Runs the monitor to its end on a thread of its own, calling step with
    // the number of 30-second periods passed at every wait of its thread;
    // the percentages it posted.
    std::vector<int> Watch(std::function<void(std::int64_t periods)> step) {
        std::vector<int> posted;
        plat::testclock::SetSleepHook([this, step](std::int64_t) {
            const std::int64_t periods = (plat::SteadyMs() - start_) / 30000;
            if (step) step(periods);
        });
        messages.clear();
        std::atomic<ProgressJob*> cell{&job};
        std::thread monitor(ProgressMonitorThread, &cell);
        monitor.join();
        plat::testclock::SetSleepHook(nullptr);
        // What each post showed is the value at its time: the monitor posts
        // only changes, so the final value and the count tell the story.
        while (plat::PumpMessages() > 0) {
        }
        for (const auto& m : messages)
            if (m.msg == WM_PROGRESS_CHANGED) posted.push_back(settings().progressValues[0].load());
        return posted;
    }

    void Grow(const std::string& linuxPath, std::int64_t size) {
        if (!thtest::Exists(linuxPath)) thtest::WriteFile(linuxPath, "");
        fs::resize_file(linuxPath, static_cast<std::uintmax_t>(size));
    }

    ProgressJob job;
    std::int64_t start_ = 0;
};

// A get: the file in the local folder measured every 30 seconds, a value
// equal to the last one not posted again, the end once less than 5 MiB is
// to come; no command runs for it.
TEST_F(ProgressMonitor, MeasuresTheLocalFileEveryThirtySecondsUntilLittleIsLeft) {
    std::vector<int> shown;
    const std::string file = drives.OnC("Data/big.bin");
    const std::size_t commandsBefore = Commands().size();
    const std::vector<int> posted = Watch([&](std::int64_t periods) {
        const std::int64_t sizes[] = {0, 4 * kMiB, 4 * kMiB, 16 * kMiB, 19 * kMiB};
        if (periods >= 1 && periods <= 4) Grow(file, sizes[periods]);
        const int now = settings().progressValues[0].load();
        if (shown.empty() || shown.back() != now) shown.push_back(now);
    });
    shown.push_back(settings().progressValues[0].load());
    EXPECT_EQ(shown, (std::vector<int>{0, 20, 80}));
    EXPECT_EQ(posted.size(), 2u);
    EXPECT_GE(plat::SteadyMs() - start_, 90000);
    EXPECT_LT(plat::SteadyMs() - start_, 120000);
    EXPECT_EQ(Commands().size(), commandsBefore);
}

// The end signal or a stop during a wait ends the monitor within one step
// of 100 ms, before any measure; a job it does not watch ends it at once.
TEST_F(ProgressMonitor, EndsOnTheEndSignalOrAStopAndWatchesOnlyLargeJobs) {
    for (std::atomic<int>* flag : {&ShutdownFlag, &StopFlag}) {
        *flag = 0;
        std::int64_t raisedAt = -1;
        Grow(drives.OnC("Data/big.bin"), 4 * kMiB);
        start_ = plat::SteadyMs();
        const std::vector<int> posted = Watch([&](std::int64_t) {
            if (raisedAt < 0 && plat::SteadyMs() - start_ >= 10000) {
                raisedAt = plat::SteadyMs();
                *flag = 1;
            }
        });
        EXPECT_TRUE(posted.empty());
        EXPECT_LE(plat::SteadyMs() - raisedAt, 100);
        *flag = 0;
    }
    ProgressJob small = job;
    small.size = kProgressThreshold - 1;
    ProgressJob unsettled = job;
    unsettled.settings = nullptr;
    ProgressJob noRun = job;
    for (ProgressJob* j : {&small, &unsettled, &noRun}) {
        if (j == &noRun) g_ppSettings = nullptr;
        std::atomic<ProgressJob*> cell{j};
        const std::int64_t before = plat::SteadyMs();
        std::thread monitor(ProgressMonitorThread, &cell);
        monitor.join();
        EXPECT_EQ(plat::SteadyMs(), before);
    }
}

// A put: the file on the site measured by a listing job of the monitor's
// own against the real server.
TEST_F(ProgressMonitor, MeasuresTheRemoteFileByAListingOfItsOwn) {
    thtest::FtpServer server;
    settings().usernameCopy = server.User();
    settings().passwordCopy = server.Password();
    job.direction = 0;
    job.site = server.Site();
    Grow(server.OnRoot("big.bin"), 3 * kMiB);
    std::vector<int> shown;
    Watch([&](std::int64_t periods) {
        if (periods >= 2) Grow(server.OnRoot("big.bin"), 18 * kMiB);
        const int now = settings().progressValues[0].load();
        if (shown.empty() || shown.back() != now) shown.push_back(now);
    });
    shown.push_back(settings().progressValues[0].load());
    EXPECT_EQ(shown, (std::vector<int>{0, 15, 90}));
    plat::PumpMessages();
    const std::string log = LogText();
    EXPECT_NE(log.find("FTP INFORMATION: SITE - " + server.Site() + ", CD - ./, LCD - C:\\Data, ACTION - dir "
                       "\"big.bin\""),
              std::string::npos);
    EXPECT_FALSE(Exists(g_workFiles.ftpProg));
}

// The size of the first line that holds the name, from its size columns.
TEST_F(ProgressMonitor, ReadsTheSizeOfTheFirstLineThatNamesTheFile) {
    Write(g_workFiles.ftpProgOut, " Directory of ~:web\r\n12/14/2026  08:00 AM         7,654,321 xbig.bin.old\r\n"
                                "12/14/2026  08:00 AM         1,234,567 big.bin\r\n"
                                "12/14/2026  08:00 AM    <DIR>          folder\r\n");
    struct {
        const char* name;
        std::int64_t size;
    } const cases[] = {{"big.bin", 7654321}, {"folder", 0}, {"missing", 0}, {"1,234,567 big.bin", 1234567}};
    for (const auto& c : cases)
        EXPECT_EQ(GetListedFileSize(&settings(), 1, "~:web", "", c.name, 0), c.size) << c.name;
    plat::DeleteFileAt(g_workFiles.ftpProgOut);
    EXPECT_EQ(GetListedFileSize(&settings(), 1, "~:web", "", "big.bin", 0), 0);
}

}  // namespace
}  // namespace enginetest
