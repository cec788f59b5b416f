// Whole runs with an FTP side against a real server on loopback: an FTP
// ORIGINAL synchronised into a local COPY and a local ORIGINAL into an FTP
// COPY (ADD, UPDATE, folders made on the site, a file above 5 MiB watched
// by the progress monitor, a second run that changes nothing, a prune that
// the site cannot do), a failed login and a missing remote folder. Compare
// passes by date, time and size: an FTP file has no content to read here.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "engine/engine_fixture.h"
#include "platform/shell/ftp_client.h"
#include "support/ftp_server.h"

namespace enginetest {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// 2026-12-10 08:00:00 UTC and two days later: times of the files.
constexpr std::int64_t kOld = kStart - 4 * 86400 - 3600;
constexpr std::int64_t kNew = kOld + 2 * 86400;
constexpr std::int64_t kBigSize = 6 * 1024 * 1024 + 5;

const std::string kRecycled = "C:\\Logs\\TarvenholmRecycleFolder\\C Drive\\Copy\\";

// Relative path ('/' separators) -> bytes, "<DIR>" for a folder.
using Tree = std::map<std::string, std::string>;

Tree Snapshot(const std::string& root) {
    Tree tree;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        tree[rel] = e.is_directory() ? "<DIR>" : thtest::ReadFile(e.path().string());
    }
    return tree;
}

std::int64_t MTime(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_mtim.tv_sec) : -1;
}

class FtpSync : public EngineStage {
protected:
    // C:\Orig put to the folder "site" below the login folder of a server.
    template <typename Server>
    void PutOrigTo(const Server& server) {
        settings().original = "C:\\Orig";
        settings().originalKind = LOCATION_DISK;
        settings().copy = "ftp://" + server.Site() + "/site";
        settings().copyKind = LOCATION_FTP;
        settings().usernameCopy = server.User();
        settings().passwordCopy = server.Password();
    }

