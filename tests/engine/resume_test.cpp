// The resume file over real folders: the checkpoint of every item, a run
// interrupted and resumed from it, the stored texts that resume, fail or are
// never met, and a checkpoint that cannot be written.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/resume.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Resume : public EngineStage {
protected:
    // C:\Orig with a.txt, b.txt, c.bin and d.txt (listed in that order),
    // and C:\Copy with the same files: every item that is processed is
    // found and needs no report.
    void Folders(std::size_t cSize = 5) {
        for (const char* folder : {"C:\\Orig\\", "C:\\Copy\\"}) {
            Write(std::string(folder) + "a.txt", "alpha");
            Write(std::string(folder) + "b.txt", "beta");
            Write(std::string(folder) + "c.bin", std::string(cSize, 'c'));
            Write(std::string(folder) + "d.txt", "delta");
        }
        UseFolders("C:\\Orig", "C:\\Copy");
    }
    std::string Backup() const { return g_resumeFile + ".bak"; }
    std::string Skipping(const std::string& item, const std::string& stored) const {
        return "*RESUME* IN PROGRESS: Current Item - " + item + " DOES NOT EQUAL Resume Item - " + stored +
               " - SKIPPING AND CONTINUING RESUME...";
    }
};

TEST_F(Resume, AnInterruptedRunResumesAtItsLastItem) {
    // The first run is stopped at c.bin: ABORT to its size-limit box.
    Folders(1048577);
    settings().fileSizeLimitMb = 1;
    settings().fileSizeLimitBytes = 1048576;
    EXPECT_EQ(RunCompare(), RUN_STOPPED);
    EXPECT_EQ(Read(g_resumeFile), "C:\\Orig\\c.bin");
    EXPECT_FALSE(Exists(Backup()));

    // The items skipped while resuming are never searched: were they, their
    // absence from the COPY would be reported.
    std::filesystem::remove(Linux("C:\\Copy\\a.txt"));
    std::filesystem::remove(Linux("C:\\Copy\\b.txt"));
    StopFlag = 0;
    settings().ignoreAll = 0;
    settings().fileSizeLimitMb = -1;
    settings().fileSizeLimitBytes = -1;
    settings().resume = 1;
    EXPECT_EQ(RunCompare(), 0);

    const std::string log = LogText();
    EXPECT_TRUE(Contains(log, "*RESUME* BACKUP: Backed Up Resume File - " + g_resumeFile +
                                  " - to Resume Backup File - " + Backup()));
    EXPECT_TRUE(Contains(log, "*RESUME* IN PROGRESS: Reading Resume File - " + g_resumeFile + " ..."));
    EXPECT_TRUE(Contains(log, "*RESUME* IN PROGRESS: Resume File - " + g_resumeFile +
                                  " has Resume Item of C:\\Orig\\c.bin"));
    EXPECT_TRUE(Contains(log, Skipping("C:\\Orig\\a.txt", "C:\\Orig\\c.bin")));
    EXPECT_TRUE(Contains(log, Skipping("C:\\Orig\\b.txt", "C:\\Orig\\c.bin")));
    EXPECT_TRUE(Contains(log, "*RESUME* COMPLETED: Current Item - C:\\Orig\\c.bin EQUALS Resume Item - C:\\Orig\\c.bin "
                              "- RETURNING TO NORMAL PROCESSING."));
    EXPECT_FALSE(Contains(log, Skipping("C:\\Orig\\d.txt", "C:\\Orig\\c.bin")));
    EXPECT_EQ(settings().resume.load(), 0);
    EXPECT_FALSE(ResumeSeeking(settings()));
    // From the item after the resume point on, checkpoints again, and the
    // walk that went to its end leaves nothing to resume.
    EXPECT_EQ(Read(g_resumeFile), "");
    EXPECT_EQ(Read(Backup()), "C:\\Orig\\c.bin");
    EXPECT_FALSE(Exists(g_resumeFile + ".tmp"));
    EXPECT_EQ(ResumeEndOfPassCheck(settings()), 0);
    EXPECT_FALSE(Contains(log, "NO FILE/FOLDER FOUND"));
    EXPECT_EQ(BoxTexts().size(), 1u);  // only the size-limit box of the first run
}

