// The ORIGINAL's names that differ only in case, for a COPY that folds case:
// which are left out, what is said of them, and which COPY items stand for
// them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/case_twins.h"
#include "engine/dir_listing.h"

namespace {

std::string Entry(const std::string& size, const std::string& name) {
    const std::string column =
        size == "<DIR>" ? std::string(kDirColumnText) : std::string(17 - size.size(), ' ') + size;
    return "12/04/2026  09:00 AM " + column + " " + name + "\r\n";
}

std::string Header(const std::string& folder) { return " Directory of " + folder + "\r\n\r\n"; }

// A listing with subfolders in the order "dir /o:n /s" writes it.
const std::string kListing = " Volume in drive C has no label.\r\n" + Header("C:\\Orig") + Entry("<DIR>", ".") +
                             Entry("<DIR>", "..") + Entry("<DIR>", "Docs") + Entry("<DIR>", "docs") +
                             Entry("3", "Makefile") + Entry("3", "makefile") + Entry("3", "MAKEFILE") +
                             Entry("<DIR>", "src") + Entry("3", "SRC") + Header("C:\\Orig\\Docs") +
                             Entry("1", "a.txt") + Entry("<DIR>", "deep") + Header("C:\\Orig\\Docs\\deep") +
                             Entry("1", "x.txt") + Header("C:\\Orig\\docs") + Entry("1", "a.txt") +
                             Entry("1", "b.txt") + Entry("<DIR>", "Deep") + Header("C:\\Orig\\docs\\Deep") +
                             Entry("1", "y.txt") + Header("C:\\Orig\\src") + Entry("1", "Main.c") +
                             Entry("1", "main.c") + "     Total Files Listed:\r\n";

std::vector<std::string> LeftOutLines(const std::string& listing, const CaseTwins& twins) {
    std::vector<std::string> lines;
    for (const auto& [start, end] : twins.lines) lines.push_back(listing.substr(start + kNameColumn, end - start - kNameColumn));
    return lines;
}

TEST(CaseTwins, TheFirstOfEachIsCarriedAndTheOthersAreLeftOutWithWhatIsInThem) {
    const CaseTwins twins = FindCaseTwins(kListing, "C:\\Orig\\", true);
    EXPECT_EQ(LeftOutLines(kListing, twins),
              (std::vector<std::string>{"docs", "makefile", "MAKEFILE", "SRC", "a.txt", "b.txt", "Deep", "y.txt",
                                        "main.c"}));
    ASSERT_EQ(twins.notes.size(), 5u);
    const std::string kinds[][2] = {{"C:\\Orig\\Docs", "C:\\Orig\\docs"},
                                    {"C:\\Orig\\Makefile", "C:\\Orig\\makefile"},
                                    {"C:\\Orig\\Makefile", "C:\\Orig\\MAKEFILE"},
                                    {"C:\\Orig\\src", "C:\\Orig\\SRC"},
                                    {"C:\\Orig\\src\\Main.c", "C:\\Orig\\src\\main.c"}};
    for (std::size_t k = 0; k < twins.notes.size(); ++k) {
        EXPECT_EQ(twins.notes[k].carried, kinds[k][0]) << k;
        EXPECT_EQ(twins.notes[k].leftOut, kinds[k][1]) << k;
        EXPECT_EQ(twins.notes[k].folder, k == 0) << k;
    }
    EXPECT_EQ(CaseTwinNoteText(twins.notes[1]),
              "NOTE: *SKIPPED* NAME THAT THE COPY CANNOT CARRY BESIDE ITS CASE TWIN C:\\Orig\\Makefile (THE COPY "
              "TELLS NO CASE APART) - NOT SYNCHRONISED AND NOT TOUCHED: C:\\Orig\\makefile");
    EXPECT_EQ(CaseTwinNoteText(twins.notes[0]),
              "NOTE: *SKIPPED* NAME THAT THE COPY CANNOT CARRY BESIDE ITS CASE TWIN C:\\Orig\\Docs (THE COPY TELLS "
              "NO CASE APART) - NOTHING IN IT IS SYNCHRONISED OR TOUCHED: C:\\Orig\\docs");

    // A blanked line is an empty line; the line ends and the length stay.
    std::string blanked = kListing;
    BlankCaseTwinLines(blanked.data(), twins);
    ASSERT_EQ(blanked.size(), kListing.size());
    EXPECT_EQ(FindCaseTwins(blanked, "C:\\Orig\\", true).lines.size(), 0u);
    for (std::size_t at = 0; at < kListing.size(); ++at)
        if (kListing[at] == '\r' || kListing[at] == '\n') {
            EXPECT_EQ(blanked[at], kListing[at]) << at;
        }
}

TEST(CaseTwins, WithoutSubfoldersFoldersTakeNoPart) {
    // The root folder alone, as "dir /o:n" lists it.
    const std::string listing = kListing.substr(0, kListing.find(Header("C:\\Orig\\Docs")));
    const CaseTwins twins = FindCaseTwins(listing, "C:\\Orig\\", false);
    // "SRC" is a file beside the folder "src", which is not synchronised.
    EXPECT_EQ(LeftOutLines(listing, twins), (std::vector<std::string>{"makefile", "MAKEFILE"}));
}

TEST(CaseTwins, ACopyItemStandsForATwinLeftOutUnlessACarriedItemIsReachedTheSameWay) {
    const CaseTwins twins = FindCaseTwins(kListing, "C:\\Orig\\", true);
    const struct {
        const char* copyItem;
        bool standsFor;
    } cases[] = {
        {"Makefile", false},           // the twin carried
        {"makefile", true},            // a twin left out, by its own name
        {"MakeFile", false},           // reaches the twin carried as well
        {"Docs", false},
        {"docs", true},
        {"docs\\anything.txt", true},  // inside a folder left out
        {"Docs\\a.txt", false},        // carried in the folder carried
        {"Docs\\b.txt", true},         // only the folder left out holds it
        {"DOCS\\DEEP", false},
        {"Docs\\Deep\\y.txt", true},
        {"Docs\\deep\\x.txt", false},
        {"Docs\\c.txt", false},        // in neither: pruned as ever
        {"src\\MAIN.C", false},
        {"SRC", true},                 // the file left out beside the folder carried
        {"Src", false},                // reaches the folder carried
        {"other.txt", false},
    };
    for (const auto& c : cases) EXPECT_EQ(twins.StandFor(c.copyItem), c.standsFor) << c.copyItem;
    EXPECT_FALSE(CaseTwins().StandFor("docs"));
}

// The COPY's names that reach an ORIGINAL item by case take its spelling,
// in folder headers (the longest leading part the ORIGINAL has) and in
// entries; names the ORIGINAL lacks, and everything else of the lines,
// stay as they were.
TEST(CaseTwins, TheCopysNamesThatReachAnOriginalItemByCaseTakeItsSpelling) {
    const std::string original = Header("C:\\Orig") + Entry("<DIR>", "docs") + Entry("3", "Read.ME") +
                                 Header("C:\\Orig\\docs") + Entry("<DIR>", "sub") + Entry("1", "two.txt") +
                                 Header("C:\\Orig\\docs\\sub") + Entry("1", "x.txt");
    std::string copy = Header("C:\\Disk") + Entry("<DIR>", ".") + Entry("<DIR>", "DOCS") + Entry("3", "READ.me") +
                       Entry("3", "only.TXT") + Header("C:\\Disk\\DOCS") + Entry("<DIR>", "Sub") +
                       Entry("<DIR>", "Mine") + Entry("1", "TWO.txt") + Header("C:\\Disk\\DOCS\\Sub") +
                       Entry("1", "X.TXT") + Header("C:\\Disk\\DOCS\\Mine") + Entry("1", "Y.txt") +
                       "     Total Files Listed:\r\n";
    const std::string spelled = Header("C:\\Disk") + Entry("<DIR>", ".") + Entry("<DIR>", "docs") +
                                Entry("3", "Read.ME") + Entry("3", "only.TXT") + Header("C:\\Disk\\docs") +
                                Entry("<DIR>", "sub") + Entry("<DIR>", "Mine") + Entry("1", "two.txt") +
                                Header("C:\\Disk\\docs\\sub") + Entry("1", "x.txt") + Header("C:\\Disk\\docs\\Mine") +
                                Entry("1", "Y.txt") + "     Total Files Listed:\r\n";
    SpellCopyAsOriginal(copy.data(), copy.size(), "C:\\Disk\\", original, "C:\\Orig\\", true);
    EXPECT_EQ(copy, spelled);
}

}  // namespace
