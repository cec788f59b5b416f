// The start-up sequence of the application, with a modal runner that looks
// at the dialog and closes it at once.
#include "dialog/tarvenholm_app.h"
#include "dialog_fixture.h"

using namespace dlgtest;

namespace {

struct Seen {
    bool shown = false;
    std::string logFolder, recycleFolder, resumeFile, originalField;
    int helpMode = -1;
    std::int64_t lotStart = -1, lotEnd = -1;
    int loggingOff = -1;
};

class StartUp : public DialogStage {
protected:
    void SetUp() override {
        DialogStage::SetUp();
        plat::SetModalRunner([this](plat::Dialog& d) {
            RunSettings& s = *g_pSettings;
            seen.shown = true;
            seen.logFolder = g_logFolder;
            seen.recycleFolder = g_recycleFolder;
            seen.resumeFile = g_resumeFile;
            seen.originalField = d.Controls().Text(IDC_ORIGINAL);
            seen.helpMode = s.helpMode;
            seen.lotStart = s.lotStart;
            seen.lotEnd = s.lotEnd;
            seen.loggingOff = g_pLog->disabled.load();
            d.EndDialog(plat::IDCANCEL);
        });
    }
    void TearDown() override {
        plat::SetModalRunner(nullptr);
        DialogStage::TearDown();
    }
    // Runs the whole start-up; the log file of the run, as text.
    int Run(std::vector<std::string> args) {
        seen = Seen{};
        CTarvenholmApp app(std::move(args));
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(g_pLog->logFile, nullptr);  // closed at the end
        return app.ExitCode();
    }
    Seen seen;
};

}  // namespace

TEST_F(StartUp, PathsAndSettingsFromTheCommandLine) {
    struct Case {
        std::vector<std::string> args;
        const char* logFolder;
        const char* originalField;
        int loggingOff;
    } cases[] = {
        {{}, "C:\\Logs", "", 0},
        {{"/log_path=", "D:\\L", "/original=", "C:\\my data"}, "D:\\L", "C:\\my data", 0},
        // An empty log folder is kept as it is: logging stays off.
        {{"/log_path=", ""}, "", "", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.args), 0);
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.logFolder, c.logFolder);
        EXPECT_EQ(seen.recycleFolder, std::string(c.logFolder) + "\\TarvenholmRecycleFolder");
        EXPECT_EQ(seen.resumeFile, std::string(c.logFolder) + "\\TarvenholmRecycleFolder\\THResumeFile.txt");
        EXPECT_EQ(seen.originalField, c.originalField);
        EXPECT_EQ(seen.loggingOff, c.loggingOff);
    }
    EXPECT_TRUE(thtest::Exists(drives.OnD("L/TarvenholmRecycleFolder")));
}

TEST_F(StartUp, AnEmptyCommandLineLeavesTheLotDatesAndABlankOneDoesNot) {
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(seen.helpMode, HELP_TEXTS);
    EXPECT_EQ(seen.lotStart, 0);
    EXPECT_EQ(seen.lotEnd, 0);

    // A command line of blanks only is not empty: it is parsed and the dialog
    // loads its controls from the settings; the lot dates take their defaults.
    EXPECT_EQ(Run({" "}), 0);
    EXPECT_EQ(seen.lotEnd, plat::Time64());
    EXPECT_EQ(seen.lotStart, LocalMidnight1970());
    const auto log = thtest::ReadFile(*plat::ToLinuxPath(g_pLog->currentPath));
    EXPECT_NE(log.find("\tUsing Command Line...\r\n"), std::string::npos);
}

TEST_F(StartUp, AnOverlongCommandLineIsRefusedWithAnExitCode) {
    EXPECT_EQ(Run({"/original=", std::string(MAX_COMMAND_LINE_LENGTH, 'a')}), 1);
    EXPECT_FALSE(seen.shown);
    ASSERT_EQ(ui->Boxes().size(), 1u);
    EXPECT_NE(ui->Boxes()[0].text.find("THE COMMAND LINE IS TOO LONG"), std::string::npos);
    EXPECT_FALSE(thtest::Exists(drives.OnC("Logs")));
}
