// FTP transfer runs: the script byte for byte and for its owner only, the
// login of the pass's site, the commands of the actions, the refused line
// breaks, the transcript checks, the walk up a remote path, the pause after
// every run, the progress monitor of a large transfer and the get beside
// its target. The client answers from canned transcripts here; the
// end-to-end tests run the real one.
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "engine/engine_fixture.h"
#include "ftp/ftp_transfer.h"
#include "ftp/progress_monitor.h"
#include "platform/os/file.h"
#include "platform/ui/messages.h"
#include "support/ftp_server.h"

namespace enginetest {
namespace {

unsigned ModeOf(const std::string& linuxPath) {
    struct stat st{};
    return stat(linuxPath.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// A transcript of the client: logged in, binary mode, then the body.
std::string Transcript(const std::string& body, bool binary = true) {
    return "ftp> open 127.0.0.1:2121\r\nConnected to 127.0.0.1.\r\nftp> user\r\n230 User logged in.\r\n"
           "ftp> binary\r\n" +
           std::string(binary ? "200 Type set to I.\r\n" : "Not connected.\r\n") + body + "ftp> close\r\n";
}

struct ClientRun {
    std::string line;
    std::string script;
    unsigned scriptMode = 0;
    unsigned transcriptMode = 0;
};

class FtpTransfer : public EngineStage {
protected:
    void SetUp() override {
        EngineStage::SetUp();
        ui->SetDefaultAnswer(plat::IDRETRY);
        StopFlag = 0;
        ShutdownFlag = 0;
        settings().prunePass = 0;
        settings().usernameOrg = "org-user";
        settings().passwordOrg = "org secret";
        settings().usernameCopy = "copy-user";
        settings().passwordCopy = "copy secret";
        Write("C:\\Data\\keep.txt", "k");
        Intercept = [this](const std::string& line) -> std::optional<int> {
            if (line.rfind("ftp -n -s:\"", 0) != 0) return std::nullopt;
            const std::size_t a = line.find('"') + 1, b = line.find('"', a);
            const std::size_t c = line.find('"', b + 1) + 1, d = line.find('"', c);
            const std::string script = line.substr(a, b - a), transcript = line.substr(c, d - c);
            ClientRun run;
            run.line = line;
            run.script = thtest::ReadFile(Linux(script));
            run.scriptMode = ModeOf(Linux(script));
            run.transcriptMode = ModeOf(Linux(transcript));
            runs.push_back(run);
            if (OnRun) OnRun(run);
            if (status == 0) thtest::WriteFile(Linux(transcript), answer ? answer(run.script) : std::string());
            return status;
        };
    }
    void TearDown() override {
        // Nothing posted to this test's window may reach the next test.
        while (plat::PumpMessages() > 0) {
        }
        StopFlag = 0;
        ShutdownFlag = 0;
        g_ppSettings = nullptr;
        plat::testclock::SetSleepHook(nullptr);
        EngineStage::TearDown();
    }

    FtpJob Job(int action, const std::string& object) {
        FtpJob job;
        job.settings = &settings();
        job.direction = 1;
        job.scriptFile = "C:\\Logs\\tarvenholm_file_ftp_batch.txt";
        job.outputFile = "C:\\Logs\\tarvenholm_file_ftp_batch_out.txt";
        job.site = "127.0.0.1:2121";
        job.remoteFolder = "./web";
        job.localFolder = "C:\\Data";
        job.action = action;
        job.object = object;
        job.resetFlags = 1;
        return job;
    }

    // The command line of the script: line 11 of it.
    static std::string Command(const std::string& script) {
        std::vector<std::string> lines;
        std::size_t i = 0;
        while (i <= script.size()) {
            std::size_t j = script.find('\n', i);
            if (j == std::string::npos) j = script.size();
            lines.push_back(script.substr(i, j - i));
            i = j + 1;
        }
        return lines.size() > 10 ? lines[10] : std::string();
    }

    std::vector<ClientRun> runs;
    std::function<std::string(const std::string& script)> answer;
    std::function<void(const ClientRun&)> OnRun;
    int status = 0;
};

// The script line by line as the client reads it, written for its owner
// only and gone when the run returns, also after a failed client; the
// transcript is its owner's too.
TEST_F(FtpTransfer, WritesTheScriptByteForByteForItsOwnerAndDeletesIt) {
    answer = [](const std::string&) { return Transcript("226 Transfer complete.\r\n"); };
    EXPECT_EQ(RunFtpTransfer(Job(FTP_TRANSFER, "a b.txt")), 0);
    FtpJob two = Job(FTP_DIR, "x y");
    two.action2 = FTP_DIR;
    two.object2 = "x y";
    EXPECT_EQ(RunFtpTransfer(two), 0);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].script,
              "open 127.0.0.1:2121\n\nuser org-user org secret\n\nbinary\n\ncd \"./web\"\n\nlcd \"C:\\Data\"\n\n"
              "get \"a b.txt\"\n\nclose \n\nbye\nbye\nbye\n\n");
    EXPECT_EQ(runs[1].script,
              "open 127.0.0.1:2121\n\nuser org-user org secret\n\nbinary\n\ncd \"./web\"\n\nlcd \"C:\\Data\"\n\n"
              "dir \"x y\"\n\ndir x y\n\nclose \n\nbye\nbye\nbye\n\n");
    EXPECT_EQ(runs[0].line, "ftp -n -s:\"C:\\Logs\\tarvenholm_file_ftp_batch.txt\" > "
                            "\"C:\\Logs\\tarvenholm_file_ftp_batch_out.txt\"");
    for (const ClientRun& run : runs) {
        EXPECT_EQ(run.scriptMode, 0600u);
        EXPECT_EQ(run.transcriptMode, 0600u);
    }
    EXPECT_FALSE(Exists("C:\\Logs\\tarvenholm_file_ftp_batch.txt"));

    // A client that fails: its status, the transcript not read, the script gone.
    status = 3;
    EXPECT_EQ(RunFtpTransfer(Job(FTP_DIR, "")), 3);
    EXPECT_FALSE(Exists("C:\\Logs\\tarvenholm_file_ftp_batch.txt"));
    EXPECT_EQ(Command(runs.back().script), "dir ");
    // Neither the name nor the password of the login reaches the log.
    EXPECT_EQ(LogText().find("org secret"), std::string::npos);
    EXPECT_EQ(LogText().find("org-user"), std::string::npos);
}

// The login of the location that is the site in this pass.
TEST_F(FtpTransfer, LogsInAsTheLocationThatIsTheSite) {
    answer = [](const std::string&) { return Transcript("226 Transfer complete.\r\n"); };
    struct {
        int prunePass, direction;
        const char* user;
    } const cases[] = {
        {0, 1, "user org-user org secret"},
        {0, 0, "user copy-user copy secret"},
        {1, 1, "user copy-user copy secret"},
        {1, 0, "user org-user org secret"},
    };
    for (const auto& c : cases) {
        settings().prunePass = c.prunePass;
        FtpJob job = Job(FTP_DIR, "");
        job.direction = c.direction;
        RunFtpTransfer(job);
        EXPECT_NE(runs.back().script.find(std::string("\n\n") + c.user + "\n\n"), std::string::npos) << c.user;
    }
}

// The command of each action; the removals and a transfer without a file
// run no client and are not done.
TEST_F(FtpTransfer, BuildsTheCommandOfEachActionAndNeverCallsNothingDone) {
    answer = [](const std::string&) { return Transcript("226 Transfer complete.\r\n"); };
    struct {
        int action, direction;
        const char* object;
        const char* command;
    } const run[] = {
        {FTP_DIR, 1, "", "dir "},
        {FTP_DIR, 1, "f.txt", "dir \"f.txt\""},
        {FTP_DIR_RECURSIVE, 1, "ignored", "dir -R "},
        {FTP_TRANSFER, 1, "f.txt", "get \"f.txt\""},
        {FTP_TRANSFER, 0, "f.txt", "put \"f.txt\""},
        {FTP_MAKE_FOLDER, 0, "new", "mkdir \"new\""},
    };
    for (const auto& c : run) {
        FtpJob job = Job(c.action, c.object);
        job.direction = c.direction;
        EXPECT_EQ(RunFtpTransfer(job), 0) << c.command;
        EXPECT_EQ(Command(runs.back().script), c.command);
    }
    const std::size_t before = runs.size();
    settings().progressValues[0] = 7;
    EXPECT_EQ(RunFtpTransfer(Job(FTP_TRANSFER, "")), -1);
    EXPECT_EQ(settings().progressValues[0].load(), 7);
    EXPECT_EQ(RunFtpTransfer(Job(FTP_REMOVE_FOLDER, "old")), -1);
    EXPECT_EQ(RunFtpTransfer(Job(FTP_DELETE_FILE, "old.txt")), -1);
    EXPECT_EQ(runs.size(), before);
    plat::PumpMessages();
    const std::string log = LogText();
    EXPECT_NE(log.find("*SKIPPING*: NOT SUPPORTED YET - rmdir \"old\""), std::string::npos);
    EXPECT_NE(log.find("*SKIPPING*: NOT SUPPORTED YET - delete \"old.txt\""), std::string::npos);
    EXPECT_NE(log.find("FTP INFORMATION: SITE - 127.0.0.1:2121, CD - ./web, LCD - C:\\Data, ACTION - get "
                       "\"f.txt\", ACTION OBJECT - f.txt, ACTION_2 - , ACTION_2 OBJECT - "),
              std::string::npos);
}

// A line break in the site, the login or a name would split a line of the
// script into two commands: the job is refused, nothing runs, and the
// report names no login.
TEST_F(FtpTransfer, RefusesALineBreakInAnyTextOfTheScript) {
    for (int field = 0; field < 6; ++field) {
        for (const char* lineBreak : {"\n", "\r"}) {
            FtpJob job = Job(FTP_TRANSFER, "f.txt");
            settings().passwordOrg = "org secret";
            const std::string bad = std::string("x") + lineBreak + "delete \"y\"";
            switch (field) {
                case 0: job.site = bad; break;
                case 1: settings().usernameOrg = bad; break;
                case 2: settings().passwordOrg = "org secret" + bad; break;
                case 3: job.remoteFolder = bad; break;
                case 4: job.localFolder = bad; break;
                case 5: job.object = bad; break;
            }
            EXPECT_EQ(RunFtpTransfer(job), -1) << field << (lineBreak[0] == 10 ? " LF" : " CR");
            settings().usernameOrg = "org-user";
        }
    }
    EXPECT_TRUE(runs.empty());
    plat::PumpMessages();
    EXPECT_NE(settings().StatusLine(1).find("A LINE BREAK"), std::string::npos);
    EXPECT_EQ(LogText().find("org secret"), std::string::npos);
}

// The checks in their order, on the replies and the client's messages only:
// a name in a listing or in an echoed command is never a result.
TEST_F(FtpTransfer, JudgesTheTranscriptByItsRepliesOnly) {
    const std::string entry = "-rw-r--r--   1 ftp      ftp             4 Dec 16 09:05 ";
    struct Case {
        const char* name;
        int action;
        std::string body;
        bool binary;
        int result;
        int created, exists;
        const char* box;  // a part of the error box, or nothing
    };
    const std::vector<Case> cases = {
        {"complete", FTP_TRANSFER, "226 Transfer complete.\r\n", true, 0, 0, 0, nullptr},
        {"remote missing first", FTP_TRANSFER, "550 File not found.\r\n226 Transfer complete.\r\n", true, -1, 0, 0,
         "WEB SITE DIRECTORY"},
        {"local missing", FTP_TRANSFER, "ftp: No such file or directory\r\n", true, -1, 0, 0, "LOCAL DIRECTORY"},
        {"not binary", FTP_TRANSFER, "226 Transfer complete.\r\n", false, -1, 0, 0, "*BINARY*"},
        {"made, not transferred", FTP_TRANSFER, "257 Directory successfully created.\r\n", true, -1, 1, 0, nullptr},
        {"names in a listing", FTP_DIR,
         "dir \r\n150 Opening data connection.\r\n" + entry + "File not found\r\n" + entry +
             "No such file or directory\r\n" + entry + "File exists\r\n" + entry +
             "Directory successfully created\r\n226 Transfer complete.\r\n",
         true, 0, 0, 0, nullptr},
        {"a name in the echo", FTP_TRANSFER,
         "ftp> get \"File not found\"\r\n150 Opening data connection.\r\n226 Transfer complete.\r\n", true, 0, 0, 0,
         nullptr},
        {"nothing said", FTP_DIR, "dir \r\n", true, -1, 0, 0, nullptr},
        {"created", FTP_MAKE_FOLDER, "257 Directory successfully created.\r\n", true, 0, 1, 0, nullptr},
        {"exists", FTP_MAKE_FOLDER, "550 File exists.\r\n", true, 0, 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui->ClearRecord();
        settings().SetStatusLine(1, "");
        answer = [&c](const std::string&) { return Transcript(c.body, c.binary); };
        EXPECT_EQ(RunFtpTransfer(Job(c.action, "./x")), c.result);
        EXPECT_EQ(g_remoteFolderCreated.load(), c.created);
        EXPECT_EQ(g_remoteFileExists.load(), c.exists);
        if (c.box) {
            ASSERT_EQ(ui->Boxes().size(), 1u);
            EXPECT_NE(ui->Boxes()[0].text.find(c.box), std::string::npos);
            EXPECT_NE(settings().StatusLine(1).find(c.box), std::string::npos);
        } else {
            EXPECT_TRUE(ui->Boxes().empty());
        }
    }
}

// A folder whose parents are missing: each level makes its parents first,
// then retries itself; the walk has as many levels as the path, stops on a
// stop request, and a folder that stays missing is never reported made or
// found.
TEST_F(FtpTransfer, MakesMissingParentsWalkingUpThePathAndNoFurther) {
    auto objectOf = [](const std::string& script) {
        const std::string command = Command(script);
        return command.substr(7, command.size() - 8);  // mkdir "X"
    };
    auto replies = [&](std::map<std::string, std::vector<std::string>> plan) {
        auto shared = std::make_shared<std::map<std::string, std::vector<std::string>>>(std::move(plan));
        answer = [shared, objectOf](const std::string& script) {
            auto& queue = (*shared)[objectOf(script)];
            std::string reply = queue.empty() ? "550 No such file or directory.\r\n" : queue.front();
            if (!queue.empty()) queue.erase(queue.begin());
            return Transcript(reply);
        };
    };
    auto order = [&] {
        std::vector<std::string> objects;
        for (const auto& run : runs) objects.push_back(objectOf(run.script));
        runs.clear();
        return objects;
    };
    const std::string made = "257 Directory successfully created.\r\n";

    // The parent missing, the grandparent there: three runs.
    replies({{"./a/b", {"550 No such file or directory.\r\n", made}}, {"./a", {made}}});
    EXPECT_EQ(RunFtpTransfer(Job(FTP_MAKE_FOLDER, "./a/b")), 0);
    EXPECT_EQ(order(), (std::vector<std::string>{"./a/b", "./a", "./a/b"}));
    EXPECT_EQ(g_remoteFolderCreated.load(), 1);
    EXPECT_TRUE(ui->Boxes().empty());

    // The parent there, the folder never made: one retry, then the end; the
    // parent's "exists" is not the folder's.
    replies({{"./a", {"550 File exists.\r\n"}}});
    EXPECT_EQ(RunFtpTransfer(Job(FTP_MAKE_FOLDER, "./a/b")), -1);
    EXPECT_EQ(order(), (std::vector<std::string>{"./a/b", "./a", "./a/b"}));
    EXPECT_EQ(g_remoteFileExists.load(), 0);
    EXPECT_EQ(g_remoteFolderCreated.load(), 0);

    // Nothing can be made up to the top: one box, every level fails.
    replies({});
    EXPECT_EQ(RunFtpTransfer(Job(FTP_MAKE_FOLDER, "./a/b")), -1);
    EXPECT_EQ(order(), (std::vector<std::string>{"./a/b", "./a", "./"}));
    ASSERT_EQ(ui->Boxes().size(), 1u);
    EXPECT_NE(ui->Boxes()[0].text.find("MAKE SURE LOCAL DIRECTORY EXISTS"), std::string::npos);

    // A stop ends the walk at the next level.
    replies({});
    OnRun = [](const ClientRun&) { StopFlag = 1; };
    EXPECT_EQ(RunFtpTransfer(Job(FTP_MAKE_FOLDER, "./a/b/c")), -1);
    EXPECT_EQ(order(), (std::vector<std::string>{"./a/b/c"}));
}

// A login that the site refused: the folder is not made, no level above it
// is tried, and the log says that the login was refused.
TEST_F(FtpTransfer, ARefusedLoginEndsTheJobAtOnceAndSaysSo) {
    answer = [](const std::string&) {
        return std::string("ftp> open 127.0.0.1:2121\r\nConnected to 127.0.0.1.\r\nftp> user\r\n"
                           "530 Login incorrect.\r\nLogin failed.\r\nftp> binary\r\nNot connected.\r\n"
                           "ftp> mkdir \"./a/b\"\r\nNot connected.\r\n");
    };
    const std::size_t before = LogText().size();
    EXPECT_EQ(RunFtpTransfer(Job(FTP_MAKE_FOLDER, "./a/b")), -1);
    while (plat::PumpMessages() > 0) {
    }
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_EQ(g_remoteFolderCreated.load(), 0);
    EXPECT_NE(LogText().substr(before).find("FTP *ERROR*: THE SITE 127.0.0.1:2121 REFUSED THE LOGIN"),
              std::string::npos);
    EXPECT_TRUE(ui->Boxes().empty());
}

// A client whose end the run cannot see (here one that answers from a
// canned transcript) is followed by two seconds on the clock, cut short only
// by a stop. The project's own client has written and closed its transcript
// when the command returns: its runs end there, with no pause at all.
TEST_F(FtpTransfer, PausesAfterARunOnlyWhereTheClientsEndIsNotSeen) {
    answer = [](const std::string&) { return Transcript("226 Transfer complete.\r\n"); };
    std::int64_t start = plat::SteadyMs();
    RunFtpTransfer(Job(FTP_DIR, ""));
    EXPECT_GE(plat::SteadyMs() - start, 2000);
    EXPECT_LE(plat::SteadyMs() - start, 3100);
    OnRun = [](const ClientRun&) { StopFlag = 1; };
    start = plat::SteadyMs();
    RunFtpTransfer(Job(FTP_DIR, ""));
    EXPECT_LT(plat::SteadyMs() - start, 200);
    StopFlag = 0;
    OnRun = nullptr;

    // The real client against the real server, a get and a listing.
    thtest::FtpServer server;
    thtest::WriteFile(server.OnRoot("web/a.txt"), "whole");
    settings().usernameOrg = server.User();
    settings().passwordOrg = server.Password();
    Intercept = [](const std::string&) -> std::optional<int> { return std::nullopt; };
    for (int action : {FTP_TRANSFER, FTP_DIR}) {
        FtpJob job = Job(action, "a.txt");
        job.site = server.Site();
        start = plat::SteadyMs();
        EXPECT_EQ(RunFtpTransfer(job), 0) << action;
        EXPECT_LT(plat::SteadyMs() - start, 1000) << action;
    }
    EXPECT_EQ(Read("C:\\Data\\a.txt"), "whole");
    EXPECT_NE(Read(Job(FTP_DIR, "").outputFile).find(" a.txt\r\n226 Transfer complete."), std::string::npos);
}

// More than 5 MiB starts the monitor, which measures the local file as it
// grows through the file system (no command runs for it) and has ended when
// the run returns; exactly 5 MiB starts none.
// Marks a thread's end: set as the thread exits, before a join of it returns.
struct ThreadEndMark {
    std::atomic<bool>* ended = nullptr;
    ~ThreadEndMark() {
        if (ended) *ended = true;
    }
};

void MarkEndOfThisThread(std::atomic<bool>& ended) {
    thread_local ThreadEndMark mark;
    mark.ended = &ended;
}

TEST_F(FtpTransfer, ALargeTransferIsWatchedByTheMonitorUntilItEnds) {
    g_ppSettings = &g_pSettings;
    const std::thread::id self = std::this_thread::get_id();
    std::atomic<int> monitorWaits{0};
    std::atomic<bool> monitorEnded{false};
    plat::testclock::SetSleepHook([&](std::int64_t) {
        if (std::this_thread::get_id() == self) return;
        ++monitorWaits;
        MarkEndOfThisThread(monitorEnded);
    });
    std::vector<int> seen;
    bool awaitMeasure = false;
    // What has arrived of the file so far.
    Write("C:\\Data\\big.bin", std::string(3 * 1024 * 1024, 'b'));
    OnRun = [&](const ClientRun&) {
        // A watched transfer goes on until the monitor has measured.
        for (int i = 0; awaitMeasure && i < 5000 && settings().progressValues[0].load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        seen.push_back(settings().progressValues[0].load());
    };
    answer = [](const std::string&) { return Transcript("226 Transfer complete.\r\n"); };
    settings().progressValues[0] = 0;
    FtpJob exact = Job(FTP_TRANSFER, "big.bin");
    exact.size = kProgressThreshold;
    EXPECT_EQ(RunFtpTransfer(exact), 0);
    EXPECT_EQ(monitorWaits.load(), 0);
    EXPECT_EQ(seen, (std::vector<int>{0}));

    settings().progressValues[0] = 0;
    FtpJob large = Job(FTP_TRANSFER, "big.bin");
    large.size = kProgressThreshold + 1;
    awaitMeasure = true;
    // What the window would show at each message: the bar, and its value.
    std::mutex postsMutex;
    std::vector<std::pair<int, int>> posts;
    auto loop = std::make_shared<plat::ExternalMessageLoop>();
    loop->run = [](const std::function<bool()>& done) {
        while (!done()) plat::PumpMessages();
    };
    loop->notify = [&] {
        std::lock_guard<std::mutex> lock(postsMutex);
        posts.emplace_back(settings().fileBarShown.load(), settings().progressValues[0].load());
    };
    plat::SetExternalMessageLoop(loop);
    EXPECT_EQ(RunFtpTransfer(large), 0);
    plat::SetExternalMessageLoop(nullptr);
    {
        // The bar was shown, and it hides at 100, never at what was
        // measured before the end.
        std::lock_guard<std::mutex> lock(postsMutex);
        const auto shown = std::find_if(posts.begin(), posts.end(), [](const auto& p) { return p.first == 1; });
        ASSERT_NE(shown, posts.end());
        const auto hidden = std::find_if(shown, posts.end(), [](const auto& p) { return p.first == 0; });
        ASSERT_NE(hidden, posts.end());
        EXPECT_EQ(hidden->second, 100);
    }
    EXPECT_EQ(seen.back(), static_cast<int>(3LL * 1024 * 1024 * 100 / (kProgressThreshold + 1)));
    const int waits = monitorWaits.load();
    EXPECT_GT(waits, 0);
    EXPECT_EQ(ShutdownFlag.load(), 1);
    EXPECT_EQ(settings().progressValues[0].load(), 100);
    EXPECT_TRUE(CommandsWith("dir").empty());
    // The monitor's thread has ended (it was joined) when the run returns:
    // no wait of it can follow.
    EXPECT_TRUE(monitorEnded.load());
    plat::testclock::SetSleepHook(nullptr);
    EXPECT_EQ(monitorWaits.load(), waits);
}

// A get beside its target: into a new folder of the owner's beside it;
// when nothing arrived, nothing is left and the get is not done.
TEST_F(FtpTransfer, GetsBesideItsTargetIntoAFolderOfItsOwn) {
    std::string lcd;
    OnRun = [&](const ClientRun& run) {
        const std::size_t at = run.script.find("lcd \"") + 5;
        lcd = run.script.substr(at, run.script.find('"', at) - at);
        EXPECT_EQ(ModeOf(Linux(lcd)), 0700u);
    };
    answer = [&](const std::string&) {
        Write(lcd + "\\f.txt", "new");
        return Transcript("226 Transfer complete.\r\n");
    };
    std::string temporary, folder;
    ASSERT_EQ(RunFtpGetBeside(Job(FTP_TRANSFER, "f.txt"), "C:\\Data\\f.txt", temporary, folder), 0);
    ASSERT_EQ(folder.rfind("C:\\Data\\", 0), 0u);
    // The folder has the reserved form, so that a later run removes it when
    // an interrupted transfer leaves it behind.
    EXPECT_TRUE(plat::IsTemporaryName(folder.substr(8)));
    EXPECT_EQ(temporary, folder + "\\f.txt");
    EXPECT_EQ(Read(temporary), "new");
    EXPECT_EQ(lcd, folder);

    answer = [](const std::string&) { return Transcript("226 Transfer complete.\r\n"); };
    EXPECT_EQ(RunFtpGetBeside(Job(FTP_TRANSFER, "f.txt"), "C:\\Data\\f.txt", temporary, folder), -1);
    EXPECT_TRUE(temporary.empty());
    EXPECT_TRUE(folder.empty());
    EXPECT_FALSE(Exists(lcd));
}

}  // namespace
}  // namespace enginetest
