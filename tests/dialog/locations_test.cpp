// The location buttons: browse, up one level, Flip and the list-only
// buttons, with scripted boxes and file dialogs.
#include "dialog_fixture.h"

using namespace dlgtest;

namespace {

class Locations : public DialogStage {
protected:
    void Fields(const std::string& original, const std::string& copy) {
        Type(IDC_ORIGINAL, original);
        Type(IDC_COPY, copy);
    }
    std::string Original() { return C().Text(IDC_ORIGINAL); }
    std::string Copy() { return C().Text(IDC_COPY); }
};

}  // namespace

// Repeated presses climb to the root and stay there; a site never loses its
// host, and no root gets a second separator.
TEST_F(Locations, UpOneLevelStopsAtTheRoots) {
    struct Case {
        const char* location;
        std::vector<const char*> presses;  // the field after each press
    } cases[] = {
        {"C:\\a\\b", {"C:\\a", "C:\\", "C:\\"}},
        {"C:/a/b/", {"C:\\a\\b", "C:\\a", "C:\\"}},
        {"  D:\\x\\y.txt ", {"D:\\x", "D:\\"}},
        {"ftp://host/pub/dir", {"ftp://host/pub", "ftp://host", "ftp://host"}},
        {"ftp:\\\\host\\pub\\", {"ftp://host/pub", "ftp://host"}},
        {"ftp://user:pw@host/", {"ftp://user:pw@host", "ftp://user:pw@host"}},
        {"http://site/a", {"http://site", "http://site"}},
    };
    Open();
    for (const Case& c : cases) {
        Type(IDC_ORIGINAL, c.location);
        Type(IDC_COPY, c.location);
        for (const char* expected : c.presses) {
            Click(IDC_UP_ORIGINAL);
            Click(IDC_UP_COPY);
            EXPECT_EQ(Original(), expected) << c.location;
            EXPECT_EQ(Copy(), expected) << c.location;
        }
    }
    EXPECT_NE(LogText().find("Original Location = HTTP SITE\nHTTP LOCATIONS ARE NOT SUPPORTED.\nPLEASE USE FTP FORMAT: "
                             "ftp:// AND AN FTP ADDRESS"),
              std::string::npos);
    EXPECT_TRUE(BoxTexts().empty());  // an HTTP location is only logged here
}

struct FlipCase {
    const char* name;
    const char* commandLine;
    const char* original;
    const char* copy;
    std::vector<int> answers;  // folder-or-file questions first, then the flip question
    const char* question;      // a part of the flip question
    const char* originalAfter;
    const char* copyAfter;
    int modeOrgAfter;
    int modeCopyAfter;
    const char* lastBox;
};

void PrintTo(const FlipCase& c, std::ostream* os) { *os << c.name; }

