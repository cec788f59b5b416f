// The program's window under a display of the test's own: fields typed,
// boxes ticked and buttons pressed with real input events, the result
// boxes answered, screenshots kept in the build folder, and the COPY checked.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "dialog/control_table.h"
#include "support/case_processes.h"
#include "support/test_support.h"
#include "x_session.h"

namespace fs = std::filesystem;

namespace {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

const std::string kArtefacts = std::string(TH_BUILD_DIR) + "/gui-screenshots";

// Each step of a case waits (bounded) for the state it needs before it acts:
// the window drawn before it is clicked, the focus in a field before it is
// typed into, a box drawn before it is answered, a box ticked before the
// next click. A step that does not come about ends the case there, named,
// with the windows that show and a picture of the screen.
class Window : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x.Ok()) GTEST_SKIP() << "Xvfb could not be started";
        AddMainDialogTemplate(layout);
        fs::create_directories(kArtefacts);
        // The editors that the program may name, as stand-ins of the test's
        // own that stay open until they are ended (as an editor does) and
        // note their pids; the program's PATH holds nothing else, so that
        // no editor or desktop opener of this machine is reached.
        for (const char* editor : {"bearlita", "context", "notepad"}) {
            const std::string path = bin + "/" + editor;
            thtest::WriteFile(path, "#!/bin/sh\necho $$ >> '" + editors + "'\nexec /bin/sleep 100000\n");
            fs::permissions(path, fs::perms::owner_all);
        }
    }
    void TearDown() override {
        // The program, and what it left running (the editors), end with the
        // case.
        if (program.pid > 0) guitest::AwaitExit(program.pid, 0);
        program.pid = -1;
        std::string stayed;
        processes.EndAll(&stayed);
        EXPECT_EQ(stayed, "") << "processes of the case stayed after they were ended";
    }

    // Starts the program and waits for its window, drawn and at its size.
    void Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
        Launch(args, extraEnv);
        main = x.AwaitWindow("^Tarvenholm$", {}, 60);
        ASSERT_FALSE(main.empty()) << Missed("the window").message();
        // Drawn at a size that holds (the window may be laid out again once
        // it shows).
        guitest::WindowGeometry last;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            ASSERT_FALSE(x.AwaitDrawn(main).empty()) << Missed("the window drawn").message();
            geometry = x.Geometry(main);
            if (geometry.width == last.width && geometry.height == last.height) break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << Missed("the window at a size that holds").message();
            last = geometry;
        }
        ASSERT_GT(geometry.width, 616);
    }
    // Starts the program without waiting for its window.
    void Launch(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
        std::vector<std::string> argv{std::string(TH_BUILD_DIR) + "/tarvenholm"};
        argv.insert(argv.end(), args.begin(), args.end());
        program = guitest::StartProgram(argv, ProgramEnvironment(x, extraEnv), outputPath);
        ASSERT_GT(program.pid, 0);
    }
    // The environment of the program on a display: the drive map, the
    // stand-in editors as all there is on PATH, the case's tag.
    std::vector<std::string> ProgramEnvironment(const guitest::XSession& display,
                                                const std::vector<std::string>& extraEnv = {}) const {
        std::vector<std::string> env;
        for (const std::string& e : display.Environment())
            if (e.rfind("PATH=", 0) != 0) env.push_back(e);
        env.push_back("PATH=" + bin);
        env.push_back("TARVENHOLM_DRIVES=C=" + drives.C());
        // The sanitizer builds name the lines of a report with it.
        if (const std::string symbolizer = OnTestPath("llvm-symbolizer"); !symbolizer.empty())
            env.push_back("ASAN_SYMBOLIZER_PATH=" + symbolizer);
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        return processes.Tagged(env);
    }
    static std::string OnTestPath(const std::string& name) {
        const char* path = std::getenv("PATH");
        std::string folders = path ? path : "";
        for (std::size_t at = 0; at <= folders.size();) {
            const std::size_t colon = std::min(folders.find(':', at), folders.size());
            const std::string candidate = folders.substr(at, colon - at) + "/" + name;
            if (colon > at && ::access(candidate.c_str(), X_OK) == 0) return candidate;
            at = colon + 1;
        }
        return {};
    }
    std::string Output() const { return thtest::ReadFile(program.outputPath); }

    // A step that did not come about: named, with the windows that show, a
    // picture of the screen and what the program wrote.
    AssertionResult Missed(const std::string& step) const {
        const std::string shot = kArtefacts + "/missed-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                                 std::to_string(++missed_) + ".png";
        x.Screenshot("root", shot);
        return AssertionFailure() << "missed step: " << step << "\nwindows that show:\n"
                                  << x.Describe() << "the screen: " << shot << "\nthe program: " << ProgramState()
                                  << "\nthe program's output:\n"
                                  << Output();
    }
    // Whether the program still runs, or how it ended (it is left to be
    // reaped by the case).
    std::string ProgramState() const {
        if (program.pid <= 0) return "not started";
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(program.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return "not a child of the test";
        if (info.si_pid == 0) return "runs";
        if (info.si_code == CLD_EXITED) return "ended with exit status " + std::to_string(info.si_status);
        return "ended by signal " + std::to_string(info.si_status);
    }

    // The middle of a control, in pixels of the window: the window is the
    // template's 616 by 330 dialog units.
    void Click(int id, int button = 1) {
        const plat::Control* c = layout.Find(id);
        ASSERT_NE(c, nullptr) << id;
        const auto& r = c->spec.rect;
        ClickAt(r.x + r.width / 2, r.y + r.height / 2, button);
    }
    void ClickAt(int dluX, int dluY, int button = 1) {
        x.Click(main, dluX * geometry.width / 616, dluY * geometry.height / 330, button);
    }
    std::string NameOf(int id) const {
        const plat::Control* c = layout.Find(id);
        return c ? (c->spec.name.empty() ? c->spec.caption : c->spec.name) : std::to_string(id);
    }
    // Whether a column through the middle of a control, in a picture of the
    // window, shows the fill of a progress bar somewhere.
    bool ShowsFill(const std::string& picture, int id) const {
        const plat::Control* c = layout.Find(id);
        if (!c) return false;
        const auto& r = c->spec.rect;
        const int px = (r.x + r.width / 2) * geometry.width / 616;
        for (int py = r.y * geometry.height / 330; py <= (r.y + r.height) * geometry.height / 330; ++py)
            if (IsFill(x.PixelColour(picture, px, py))) return true;
        return false;
    }
    // The theme's fill of a progress bar: a strong blue, never the grey of
    // the empty trough.
    static bool IsFill(const std::string& colour) {
        if (colour.size() != 7) return false;
        return IsBlue(std::strtol(colour.c_str() + 1, nullptr, 16));
    }
    // The theme's blue (a bar's fill, a ticked box, the frame of the field
    // with the focus), never its greys.
    static bool IsBlue(long rgb) { return rgb >= 0 && (rgb & 0xFF) > ((rgb >> 16) & 0xFF) + 60; }
    // The field with the focus: its frame is drawn in the theme's blue, in
    // a column through its middle.
    bool ShowsFocus(const guitest::Pixels& p, int id) const {
        const auto& r = layout.Find(id)->spec.rect;
        const int px = (r.x + r.width / 2) * geometry.width / 616;
        for (int py = r.y * geometry.height / 330 - 2; py <= (r.y + r.height) * geometry.height / 330 + 2; ++py)
            if (IsBlue(p.At(px, py))) return true;
        return false;
    }
    // A ticked check box or chosen radio button: its mark at the control's
    // left is the theme's blue.
    bool ShowsTicked(const guitest::Pixels& p, int id) const {
        const auto& r = layout.Find(id)->spec.rect;
        const int py = (2 * r.y + r.height) * geometry.height / 660;
        for (int px = r.x * geometry.width / 616; px <= (r.x + 10) * geometry.width / 616; ++px)
            for (int dy = -2; dy <= 2; ++dy)
                if (IsBlue(p.At(px, py + dy))) return true;
        return false;
    }
    // Waits (bounded) until the window shows a state.
    AssertionResult AwaitShown(const std::string& state, const std::function<bool(const guitest::Pixels&)>& shows,
                               int seconds = 30) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        do {
            const guitest::Pixels p(x.Picture(main));
            if (p.Width() > 0 && shows(p)) return AssertionSuccess();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        return Missed(state);
    }
    AssertionResult AwaitTicked(int id, bool ticked = true) const {
        return AwaitShown(NameOf(id) + (ticked ? " ticked" : " not ticked"),
                          [&](const guitest::Pixels& p) { return ShowsTicked(p, id) == ticked; });
    }
    // Clicks a field and waits until it has the focus.
    AssertionResult FocusIn(int id) {
        Click(id);
        return AwaitShown("the focus in the field " + NameOf(id),
                          [&](const guitest::Pixels& p) { return ShowsFocus(p, id); });
    }
    AssertionResult TypeInto(int id, const std::string& text) {
        if (AssertionResult focused = FocusIn(id); !focused) return focused;
        x.Type(text);
        return AssertionSuccess();
    }
    // A radio button: clicked, and chosen.
    AssertionResult Choose(int id) {
        Click(id);
        return AwaitTicked(id);
    }
    // A check box that is not ticked (a run that ended may still be taking
    // a tick off): clicked, and ticked.
    AssertionResult Tick(int id) {
        if (AssertionResult off = AwaitTicked(id, false); !off) return off;
        Click(id);
        return AwaitTicked(id);
    }
    // A check box whose tick brings a warning first: the box answered with
    // its first button, then the tick.
    AssertionResult TickAfterWarning(int id, const char* shotName = nullptr) {
        if (AssertionResult off = AwaitTicked(id, false); !off) return off;
        Click(id);
        if (AssertionResult answered = AnswerBox(shotName); !answered) return answered;
        return AwaitTicked(id);
    }
    // Waits for a box over the window, drawn, and answers it with the keys
    // (Enter: its first button); then waits until it has gone.
    AssertionResult AnswerBox(const char* shotName = nullptr, const std::vector<std::string>& keys = {"Return"}) {
        const std::string box = x.AwaitWindow("^Tarvenholm$", {main});
        if (box.empty()) return Missed("a box over the window");
        if (x.AwaitDrawn(box).empty()) return Missed("the box " + box + " drawn");
        if (shotName) x.Screenshot(box, kArtefacts + "/" + shotName);
        x.Key(box, keys);
        if (!x.AwaitGone(box)) return Missed("the box " + box + " gone after its answer");
        return AssertionSuccess();
    }
    // A chooser closed with Escape. A loaded machine may still be filling
    // it when the key comes, and GTK then lets the key pass: the key is
    // given again while the same chooser stays.
    AssertionResult CloseWithEscape(const std::string& dialog) {
        if (x.AwaitDrawn(dialog).empty()) return Missed("the dialog " + dialog + " drawn");
        for (int attempt = 0; attempt < 5; ++attempt) {
            x.Key(dialog, {"Escape"});
            if (x.AwaitGone(dialog, 6)) return AssertionSuccess();
        }
        return Missed("the dialog " + dialog + " gone after Escape");
    }
    // Waits (bounded) until a window shows something else than the picture
    // given; false when it never did.
    bool AwaitPictureChange(const std::string& window, const std::string& before) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string now = x.Picture(window);
            if (!now.empty() && now != before) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // How much of the theme's blue the top right of a picture shows (where a
    // chooser has its field and button for a new folder).
    static int BlueAtTopRight(const guitest::Pixels& p) {
        int n = 0;
        for (int y = 0; y < p.Height() * 30 / 100; ++y)
            for (int x = p.Width() * 70 / 100; x < p.Width(); ++x)
                if (IsBlue(p.At(x, y))) ++n;
        return n;
    }
    // A folder chooser that shows an empty folder: the upper part of its
    // list, where the rows of a folder's items stand, holds no text (dark
    // pixels) and no chosen row (the theme's blue).
    static bool ShowsNoRows(const guitest::Pixels& p) {
        if (p.Width() == 0) return false;
        for (int y = p.Height() * 10 / 100; y < p.Height() * 30 / 100; ++y)
            for (int x = p.Width() * 25 / 100; x < p.Width() * 75 / 100; ++x) {
                const long rgb = p.At(x, y);
                if (((rgb >> 16) & 0xFF) < 0xC0 || ((rgb >> 8) & 0xFF) < 0xC0 || (rgb & 0xFF) < 0xC0) return false;
            }
        return true;
    }
    // Waits (bounded) until a folder exists.
    static bool AwaitFolder(const std::string& path) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::is_directory(path)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    std::string Log() const {
        std::string text;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(drives.OnC("Logs"), ec))
            if (e.path().extension() == ".thl") text += thtest::ReadFile(e.path().string());
        return text;
    }
    // Answers the boxes of a run until the run has ended and no box is left;
    // `answered` counts them.
    AssertionResult FinishRun(std::size_t runsBefore, int* answered = nullptr, const char* firstShot = nullptr) {
        int count = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        auto ended = [&] {
            const std::string log = Log();
            std::size_t runs = 0;
            for (std::size_t at = log.find("Ending TARVENHOLM Process..."); at != std::string::npos;
                 at = log.find("Ending TARVENHOLM Process...", at + 1))
                ++runs;
            return runs > runsBefore;
        };
        while (std::chrono::steady_clock::now() < deadline) {
            if (x.Windows("^Tarvenholm$").size() > 1) {
                if (AssertionResult r = AnswerBox(count == 0 ? firstShot : nullptr); !r) return r;
                ++count;
                if (answered) *answered = count;
                continue;
            }
            if (ended() && x.Windows("^Tarvenholm$").size() == 1) return AssertionSuccess();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return Missed("the end of the run, after " + std::to_string(count) + " boxes");
    }
    // ESC closes the window and ends the program with exit status 0.
    void CloseWithEscapeAndExit() {
        x.Key(main, {"Escape"});
        EXPECT_EQ(guitest::AwaitExit(program.pid, 60), 0) << Output();
        program.pid = -1;
    }

    guitest::XSession x;
    thtest::TempDrives drives;
    const std::string bin = drives.Top() + "/bin";
    const std::string editors = bin + "/editors";  // the pids of the editors started
    const std::string outputPath = drives.Top() + "/tarvenholm-output.txt";
    thtest::CaseProcesses processes;
    plat::ControlModel layout;
    guitest::Started program;
    std::string main;
    guitest::WindowGeometry geometry;
    mutable int missed_ = 0;
};

}  // namespace

