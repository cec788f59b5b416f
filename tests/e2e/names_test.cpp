// Names as Linux stores them: items whose names differ only in letter case
// are two items, and an item of one kind (file or folder) where the other
// side has the other kind is replaced. Each case is synchronised by one run
// in both compare modes and with both searches: the COPY then holds what the
// ORIGINAL holds, every COPY file that was replaced or pruned is kept in the
// recycle folder, and a second run changes nothing.
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "e2e/sync_fixture.h"

namespace enginetest {
namespace {

struct Mode {
    int dtTmSize;
    int searchDepth;
};
constexpr Mode kModes[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};

std::string Describe(const Mode& m) {
    return std::string(m.dtTmSize ? "date/time/size" : "content") + (m.searchDepth ? ", full scan" : ", shallow");
}

class Names : public Sync {
protected:
    void SetUp() override {
        Sync::SetUp();
        settings().subdir = 1;
        settings().ignoreAll = 1;
    }

    // A fresh pair of trees (and an empty recycle folder) for the mode.
    void Prepare(const Tree& original, const Tree& copy, const Mode& mode) {
        for (const char* root : {"C:\\Orig", "C:\\Copy"}) std::filesystem::remove_all(Linux(root));
        std::filesystem::remove_all(Linux(kRecycle + "\\C Drive"));
        Build("C:\\Orig", original);
        Build("C:\\Copy", copy);
        UseFolders("C:\\Orig", "C:\\Copy");
        settings().dtTmSize = mode.dtTmSize;
        settings().searchDepth = mode.searchDepth;
        StopFlag = 0;
    }

    void Build(const std::string& root, const Tree& tree) {
        std::filesystem::create_directories(Linux(root));
        for (const auto& [rel, bytes] : tree) {
            const std::string path = root + "\\" + rel;
            if (bytes == "<DIR>") {
                std::filesystem::create_directories(Linux(path));
            } else {
                Write(path, bytes);
                ASSERT_TRUE(plat::SetModificationTime(path, kT0));
            }
        }
    }

    // One run synchronises the pair; the old bytes of every COPY file that
    // was replaced or pruned, and nothing else, are in the recycle folder;
    // a second run finds the pair identical and changes nothing.
    void ExpectOneRunSynchronises() {
        const Tree original = Snapshot("C:\\Orig");
        const Tree copyBefore = Snapshot("C:\\Copy");
        const std::size_t logBefore = LogText().size();
        Run();
        EXPECT_EQ(Snapshot("C:\\Copy"), original);
        Tree kept;
        for (const auto& [rel, bytes] : copyBefore) {
            const auto now = original.find(rel);
            if (bytes != "<DIR>" && (now == original.end() || now->second != bytes)) kept[rel] = bytes;
        }
        Tree recycledFiles;
        for (const auto& [rel, bytes] : Snapshot(kRecycled))
            if (bytes != "<DIR>") recycledFiles[rel] = bytes;
        EXPECT_EQ(recycledFiles, kept);
        std::string log = LogText().substr(logBefore);
        const std::string notAnError = "( THIS IS NOT AN ERROR CONDITION. )";
        for (std::size_t at; (at = log.find(notAnError)) != std::string::npos;) log.erase(at, notAnError.size());
        EXPECT_FALSE(Contains(log, "Could *NOT*")) << log;
        EXPECT_FALSE(Contains(log, "ERROR")) << log;

        const Tree recycleAfter = Snapshot(kRecycle);
        EXPECT_EQ(Run(), std::make_pair(0, 0));
        EXPECT_EQ(Snapshot("C:\\Copy"), original);
        EXPECT_EQ(Snapshot(kRecycle), recycleAfter);
    }
};

TEST_F(Names, CaseTwinsAndItemsOfTheOtherKindAreSynchronisedByOneRun) {
    struct Case {
        const char* what;
        Tree original, copy;
    };
    const Tree twins = {{"D\\x", "upper x"}, {"d\\x", "lower"}, {"d\\two", "two"},
                        {"Index.html", "Index page"}, {"index.html", "index"}};
    const Case cases[] = {
        {"case twins in step stay as they are", twins, twins},
        {"a missing twin is added, never matched with the other", twins, {{"D\\x", "upper x"}}},
        {"a twin only in the COPY is pruned", {{"D\\x", "upper x"}}, twins},
        {"a case-only rename reaches the COPY", {{"foo.txt", "foo"}}, {{"Foo.txt", "foo"}}},
        {"files pruned from both twins each reach the recycle folder",
         {{"D\\keep", "k"}, {"d\\keep", "k"}},
         {{"D\\keep", "k"}, {"D\\old", "old D"}, {"d\\keep", "k"}, {"d\\old", "old d"}}},
        {"an ORIGINAL file where the COPY has a folder",
         {{"x", "file x"}, {"y.txt", "y"}},
         {{"x\\inner.txt", "inner"}, {"x\\deep\\d.txt", "d"}, {"y.txt", "y"}}},
        {"an ORIGINAL folder where the COPY has a file",
         {{"x\\inner.txt", "inner"}, {"x\\deep\\d.txt", "d"}, {"y.txt", "y"}},
         {{"x", "file x"}, {"y.txt", "y"}}},
        {"an empty ORIGINAL folder where the COPY has a file", {{"x", "<DIR>"}}, {{"x", "file x"}}},
        {"kinds crossed between case twins",
         {{"a", "file a"}, {"A\\f", "f"}},
         {{"a\\f", "f"}, {"A", "file A"}}},
    };
    for (const Mode& mode : kModes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(Describe(mode) + ": " + c.what);
            Prepare(c.original, c.copy, mode);
            ExpectOneRunSynchronises();
        }
    }
}

// Random trees whose names come in case twins and whose items may be files
// on one side and folders on the other.
TEST_F(Names, RandomTreesWithCaseTwinsAndCrossedKindsAreSynchronisedByOneRun) {
    const char* names[] = {"a", "A", "b.txt", "B.txt"};
    for (unsigned seed = 1; seed <= 8; ++seed) {
        for (const Mode& mode : kModes) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + Describe(mode));
            std::mt19937 random(seed);
            auto pick = [&random](unsigned n) { return random() % n; };
            Tree original, copy;
            // Each side on its own: absent, a file (of one of two contents),
            // or a folder that holds more of the same, three deep.
            std::function<void(Tree&, const std::string&, int)> grow = [&](Tree& tree, const std::string& rel,
                                                                          int depth) {
                for (const char* name : names) {
                    const unsigned kind = pick(depth < 3 ? 4 : 3);
                    const std::string path = rel + name;
                    if (kind == 1) tree[path] = pick(2) ? "one" : "other bytes";
                    if (kind == 3) {
                        tree[path] = "<DIR>";
                        grow(tree, path + "\\", depth + 1);
                    }
                }
            };
            grow(original, "", 0);
            grow(copy, "", 0);
            Prepare(original, copy, mode);
            ExpectOneRunSynchronises();
        }
    }
}

}  // namespace
}  // namespace enginetest
