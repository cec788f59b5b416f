// The file-pair routine over real files with small chunks: the comparison,
// binary completion and its verification, the switches that allow it, the
// binary-complete ADD, the question, StopFlag, the file errors, the folder
// rule and the four conversions with their refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "convert/key_fields.h"
#include "core/cmdline.h"
#include "engine/convert_step.h"
#include "engine/file_pair.h"
#include "engine_fixture.h"
#include "platform/os/file.h"

namespace {

constexpr const char* kOriginal = "C:\\org\\f.bin";
constexpr const char* kCopy = "C:\\copy\\f.bin";

class FilePairTest : public enginetest::EngineStage {
protected:
    void SetUp() override {
        EngineStage::SetUp();
        plat::testing::AssumeFineFileClocks(true);  // the drive's file system keeps times to the nanosecond
        plat::testing::AssumeNoWriteBackWindow(true);  // and no program writes its files through a mapping
        UseChunks(8);
        ui->SetDefaultAnswer(plat::IDRETRY);
        StopFlag = 0;
        settings().modeOrg = MODE_FOLDER;
        std::filesystem::create_directories(Linux("C:\\org"));
        std::filesystem::create_directories(Linux("C:\\copy"));
    }
    void TearDown() override {
        plat::testing::SimulateDiskFull("", 0);
        CloseAllPassFiles();
        for (RunBuffer& buffer : RunBuffers) buffer.Release();
        ItemConvertFlags = ItemConvertFlagSet();
        plat::testing::AssumeFineFileClocks(false);
        plat::testing::AssumeNoWriteBackWindow(false);
        EngineStage::TearDown();
    }

