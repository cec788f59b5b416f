// Whole runs over real folder trees: the compare pass and then, as the
// dialog starts it, the prune pass, with scripted boxes and the test clock.
// What the COPY holds afterwards, what went into the recycle folder, the
// item lines of the log, the summaries, a second run over the synchronised
// pair, the update criteria, the daylight-saving hour, the binary-complete
// actions, the translation list, the forced retry and ABORT.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/log_ring.h"
#include "engine/decisions.h"
#include "platform/os/file.h"
#include "e2e/sync_fixture.h"

namespace enginetest {
namespace {

// ---------------------------------------------------------------------------
// Both compare modes, with and without subfolders, in folder, file and
// wildcard mode.

const std::vector<FileSpec> kOriginalFiles = {
    {"same.txt", "same", kT0},
    {"changed.txt", "new content", kT0 + 2 * kDay},
    {"added.txt", "added", kT0},
    {"orig.dat", "data", kT0},
    {"sub\\deep.txt", "deep", kT0},
    {"sub\\changed2.txt", "changed two", kT0 + 2 * kDay},
    {"sub\\newsub\\n.txt", "n", kT0},
};
const std::vector<FileSpec> kCopyFiles = {
    {"same.txt", "same", kT0},
    {"changed.txt", "old", kT0},
    {"extra.txt", "extra", kT0},
    {"keep.dat", "keep", kT0},
    {"sub\\deep.txt", "deep", kT0},
    {"sub\\changed2.txt", "old two", kT0},
    {"sub\\gone.txt", "gone", kT0},
    {"oldsub\\x.txt", "x", kT0},
};

// The three ways a case names its sides. Wildcard still runs with MODE_FILE; only the "*.txt" in
// the two paths tells it apart from File.
enum class Mode { Folder, File, Wildcard };

// One test parameter. dtTmSize and subdir are 0/1 flags that are copied straight into the
// settings, and AllModeCases builds all of their combinations with each mode.
struct ModeCase {
    Mode mode;
    int dtTmSize;
    int subdir;
};

// The last path component after the final backslash: "sub\deep.txt" gives "deep.txt", and a name
// with no backslash comes back whole.
std::string Name(const std::string& rel) {
    const std::size_t slash = rel.rfind('\\');
    return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

// The part of a tree that a run in the mode looks at.
Tree Selected(const Tree& tree, const ModeCase& c) {
    // Applies to a Tree snapshot the same selection rules the run is expected to apply, so the
    // expected COPY is worked out from the trees and not written out by hand for each case.
    Tree out;
    for (const auto& [rel, bytes] : tree) {
        // Without /subdir, any entry below the top level drops out. The folder entry "sub" itself
        // has no backslash and survives this step; the mode switch below decides whether it
        // counts.
        if (!c.subdir && rel.find('\\') != std::string::npos) continue;
        const bool folder = bytes == "<DIR>";
        const std::string name = Name(rel);
        bool wanted = false;
        switch (c.mode) {
            case Mode::Folder:
                // In folder mode, folder entries count only with /subdir. Without it, "sub" and
                // "oldsub" stay outside the run.
                wanted = !folder || c.subdir;
                break;
            case Mode::File:
                // File mode looks only at changed.txt. sub\changed2.txt has another name, so it is
                // never selected, even with /subdir.
                wanted = !folder && name == "changed.txt";
                break;
            case Mode::Wildcard:
                // A name must be longer than four characters and end in ".txt", so orig.dat and
                // keep.dat fall out. With /subdir, the .txt files in subfolders count too.
                wanted = !folder && name.size() > 4 && name.substr(name.size() - 4) == ".txt";
                break;
        }
        if (wanted) out[rel] = bytes;
    }
    return out;
}

// Declared in the parameter's namespace so that googletest finds it by argument-dependent lookup
// and prints a ModeCase readably in failure messages.
void PrintTo(const ModeCase& c, std::ostream* os);

// The mode word is picked by the enum's integer value, so modes[] must keep the order of enum
// Mode. For example, {Wildcard, 1, 0} gives "wildcard, date/time/size".
std::string Describe(const ModeCase& c) {
    const char* modes[] = {"folder", "file", "wildcard"};
    return std::string(modes[static_cast<int>(c.mode)]) + (c.dtTmSize ? ", date/time/size" : ", content") +
           (c.subdir ? ", with /subdir" : "");
}

void PrintTo(const ModeCase& c, std::ostream* os) { *os << Describe(c); }

// The Sync stage with a ModeCase as its parameter. One instance runs per case from AllModeCases.
class SyncMode : public Sync, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SyncMode, CopyHoldsWhatTheOriginalHoldsAndASecondRunChangesNothing) {
    const ModeCase c = GetParam();
    Put("C:\\Orig", kOriginalFiles);
    Put("C:\\Copy", kCopyFiles);
    settings().dtTmSize = c.dtTmSize;
    settings().subdir = c.subdir;
    // File and Wildcard both map to MODE_FILE; the paths set below carry the difference.
    const int mode = c.mode == Mode::Folder ? MODE_FOLDER : MODE_FILE;
    settings().modeOrg = mode;
    settings().modeCopy = mode;
    switch (c.mode) {
        case Mode::Folder:
            settings().original = "C:\\Orig";
            settings().copy = "C:\\Copy";
            break;
        case Mode::File:
            settings().original = "C:\\Orig\\changed.txt";
            settings().copy = "C:\\Copy\\changed.txt";
            break;
        case Mode::Wildcard:
            settings().original = "C:\\Orig\\*.txt";
            settings().copy = "C:\\Copy\\*.txt";
            break;
    }

    // Snapshots are taken before the run. "wanted" is what the selected part of the COPY must
    // become, and "had" is what it held, which is what the add, update and prune checks compare
    // against.
    const Tree original = Snapshot("C:\\Orig");
    const Tree copyBefore = Snapshot("C:\\Copy");
    const Tree wanted = Selected(original, c);
    const Tree had = Selected(copyBefore, c);