    void SetUp() override {
        EngineStage::SetUp();
        StopFlag = 0;
        ShutdownFlag = 1;
        settings().prunePass = 0;
        ui->SetDefaultAnswer(plat::IDRETRY);
        settings().add = 1;
        settings().update = 1;
        settings().prune = 1;
        settings().pruneChecking = 1;
        settings().subdir = 1;
        settings().dtTmSize = 1;
        settings().modeOrg = MODE_FOLDER;
        settings().modeCopy = MODE_FOLDER;
        // The connection test is not what is tested here.
        Intercept = [](const std::string& line) -> std::optional<int> {
            if (line.rfind("ping ", 0) == 0) return 0;
            return std::nullopt;
        };
        // A value between 0 and 100 comes only from the monitor. While a
        // watched transfer runs, the monitor's waits take a little real time
        // too, so that it measures every few milliseconds, not without end.
        plat::testclock::SetSleepHook([this](std::int64_t) {
            // The monitor's low priority is not what is tested: on a busy
            // machine it would miss the server's rest.
            if (ShutdownFlag.load() == 0) thtest::NormalPriorityOnce();
            const int shown = settings().progressValues[0].load();
            if (shown > 0 && shown < 100 && !watched.exchange(true) && heldServer) heldServer->ReleaseHeld();
            if (ShutdownFlag.load() == 0 && ++monitorSteps % 100 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    void TearDown() override {
        plat::testclock::SetSleepHook(nullptr);
        while (plat::PumpMessages() > 0) {
        }
        ShutdownFlag = 0;
        settings().prunePass = 0;
        EngineStage::TearDown();
    }

    void Put(const std::string& linuxPath, const std::string& bytes, std::int64_t t) {
        thtest::WriteFile(linuxPath, bytes);
        fs::last_write_time(linuxPath, fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(t)));
    }

    // The compare pass and, as the dialog starts it, the prune pass; the
    // log lines that this run added.
    std::string Run(std::pair<int, int>* results = nullptr) {
        plat::PumpMessages();
        const std::size_t before = LogText().size();
        const int compare = RunCompare();
        int prune = 0;
        if (StopFlag.load() == 0 && compare != RUN_FATAL && compare != RUN_STOPPED && compare != RUN_LIST_ONLY)
            prune = RunPrune();
        if (results) *results = {compare, prune};
        while (plat::PumpMessages() > 0) {
        }
        return LogText().substr(before);
    }

    // The ORIGINAL's files of these runs, on the site or on disk.
    void PutOriginal(const std::string& root) {
        Put(root + "/same.txt", "same", kOld);
        Put(root + "/changed.txt", "new content", kNew);
        Put(root + "/added.txt", "added", kOld);
        Put(root + "/with blank \xc3\xbc.txt", "utf", kOld);
        Put(root + "/sub/deep.txt", "deep", kOld);
        Put(root + "/sub/new/n.txt", "n", kOld);
        Put(root + "/big.bin", std::string(kBigSize, 'B'), kOld);
    }

    std::atomic<bool> watched{false};
    // A download from this server rests until the monitor has measured it.
    const thtest::FtpServer* heldServer = nullptr;
    std::atomic<int> monitorSteps{0};
};

// An FTP ORIGINAL into a local COPY: what the site holds arrives whole with
// the site's times, the replaced and the pruned files go into the recycle
// folder, no temporary file stays, the large file is watched, and a second
// run changes nothing.
TEST_F(FtpSync, AnFtpOriginalIsSynchronisedIntoALocalCopy) {
    thtest::FtpServer::Options options;
    // Held while more than 5 MiB is still to come: the monitor measures and
    // waits once more, its value shown.
    options.holdAfter = 512 * 1024;
    options.flags = "hold-until-released";
    thtest::FtpServer server(options);
    heldServer = &server;
    PutOriginal(server.OnRoot("web"));
    Put(drives.OnC("Copy/same.txt"), "same", kOld);
    Put(drives.OnC("Copy/changed.txt"), "old", kOld);
    Put(drives.OnC("Copy/extra.txt"), "extra", kOld);
    settings().original = "ftp://" + server.Site() + "/web";
    settings().originalKind = LOCATION_FTP;
    settings().usernameOrg = server.User();
    settings().passwordOrg = server.Password();
    settings().copy = "C:\\Copy";

    const std::string first = Run();
    Tree wanted = Snapshot(server.OnRoot("web"));
    EXPECT_EQ(Snapshot(drives.OnC("Copy")), wanted);
    for (const auto& [rel, bytes] : wanted)
        if (bytes != "<DIR>") {
            EXPECT_EQ(MTime(drives.OnC("Copy/" + rel)), MTime(server.OnRoot("web/" + rel))) << rel;
        }
    EXPECT_EQ(Read(kRecycled + "changed.txt"), "old");
    EXPECT_EQ(Read(kRecycled + "extra.txt"), "extra");
    EXPECT_TRUE(watched);
    EXPECT_TRUE(Contains(first, "UPDATE SUCCESSFUL: ~:web\\changed.txt to C:\\Copy\\changed.txt."));
    EXPECT_TRUE(Contains(first, "ADDED FILE SUCCESSFULLY: ~:web\\sub\\new\\n.txt to C:\\Copy\\sub\\new\\n.txt."));
    EXPECT_TRUE(Contains(first, "CREATED NEW DIRECTORY SUCCESSFULLY: ~:web\\sub\\new to C:\\Copy\\sub\\new."));
    EXPECT_FALSE(Contains(first, server.Password()));

    watched = false;
    const std::string second = Run();
    EXPECT_EQ(Snapshot(drives.OnC("Copy")), wanted);
    for (const char* done : {"UPDATE SUCCESSFUL", "ADDED FILE", "PRUNED", "CREATED NEW DIRECTORY"})
        EXPECT_FALSE(Contains(second, done)) << done;
    EXPECT_FALSE(watched);
}

// A local ORIGINAL into an FTP COPY: the COPY's folder and its subfolders
// made on the site, every file put with the ORIGINAL's time, the large one
// watched while it is sent; then an UPDATE that overwrites the
// file on the site, and a prune that the site cannot do, which is reported
// and never counted as done; a last run changes nothing.
TEST_F(FtpSync, ALocalOriginalIsSynchronisedIntoAnFtpCopy) {
    thtest::FtpServer::Options options;
    // Held while more than 5 MiB is still to come: the monitor measures and
    // waits once more, its value shown.
    options.holdAfter = 512 * 1024;
    thtest::FtpServer server(options);
    PutOriginal(drives.OnC("Orig"));
    // The monitor takes the client's count of what it sent: the file is
    // larger than what the kernel's buffers take in while the server rests.
    Put(drives.OnC("Orig/big.bin"), std::string(32 * 1024 * 1024, 'B'), kOld);
    settings().original = "C:\\Orig";
    settings().copy = "ftp://" + server.Site() + "/copy/site";
    settings().copyKind = LOCATION_FTP;
    settings().usernameCopy = server.User();
    settings().passwordCopy = server.Password();

    const std::string first = Run();
    EXPECT_TRUE(Contains(first, "FOLDER ~:copy\\site WAS *ADDED* SUCCESSFULLY!"));
    const Tree original = Snapshot(drives.OnC("Orig"));
    EXPECT_EQ(Snapshot(server.OnRoot("copy/site")), original);
    for (const auto& [rel, bytes] : original)
        if (bytes != "<DIR>") {
            EXPECT_EQ(MTime(server.OnRoot("copy/site/" + rel)), MTime(drives.OnC("Orig/" + rel))) << rel;
        }
    // The file grows under a temporary name on the site: the monitor takes
    // the client's own count once the put has begun (a measure before that
    // may still list the site).
    EXPECT_TRUE(watched);

    Put(drives.OnC("Orig/changed.txt"), "newer content", kNew + 86400);
    Put(server.OnRoot("copy/site/extra.txt"), "extra", kOld);
    const std::string second = Run();
    EXPECT_EQ(thtest::ReadFile(server.OnRoot("copy/site/changed.txt")), "newer content");
    EXPECT_TRUE(Contains(second, "UPDATE SUCCESSFUL: C:\\Orig\\changed.txt to ~:copy\\site\\changed.txt."));
    EXPECT_TRUE(Contains(second, "*SKIPPING*: NOT SUPPORTED YET - delete \"extra.txt\""));
    EXPECT_TRUE(Contains(second, "Could *NOT* PRUNE -  PRUNING CURRENTLY NOT FOR USE AT FTP WEB LOCATION."));
    EXPECT_FALSE(Contains(second, "FILE *PRUNED* FROM WEB SITE"));
    EXPECT_EQ(thtest::ReadFile(server.OnRoot("copy/site/extra.txt")), "extra");

    const Tree site = Snapshot(server.OnRoot("copy/site"));
    const std::string third = Run();
    EXPECT_EQ(Snapshot(server.OnRoot("copy/site")), site);
    for (const char* done : {"UPDATE SUCCESSFUL", "ADDED FILE", "CREATED NEW DIRECTORY", "WAS *ADDED*"})
        EXPECT_FALSE(Contains(third, done)) << done;
    EXPECT_FALSE(Contains(first + second + third, server.Password()));
}

// A site without MFMT: where it names SITE UTIME the files put there keep
// the ORIGINAL's times and a second run finds nothing to do; where it has
// neither, the log says once per run that the site cannot keep times.
TEST_F(FtpSync, APutToASiteWithoutMfmtConvergesOrSaysWhyItCannot) {
    for (const char* flags : {"no-mfmt,site-utime", "no-mfmt"}) {
        SCOPED_TRACE(flags);
        thtest::FtpServer::Options options;
        options.flags = flags;
        thtest::FtpServer server(options);
        fs::remove_all(drives.OnC("Orig"));
        Put(drives.OnC("Orig/a.txt"), "a", kOld);
        Put(drives.OnC("Orig/sub/b.txt"), "b", kOld);
        PutOrigTo(server);
        const std::string first = Run();
        const std::string second = Run();
        const std::string note = "CANNOT KEEP FILE TIMES";
        if (std::string(flags) == "no-mfmt") {
            const auto lines = thtest::Lines(first);
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return Contains(l, note); }),
                      1);
            EXPECT_TRUE(Contains(second, "UPDATE SUCCESSFUL"));
        } else {
            EXPECT_FALSE(Contains(first + second, note));
            EXPECT_EQ(MTime(server.OnRoot("site/sub/b.txt")), MTime(drives.OnC("Orig/sub/b.txt")));
            EXPECT_FALSE(Contains(second, "UPDATE SUCCESSFUL"));
        }
    }
}