const FlipCase kFlipCases[] = {
    {"two folders change places", "/mode= \"folder\"", "C:\\in", "D:\\out", {plat::IDYES},
     "ORIGINAL FOLDER to:\n\nD:\\out\n\nCOPY FOLDER to:\n\nC:\\in\n\nAre you sure?", "D:\\out", "C:\\in", MODE_FOLDER,
     MODE_FOLDER, "FLIPPING Completed Successfully!"},
    {"a file goes to the folder of the other side", "/mode_org= \"file\" /mode_copy= \"folder\"", "C:\\in\\a.txt",
     "D:\\out", {plat::IDYES}, "ORIGINAL FILE to:\n\nD:\\out\\a.txt\n\nCOPY FOLDER to:\n\nC:\\in", "D:\\out\\a.txt",
     "C:\\in", MODE_FILE, MODE_FOLDER, "FLIPPING Completed Successfully!"},
    // Exactly one separator between a folder and the name, roots included.
    {"a file goes into a root folder", "/mode_org= \"file\" /mode_copy= \"folder\"", "C:\\in\\a.txt", "D:\\",
     {plat::IDYES}, "ORIGINAL FILE to:\n\nD:\\a.txt\n\nCOPY FOLDER to:\n\nC:\\in", "D:\\a.txt", "C:\\in",
     MODE_FILE, MODE_FOLDER, "FLIPPING Completed Successfully!"},
    {"a file at a root goes into a folder", "/mode_org= \"file\" /mode_copy= \"folder\"", "C:\\a.txt",
     "ftp://host/pub", {plat::IDYES}, "ORIGINAL FILE to:\n\nftp://host/pub/a.txt\n\nCOPY FOLDER to:\n\nC:\\",
     "ftp://host/pub/a.txt", "C:\\", MODE_FILE, MODE_FOLDER, "FLIPPING Completed Successfully!"},
    {"a folder ORIGINAL takes the file of the COPY", "/mode_org= \"folder\" /mode_copy= \"file\"", "C:\\", "D:\\b\\c.txt",
     {plat::IDYES}, "ORIGINAL FOLDER to:\n\nD:\\b\n\nCOPY FILE to:\n\nC:\\c.txt", "D:\\b", "C:\\c.txt", MODE_FOLDER,
     MODE_FILE, "FLIPPING Completed Successfully!"},
    {"an empty COPY exchanges the modes, and NO gives them back", "/mode_org= \"file\" /mode_copy= \"folder\"",
     "C:\\in\\a.txt", "", {plat::IDNO}, "ORIGINAL FOLDER to:\n\n{Blank}\n\nCOPY FILE to:\n\nC:\\in\\a.txt",
     "C:\\in\\a.txt", "", MODE_FILE, MODE_FOLDER, "FLIPPING Aborted!\n\nORIGINAL and COPY Fields NOT Changed."},
    // The answers to the folder-or-file questions stay, and are written as
    // the radios would write them.
    {"prompt answers are kept when the flip is declined", "", "C:\\in", "D:\\out",
     {plat::IDNO, plat::IDYES, plat::IDNO}, "ORIGINAL FILE to:\n\nD:\\out\\in", "C:\\in", "D:\\out", MODE_FILE,
     MODE_FOLDER, "FLIPPING Aborted!"},
};

class Flip : public Locations, public ::testing::WithParamInterface<FlipCase> {};

TEST_P(Flip, OffersAndCarriesOut) {
    const FlipCase& c = GetParam();
    RunSettings& s = *g_pSettings;
    if (*c.commandLine) CommandLine(c.commandLine);
    Open();
    Fields(c.original, c.copy);
    ui->ClearRecord();
    for (int answer : c.answers) ui->PushAnswer(answer);
    Click(IDC_FLIP);
    const auto boxes = BoxTexts();
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_NE(boxes[boxes.size() - 2].find(c.question), std::string::npos) << boxes[boxes.size() - 2];
    EXPECT_EQ(boxes.back().rfind(c.lastBox, 0), 0u) << boxes.back();
    EXPECT_EQ(Original(), c.originalAfter);
    EXPECT_EQ(Copy(), c.copyAfter);
    EXPECT_EQ(s.modeOrg.load(), c.modeOrgAfter);
    EXPECT_EQ(s.modeCopy.load(), c.modeCopyAfter);
    EXPECT_EQ(s.modeOrgText, ModeName(c.modeOrgAfter));
    EXPECT_EQ(s.modeCopyText, ModeName(c.modeCopyAfter));
}

INSTANTIATE_TEST_SUITE_P(Table, Flip, ::testing::ValuesIn(kFlipCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

TEST_F(Locations, FlipWithBothFieldsBlankOnlySaysSo) {
    Open();
    ui->ClearRecord();
    Click(IDC_FLIP);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"NOTHING TO FLIP: ORIGINAL and COPY are BOTH BLANK"});
    EXPECT_EQ(g_pSettings->modeOrg.load(), MODE_PROMPT);
}