    const auto [compare, prune] = Run();
    const Tree copyAfter = Snapshot("C:\\Copy");
    // After the run, the selected part of the COPY equals the selected part of the ORIGINAL, byte
    // for byte.
    EXPECT_EQ(Selected(copyAfter, c), wanted);
    // What the run does not look at stays as it was.
    for (const auto& [rel, bytes] : copyBefore)
        if (!had.count(rel) && !(c.subdir && c.mode == Mode::Folder)) {
            // Entries outside the selection must be untouched. at() throws if the run removed such
            // an entry, which also fails the test.
            EXPECT_EQ(copyAfter.at(rel), bytes) << rel;
        }

    // Every replaced and every pruned file is in the recycle folder, and
    // the log names each item that changed.
    const Tree recycled = Snapshot(kRecycle + "\\C Drive\\Copy");
    // The log is read once here, after both passes, so it holds the item lines of both the compare
    // pass and the prune pass.
    const std::string log = LogText();
    bool added = false, updated = false, pruned = false;
    // A wanted file missing from "had" must be logged as added. One whose bytes differ must be
    // logged as updated, and its old bytes must be in the recycle folder. Folder entries are
    // skipped because only files have such lines.
    for (const auto& [rel, bytes] : wanted) {
        if (bytes == "<DIR>") continue;
        const std::string path = "C:\\Orig\\" + rel;
        if (!had.count(rel)) {
            added = true;
            EXPECT_TRUE(Contains(log, "DIFFERENT - FILE *ADDED* TO COPY: NO FILE/FOLDER FOUND FOR " + path +
                                          " in Copy."))
                << rel;
        } else if (had.at(rel) != bytes) {
            updated = true;
            // "(none)" stands in for a missing recycled file, so that case fails as a readable
            // mismatch instead of throwing from at().
            EXPECT_EQ(recycled.count(rel) ? recycled.at(rel) : "(none)", had.at(rel)) << rel;
            EXPECT_TRUE(Contains(log, "DIFFERENT - FILE *UPDATED* TO COPY: THE SAME FILENAME WAS FOUND, BUT NO "
                                      "EXACT MATCH for " +
                                          path + " was found in Copy."))
                << rel;
        }
    }
    // Files the COPY held in the selection but the ORIGINAL does not want are pruned, and each
    // must be found in the recycle folder with its old bytes.
    for (const auto& [rel, bytes] : had) {
        if (wanted.count(rel) || bytes == "<DIR>") continue;
        pruned = true;
        EXPECT_EQ(recycled.count(rel) ? recycled.at(rel) : "(none)", bytes) << rel;
        // The file's parent folder, or empty at the top level. The PRUNED line is only required
        // when that folder also exists in the ORIGINAL; for oldsub\x.txt it is not checked.
        const std::string folder = rel.find('\\') == std::string::npos ? "" : rel.substr(0, rel.rfind('\\'));
        if (folder.empty() || original.count(folder)) {
            EXPECT_TRUE(Contains(log, "needs PRUNING - FILE *PRUNED* FROM COPY: FILE/FOLDER C:\\Copy\\" + rel +
                                          " ONLY FOUND IN COPY."))
                << rel;
        }
    }

    // The summaries.
    const bool files = c.mode != Mode::Folder;
    // -300 means the run made adds and updates; no adds subtracts 20 more and no updates subtracts
    // 2 more. Folder mode without /subdir adds added.txt and orig.dat and updates changed.txt, so
    // it expects -300. File mode finds changed.txt on both sides, so there is no add and it
    // expects -320.
    const int expectedCompare = -300 - (added ? 0 : 20) - (updated ? 0 : 2);
    EXPECT_EQ(compare, expectedCompare);
    // compareLine1 was taken by Run right after the compare pass, before the prune pass replaced
    // the status lines.
    EXPECT_EQ(compareLine1, std::string(files ? "FILES" : "FOLDERS") +
                                " are DIFFERENT! ...PRIOR TO PRUNE CHECKING...");
    // SetUp turns prune checking on, and every case's compare pass ends without a failure or a
    // stop, so Run must have started the prune pass.
    ASSERT_TRUE(pruneRan);
    EXPECT_EQ(prune, pruned ? -40 : 0);
    const std::string pruneLine1 = std::string("COPY ") + (files ? "FILE" : "FOLDER") +
                                   (pruned ? " needs PRUNING!" : " DOES *NOT* need PRUNING!");
    // By now StatusLine(1) holds the prune pass's line, not the compare pass's.
    EXPECT_EQ(settings().StatusLine(1), pruneLine1);
    const std::string summaries = LogText();
    EXPECT_TRUE(Contains(summaries, compareLine1));
    EXPECT_TRUE(Contains(summaries, pruneLine1));
    // changed.txt differs in every selection, so updates always happen. Only whether adds were
    // needed picks which of the two summary texts is expected.
    EXPECT_TRUE(Contains(summaries, added ? "ADDITIONAL INFORMATION: ALL *ADDs* AND *UPDATEs* were SUCCESSFUL!"
                                          : "ADDITIONAL INFORMATION: NO *ADDs* were REQUIRED. - ALL *UPDATEs* were "
                                            "SUCCESSFUL!"));
    // The pruning summary must appear exactly when something was pruned, and never otherwise.
    EXPECT_EQ(Contains(summaries, "ADDITIONAL INFORMATION: ALL *PRUNING* was SUCCESSFUL!"), pruned);