// A login that the site refuses, a remote folder that is not there, and a
// server that is not running: the log names what the site answered (or
// why no connection was made), never the login; the pass ends before
// anything is listed, the COPY stays as it was, and no
// file of the log folder holds the password.
TEST_F(FtpSync, AFailedLoginOrAMissingRemoteFolderEndsThePassAndTouchesNothing) {
    thtest::FtpServer server;
    Put(server.OnRoot("web/a.txt"), "a", kOld);
    Put(drives.OnC("Copy/keep.txt"), "keep", kOld);
    settings().copy = "C:\\Copy";
    settings().originalKind = LOCATION_FTP;
    settings().usernameOrg = server.User();
    std::string gone;  // a port where no server listens any more
    {
        thtest::FtpServer ended;
        gone = ended.Site();
    }
    struct {
        const char* name;
        std::string location, password;
        const char* shown;     // a part of a box, or nothing
        std::string answered;  // the log line that names the cause
    } const cases[] = {
        {"failed login", "ftp://" + server.Site() + "/web", "wrong password!", nullptr,
         "FTP *ERROR*: THE SITE " + server.Site() + " ANSWERED: 530 Authentication failed."},
        {"missing folder", "ftp://" + server.Site() + "/nothere", server.Password(),
         "MAKE SURE WEB SITE DIRECTORY EXISTS", "FTP *ERROR*: THE SITE " + server.Site() + " ANSWERED: 550 "},
        {"no server", "ftp://" + gone + "/web", server.Password(), nullptr,
         "FTP *ERROR*: THE SITE " + gone + " COULD NOT BE REACHED: Failed to connect to 127.0.0.1 port "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui->ClearRecord();
        settings().original = c.location;
        settings().passwordOrg = c.password;
        std::pair<int, int> results;
        const std::string log = Run(&results);
        EXPECT_EQ(results.first, RUN_FATAL);
        EXPECT_TRUE(Contains(log, "*ERROR* IN CREATING FTP DIRECTORY SCRIPT FOR *ORIGINAL*!"));
        EXPECT_TRUE(Contains(log, c.answered)) << log;
        // libcurl's words are never the site's answer.
        EXPECT_FALSE(Contains(log, " ANSWERED: Failed to connect")) << log;
        // A site that cannot be reached is tried again, on the test clock.
        EXPECT_EQ(Contains(log, "COULD NOT BE REACHED - TRYING AGAIN IN 8 SECONDS (TRY 5 OF 5)."),
                  c.location.find(gone) != std::string::npos)
            << log;
        EXPECT_FALSE(Contains(log, server.User()));
        if (c.shown) {
            EXPECT_TRUE(BoxShown(c.shown));
        }
        EXPECT_EQ(Snapshot(drives.OnC("Copy")), (Tree{{"keep.txt", "keep"}}));
        for (auto& e : fs::recursive_directory_iterator(drives.OnC("Logs")))
            if (e.is_regular_file()) {
                EXPECT_FALSE(Contains(thtest::ReadFile(e.path().string()), c.password)) << e.path();
            }
    }
}

// A site folder that can be entered but not read (vsftpd's mode 311: the
// folder's own entry, or "226 Transfer done (but failed to open
// directory).") or not entered (mode 000, below a readable folder): the
// listing fails, the pass ends early and nothing of the COPY is pruned or
// replaced; no phantom folder is made. vsftpd itself where it can run, and
// the lenient server's emulation of it everywhere.
TEST_F(FtpSync, AnOriginalFolderTheSiteCannotReadPrunesNothing) {
    const std::string stock = thtest::StockFtpServer::Unavailable();
    if (!stock.empty()) std::fprintf(stderr, "[  NOTE    ] vsftpd cases not run: %s\n", stock.c_str());
    struct {
        const char* name;
        const char* flags;      // the lenient server's, or nullptr: vsftpd
        const char* folder;     // the folder made unreadable (vsftpd)
        unsigned mode;
    } const cases[] = {
        {"emulated 311 top folder", "unreadable=web", nullptr, 0},
        {"emulated 000 subfolder", "locked=sub", nullptr, 0},
        {"vsftpd 311 top folder", nullptr, "web", 0311},
        {"vsftpd 000 subfolder", nullptr, "web/sub", 0000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.flags && !stock.empty()) continue;
        fs::remove_all(drives.OnC("Copy"));
        fs::remove_all(drives.OnC("Logs/TarvenholmRecycleFolder"));
        for (const char* rel : {"a.txt", "sub/b.txt", "sub/c.txt", "extra.txt"})
            Put(drives.OnC(std::string("Copy/") + rel), rel, kOld);
        const Tree before = Snapshot(drives.OnC("Copy"));
        std::optional<thtest::FtpServer> lenient;
        std::optional<thtest::StockFtpServer> daemon;
        std::string site, user, password;
        auto fill = [&](auto& server) {
            for (const char* rel : {"a.txt", "sub/b.txt", "sub/c.txt"})
                Put(server.OnRoot(std::string("web/") + rel), "changed on the site", kNew);
            site = server.Site();
            user = server.User();
            password = server.Password();
        };
        if (c.flags) {
            thtest::FtpServer::Options options;
            options.mlsd = false;
            options.flags = c.flags;
            fill(lenient.emplace(options));
        } else {
            fill(daemon.emplace());
            daemon->Hand();
            chmod(daemon->OnRoot(c.folder).c_str(), c.mode);
        }
        settings().original = "ftp://" + site + "/web";
        settings().originalKind = LOCATION_FTP;
        settings().usernameOrg = user;
        settings().passwordOrg = password;
        settings().copy = "C:\\Copy";
        std::pair<int, int> results;
        const std::string log = Run(&results);
        if (daemon) chmod(daemon->OnRoot(c.folder).c_str(), 0755);
        EXPECT_EQ(results.first, RUN_FATAL);
        EXPECT_EQ(Snapshot(drives.OnC("Copy")), before);
        EXPECT_FALSE(fs::exists(drives.OnC("Logs/TarvenholmRecycleFolder")));
        EXPECT_TRUE(Contains(log, "THE SITE COULD NOT READ THE FOLDER")) << log;
        for (const char* done : {"PRUNED", "PRUNING* was SUCCESSFUL", "UPDATE SUCCESSFUL", "CREATED NEW DIRECTORY"})
            EXPECT_FALSE(Contains(log, done)) << done;
    }
}

// Puts and gets on the stock daemons converge: a second put and a second
// get of an unchanged tree send nothing and match every time as it is,
// without a compensation, in four zones of the user (and of the daemon,
// which with vsftpd's use_localtime lists and reads MDTM in its zone): the
// files put keep their own times on the site, the files got the site's.
// The times lie on both sides of the daemons' six-month line, counted from
// the real time of day by which they list: beyond it (last year, and this
// year where the months allow) a file is listed with its year alone, within
// it (months, days and hours ago) with its time of day, each at hh:59:59
// UTC, where a time shifted or cut by a whole hour or minute shows; the top
// folder holds only files listed with their year, so that the zone of the
// listed times is found in a later listing. Where vsftpd cannot set a time
// (mdtm_write=NO) the log says why every put sends them again. The times of
// a get are never said to be untrustworthy: each daemon's listed times are
// told against its exact ones (MDTM, in UTC as the standard has them), or
// come from MLSD.
TEST_F(FtpSync, PutsAndGetsConvergeOnStockDaemons) {
    using Daemon = thtest::StockFtpServer::Daemon;
    struct Case {
        const char* name;
        Daemon daemon;
        bool mdtmWrite;
        bool useLocaltime;
        std::vector<const char*> zones;
    };
    const std::vector<const char*> all = {"UTC0", "Europe/Berlin", "America/New_York", "Asia/Kolkata"};
    const Case cases[] = {
        {"vsftpd", Daemon::Vsftpd, true, false, all},
        {"vsftpd use_localtime=YES", Daemon::Vsftpd, true, true, all},
        {"vsftpd mdtm_write=NO", Daemon::Vsftpd, false, false, {"Europe/Berlin"}},
        {"pure-ftpd", Daemon::PureFtpd, true, false, all},
        {"proftpd", Daemon::ProFtpd, true, false, all},
    };
    // The daemons list by the real time of day: so does the run's clock.
    const std::int64_t now = std::time(nullptr);
    plat::testclock::Enable(now);
    auto daysAgo = [now](std::int64_t days, std::int64_t hours = 0) {
        const std::int64_t t = now - days * 86400 - hours * 3600;
        return t - t % 3600 + 3599;  // hh:59:59 UTC, an hour or more ago
    };
    const std::map<std::string, std::int64_t> times = {
        {"last year.txt", daysAgo(400)},   {"y190.txt", daysAgo(190)},   {"y183.txt", daysAgo(183)},
        {"sub/d181.txt", daysAgo(181)},    {"sub/d40.txt", daysAgo(40)}, {"sub/d3.txt", daysAgo(3)},
        {"sub/.today", daysAgo(0, 2)},     {"sub/deep/b b.txt", daysAgo(200)}};
    thtest::ZoneGuard zone;
    std::string skipped;
    for (const Case& c : cases) {
        const std::string why = thtest::StockFtpServer::Unavailable(c.daemon);
        if (!why.empty()) {
            skipped += std::string(c.name) + ": " + why + "\n";
            continue;
        }
        for (const char* tz : c.zones) {
            SCOPED_TRACE(std::string(c.name) + " in " + tz);
            zone.Use(tz);
            ui->ClearRecord();
            thtest::StockFtpServer::Options options;
            options.daemon = c.daemon;
            options.mdtmWrite = c.mdtmWrite;
            options.useLocaltime = c.useLocaltime;
            options.zone = tz;
            thtest::StockFtpServer server(options);
            fs::remove_all(drives.OnC("Orig"));
            fs::remove_all(drives.OnC("Got"));
            for (const auto& [rel, t] : times) Put(drives.OnC("Orig/" + rel), rel, t);
            PutOrigTo(server);
            const std::string first = Run();
            const Tree original = Snapshot(drives.OnC("Orig"));
            EXPECT_EQ(Snapshot(server.OnRoot("site")), original);
            const std::string second = Run();
            const bool noted = Contains(first + second, "CANNOT KEEP FILE TIMES");
            EXPECT_EQ(noted, !c.mdtmWrite);
            EXPECT_EQ(Contains(second, "UPDATE SUCCESSFUL"), !c.mdtmWrite) << second;
            EXPECT_FALSE(Contains(second, "ADDED FILE"));
            // Nothing of the second put was sent (the puts' own log lines).
            EXPECT_EQ(Contains(second, "ACTION - put"), !c.mdtmWrite) << second;
            EXPECT_FALSE(Contains(first + second, "CANNOT BE TRUSTED")) << first + second;
            if (c.mdtmWrite) {
                for (const auto& [rel, t] : times) EXPECT_EQ(MTime(server.OnRoot("site/" + rel)), t) << rel;
            }

            // Back from the site into a local COPY.
            settings().original = "ftp://" + server.Site() + "/site";
            settings().originalKind = LOCATION_FTP;
            settings().usernameOrg = server.User();
            settings().passwordOrg = server.Password();
            settings().copy = "C:\\Got";
            settings().copyKind = LOCATION_DISK;
            const std::string got = Run();
            EXPECT_EQ(Snapshot(drives.OnC("Got")), original);
            const std::string again = Run();
            for (const char* done :
                 {"UPDATE SUCCESSFUL", "ADDED FILE", "PRUNED", "CREATED NEW DIRECTORY", "ACTION - get"})
                EXPECT_FALSE(Contains(again, done)) << done << "\n" << again;
            // The zone of each daemon's listed times is told: their times
            // are never said to be untrustworthy.
            EXPECT_FALSE(Contains(got + again, "CANNOT BE TRUSTED TO THE HOUR")) << got + again;
            // The files got keep the site's true times (the ORIGINAL's, where
            // the site kept them), where the site's MDTM is in UTC.
            if (!c.useLocaltime) {
                for (const auto& [rel, t] : times)
                    EXPECT_EQ(MTime(drives.OnC("Got/" + rel)), c.mdtmWrite ? t : MTime(server.OnRoot("site/" + rel)))
                        << rel;
            }
            // The times matched as they are, not through a compensation
            // offered. A site that cannot keep times gives each file the
            // time of its upload, which lies whole hours from an ORIGINAL
            // time at hh:59:59 where the put falls in the minute before an
            // hour: the put's comparison then offers one, rightly (and an
            // offer taken stays on for the runs after it).
            if (c.mdtmWrite) {
                EXPECT_FALSE(Contains(first + second + got + again, "SETTING CHANGE"));
                EXPECT_FALSE(Contains(first + second + got + again, "*MATCH* BY"));
                EXPECT_FALSE(BoxShown("TIME COMPENSATION")) << [&] {
                    std::string all;
                    for (const auto& b : ui->Boxes()) all += b.text + "\n---\n";
                    return all;
                }();
            }
            settings().copyKind = LOCATION_DISK;
            settings().originalKind = LOCATION_DISK;
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// A put that the site refuses names what the site answered: a full disk
// ("451 ...") in the log beside the failed UPDATE, a wrong password as a
// refused login after one attempt, not as a folder that three mkdir
// attempts could not make.
TEST_F(FtpSync, AFailedPutNamesWhatTheSiteAnswered) {
    struct {
        const char* name;
        const char* flags;
        bool wrongPassword;
        const char* logged;
    } const cases[] = {
        {"full disk", "full-disk", false, " ANSWERED: 451 Failure writing to local file."},
        {"wrong password", "", true, " REFUSED THE LOGIN - NOTHING WAS DONE THERE."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        thtest::FtpServer::Options options;
        options.flags = c.flags;
        thtest::FtpServer server(options);
        fs::remove_all(drives.OnC("Orig"));
        Put(drives.OnC("Orig/a.txt"), "new", kNew);
        Put(server.OnRoot("site/a.txt"), "old", kOld);
        settings().original = "C:\\Orig";
        settings().originalKind = LOCATION_DISK;
        settings().copy = "ftp://" + server.Site() + "/site/deeper/still";
        if (!c.wrongPassword) settings().copy = "ftp://" + server.Site() + "/site";
        settings().copyKind = LOCATION_FTP;
        settings().usernameCopy = server.User();
        settings().passwordCopy = c.wrongPassword ? "not the password" : server.Password();
        const std::string log = Run();
        EXPECT_TRUE(Contains(log, "FTP *ERROR*: THE SITE " + server.Site() + c.logged)) << log;
        EXPECT_EQ(thtest::ReadFile(server.OnRoot("site/a.txt")), "old");
        const auto lines = thtest::Lines(log);
        EXPECT_LE(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return Contains(l, "ACTION - mkdir"); }),
                  1);
    }
}

// A run logs in to its site once: the listing, every transfer and the
// prune pass's listing are steps of one session, each with its own script
// and transcript. The next run logs in anew.
TEST_F(FtpSync, ARunLogsInToItsSiteOnce) {
    thtest::FtpServer server;
    for (const char* rel : {"a.txt", "b.txt", "sub/c.txt"}) Put(server.OnRoot(std::string("site/") + rel), rel, kOld);
    settings().original = "ftp://" + server.Site() + "/site";
    settings().originalKind = LOCATION_FTP;
    settings().usernameOrg = server.User();
    settings().passwordOrg = server.Password();
    settings().copy = "C:\\Copy";
    fs::create_directories(drives.OnC("Copy"));
    const std::string log = Run();
    EXPECT_EQ(thtest::ReadFile(drives.OnC("Copy/sub/c.txt")), "sub/c.txt");
    const auto lines = thtest::Lines(log);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return Contains(l, "ACTION - get"); }),
              3);
    EXPECT_EQ(server.Logins(), 1);
    Run();
    EXPECT_EQ(server.Logins(), 2);
}