TEST_F(Resume, StoredTextsThatResumeFailOrAreNeverMet) {
    const std::string kEmpty = "*RESUME* ABORTED: Resume Item IS EMPTY.  RETURNING TO NORMAL PROCESSING.";
    const std::string kAborted = "RESUME *ERROR*: Resume Aborted!  Please investigate.";
    struct {
        const char* what;
        std::optional<std::string> stored;  // no file when absent
        const char* metAt;                  // the item that ends the resume, or nullptr
        std::string report;                 // a further report the pass must show
        std::string fileAfter;
        int endAnswer;                      // the answer to the RESUME ERROR box
        int endResult;
    } const cases[] = {
        {"line end written by hand", std::string("C:\\Orig\\b.txt\r\n"), "C:\\Orig\\b.txt", "", "", 0,
         0},
        {"no file", std::nullopt, nullptr, kAborted, "", 0, 0},
        {"empty file", std::string(), nullptr, kEmpty, "", 0, 0},
        {"other letter case", std::string("C:\\ORIG\\b.txt"), nullptr, Skipping("C:\\Orig\\d.txt", "C:\\ORIG\\b.txt"),
         "C:\\ORIG\\b.txt", plat::IDABORT, RUN_FATAL},
        {"item gone", std::string("C:\\Orig\\gone.txt"), nullptr, Skipping("C:\\Orig\\a.txt", "C:\\Orig\\gone.txt"),
         "C:\\Orig\\gone.txt", plat::IDRETRY, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StopFlag = 0;
        settings().ignoreAll = 0;
        ui = &plat::UseScriptedUi();
        Folders();
        std::filesystem::remove(Linux(g_resumeFile));
        if (c.stored) Write(g_resumeFile, *c.stored);
        settings().resume = 1;
        const bool neverMet = c.endAnswer != 0;
        // The end of the pass asks about a resume point that was never met.
        if (neverMet) ui->PushAnswer(c.endAnswer);
        const std::size_t logBefore = LogText().size();
        EXPECT_EQ(RunCompare(), c.endResult);

        const std::string log = LogText().substr(logBefore);
        if (!c.report.empty()) {
            EXPECT_TRUE(Contains(log, c.report));
        }
        if (c.metAt) {
            EXPECT_TRUE(Contains(log, std::string("*RESUME* COMPLETED: Current Item - ") + c.metAt));
        }
        if (!c.stored || c.stored->empty()) {
            // The resume is given up at the first item, which is processed.
            EXPECT_TRUE(Contains(log, kEmpty));
            EXPECT_FALSE(Contains(log, "DOES NOT EQUAL"));
        }
        EXPECT_EQ(Read(g_resumeFile), c.fileAfter);
        EXPECT_EQ(BoxShown("RESUME ERROR: Resume Item - " + c.stored.value_or("") + " from Resume File - " +
                           g_resumeFile + " NOT FOUND IN ORIGINAL Listing."),
                  neverMet);
        settings().resume = 0;
    }
}

TEST_F(Resume, ACheckpointThatCannotBeWrittenLeavesTheLastOneStanding) {
    Folders();
    Write(g_resumeFile, "C:\\Orig\\b.txt");
    // A folder in the way of the checkpoint's own file.
    std::filesystem::create_directories(Linux(g_resumeFile + ".tmp"));
    EXPECT_EQ(RunCompare(), 0);
    EXPECT_EQ(Read(g_resumeFile), "C:\\Orig\\b.txt");

    std::filesystem::remove(Linux(g_resumeFile + ".tmp"));
    EXPECT_EQ(RunCompare(), 0);
    EXPECT_EQ(Read(g_resumeFile), "");
    EXPECT_EQ(Read(Backup()), "C:\\Orig\\b.txt");
    EXPECT_FALSE(Exists(g_resumeFile + ".tmp"));
}

// Answers every ADD question with RETRY (go ahead) and lets 40 ms of the
// test clock pass at each; before that it notes which item is asked about
// and what the resume file names at that moment: what a kill there leaves.
class KillPointUi : public plat::UiBackend {
public:
    explicit KillPointUi(const std::vector<std::string>& items) : items_(items) {}
    std::string Name() const override { return "kill points"; }
    int MessageBox(const std::string& text, plat::MbButtons, const std::string&) override {
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (Contains(text, "*ADD* REQUIRED NOW: " + items_[i] + " to ")) asked.push_back({i, Stored()});
        plat::testclock::AdvanceMs(40);
        return plat::IDRETRY;
    }
    std::optional<std::string> FileDialog(const plat::FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::string> ChooseFolder(const std::string&, bool) override { return std::nullopt; }

    // The item asked about, and the item the resume file named (-1: none).
    std::vector<std::pair<std::size_t, int>> asked;

private:
    int Stored() const {
        SettleResumeCheckpoint();  // the checkpoint made before the question has landed
        const std::string file = *plat::ToLinuxPath(g_resumeFile);
        const std::string stored = thtest::Exists(file) ? thtest::ReadFile(file) : "";
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (stored == items_[i]) return static_cast<int>(i);
        return -1;
    }
    const std::vector<std::string>& items_;
};

TEST_F(Resume, ACheckpointWrittenAtMostEveryTenthOfASecondResumesAKilledRunNearWhereItWas) {
    std::vector<std::string> names, items;
    for (int i = 1; i <= 12; ++i) {
        names.push_back("f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt");
        items.push_back("C:\\Orig\\" + names.back());
        Write(items.back(), "item " + std::to_string(i));
    }
    std::filesystem::create_directories(Linux("C:\\Copy"));
    UseFolders("C:\\Orig", "C:\\Copy");
    settings().add = 1;
    settings().ignoreAll = 0;
    Write(g_resumeFile, items[8]);  // left by an earlier run
    auto owned = std::make_unique<KillPointUi>(items);
    KillPointUi& watch = *owned;
    plat::SetUi(std::move(owned));
    RunCompare();

    // At every item's question the resume file names an item of this run
    // not after the one asked about, at most one interval's items (three
    // at 40 ms each) behind it, however fast the items come.
    ASSERT_EQ(watch.asked.size(), items.size());
    std::set<int> stored;
    for (const auto& [item, at] : watch.asked) {
        SCOPED_TRACE(items[item]);
        ASSERT_GE(at, 0);
        EXPECT_LE(static_cast<std::size_t>(at), item);
        EXPECT_LE(item - static_cast<std::size_t>(at), 3u);
        stored.insert(at);
    }
    EXPECT_LT(stored.size(), items.size());  // not one write per item
    EXPECT_GT(stored.size(), 2u);
    EXPECT_EQ(Read(g_resumeFile), "");  // the walk went to its end: nothing to resume

    // Killed at the question of f08: f08 and the items after it were never
    // added, and the resume file names what it named then.
    const std::size_t killedAt = watch.asked[7].first;
    const std::size_t resumeAt = static_cast<std::size_t>(watch.asked[7].second);
    for (std::size_t i = killedAt; i < items.size(); ++i) std::filesystem::remove(Linux("C:\\Copy\\" + names[i]));
    Write(g_resumeFile, items[resumeAt]);
    ui = &plat::UseScriptedUi();
    settings().ignoreAll = 1;
    settings().resume = 1;
    const std::size_t logBefore = LogText().size();
    RunCompare();
    const std::string log = LogText().substr(logBefore);
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i]);
        EXPECT_EQ(Read("C:\\Copy\\" + names[i]), Read(items[i]));
        // Only items added before the kill are skipped.
        EXPECT_EQ(Contains(log, Skipping(items[i], items[resumeAt])), i < resumeAt);
    }
}

}  // namespace
}  // namespace enginetest