    // The pass's chunk size and the routine's three read buffers.
    void UseChunks(int size) {
        ReadBufferSize = size;
        for (int k : {kPairInputBuffer, kPairOutputBuffer, kPairSpanBuffer}) {
            RunBuffers[k].Allocate(static_cast<std::size_t>(size));
            RunBuffers[k].Zero();
        }
    }
    void Completion(int binaryComplete, int add, int update) {
        settings().binaryComplete = binaryComplete;
        settings().add = add;
        settings().update = update;
    }
    int Pair(int forAdd, int forUpdate, const std::string& original = kOriginal, const std::string& copy = kCopy,
             int itemIsFolder = 0) {
        return VerifyCompleteConvertFile(settings(), itemIsFolder, original, copy, forAdd, forUpdate);
    }
    // Files whose last change is too recent for the file system's clock are
    // always read: waits (a tick of the coarse clock, on these file systems
    // of fine times) until each file has settled, so that only its identity
    // decides.
    static void AwaitSettled(std::initializer_list<const char*> paths) {
        for (const char* path : paths) {
            for (int tries = 0;; ++tries) {
                plat::File file(path, plat::File::modeRead);
                plat::FileIdentity id;
                if (file.GetIdentity(id) && id.settled) break;
                ASSERT_LT(tries, 200) << path << " never settled";
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    }
    bool SlotsClear() const { return !g_passFiles.pairOriginal && !g_passFiles.pairCopy && !g_passFiles.pairSpan; }
    std::string Logged() {
        plat::PumpMessages();
        return LogText();
    }
    std::string Line(int n) const { return g_pSettings->StatusLine(n); }
    // The boxes shown, each without the answer lines that follow its text.
    std::vector<std::string> BoxHeads() const {
        std::vector<std::string> heads;
        for (const std::string& text : BoxTexts()) heads.push_back(text.substr(0, text.find("\n\n")));
        return heads;
    }
};

// ---------------------------------------------------------------------------
// Comparison

TEST_F(FilePairTest, ComparesChunkByChunk) {
    const std::string three = "AAAAAAAABBBBBBBBCCCCCCCC";  // exactly three chunks
    struct Case {
        const char* name;
        std::string original;
        std::string copy;
        int result;
    };
    const Case cases[] = {
        {"both empty", "", "", kPairIdentical},
        {"identical, shorter than a chunk", "abcde", "abcde", kPairIdentical},
        {"identical, one chunk", "abcdefgh", "abcdefgh", kPairIdentical},
        {"identical, exactly three chunks", three, three, kPairIdentical},
        {"one byte differs in the second chunk", three, "AAAAAAAABBBxBBBBCCCCCCCC", kPairDifferent},
        {"last byte of the last full chunk differs", three, "AAAAAAAABBBBBBBBCCCCCCCx", kPairDifferent},
        {"empty copy", "abc", "", kPairDifferent},
        {"copy one byte shorter", three, three.substr(0, 23), kPairDifferent},
        {"copy longer inside the chunk", "abc", "abcd", kPairDifferent},
        {"copy with a tail after three chunks", three, three + "x", kPairDifferent},
        {"original with a tail after three chunks", three + "x", three, kPairDifferent},
    };
    for (const Case& c : cases) {
        Write(kOriginal, c.original);
        Write(kCopy, c.copy);
        EXPECT_EQ(Pair(0, 0), c.result) << c.name;
        EXPECT_EQ(Read(kCopy), c.copy) << c.name;
        EXPECT_TRUE(SlotsClear()) << c.name;
        EXPECT_EQ(Line(1), "@C:\\org\\f.bin") << c.name;
    }
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_NE(Logged().find("FOLDERS DIFFERENT: File C:\\copy\\f.bin is Different!"), std::string::npos);
}

// Chunks larger than the slices that a plain comparison reads them in (a
// chunk of four slices and a little, so that its last slice is short): the
// same outcome at every boundary of slices and chunks.
TEST_F(FilePairTest, ComparesLargeChunksASliceAtATime) {
    constexpr std::size_t kSlice = 256 << 10;
    constexpr std::size_t kChunk = 4 * kSlice + 100;
    UseChunks(static_cast<int>(kChunk));
    const auto bytes = [](std::size_t size) {
        std::string b(size, '\0');
        for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
        return b;
    };
    const auto flipped = [&bytes](std::size_t size, std::size_t at) {
        std::string b = bytes(size);
        b[at] = static_cast<char>(b[at] ^ 0x20);
        return b;
    };
    struct Case {
        const char* name;
        std::string original;
        std::string copy;
        int result;
    };
    const std::size_t two = 2 * kChunk + kSlice / 2;
    const Case cases[] = {
        {"identical, a slice less a byte", bytes(kSlice - 1), bytes(kSlice - 1), kPairIdentical},
        {"identical, exactly a slice", bytes(kSlice), bytes(kSlice), kPairIdentical},
        {"identical, exactly a chunk", bytes(kChunk), bytes(kChunk), kPairIdentical},
        {"identical, two chunks and a half slice", bytes(two), bytes(two), kPairIdentical},
        {"first byte differs", bytes(two), flipped(two, 0), kPairDifferent},
        {"last byte of the first slice differs", bytes(two), flipped(two, kSlice - 1), kPairDifferent},
        {"a byte of the short last slice differs", bytes(two), flipped(two, kChunk - 50), kPairDifferent},
        {"a byte of the second chunk differs", bytes(two), flipped(two, kChunk + kSlice + 3), kPairDifferent},
        {"last byte differs", bytes(two), flipped(two, two - 1), kPairDifferent},
        {"copy a byte shorter, at a slice's end", bytes(kSlice), bytes(kSlice - 1), kPairDifferent},
        {"copy a byte longer, at a chunk's end", bytes(kChunk), bytes(kChunk + 1), kPairDifferent},
        {"copy ends within the chunk", bytes(two), bytes(kChunk + 10), kPairDifferent},
        {"original ends within the chunk", bytes(kChunk + 10), bytes(two), kPairDifferent},
        {"empty copy", bytes(3 * kSlice), "", kPairDifferent},
    };
    for (const Case& c : cases) {
        Write(kOriginal, c.original);
        Write(kCopy, c.copy);
        EXPECT_EQ(Pair(0, 0), c.result) << c.name;
        EXPECT_TRUE(SlotsClear()) << c.name;
    }
}

// The prune pass compares the pairs of the compare pass again, its sides
// swapped. A pair whose two files still stand as the compare pass found
// them may be taken as identical without reading it; one whose file moved
// in any way in between is read again and its difference found.
TEST_F(FilePairTest, PrunePassReadsAgainAPairThatMovedSinceTheComparePass) {
    namespace fs = std::filesystem;
    const std::string content = "AAAAAAAABBBBBBBBCCC";
    const std::string changed = "AAAAAAAABBBBxBBBCCC";  // same size
    // The new contents of the ORIGINAL with its size and modification time
    // as they were: only the content and the change time (or the file) move.
    const auto rewrite = [&](bool replace) {
        const fs::path path = Linux(kOriginal);
        const auto mtime = fs::last_write_time(path);
        if (replace) {
            Write("C:\\org\\new.bin", changed);
            fs::rename(Linux("C:\\org\\new.bin"), path);
        } else {
            Write(kOriginal, changed);
        }
        fs::last_write_time(path, mtime);
    };
    struct Case {
        const char* name;
        int change;  // 0 none, 1 rewritten in place, 2 replaced by another file
        int result;
    };
    const Case cases[] = {
        {"unchanged", 0, kPairIdentical},
        {"rewritten in place, size and time kept", 1, kPairDifferent},
        {"replaced by another file, size and time kept", 2, kPairDifferent},
    };
    for (const Case& c : cases) {
        ResetFilePairState(false);
        Write(kOriginal, content);
        Write(kCopy, content);
        AwaitSettled({kOriginal, kCopy});
        settings().prunePass = 0;
        ASSERT_EQ(Pair(0, 0), kPairIdentical) << c.name;
        if (c.change != 0) rewrite(c.change == 2);
        AwaitSettled({kOriginal, kCopy});
        settings().prunePass = 1;
        EXPECT_EQ(Pair(0, 0, kCopy, kOriginal), c.result) << c.name;
        EXPECT_TRUE(SlotsClear()) << c.name;
        settings().prunePass = 0;
    }
    const std::string log = Logged();
    EXPECT_NE(log.find("FOLDERS DIFFERENT: File C:\\org\\f.bin is Different!"), std::string::npos) << log;
}

// A pair noted identical ahead of the walk (compare_ahead.h) is taken as
// identical by the compare pass only while both files are exactly as noted.
TEST_F(FilePairTest, ComparePassReadsAgainAPairThatMovedSinceItWasComparedAhead) {
    namespace fs = std::filesystem;
    for (const bool rewritten : {false, true}) {
        ResetFilePairState(false);
        Write(kOriginal, "noted as identical");
        Write(kCopy, "noted as identical");
        AwaitSettled({kOriginal, kCopy});
        plat::FileIdentity ia, ib;
        ASSERT_TRUE(plat::File(kOriginal, plat::File::modeRead).GetIdentity(ia) &&
                    plat::File(kCopy, plat::File::modeRead).GetIdentity(ib));
        RememberIdenticalPair(ia, ib);
        if (rewritten) {
            const auto mtime = fs::last_write_time(Linux(kCopy));
            Write(kCopy, "but is now changed");  // same size
            fs::last_write_time(Linux(kCopy), mtime);
            AwaitSettled({kCopy});
        }
        settings().prunePass = 0;
        EXPECT_EQ(Pair(0, 0), rewritten ? kPairDifferent : kPairIdentical) << rewritten;
    }
}

TEST_F(FilePairTest, ComparisonReadsACopyThatCannotBeWritten) {
    // A read-only COPY behind a link: nothing is ever written through a
    // link, and the permissions bind whoever is not the superuser.
    Write(kOriginal, "same bytes");
    Write("C:\\copy\\target.bin", "same bytes");
    std::filesystem::permissions(Linux("C:\\copy\\target.bin"), std::filesystem::perms::owner_read);
    std::filesystem::create_symlink(Linux("C:\\copy\\target.bin"), Linux(kCopy));
    // add, update and prune on without binaryComplete: nothing can complete.
    settings().add = 1;
    settings().update = 1;
    settings().prune = 1;
    EXPECT_EQ(Pair(0, 1), kPairIdentical);
    // With binaryComplete but update off, a difference is only reported.
    settings().update = 0;
    settings().binaryComplete = 1;
    Write(kOriginal, "other bytes");
    EXPECT_EQ(Pair(0, 0), kPairDifferent);
    EXPECT_TRUE(BoxTexts().empty());
}

// ---------------------------------------------------------------------------
// Completion and verification

TEST_F(FilePairTest, CompletesFromTheFirstDifferingChunkAndVerifies) {
    struct Case {
        const char* name;
        std::string original;
        std::string copy;
        int result;
        std::string copyAfter;
        std::int64_t bytesWritten;  // the chunks from the first difference on
    };
    const std::string org = "AAAAAAAABBBBBBBBCCCC";
    const Case cases[] = {
        {"differs in the second of three chunks", org, "AAAAAAAAxBBBBBBBCCCC", kPairDone, org, 12},
        {"copy holds only the first chunk", org, "AAAAAAAA", kPairDone, org, 12},
        {"copy empty", "abcde", "", kPairDone, "abcde", 5},
        {"exactly two chunks, last byte differs", org.substr(0, 16), "AAAAAAAABBBBBBBx", kPairDone, org.substr(0, 16),
         8},
        // Completion never shortens: the verification finds the old tail,
        // and the COPY file stays as it was.
        {"copy longer", "abcdefghij", "abcdefghiX0123456789", kPairVerifyFailed, "abcdefghiX0123456789", 2},
    };
    const std::string recycled = "C:\\Logs\\TarvenholmRecycleFolder\\C Drive\\copy\\f.bin";
    for (const Case& c : cases) {
        Completion(1, 0, 1);
        Write(kOriginal, c.original);
        Write(kCopy, c.copy);
        std::filesystem::remove(Linux(recycled));
        const std::uint64_t inode = plat::GetFileStatus(kCopy).inode;
        // The new version is the COPY file with the chunks from the first
        // difference on written over it: one byte less and it cannot be made.
        const auto copyBytes = static_cast<std::int64_t>(c.copy.size());
        plat::testing::SimulateDiskFull("C:\\copy", copyBytes + c.bytesWritten - 1);
        EXPECT_EQ(Pair(0, 0), kPairError) << c.name;
        EXPECT_EQ(Read(kCopy), c.copy) << c.name;
        ui->ClearRecord();
        plat::testing::SimulateDiskFull("C:\\copy", copyBytes + c.bytesWritten);
        EXPECT_EQ(Pair(0, 0), c.result) << c.name;
        plat::testing::SimulateDiskFull("", 0);
        EXPECT_EQ(Read(kCopy), c.copyAfter) << c.name;
        // A completed file takes the place of the old one, which is kept.
        EXPECT_EQ(plat::GetFileStatus(kCopy).inode == inode, c.result != kPairDone) << c.name;
        EXPECT_EQ(Exists(recycled) ? Read(recycled) : "(none)", c.result == kPairDone ? c.copy : "(none)") << c.name;
        // Nothing of the new version is left beside the COPY file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Linux("C:\\copy")),
                                std::filesystem::directory_iterator()),
                  1)
            << c.name;
        EXPECT_EQ(BoxHeads(), std::vector<std::string>{
                                  "FILE *BINARY COMPLETE* REQUIRED NOW: C:\\org\\f.bin to C:\\copy\\f.bin."})
            << c.name;
        EXPECT_TRUE(SlotsClear()) << c.name;
    }
    EXPECT_NE(Logged().find("FOLDERS DIFFERENT: File C:\\copy\\f.bin is Different BUT WAS MADE SAME (BINARY "
                            "COMPLETE)! "),
              std::string::npos);
}

TEST_F(FilePairTest, SwitchesDecideWhetherADifferenceIsCompleted) {
    struct Case {
        const char* name;
        int binaryComplete, add, update, forAdd, forUpdate, prunePass;
        int result;
    };
    const Case cases[] = {
        {"update on: the difference found is reason enough", 1, 0, 1, 0, 0, 0, kPairDone},
        {"update off, caller knows of an update", 1, 0, 0, 0, 1, 0, kPairDifferent},
        {"add on, but not for an ADD", 1, 1, 0, 0, 0, 0, kPairDifferent},
        {"no binary complete", 0, 1, 1, 0, 1, 0, kPairDifferent},
        {"prune pass", 1, 1, 1, 0, 1, 1, kPairDifferent},
    };
    for (const Case& c : cases) {
        Completion(c.binaryComplete, c.add, c.update);
        settings().prunePass = c.prunePass;
        Write(kOriginal, "0123456789");
        Write(kCopy, "0123x");
        EXPECT_EQ(Pair(c.forAdd, c.forUpdate), c.result) << c.name;
        EXPECT_EQ(Read(kCopy), c.result == kPairDone ? "0123456789" : "0123x") << c.name;
    }
}

TEST_F(FilePairTest, BinaryCompleteAddMakesTheFileBesideItsPlaceFromNothing) {
    // The file is made in a new one beside its place, which it takes only
    // when whole: a write that fails leaves nothing there, and a file that
    // stands there meanwhile is kept in the recycle folder, never emptied.
    const std::string recycled = "C:\\Logs\\TarvenholmRecycleFolder\\C Drive\\copy\\f.bin";
    const auto names = [this] {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(Linux("C:\\copy")))
            found.push_back(e.path().filename().string());
        return found;
    };
    struct Case {
        std::string original;
        const char* standing;  // a file at the place when the ADD starts
        std::int64_t bytesLeft;
        int result;
    };
    const Case cases[] = {
        {"", nullptr, -1, kPairDone},
        {"x", nullptr, -1, kPairDone},
        {"AAAAAAAABBBBBBBBCC", nullptr, -1, kPairDone},
        {"AAAAAAAABBBBBBBBCC", "\r\n", -1, kPairDone},
        {"AAAAAAAABBBBBBBBCC", nullptr, 17, kPairError},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.original.size()) + " bytes, " + (c.standing ? "a file there" : "none") +
                                 ", " + std::to_string(c.bytesLeft) + " left";
        std::filesystem::remove(Linux(kCopy));
        std::filesystem::remove(Linux(recycled));
        Completion(1, 1, 0);
        Write(kOriginal, c.original);
        if (c.standing) Write(kCopy, c.standing);
        if (c.bytesLeft >= 0) plat::testing::SimulateDiskFull("C:\\copy", c.bytesLeft);
        EXPECT_EQ(Pair(1, 1), c.result) << name;
        plat::testing::SimulateDiskFull("", 0);
        EXPECT_EQ(Exists(kCopy) ? Read(kCopy) : "(none)", c.result == kPairDone ? c.original : "(none)") << name;
        EXPECT_EQ(Exists(recycled) ? Read(recycled) : "(none)", c.standing ? c.standing : "(none)") << name;
        EXPECT_EQ(names(), c.result == kPairDone ? std::vector<std::string>{"f.bin"} : std::vector<std::string>{})
            << name;
        EXPECT_TRUE(SlotsClear()) << name;
    }
}