// An FTP script (it holds the login) or transcript that a killed run left
// in the log folder is gone once the next run has started; a link of such
// a name is not the run's file: it and its target stay as they are.
TEST_F(FtpSync, ARunsStartRemovesTheFtpScriptsAKilledRunLeft) {
    const std::string outside = drives.OnC("outside.txt");
    thtest::WriteFile(outside, "not the run's");
    thtest::WriteFile(drives.OnC("Logs/tarvenholm_file_ftp_batch.txt"), "open x\n\nuser u the-old-secret\n");
    thtest::WriteFile(drives.OnC("Logs/tarvenholm_file_ftp_batch_out.txt"), "ftp> open x\r\n");
    ASSERT_EQ(symlink(outside.c_str(), drives.OnC("Logs/tarvenholm_file_ftp_prog.txt").c_str()), 0);
    // A run that has no FTP job of its own to write over them.
    Put(drives.OnC("Orig/a.txt"), "a", kOld);
    fs::create_directories(drives.OnC("Copy"));
    settings().original = "C:\\Orig";
    settings().copy = "C:\\Copy";
    Run();
    EXPECT_EQ(thtest::ReadFile(drives.OnC("Copy/a.txt")), "a");
    EXPECT_FALSE(thtest::Exists(drives.OnC("Logs/tarvenholm_file_ftp_batch.txt")));
    EXPECT_FALSE(thtest::Exists(drives.OnC("Logs/tarvenholm_file_ftp_batch_out.txt")));
    EXPECT_TRUE(fs::is_symlink(drives.OnC("Logs/tarvenholm_file_ftp_prog.txt")));
    EXPECT_EQ(thtest::ReadFile(outside), "not the run's");
}

