// The item filters and the size limit: each list over real folders with its
// reports, and the size limit's boundaries, texts and answers.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/dir_listing.h"
#include "engine/filters.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

// Substring test used for the log, for the status lines and for each box's text.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An option's text and the items split from it at ';'.
void SetList(FilterList& list, const std::string& text) {
    list.text = text;
    // Every slot is emptied first, so slots past the last item split from this text stay empty
    // instead of keeping a previous case's items.
    for (auto& item : list.items) item.clear();
    std::size_t k = 0, start = 0;
    // The loop stops when the slots run out or the text is used up. Because start may equal the
    // size, a trailing ';' still yields a final empty item: ";" gives "" and "". An empty text
    // gives one empty item, and "a;b" gives "a" and "b".
    while (k < list.items.size() && start <= text.size()) {
        // A missing ';' makes find return npos; min turns that into the text's size, so the last
        // item runs to the end.
        const std::size_t end = std::min(text.find(';', start), text.size());
        list.items[k++] = text.substr(start, end - start);
        start = end + 1;
    }
}

// The report a list of includes gives for an item it does not match; kind is "Folder", "File" or
// "Item".
std::string NotIncluded(const char* kind, const std::string& what) {
    return std::string("Current ") + kind + " - " + what +
           " IS NOT INCLUDED IN PROCESSING FILTER - SKIPPING AND CONTINUING...";
}
// The report an exclude list gives for an item it matches. The item list's report drops the "IS",
// so it is spelled out in its own case below.
std::string Excluded(const char* kind, const std::string& what) {
    return std::string("Current ") + kind + " - " + what +
           " IS EXCLUDED FROM PROCESSING FILTER - SKIPPING AND CONTINUING...";
}

class Filters : public EngineStage {
protected:
    // Before each test every pass filter loses its text and items, so no list set by an earlier
    // test applies.
    void SetUp() override {
        EngineStage::SetUp();
        ui->SetDefaultAnswer(plat::IDRETRY);
        for (PassFilter& filter : g_passFilters) {
            filter.filterText.clear();
            for (std::string& entry : filter.filterItems) entry.clear();
        }
    }
};

