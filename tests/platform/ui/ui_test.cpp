/*
 * Tests the user-interface service: how the default back-end is picked from environment variables,
 * how Ui, SetUi and SetGuiFactory create and swap it, how the scripted back-end answers boxes and
 * dialogs from rules and queues, and how the console back-end reads answers typed through
 * ConsoleRig. The console tests mark the calling thread as the user-interface thread and post
 * messages to ActionWindow handlers. This shows that a waiting question keeps delivering messages,
 * and that questions from workers, handlers and the user-interface thread get the console one at a
 * time, in a fixed order. EnvScope puts back every environment variable a test changes.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/ui/messages.h"
#include "platform/ui/ui.h"
#include "support/test_support.h"

using namespace plat;
using thtest::ConsoleRig;

namespace {

// Sets environment variables for one test and puts them back afterwards.
class EnvScope {
public:
    // Only the first Set of a name saves the old value, so the destructor brings back what was
    // there before the scope, however often the name is set; a null value unsets the variable.
    void Set(const char* name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            // nullopt marks a variable that was absent, so restoring unsets it instead of setting
            // it to an empty string.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~EnvScope() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    // Name to value before the first Set; nullopt means the variable was unset.
    std::map<std::string, std::optional<std::string>> saved_;
};

// A window whose handler runs the given action for each message.
struct ActionWindow {
    std::function<void(unsigned)> action;
    // Initialised after action, in declaration order; the handler reads action on every message,
    // so an action assigned later still takes effect, and with none the message is ignored.
    WindowHandle window = CreateMessageWindow([this](unsigned msg, std::uintptr_t, std::intptr_t) -> std::intptr_t {
        if (action) action(msg);
        return 0;
    });
    ~ActionWindow() { DestroyMessageWindow(window); }
};

// Differs from ScriptedUi only in its name, so the test can tell a back-end built by the
// registered factory from a scripted one.
class FakeGui : public ScriptedUi {
public:
    std::string Name() const override { return "fakegui"; }
};

std::unique_ptr<UiBackend> MakeFakeGui() { return std::make_unique<FakeGui>(); }

}  // namespace

TEST(UiService, DefaultNameFollowsTheEnvironment) {
    EnvScope env;
    // A known TARVENHOLM_UI wins and is matched without regard to case. When it is unknown or
    // unset, a non-empty DISPLAY or WAYLAND_DISPLAY gives gui, and empty strings count as unset
    // (fourth row).
    struct Case { const char* ui; const char* display; const char* wayland; const char* name; } cases[] = {
        {nullptr, nullptr, nullptr, "console"},
        {nullptr, ":0", nullptr, "gui"},
        {nullptr, nullptr, "wayland-0", "gui"},
        {nullptr, "", "", "console"},
        {"console", ":0", nullptr, "console"},
        {"gui", nullptr, nullptr, "gui"},
        {"scripted", ":0", nullptr, "scripted"},
        {"Console", nullptr, nullptr, "console"},
        {"nonsense", nullptr, nullptr, "console"},
        {"nonsense", ":0", nullptr, "gui"},
    };
    // All three variables are set in every row, and null unsets, so nothing leaks from the row
    // before.
    for (const auto& c : cases) {
        env.Set("TARVENHOLM_UI", c.ui);
        env.Set("DISPLAY", c.display);
        env.Set("WAYLAND_DISPLAY", c.wayland);
        EXPECT_EQ(DefaultUiName(), c.name) << (c.ui ? c.ui : "-") << " " << (c.display ? c.display : "-");
    }
}

TEST(UiService, BackEndIsCreatedAtFirstUse) {
    EnvScope env;
    env.Set("TARVENHOLM_UI", "scripted");
    EXPECT_EQ(Ui().Name(), "scripted");

    env.Set("TARVENHOLM_UI", "gui");
    SetGuiFactory(nullptr);
    // SetUi(nullptr) drops the back-end so the next Ui() builds one again; gui is asked for but no
    // factory is registered, so console is built.
    SetUi(nullptr);
    EXPECT_EQ(Ui().Name(), "console");  // no window code registered

    SetGuiFactory(&MakeFakeGui);
    SetUi(nullptr);
    EXPECT_EQ(Ui().Name(), "fakegui");

    // SetUi hands back the previous back-end, which the caller now owns.
    auto old = SetUi(std::make_unique<ScriptedUi>());
    EXPECT_EQ(old->Name(), "fakegui");
    EXPECT_EQ(Ui().Name(), "scripted");
}

// A rule whose text is contained in the message comes first, then the front of the answer queue,
// then the default answer, then the first button.
TEST(ScriptedUi, AnswersFromRulesThenQueueThenDefault) {
    ScriptedUi& ui = UseScriptedUi();
    EXPECT_EQ(&Ui(), &ui);
    ui.AnswerWhenContains("disk", IDIGNORE);
    ui.PushAnswer(IDNO);
    ui.PushAnswer(IDRETRY);

    // A rule answers without taking from the queue, so IDNO is still next.
    EXPECT_EQ(MessageBox("disk full", MbButtons::AbortRetryIgnore), IDIGNORE);  // rule, queue untouched
    EXPECT_EQ(MessageBox("first", MbButtons::YesNo), IDNO);
    EXPECT_EQ(MessageBox("second", MbButtons::AbortRetryIgnore, "Own caption"), IDRETRY);
    // The rule's IDIGNORE comes back even for a YesNo box: rules are not checked against the
    // buttons shown.
    EXPECT_EQ(MessageBox("disk again", MbButtons::YesNo), IDIGNORE);  // a rule answers every match

    // The queue is empty: the first button.
    EXPECT_EQ(MessageBox("a", MbButtons::Ok), IDOK);
    EXPECT_EQ(MessageBox("b", MbButtons::OkCancel), IDOK);
    EXPECT_EQ(MessageBox("c", MbButtons::YesNo), IDYES);
    EXPECT_EQ(MessageBox("d", MbButtons::AbortRetryIgnore), IDABORT);
    ui.SetDefaultAnswer(IDCANCEL);
    EXPECT_EQ(MessageBox("e", MbButtons::OkCancel), IDCANCEL);
    // A default of 0 means none, so the first button answers again.
    ui.SetDefaultAnswer(0);
    EXPECT_EQ(MessageBox("f", MbButtons::OkCancel), IDOK);

    // Every call above is recorded: ten boxes, each with text, caption ("Tarvenholm" when none is
    // given), buttons and answer.
    auto boxes = ui.Boxes();
    ASSERT_EQ(boxes.size(), 10u);
    EXPECT_EQ(boxes[0].text, "disk full");
    EXPECT_EQ(boxes[0].caption, "Tarvenholm");
    EXPECT_EQ(boxes[0].answer, IDIGNORE);
    EXPECT_EQ(boxes[2].caption, "Own caption");
    EXPECT_EQ(boxes[2].buttons, MbButtons::AbortRetryIgnore);
    ui.ClearRecord();
    EXPECT_TRUE(ui.Boxes().empty());
}

// FileDialog and ChooseFolder take from one queue of paths: the third path goes to ChooseFolder
// after two file dialogs. A queued nullopt acts as a cancel, and an empty queue also gives
// nullopt. FileRequests records only the three file dialogs.
TEST(ScriptedUi, PathsForDialogsAndFolderChoosers) {
    ScriptedUi& ui = UseScriptedUi();
    ui.PushPath("C:\\a.cmd");
    ui.PushPath(std::nullopt);
    ui.PushPath("C:\\folder");
    FileDialogRequest req;
    req.save = true;
    req.title = "Save CFG";
    EXPECT_EQ(ui.FileDialog(req).value_or("-"), "C:\\a.cmd");
    EXPECT_FALSE(ui.FileDialog(req).has_value());  // a cancel in the script
    EXPECT_EQ(ui.ChooseFolder("Pick").value_or("-"), "C:\\folder");
    EXPECT_FALSE(ui.ChooseFolder("Pick").has_value());  // script used up
    EXPECT_FALSE(ui.FileDialog(req).has_value());
    auto reqs = ui.FileRequests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_TRUE(reqs[0].save);
    EXPECT_EQ(reqs[0].title, "Save CFG");
}

// Each of the 400 queued answers is taken exactly once across four threads, and every box is
// recorded.
TEST(ScriptedUi, AnswersBoxesFromManyThreads) {
    ScriptedUi& ui = UseScriptedUi();
    for (int i = 0; i < 400; ++i) ui.PushAnswer(IDNO);
    std::vector<std::thread> threads;
    std::atomic<int> noes{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                if (MessageBox("q", MbButtons::YesNo) == IDNO) ++noes;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(noes.load(), 400);
    EXPECT_EQ(ui.Boxes().size(), 400u);
}

// An Ok box prints a caption header, the text with CRLF turned into LF, and the button line, but
// no Answer prompt, and returns IDOK without reading input.
TEST(ConsoleUi, OkBoxIsPrintedAndDoesNotWait) {
    ConsoleRig rig;
    EXPECT_EQ(rig.ui->MessageBox("Line one\r\nLine two", MbButtons::Ok, "My Caption"), IDOK);
    std::string out = rig.Output();
    EXPECT_NE(out.find("=== My Caption ="), std::string::npos) << out;
    EXPECT_NE(out.find("\nLine one\nLine two\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[O]K\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Answer"), std::string::npos) << out;

    // Nothing was read: the next question gets the first line typed.
    rig.Type("n\n");
    // This question gets the n, which shows the Ok box left the input unread.
    EXPECT_EQ(rig.ui->MessageBox("Go on?", MbButtons::YesNo, "Tarvenholm"), IDNO);
}

TEST(ConsoleUi, QuestionsReadTheirAnswer) {
    ConsoleRig rig;
    // askedAgain counts re-prompts. The first letter or the whole word is accepted in any case,
    // with blanks and CR trimmed; "abo", "yesno", an empty line and a button the box lacks are
    // rejected. Example: "y", "", "abo" each re-ask, and "a" gives IDABORT after 3.
    struct Case { MbButtons buttons; const char* typed; int answer; int askedAgain; } cases[] = {
        {MbButtons::YesNo, "y\n", IDYES, 0},
        {MbButtons::YesNo, "NO\n", IDNO, 0},
        {MbButtons::YesNo, "  Yes \r\n", IDYES, 0},
        {MbButtons::OkCancel, "c\n", IDCANCEL, 0},
        {MbButtons::OkCancel, "ok\n", IDOK, 0},
        {MbButtons::AbortRetryIgnore, "R\n", IDRETRY, 0},
        {MbButtons::AbortRetryIgnore, "ignore\n", IDIGNORE, 0},
        {MbButtons::AbortRetryIgnore, "y\n\nabo\na\n", IDABORT, 3},
        {MbButtons::YesNo, "maybe\nyesno\nn\n", IDNO, 2},
    };
    for (const auto& c : cases) {
        // The output builds up across cases, so only the difference counts.
        std::size_t before = rig.Count("Please answer");
        rig.Type(c.typed);
        EXPECT_EQ(rig.ui->MessageBox("Question?", c.buttons, "Tarvenholm"), c.answer) << c.typed;
        EXPECT_EQ(rig.Count("Please answer") - before, static_cast<std::size_t>(c.askedAgain)) << c.typed;
    }
    std::string out = rig.Output();
    EXPECT_NE(out.find("[A]bort  [R]etry  [I]gnore\n"), std::string::npos);
    EXPECT_NE(out.find("Answer [A]bort, [R]etry or [I]gnore: "), std::string::npos);
    EXPECT_NE(out.find("Answer [Y]es or [N]o: "), std::string::npos);
}

// The last line typed counts even without a line end. After that, each box takes its first button
// and notes "(no input: ...)", while line reads and both choosers return nullopt.
TEST(ConsoleUi, ClosedInputTakesTheFirstButton) {
    ConsoleRig rig;
    rig.Type("Ignore");  // a last line without its line end still counts
    rig.CloseInput();
    EXPECT_EQ(rig.ui->MessageBox("q", MbButtons::AbortRetryIgnore, "T"), IDIGNORE);
    EXPECT_EQ(rig.ui->MessageBox("q", MbButtons::AbortRetryIgnore, "T"), IDABORT);
    EXPECT_EQ(rig.ui->MessageBox("q", MbButtons::YesNo, "T"), IDYES);
    EXPECT_EQ(rig.ui->MessageBox("q", MbButtons::OkCancel, "T"), IDOK);
    EXPECT_FALSE(rig.ui->ReadCommandLine("> ").has_value());
    EXPECT_FALSE(rig.ui->FileDialog(FileDialogRequest{}).has_value());
    EXPECT_FALSE(rig.ui->ChooseFolder("Folder").has_value());
    EXPECT_NE(rig.Output().find("(no input: Abort)"), std::string::npos);
}

// A console box on the user-interface thread delivers posted messages while it waits for input.
TEST(ConsoleUi, UiThreadDeliversMessagesWhileItWaits) {
    MarkUiThread();
    ConsoleRig rig;
    ActionWindow w;
    w.action = [&](unsigned) { rig.Type("y\n"); };
    PostWindowMessage(w.window, WM_USER);
    // Only the posted message types the answer: without delivery this waits forever.
    EXPECT_EQ(rig.ui->MessageBox("Waiting?", MbButtons::YesNo, "T"), IDYES);
}

// The worker's open question holds the console. Message 1 finds the UI box not yet printed and
// answers the worker with n, then posts message 2, which types the y that answers the UI box.
TEST(ConsoleUi, WorkerAndUiQuestionsTakeTurns) {
    MarkUiThread();
    ConsoleRig rig;
    int workerAnswer = 0;
    std::thread worker([&] { workerAnswer = rig.ui->MessageBox("WORKER QUESTION", MbButtons::YesNo, "T"); });
    rig.AwaitOutput("WORKER QUESTION");

    // The user-interface thread asks while the worker's question is open. It
    // keeps delivering messages; its box waits until the worker has its answer.
    bool uiBoxEarly = true;
    ActionWindow w;
    w.action = [&](unsigned msg) {
        if (msg == 1) {
            uiBoxEarly = rig.Output().find("UI QUESTION") != std::string::npos;
            rig.Type("n\n");
            PostWindowMessage(w.window, 2);
        } else {
            rig.Type("y\n");
        }
    };
    PostWindowMessage(w.window, 1);
    int uiAnswer = rig.ui->MessageBox("UI QUESTION", MbButtons::YesNo, "T");
    worker.join();

    EXPECT_FALSE(uiBoxEarly);
    EXPECT_EQ(workerAnswer, IDNO);
    EXPECT_EQ(uiAnswer, IDYES);
    std::string out = rig.Output();
    std::size_t workerBox = out.find("WORKER QUESTION");
    // The prompt is searched from the worker's box onward; it must come before the UI box is
    // printed.
    std::size_t workerPrompt = out.find("Answer [Y]es or [N]o: ", workerBox);
    std::size_t uiBox = out.find("UI QUESTION");
    EXPECT_LT(workerPrompt, uiBox) << out;
}

// A handler asks while the outer box still waits for the worker: n answers the worker, then y the
// handler, and only then is OUTER printed and answered by r.
TEST(ConsoleUi, QuestionFromAHandlerWhileTheUiQuestionWaitsItsTurn) {
    MarkUiThread();
    ConsoleRig rig;
    int workerAnswer = 0, handlerAnswer = 0;
    std::thread worker([&] { workerAnswer = rig.ui->MessageBox("WORKER", MbButtons::YesNo, "T"); });
    rig.AwaitOutput("WORKER");
    ActionWindow w;
    w.action = [&](unsigned) {
        // The outer question below still waits for the worker's turn to end.
        rig.Type("n\ny\n");
        handlerAnswer = rig.ui->MessageBox("HANDLER", MbButtons::YesNo, "T");
        rig.Type("r\n");
    };
    PostWindowMessage(w.window, WM_USER);
    EXPECT_EQ(rig.ui->MessageBox("OUTER", MbButtons::AbortRetryIgnore, "T"), IDRETRY);
    worker.join();
    EXPECT_EQ(workerAnswer, IDNO);
    EXPECT_EQ(handlerAnswer, IDYES);
    std::string out = rig.Output();
    EXPECT_LT(out.find("WORKER"), out.find("HANDLER")) << out;
    EXPECT_LT(out.find("HANDLER"), out.find("OUTER")) << out;
}

// Here the outer box is printed first, and a handler then asks a nested question. The nested one
// takes input first, and the outer box is printed a second time.
TEST(ConsoleUi, QuestionFromAHandlerGoesFirst) {
    MarkUiThread();
    ConsoleRig rig;
    int nestedAnswer = 0;
    ActionWindow w;
    w.action = [&](unsigned) {
        rig.Type("r\n");
        nestedAnswer = rig.ui->MessageBox("NESTED", MbButtons::AbortRetryIgnore, "T");
        rig.Type("n\n");
    };
    PostWindowMessage(w.window, WM_USER);
    EXPECT_EQ(rig.ui->MessageBox("OUTER", MbButtons::YesNo, "T"), IDNO);
    EXPECT_EQ(nestedAnswer, IDRETRY);
    // The outer question is shown again once the nested one is answered.
    std::string out = rig.Output();
    // rfind finds the repeated OUTER, which must come after NESTED.
    EXPECT_LT(out.find("NESTED"), out.rfind("OUTER")) << out;
    EXPECT_EQ(rig.Count("OUTER"), 2u);
}

TEST(ConsoleUi, CommandLinesAndAWorkerQuestionMeanwhile) {
    MarkUiThread();
    ConsoleRig rig;
    rig.Type("first\r\nsecond\n");
    // Lines come back without their CR or LF.
    EXPECT_EQ(rig.ui->ReadCommandLine("> ").value_or("-"), "first");
    EXPECT_EQ(rig.ui->ReadCommandLine("> ").value_or("-"), "second");

    // While the dialog waits for a command line, a worker's question takes
    // the next line; the command line gets the one after.
    int workerAnswer = 0;
    std::thread worker;
    ActionWindow w;
    w.action = [&](unsigned) {
        // The thread is stored outside the handler so it can be joined once the command line
        // returns.
        worker = std::thread([&] { workerAnswer = rig.ui->MessageBox("WORKER", MbButtons::AbortRetryIgnore, "T"); });
        // Waiting until the worker's box is printed makes the a reach the worker rather than the
        // command line.
        rig.AwaitOutput("WORKER");
        rig.Type("a\ncommand\n");
    };
    PostWindowMessage(w.window, WM_USER);
    EXPECT_EQ(rig.ui->ReadCommandLine("cmd> ").value_or("-"), "command");
    worker.join();
    EXPECT_EQ(workerAnswer, IDABORT);
    std::string out = rig.Output();
    EXPECT_LT(out.find("WORKER"), out.rfind("cmd> ")) << out;  // the prompt comes back

    // An OK box meanwhile repeats the prompt that waits.
    ActionWindow ok;
    ok.action = [&](unsigned) {
        rig.ui->MessageBox("NOTICE", MbButtons::Ok, "T");
        rig.Type("last\n");
    };
    PostWindowMessage(ok.window, WM_USER);
    EXPECT_EQ(rig.ui->ReadCommandLine("again> ").value_or("-"), "last");
    out = rig.Output();
    // After the Ok box's closing line of equals signs, the waiting prompt is printed again.
    EXPECT_NE(out.find("=\nagain> "), std::string::npos) << out;
}

// Host paths under TempDrives map back to "C:\..." form with backslashes. The filter is shown as
// its descriptions joined by "; ", and an empty line cancels.
TEST(ConsoleUi, FileDialogAndFolderChooser) {
    thtest::TempDrives drives;
    thtest::WriteFile(drives.OnC("exists.cmd"), "x");
    ConsoleRig rig;
    FileDialogRequest req;
    req.save = true;
    req.title = "Save Configuration";
    req.filter = "Batch Files (*.cmd)|*.cmd|All Files (*.*)|*.*";
    req.defaultExtension = "cmd";
    req.overwritePrompt = true;

    rig.Type("C:\\new\n");
    // No extension was typed, so the default one is added.
    EXPECT_EQ(rig.ui->FileDialog(req).value_or("-"), "C:\\new.cmd");
    std::string out = rig.Output();
    EXPECT_NE(out.find("Save Configuration"), std::string::npos);
    EXPECT_NE(out.find("Batch Files (*.cmd); All Files (*.*)"), std::string::npos);

    rig.Type(drives.OnC("sub/a.txt") + "\n");
    EXPECT_EQ(rig.ui->FileDialog(req).value_or("-"), "C:\\sub\\a.txt");

    // An existing file is replaced only when the user agrees.
    rig.Type("C:\\exists\nmaybe\nn\nC:\\exists.cmd\ny\n");
    // "C:\exists" becomes C:\exists.cmd, which exists (1st "already exists"). "maybe" asks again
    // (2nd), and "n" refuses. The same file typed again asks a 3rd time, and "y" accepts it.
    EXPECT_EQ(rig.ui->FileDialog(req).value_or("-"), "C:\\exists.cmd");
    EXPECT_EQ(rig.Count("already exists"), 3u);

    rig.Type("\n");
    EXPECT_FALSE(rig.ui->FileDialog(req).has_value());

    rig.Type(drives.C() + "/logs\nD:\\x\n");
    // With mayCreate, a folder that does not exist is still taken.
    EXPECT_EQ(rig.ui->ChooseFolder("Log folder", true).value_or("-"), "C:\\logs");
    EXPECT_EQ(rig.ui->ChooseFolder("Log folder", true).value_or("-"), "D:\\x");
    EXPECT_NE(rig.Output().find("Log folder"), std::string::npos);

    // Without mayCreate only an existing folder is taken; an Open dialog
    // that must find its file asks again for one that is missing.
    thtest::WriteFile(drives.OnC("there/f.txt"), "f");
    rig.Type("C:\\missing\nC:\\there\\f.txt\nC:\\there\n");
    // C:\missing is absent and f.txt is a file, so two re-asks come before C:\there is taken.
    EXPECT_EQ(rig.ui->ChooseFolder("ORIGINAL folder").value_or("-"), "C:\\there");
    EXPECT_EQ(rig.Count("Please choose an existing folder."), 2u);
    FileDialogRequest open;
    rig.Type("C:\\there\\gone.txt\nC:\\there\nC:\\there\\f.txt\n");
    // A default request must find its file: a missing file and a folder are both refused.
    EXPECT_EQ(rig.ui->FileDialog(open).value_or("-"), "C:\\there\\f.txt");
    EXPECT_EQ(rig.Count("Please choose an existing file."), 2u);
    open.mustExist = false;
    rig.Type("C:\\there\\new.txt\n");
    // With mustExist false, a missing file is accepted.
    EXPECT_EQ(rig.ui->FileDialog(open).value_or("-"), "C:\\there\\new.txt");
}