// A put whose local file changes while it is sent (cut short, written in
// place, grown; an UPDATE or an ADD) is a failed step that names the
// change, and the run ends with the status of failed items: nothing of it
// takes the place of the file on the site, which stays as it was (or is
// not there), and the next run sends the file as it is then.
TEST_F(FtpSync, APutWhoseFileChangesWhileItIsSentIsAFailedStep) {
    struct {
        const char* name;
        bool onSite;  // the site holds an old version: an UPDATE, else an ADD
        std::function<void(const std::string&)> change;
    } const cases[] = {
        {"cut short", true, [](const std::string& path) { fs::resize_file(path, 100 * 1024); }},
        {"written in place", true,
         [](const std::string& path) {
             std::FILE* f = std::fopen(path.c_str(), "r+b");
             std::fseek(f, 512 * 1024, SEEK_SET);
             std::fputs("NEW BYTES", f);
             std::fclose(f);
         }},
        {"grown", true,
         [](const std::string& path) {
             std::FILE* f = std::fopen(path.c_str(), "ab");
             std::fputs("more", f);
             std::fclose(f);
         }},
        {"cut short while added", false, [](const std::string& path) { fs::resize_file(path, 100 * 1024); }},
    };
    const std::string file = drives.OnC("Orig/big.bin");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        thtest::FtpServer server;
        fs::create_directories(server.OnRoot("site"));
        if (c.onSite) Put(server.OnRoot("site/big.bin"), "the site's old version", kOld);
        const Tree site = Snapshot(server.OnRoot("site"));
        fs::remove_all(drives.OnC("Orig"));
        Put(file, std::string(1024 * 1024, 'o'), kNew);
        PutOrigTo(server);
        bool changed = false;
        plat::testing::SetFtpPutReadHook([&](std::int64_t) {
            if (!changed) c.change(file);
            changed = true;
        });
        std::pair<int, int> results;
        const std::string log = Run(&results);
        plat::testing::SetFtpPutReadHook(nullptr);
        ASSERT_TRUE(changed);
        EXPECT_TRUE(Contains(log, "FTP *ERROR*: THE ORIGINAL FILE big.bin CHANGED WHILE IT WAS COPIED TO THE SITE " +
                                      server.Site()))
            << log;
        EXPECT_TRUE(Contains(log, std::string(c.onSite ? "Could *NOT* UPDATE" : "Could *NOT* ADD") +
                                      ": C:\\Orig\\big.bin to ~:site\\big.bin."))
            << log;
        EXPECT_FALSE(Contains(log, "UPDATE SUCCESSFUL")) << log;
        EXPECT_FALSE(Contains(log, "ADDED FILE SUCCESSFULLY")) << log;
        EXPECT_EQ(ExitStatusOfPass(results.first, false), EXIT_RUN_ERRORS);
        // Nothing sent stays on the site, not even under a temporary name.
        EXPECT_EQ(Snapshot(server.OnRoot("site")), site);
        // The next run sends the file as it is now.
        Run();
        EXPECT_EQ(thtest::ReadFile(server.OnRoot("site/big.bin")), thtest::ReadFile(file));
    }
}