TEST_F(FilePairTest, EmptyOriginalIsLeftToAStraightCopy) {
    Completion(1, 0, 1);
    Write(kOriginal, "");
    Write(kCopy, "old");
    EXPECT_EQ(Pair(0, 0), kPairError);
    EXPECT_EQ(Read(kCopy), "old");
    const std::string text =
        "ORIGINAL File is Empty ( Zero Bytes in Length ) - PROCESSING AS STRAIGHT COPY.: C:\\org\\f.bin to "
        "C:\\copy\\f.bin";
    EXPECT_TRUE(BoxShown(text));
    EXPECT_NE(Logged().find(text), std::string::npos);
    EXPECT_TRUE(SlotsClear());

    ui->AnswerWhenContains("STRAIGHT COPY", plat::IDABORT);
    EXPECT_EQ(Pair(0, 0), kPairAbort);
}

TEST_F(FilePairTest, AbortAtTheQuestionSkips) {
    Completion(1, 0, 1);
    Write(kOriginal, "AAAAAAAABBBBBBBB");
    Write(kCopy, "AAAAAAAAx");
    ui->AnswerWhenContains("*BINARY COMPLETE* REQUIRED NOW", plat::IDABORT);
    EXPECT_EQ(Pair(0, 0), kPairSkipped);
    EXPECT_EQ(Read(kCopy), "AAAAAAAAx");
    EXPECT_TRUE(SlotsClear());
}

