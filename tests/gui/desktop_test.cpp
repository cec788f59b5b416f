// The window on a desktop as people have one: a window manager (openbox)
// that gives new windows the focus, the desktop's own text editor (mousepad,
// as xdg-mime names it) for the logs, and the keyboard alone. The editor
// windows that the program opens are closed by it, its boxes stand above
// them with the focus, a run that nobody watches ends by itself, the focus
// is where the keys can reach the controls, and what the window shows can
// be read (a long status line, the logo under a dark theme).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "dialog/control_table.h"
#include "support/case_processes.h"
#include "support/ftp_server.h"
#include "support/test_support.h"
#include "x_session.h"

namespace fs = std::filesystem;

namespace {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

const std::string kArtefacts = std::string(TH_BUILD_DIR) + "/gui-screenshots";
constexpr const char* kMousepad = "/usr/bin/mousepad";
// The name of a mousepad window ("FILE - Mousepad").
constexpr const char* kEditorWindows = " - Mousepad$";
constexpr const char* kDesktopPath = "/usr/local/bin:/usr/bin:/bin";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Each step waits (bounded) for the state it needs and a step that does not
// come about ends the case, named, with the windows that show and a picture
// of the screen.
class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x.Ok()) GTEST_SKIP() << "Xvfb could not be started";
        ASSERT_EQ(x.StartWindowManager(), "");
        AddMainDialogTemplate(layout);
        fs::create_directories(kArtefacts);
        fs::create_directories(noPrograms);
        // The user's desktop settings: mousepad is the editor for text.
        thtest::WriteFile(home + "/.config/mimeapps.list",
                          "[Default Applications]\ntext/plain=org.xfce.mousepad.desktop\n");
        fs::create_directories(home + "/.local/share/applications");
    }
    void TearDown() override {
        if (program.pid > 0) guitest::AwaitExit(program.pid, 0);
        program.pid = -1;
        std::string stayed;
        processes.EndAll(&stayed);
        EXPECT_EQ(stayed, "") << "processes of the case stayed after they were ended";
    }

    static std::string WhyNoMousepad() {
        return ::access(kMousepad, X_OK) == 0 ? "" : "mousepad is not installed (scripts/install-deps installs it)";
    }

    // The program's environment on the display: the drive map, a home and
    // desktop settings of the case's own, no session bus (each editor is a
    // process of its own, as on a desktop without one) and no desktop
    // named (xdg-utils' own ways). PATH is the folders given: the
    // desktop's programs (kDesktopPath), or a folder of the case's own with
    // nothing in it (no editor, no opener) or only what the case puts there.
    std::vector<std::string> Environment(const std::string& path, const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> env;
        for (const std::string& e : x.Environment()) {
            bool dropped = false;
            for (const char* name : {"PATH=", "HOME=", "XDG_", "DBUS_SESSION_BUS_ADDRESS=", "DESKTOP_SESSION=",
                                     "KDE_", "GNOME_", "GTK_THEME=", "BROWSER="})
                dropped = dropped || e.rfind(name, 0) == 0;
            if (!dropped) env.push_back(e);
        }
        env.push_back("PATH=" + path);
        env.push_back("HOME=" + home);
        env.push_back("XDG_CONFIG_HOME=" + home + "/.config");
        env.push_back("XDG_DATA_HOME=" + home + "/.local/share");
        env.push_back("XDG_CACHE_HOME=" + home + "/.cache");
        env.push_back("XDG_DATA_DIRS=/usr/local/share:/usr/share");
        env.push_back("XDG_CONFIG_DIRS=/etc/xdg");
        env.push_back("TARVENHOLM_DRIVES=C=" + drives.C());
        env.insert(env.end(), extra.begin(), extra.end());
        return processes.Tagged(env);
    }

    // Starts the program and waits for its window, drawn at a size that holds.
    void Start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        Launch(args, env);
        main = x.AwaitWindow("^Tarvenholm$", {}, 60);
        ASSERT_FALSE(main.empty()) << Missed("the window").message();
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
    void Launch(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        std::vector<std::string> argv{std::string(TH_BUILD_DIR) + "/tarvenholm"};
        argv.insert(argv.end(), args.begin(), args.end());
        program = guitest::StartProgram(argv, env, outputPath);
        ASSERT_GT(program.pid, 0);
    }
    std::string Output() const { return thtest::ReadFile(program.outputPath); }

    AssertionResult Missed(const std::string& step) const {
        const std::string shot = kArtefacts + "/missed-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                                 std::to_string(++missed_) + ".png";
        x.Screenshot("root", shot);
        std::string active = guitest::ActiveWindow(x);
        return AssertionFailure() << "missed step: " << step << "\nwindows that show:\n"
                                  << x.Describe() << "the active window: " << (active.empty() ? "none" : active)
                                  << "\nthe screen: " << shot << "\nthe program: " << ProgramState()
                                  << "\nthe program's output:\n"
                                  << Output() << "the log's last lines:\n"
                                  << LogTail();
    }
    std::string LogTail() const {
        const auto lines = thtest::Lines(Log());
        std::string tail;
        for (std::size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); ++i)
            tail += "  " + lines[i].substr(0, 300) + "\n";
        return tail;
    }
    // Whether the program still runs, or how it ended (not reaped).
    std::string ProgramState() const {
        if (program.pid <= 0) return "not started";
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(program.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return "not a child of the test";
        if (info.si_pid == 0) return "runs";
        if (info.si_code == CLD_EXITED) return "ended with exit status " + std::to_string(info.si_status);
        return "ended by signal " + std::to_string(info.si_status);
    }
    bool Runs() const { return ProgramState() == "runs"; }

    // Pixels of a control's rectangle (dialog units of the 616 by 330
    // template) in the window.
    int Px(int dluX) const { return dluX * geometry.width / 616; }
    int Py(int dluY) const { return dluY * geometry.height / 330; }
    const plat::ControlSpec& Spec(int id) const { return layout.Find(id)->spec; }
    void Click(int id) {
        const auto& r = Spec(id).rect;
        x.Click(main, Px(r.x + r.width / 2), Py(r.y + r.height / 2));
    }
    std::string NameOf(int id) const {
        const plat::Control* c = layout.Find(id);
        return c ? (c->spec.name.empty() ? c->spec.caption : c->spec.name) : std::to_string(id);
    }
    // The theme's blue (a ticked box, the frame of the field with the focus).
    static bool IsBlue(long rgb) { return rgb >= 0 && (rgb & 0xFF) > ((rgb >> 16) & 0xFF) + 60; }
    bool ShowsFocus(const guitest::Pixels& p, int id) const {
        const auto& r = Spec(id).rect;
        const int px = Px(r.x + r.width / 2);
        for (int py = Py(r.y) - 2; py <= Py(r.y + r.height) + 2; ++py)
            if (IsBlue(p.At(px, py))) return true;
        return false;
    }
    bool ShowsTicked(const guitest::Pixels& p, int id) const {
        const auto& r = Spec(id).rect;
        const int py = (2 * r.y + r.height) * geometry.height / 660;
        for (int px = Px(r.x); px <= Px(r.x + 10); ++px)
            for (int dy = -2; dy <= 2; ++dy)
                if (IsBlue(p.At(px, py + dy))) return true;
        return false;
    }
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
    AssertionResult AwaitFocus(int id) const {
        return AwaitShown("the focus in the field " + NameOf(id),
                          [&](const guitest::Pixels& p) { return ShowsFocus(p, id); });
    }
    AssertionResult FocusIn(int id) {
        Click(id);
        return AwaitFocus(id);
    }
    // A box over the window, drawn; its id.
    std::string AwaitBox(AssertionResult& missed, const std::string& what = "a box over the window") {
        const std::string box = x.AwaitWindow("^Tarvenholm$", {main});
        if (box.empty()) {
            missed = Missed(what);
            return {};
        }
        if (x.AwaitDrawn(box).empty()) {
            missed = Missed(what + " drawn");
            return {};
        }
        return box;
    }
    // Waits for a box, drawn, and answers it with the keys given to it.
    AssertionResult AnswerBox(const char* shotName = nullptr, const std::vector<std::string>& keys = {"Return"}) {
        AssertionResult missed = AssertionSuccess();
        const std::string box = AwaitBox(missed);
        if (box.empty()) return missed;
        if (shotName) x.Screenshot(box, kArtefacts + "/" + shotName);
        x.Key(box, keys);
        if (!x.AwaitGone(box)) return Missed("the box " + box + " gone after its answer");
        return AssertionSuccess();
    }
    std::string Log() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(drives.OnC("Logs"), ec))
            if (e.path().extension() == ".thl") names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        std::string text;
        for (const auto& name : names) text += thtest::ReadFile(name);
        return text;
    }
    std::size_t RunsEnded() const { return Count(Log(), "Ending TARVENHOLM Process..."); }
    AssertionResult AwaitLog(const std::string& part, int seconds = 60) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!Contains(Log(), part)) {
            if (std::chrono::steady_clock::now() > deadline) return Missed("the log line \"" + part + "\"");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return AssertionSuccess();
    }
    // Answers the boxes of a run (with the keys, to the box) until the run
    // has ended and no box is left.
    AssertionResult FinishRun(std::size_t runsBefore, const std::function<void()>& meanwhile = {}) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            if (meanwhile) meanwhile();
            if (x.Windows("^Tarvenholm$").size() > 1) {
                if (AssertionResult r = AnswerBox(); !r) return r;
                continue;
            }
            if (RunsEnded() > runsBefore && x.Windows("^Tarvenholm$").size() == 1) return AssertionSuccess();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return Missed("the end of run " + std::to_string(runsBefore + 1));
    }
    // The window brought to the front as a person does before a click (an
    // editor may stand over it).
    void Activate(const std::string& window) const { x.Xdotool({"windowactivate", "--sync", window}); }
    // Keys to the window that has the focus, as a person's keyboard gives them.
    void KeysToTheFocus(const std::vector<std::string>& keys) const {
        std::vector<std::string> args{"key", "--delay", "20"};
        args.insert(args.end(), keys.begin(), keys.end());
        x.Xdotool(args);
    }
    // The editor windows that show.
    std::vector<std::string> Editors() const { return x.Windows(kEditorWindows); }
    // The editors of the case that run (not those that have ended), by
    // their pids, and the pids of the editor windows that show: the two
    // agree once every editor started has its window on the screen.
    std::set<int> EditorProcesses() const { return RunningOfTheCase("mousepad"); }
    // The processes of the case that run, of the program named (any with "").
    std::set<int> RunningOfTheCase(const std::string& program) const {
        std::set<int> pids;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc", ec)) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string stat = thtest::ReadFile(e.path().string() + "/stat");
            const std::size_t close = stat.rfind(')');
            if ((!program.empty() && stat.find("(" + program + ")") == std::string::npos) || close == std::string::npos ||
                stat.compare(close + 1, 3, " Z ") == 0)
                continue;
            std::string environ = thtest::ReadFile(e.path().string() + "/environ");
            std::replace(environ.begin(), environ.end(), '\0', '\n');
            if (Contains("\n" + environ, "\n" + processes.Tag() + "\n")) pids.insert(std::atoi(name.c_str()));
        }
        return pids;
    }
    std::set<int> EditorWindowProcesses() const {
        std::set<int> pids;
        for (const std::string& w : Editors()) pids.insert(std::atoi(x.Xdotool({"getwindowpid", w}).c_str()));
        return pids;
    }
    // Waits (bounded) until the editor windows are those that the test
    // wants: their count, and each of their names passing the check.
    AssertionResult AwaitEditors(std::size_t count, const std::string& step,
                                 const std::function<bool(const std::string&)>& named = {}) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const auto shown = Editors();
            bool wanted = shown.size() == count;
            for (const auto& w : shown) wanted = wanted && (!named || named(guitest::WindowName(x, w)));
            if (wanted) return AssertionSuccess();
            if (std::chrono::steady_clock::now() > deadline)
                return Missed(step + " (" + std::to_string(shown.size()) + " editor windows show)");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The program ended by itself with no box ever waiting in its window;
    // its exit status, or -1 for a missed step (recorded in `missed`).
    int AwaitEndWithoutABox(AssertionResult& missed) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (;;) {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(program.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid != 0) {
                const int status = guitest::AwaitExit(program.pid, 10);
                program.pid = -1;
                return status;
            }
            // The window and a box beside it (the window itself may not
            // have shown yet when a box would).
            const auto windows = x.Windows("^Tarvenholm$");
            for (const auto& w : windows)
                if (x.Geometry(w).width < 600 && !x.AwaitDrawn(w, 5).empty()) {
                    missed = Missed("no box waiting (window " + w + " waits)");
                    x.Screenshot(w, kArtefacts + "/unattended-box-" + std::to_string(missed_) + ".png");
                    return -1;
                }
            if (std::chrono::steady_clock::now() > deadline) {
                missed = Missed("the program's end");
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Closes the window with its End button: the program ends with the
    // status of the last run (0 without one).
    void EndWithTheEndButton(int status = 0) {
        Activate(main);
        Click(IDC_END);
        EXPECT_EQ(guitest::AwaitExit(program.pid, 60), status) << Output();
        program.pid = -1;
    }

    guitest::XSession x;
    thtest::TempDrives drives;
    const std::string home = drives.Top() + "/home";
    const std::string noPrograms = drives.Top() + "/no-programs";
    const std::string outputPath = drives.Top() + "/tarvenholm-output.txt";
    thtest::CaseProcesses processes;
    plat::ControlModel layout;
    guitest::Started program;
    std::string main;
    guitest::WindowGeometry geometry;
    mutable int missed_ = 0;
};

const std::vector<std::string> kFolders{"/original=", "C:\\orig", "/copy=", "C:\\copy", "/mode=", "folder",
                                        "/log_path=", "C:\\Logs"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

}  // namespace

// The log's editor is the desktop's editor itself: at each new log file the
// window of the one before closes, and End closes the last; nothing of the
// editors stays after the program.
TEST_F(Desktop, TheEditorWindowsOfTheLogsAreClosedByTheProgram) {
    if (const std::string why = WhyNoMousepad(); !why.empty()) GTEST_SKIP() << why;
    for (int i = 0; i < 60; ++i) thtest::WriteFile(drives.OnC("orig/f" + std::to_string(i) + ".txt"), "x");
    fs::create_directories(drives.OnC("copy"));
    ASSERT_NO_FATAL_FAILURE(Start(With(kFolders, {"/add", "/ignore", "/log_size=", "40"}), Environment(kDesktopPath)));
    ASSERT_TRUE(AwaitEditors(1, "the editor window of the first log"));

    Activate(main);
    Click(IDC_START);
    ASSERT_TRUE(FinishRun(0));
    std::vector<std::string> logs;
    for (const auto& e : fs::directory_iterator(drives.OnC("Logs")))
        if (e.path().extension() == ".thl") logs.push_back(e.path().filename().string());
    std::sort(logs.begin(), logs.end());
    ASSERT_GE(logs.size(), 3u) << "the run made too few log files to close windows at their change";
    // One window: the newest log's.
    ASSERT_TRUE(AwaitEditors(1, "one editor window, the newest log's", [&](const std::string& name) {
        return Contains(name, logs.back());
    }));
    EXPECT_TRUE(x.Screenshot("root", kArtefacts + "/desktop-editor-after-run.png"));
    EXPECT_FALSE(Contains(Log(), "NO EDITOR")) << Log();

    EndWithTheEndButton();
    ASSERT_TRUE(AwaitEditors(0, "no editor window after the program's end"));
    // No process of the editors is left either (nor any other that the
    // program started).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!RunningOfTheCase("").empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(RunningOfTheCase(""), std::set<int>{});

}

// A box that comes while the log's editor is open stands above it and has
// the keys: Enter answers the box and types nothing into the log. The run
// changes its log file on the way, so that an editor window opens after the
// click on Start, before the boxes of the run or while they show.
TEST_F(Desktop, BoxesStandAboveTheEditorWithTheFocus) {
    if (const std::string why = WhyNoMousepad(); !why.empty()) GTEST_SKIP() << why;
    for (int i = 0; i < 60; ++i) thtest::WriteFile(drives.OnC("orig/f" + std::to_string(i) + ".txt"), "x");
    fs::create_directories(drives.OnC("copy"));
    ASSERT_NO_FATAL_FAILURE(Start(With(kFolders, {"/add", "/ignore", "/log_size=", "40"}), Environment(kDesktopPath)));
    ASSERT_TRUE(AwaitEditors(1, "the editor window of the first log"));
    Activate(main);
    Click(IDC_START);
    int answered = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (RunsEnded() == 0 || x.Windows("^Tarvenholm$").size() > 1) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << Missed("the end of the run").message();
        if (x.Windows("^Tarvenholm$").size() == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        AssertionResult missed = AssertionSuccess();
        const std::string box = AwaitBox(missed);
        ASSERT_FALSE(box.empty()) << missed.message();
        // Every editor started meanwhile on the screen; the box active, and
        // above every editor window.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            const bool settled = EditorProcesses() == EditorWindowProcesses();
            const auto stack = guitest::StackingOrder(x);
            const auto boxAt = std::find(stack.begin(), stack.end(), box);
            bool above = boxAt != stack.end();
            for (const std::string& editor : Editors())
                above = above && std::find(stack.begin(), boxAt, editor) != boxAt;
            if (settled && above && guitest::ActiveWindow(x) == box) break;
            ASSERT_LT(std::chrono::steady_clock::now(), until)
                << Missed("box " + std::to_string(answered + 1) + " active and above the editors").message();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (answered == 0) {
            EXPECT_TRUE(x.Screenshot("root", kArtefacts + "/desktop-box-above-editor.png"));
        }
        KeysToTheFocus({"Return"});
        ASSERT_TRUE(x.AwaitGone(box)) << Missed("box " + std::to_string(answered + 1) + " gone after Enter").message();
        ++answered;
    }
    EXPECT_GE(answered, 1);
    // Nothing was typed into a log (an edited file's name gets a '*').
    for (const std::string& editor : Editors()) {
        const std::string name = guitest::WindowName(x, editor);
        EXPECT_FALSE(Contains(name, "*")) << name;
    }
    EndWithTheEndButton();
}

// A run started with /start /end /ignore is watched by nobody (a job of a
// scheduler on a desktop): no box waits in the window, and the program ends
// with the run's exit status, as in a terminal.
TEST_F(Desktop, ARunThatNobodyWatchesEndsByItself) {
    thtest::WriteFile(drives.OnC("orig/a.txt"), "a");
    thtest::WriteFile(drives.OnC("orig/sub/b.txt"), "b");
    fs::create_directories(drives.OnC("copy"));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"a first copy", {"/original=", "C:\\orig", "/copy=", "C:\\copy", "/add", "/prune", "/prune_checking", "/subdir"}, 0},
        {"an ORIGINAL that is not there", {"/original=", "C:\\nothere", "/copy=", "C:\\copy", "/add"}, 3},
        {"a start that is refused", {"/original=", "C:\\copy", "/copy=", "C:\\copy", "/add"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Launch(With(c.args, {"/mode=", "folder", "/log_path=", "C:\\Logs", "/ignore", "/start", "/end"}),
               Environment(noPrograms));
        AssertionResult missed = AssertionSuccess();
        const int status = AwaitEndWithoutABox(missed);
        ASSERT_TRUE(missed);
        EXPECT_EQ(status, c.status) << Output();
        EXPECT_TRUE(Contains(Log(), "Ending TARVENHOLM Dialog...")) << Log();
        fs::remove_all(drives.OnC("Logs"));
    }
    EXPECT_EQ(thtest::FileTree(drives.OnC("copy")), thtest::FileTree(drives.OnC("orig")));
}

// When a run ends, the focus is on a control again: the field that had it
// when Enter started the run, the Start button that was clicked (Space
// starts the next run).
TEST_F(Desktop, TheFocusReturnsToAControlWhenARunEnds) {
    thtest::WriteFile(drives.OnC("orig/a.txt"), "a");
    fs::create_directories(drives.OnC("copy"));
    ASSERT_NO_FATAL_FAILURE(Start(With(kFolders, {"/add", "/ignore"}), Environment(noPrograms)));
    ASSERT_TRUE(FocusIn(IDC_COPY));
    x.Key(main, {"Return"});
    ASSERT_TRUE(FinishRun(0));
    ASSERT_TRUE(AwaitFocus(IDC_COPY));
    EXPECT_TRUE(x.Screenshot(main, kArtefacts + "/desktop-focus-after-run.png"));

    // Clicked Start: Space after the run presses it again (a run that finds
    // nothing to do, so that it asks nothing).
    thtest::WriteFile(drives.OnC("orig/b.txt"), "b");
    ASSERT_TRUE(AwaitTicked(IDC_IGNORE_ALL, false));
    Click(IDC_IGNORE_ALL);
    ASSERT_TRUE(AwaitTicked(IDC_IGNORE_ALL));
    Click(IDC_START);
    ASSERT_TRUE(FinishRun(1));
    EXPECT_EQ(thtest::ReadFile(drives.OnC("copy/b.txt")), "b");
    KeysToTheFocus({"space"});
    ASSERT_TRUE(FinishRun(2));
    EXPECT_EQ(Count(Log(), "Starting TARVENHOLM Process..."), 3u);
    EndWithTheEndButton();
}

// While a run goes, Stop has the focus: Space or Enter stops the run, and
// the window stays. The run copies from an FTP site whose downloads rest
// until the test lets them go, so that it still goes when the key comes.
TEST_F(Desktop, StopHasTheFocusWhileARunGoes) {
    thtest::FtpServer::Options options;
    // Each download rests halfway (the listing is shorter and does not).
    options.holdAfter = 32 * 1024;
    options.flags = "hold-until-released";
    thtest::FtpServer server(options);
    for (int i = 0; i < 20; ++i)
        thtest::WriteFile(server.OnRoot("web/f" + std::to_string(i) + ".txt"), std::string(64 * 1024, 'x'));
    fs::create_directories(drives.OnC("copy"));
    // The site is looked for with ping first: ping alone on PATH.
    const std::string pingOnly = drives.Top() + "/ping-only";
    fs::create_directories(pingOnly);
    for (const char* ping : {"/usr/bin/ping", "/bin/ping"})
        if (::access(ping, X_OK) == 0) {
            fs::create_symlink(ping, pingOnly + "/ping");
            break;
        }
    ASSERT_TRUE(fs::exists(pingOnly + "/ping")) << "no ping here (scripts/install-deps installs iputils-ping)";
    ASSERT_NO_FATAL_FAILURE(Start({"/original=", "ftp://" + server.Site() + "/web", "/username_org=", server.User(),
                                   "/password_org=", server.Password(), "/copy=", "C:\\copy", "/mode=", "folder",
                                   "/add", "/dttmsize", "/log_path=", "C:\\Logs"},
                                  Environment(pingOnly)));
    std::size_t runs = 0;
    for (const char* key : {"space", "Return"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(AwaitTicked(IDC_IGNORE_ALL, false));
        Click(IDC_IGNORE_ALL);
        ASSERT_TRUE(AwaitTicked(IDC_IGNORE_ALL));
        Click(IDC_START);
        // The run goes: its first download rests.
        ASSERT_TRUE(AwaitLog("*ADD* REQUIRED NOW", 60));
        KeysToTheFocus({key});
        ASSERT_TRUE(FinishRun(runs, [&] { server.ReleaseHeld(); }));
        ++runs;
        const std::string log = Log();
        EXPECT_EQ(Count(log, "Processing Aborted!"), runs) << log;
        ASSERT_TRUE(Runs()) << Missed("the window still open after Stop").message();
        std::size_t copied = 0;
        for (const auto& e : fs::directory_iterator(drives.OnC("copy"))) copied += e.is_regular_file() ? 1 : 0;
        EXPECT_LT(copied, 20u);
    }
    EndWithTheEndButton(4);  // the last run was stopped
}

// Alt and the underlined letter: check boxes, buttons and the boxes'
// buttons.
TEST_F(Desktop, TheUnderlinedLettersReachTheControls) {
    fs::create_directories(drives.OnC("orig"));
    fs::create_directories(drives.OnC("copy"));
    ASSERT_NO_FATAL_FAILURE(Start(kFolders, Environment(noPrograms)));
    for (const auto& [key, id] : std::vector<std::pair<std::string, int>>{
             {"alt+d", IDC_SUBDIRECTORIES}, {"alt+g", IDC_IGNORE_ALL}, {"alt+z", IDC_DATE_TIME_SIZE}}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(AwaitTicked(id, false));
        x.Key(main, {key});
        ASSERT_TRUE(AwaitTicked(id));
    }
    // Held down, Alt shows the letters underlined.
    const std::string plain = x.Picture(main);
    x.Xdotool({"windowfocus", "--sync", main});
    x.Xdotool({"keydown", "alt"});
    const AssertionResult underlined =
        AwaitShown("the letters underlined while Alt is held", [&](const guitest::Pixels&) {
            return x.Picture(main) != plain;
        });
    EXPECT_TRUE(x.Screenshot(main, kArtefacts + "/desktop-mnemonics.png"));
    x.Xdotool({"keyup", "alt"});
    ASSERT_TRUE(underlined);

    // Save CFG by its letter; its question answered No by N.
    x.Key(main, {"alt+v"});
    AssertionResult missed = AssertionSuccess();
    const std::string question = AwaitBox(missed, "the question of Save CFG");
    ASSERT_FALSE(question.empty()) << missed.message();
    x.Key(question, {"alt+n"});
    const std::string saveAs = x.AwaitWindow("^Save As$");
    ASSERT_FALSE(saveAs.empty()) << Missed("the Save As dialog after No").message();
    EXPECT_TRUE(Contains(Log(), "*SAVE CFG* INITIATED...")) << Log();
    ASSERT_FALSE(x.AwaitDrawn(saveAs).empty()) << Missed("the Save As dialog drawn").message();
    for (int attempt = 0; attempt < 5 && !x.AwaitGone(saveAs, attempt == 0 ? 0 : 6); ++attempt)
        x.Key(saveAs, {"Escape"});
    ASSERT_TRUE(x.AwaitGone(saveAs)) << Missed("the Save As dialog gone after Escape").message();
    ASSERT_TRUE(AnswerBox());  // cancelled by the user
    EndWithTheEndButton();
}

// Where no editor and no opener can show a file, Last Log and the batch
// file that Save CFG offers to show say where the file is, in a box.
TEST_F(Desktop, AFileThatNoEditorCanShowIsNamedInABox) {
    fs::create_directories(drives.OnC("orig"));
    fs::create_directories(drives.OnC("copy"));
    ASSERT_NO_FATAL_FAILURE(Start(kFolders, Environment(noPrograms)));
    ASSERT_TRUE(AwaitLog("NO EDITOR FOUND FOR bearlita.exe - THE FILE IS AT: "));
    const std::size_t before = Count(Log(), "NO EDITOR FOUND FOR");
    Click(IDC_LAST_LOG);
    ASSERT_TRUE(AnswerBox("desktop-last-log-no-editor.png"));
    EXPECT_EQ(Count(Log(), "NO EDITOR FOUND FOR"), before + 1) << Log();

    const std::string saved = drives.OnC("saved.cmd");
    Click(IDC_SAVE_CFG);
    AssertionResult missed = AssertionSuccess();
    const std::string question = AwaitBox(missed, "the question of Save CFG");
    ASSERT_FALSE(question.empty()) << missed.message();
    x.Key(question, {"Tab", "Return"});  // No: no help pages in the file
    const std::string saveAs = x.AwaitWindow("^Save As$");
    ASSERT_FALSE(saveAs.empty()) << Missed("the Save As dialog").message();
    ASSERT_FALSE(x.AwaitDrawn(saveAs).empty()) << Missed("the Save As dialog drawn").message();
    x.Key(saveAs, {"ctrl+a"});
    x.Type(saved);
    // Enter may first take a completion that the chooser offers meanwhile:
    // it is given again while the same chooser stays.
    for (int attempt = 0; attempt < 5 && !x.AwaitGone(saveAs, attempt == 0 ? 0 : 6); ++attempt)
        x.Key(saveAs, {"Return"});
    ASSERT_TRUE(x.AwaitGone(saveAs)) << Missed("the Save As dialog gone after Enter").message();
    ASSERT_TRUE(AnswerBox());  // Yes: inspect/edit the batch file
    ASSERT_TRUE(AnswerBox("desktop-save-cfg-no-editor.png"));
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_TRUE(Contains(Log(), "NO EDITOR FOUND FOR bearlita.exe - THE FILE IS AT: " + saved)) << Log();
    EndWithTheEndButton();
}

// A status line too long for the window loses its middle: its end, the item
// in hand, stays in view. Two paths that differ only at their ends show two
// different lines.
TEST_F(Desktop, ALongStatusLineKeepsItsEnd) {
    fs::create_directories(drives.OnC("copy"));
    ASSERT_NO_FATAL_FAILURE(Start({"/copy=", "C:\\copy", "/mode=", "folder", "/add", "/log_path=", "C:\\Logs"},
                                  Environment(noPrograms)));
    const std::string head = "C:\\" + std::string(90, 'a') + "\\" + std::string(90, 'b') + "\\";
    // The status area's first line (the template's status text at 7,262,
    // 599 dialog units wide).
    const plat::ControlRect r{7, 262, 599, 9};
    std::vector<std::string> rows;
    for (const char* tail : {"first.txt", "other.txt"}) {
        SCOPED_TRACE(tail);
        ASSERT_TRUE(FocusIn(IDC_ORIGINAL));
        x.Key(main, {"ctrl+a", "BackSpace"});
        x.Type(head + tail);
        const std::size_t runs = RunsEnded();
        Click(IDC_START);
        ASSERT_TRUE(FinishRun(runs));
        ASSERT_TRUE(AwaitLog(std::string("FOLDER NOT FOUND: ") + head + tail));
        const guitest::Pixels p(x.Picture(main));
        std::string row;
        for (int py = Py(r.y); py < Py(r.y + r.height); ++py)
            for (int px = Px(r.x); px < Px(r.x + r.width); ++px) row += std::to_string(p.At(px, py)) + ",";
        rows.push_back(row);
        x.Screenshot(main, kArtefacts + "/desktop-long-status-" + std::string(tail, 5) + ".png");
    }
    EXPECT_TRUE(rows[0] != rows[1]) << "both lines show the same: their ends are cut off";
    EndWithTheEndButton(3);  // the last run found no ORIGINAL
}

// Under a dark theme the logo's name stands out from the window's dark
// background.
TEST_F(Desktop, TheLogoCanBeReadUnderADarkTheme) {
    ASSERT_NO_FATAL_FAILURE(Start({"/log_path=", "C:\\Logs"}, Environment(noPrograms, {"GTK_THEME=Adwaita:dark"})));
    EXPECT_TRUE(x.Screenshot(main, kArtefacts + "/desktop-dark-theme.png"));
    const guitest::Pixels p(x.Picture(main));
    const auto& r = Spec(IDC_LOGO).rect;
    auto luminance = [](long rgb) {
        auto channel = [](long v) {
            const double c = static_cast<double>(v) / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel((rgb >> 16) & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) + 0.0722 * channel(rgb & 0xFF);
    };
    // The background: the colour that most of the logo's area shows.
    std::map<long, int> counts;
    for (int py = Py(r.y); py < Py(r.y + r.height); ++py)
        for (int px = Px(r.x); px < Px(r.x + r.width); ++px) ++counts[p.At(px, py)];
    const long background =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    ASSERT_LT(luminance(background), 0.2) << "the theme is not dark: background " << std::hex << background;
    // The strongest contrast of the name's blue and the line's green with it.
    double blue = 1, green = 1;
    for (int py = Py(r.y); py < Py(r.y + r.height); ++py)
        for (int px = Px(r.x + r.width / 3); px < Px(r.x + r.width); ++px) {
            const long c = p.At(px, py);
            const long red = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            const double ratio = (std::max(luminance(c), luminance(background)) + 0.05) /
                                 (std::min(luminance(c), luminance(background)) + 0.05);
            if (b > red + 40 && b > g) blue = std::max(blue, ratio);
            if (g > red + 40 && g > b) green = std::max(green, ratio);
        }
    EXPECT_GT(blue, 3.0) << "the name's contrast with the background";
    EXPECT_GT(green, 3.0) << "the line's contrast with the background";
    EndWithTheEndButton();
}
