// Save CFG: the batch-file line, its refusals, the file it writes, and the
// saved file run by the command interpreter.
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>

#include "dialog/save_cfg.h"
#include "dialog_fixture.h"

using namespace dlgtest;
namespace fs = std::filesystem;

extern char** environ;

namespace {

// Every setting at its default, ORIGINAL C:\a, COPY D:\b, help texts on and
// the help page question answered NO.
constexpr const char* kDefaultsLine =
    "start \"Command Window - Tarvenholm\" Tarvenholm.exe /-? /original= \"C:\\a\" /copy= \"D:\\b\" /mode= \"prompt\" "
    "/mode_org= \"prompt\" /mode_copy= \"prompt\" /update_option= \"different\" /search_depth= 0 "
    "/file_size_limit_mb= -1 /csv_2_php_span= 0 /csv_2_php_col_limit= -1 /eml_2_csv_max_digits= -1 "
    "/csv_max_col_data= 30 /csv_field_shift_right= 0 /csv_unique_bufsize= 0 /bufsize= 100 /wait= 0 /log_path= "
    "\"C:\\Logs\" /log_wrap= 1024 /log_size= 100000 /log_editor= \"bearlita\" /log_open /log_queue= 1 "
    "/low_space_mb= 100";

// Every option that the saved line holds, with a value other than its
// default, as Save CFG writes them.
constexpr const char* kEveryOption =
    "/original= \"C:\\data dir\" /username_org= \"ann\" /password_org= \"s3 cret\" /copy= \"D:\\backup\" "
    "/username_copy= \"bob\" /password_copy= \"b0b\" "
    "/mode= \"folder\" /mode_org= \"folder\" /mode_copy= \"file\" /add /update /update_option= \"newer_date\" "
    "/prune /prune_checking /search_depth= 3 /file_size_limit_mb= 50 /force_cut /csv_2_php /csv_2_php_span= 10 "
    "/csv_2_php_col_limit= 4 /lot_2_frq /lot_start_yyyymmdd= \"20200101\" /lot_end_yyyymmdd= \"20201231\" "
    "/eml_2_csv /eml_2_csv_include= \"a@b.c;d@e.f\" /eml_2_csv_exclude= \"x@y.z\" /eml_2_csv_max_digits= 3 "
    "/fmt_2_csv /fmt_2_csv_format= \"##-##\" /fmt_2_csv_include= \"12\" /fmt_2_csv_exclude= \"34\" "
    "/folder_include= \"src;doc\" /folder_exclude= \"tmp\" /file_include= \"*.txt\" /file_exclude= \"*.bak\" "
    "/item_include= \"keep\" /item_exclude= \"drop\" /csv_max_col_data= 20 /csv_field_cut_left "
    "/csv_field_shift_right= 2 /csv_unique_bufsize= 100 /rename_files /subdir /ignore /dttmsize /parse_org "
    "/parse_copy /manifest= \"C:\\m.txt\" /delimiter= \"C:\\d.txt\" /trans /start /protect /end /resume "
    "/bufsize= 20 /wait= 5 /log_path= \"C:\\My Logs\" /log_wrap= 200 /log_size= 5000 /log_editor= \"notepad\" "
    "/log_editor_custom= \"C:\\ed.exe\" /msg_disable /log_open= 3 /log_queue= 1 /empty_recycle "
    "/time_window= \"1:30\" /time_min_adjust /time_dst_adjust /time_zone_adjust= -5 /time_zone_adjust= 3 "
    "/low_space_mb= 500";

// The keys of a line, in their order: its tokens that begin with '/'
// outside quoted values.
std::vector<std::string> KeysOf(const std::string& line) {
    std::vector<std::string> keys;
    bool quoted = false;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t end = std::min(line.find(' ', pos), line.size());
        const std::string token = line.substr(pos, end - pos);
        if (!quoted && !token.empty() && token[0] == '/') keys.push_back(token);
        quoted ^= std::count(token.begin(), token.end(), '"') % 2 == 1;
        pos = end + 1;
    }
    return keys;
}