    // A second run over the synchronised pair changes nothing.
    const Tree recycleBefore = Snapshot(kRecycle);
    // Both passes of the second run must report 0, and its compare line must say IDENTICAL.
    const auto [again, againPrune] = Run();
    EXPECT_EQ(again, 0);
    EXPECT_EQ(againPrune, 0);
    EXPECT_EQ(compareLine1, std::string(files ? "FILES" : "FOLDERS") +
                                " are IDENTICAL! ...PRIOR TO PRUNE CHECKING...");
    // Neither side and no recycled version may change on the second run.
    EXPECT_EQ(Snapshot("C:\\Copy"), copyAfter);
    EXPECT_EQ(Snapshot(kRecycle), recycleBefore);
    EXPECT_EQ(Snapshot("C:\\Orig"), original);
}

// 3 modes × 2 compare modes × 2 subdir flags make 12 cases, with the mode varying slowest.
std::vector<ModeCase> AllModeCases() {
    std::vector<ModeCase> cases;
    for (Mode mode : {Mode::Folder, Mode::File, Mode::Wildcard})
        for (int dtTmSize : {0, 1})
            for (int subdir : {0, 1}) cases.push_back({mode, dtTmSize, subdir});
    return cases;
}

// Each test name is the case's description with every non-alphanumeric character dropped. For
// example, "wildcard, date/time/size, with /subdir" becomes "wildcarddatetimesizewithsubdir". The
// 12 descriptions stay distinct after this.
INSTANTIATE_TEST_SUITE_P(Modes, SyncMode, ::testing::ValuesIn(AllModeCases()),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                             std::string name = Describe(info.param);
                             std::string out;
                             for (char ch : name)
                                 if (std::isalnum(static_cast<unsigned char>(ch))) out += ch;
                             return out;
                         });

// ---------------------------------------------------------------------------
// The update criteria (date, time and size)

TEST_F(Sync, EachUpdateCriterionDecidesWhichDifferenceIsUpdated) {
    // Besides corrupt.txt, each file pairs one direction of date with one of size against its
    // COPY. newer_larger is two days newer and 10 bytes against 5, newer_same is newer at the same
    // size, newer_smaller is newer at 5 bytes against 10, and older_smaller is two days older at 5
    // bytes against 10.
    const std::vector<FileSpec> original = {
        {"corrupt.txt", "data!", kT0},
        {"newer_larger.txt", "0123456789", kT0 + 2 * kDay},
        {"newer_same.txt", "AAAAA", kT0 + 2 * kDay},
        {"newer_smaller.txt", "vwxyz", kT0 + 2 * kDay},
        {"older_smaller.txt", "abcde", kT0 - 2 * kDay},
    };
    // Listed in the same order as the ORIGINAL, so index i names the same file on both sides in
    // the loop below. corrupt.txt is empty here and newer than its ORIGINAL.
    const std::vector<FileSpec> copy = {
        {"corrupt.txt", "", kT0 + 2 * kDay},
        {"newer_larger.txt", "01234", kT0},
        {"newer_same.txt", "BBBBB", kT0},
        {"newer_smaller.txt", "klmnopqrst", kT0},
        {"older_smaller.txt", "abcdefghij", kT0},
    };
    // For example, UPDATE_LARGER_SIZE updates only newer_larger.txt, the one ORIGINAL larger than
    // its COPY. UPDATE_NEWER_DATE updates the three files that are two days newer, whatever their
    // sizes.
    struct {
        int criterion;
        std::vector<std::string> updated;  // besides the 0-byte COPY, which every criterion updates
    } const cases[] = {
        {UPDATE_DIFFERENT, {"newer_larger.txt", "newer_same.txt", "newer_smaller.txt", "older_smaller.txt"}},
        {UPDATE_NEWER_DATE, {"newer_larger.txt", "newer_same.txt", "newer_smaller.txt"}},
        {UPDATE_OLDER_DATE, {"older_smaller.txt"}},
        {UPDATE_DIFFERENT_SIZE, {"newer_larger.txt", "newer_smaller.txt", "older_smaller.txt"}},
        {UPDATE_LARGER_SIZE, {"newer_larger.txt"}},
        {UPDATE_SMALLER_SIZE, {"newer_smaller.txt", "older_smaller.txt"}},
    };
    // Each criterion starts from rebuilt trees, its own settings and a freshly taken scripted UI
    // with IDRETRY as the default answer.
    for (const auto& c : cases) {
        SCOPED_TRACE(CriterionWordUpper(c.criterion));
        std::filesystem::remove_all(Linux("C:\\Orig"));
        std::filesystem::remove_all(Linux("C:\\Copy"));
        Put("C:\\Orig", original);
        Put("C:\\Copy", copy);
        UseFolders("C:\\Orig", "C:\\Copy");
        settings().dtTmSize = 1;
        // Prune checking is off, so the only return value checked is the compare pass's.
        settings().prune = 0;
        settings().pruneChecking = 0;
        settings().updateCriterion = c.criterion;
        ui = &plat::UseScriptedUi();
        ui->SetDefaultAnswer(plat::IDRETRY);

        // The result is the same for every criterion, because nothing is missing from the COPY and
        // the empty corrupt.txt is updated under every criterion.
        EXPECT_EQ(RunCompare(), -320);  // no ADDs required, all UPDATEs successful
        for (std::size_t i = 0; i < original.size(); ++i) {
            const std::string name = original[i].path;
            const bool update = name == "corrupt.txt" ||
                                std::find(c.updated.begin(), c.updated.end(), name) != c.updated.end();
            // The COPY holds the ORIGINAL's bytes exactly for the files that were updated, and its
            // own old bytes for the rest.
            EXPECT_EQ(Read("C:\\Copy\\" + name), update ? original[i].bytes : copy[i].bytes) << name;
            // corrupt.txt is asked about through its own box, which is checked after the loop, not
            // through the criterion question.
            if (name == "corrupt.txt") continue;
            const std::string question = "FILE *UPDATE* REQUIRED NOW: C:\\Orig\\" + name + " is " +
                                         CriterionWordUpper(c.criterion) + " than C:\\Copy\\" + name + ".";
            // The criterion question is shown for a file exactly when that file is updated, and it
            // names the criterion with CriterionWordUpper.
            EXPECT_EQ(BoxShown(question), update) << name;
            // A difference that calls for no UPDATE is still reported.
            if (!update) {
                EXPECT_TRUE(BoxShown("FOLDERS DIFFERENT ( NO ACTION TAKEN ) : THE SAME FILENAME WAS FOUND, BUT NO "
                                     "EXACT MATCH for C:\\Orig\\" +
                                     name))
                    << name;
            }
        }
        // The empty-COPY box gives both sizes: 0 bytes against the ORIGINAL's 5.
        EXPECT_TRUE(BoxShown("COPY:\n\nC:\\Copy\\corrupt.txt\n\nAPPEARS CORRUPT ( 0 BYTES ) WHILE ORIGINAL:\n\n"
                             "C:\\Orig\\corrupt.txt\n\nHAS DATA ( 5 BYTES ).  RECOMMENDED REQUIRED *UPDATE*."));
    }
}

// ---------------------------------------------------------------------------
// A COPY file one hour later: the daylight-saving hour

TEST_F(Sync, DaylightSavingHourMatchesOnlyWithItsCompensation) {
    // Each case sets the compensation flag and the help mode, the answer to the DST offer if one
    // is expected, and whether the hour difference must end up counted as a match.
    struct {
        const char* what;
        int helpMode;
        int dstAdjust;
        int offerAnswer;  // 0: no offer expected
        bool matched;
    } const cases[] = {
        {"compensation on", HELP_NONE, 1, 0, true},
        {"compensation off", HELP_NONE, 0, 0, false},
        {"offered and declined", HELP_TEXTS, 0, plat::IDABORT, false},
        {"offered and accepted", HELP_TEXTS, 0, plat::IDRETRY, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Linux("C:\\Orig"));
        std::filesystem::remove_all(Linux("C:\\Copy"));
        Put("C:\\Orig", {{"a.txt", "alpha", kT0}});
        // The COPY differs only by being 3600 seconds later; the bytes are the same.
        Put("C:\\Copy", {{"a.txt", "alpha", kT0 + 3600}});
        UseFolders("C:\\Orig", "C:\\Copy");
        settings().dtTmSize = 1;
        settings().pruneChecking = 0;
        settings().dstBiasHours = -1;  // a zone with daylight saving
        settings().helpMode = c.helpMode;
        settings().timeDstAdjust = c.dstAdjust;
        ui = &plat::UseScriptedUi();
        ui->SetDefaultAnswer(plat::IDRETRY);
        // Only the offered cases script an answer to the alert. The others keep IDRETRY as default
        // but must not see the alert at all.
        if (c.offerAnswer != 0) ui->AnswerWhenContains("ALERT: RECOMMEND ENABLING *TIME COMPENSATION* FOR *DST*",
                                                       c.offerAnswer);

        const int r = RunCompare();
        // The offer appears only with HELP_TEXTS while compensation is off.
        EXPECT_EQ(BoxShown("ALERT: RECOMMEND ENABLING *TIME COMPENSATION* FOR *DST*"), c.offerAnswer != 0);
        const std::int64_t copyTime = plat::GetFileStatus("C:\\Copy\\a.txt").mtime;
        // On a match nothing is copied, so the COPY keeps its later time and the log notes the
        // compensation. Accepting the offer leaves timeDstAdjust at 1 even though the case started
        // at 0.
        if (c.matched) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(copyTime, kT0 + 3600);
            EXPECT_TRUE(Contains(LogText(), "*MATCH* BY *DST* *TIME COMPENSATION*: C:\\Orig\\a.txt one hour EARLIER "
                                            "than C:\\Copy\\a.txt"));
            EXPECT_EQ(settings().timeDstAdjust.load(), 1);
        } else {
            // Without a match, the hour counts as a difference and is updated: the COPY takes the
            // ORIGINAL's time kT0, and its old version ("alpha" as well) goes to the recycle
            // folder.
            EXPECT_EQ(r, -320);
            EXPECT_EQ(copyTime, kT0);
            EXPECT_EQ(Read(kRecycled + "a.txt"), "alpha");
            EXPECT_EQ(settings().timeDstAdjust.load(), 0);
        }
    }
}

