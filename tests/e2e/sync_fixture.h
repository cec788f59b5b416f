// The stage of whole runs over real folder trees: the compare pass and then,
// as the dialog starts it, the prune pass, with scripted boxes and the test
// clock; snapshots of folder trees and the files that a test puts there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/log_ring.h"
#include "engine/engine_fixture.h"
#include "platform/os/file.h"

namespace enginetest {

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// 2026-12-04 09:00:00 UTC: the time of the unchanged files.
constexpr std::int64_t kT0 = kStart - 10 * 86400;
constexpr std::int64_t kDay = 86400;

inline const std::string kRecycle = "C:\\Logs\\TarvenholmRecycleFolder";
inline const std::string kRecycled = kRecycle + "\\C Drive\\Copy\\";

// A file tree below a folder: relative path ('\' separators) -> the file's
// bytes, or "<DIR>" for a folder.
using Tree = std::map<std::string, std::string>;

struct FileSpec {
    const char* path;  // below the side's root
    const char* bytes;
    std::int64_t time;
};

class Sync : public EngineStage {
protected:
    void SetUp() override {
        EngineStage::SetUp();
        ui->SetDefaultAnswer(plat::IDRETRY);
        settings().add = 1;
        settings().update = 1;
        settings().prune = 1;
        settings().pruneChecking = 1;
    }

    void Put(const std::string& root, const std::vector<FileSpec>& files) {
        for (const FileSpec& f : files) {
            const std::string path = root + "\\" + f.path;
            Write(path, f.bytes);
            ASSERT_TRUE(plat::SetModificationTime(path, f.time));
        }
    }

    // Both folders on drive C, synchronised through a translation list with
    // these lines (given as the manifest, with the delimiter "SRC: ").
    void UseTranslationList(const std::string& lines) {
        Write("C:\\Lists\\xfile.txt", lines);
        Write("C:\\Lists\\delimiter.txt", "SRC: ");
        UseFolders("C:\\Orig", "C:\\Copy");
        settings().trans = 1;
        settings().manifestGiven = 1;
        settings().manifestPath = "C:\\Lists\\xfile.txt";
        settings().delimiterPath = "C:\\Lists\\delimiter.txt";
    }

    Tree Snapshot(const std::string& windowsRoot) {
        Tree tree;
        const std::filesystem::path root = Linux(windowsRoot);
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            std::string rel = std::filesystem::relative(it->path(), root).string();
            for (char& c : rel)
                if (c == '/') c = '\\';
            tree[rel] = it->is_directory() ? "<DIR>" : thtest::ReadFile(it->path().string());
        }
        return tree;
    }

    // A run as the dialog makes it: the compare pass, then the prune pass
    // while prune checking is on and the compare pass neither failed, nor
    // was stopped, nor served a list-only request. After each pass the
    // summary lines are logged, as the dialog's end-of-pass handler does.
    std::pair<int, int> Run() {
        const int compare = RunCompare();
        compareLine1 = settings().StatusLine(1);
        LogSummary();
        int prune = 0;
        pruneRan = settings().pruneChecking && StopFlag.load() == 0 && compare != RUN_FATAL &&
                   compare != RUN_STOPPED && compare != RUN_LIST_ONLY;
        if (pruneRan) {
            prune = RunPrune();
            LogSummary();
        }
        return {compare, prune};
    }

    void LogSummary() {
        PostLogMessage(settings().StatusLine(1));
        PostLogMessage(settings().StatusLine(2));
        while (plat::PumpMessages() > 0) {
        }
    }

    std::string compareLine1;
    bool pruneRan = false;
};

}  // namespace enginetest