TEST_F(Window, SynchronisesThroughRealInputAndShowsTheAboutBox) {
    thtest::WriteFile(drives.OnC("orig/a.txt"), "new a");
    thtest::WriteFile(drives.OnC("orig/sub/b.txt"), "b");
    thtest::WriteFile(drives.OnC("copy/a.txt"), "old a");
    thtest::WriteFile(drives.OnC("copy/gone.txt"), "only in the copy");
    ASSERT_NO_FATAL_FAILURE(Start({"/log_path=", "C:\\Logs"}));

    // The ORIGINAL typed as a Linux path, the COPY as Windows text.
    ASSERT_TRUE(TypeInto(IDC_ORIGINAL, drives.OnC("orig")));
    ASSERT_TRUE(TypeInto(IDC_COPY, "C:\\copy"));
    ASSERT_TRUE(Choose(IDC_ORIGINAL_FOLDER));
    ASSERT_TRUE(Choose(IDC_COPY_FOLDER));
    // Each action that changes the COPY warns first.
    for (int id : {IDC_ADD, IDC_UPDATE, IDC_PRUNE})
        ASSERT_TRUE(TickAfterWarning(id, id == IDC_ADD ? "warning-box.png" : nullptr));
    ASSERT_TRUE(Tick(IDC_SUBDIRECTORIES));
    ASSERT_TRUE(Tick(IDC_IGNORE_ALL));
    EXPECT_TRUE(x.Screenshot(main, kArtefacts + "/main-window.png"));

    Click(IDC_START);
    // The compare pass and the prune pass each show their two summary lines.
    int boxes = 0;
    ASSERT_TRUE(FinishRun(0, &boxes, "result-box.png"));
    EXPECT_EQ(boxes, 4);
    EXPECT_TRUE(x.Screenshot(main, kArtefacts + "/after-run.png"));
    EXPECT_EQ(thtest::FileTree(drives.OnC("copy")), thtest::FileTree(drives.OnC("orig")));
    EXPECT_EQ(thtest::ReadFile(drives.OnC("Logs/TarvenholmRecycleFolder/C Drive/copy/gone.txt")), "only in the copy");
    EXPECT_NE(Log().find("\tOriginal = C:\\orig\r\n"), std::string::npos);

    // The About box, from the window's context menu.
    // The menu: a window that was not there, on the screen (the toolkit
    // also maps windows of its own of 10 by 10 pixels off the screen).
    std::vector<std::string> known = x.Windows("");
    ClickAt(560, 250, 3);
    std::string menu;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         menu.empty() && std::chrono::steady_clock::now() < deadline;) {
        const std::string shown = x.AwaitWindow("", known, 1);
        if (shown.empty()) continue;
        const guitest::WindowGeometry g = x.Geometry(shown);
        if (g.x >= 0 && g.y >= 0 && g.width > 10 && g.height > 10)
            menu = shown;
        else
            known.push_back(shown);
    }
    ASSERT_FALSE(menu.empty()) << Missed("the context menu").message();
    ASSERT_FALSE(x.AwaitDrawn(menu).empty()) << Missed("the context menu drawn").message();
    x.Key(main, {"Down", "Return"});
    const std::string about = x.AwaitWindow("^About Tarvenholm$");
    ASSERT_FALSE(about.empty()) << Missed("the About box").message();
    ASSERT_FALSE(x.AwaitDrawn(about).empty()) << Missed("the About box drawn").message();
    EXPECT_TRUE(x.Screenshot(about, kArtefacts + "/about-box.png"));
    // The progress bars behind the About box keep their fill (the run left
    // Overall full).
    EXPECT_TRUE(x.Screenshot(main, kArtefacts + "/behind-about-box.png"));
    EXPECT_TRUE(ShowsFill(kArtefacts + "/behind-about-box.png", IDC_PROGRESS_OVERALL));
    x.Key(about, {"Return"});
    ASSERT_TRUE(x.AwaitGone(about)) << Missed("the About box gone after Enter").message();

    // Enter in a field presses Start: a second run takes the new file over
    // (Ignore All Messages went off with the end of the first run).
    thtest::WriteFile(drives.OnC("orig/sub/c.txt"), "c");
    ASSERT_TRUE(Tick(IDC_IGNORE_ALL));
    ASSERT_TRUE(FocusIn(IDC_COPY));
    x.Key(main, {"Return"});
    ASSERT_TRUE(FinishRun(1));
    EXPECT_EQ(thtest::ReadFile(drives.OnC("copy/sub/c.txt")), "c");

    // ESC closes the window and ends the program.
    CloseWithEscapeAndExit();
}