// A put to a stock daemon whose disk is full logs the site's reply, the
// first line of one of several lines, never only libcurl's words of the
// data connection the site ended ("Send failure", "Broken pipe"), try after
// try: for a file whose rest the connection's buffers take in (libcurl
// reads the reply itself) and for one far larger, which the client is
// still sending when the site ends the data connection, its reply standing
// unread on the control connection.
TEST_F(FtpSync, APutToAFullSiteDiskLogsTheSitesReply) {
    using Daemon = thtest::StockFtpServer::Daemon;
    struct {
        const char* name;
        Daemon daemon;
        const char* reply;  // what the log names, the first line of a reply of several
    } const daemons[] = {
        {"vsftpd", Daemon::Vsftpd, "451 Failure writing to local file."},
        {"pure-ftpd", Daemon::PureFtpd, "451-Error during write to file"},
    };
    for (const auto& d : daemons) {
        SCOPED_TRACE(d.name);
        const std::string why = thtest::StockFtpServer::Unavailable(d.daemon);
        if (!why.empty()) {
            ADD_FAILURE() << why;
            continue;
        }
        thtest::StockFtpServer::Options options;
        options.daemon = d.daemon;
        thtest::StockFtpServer server(options);
        if (!server.MountSmallDisk("site", "64k")) {
            ADD_FAILURE() << "a tmpfs cannot be mounted here";
            continue;
        }
        PutOrigTo(server);
        for (const std::size_t size : {std::size_t{1} << 20, std::size_t{32} << 20}) {
            SCOPED_TRACE(size);
            fs::remove_all(drives.OnC("Orig"));
            Put(drives.OnC("Orig/big.bin"), std::string(size, 'x'), kNew);
            for (int attempt = 0; attempt < 2; ++attempt) {
                const std::string log = Run();
                // The put's answer, beside any of the progress monitor's own
                // listing of the file (which the site does not hold yet).
                std::vector<std::string> answers;
                for (const std::string& l : thtest::Lines(log)) {
                    const std::size_t at = l.find("FTP *ERROR*: THE SITE " + server.Site() + " ANSWERED: ");
                    if (at != std::string::npos) answers.push_back(l.substr(l.find(" ANSWERED: ", at) + 11));
                }
                EXPECT_NE(std::find(answers.begin(), answers.end(), d.reply), answers.end()) << log;
                for (const std::string& a : answers)
                    for (const char* notTheCause :
                         {"Send failure", "Broken pipe", "Connection reset", " seconds (measured here)"})
                        EXPECT_FALSE(Contains(a, notTheCause)) << a;
                EXPECT_TRUE(fs::is_empty(server.OnRoot("site"))) << "a part of the file stayed on the site";
            }
        }
    }
}


// The stock daemons that a test runs on, each skipped where it cannot run
// here (with the reason, once the others have run).
struct StockDaemon {
    const char* name;
    thtest::StockFtpServer::Daemon daemon;
};
const StockDaemon kStockDaemons[] = {
    {"vsftpd", thtest::StockFtpServer::Daemon::Vsftpd},
    {"pure-ftpd", thtest::StockFtpServer::Daemon::PureFtpd},
    {"proftpd", thtest::StockFtpServer::Daemon::ProFtpd},
};

