// Whole runs over one tree with a large folder, subfolders, and changed,
// deleted, added, renamed-case, other-kind and moved items, in the shallow
// search of both compare modes and in the full scan: the log (time stamps
// masked) and the COPY and recycle folder afterwards are compared with the
// runs recorded in tests/e2e/data. They hold every decision, action, trace
// line and their order, so a change to how the search walks the COPY
// listing that alters any of them shows here.
//
// TH_RECORD_RUNS=1 writes the recorded runs instead of comparing (only when
// a change of the log is meant; the difference belongs in the commit).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/sync_fixture.h"

namespace enginetest {
namespace {

// Files of the same name in both trees unless marked; times in days after kT0.
struct TreeFile {
    std::string path;
    std::string original;  // empty: not in the ORIGINAL
    std::string copy;      // empty: not in the COPY
    int originalDay = 0;
    int copyDay = 0;
};

std::vector<TreeFile> TreeFiles() {
    std::vector<TreeFile> files;
    // The large folder: 40 files, some changed, deleted or added.
    for (int i = 0; i < 40; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%02d.txt", i);
        const std::string bytes = std::string(static_cast<std::size_t>(i % 7 + 1), static_cast<char>('a' + i % 26));
        TreeFile f{name, bytes, bytes, 0, 0};
        if (i == 5) f = {name, bytes + "new", bytes, 2, 0};         // changed in size and time
        if (i == 12) f = {name, bytes, bytes, 1, 0};                // newer time, same size
        if (i == 20) f.original.clear();                            // deleted from the ORIGINAL
        if (i == 33) f.copy.clear();                                // added in the ORIGINAL
        if (i == 37) f = {name, std::string(bytes.size(), 'Z'), bytes, 0, 0};  // content only
        files.push_back(f);
    }
    files.push_back({"Mixed.TXT", "mixed", "", 0, 0});
    files.push_back({"mixed.txt", "", "mixed", 0, 0});
    files.push_back({"kind", "a file here", "", 0, 0});
    files.push_back({"kind\\inside.txt", "", "a folder there", 0, 0});
    for (const char* n : {"s1.txt", "s2.txt", "s3.txt", "s4.txt"}) files.push_back({std::string("sub1\\") + n, n, n});
    files.push_back({"sub1\\s5.txt", "five", "old five", 3, 1});
    files.push_back({"sub1\\s6.txt", "", "six", 0, 0});
    files.push_back({"sub1\\s7.txt", "seven", "", 0, 0});
    for (const char* n : {"d1.txt", "d2.txt", "d3.txt"}) files.push_back({std::string("sub1\\deep\\") + n, n, n});
    files.push_back({"sub2\\n1.txt", "new one", "", 0, 0});
    files.push_back({"sub2\\n2.txt", "new two", "", 0, 0});
    files.push_back({"old\\o1.txt", "", "old one", 0, 0});
    files.push_back({"old\\o2.txt", "", "old two", 0, 0});
    // Moved one folder deeper in the COPY: found in neither direction.
    files.push_back({"moved\\m1.txt", "m1", "", 0, 0});
    files.push_back({"moved\\m2.txt", "m2", "", 0, 0});
    files.push_back({"elsewhere\\moved\\m1.txt", "", "m1", 0, 0});
    files.push_back({"elsewhere\\moved\\m2.txt", "", "m2", 0, 0});
    for (const char* n : {"z1.txt", "z2.txt", "z3.txt"}) files.push_back({std::string("zz\\") + n, n, n});
    return files;
}

std::string RecordedPath(const std::string& name) {
    return std::string(TH_SOURCE_DIR) + "/tests/e2e/data/" + name + ".txt";
}

class WholeRunLog : public Sync {
protected:
    void Build() {
        for (const char* root : {"C:\\Orig", "C:\\Copy"}) {
            std::filesystem::remove_all(Linux(root));
            std::filesystem::create_directories(Linux(root));
        }
        std::filesystem::remove_all(Linux(kRecycle + "\\C Drive"));
        for (const TreeFile& f : TreeFiles()) {
            if (!f.original.empty()) Put("C:\\Orig", {{f.path.c_str(), f.original.c_str(), kT0 + f.originalDay * kDay}});
            if (!f.copy.empty()) Put("C:\\Copy", {{f.path.c_str(), f.copy.c_str(), kT0 + f.copyDay * kDay}});
        }
        // Folders keep one time too: their entries are in the listings.
        for (const char* root : {"C:\\Orig", "C:\\Copy"}) {
            const std::filesystem::path top = Linux(root);
            for (auto& e : std::filesystem::recursive_directory_iterator(top)) {
                if (e.is_directory()) {
                    ASSERT_TRUE(plat::SetModificationTime(*plat::ToWindowsPath(e.path().string()), kT0));
                }
            }
            ASSERT_TRUE(plat::SetModificationTime(root, kT0));
        }
        UseFolders("C:\\Orig", "C:\\Copy");
        settings().subdir = 1;
        settings().ignoreAll = 1;
    }

    // The log without its time stamps, then the trees afterwards.
    std::string Record() {
        std::ostringstream out;
        std::istringstream log(LogText());
        const std::string top = drives.Top();
        for (std::string line; std::getline(log, line);) {
            // "MM/DD/YYYY HH:MM:SS<TAB>"
            if (line.size() > 20 && line[2] == '/' && line[5] == '/' && line[19] == '\t') line.erase(0, 20);
            for (std::size_t at = line.find(top); at != std::string::npos; at = line.find(top))
                line.replace(at, top.size(), "<TOP>");
            out << line << "\n";
        }
        for (const char* root : {"C:\\Copy", "C:\\Logs\\TarvenholmRecycleFolder\\C Drive"}) {
            out << "== " << root << "\n";
            for (const auto& [rel, bytes] : Snapshot(root)) out << rel << " " << bytes << "\n";
        }
        return out.str();
    }

    void Check(const std::string& name) {
        const std::string recorded = Record();
        const std::string path = RecordedPath(name);
        if (std::getenv("TH_RECORD_RUNS") != nullptr) {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            std::ofstream(path, std::ios::binary) << recorded;
            return;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << "no recorded run " << path;
        std::ostringstream expected;
        expected << in.rdbuf();
        // Line by line, so that a difference names its first line.
        std::istringstream a(expected.str()), b(recorded);
        std::string la, lb;
        for (int n = 1;; ++n) {
            const bool moreA = static_cast<bool>(std::getline(a, la));
            const bool moreB = static_cast<bool>(std::getline(b, lb));
            if (!moreA && !moreB) break;
            ASSERT_EQ(moreA ? la : "<end>", moreB ? lb : "<end>") << name << ", line " << n;
        }
    }
};

TEST_F(WholeRunLog, ShallowDateTimeSize) {
    Build();
    settings().dtTmSize = 1;
    Run();
    Check("whole_run_shallow_dttmsize");
}

TEST_F(WholeRunLog, ShallowContent) {
    Build();
    Run();
    Check("whole_run_shallow_content");
}

TEST_F(WholeRunLog, FullScanDateTimeSize) {
    Build();
    settings().dtTmSize = 1;
    settings().searchDepth = 1;
    Run();
    Check("whole_run_full_dttmsize");
}

}  // namespace
}  // namespace enginetest