class SaveCfg : public DialogStage {
protected:
    // Save CFG with the answers given: the help page question, the file
    // chosen (nothing: Cancel) and the editor question.
    void Save(int helpAnswer, std::optional<std::string> path, int editorAnswer = plat::IDNO) {
        ui->ClearRecord();
        ui->PushAnswer(helpAnswer);
        ui->PushPath(std::move(path));
        ui->PushAnswer(editorAnswer);
        Click(IDC_SAVE_CFG);
    }
    void Locations(const std::string& original, const std::string& copy) {
        Type(IDC_ORIGINAL, original);
        Type(IDC_COPY, copy);
    }
    bool ContainsBox(const std::string& part) const {
        for (const auto& text : BoxTexts())
            if (text.find(part) != std::string::npos) return true;
        return false;
    }
};

}  // namespace

TEST_F(SaveCfg, WritesTheLineOfTheDefaultsByteForByteForItsOwnerOnly) {
    Open();
    Locations("C:\\a", "D:\\b");
    // A file that stood there readable by everyone is emptied and narrowed.
    thtest::WriteFile(drives.OnC("saved.cmd"), "old contents that are longer than nothing");
    fs::permissions(drives.OnC("saved.cmd"), fs::perms(0644));
    Save(plat::IDNO, "C:\\saved.cmd");

    EXPECT_EQ(thtest::ReadFile(drives.OnC("saved.cmd")), kDefaultsLine);
    EXPECT_EQ(fs::status(drives.OnC("saved.cmd")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    const auto requests = ui->FileRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].save);
    EXPECT_EQ(requests[0].filter, "Command Window Batch File (*.cmd)|*.cmd|All Files (*.*)|*.*");
    EXPECT_EQ(g_pSettings->helpMode, HELP_TEXTS);
    const std::string log = LogText();
    for (const char* line : {"*SAVE CFG* INITIATED...", "Simulating Start to verify that batch file will work...",
                             "Saving all dialog values to buffer...", "Getting filename from operator...",
                             "Writing values to C:\\saved.cmd ...",
                             "*SAVE CFG* to file: C:\\saved.cmd COMPLETED SUCCESSFULLY!"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

// The help token follows the answer (the help pages) and the dialog's help
// texts; the program keeps the new help mode.
TEST_F(SaveCfg, HelpTokenFromTheAnswerAndTheHelpTexts) {
    struct Case {
        int answer;
        int helpTexts;
        const char* token;
        int helpMode;
    } cases[] = {{plat::IDYES, 1, "/??", HELP_PAGES_AND_TEXTS},
                 {plat::IDYES, 0, "/?-", HELP_PAGES},
                 {plat::IDNO, 1, "/-?", HELP_TEXTS},
                 {plat::IDNO, 0, "/--", HELP_NONE}};
    Open();
    Locations("C:\\a", "D:\\b");
    for (const Case& c : cases) {
        g_helpMessages = c.helpTexts;
        Save(c.answer, "C:\\t.cmd");
        const std::string head = "start \"Command Window - Tarvenholm\" Tarvenholm.exe ";
        const std::string line = thtest::ReadFile(drives.OnC("t.cmd"));
        EXPECT_EQ(line.substr(0, head.size() + 4), head + c.token + " ") << c.token;
        EXPECT_EQ(g_pSettings->helpMode, c.helpMode) << c.token;
    }
}

// Written as the command line reads it: reading the line back and saving
// again gives the same line.
TEST(SaveCfgLine, ReadsBackAsItWasWritten) {
    constexpr const char* kLine = kEveryOption;
    thtest::ZoneGuard zone;
    zone.Use("UTC0");
    RunSettings& s = *g_pSettings;
    auto saved = [&s](const std::string& line) {
        ClearSettings(s);
        ParseCommandLine(s, line + " ", ParseContext{});
        SaveCfgLine out;
        out.AppendOptions(s);
        out.RemoveLastBlank();
        return out.Text();
    };
    const std::string first = saved(kLine);
    EXPECT_EQ(first, kLine);
    EXPECT_EQ(saved(first), first);

    // All time zones are written as 24 alone; the switch form of "/log_open".
    const std::string zones = saved("/time_zone_adjust= -5, 24 /log_open= 1");
    EXPECT_NE(zones.find("/log_open /log_queue="), std::string::npos) << zones;
    EXPECT_NE(zones.find("/time_zone_adjust= 24 /low_space_mb="), std::string::npos) << zones;
    EXPECT_EQ(zones.find("/time_zone_adjust= -5"), std::string::npos) << zones;

    // What a Clear leaves in force goes too.
    ClearSettings(s);
    for (FilterList RunSettings::*list :
         {&RunSettings::folderInclude, &RunSettings::folderExclude, &RunSettings::fileInclude,
          &RunSettings::fileExclude, &RunSettings::itemInclude, &RunSettings::itemExclude}) {
        (s.*list).text.clear();
        (s.*list).items.fill(std::string());
    }
    s.lotStartText.clear();
    s.lotEndText.clear();
    s.timeZoneFlags[ALL_TIME_ZONES_ENTRY] = 0;
}

// The line is built from the option table: the places of the rows it holds
// run from 1 without a gap, its keys stand in their order and are all keys
// that the parser takes, and it leaves out only the rows marked so.
TEST(SaveCfgLine, FollowsTheOptionTable) {
    std::vector<std::string> leftOut;
    std::vector<const OptionRow*> saved;
    for (const OptionRow& row : OptionTable()) {
        if (row.savedAt == kNotSaved) leftOut.push_back(row.key);
        else saved.push_back(&row);
    }
    EXPECT_EQ(leftOut, (std::vector<std::string>{"/binary_complete", "/eml_2_csv_max_len=", "/register_dlls",
                                                 "/recursive", "/time_zone_local="}));
    std::stable_sort(saved.begin(), saved.end(), [](auto a, auto b) { return a->savedAt < b->savedAt; });
    for (std::size_t i = 0; i < saved.size(); ++i) EXPECT_EQ(saved[i]->savedAt, static_cast<int>(i) + 1);

    thtest::ZoneGuard zone;
    zone.Use("UTC0");
    RunSettings& s = *g_pSettings;
    ClearSettings(s);
    ParseCommandLine(s, std::string(kEveryOption) + " ", ParseContext{});
    // No option sets the folder-protect lists: a saved line never holds them.
    s.folderProtectInclude.text = "keep";
    s.folderProtectExclude.text = "drop";
    SaveCfgLine line;
    line.AppendOptions(s);
    line.RemoveLastBlank();
    EXPECT_EQ(UnknownCommandLineKey(line.Text() + " "), "") << line.Text();
    std::vector<std::string> keys = KeysOf(line.Text());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());  // "/time_zone_adjust=" once per offset
    std::vector<std::string> expected;
    for (const OptionRow* row : saved)
        if (row->savedWhen == nullptr || row->savedWhen(s)) expected.push_back(row->key);
    EXPECT_EQ(keys, expected);
    s.folderProtectInclude.text.clear();
    s.folderProtectExclude.text.clear();
}

// A value that a quoted text cannot carry, and a line too long for the
// interpreter, are refused before the help question and before a file is
// asked for; the box names the field but never shows its value.
TEST_F(SaveCfg, RefusesValuesThatWouldBreakTheLine) {
    struct Case {
        const char* name;
        void (*set)(RunSettings&);
        const char* boxPart;
    } cases[] = {
        {"a double quote", [](RunSettings& s) { s.folderInclude.text = "a\"b"; }, "THE VALUE OF /folder_include= HOLDS"},
        {"a line feed", [](RunSettings& s) { s.passwordCopy = "zq\nxv"; }, "THE VALUE OF /password_copy= HOLDS"},
        {"a carriage return", [](RunSettings& s) { s.logEditorCustom = "ed\r"; }, "THE VALUE OF /log_editor_custom="},
        {"a line too long", [](RunSettings& s) { s.itemExclude.text = std::string(8000, 'x'); },
         "MORE THAN THE 8095 THAT IT MAY HOLD"},
    };
    Open();
    Locations("C:\\a", "D:\\b");
    // The filter lists outlive a Clear of the settings.
    auto clear = [] {
        ClearSettings(*g_pSettings);
        g_pSettings->folderInclude.text.clear();
        g_pSettings->itemExclude.text.clear();
    };
    for (const Case& c : cases) {
        clear();
        c.set(*g_pSettings);
        Save(plat::IDNO, "C:\\refused.cmd");
        EXPECT_TRUE(ContainsBox(c.boxPart)) << c.name << ::testing::PrintToString(BoxTexts());
        EXPECT_TRUE(ContainsBox("NOTHING WAS SAVED.")) << c.name;
        EXPECT_FALSE(ContainsBox("Do you wish the HELP page")) << c.name;  // refused before the question
        for (const auto& text : BoxTexts()) EXPECT_EQ(text.find("zq"), std::string::npos) << c.name;
        EXPECT_TRUE(ui->FileRequests().empty()) << c.name;
        EXPECT_FALSE(thtest::Exists(drives.OnC("refused.cmd"))) << c.name;
    }
    clear();
    // The refusal is in the log too.
    EXPECT_NE(LogText().find("*SAVE CFG* REFUSED: THE VALUE OF /folder_include= HOLDS A DOUBLE QUOTE"),
              std::string::npos);
}

TEST_F(SaveCfg, ValuesThatStartRefusesSaveNothingAndSayWhy) {
    Open();
    Locations("", "D:\\b");
    Save(plat::IDNO, "C:\\never.cmd");
    const auto boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 2u) << ::testing::PrintToString(boxes);
    EXPECT_EQ(boxes[0], "ORIGINAL field is REQUIRED!\n");
    EXPECT_NE(boxes[1].find("DID NOT PASS THE CHECKS OF START:\n\nORIGINAL field is REQUIRED!"), std::string::npos);
    EXPECT_TRUE(ui->FileRequests().empty());
    EXPECT_FALSE(thtest::Exists(drives.OnC("never.cmd")));
    // A reason that Start only logs is named as well.
    Locations("http://site/x", "D:\\b");
    Save(plat::IDNO, "C:\\never.cmd");
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_NE(BoxTexts()[0].find("HTTP LOCATIONS ARE NOT SUPPORTED."), std::string::npos);
    EXPECT_FALSE(thtest::Exists(drives.OnC("never.cmd")));
}

TEST_F(SaveCfg, CancelWritesNothingButTheHelpModeStays) {
    Open();
    Locations("C:\\a", "D:\\b");
    g_helpMessages = 0;
    Save(plat::IDYES, std::nullopt);
    EXPECT_EQ(BoxTexts().back(), "*SAVE CFG* CANCELLED BY USER!");
    EXPECT_EQ(g_pSettings->helpMode, HELP_PAGES);
    EXPECT_NE(LogText().find("*SAVE CFG* CANCELLED BY USER!"), std::string::npos);
}

TEST_F(SaveCfg, AFileThatCannotBeWrittenIsReportedInTheBoxAndTheLog) {
    Open();
    Locations("C:\\a", "D:\\b");
    Save(plat::IDNO, "C:\\no such folder\\x.cmd");
    ASSERT_FALSE(BoxTexts().empty());
    EXPECT_EQ(BoxTexts().back().rfind("ERROR saving Config File! --- ", 0), 0u) << BoxTexts().back();
    EXPECT_NE(LogText().find("ERROR saving Config File! --- "), std::string::npos);
    EXPECT_EQ(LogText().find("COMPLETED SUCCESSFULLY"), std::string::npos);
}

// YES to the editor question opens the file in the editor's window through
// the interpreter.
TEST_F(SaveCfg, TheSavedFileOpensInTheEditor) {
    std::vector<std::string> lines;
    std::mutex linesMutex;
    SetShellCommandRunner([&](const std::string& line) {
        if (line.rfind("start ", 0) != 0) return plat::RunCommand(line);
        std::lock_guard<std::mutex> lock(linesMutex);
        lines.push_back(line);
        return 0;
    });
    CommandLine("/log_editor= \"notepad\" /log_editor_custom= \"C:\\my ed.exe\"");
    Open();
    Locations("C:\\a", "D:\\b");
    Save(plat::IDNO, "C:\\with blank.cmd", plat::IDYES);
    dlg.reset();  // the window thread has ended
    std::lock_guard<std::mutex> lock(linesMutex);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "start \"Command Window - Tarvenholm\" \"C:\\my ed.exe\" \"C:\\with blank.cmd\""),
              lines.end())
        << ::testing::PrintToString(lines);
}