TEST_F(FilePairTest, StopFlagIsSeenAfterAFullChunk) {
    Completion(1, 0, 1);
    struct Case {
        std::string original;
        int result;
    };
    const Case cases[] = {
        {"AAAAAAAA", kPairStopped},
        {"AAAAAAAABBBBBBBBCCCCCCCC", kPairStopped},
        {"AAAA", kPairIdentical},  // a last chunk is compared to its end
    };
    for (const Case& c : cases) {
        Write(kOriginal, c.original);
        Write(kCopy, c.original == "AAAA" ? "AAAA" : "x");
        StopFlag = 1;
        EXPECT_EQ(Pair(0, 0), c.result) << c.original;
        StopFlag = 0;
        EXPECT_TRUE(SlotsClear()) << c.original;
    }
    EXPECT_EQ(Read(kCopy), "AAAA");
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(FilePairTest, AConversionAfterACompletionIsCarriedOut) {
    UseChunks(4096);
    Completion(1, 0, 1);
    Write(kOriginal, "new");
    Write(kCopy, "old");
    ASSERT_EQ(Pair(0, 0), kPairDone);
    // The verification run is over: the next call converts.
    settings().emlToCsv = 1;
    ItemConvertFlags.eml = 1;
    Write("C:\\org\\m.eml", "Write to john@example.com\n");
    EXPECT_EQ(Pair(0, 0, "C:\\org\\m.eml", "C:\\copy\\m.csv"), kPairDone);
    EXPECT_EQ(Read("C:\\copy\\m.csv"), "0\tjohn@example.com\tto\tWrite\n");
}

// ---------------------------------------------------------------------------
// File errors

TEST_F(FilePairTest, FileErrorsAreReportedWithTheirDescription) {
    struct Case {
        const char* name;
        bool original, copy;
        bool fullDisk;
        const char* text;
    };
    const Case cases[] = {
        {"no ORIGINAL", false, true, false, "File ERROR!: C:\\org\\f.bin"},
        {"no COPY", true, false, false, "File ERROR!: C:\\copy\\f.bin"},
        {"full disk while completing", true, true, true, "*ERROR* completing file: C:\\copy\\f.bin Cause: 13"},
    };
    for (const Case& c : cases) {
        Completion(1, 0, 1);
        std::filesystem::remove(Linux(kOriginal));
        std::filesystem::remove(Linux(kCopy));
        if (c.original) Write(kOriginal, "AAAAAAAABB");
        if (c.copy) Write(kCopy, "AAAAAAAA");
        if (c.fullDisk) plat::testing::SimulateDiskFull("C:\\copy", 0);
        ui->ClearRecord();
        EXPECT_EQ(Pair(0, 0), kPairError) << c.name;
        plat::testing::SimulateDiskFull("", 0);
        EXPECT_EQ(Line(1), c.text) << c.name;
        EXPECT_TRUE(BoxShown(c.text)) << c.name;
        EXPECT_FALSE(BoxShown(" --- ")) << c.name;
        EXPECT_NE(Logged().find(std::string(c.text) + " --- "), std::string::npos) << c.name;
        EXPECT_TRUE(SlotsClear()) << c.name;
    }
    ui->AnswerWhenContains("File ERROR!", plat::IDABORT);
    std::filesystem::remove(Linux(kOriginal));
    EXPECT_EQ(Pair(0, 0), kPairAbort);
}

TEST_F(FilePairTest, FolderRule) {
    settings().csvToPhp = 1;
    ItemConvertFlags.csv = 1;
    std::filesystem::create_directories(Linux("C:\\org\\x.csv"));
    // The output path is a folder too: nothing to report.
    std::filesystem::create_directories(Linux("C:\\copy\\x.php"));
    EXPECT_EQ(Pair(0, 0, "C:\\org\\x.csv", "C:\\copy\\x.php", 1), kPairIdentical);
    EXPECT_TRUE(BoxTexts().empty());
    // Otherwise the output is made (empty) and the ORIGINAL reported.
    EXPECT_EQ(Pair(0, 0, "C:\\org\\x.csv", "C:\\copy\\y.php", 1), kPairError);
    EXPECT_EQ(Line(1), "File ERROR!: C:\\org\\x.csv");
    EXPECT_TRUE(Exists("C:\\copy\\y.php"));
    EXPECT_EQ(Read("C:\\copy\\y.php"), "");
    EXPECT_TRUE(SlotsClear());
}

// ---------------------------------------------------------------------------
// Conversions

class FilePairConvertTest : public FilePairTest {
protected:
    void SetUp() override {
        FilePairTest::SetUp();
        UseChunks(4096);
    }
    int Convert(const std::string& name, const std::string& text, const std::string& output) {
        Write("C:\\org\\" + name, text);
        return Pair(0, 0, "C:\\org\\" + name, "C:\\copy\\" + output);
    }
};

constexpr const char* kPhpHeader = "<?php\n\n$cell = Array();\n\n";

TEST_F(FilePairConvertTest, TableBecomesAPhpArrayFile) {
    settings().csvToPhp = 1;
    ItemConvertFlags.csv = 1;
    // A longer previous output is replaced whole.
    Write("C:\\copy\\t.php", std::string(300, 'z'));
    ASSERT_EQ(Convert("t.csv", "a\tb\r\nc\td\r\n", "t.php"), kPairDone);
    EXPECT_EQ(Read("C:\\copy\\t.php"), std::string(kPhpHeader) +
                                           "\n// 0\n$cell[ 0 ] = array ( \"a\", \"b\" );\r\n"
                                           "\n// 1\n$cell[ 1 ] = array ( \"c\", \"d\" );\r\n"
                                           "\n// 2\n$num_rows_import = 2;\n$num_columns_import = 2;\n\n?>");
    EXPECT_EQ(Line(2), "Total Rows converted: 2");
    EXPECT_EQ(Line(3), "Columns per Row: 2");
    EXPECT_EQ(BoxHeads(), std::vector<std::string>{
                              "*CSV TO PHP* FILE CONVERSION REQUIRED NOW: C:\\org\\t.csv to C:\\copy\\t.php."});
    EXPECT_TRUE(SlotsClear());
}

TEST_F(FilePairConvertTest, SpansBecomeFilesOfTheirOwn) {
    settings().csvToPhp = 1;
    settings().csvToPhpSpan = 3;
    ItemConvertFlags.csv = 1;
    std::string table;
    for (int row = 0; row < 7; ++row) table += "r" + std::to_string(row) + "\r\n";
    ASSERT_EQ(Convert("s.csv", table, "s.php"), kPairDone);

    auto row = [](int count, int index, int cell) {
        return "\n// " + std::to_string(count) + "\n$cell[ " + std::to_string(index) + " ] = array ( \"r" +
               std::to_string(cell) + "\" );\r\n";
    };
    auto footer = [](int rows) {
        return "\n// 7\n$num_rows_import = " + std::to_string(rows) + ";\n$num_columns_import = 1;\n\n?>";
    };
    // Spans of 3, 2 and 2 rows, whose indices start again at 0.
    EXPECT_EQ(Read("C:\\copy\\s_0000.php"), kPhpHeader + row(0, 0, 0) + row(1, 1, 1) + row(2, 2, 2) + footer(3));
    EXPECT_EQ(Read("C:\\copy\\s_0001.php"), kPhpHeader + row(3, 0, 3) + row(4, 1, 4) + footer(2));
    EXPECT_EQ(Read("C:\\copy\\s_0002.php"), kPhpHeader + row(5, 0, 5) + row(6, 1, 6) + footer(2));
    EXPECT_FALSE(Exists("C:\\copy\\s_0003.php"));
    // The file itself holds every row and ends with the whole file's row
    // count and the columns.
    const std::string whole = Read("C:\\copy\\s.php");
    const std::string rows = kPhpHeader + row(0, 0, 0) + row(1, 1, 1) + row(2, 2, 2) + row(3, 0, 3) + row(4, 1, 4) +
                             row(5, 0, 5) + row(6, 1, 6) + "\n// 7\n$num_rows_import = ";
    EXPECT_EQ(whole.substr(0, rows.size()), rows);
    EXPECT_TRUE(whole.ends_with(";\n$num_columns_import = 1;\n\n?>")) << whole;
    EXPECT_TRUE(SlotsClear());
}

TEST_F(FilePairConvertTest, LotteryResultsBecomeAFrequencyReport) {
    settings().lotToFrq = 1;
    ItemConvertFlags.lot = 1;
    ASSERT_EQ(Convert("d.lot", "01/02/20 5 12 23 34 45 50\r\n", "d.frq"), kPairDone);
    std::string expected;
    for (int n = 1; n <= 53; ++n) {
        const bool drawn = n == 5 || n == 12 || n == 23 || n == 34 || n == 45 || n == 50;
        expected += drawn ? " 1 \r\n" : " 0 \r\n";
    }
    EXPECT_EQ(Read("C:\\copy\\d.frq"), expected);
    // The counts start again for the next file.
    ASSERT_EQ(Convert("d.lot", "01/02/20 5\r\n", "d.frq"), kPairDone);
    EXPECT_EQ(Read("C:\\copy\\d.frq").substr(0, 25), " 0 \r\n 0 \r\n 0 \r\n 0 \r\n 1 \r\n");
    EXPECT_EQ(Read("C:\\copy\\d.frq").find(" 2 "), std::string::npos);
}

TEST_F(FilePairConvertTest, AddressesAndKeyFieldsBecomeLists) {
    settings().emlToCsv = 1;
    ItemConvertFlags.eml = 1;
    ASSERT_EQ(Convert("m.eml", "Write to john@example.com\n", "m.csv"), kPairDone);
    EXPECT_EQ(Read("C:\\copy\\m.csv"), "0\tjohn@example.com\tto\tWrite\n");
    EXPECT_TRUE(BoxShown("*EML TO CSV* FILE CONVERSION REQUIRED NOW: C:\\org\\m.eml to C:\\copy\\m.csv."));

    ItemConvertFlags = ItemConvertFlagSet();
    settings().fmtToCsv = 1;
    ItemConvertFlags.fmt = 1;
    settings().fmtFormat.text = "@@##";
    SplitFilterList(settings().fmtFormat, &settings().fmtMaxWords);
    // The duplicate ring starts empty for every file: the same file gives
    // the same list twice.
    settings().csvUniqueBufsize = 10;
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(Convert("k.fmt", "foo AB12\nbar AB12\n", "k.csv"), kPairDone) << run;
        EXPECT_EQ(Read("C:\\copy\\k.csv"), "0\tAB12\tfoo\n") << run;
    }
    EXPECT_TRUE(BoxShown("*FMT TO CSV* FILE CONVERSION REQUIRED NOW: C:\\org\\k.fmt to C:\\copy\\k.csv."));
}