// ---------------------------------------------------------------------------
// ABORT

TEST_F(Sync, AbortInAReportBoxStopsThePassAfterTheItemIsWhole) {
    // Three files to add into an empty COPY. Only the first item's report box is answered with
    // ABORT.
    Put("C:\\Orig", {{"a.txt", "alpha", kT0}, {"b.txt", "beta", kT0}, {"c.txt", "gamma", kT0}});
    std::filesystem::create_directories(Linux("C:\\Copy"));
    UseFolders("C:\\Orig", "C:\\Copy");
    ui->AnswerWhenContains("FILE *ADDED* TO COPY: NO FILE/FOLDER FOUND FOR C:\\Orig\\a.txt", plat::IDABORT);
    const auto [compare, prune] = Run();
    // ABORT sets StopFlag, so Run skips the prune pass. -302 is -300 with the 2 for no updates.
    EXPECT_EQ(StopFlag.load(), 1);
    EXPECT_EQ(compare, -302);
    EXPECT_FALSE(pruneRan);
    EXPECT_EQ(settings().StatusLine(1), "User Abort! ...PRIOR TO PRUNE CHECKING...");
    // a.txt is complete because the stop came after its add. b.txt and c.txt were never asked
    // about.
    EXPECT_EQ(Snapshot("C:\\Copy"), (Tree{{"a.txt", "alpha"}}));
    EXPECT_FALSE(BoxShown("C:\\Orig\\b.txt"));
}