// A link on the site (to a folder outside the synchronised one, to a file
// there, dangling) is a name that the COPY cannot take: the ORIGINAL's item
// of that name, and everything in it, is a failed ADD (exit 2) with a note
// that names the link, nothing is sent into, through or over it - the
// folder and the file it points to stay as they were, and so do the links -
// while the rest is carried; the next run is refused the same way. Back
// from the site into a local COPY, the links are left out with a note and
// never followed. On each of the three stock daemons, which list links in
// their own ways (vsftpd's LIST -a "l... name -> target", pure-ftpd's MLSD
// "OS.unix=slink:", proftpd's "OS.unix=symlink"). proftpd leaves a dangling
// link out of its MLSD: no listing shows it, and a put of its name takes
// the link's place (the rename replaces the link itself, nothing is made
// where it points).
TEST_F(FtpSync, ALinkOnTheSiteIsNeverEnteredCreatedOverOrWrittenThrough) {
    std::string skipped;
    for (const StockDaemon& d : kStockDaemons) {
        SCOPED_TRACE(d.name);
        const std::string why = thtest::StockFtpServer::Unavailable(d.daemon);
        if (!why.empty()) {
            skipped += std::string(d.name) + ": " + why + "\n";
            continue;
        }
        ui->ClearRecord();
        thtest::StockFtpServer::Options options;
        options.daemon = d.daemon;
        thtest::StockFtpServer server(options);
        Put(server.OnRoot("outside/dir/victim2.txt"), "outside's own", kOld);
        Put(server.OnRoot("outside/f.txt"), "outside file", kOld);
        Put(server.OnRoot("site/kept.txt"), "kept", kOld);
        fs::create_symlink("../outside/dir", server.OnRoot("site/lnkdir"));
        fs::create_symlink("../outside/f.txt", server.OnRoot("site/lnkfile"));
        fs::create_symlink("../outside/none", server.OnRoot("site/dangling"));
        server.Hand();
        fs::remove_all(drives.OnC("Orig"));
        Put(drives.OnC("Orig/lnkdir/victim2.txt"), "mine", kNew);
        Put(drives.OnC("Orig/lnkdir/deeper/x.txt"), "x", kNew);
        Put(drives.OnC("Orig/lnkfile"), "mine too", kNew);
        Put(drives.OnC("Orig/dangling"), "and mine", kNew);
        Put(drives.OnC("Orig/ok.txt"), "ok", kNew);
        PutOrigTo(server);
        const std::string link = "ftp://" + server.Site() + server.Root() + "/site/";
        const bool danglingListed = d.daemon != thtest::StockFtpServer::Daemon::ProFtpd;
        std::vector<const char*> links = {"lnkdir", "lnkfile"};
        std::vector<const char*> refused = {"lnkdir", "lnkdir\\victim2.txt", "lnkdir\\deeper", "lnkdir\\deeper\\x.txt",
                                            "lnkfile"};
        if (danglingListed) {
            links.push_back("dangling");
            refused.push_back("dangling");
        }
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            std::pair<int, int> results;
            const std::string log = Run(&results);
            EXPECT_EQ(ExitStatusOfPass(results.first, false), EXIT_RUN_ERRORS) << log;
            for (const char* name : links)
                EXPECT_TRUE(Contains(log, "FTP *ERROR*: A LINK STANDS AT " + link + name +
                                              " ON THE SITE, A NAME THE COPY CANNOT TAKE - NOTHING IS SENT INTO "
                                              "IT, THROUGH IT OR OVER IT."))
                    << name << "\n" << log;
            for (const char* item : refused)
                EXPECT_TRUE(Contains(log, std::string("ERROR: Could *NOT* ADD: C:\\Orig\\") + item + " to ~:site\\" +
                                              item + "."))
                    << item << "\n" << log;
            EXPECT_FALSE(Contains(log, "ADDED FILE SUCCESSFULLY: C:\\Orig\\lnk")) << log;
            EXPECT_FALSE(Contains(log, "EXISTS* IN COPY: C:\\Orig\\lnkdir")) << log;
            // Nothing reached the folder or the file outside, nor took the
            // links' places.
            EXPECT_EQ(thtest::ReadFile(server.OnRoot("outside/dir/victim2.txt")), "outside's own");
            EXPECT_EQ(thtest::ReadFile(server.OnRoot("outside/f.txt")), "outside file");
            EXPECT_FALSE(fs::exists(server.OnRoot("outside/dir/deeper")));
            EXPECT_FALSE(fs::exists(server.OnRoot("outside/none")));
            EXPECT_EQ(fs::read_symlink(server.OnRoot("site/lnkdir")), "../outside/dir");
            EXPECT_EQ(fs::read_symlink(server.OnRoot("site/lnkfile")), "../outside/f.txt");
            if (danglingListed) {
                EXPECT_EQ(fs::read_symlink(server.OnRoot("site/dangling")), "../outside/none");
            }
            EXPECT_EQ(thtest::ReadFile(server.OnRoot("site/ok.txt")), "ok");
        }

        // The site as the ORIGINAL: its links are left out, never followed.
        settings().original = "ftp://" + server.Site() + "/site";
        settings().originalKind = LOCATION_FTP;
        settings().usernameOrg = server.User();
        settings().passwordOrg = server.Password();
        settings().copy = "C:\\Got";
        settings().copyKind = LOCATION_DISK;
        fs::remove_all(drives.OnC("Got"));
        const std::string got = Run();
        Tree wanted{{"kept.txt", "kept"}, {"ok.txt", "ok"}};
        if (!danglingListed) wanted["dangling"] = "and mine";  // the put took the unlisted link's place
        EXPECT_EQ(Snapshot(drives.OnC("Got")), wanted) << got;
        for (const char* name : {"lnkdir", "lnkfile"})
            EXPECT_TRUE(Contains(got, "NOTE: *SKIPPED* SYMBOLIC LINK - NOT LISTED AND NOT TOUCHED: " + link + name))
                << name << "\n" << got;
        settings().copyKind = LOCATION_DISK;
        settings().originalKind = LOCATION_DISK;
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// A site that answers LIST and SIZE but gives no exact time (no MDTM, no
// MLSD): each file got takes the time its listing shows - the minute, or
// 11:59 PM of the day where the listing shows the year - so that a second
// run of the unchanged site changes nothing, in any zone of the user's.
// The zone of those listed times cannot be told, and the log says so once
// in each run.
TEST_F(FtpSync, AGetFromASiteWithoutMdtmKeepsTheListedTimes) {
    const std::int64_t now = std::time(nullptr);
    plat::testclock::Enable(now);
    thtest::ZoneGuard zone;
    for (const char* tz : {"UTC0", "Europe/Berlin"}) {
        SCOPED_TRACE(tz);
        zone.Use(tz);
        thtest::FtpServer::Options options;
        options.mlsd = false;
        options.flags = "no-mdtm";
        thtest::FtpServer server(options);
        const std::int64_t recent = now - 3 * 86400 - 1234;  // listed "Mon dd HH:MM"
        const std::int64_t old = now - 400 * 86400;          // listed "Mon dd  YYYY"
        Put(server.OnRoot("web/recent.txt"), "recent", recent);
        Put(server.OnRoot("web/sub/old.txt"), "old", old);
        settings().original = "ftp://" + server.Site() + "/web";
        settings().originalKind = LOCATION_FTP;
        settings().usernameOrg = server.User();
        settings().passwordOrg = server.Password();
        settings().copy = "C:\\Got";
        fs::remove_all(drives.OnC("Got"));
        const std::string first = Run();
        EXPECT_EQ(Snapshot(drives.OnC("Got")), (Tree{{"recent.txt", "recent"}, {"sub", "<DIR>"}, {"sub/old.txt", "old"}}));
        const std::string second = Run();
        for (const char* done : {"UPDATE SUCCESSFUL", "ADDED FILE", "ACTION - get"})
            EXPECT_FALSE(Contains(second, done)) << done << "\n" << second;
        for (const std::string* log : {&first, &second}) {
            const auto lines = thtest::Lines(*log);
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& l) {
                                        return Contains(l, "CANNOT BE TRUSTED TO THE HOUR - THE ZONE OF THE TIMES ITS "
                                                           "LISTING SHOWS CANNOT BE TOLD");
                                    }),
                      1)
                << *log;
        }
        // The server lists in UTC: where that is the zone here too, the
        // times got are the listed ones.
        if (std::string(tz) == "UTC0") {
            EXPECT_EQ(MTime(drives.OnC("Got/recent.txt")), recent - recent % 60);
            EXPECT_EQ(MTime(drives.OnC("Got/sub/old.txt")), old - old % 86400 + 23 * 3600 + 59 * 60);
        }
    }
}