// A conversion that is refused or fails leaves the previous output as it
// was, and nothing of its own beside it.
TEST_F(FilePairConvertTest, RefusalsLeaveThePreviousOutput) {
    settings().csvToPhp = 1;
    ItemConvertFlags.csv = 1;
    struct Case {
        const char* name;
        std::string text;
        int answerQuestion;
        int result;
        const char* report;
    };
    const Case cases[] = {
        {"as long as the read buffer", std::string(4096, 'a'), plat::IDRETRY, kPairError,
         "WARNING: Memory Buffer TOO SMALL for PROCESSING FILE: C:\\org\\r.csv - PLEASE INCREASE MEMORY BUFFER SIZE AND "
         "RERUN.  SKIPPING PROCESSING THIS FILE.  FILE SIZE: 4096 GREATER THAN READ BUFFER: 4096"},
        {"empty", "", plat::IDRETRY, kPairError,
         "*ERROR* converting file - ORIGINAL File is Empty ( Zero Bytes in Length ): C:\\org\\r.csv to C:\\copy\\r.php"},
        {"a NUL byte", std::string("a\tb\0c\r\n", 7), plat::IDRETRY, kPairError,
         "*ERROR*: NULL Characters - Value Hex 00 - Found in C:\\org\\r.csv - RECOMMEND CONVERTING THE NULLs TO TABs - "
         "Value Hex 09 - BEFORE PROCESSING."},
        {"nothing but line ends", "\r\n\r\n", plat::IDRETRY, kPairError,
         "*ERROR* converting file: C:\\org\\r.csv to C:\\copy\\r.php"},
        {"ABORT at the question", "a\tb\r\n", plat::IDABORT, kPairSkipped, nullptr},
    };
    for (const Case& c : cases) {
        Write("C:\\copy\\r.php", "previous output");
        ui->ClearRecord();
        ui->PushAnswer(c.answerQuestion);
        EXPECT_EQ(Convert("r.csv", c.text, "r.php"), c.result) << c.name;
        EXPECT_EQ(Read("C:\\copy\\r.php"), "previous output") << c.name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Linux("C:\\copy")),
                                std::filesystem::directory_iterator()),
                  1)
            << c.name;
        if (c.report) {
            EXPECT_EQ(Line(1), c.report) << c.name;
            EXPECT_TRUE(BoxShown(c.report)) << c.name;
        }
        EXPECT_TRUE(SlotsClear()) << c.name;
    }
}

TEST_F(FilePairConvertTest, BinaryCompleteDoesNotCopyIntoTheOutput) {
    Completion(1, 1, 1);
    settings().emlToCsv = 1;
    ItemConvertFlags.eml = 1;
    ASSERT_EQ(Convert("m.eml", "no address here\n", "m.csv"), kPairDone);
    EXPECT_EQ(Read("C:\\copy\\m.csv"), "");
    EXPECT_FALSE(BoxShown("*BINARY COMPLETE*"));
}

}  // namespace