// The simulated full disk on C:\Copy makes the update of a.txt fail, and the ABORT answer goes to
// its error box.
TEST_F(Sync, AbortInAnActionsErrorBoxLeavesTheCopyFileAsItWas) {
    Put("C:\\Orig", {{"a.txt", "new content", kT0}, {"b.txt", "beta", kT0}});
    Put("C:\\Copy", {{"a.txt", "old", kT0}});
    UseFolders("C:\\Orig", "C:\\Copy");
    plat::testing::SimulateDiskFull("C:\\Copy", 0);
    ui->AnswerWhenContains("Could *NOT* UPDATE: C:\\Orig\\a.txt to C:\\Copy\\a.txt.", plat::IDABORT);
    const auto [compare, prune] = Run();
    // Called with an empty path, as at the end of every test here that simulates a full disk, so
    // the checks and later tests see a normal disk.
    plat::testing::SimulateDiskFull("", 0);
    // An ABORT in an error box ends with RUN_FATAL, so Run skips the prune pass.
    EXPECT_EQ(compare, RUN_FATAL);
    EXPECT_FALSE(pruneRan);
    // The failed update did not move the old a.txt aside: the COPY still holds it, and there is
    // nothing under the recycle folder's C Drive.
    EXPECT_EQ(Snapshot("C:\\Copy"), (Tree{{"a.txt", "old"}}));
    EXPECT_TRUE(Snapshot(kRecycle + "\\C Drive").empty());
    EXPECT_FALSE(BoxShown("C:\\Orig\\b.txt"));
}

// ABORT is given to one UPDATE question and to every PRUNE question. The add of b.txt is still
// answered with the default IDRETRY.
TEST_F(Sync, AbortToAQuestionSkipsOnlyThatAction) {
    Put("C:\\Orig", {{"a.txt", "new content", kT0}, {"b.txt", "beta", kT0}});
    Put("C:\\Copy", {{"a.txt", "old", kT0}, {"z.txt", "zeta", kT0}});
    UseFolders("C:\\Orig", "C:\\Copy");
    ui->AnswerWhenContains("FILE *UPDATE* REQUIRED NOW: C:\\Orig\\a.txt", plat::IDABORT);
    ui->AnswerWhenContains("*PRUNE* REQUIRED NOW:", plat::IDABORT);
    const auto [compare, prune] = Run();
    // -302 is the compare code for a pass whose updates were all declined. -42 is the prune pass's
    // code when its only prune was declined.
    EXPECT_EQ(compare, -302);
    EXPECT_EQ(prune, -42);
    // Only b.txt was added. a.txt keeps its old bytes and z.txt stays in the COPY.
    EXPECT_EQ(Snapshot("C:\\Copy"), (Tree{{"a.txt", "old"}, {"b.txt", "beta"}, {"z.txt", "zeta"}}));
    EXPECT_TRUE(BoxShown("FOLDERS DIFFERENT - FILE *NOT* UPDATED TO COPY: THE SAME FILENAME WAS FOUND, BUT NO EXACT "
                         "MATCH for C:\\Orig\\a.txt was found in Copy."));
    EXPECT_TRUE(BoxShown("FOLDER needs PRUNING - FILE *NOT* PRUNED FROM COPY: FILE/FOLDER C:\\Copy\\z.txt ONLY FOUND "
                         "IN COPY."));
}

// ---------------------------------------------------------------------------
// Binary completion

TEST_F(Sync, BinaryCompleteUpdatesKeepTheOldVersionAndAddsThroughTheSpecialQuestion) {
    // The special question's answer decides which report line the add of new.txt gets and whether
    // the completed file is also moved to the recycle folder.
    struct {
        const char* what;
        int specialAnswer;
        const char* addedLine;
        bool completedFileRecycled;
    } const cases[] = {
        {"the completed file is kept", plat::IDRETRY, "FOLDERS DIFFERENT - FILE *ADDED* TO COPY", false},
        {"ABORT chooses the plain copy", plat::IDABORT, "FOLDERS DIFFERENT - FILE *UPDATED* TO COPY", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Linux("C:\\Orig"));
        std::filesystem::remove_all(Linux("C:\\Copy"));
        // The recycle folder is cleared each round, so the existence check at the end reflects
        // only this round.
        std::filesystem::remove_all(Linux(kRecycle + "\\C Drive"));
        Put("C:\\Orig", {{"changed.txt", "hello world", kT0}, {"new.txt", "fresh", kT0}});
        // The COPY differs from its ORIGINAL in one byte at the same length.
        Put("C:\\Copy", {{"changed.txt", "hello xorld", kT0}});
        UseFolders("C:\\Orig", "C:\\Copy");
        settings().binaryComplete = 1;
        settings().pruneChecking = 0;
        ui = &plat::UseScriptedUi();
        ui->SetDefaultAnswer(plat::IDRETRY);
        ui->AnswerWhenContains("SPECIAL UPDATE", c.specialAnswer);

        // The inode is recorded so that the check below can show the completed file replaced the
        // old one rather than being written over in place.
        const std::uint64_t oldInode = plat::GetFileStatus("C:\\Copy\\changed.txt").inode;
        // One add and one update give -300.
        EXPECT_EQ(RunCompare(), -300);
        EXPECT_EQ(Read("C:\\Copy\\changed.txt"), "hello world");
        EXPECT_EQ(Read("C:\\Copy\\new.txt"), "fresh");
        const std::string log = LogText();
        // The completed COPY file needs no plain update; it took the place
        // of the old one, which is kept as every UPDATE keeps it.
        EXPECT_TRUE(Contains(log, "UPDATE SUCCESSFUL (BINARY COMPLETE): C:\\Orig\\changed.txt to C:\\Copy\\changed.txt."));
        // Completion already made changed.txt equal to the ORIGINAL, so no plain UPDATE question
        // follows.
        EXPECT_FALSE(BoxShown("FILE *UPDATE* REQUIRED NOW"));
        EXPECT_EQ(Read(kRecycled + "changed.txt"), "hello xorld");
        EXPECT_NE(plat::GetFileStatus("C:\\Copy\\changed.txt").inode, oldInode);
        EXPECT_TRUE(Contains(log, "INFORMATION: *CUTTING* C:\\Copy\\changed.txt TO PRUNE RECYCLE BIN SUCCESSFUL!"));
        // new.txt goes through the binary-complete add question and then the special question, in
        // that order.
        EXPECT_TRUE(BoxShown("FILE *ADD* *BINARY COMPLETE* REQUIRED NOW: C:\\Orig\\new.txt to C:\\Copy\\new.txt"));
        EXPECT_TRUE(Contains(log, "ADD SUCCESSFUL (BINARY COMPLETE): C:\\Orig\\new.txt to C:\\Copy\\new.txt."));
        EXPECT_TRUE(BoxShown("FILE *ADD* REQUIRED NOW - SPECIAL UPDATE: C:\\Orig\\new.txt to C:\\Copy\\new.txt."));
        EXPECT_TRUE(BoxShown(std::string(c.addedLine)));
        EXPECT_FALSE(BoxShown("FILE *NOT* ADDED"));
        // Only ABORT, which chooses the plain copy, leaves a completed new.txt in the recycle
        // folder.
        EXPECT_EQ(Exists(kRecycled + "new.txt"), c.completedFileRecycled);
    }
}