TEST_F(Filters, EachListMarksItemsWithItsReport) {
    // Walked with subfolders: C:\Work holds the folders Data, Misc and Temp.
    // The COPY holds none of the items, so every item that no list marks is
    // searched, not found, and reported with its box; a marked item never
    // gets that far.
    Write("C:\\Work\\Data\\keep.txt", "k");
    Write("C:\\Work\\Data\\skip.tmp", "s");
    Write("C:\\Work\\Misc\\note.txt", "n");
    Write("C:\\Work\\Misc\\MyDATA2\\y.txt", "y");
    Write("C:\\Work\\Temp\\t.txt", "t");
    Write("C:\\Copy\\x", "x");
    UseFolders("C:\\Work", "C:\\Copy");
    settings().subdir = 1;

    // The nine folders and files of the walk. For each of them the test checks whether the COPY
    // search reported it missing.
    const std::vector<std::string> items = {"C:\\Work\\Data",
                                            "C:\\Work\\Data\\keep.txt",
                                            "C:\\Work\\Data\\skip.tmp",
                                            "C:\\Work\\Misc",
                                            "C:\\Work\\Misc\\note.txt",
                                            "C:\\Work\\Misc\\MyDATA2",
                                            "C:\\Work\\Misc\\MyDATA2\\y.txt",
                                            "C:\\Work\\Temp",
                                            "C:\\Work\\Temp\\t.txt"};
    // Every item except the given ones: the searched set for a case whose lists mark only those
    // few.
    auto allBut = [&items](const std::vector<std::string>& marked) {
        std::vector<std::string> rest;
        for (const auto& item : items)
            if (std::find(marked.begin(), marked.end(), item) == marked.end()) rest.push_back(item);
        return rest;
    };

    RunSettings& s = settings();
    struct {
        const char* what;
        std::function<void()> set;
        std::vector<std::string> shown;
        std::vector<std::string> notShown;
        std::vector<std::string> searched;  // the items that no list marked
    } const cases[] = {
        {"folder include, any case",
         [&] { SetList(s.folderInclude, "Data"); },
         {NotIncluded("Folder", "C:\\Work\\"), NotIncluded("Folder", "C:\\Work\\Misc\\"),
          NotIncluded("Folder", "C:\\Work\\Temp\\")},
         {NotIncluded("Folder", "C:\\Work\\Data\\"), NotIncluded("Folder", "C:\\Work\\Misc\\MyDATA2\\"), "Current File",
          "Current Item"},
         {"C:\\Work\\Data\\keep.txt", "C:\\Work\\Data\\skip.tmp", "C:\\Work\\Misc\\MyDATA2\\y.txt"}},
        {"folder exclude with a final backslash, on the path and on a folder's name",
         [&] { SetList(s.folderExclude, "temp\\"); },
         {Excluded("Folder", "Temp"), Excluded("Folder", "C:\\Work\\Temp\\")},
         {"IS NOT INCLUDED", "Current Folder - C:\\Work\\Data"},
         allBut({"C:\\Work\\Temp", "C:\\Work\\Temp\\t.txt"})},
        {"file include",
         [&] { SetList(s.fileInclude, ".txt"); },
         {NotIncluded("File", "skip.tmp")},
         {NotIncluded("File", "keep.txt"), "Current Folder"},
         allBut({"C:\\Work\\Data\\skip.tmp"})},
        {"file exclude, any case",
         [&] { SetList(s.fileExclude, ".TMP"); },
         {Excluded("File", "skip.tmp")},
         {"Current File - keep.txt"},
         allBut({"C:\\Work\\Data\\skip.tmp"})},
        {"item include",
         [&] { SetList(s.itemInclude, "keep"); },
         {NotIncluded("Item", "C:\\Work\\Data\\skip.tmp"), NotIncluded("Item", "C:\\Work\\Data")},
         {NotIncluded("Item", "C:\\Work\\Data\\keep.txt")},
         {"C:\\Work\\Data\\keep.txt"}},
        {"item exclude says EXCLUDED without IS",
         [&] { SetList(s.itemExclude, "misc\\note"); },
         {"Current Item - C:\\Work\\Misc\\note.txt EXCLUDED FROM PROCESSING FILTER - SKIPPING AND CONTINUING..."},
         {"IS EXCLUDED", "Current Item - C:\\Work\\Misc\\MyDATA2"},
         allBut({"C:\\Work\\Misc\\note.txt"})},
        {"an include text of empty items includes nothing",
         [&] { SetList(s.fileInclude, ";"); },
         {NotIncluded("File", "keep.txt"), NotIncluded("File", "t.txt"), NotIncluded("File", "y.txt")},
         {},
         {"C:\\Work\\Data", "C:\\Work\\Misc", "C:\\Work\\Misc\\MyDATA2", "C:\\Work\\Temp"}},
        {"an item marked by one list gets no later report",
         [&] {
             // Three exclude lists at once. Misc is marked by the folder list, the .txt files by
             // the file list, and what remains, such as C:\Work\Data, by the item list. The texts
             // that must not appear check that a marked item is not reported again by a later
             // list.
             SetList(s.folderExclude, "misc");
             SetList(s.fileExclude, ".txt");
             SetList(s.itemExclude, "work");
         },
         {Excluded("Folder", "C:\\Work\\Misc\\"), Excluded("File", "keep.txt"),
          "Current Item - C:\\Work\\Data EXCLUDED FROM"},
         {"Current File - note.txt", "Current Item - C:\\Work\\Misc\\note.txt",
          "Current Item - C:\\Work\\Data\\keep.txt"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All six lists are emptied before each case, so only the lists set by c.set apply.
        for (FilterList* list : {&s.folderInclude, &s.folderExclude, &s.fileInclude, &s.fileExclude, &s.itemInclude,
                                 &s.itemExclude})
            SetList(*list, "");
        c.set();
        // Each case gets a fresh scripted UI, so BoxTexts counts only this case's boxes; the
        // default answer has to be set again on it.
        ui = &plat::UseScriptedUi();
        ui->SetDefaultAnswer(plat::IDRETRY);
        // The log's length before the run, so only this run's lines are searched.
        const std::size_t logBefore = LogText().size();
        // The run is expected to return 0 when no item reached the COPY search, and
        // RUN_ONLY_MISSING otherwise.
        EXPECT_EQ(RunCompare(), c.searched.empty() ? 0 : RUN_ONLY_MISSING);
        const std::string log = LogText().substr(logBefore);
        for (const auto& text : c.shown) EXPECT_TRUE(Contains(log, text)) << text;
        for (const auto& text : c.notShown) EXPECT_FALSE(Contains(log, text)) << text;
        // No case sets a size limit, so the size-limit report must never appear.
        EXPECT_FALSE(Contains(log, "FILE SIZE LIMIT"));
        for (const auto& item : items) {
            // An item's not-found line must appear exactly when the item is in the case's searched
            // set, whether it was unmarked or marked.
            const bool searched = std::find(c.searched.begin(), c.searched.end(), item) != c.searched.end();
            EXPECT_EQ(Contains(log, "NO FILE/FOLDER FOUND FOR " + item + " in Copy."), searched) << item;
        }
        // The filters' own reports show no box: every box is a missing item's.
        EXPECT_EQ(BoxTexts().size(), c.searched.size());
        for (const auto& text : BoxTexts()) EXPECT_TRUE(Contains(text, "NO FILE/FOLDER FOUND FOR")) << text;
    }
}

TEST_F(Filters, SizeLimitSkipsLargerFilesWithItsReportAndBox) {
    constexpr std::int64_t kMb = 1048576;
    struct {
        const char* what;
        int limitMb;
        int isFolder;
        std::int64_t size;
        const char* excluded;  // an exclude item of the file list, or ""
        int answer;
        int result;
        const char* sizeShown;  // nullptr: no size-limit report
    } const cases[] = {
        {"one byte over 1 MB", 1, 0, kMb + 1, "", plat::IDRETRY, kItemSkip, "1 MB (APPROX.)"},
        {"exactly 1 MB", 1, 0, kMb, "", plat::IDRETRY, kItemGoOn, nullptr},
        {"a folder is never too large", 0, 1, 0, "", plat::IDRETRY, kItemGoOn, nullptr},
        {"limit 0 and one byte", 0, 0, 1, "", plat::IDRETRY, kItemSkip, "1 bytes"},
        {"limit 0 and an empty file", 0, 0, 0, "", plat::IDRETRY, kItemGoOn, nullptr},
        {"no limit", -1, 0, 3000000000LL, "", plat::IDRETRY, kItemGoOn, nullptr},
        {"beyond 32 bits", 100, 0, 3000000000LL, "", plat::IDIGNORE, kItemSkip, "2861 MB (APPROX.)"},
        {"marked by a list and too large", 1, 0, 2 * kMb, "big", plat::IDRETRY, kItemSkip, "2 MB (APPROX.)"},
        {"ABORT stops the pass", 1, 0, 2 * kMb, "", plat::IDABORT, RUN_STOPPED, "2 MB (APPROX.)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // StopFlag and ignoreAll are cleared, so each case starts with neither set, whatever the
        // previous answer was.
        StopFlag = 0;
        settings().ignoreAll = 0;
        ui = &plat::UseScriptedUi();
        ui->PushAnswer(c.answer);
        settings().fileSizeLimitMb = c.limitMb;
        // The limit in bytes is the MB count times 1048576, and -1 means no limit. At 100 MB the
        // limit is 104857600, so 3000000000 bytes is too large; 3000000000 / 1048576 is about
        // 2861.02, shown as "2861 MB (APPROX.)". Below one MB the size is shown in bytes ("1
        // bytes").
        settings().fileSizeLimitBytes = c.limitMb < 0 ? -1 : c.limitMb * kMb;
        // The exclude filter's text and its first item both get the name part; "" leaves the list
        // without items.
        g_passFilters[kFileExcludeFilter].filterText = c.excluded;
        g_passFilters[kFileExcludeFilter].filterItems[0] = c.excluded;
        // The skip flags are cleared, so fileSkip tells only what this call did.
        g_itemSkipFlags = ItemSkipFlagSet();
        // The target status line is given a text so the test can check that a skipped file blanks
        // it.
        settings().SetStatusLine(targetStatusLine.number, "searching");

        ListingItem item;
        item.folder = "C:\\Work\\";
        item.name = "big.bin";
        item.fullPath = "C:\\Work\\big.bin";
        item.isFolder = c.isFolder;
        item.size = c.size;
        // The listing line that the log repeats after "FOR ABOVE LINE: SRC:" for a file skipped by
        // size.
        item.lineKey = "12/14/2026  10:05 PM         2,097,152";
        EXPECT_EQ(FilterItem(settings(), item), c.result);
        // Messages are pumped before the log and boxes are read.
        plat::PumpMessages();

        // fileSkip is expected exactly when the exclude list names the file, even when the size
        // limit also skips it.
        EXPECT_EQ(g_itemSkipFlags.fileSkip, c.excluded[0] ? 1 : 0);
        // Without a size-limit report no box may be shown at all.
        if (!c.sizeShown) {
            EXPECT_TRUE(BoxTexts().empty());
            continue;
        }
        const std::string text = std::string("FILE *SKIPPED* DUE TO FILE SIZE LIMIT: THE FILE - C:\\Work\\big.bin - "
                                             "HAS SIZE - ") +
                                 c.sizeShown + " - WHICH IS GREATER THAN THE FILE SIZE LIMIT OF " +
                                 std::to_string(c.limitMb) +
                                 " MB.  TO PROCESS THIS FILE YOU MUST INCREASE LIMIT OR REMOVE LIMITATION.";
        EXPECT_EQ(settings().StatusLine(1), text);
        EXPECT_EQ(settings().StatusLine(targetStatusLine.number), "");
        ASSERT_EQ(BoxTexts().size(), 1u);
        // The box must start with the report; the answer lines follow it.
        EXPECT_EQ(BoxTexts()[0].rfind(text, 0), 0u);
        const std::string log = LogText();
        EXPECT_TRUE(Contains(log, text + "\r\n"));
        EXPECT_TRUE(Contains(log, "FOR ABOVE LINE: SRC: 12/14/2026  10:05 PM         2,097,152"));
        if (c.excluded[0]) {
            EXPECT_TRUE(Contains(log, Excluded("File", "big.bin")));
        }
    }
}

TEST_F(Filters, AStopDuringAnExcludeListEndsThePass) {
    g_passFilters[kItemExcludeFilter].filterText = "a;b";
    g_passFilters[kItemExcludeFilter].filterItems[0] = "a";
    g_passFilters[kItemExcludeFilter].filterItems[1] = "b";
    ListingItem item;
    item.folder = "C:\\Work\\";
    item.name = "x.txt";
    item.fullPath = "C:\\Work\\x.txt";
    item.size = 1;
    // With StopFlag set, the exclude list's walk ends the pass with RUN_STOPPED. With the flag
    // cleared, the same item matches neither "a" nor "b" and goes on unmarked.
    StopFlag = 1;
    EXPECT_EQ(FilterItem(settings(), item), RUN_STOPPED);
    StopFlag = 0;
    EXPECT_EQ(FilterItem(settings(), item), kItemGoOn);
    EXPECT_EQ(g_itemSkipFlags.itemSkip, 0);
}

}  // namespace
}  // namespace enginetest
