// Whole runs whose ORIGINAL files change while the run reads them (a log
// cut by copytruncate, a database or a disk image in use). A copy, a
// binary completion or a conversion whose ORIGINAL did not hold still from
// the start of its reading to its end never takes the COPY file's place:
// the item fails with a line that says so, the old version stays, nothing
// of the attempt is left beside it, and the next run copies the file as it
// then stands. A file changed once while it is copied is copied once more
// at once; a file saved by an editor through a rename is copied as read.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e/sync_fixture.h"
#include "engine/run_threads.h"
#include "platform/os/file.h"

namespace enginetest {
namespace {

constexpr std::size_t kPiece = 1 << 20;  // what a copy moves between two calls of the hook
constexpr std::size_t kBig = 4 * kPiece;
const std::string kOriginal = "C:\\Orig\\big.bin";
const std::string kCopy = "C:\\Copy\\big.bin";

std::string Pattern(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + (i * 7 + i / 4099) % 23);
    return bytes;
}

class ChangingOriginals : public Sync {
protected:
    void SetUp() override {
        Sync::SetUp();
        UseFolders("C:\\Orig", "C:\\Copy");
        settings().ignoreAll = 1;
    }
    void TearDown() override {
        plat::testing::SetReadPieceHook(nullptr);
        Sync::TearDown();
    }

    // Runs `change` with the Linux path of a file each time a piece of it
    // has been read (copied, or read through the file class), for the file
    // whose Windows path ends with `name`.
    void WhileRead(const std::string& name, std::function<void(const std::string& linuxPath)> change) {
        const std::string linuxPath = Linux("C:\\Orig\\" + name);
        plat::testing::SetReadPieceHook(
            [name, linuxPath, change](const std::string& path) {
                if (path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0)
                    change(linuxPath);
            },
            kPiece);
    }

    // Names of the reserved temporary form left in a folder.
    std::vector<std::string> Leftovers(const std::string& folder) const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(Linux(folder), ec))
            if (plat::IsTemporaryName(e.path().filename().string())) names.push_back(e.path().filename());
        return names;
    }

    static void Truncate(const std::string& linuxPath, off_t size) { ASSERT_EQ(::truncate(linuxPath.c_str(), size), 0); }
    // As dd conv=notrunc writes: bytes in place, the size kept.
    static void WriteInPlace(const std::string& linuxPath, off_t at, const std::string& bytes) {
        const int fd = ::open(linuxPath.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }

    static constexpr const char* kChangedLine =
        " --- The file changed while it was being read: nothing made of what was read is kept.";
};

// Cut to half its size after every piece, on the first try and on the one
// at once after it: the ADD fails and no COPY file stands there; the rest
// of the run goes on, and the run ends with errors. The next run copies
// the file as it then is.
TEST_F(ChangingOriginals, AnOriginalTruncatedWhileItIsAddedIsAFailedAddAndTheNextRunAddsIt) {
    Write(kOriginal, Pattern(kBig, 'a'));
    Write("C:\\Orig\\small.txt", "small");
    std::filesystem::create_directories(Linux("C:\\Copy"));
    int pieces = 0;
    WhileRead("big.bin", [&](const std::string& path) {
        ++pieces;
        Truncate(path, static_cast<off_t>(std::filesystem::file_size(path) / 2));
    });

    const auto [compare, prune] = Run();

    EXPECT_EQ(ExitStatusOfPass(compare, false), EXIT_RUN_ERRORS) << compare;
    EXPECT_GE(pieces, 2);
    EXPECT_FALSE(Exists(kCopy));
    EXPECT_TRUE(Leftovers("C:\\Copy").empty());
    EXPECT_EQ(Read("C:\\Copy\\small.txt"), "small");
    const std::string log = LogText();
    EXPECT_TRUE(Contains(log, "File ERROR!: " + kOriginal + kChangedLine)) << log;
    EXPECT_TRUE(Contains(log, "ERROR: Could *NOT* ADD: " + kOriginal + " to " + kCopy + "."));
    EXPECT_FALSE(Contains(log, "ADDED FILE SUCCESSFULLY: " + kOriginal));

    plat::testing::SetReadPieceHook(nullptr);
    const std::string now = Read(kOriginal);
    const auto [again, pruneAgain] = Run();
    EXPECT_EQ(ExitStatusOfPass(again, false), EXIT_RUN_OK) << again;
    EXPECT_TRUE(Read(kCopy) == now);
}