TEST_F(Sync, ABinaryCompleteAddNotMadeLeavesNoFileAndItsPlainCopyCutsNothing) {
    // The completion is refused at its question: no file is left under the
    // name, and the special question's plain copy finds nothing to keep, so
    // the last kept version of that path stays in the recycle folder.
    Put("C:\\Orig", {{"new.txt", "fresh", kT0}});
    std::filesystem::create_directories(Linux("C:\\Copy"));
    // An earlier kept version under the same path. It must survive every round.
    Write(kRecycled + "new.txt", "kept before");
    UseFolders("C:\\Orig", "C:\\Copy");
    settings().binaryComplete = 1;
    settings().pruneChecking = 0;
    // Each round declines the completion, then gives one of the two answers to the special
    // question.
    for (const int special : {plat::IDRETRY, plat::IDABORT}) {
        SCOPED_TRACE(special);
        // The COPY's new.txt from the previous round is removed, so each round starts from an
        // empty COPY.
        std::filesystem::remove(Linux("C:\\Copy\\new.txt"));
        ui = &plat::UseScriptedUi();
        ui->SetDefaultAnswer(plat::IDRETRY);
        // ABORT to the completion question itself, so no completed file is made.
        ui->AnswerWhenContains("FILE *BINARY COMPLETE* REQUIRED NOW", plat::IDABORT);
        ui->AnswerWhenContains("SPECIAL UPDATE", special);
        RunCompare();
        // Only ABORT to the special question (the plain copy) leaves a file. With IDRETRY the COPY
        // stays empty.
        EXPECT_EQ(Exists("C:\\Copy\\new.txt") ? Read("C:\\Copy\\new.txt") : "(none)",
                  special == plat::IDABORT ? "fresh" : "(none)");
        EXPECT_EQ(Snapshot("C:\\Copy").size(), special == plat::IDABORT ? 1u : 0u);
        EXPECT_EQ(Read(kRecycled + "new.txt"), "kept before");
        EXPECT_FALSE(Contains(LogText(), "PRUNED TO TH RECYCLE FOLDER"));
    }
}

// The full disk makes the binary-complete add fail. ABORT goes to the first box whose text
// contains "ERROR".
TEST_F(Sync, AbortDuringABinaryCompleteAddDoesNothingMoreToTheFile) {
    Put("C:\\Orig", {{"new.txt", "fresh", kT0}, {"other.txt", "other", kT0}});
    std::filesystem::create_directories(Linux("C:\\Copy"));
    UseFolders("C:\\Orig", "C:\\Copy");
    settings().binaryComplete = 1;
    settings().pruneChecking = 0;
    plat::testing::SimulateDiskFull("C:\\Copy", 0);
    ui->AnswerWhenContains("ERROR", plat::IDABORT);
    RunCompare();
    plat::testing::SimulateDiskFull("", 0);
    // The ABORT stops the whole pass, not just the one item.
    EXPECT_EQ(StopFlag.load(), 1);
    EXPECT_EQ(settings().StatusLine(1), "User Abort!");
    // After the stop neither the special question nor its plain copy.
    const std::string log = LogText();
    // The failed completion is logged. After it there is no special question, no plain copy of
    // new.txt and nothing for other.txt, which the stop left unprocessed.
    EXPECT_TRUE(Contains(log, "Could *NOT* ADD (BINARY COMPLETE ERROR): C:\\Orig\\new.txt to C:\\Copy\\new.txt."));
    EXPECT_FALSE(Contains(log, "SPECIAL UPDATE"));
    EXPECT_FALSE(Contains(log, "UPDATE: C:\\Orig\\new.txt"));
    EXPECT_FALSE(Contains(log, "C:\\Orig\\other.txt to C:\\Copy\\other.txt"));
    EXPECT_FALSE(Exists("C:\\Copy\\other.txt"));
}

// ---------------------------------------------------------------------------
// The translation list

TEST_F(Sync, TranslationListGivesTheAddTargetOrTheAddIsRefused) {
    // In the list, a.txt is mapped to renamed\a2.txt. b.txt appears only as a TAR of another SRC,
    // so the list names no COPY for it.
    Put("C:\\Orig", {{"a.txt", "alpha", kT0}, {"b.txt", "beta", kT0}});
    Put("C:\\Copy", {{"z.txt", "zeta", kT0}});
    UseTranslationList(
        "SRC: C:\\Orig\\a.txt, TAR: C:\\Copy\\renamed\\a2.txt\nSRC: C:\\Other\\q.txt, TAR: C:\\Orig\\b.txt\n");
    // Adds are the only action left on, so the result depends on the two adds alone.
    settings().update = 0;
    settings().prune = 0;
    settings().pruneChecking = 0;

    EXPECT_EQ(RunCompare(), -31);
    // The add creates the folder "renamed" on its way to a2.txt. z.txt stays because prune is off.
    EXPECT_EQ(Snapshot("C:\\Copy"),
              (Tree{{"renamed", "<DIR>"}, {"renamed\\a2.txt", "alpha"}, {"z.txt", "zeta"}}));
    EXPECT_TRUE(Contains(LogText(), "ERROR: Could *NOT* ADD: C:\\Orig\\b.txt - THE TRANSLATION LIST "
                                    "C:\\Lists\\xfile.txt NAMES NO COPY FOR IT."));
    // b.txt is refused without a question being asked, and it is reported as an error on adding.
    EXPECT_FALSE(BoxShown("*ADD* REQUIRED NOW: C:\\Orig\\b.txt"));
    EXPECT_TRUE(BoxShown("FOLDERS DIFFERENT - *ERROR* ON ADDING TO COPY: NO FILE/FOLDER FOUND FOR C:\\Orig\\b.txt"));
}