namespace {

// Runs a program with the environment given and waits for it and for every
// program it started (this process takes them in when their parent ends).
// Returns the first program's exit status.
int RunAndAwaitDescendants(const std::vector<std::string>& args, const std::vector<std::string>& env,
                           const std::string& outputPath) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (auto& t : texts) out.push_back(t.data());
        out.push_back(nullptr);
        return out;
    };
    std::vector<std::string> argv = args, envv = env;
    auto argp = pointers(argv);
    auto envp = pointers(envv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int first = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(-1, &status, WNOHANG);
        if (done == pid) first = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0 && errno == ECHILD) break;
        if (done == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the programs did not end";
                break;
            }
            ::usleep(10000);
        }
    }
    return first;
}

}  // namespace

// The saved configuration run by the command interpreter starts the program
// with it, which synchronises the two trees.
TEST_F(SaveCfg, ThcmdRunsTheSavedFileAndSynchronises) {
    thtest::WriteFile(drives.OnC("orig/a.txt"), "new a");
    thtest::WriteFile(drives.OnC("orig/sub/b.txt"), "b");
    thtest::WriteFile(drives.OnC("copy/a.txt"), "old a");
    thtest::WriteFile(drives.OnC("copy/extra.txt"), "extra");
    Open();
    Locations("C:\\orig", "C:\\copy");
    Click(IDC_ORIGINAL_FOLDER);
    Click(IDC_COPY_FOLDER);
    for (int id : {IDC_ADD, IDC_UPDATE, IDC_PRUNE, IDC_SUBDIRECTORIES, IDC_IGNORE_ALL}) Click(id);
    g_pSettings->autoStart = 1;
    g_pSettings->endAfterRun = 1;
    Save(plat::IDNO, "C:\\sync.cmd");
    const std::string line = thtest::ReadFile(drives.OnC("sync.cmd"));
    EXPECT_NE(line.find("/mode_org= \"folder\" /mode_copy= \"folder\" /add /update"), std::string::npos) << line;

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("TARVENHOLM_", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 &&
            entry.rfind("WAYLAND_DISPLAY=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("TARVENHOLM_DRIVES=C=" + drives.C() + ";D=" + drives.D());
    env.push_back("TARVENHOLM_UI=console");
    const std::string output = drives.C() + "/../thcmd-output.txt";
    EXPECT_EQ(RunAndAwaitDescendants({std::string(TH_BUILD_DIR) + "/thcmd", drives.OnC("sync.cmd")}, env, output), 0)
        << thtest::ReadFile(output);

    EXPECT_EQ(thtest::FileTree(drives.OnC("copy")), thtest::FileTree(drives.OnC("orig"))) << thtest::ReadFile(output);
    EXPECT_EQ(thtest::ReadFile(drives.OnC("Logs/TarvenholmRecycleFolder/C Drive/copy/extra.txt")), "extra");
}