// Written in place (its size kept) during every try of its copy: the
// UPDATE fails, the old COPY file stays where it was and is not moved into
// the recycle folder; the next run updates it.
TEST_F(ChangingOriginals, AnOriginalWrittenInPlaceWhileItIsCopiedLeavesTheOldCopyFile) {
    Write(kOriginal, Pattern(kBig, 'a'));
    ASSERT_TRUE(plat::SetModificationTime(kOriginal, kT0));
    const std::string old = Pattern(kBig - 100, 'k');
    Write(kCopy, old);
    ASSERT_TRUE(plat::SetModificationTime(kCopy, kT0 - kDay));
    settings().dtTmSize = 1;
    // Each write gives the file a time of its own, as writes a clock tick
    // apart do.
    int pieces = 0;
    WhileRead("big.bin", [&](const std::string& path) {
        WriteInPlace(path, static_cast<off_t>(kPiece / 2), "written meanwhile " + std::to_string(++pieces));
        ASSERT_TRUE(plat::SetModificationTime(kOriginal, kT0 + pieces));
    });

    const auto [compare, prune] = Run();

    EXPECT_EQ(ExitStatusOfPass(compare, false), EXIT_RUN_ERRORS) << compare;
    EXPECT_TRUE(Read(kCopy) == old);
    EXPECT_FALSE(Exists(kRecycled + "big.bin"));
    EXPECT_TRUE(Leftovers("C:\\Copy").empty());
    const std::string log = LogText();
    EXPECT_TRUE(Contains(log, "File ERROR!: " + kOriginal + kChangedLine)) << log;
    EXPECT_TRUE(Contains(log, "Could *NOT* UPDATE: " + kOriginal + " to " + kCopy + "."));
    EXPECT_FALSE(Contains(log, "UPDATE SUCCESSFUL: " + kOriginal));

    plat::testing::SetReadPieceHook(nullptr);
    const auto [again, pruneAgain] = Run();
    EXPECT_EQ(ExitStatusOfPass(again, false), EXIT_RUN_OK) << again;
    EXPECT_TRUE(Read(kCopy) == Read(kOriginal));
    EXPECT_TRUE(Read(kRecycled + "big.bin") == old);
}

// Appended to once while it is copied (a log that gets a line): the copy
// made at once after it takes the file as it then is. Saved by an editor
// through a rename while it is copied: the COPY file is one of the two
// versions, whole (the one read, or, where the file system marks the old
// one's removal in its status, the new one copied at once after it); the
// next run makes it the new one.
TEST_F(ChangingOriginals, AFileAppendedToOnceOrSavedThroughARenameIsCopiedWhole) {
    const std::string first = Pattern(kBig, 'a');
    Write(kOriginal, first);
    Write("C:\\Orig\\saved.txt", Pattern(3 * kPiece, 's'));
    std::filesystem::create_directories(Linux("C:\\Copy"));
    settings().dtTmSize = 1;
    bool appended = false;
    bool saved = false;
    const std::string savedFirst = Read("C:\\Orig\\saved.txt");
    const std::string savedNew = "the editor's new version";
    plat::testing::SetReadPieceHook(
        [&](const std::string& path) {
            if (!appended && Contains(path, "big.bin")) {
                appended = true;
                const int fd = ::open(Linux(kOriginal).c_str(), O_WRONLY | O_APPEND);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(::write(fd, "one more line\n", 14), 14);
                ::close(fd);
            }
            if (!saved && Contains(path, "saved.txt")) {
                saved = true;
                Write("C:\\Orig\\saved.txt.new", savedNew);
                std::filesystem::rename(Linux("C:\\Orig\\saved.txt.new"), Linux("C:\\Orig\\saved.txt"));
            }
        },
        kPiece);

    const int compare = RunCompare();

    ASSERT_TRUE(appended && saved);
    EXPECT_EQ(ExitStatusOfPass(compare, false), EXIT_RUN_OK) << compare;
    EXPECT_TRUE(Read(kCopy) == first + "one more line\n");
    const std::string savedCopy = Read("C:\\Copy\\saved.txt");
    EXPECT_TRUE(savedCopy == savedFirst || savedCopy == savedNew) << savedCopy.size();
    EXPECT_FALSE(Contains(LogText(), "File ERROR!"));
    EXPECT_TRUE(Leftovers("C:\\Copy").empty());

    plat::testing::SetReadPieceHook(nullptr);
    EXPECT_EQ(ExitStatusOfPass(RunCompare(), false), EXIT_RUN_OK);
    EXPECT_EQ(Read("C:\\Copy\\saved.txt"), savedNew);
}