// ---------------------------------------------------------------------------
// The forced retry

TEST_F(Sync, ForcedUpdateUnlocksTheCopyFileAndTriesOnceMore) {
    Put("C:\\Orig", {{"a.txt", "new content", kT0}});
    Put("C:\\Copy", {{"a.txt", "old", kT0}});
    UseFolders("C:\\Orig", "C:\\Copy");
    // The COPY starts under the simulated full disk, so the first update attempt fails and the
    // forced retry is needed.
    settings().forceCut = 1;
    settings().pruneChecking = 0;
    plat::testing::SimulateDiskFull("C:\\Copy", 0);
    // The unlock ends the simulated full disk, so the retry can succeed.
    Intercept = [](const std::string& line) -> std::optional<int> {
        // Every command line passes through here. One containing "attrib" lifts the full disk;
        // std::nullopt is returned for every line.
        if (line.find("attrib") != std::string::npos) plat::testing::SimulateDiskFull("", 0);
        return std::nullopt;
    };
    // The retry after the unlock succeeds, so the pass ends as one with all updates successful and
    // no adds.
    EXPECT_EQ(RunCompare(), -320);
    EXPECT_TRUE(BoxShown("*FORCE UPDATE* REQUIRED NOW: FOLDER C:\\Orig\\a.txt IS NOT IN C:\\Copy."));
    EXPECT_FALSE(BoxShown("Could *NOT* UPDATE"));
    // Exactly one attrib command is run. It quotes the COPY file's path and never touches the
    // ORIGINAL.
    const std::vector<std::string> unlocks = CommandsWith("attrib");
    ASSERT_EQ(unlocks.size(), 1u);
    EXPECT_TRUE(Contains(unlocks[0], "\"C:\\Copy\\a.txt\""));
    EXPECT_FALSE(Contains(unlocks[0], "C:\\Orig"));
    EXPECT_EQ(Read("C:\\Copy\\a.txt"), "new content");
    // The forced update still keeps the old version, like any other update.
    EXPECT_EQ(Read(kRecycled + "a.txt"), "old");
}

// ---------------------------------------------------------------------------
// The full scan comes round to an entry it has already updated

TEST_F(Sync, FullScanUpdatesAFileOnceAndKeepsItsOldVersion) {
    // searchDepth 1 is tried in both compare modes. Each round rebuilds the trees and clears the
    // recycle folder.
    for (int dtTmSize : {0, 1}) {
        SCOPED_TRACE(dtTmSize ? "date/time/size" : "content");
        std::filesystem::remove_all(Linux("C:\\Orig"));
        std::filesystem::remove_all(Linux("C:\\Copy"));
        std::filesystem::remove_all(Linux(kRecycle + "\\C Drive"));
        // a.txt differs in both bytes and date, so both compare modes see the difference. b.txt is
        // identical.
        Put("C:\\Orig", {{"a.txt", "new content", kT0 + kDay}, {"b.txt", "beta", kT0}});
        Put("C:\\Copy", {{"a.txt", "old", kT0}, {"b.txt", "beta", kT0}});
        UseFolders("C:\\Orig", "C:\\Copy");
        settings().dtTmSize = dtTmSize;
        settings().searchDepth = 1;
        settings().pruneChecking = 0;
        ui = &plat::UseScriptedUi();
        ui->SetDefaultAnswer(plat::IDRETRY);
        EXPECT_EQ(RunCompare(), -320);
        // The full scan comes round to a.txt again after updating it. Exactly one UPDATE question
        // shows the second visit found it equal.
        int questions = 0;
        for (const std::string& text : BoxTexts())
            if (Contains(text, "FILE *UPDATE* REQUIRED NOW: C:\\Orig\\a.txt")) ++questions;
        EXPECT_EQ(questions, 1);
        EXPECT_EQ(Read("C:\\Copy\\a.txt"), "new content");
        // The recycle folder holds the first version, "old", and not the already-updated one.
        EXPECT_EQ(Read(kRecycled + "a.txt"), "old");
    }
}

// ---------------------------------------------------------------------------
// Random trees: one run synchronises them, identical files stay where they
// are, and a second run finds the pair identical.