// A folder is chosen with the folder chooser, a file with the open-file
// dialog; the answer of the prompt stays even after Cancel, and is what the
// settings hold.
TEST_F(Locations, BrowseAsksFolderOrFileAndKeepsTheFieldOnCancel) {
    RunSettings& s = *g_pSettings;
    Open();
    Fields("C:\\before", "D:\\other");

    ui->ClearRecord();
    ui->PushAnswer(plat::IDYES);  // a folder
    ui->PushPath("C:\\chosen folder");
    Click(IDC_BROWSE_ORIGINAL);
    EXPECT_EQ(Original(), "C:\\chosen folder");
    EXPECT_TRUE(ui->FileRequests().empty());  // the folder chooser, not a file dialog
    EXPECT_EQ(C().Check(IDC_ORIGINAL_FOLDER), 1);
    EXPECT_EQ(s.modeOrgText, "folder");

    // The manifest browse fills the scratch; a cancelled COPY browse keeps its field.
    Click(IDC_USE_MANIFEST);
    ui->PushPath("C:\\list.txt");
    Click(IDC_BROWSE_MANIFEST);
    EXPECT_EQ(C().Text(IDC_MANIFEST_LIST), "C:\\list.txt");
    ui->ClearRecord();
    ui->PushAnswer(plat::IDNO);  // a file
    ui->PushPath(std::nullopt);
    Click(IDC_BROWSE_COPY);
    EXPECT_EQ(Copy(), "D:\\other");
    ASSERT_EQ(ui->FileRequests().size(), 1u);
    EXPECT_FALSE(ui->FileRequests()[0].save);
    EXPECT_EQ(s.modeCopy.load(), MODE_FILE);
    EXPECT_EQ(s.modeCopyText, "file");
    EXPECT_EQ(C().Check(IDC_COPY_FILE), 1);
}

// A path that the drive map cannot place is refused, whether it was chosen
// or typed; the field keeps its text and nothing runs.
TEST_F(Locations, PathsOnNoDriveAreRefused) {
    ASSERT_TRUE(plat::SetDriveMap("C=" + drives.C() + ";D=" + drives.D()));
    CommandLine("/mode= \"folder\"");
    Open();
    const int runsBefore = g_fake.compareRuns;
    Fields("C:\\a", "D:\\b");
    ui->ClearRecord();
    ui->PushPath("/nowhere/x");
    Click(IDC_BROWSE_ORIGINAL);
    EXPECT_EQ(Original(), "C:\\a");
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0].rfind("ORIGINAL: \"/nowhere/x\" IS ON NO DRIVE OF THE DRIVE MAP", 0), 0u) << BoxTexts()[0];

    for (int button : {IDC_START, IDC_UP_COPY, IDC_FLIP, IDC_LIST_COPY}) {
        Type(IDC_COPY, "/nowhere/y");
        ui->ClearRecord();
        Click(button);
        ASSERT_FALSE(BoxTexts().empty()) << button;
        EXPECT_EQ(BoxTexts()[0].rfind("COPY: \"/nowhere/y\" IS ON NO DRIVE", 0), 0u) << BoxTexts()[0];
        EXPECT_EQ(Copy(), "/nowhere/y") << button;
        EXPECT_EQ(g_runActive, 0) << button;
    }
    EXPECT_EQ(g_fake.compareRuns.load(), runsBefore);
}

TEST_F(Locations, ListOnlyButtonsNeedOnlyTheirSide) {
    RunSettings& s = *g_pSettings;
    Open();
    const int runsBefore = g_fake.compareRuns;
    Fields("C:\\a", "");
    Click(IDC_LIST_ORIGINAL);
    EXPECT_EQ(g_runActive, 1);
    EXPECT_EQ(s.listOriginalOnly.load(), 1);
    EXPECT_FALSE(C().Enabled(IDC_LAST_LOG));  // the listing is not written yet
    AwaitRunEnd();
    EXPECT_EQ(g_fake.compareRuns.load(), runsBefore + 1);
    s.listOriginalOnly = 0;  // as the engine clears it

    // Refused: the requests are cleared again.
    Fields("", "");
    ui->ClearRecord();
    Click(IDC_LIST_COPY);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"COPY field is REQUIRED!\n"});
    EXPECT_EQ(s.listCopyOnly.load(), 0);
    EXPECT_EQ(g_fake.compareRuns.load(), runsBefore + 1);
}