// Cut short while a binary completion reads it: the completed file is not
// put in place; the plain UPDATE that follows copies the file as it then
// is, so the COPY file is never a mixture of two versions.
TEST_F(ChangingOriginals, AnOriginalTruncatedWhileItIsCompletedIsNeverPutInPlaceHalfDone) {
    const std::size_t chunk = 1 << 16;  // the pass's read buffer with /bufsize= 1
    Write(kOriginal, Pattern(4 * chunk, 'n'));
    Write(kCopy, Pattern(4 * chunk, 'o'));
    settings().binaryComplete = 1;
    settings().ignoreAll = 0;
    ui->SetBoxHook([&](const std::string& text) {
        if (Contains(text, "FILE *BINARY COMPLETE* REQUIRED NOW")) Truncate(Linux(kOriginal), 3 * chunk / 2);
    });

    Run();
    ui->SetBoxHook(nullptr);

    const std::string log = LogText();
    EXPECT_TRUE(Contains(log, "ERROR reading file: " + kOriginal + " Cause: 11" + kChangedLine)) << log;
    EXPECT_TRUE(Contains(log, "Could *NOT* UPDATE (BINARY COMPLETE ERROR): " + kOriginal + " to " + kCopy + "."));
    EXPECT_FALSE(Contains(log, "UPDATE SUCCESSFUL (BINARY COMPLETE)"));
    EXPECT_TRUE(Read(kCopy) == Read(kOriginal));
    EXPECT_TRUE(Leftovers("C:\\Copy").empty());
}

// Cut short while a conversion reads it: the previous output stays and the
// conversion is a failed UPDATE; the next run converts the file.
TEST_F(ChangingOriginals, AnOriginalChangedWhileItIsConvertedLeavesThePreviousOutput) {
    std::string rows;
    for (int i = 0; i < 200; ++i) rows += "key" + std::to_string(i) + "\tvalue " + std::to_string(i) + "\r\n";
    Write("C:\\Orig\\data.csv", rows);
    Write("C:\\Copy\\data.php", "the previous output");
    settings().update = 1;
    settings().csvToPhp = 1;
    bool cut = false;
    WhileRead("data.csv", [&](const std::string& path) {
        if (!cut) Truncate(path, static_cast<off_t>(rows.size() / 2));
        cut = true;
    });

    const int compare = RunCompare();

    ASSERT_TRUE(cut);
    EXPECT_EQ(ExitStatusOfPass(compare, false), EXIT_RUN_ERRORS) << compare;
    EXPECT_EQ(Read("C:\\Copy\\data.php"), "the previous output");
    EXPECT_TRUE(Leftovers("C:\\Copy").empty());
    const std::string log = LogText();
    EXPECT_TRUE(Contains(log, "ERROR reading file: C:\\Orig\\data.csv Cause: 11" + std::string(kChangedLine))) << log;
    EXPECT_TRUE(Contains(log, "Could *NOT* UPDATE (BINARY CONVERSION ERROR): C:\\Orig\\data.csv to "
                              "C:\\Copy\\data.php."));

    plat::testing::SetReadPieceHook(nullptr);
    EXPECT_EQ(ExitStatusOfPass(RunCompare(), false), EXIT_RUN_OK);
    EXPECT_TRUE(Contains(Read("C:\\Copy\\data.php"), "key5"));
}

}  // namespace
}  // namespace enginetest