TEST_F(Sync, RandomTreesAreSynchronisedByOneRun) {
    // Six names at each folder level. Each one may become a .txt file, a folder or nothing.
    const char* names[] = {"a", "b", "c", "d", "e", "f"};
    // 6 seeds × 2 compare modes × 2 search depths make 24 runs, each traced by its seed.
    for (unsigned seed = 1; seed <= 6; ++seed) {
        for (int dtTmSize : {0, 1}) {
            for (int searchDepth : {0, 1}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + (dtTmSize ? ", date/time/size" : ", content") +
                             (searchDepth ? ", full scan" : ", shallow"));
                std::filesystem::remove_all(Linux("C:\\Orig"));
                std::filesystem::remove_all(Linux("C:\\Copy"));
                std::filesystem::remove_all(Linux(kRecycle + "\\C Drive"));
                std::filesystem::create_directories(Linux("C:\\Orig"));
                std::filesystem::create_directories(Linux("C:\\Copy"));
                // Seeded per run, so a failing tree can be rebuilt from the seed named in the
                // trace.
                std::mt19937 random(seed);
                auto pick = [&random](unsigned n) { return random() % n; };
                // Files present on one side or both, equal or not (in
                // content, or in size and time), and folders, three deep.
                std::function<void(const std::string&, int)> grow = [&](const std::string& rel, int depth) {
                    for (const char* name : names) {
                        const std::string path = rel + name;
                        // kind 0–3 makes a file, 4–5 makes a folder while depth < 3, and 6–9 makes
                        // nothing. Each side gets the entry with a 3 in 4 chance.
                        const unsigned kind = pick(10);
                        const bool inOriginal = pick(4) != 0, inCopy = pick(4) != 0;
                        if (kind < 4) {
                            // One time in five the file is empty; otherwise it holds 1 to 3 'x'.
                            // The time is kT0 or a day earlier.
                            const std::string bytes = pick(5) == 0 ? "" : std::string(1 + pick(3), 'x');
                            const std::int64_t time = kT0 - kDay * pick(2);
                            // change 0 appends 'y' in the COPY, so bytes and size differ. change 1
                            // puts the COPY 7200 seconds later, beyond a single DST hour. 2 and 3
                            // leave the two files identical.
                            const unsigned change = pick(4);
                            if (inOriginal) Put("C:\\Orig", {{(path + ".txt").c_str(), bytes.c_str(), time}});
                            if (inCopy)
                                Put("C:\\Copy", {{(path + ".txt").c_str(), change == 0 ? (bytes + "y").c_str()
                                                                                       : bytes.c_str(),
                                                  change == 1 ? time + 7200 : time}});
                        } else if (kind < 6 && depth < 3) {
                            if (inOriginal) std::filesystem::create_directories(Linux("C:\\Orig\\" + path));
                            if (inCopy) std::filesystem::create_directories(Linux("C:\\Copy\\" + path));
                            // Recursion happens only when the folder exists on some side, and the
                            // depth check stops it three levels down.
                            if (inOriginal || inCopy) grow(path + "\\", depth + 1);
                        }
                    }
                };
                grow("", 0);
                UseFolders("C:\\Orig", "C:\\Copy");
                settings().subdir = 1;
                settings().ignoreAll = 1;
                settings().dtTmSize = dtTmSize;
                settings().searchDepth = searchDepth;
                // Cleared so that a stop left over from an earlier round cannot keep Run from
                // starting the prune pass.
                StopFlag = 0;

                const Tree original = Snapshot("C:\\Orig");
                Run();
                // One run must make the COPY equal to the ORIGINAL, down to the folders.
                EXPECT_EQ(Snapshot("C:\\Copy"), original);
                // A recycled file must be a folder, absent from the ORIGINAL, or different from it
                // at that path. A file that was already identical must never have been moved
                // aside.
                for (const auto& [rel, bytes] : Snapshot(kRecycle + "\\C Drive\\Copy")) {
                    const auto kept = original.find(rel);
                    EXPECT_TRUE(bytes == "<DIR>" || kept == original.end() || kept->second != bytes) << rel;
                }
                // A second run over the synchronised pair returns 0 from both passes and leaves
                // the ORIGINAL as it was.
                EXPECT_EQ(Run(), std::make_pair(0, 0));
                EXPECT_EQ(Snapshot("C:\\Orig"), original);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// A first copy killed part way leaves every folder of the ORIGINAL's top
// level made in the COPY and only the first ones filled. The run after it
// costs what the rest of the copy costs: its log is no longer than that of
// a first copy of the whole tree, in both compare modes, where a search
// for each item of an empty COPY folder would pass every folder.

TEST_F(Sync, ARunAfterAnInterruptedFirstCopyLogsInProportionToTheItems) {
    // 200 folders of 5 files make 1000 files. The first 120 folders keep their files after the
    // simulated kill, and the last 80 are emptied.
    constexpr int kFolders = 200, kFiles = 5, kFilled = 120;
    auto name = [](int folder, int file) {
        // name(3, 2) gives "d1003\f2.txt" and name(3, -1) gives "d1003". The offset of 1000 gives
        // every folder four digits, so their names sort in numeric order.
        return "d" + std::to_string(1000 + folder) + (file < 0 ? "" : "\\f" + std::to_string(file) + ".txt");
    };
    for (int d = 0; d < kFolders; ++d)
        for (int f = 0; f < kFiles; ++f) Put("C:\\Orig", {{name(d, f).c_str(), "bytes", kT0}});
    // Counts the lines of a log piece by its newline characters.
    auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    settings().subdir = 1;
    settings().ignoreAll = 1;
    for (int dtTmSize : {0, 1}) {
        SCOPED_TRACE(dtTmSize ? "date/time/size" : "content");
        settings().dtTmSize = dtTmSize;
        // The first copy of the whole tree.
        std::filesystem::remove_all(Linux("C:\\Copy"));
        std::filesystem::create_directories(Linux("C:\\Copy"));
        UseFolders("C:\\Orig", "C:\\Copy");
        // The log size before the run, so that only this run's lines are counted.
        std::size_t before = LogText().size();
        Run();
        const auto whole = lines(LogText().substr(before));
        ASSERT_EQ(Snapshot("C:\\Copy"), Snapshot("C:\\Orig"));

        // What a kill left: the folders all there, the last ones empty.
        for (int d = kFilled; d < kFolders; ++d)
            for (int f = 0; f < kFiles; ++f) std::filesystem::remove(Linux("C:\\Copy\\" + name(d, f)));
        before = LogText().size();
        Run();
        const auto rerun = lines(LogText().substr(before));
        EXPECT_EQ(Snapshot("C:\\Copy"), Snapshot("C:\\Orig"));
        // The rerun must not log more lines than the full first copy did. The count of that first
        // copy is printed on failure.
        EXPECT_LE(rerun, whole) << "a first copy of the whole tree logs " << whole << " lines";
    }
}

}  // namespace
}  // namespace enginetest