// A connection that the site cuts is said to be closed, never taken for
// an answer of the site's: a put to vsftpd, killed while the file is sent
// and started again, and a site that cuts the session at the rename of the
// file sent into its place. The file on the site stays as it was.
TEST_F(FtpSync, AConnectionTheSiteCutsIsSaidToBeClosed) {
    fs::remove_all(drives.OnC("Orig"));
    Put(drives.OnC("Orig/a.txt"), std::string(4 << 20, 'n'), kNew);
    const std::string stock = thtest::StockFtpServer::Unavailable();
    if (stock.empty()) {
        SCOPED_TRACE("vsftpd");
        thtest::StockFtpServer server;
        Put(server.OnRoot("site/a.txt"), "old", kOld);
        server.Hand();
        PutOrigTo(server);
        bool cut = false, up = false;
        std::string why;
        plat::testing::SetFtpPutReadHook([&](std::int64_t) {
            if (cut) return;
            cut = true;
            try {
                server.Down();
                up = server.Up();
            } catch (const std::exception& e) {
                why = e.what();
            }
        });
        const std::string log = Run();
        plat::testing::SetFtpPutReadHook(nullptr);
        ASSERT_TRUE(cut);
        ASSERT_TRUE(up) << why << "\n" << server.DaemonLog() << log;
        EXPECT_TRUE(Contains(log, "FTP *ERROR*: THE CONNECTION TO THE SITE " + server.Site() +
                                      " WAS CLOSED - THE SITE GAVE NO ANSWER TO THIS STEP."))
            << log;
        EXPECT_FALSE(Contains(log, " ANSWERED: ")) << log;
        EXPECT_TRUE(Contains(log, "Could *NOT* UPDATE: C:\\Orig\\a.txt to ~:site\\a.txt.")) << log;
        EXPECT_EQ(thtest::ReadFile(server.OnRoot("site/a.txt")), "old");
    }
    {
        SCOPED_TRACE("cut at the rename");
        thtest::FtpServer::Options options;
        options.flags = "drop-rename";
        thtest::FtpServer server(options);
        Put(server.OnRoot("site/a.txt"), "old", kOld);
        PutOrigTo(server);
        const std::string log = Run();
        EXPECT_TRUE(Contains(log, "FTP *ERROR*: THE CONNECTION TO THE SITE WAS CLOSED WHILE THE FILE SENT WAS RENAMED "
                                  "INTO ITS PLACE - WHETHER ftp://" +
                                      server.Site() + "/site/a.txt TOOK IT IS NOT KNOWN"))
            << log;
        EXPECT_TRUE(Contains(log, "FTP *ERROR*: THE CONNECTION TO THE SITE " + server.Site() + " WAS CLOSED")) << log;
        EXPECT_FALSE(Contains(log, "THE SERVER SAID")) << log;
        EXPECT_FALSE(Contains(log, " ANSWERED: ")) << log;
        EXPECT_EQ(thtest::ReadFile(server.OnRoot("site/a.txt")), "old");
    }
    if (!stock.empty()) GTEST_SKIP() << stock;
}

// A site that is down for a moment while a run puts into it (vsftpd ended,
// with its sessions, and started again on its port three seconds later):
// the step that cannot connect tries again after pauses of 1 and 2 seconds
// of the test clock, and every file arrives; no step fails.
TEST_F(FtpSync, AStepWaitsForASiteThatRestarts) {
    const std::string why = thtest::StockFtpServer::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    thtest::StockFtpServer server;
    fs::create_directories(server.OnRoot("site"));
    server.Hand();
    fs::remove_all(drives.OnC("Orig"));
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) Put(drives.OnC(std::string("Orig/") + name), name, kOld);
    PutOrigTo(server);
    // Down as the first put's client starts; up again after 3 seconds of
    // pauses (of 100 ms each on the test clock).
    std::atomic<int> pausesWhileDown{-1};
    bool upAgain = true;
    Intercept = [&](const std::string& line) -> std::optional<int> {
        if (line.rfind("ping ", 0) == 0) return 0;
        const std::size_t at = line.find("-s:\"");
        if (pausesWhileDown.load() >= 0 || at == std::string::npos) return std::nullopt;
        const std::string script = line.substr(at + 4, line.find('"', at + 4) - at - 4);
        if (Contains(thtest::ReadFile(*plat::ToLinuxPath(script)), "put \"")) {
            server.Down();
            pausesWhileDown = 0;
        }
        return std::nullopt;
    };
    plat::testclock::SetSleepHook([&](std::int64_t) {
        if (pausesWhileDown.load() >= 0 && ++pausesWhileDown == 30) upAgain = server.Up();
    });
    std::pair<int, int> results;
    const std::string log = Run(&results);
    ASSERT_TRUE(upAgain);
    EXPECT_GE(pausesWhileDown.load(), 30);
    EXPECT_EQ(ExitStatusOfPass(results.first, false), EXIT_RUN_OK) << log;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        EXPECT_EQ(thtest::ReadFile(server.OnRoot(std::string("site/") + name)), name);
    EXPECT_TRUE(Contains(log, "FTP WARNING: THE SITE " + server.Site() +
                                  " COULD NOT BE REACHED - TRYING AGAIN IN 1 SECOND (TRY 2 OF 5)."))
        << log;
    EXPECT_TRUE(Contains(log, "TRYING AGAIN IN 2 SECONDS (TRY 3 OF 5).")) << log;
    EXPECT_FALSE(Contains(log, "TRYING AGAIN IN 4 SECONDS")) << log;
    EXPECT_FALSE(Contains(log, "Could *NOT* ADD")) << log;
}

}  // namespace
}  // namespace enginetest