// A box that shows a long path without blanks wraps it inside the box, and
// a relative path is refused when the working folder lies on no drive of
// the map (this program's folder is not under drive C).
TEST_F(Window, LongPathsStayInsideTheBoxAndRelativePathsOffTheMapAreRefused) {
    thtest::WriteFile(drives.OnC("copy/a.txt"), "a");
    ASSERT_NO_FATAL_FAILURE(Start({"/log_path=", "C:\\Logs"}));

    std::string longPath = "C:\\";
    for (int i = 0; longPath.size() < 297; ++i) longPath += "Folder_Number_" + std::to_string(i) + "\\";
    longPath.resize(296);
    longPath += "Z";
    ASSERT_EQ(longPath.size(), 297u);
    ASSERT_TRUE(TypeInto(IDC_ORIGINAL, "C:\\copy"));
    ASSERT_TRUE(TypeInto(IDC_COPY, longPath));
    ASSERT_TRUE(Choose(IDC_ORIGINAL_FOLDER));
    ASSERT_TRUE(Choose(IDC_COPY_FOLDER));
    Click(IDC_FLIP);
    const std::string question = x.AwaitWindow("^Tarvenholm$", {main});
    ASSERT_FALSE(question.empty()) << Missed("the question of Flip").message();
    ASSERT_FALSE(x.AwaitDrawn(question).empty()) << Missed("the question drawn").message();
    EXPECT_TRUE(x.Screenshot(question, kArtefacts + "/long-path-box.png"));
    const guitest::WindowGeometry box = x.Geometry(question);
    EXPECT_GE(box.x, 0);
    EXPECT_LE(box.x + box.width, 1280);
    EXPECT_LE(box.y + box.height, 1024);
    // No: the fields stay, and the box that says so is answered.
    x.Key(question, {"Tab", "Return"});
    ASSERT_TRUE(x.AwaitGone(question)) << Missed("the question gone after No").message();
    ASSERT_TRUE(AnswerBox());

    // A relative ORIGINAL: the box of a path on no drive, and no question.
    ASSERT_TRUE(FocusIn(IDC_ORIGINAL));
    x.Key(main, {"ctrl+a"});
    x.Type("src");
    Click(IDC_FLIP);
    ASSERT_TRUE(AnswerBox("relative-path-box.png"));
    EXPECT_EQ(x.Windows("^Tarvenholm$").size(), 1u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Log().find("ORIGINAL: \"src\" IS ON NO DRIVE") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(Log().find("ORIGINAL: \"src\" IS ON NO DRIVE OF THE DRIVE MAP"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("\\src"), std::string::npos);

    CloseWithEscapeAndExit();
}

// Browse for the COPY takes a file that does not exist yet, and its folder
// chooser a folder that it creates; the run then fills them.
TEST_F(Window, BrowseTakesANewCopyFileAndANewCopyFolder) {
    thtest::WriteFile(drives.OnC("orig/a.txt"), "a");
    fs::create_directories(drives.OnC("copy"));
    // The choosers begin in the working folder: the root of drive C.
    fs::current_path(drives.C());
    ASSERT_NO_FATAL_FAILURE(Start({"/log_path=", "C:\\Logs"}));

    ASSERT_TRUE(TypeInto(IDC_ORIGINAL, "C:\\orig\\a.txt"));
    ASSERT_TRUE(Choose(IDC_ORIGINAL_FILE));
    ASSERT_TRUE(Choose(IDC_COPY_FILE));
    Click(IDC_BROWSE_COPY);
    const std::string fileDialog = x.AwaitWindow("^COPY file$");
    ASSERT_FALSE(fileDialog.empty()) << Missed("the COPY file dialog").message();
    // A plain name in the folder the dialog begins in (the root of C): the
    // toolkit completes no path then.
    ASSERT_FALSE(x.AwaitDrawn(fileDialog).empty()) << Missed("the COPY file dialog drawn").message();
    x.Key(fileDialog, {"ctrl+a"});
    x.Type("a.txt");
    EXPECT_TRUE(x.Screenshot(fileDialog, kArtefacts + "/copy-file-dialog.png"));
    x.Key(fileDialog, {"Return"});
    ASSERT_TRUE(x.AwaitGone(fileDialog)) << Missed("the COPY file dialog gone after Enter").message();
    ASSERT_TRUE(TickAfterWarning(IDC_ADD));
    ASSERT_TRUE(Tick(IDC_IGNORE_ALL));
    Click(IDC_START);
    ASSERT_TRUE(FinishRun(0));
    // The new name reached the field, and the file is added under it.
    EXPECT_NE(Log().find("\tCopy = C:\\a.txt\r\n"), std::string::npos);
    EXPECT_EQ(thtest::ReadFile(drives.OnC("a.txt")), "a");

    // The folder chooser: a new folder typed in is made.
    ASSERT_TRUE(FocusIn(IDC_ORIGINAL));
    x.Key(main, {"ctrl+a"});
    x.Type("C:\\orig");
    ASSERT_TRUE(Choose(IDC_ORIGINAL_FOLDER));
    ASSERT_TRUE(Choose(IDC_COPY_FOLDER));
    Click(IDC_BROWSE_COPY);
    const std::string folderDialog = x.AwaitWindow("^COPY folder$");
    ASSERT_FALSE(folderDialog.empty()) << Missed("the COPY folder chooser").message();
    // The chooser's button that makes a folder (top right): once its field
    // for the name shows, the name.
    const std::string before = x.AwaitDrawn(folderDialog);
    ASSERT_FALSE(before.empty()) << Missed("the COPY folder chooser drawn").message();
    const guitest::WindowGeometry chooser = x.Geometry(folderDialog);
    x.Click(folderDialog, chooser.width - 25, 25);
    ASSERT_TRUE(AwaitPictureChange(folderDialog, before)) << Missed("a field for the new folder's name").message();
    EXPECT_TRUE(x.Screenshot(folderDialog, kArtefacts + "/copy-folder-create.png"));
    // Enter makes the folder once the chooser has checked the name: its
    // Create button beside the field then shows in the theme's blue.
    const int blueBefore = BlueAtTopRight(guitest::Pixels(x.Picture(folderDialog)));
    x.Type("fresh");
    bool lit = false;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !lit && std::chrono::steady_clock::now() < deadline;)
        lit = BlueAtTopRight(guitest::Pixels(x.Picture(folderDialog))) > 2 * blueBefore;
    ASSERT_TRUE(lit) << Missed("the Create button for the new folder's name").message();
    x.Key(folderDialog, {"Return"});
    ASSERT_TRUE(AwaitFolder(drives.OnC("fresh"))) << Missed("the new folder made").message();
    // Open on the new folder; where the chooser took Return to go into it
    // (its row had the focus), it shows the folder's empty list then, and
    // Open again chooses it.
    ASSERT_FALSE(x.AwaitDrawn(folderDialog).empty()) << Missed("the COPY folder chooser drawn").message();
    x.Key(folderDialog, {"Return"});
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);;) {
        // (A picture of a window that goes away meanwhile waits for its
        // bound: the chooser is given a moment to go first.)
        if (x.AwaitGone(folderDialog, 1)) break;
        const guitest::Pixels inside(x.Picture(folderDialog));
        if (ShowsNoRows(inside)) {
            x.Key(folderDialog, {"Return"});
            ASSERT_TRUE(x.AwaitGone(folderDialog)) << Missed("the COPY folder chooser gone after Open").message();
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << Missed("the COPY folder chooser gone, or in the new folder").message();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(fs::is_directory(drives.OnC("fresh")));
    ASSERT_TRUE(Tick(IDC_IGNORE_ALL));
    Click(IDC_START);
    ASSERT_TRUE(FinishRun(1));
    EXPECT_EQ(thtest::ReadFile(drives.OnC("fresh/a.txt")), "a");

    // The ORIGINAL's chooser makes no folder: it has no such button, and the
    // same steps there leave none behind.
    Click(IDC_BROWSE_ORIGINAL);
    const std::string originalDialog = x.AwaitWindow("^ORIGINAL folder$");
    ASSERT_FALSE(originalDialog.empty()) << Missed("the ORIGINAL folder chooser").message();
    ASSERT_FALSE(x.AwaitDrawn(originalDialog).empty()) << Missed("the ORIGINAL folder chooser drawn").message();
    x.Click(originalDialog, x.Geometry(originalDialog).width - 25, 25);
    x.AwaitDrawn(originalDialog);
    x.Type("nothere");
    x.Key(originalDialog, {"Return"});
    x.AwaitDrawn(originalDialog);
    // Cancel (bottom right, left of Open).
    const guitest::WindowGeometry original = x.Geometry(originalDialog);
    x.Click(originalDialog, original.width - 140, original.height - 24);
    ASSERT_TRUE(x.AwaitGone(originalDialog)) << Missed("the ORIGINAL folder chooser gone after Cancel").message();
    EXPECT_FALSE(fs::exists(drives.OnC("nothere")));

    CloseWithEscapeAndExit();
}

// "Original" lists the ORIGINAL into the log: the lines of the Start come
// first, then the listing. The log's editor (the stand-in, which runs until
// it is ended) is closed for the append, and the wait for it ends with it.
TEST_F(Window, OriginalListsIntoTheLogAfterTheLinesOfItsStart) {
    for (const char* name : {"one.txt", "two.txt", "three.txt"})
        thtest::WriteFile(drives.OnC(std::string("orig/") + name), name);
    ASSERT_NO_FATAL_FAILURE(Start({"/log_path=", "C:\\Logs"}));
    ASSERT_TRUE(TypeInto(IDC_ORIGINAL, "C:\\orig"));
    ASSERT_TRUE(Choose(IDC_ORIGINAL_FOLDER));
    Click(IDC_LIST_ORIGINAL);
    ASSERT_TRUE(FinishRun(0));

    const std::string log = Log();
    std::size_t at = 0;
    for (const char* part : {"Starting TARVENHOLM Process...", "\tOriginal = C:\\orig\r\n", "USING SINGLE-THREADED LOGGING.",
                             "DISPLAYING DIRECTORY LISTING FOR *ORIGINAL*\r\n", " Directory of C:\\orig\r\n", " one.txt\r\n",
                             " two.txt\r\n", "3 File(s)", "Freeing Buffers...", "Ending TARVENHOLM Process..."}) {
        const std::size_t found = log.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\n" << log;
        at = found;
    }
    EXPECT_EQ(log.find("NO EDITOR FOUND"), std::string::npos);
    // The append did not wait out its 30 s and 1 min: the end of the run is
    // stamped within the first wait's length of the line before the listing.
    auto stampBefore = [&](const char* part) {
        const std::size_t line = log.rfind("\r\n", log.find(part)) + 2;
        const int h = std::stoi(log.substr(line + 11, 2)), m = std::stoi(log.substr(line + 14, 2)),
                  s = std::stoi(log.substr(line + 17, 2));
        return h * 3600 + m * 60 + s;
    };
    const int shown = stampBefore("DISPLAYING DIRECTORY LISTING FOR *ORIGINAL*");
    const int written = stampBefore("Ending TARVENHOLM Process...");
    EXPECT_LT((written - shown + 86400) % 86400, 30);
    // The editor of the start, and the one the append opened again.
    const auto started = thtest::Lines(thtest::ReadFile(editors));
    EXPECT_EQ(started.size(), 2u);
    if (!started.empty()) {
        EXPECT_NE(::kill(std::stoi(started[0]), 0), 0);  // ended for the append
    }

    CloseWithEscapeAndExit();
}

// A first copy into a COPY folder that is not there yet, started from the
// command line: the interpreter's word that it finds no such folder goes
// into the log, and the window writes nothing to its output (a run that
// went well writes nothing to standard error).
TEST_F(Window, AFirstCopyIntoANewCopyFolderWritesNothingToTheOutput) {
    thtest::WriteFile(drives.OnC("orig/a.txt"), "a");
    thtest::WriteFile(drives.OnC("orig/sub/b.txt"), "b");
    ASSERT_NO_FATAL_FAILURE(Start({"/original=", "C:\\orig", "/copy=", "C:\\new\\copy", "/mode=", "folder", "/add",
                                   "/update", "/subdir", "/ignore", "/start", "/log_path=", "C:\\Logs"}));
    ASSERT_TRUE(FinishRun(0));
    EXPECT_EQ(thtest::FileTree(drives.OnC("new/copy")), thtest::FileTree(drives.OnC("orig")));
    EXPECT_NE(Log().find("\tThe system cannot find the path specified.\r\n"), std::string::npos);
    CloseWithEscapeAndExit();
    EXPECT_EQ(Output(), "");
}

// Cancel on a command-line help page ends the program at once with exit
// code 0, before any log exists: ESC on the first page, and the keys to the
// Cancel button on the second.
TEST_F(Window, CancelOnAHelpPageEndsTheProgramWithExitCodeZero) {
    struct Case {
        const char* name;
        int pagesWithOk;
        std::vector<std::string> keys;
    };
    for (const Case& c : {Case{"escape", 0, {"Escape"}}, Case{"tab-enter", 1, {"Tab", "Return"}}}) {
        SCOPED_TRACE(c.name);
        Launch({"/??", "/log_path=", "C:\\Logs"});
        std::vector<std::string> seen;
        std::string page;
        for (int i = 0; i <= c.pagesWithOk; ++i) {
            page = x.AwaitWindow("^Tarvenholm$", seen, 60);
            ASSERT_FALSE(page.empty()) << Missed("help page " + std::to_string(i + 1)).message();
            ASSERT_FALSE(x.AwaitDrawn(page).empty()) << Missed("help page " + std::to_string(i + 1) + " drawn").message();
            seen.push_back(page);
            if (i < c.pagesWithOk) {
                x.Key(page, {"Return"});
                ASSERT_TRUE(x.AwaitGone(page)) << Missed("help page " + std::to_string(i + 1) + " gone after OK").message();
            }
        }
        EXPECT_TRUE(x.Screenshot(page, kArtefacts + "/help-page-" + c.name + ".png"));
        x.Key(page, c.keys);
        EXPECT_EQ(guitest::AwaitExit(program.pid, 60), 0) << Output();
        program.pid = -1;
        EXPECT_FALSE(fs::exists(drives.OnC("Logs")));
    }
}

// SIGTERM acts as the End button also while a box waits for its answer:
// the box takes its Cancel (OK here), the run does not go on to another
// pass, the dialog closes and the log with it. The result box between the
// two passes of a run, and the box of a refused Start.
TEST_F(Window, OneStopSignalClosesTheWindowWhileABoxWaits) {
    thtest::WriteFile(drives.OnC("orig/a.txt"), "a");
    thtest::WriteFile(drives.OnC("copy/gone.txt"), "gone");
    struct Case {
        const char* name;
        const char* original;
        int exitCode;
    };
    for (const Case& c : {Case{"result-box", "C:\\orig", 4}, Case{"refusal-box", "C:\\missing", 3}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(drives.OnC("Logs"));
        ASSERT_NO_FATAL_FAILURE(Start({"/original=", c.original, "/copy=", "C:\\copy", "/mode=", "folder", "/add",
                                       "/ignore", "/prune", "/prune_checking", "/start", "/log_path=", "C:\\Logs"}));
        const std::string box = x.AwaitWindow("^Tarvenholm$", {main}, 60);
        ASSERT_FALSE(box.empty()) << Missed("a box over the window").message();
        EXPECT_TRUE(x.Screenshot(box, kArtefacts + "/stop-signal-" + c.name + ".png"));
        ASSERT_EQ(::kill(program.pid, SIGTERM), 0);
        EXPECT_EQ(guitest::AwaitExit(program.pid, 60), c.exitCode) << Output();
        program.pid = -1;
        EXPECT_TRUE(Log().ends_with("\tEnding TARVENHOLM Dialog...\r\n")) << Log();
        EXPECT_EQ(thtest::ReadFile(drives.OnC("copy/gone.txt")), "gone");  // no prune pass
    }
    EXPECT_EQ(thtest::ReadFile(drives.OnC("copy/a.txt")), "a");
}

// The display goes away during a run (an ssh -X or VNC connection drops):
// the run stops as at a stop signal, with the file in hand finished or its
// temporary removed, the log closed with its closing lines, exit status 4
// and a line on standard error. While a file is copied, and while a worker
// waits for the answer to its box (which it takes as Abort).
TEST_F(Window, LosingTheDisplayStopsTheRun) {
    constexpr std::uintmax_t kBig = 256u << 20;
    struct Case {
        const char* name;
        bool ignore;
    };
    for (const Case& c : {Case{"copying", true}, Case{"worker-box", false}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(drives.OnC("Logs"));
        fs::remove_all(drives.OnC("copy"));
        fs::create_directories(drives.OnC("orig"));
        fs::create_directories(drives.OnC("copy"));
        thtest::WriteFile(drives.OnC("orig/big.bin"), "");
        fs::resize_file(drives.OnC("orig/big.bin"), kBig);
        thtest::WriteFile(drives.OnC("orig/z.txt"), "z");
        thtest::WriteFile(drives.OnC("copy/gone.txt"), "gone");
        guitest::XSession display;
        ASSERT_TRUE(display.Ok());
        std::vector<std::string> argv{std::string(TH_BUILD_DIR) + "/tarvenholm", "/original=", "C:\\orig", "/copy=",
                                      "C:\\copy", "/mode=", "folder", "/add", "/prune", "/prune_checking", "/start",
                                      "/log_path=", "C:\\Logs"};
        if (c.ignore) argv.push_back("/ignore");
        program = guitest::StartProgram(argv, ProgramEnvironment(display), outputPath);
        ASSERT_GT(program.pid, 0);
        const std::string window = display.AwaitWindow("^Tarvenholm$", {}, 60);
        ASSERT_FALSE(window.empty()) << "missed step: the window\n" << display.Describe() << Output();
        if (c.ignore) {
            // Once the copy of the big file is under way.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            auto copying = [&] {
                for (const auto& e : fs::directory_iterator(drives.OnC("copy")))
                    if (e.path().filename().string().starts_with(".tarvenholm-part-")) return true;
                return fs::exists(drives.OnC("copy/big.bin"));
            };
            while (!copying() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_TRUE(copying()) << "missed step: the copy of the big file under way\n" << Output();
        } else {
            const std::string box = display.AwaitWindow("^Tarvenholm$", {window}, 60);
            ASSERT_FALSE(box.empty()) << "missed step: the box of a worker\n" << display.Describe() << Output();
            EXPECT_TRUE(display.Screenshot(box, kArtefacts + "/display-lost-worker-box.png"));
        }
        display.KillServer();
        EXPECT_EQ(guitest::AwaitExit(program.pid, 120), 4) << Output();
        program.pid = -1;
        EXPECT_NE(Output().find("the display was lost"), std::string::npos) << Output();
        const std::string log = Log();
        EXPECT_TRUE(log.ends_with("\tEnding TARVENHOLM Dialog...\r\n")) << log;
        EXPECT_NE(log.find("Ending TARVENHOLM Process..."), std::string::npos) << log;
        for (const auto& e : fs::directory_iterator(drives.OnC("copy")))
            EXPECT_FALSE(e.path().filename().string().starts_with(".tarvenholm-part-")) << e.path();
        if (fs::exists(drives.OnC("copy/big.bin"))) {
            EXPECT_EQ(fs::file_size(drives.OnC("copy/big.bin")), kBig);
        }
        if (!c.ignore) {
            EXPECT_FALSE(fs::exists(drives.OnC("copy/big.bin")));
        }
        EXPECT_EQ(thtest::ReadFile(drives.OnC("copy/gone.txt")), "gone");  // no prune pass
    }
}

// The window fits the screen's work area at every size and scale: on a
// screen too small for the dialog at its font, and at twice the scale, the
// layout stays the same, only smaller; the buttons at its far right (Browse,
// Flip) are in view and work.
TEST_F(Window, FitsSmallAndScaledScreens) {
    struct Case {
        const char* name;
        const char* screen;
        int width, height;
        const char* scale;
    };
    for (const Case& c : {Case{"1024x768", "1024x768x24", 1024, 768, "1"},
                          Case{"1920x1080-scale-2", "1920x1080x24", 1920, 1080, "2"}}) {
        SCOPED_TRACE(c.name);
        x.Restart(c.screen);
        ASSERT_TRUE(x.Ok());
        ASSERT_NO_FATAL_FAILURE(Start({"/log_path=", "C:\\Logs"}, {std::string("GDK_SCALE=") + c.scale}));
        EXPECT_GE(geometry.x, 0);
        EXPECT_GE(geometry.y, 0);
        EXPECT_LE(geometry.x + geometry.width, c.width);
        EXPECT_LE(geometry.y + geometry.height, c.height);
        EXPECT_TRUE(x.Screenshot(main, kArtefacts + "/fits-" + std::string(c.name) + ".png"));
        // The ORIGINAL's Browse, at the far right of its field.
        ASSERT_TRUE(Choose(IDC_ORIGINAL_FOLDER));
        Click(IDC_BROWSE_ORIGINAL);
        const std::string chooser = x.AwaitWindow("^ORIGINAL folder$");
        ASSERT_FALSE(chooser.empty()) << Missed("the ORIGINAL folder chooser").message();
        ASSERT_TRUE(CloseWithEscape(chooser));
        CloseWithEscapeAndExit();
    }
}

// Under a window manager the window has a frame with a title bar, which the
// manager adds only once the window shows: at twice the scale on a screen
// of 1920 by 1080 the whole window, its frame too, stays on the screen.
TEST_F(Window, FitsTheScreenWithTheFrameOfAWindowManager) {
    x.Restart("1920x1080x24");
    ASSERT_TRUE(x.Ok());
    if (const std::string why = x.StartWindowManager(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(Start({"/log_path=", "C:\\Logs"}, {"GDK_SCALE=2"}));
    // The manager frames the window once it shows: the frame, once it holds.
    guitest::WindowGeometry frame;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (guitest::WindowGeometry last;; last = frame) {
        x.AwaitDrawn(main);
        frame = x.FrameGeometry(main);
        if (frame.height > x.Geometry(main).height && frame.x == last.x && frame.y == last.y &&
            frame.width == last.width && frame.height == last.height)
            break;
        if (std::chrono::steady_clock::now() > deadline) break;
    }
    EXPECT_TRUE(x.Screenshot("root", kArtefacts + "/fits-with-a-frame.png"));
    EXPECT_GT(frame.height, x.Geometry(main).height) << "no title bar";
    EXPECT_GE(frame.x, 0);
    EXPECT_GE(frame.y, 0);
    EXPECT_LE(frame.x + frame.width, 1920);
    EXPECT_LE(frame.y + frame.height, 1080);
    CloseWithEscapeAndExit();
}

// A box never grows beyond the screen: the text of a question that would be
// taller scrolls, so that its end (the question itself) can be read and
// the buttons stay in view.
TEST_F(Window, ABoxTallerThanTheScreenScrollsItsText) {
    std::string longPath = "C:\\";
    for (int i = 0; longPath.size() < 7700; ++i) longPath += "Folder_" + std::to_string(i) + "\\";
    ASSERT_NO_FATAL_FAILURE(
        Start({"/original=", "C:\\copy", "/copy=", longPath, "/mode=", "folder", "/log_path=", "C:\\Logs"}));
    Click(IDC_FLIP);
    const std::string question = x.AwaitWindow("^Tarvenholm$", {main});
    ASSERT_FALSE(question.empty()) << Missed("the question of Flip").message();
    ASSERT_FALSE(x.AwaitDrawn(question).empty()) << Missed("the question drawn").message();
    const guitest::WindowGeometry box = x.Geometry(question);
    EXPECT_GE(box.y, 0);
    EXPECT_LE(box.y + box.height, 1024);
    // Its scroll bar shows also while the pointer is elsewhere: a column at
    // the box's right that is darker than the background from the top of
    // the text to its bottom.
    x.MovePointer(box.x > 20 ? 5 : 1275, 5);
    const std::string top = x.AwaitDrawn(question);
    EXPECT_TRUE(x.Screenshot(question, kArtefacts + "/tall-box-top.png"));
    const guitest::Pixels pixels(top);
    bool bar = false;
    for (int px = pixels.Width() * 4 / 5; px < pixels.Width() && !bar; ++px) {
        bar = true;
        for (int py = pixels.Height() / 10; py < pixels.Height() * 8 / 10 && bar; py += 8) {
            const long rgb = pixels.At(px, py);
            bar = rgb >= 0 && ((rgb >> 16) & 0xFF) < 0xE8 && ((rgb >> 8) & 0xFF) < 0xE8 && (rgb & 0xFF) < 0xE8;
        }
    }
    EXPECT_TRUE(bar) << "no scroll bar shows";
    // The wheel over the text, down to its end: the text moves.
    for (int i = 0; i < 40; ++i) x.Click(question, box.width / 2, box.height / 3, 5);
    EXPECT_FALSE(top.empty());
    EXPECT_TRUE(AwaitPictureChange(question, top)) << "the text did not scroll";
    EXPECT_TRUE(x.Screenshot(question, kArtefacts + "/tall-box-end.png"));
    // No: the fields stay, and the box that says so is answered.
    x.Key(question, {"Tab", "Return"});
    ASSERT_TRUE(x.AwaitGone(question)) << Missed("the question gone after No").message();
    ASSERT_TRUE(AnswerBox());
    CloseWithEscapeAndExit();
}

// Save CFG's Save As dialog stays on top of the main window also without a
// window manager: what the screen shows where the dialog stands is the
// dialog.
TEST_F(Window, TheSaveAsDialogStaysOnTop) {
    fs::create_directories(drives.OnC("orig"));
    fs::create_directories(drives.OnC("copy"));
    ASSERT_NO_FATAL_FAILURE(
        Start({"/original=", "C:\\orig", "/copy=", "C:\\copy", "/mode=", "folder", "/log_path=", "C:\\Logs"}));
    Click(IDC_SAVE_CFG);
    const std::string question = x.AwaitWindow("^Tarvenholm$", {main});
    ASSERT_FALSE(question.empty()) << Missed("the question of Save CFG").message();
    ASSERT_FALSE(x.AwaitDrawn(question).empty()) << Missed("the question drawn").message();
    x.Key(question, {"Tab", "Return"});  // No: no help pages in the file
    const std::string saveAs = x.AwaitWindow("^Save As$");
    ASSERT_FALSE(saveAs.empty()) << Missed("the Save As dialog").message();
    // The dialog and the screen compared while the dialog holds still: a
    // picture of the dialog before the screen's and one after agree.
    std::string shown, screen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        shown = x.AwaitDrawn(saveAs);
        screen = x.Picture("root");
        if (!shown.empty() && !screen.empty() && x.Picture(saveAs) == shown) break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << Missed("the Save As dialog holding still").message();
    }
    const guitest::WindowGeometry dialog = x.Geometry(saveAs);
    EXPECT_TRUE(x.Screenshot(saveAs, kArtefacts + "/save-as-dialog.png"));
    EXPECT_TRUE(x.Screenshot("root", kArtefacts + "/save-as-screen.png"));
    const guitest::Pixels onScreen(screen), ofDialog(shown);
    for (const auto& [fx, fy] : {std::pair{2, 2}, std::pair{3, 2}, std::pair{2, 3}}) {
        const int px = dialog.width * fx / 5, py = dialog.height * fy / 5;
        EXPECT_EQ(onScreen.At(dialog.x + px, dialog.y + py), ofDialog.At(px, py)) << px << "," << py;
    }
    ASSERT_TRUE(CloseWithEscape(saveAs));
    ASSERT_TRUE(AnswerBox());  // cancelled by the user
    CloseWithEscapeAndExit();
}
