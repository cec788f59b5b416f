#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/os/drives.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui.h"
#include "support/test_support.h"

using namespace plat;

namespace {

// A small dialog that records what reaches it.
class Probe : public Dialog {
public:
    Probe() : Dialog("Probe") {
        auto add = [this](int id, ControlKind kind, std::string caption, int group = 0, bool tab = true) {
            ControlSpec s;
            s.id = id;
            s.kind = kind;
            s.caption = std::move(caption);
            s.radioGroup = group;
            s.tabStop = tab;
            Controls().Add(s);
        };
        add(0, ControlKind::Label, "Path", 0, false);
        add(10, ControlKind::Edit, "");
        add(20, ControlKind::Edit, "");
        add(60, ControlKind::Edit, "");
        add(90, ControlKind::CheckBox, "Add");
        add(1000, ControlKind::RadioButton, "Folder", 1);
        add(1010, ControlKind::RadioButton, "File", 1);
        add(1030, ControlKind::RadioButton, "Folder", 2);
        add(1, ControlKind::DefaultButton, "Go");
        add(250, ControlKind::PushButton, "End");
    }
    std::vector<std::string> events;
    std::string path;
    std::string other;
    int number = 0;
    int add = 0;

protected:
    void DoDataExchange(DataExchange& dx) override {
        dx.PathText(10, path);
        dx.Int(60, number);
        dx.Check(90, add);
        dx.Text(20, other);
    }
    void OnCommand(int id, int code) override {
        events.push_back(std::to_string(id) + (code == BN_CLICKED ? " clicked" : code == EN_SETFOCUS ? " focus" : " blur"));
        if (id == 250 && code == BN_CLICKED) EndDialog(250);
    }
    std::intptr_t OnWindowMessage(unsigned msg, std::uintptr_t w, std::intptr_t) override {
        events.push_back("message " + std::to_string(msg - WM_USER) + " " + std::to_string(w));
        if (w == 99) EndDialog(99);
        return 0;
    }
    void OnInputClosed() override {
        events.push_back("input closed");
        Dialog::OnInputClosed();
    }
};

}  // namespace

TEST(Controls, ClicksFocusAndRadioGroups) {
    UseScriptedUi();
    Probe d;
    d.Create();
    // The first control with a tab stop takes the focus, with its notification.
    EXPECT_EQ(d.Controls().Focus(), 10);
    EXPECT_EQ(d.events, (std::vector<std::string>{"10 focus"}));

    d.events.clear();
    EXPECT_TRUE(d.UserClick(90));
    EXPECT_EQ(d.Controls().Check(90), 1);
    EXPECT_EQ(d.events, (std::vector<std::string>{"10 blur", "90 clicked"}));  // focus moves first

    d.UserClick(1000);
    d.UserClick(1030);
    d.UserClick(1010);  // clears 1000 only: 1030 is in another group
    EXPECT_EQ(d.Controls().Check(1000), 0);
    EXPECT_EQ(d.Controls().Check(1010), 1);
    EXPECT_EQ(d.Controls().Check(1030), 1);
    d.Controls().CheckRadioButton(1000, 1030, 1000);  // the range decides, not the group
    EXPECT_EQ(d.Controls().Check(1000) + d.Controls().Check(1010) + d.Controls().Check(1030), 1);

    // Disabled or hidden controls take no clicks; Enter presses only an enabled default button.
    d.events.clear();
    d.Controls().Enable(90, false);
    d.Controls().Show(250, false);
    EXPECT_FALSE(d.UserClick(90));
    EXPECT_FALSE(d.UserClick(250));
    EXPECT_FALSE(d.UserClick(12345));
    d.Controls().Enable(1, false);
    d.UserPressEnter();
    EXPECT_TRUE(d.events.empty());
    d.Controls().Enable(1, true);
    d.UserPressEnter();
    EXPECT_EQ(d.events.back(), "1 clicked");
}

TEST(Controls, DataExchangeBothWaysAndAFailedInteger) {
    thtest::TempDrives drives;
    ScriptedUi& ui = UseScriptedUi();
    Probe d;
    d.path = "C:\\x";
    d.number = 7;
    d.add = 1;
    d.other = "o";
    ASSERT_TRUE(d.UpdateData(false));
    EXPECT_EQ(d.Controls().Text(10), "C:\\x");
    EXPECT_EQ(d.Controls().Text(60), "7");
    EXPECT_EQ(d.Controls().Check(90), 1);

    // A Linux path typed into a path field is read as Windows text.
    d.UserType(10, drives.OnC("data/in"));
    d.UserType(60, " -42 ");
    ASSERT_TRUE(d.UpdateData(true));
    EXPECT_EQ(d.path, "C:\\data\\in");
    EXPECT_EQ(d.number, -42);

    // Not an integer: the box, the focus on the field, and the fields after
    // it are not read.
    for (const char* bad : {"12abc", "", "99999999999"}) {
        d.Controls().SetText(60, bad);
        d.Controls().SetCheck(90, 0);
        d.Controls().SetText(20, "changed");
        ui.ClearRecord();
        EXPECT_FALSE(d.UpdateData(true)) << bad;
        EXPECT_EQ(d.number, -42);
        EXPECT_EQ(d.add, 1);
        EXPECT_EQ(d.other, "o");
        ASSERT_EQ(ui.Boxes().size(), 1u);
        EXPECT_EQ(ui.Boxes()[0].text, "Enter an integer.");
        EXPECT_EQ(d.Controls().Focus(), 60);
    }
}

TEST(Controls, ConsoleDialogCarriesOutTypedCommands) {
    MarkUiThread();
    thtest::TempDrives drives;
    thtest::ConsoleRig rig;
    Probe d;
    d.Create();
    rig.Type("set 10 C:\\data\ncheck 90\ncheck Add\nclick folder\nclick 1010\nuncheck 1010\nclick nothing\nfrobnicate\n"
             "show\nclick End\n");
    RunConsoleDialog(d, *rig.ui);
    EXPECT_TRUE(d.Ended());
    EXPECT_EQ(d.Result(), 250);
    EXPECT_EQ(d.Controls().Text(10), "C:\\data");
    EXPECT_EQ(d.Controls().Check(90), 1);  // "check Add" found it checked and did not click again
    EXPECT_EQ(d.Controls().Check(1010), 1);
    EXPECT_EQ(d.events, (std::vector<std::string>{"10 focus", "10 blur", "90 clicked", "1010 clicked", "250 clicked"}));
    const std::string out = rig.Output();
    EXPECT_NE(out.find("is checked already"), std::string::npos) << out;
    EXPECT_NE(out.find("\"folder\" names several controls: 1000 1030"), std::string::npos) << out;
    EXPECT_NE(out.find("is not a check box"), std::string::npos) << out;
    EXPECT_NE(out.find("no control called \"nothing\""), std::string::npos) << out;
    EXPECT_NE(out.find("Unknown command \"frobnicate\""), std::string::npos) << out;
    // After a command the controls that changed are printed; show prints them all.
    EXPECT_NE(out.find("    90  [x] Add\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  1030  ( ) Folder\n"), std::string::npos) << out;
    EXPECT_NE(out.find("     1  <<Go>>\n"), std::string::npos) << out;
}

// A login written into an FTP location never reaches the console; the
// field keeps what was typed.
TEST(Controls, ConsoleDialogHidesALoginWrittenIntoALocation) {
    MarkUiThread();
    thtest::TempDrives drives;
    thtest::ConsoleRig rig;
    Probe d;
    d.Create();
    rig.Type("set 20 ftp://bob-user:pw-secret@host/dir\nshow\nclick End\n");
    RunConsoleDialog(d, *rig.ui);
    EXPECT_EQ(d.Controls().Text(20), "ftp://bob-user:pw-secret@host/dir");
    const std::string out = rig.Output();
    EXPECT_NE(out.find("    20  : ftp://*****@host/dir\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("bob-user"), std::string::npos) << out;
    EXPECT_EQ(out.find("pw-secret"), std::string::npos) << out;

    const std::pair<const char*, const char*> cases[] = {
        {"FTP://u:p@host:21/a", "FTP://*****@host:21/a"},
        {"ftp:\\\\u:p@host\\a", "ftp:\\\\*****@host\\a"},
        {"ftp://u:p@w@host", "ftp://*****@host"},
        {"ftp://host/a@b", "ftp://host/a@b"},
        {"C:\\mail@home", "C:\\mail@home"},
    };
    for (const auto& [typed, shown] : cases) EXPECT_EQ(WithoutLogin(typed), shown) << typed;
}

namespace {

// A box with a switch and OK, opened over the Probe by its About entry.
class AboutProbe : public Dialog {
public:
    AboutProbe() : Dialog("About Probe") {
        ControlSpec check;
        check.id = 2010;
        check.kind = ControlKind::CheckBox;
        check.caption = "Display Help Messages";
        Controls().Add(check);
        ControlSpec ok;
        ok.id = 1;
        ok.kind = ControlKind::DefaultButton;
        ok.caption = "OK";
        Controls().Add(ok);
    }

protected:
    void OnCommand(int id, int code) override {
        if (id == 1 && code == BN_CLICKED) EndDialog(1);
    }
};

class ProbeWithAbout : public Probe {
public:
    explicit ProbeWithAbout(ConsoleUi& console) : console_(console) { SystemMenu().push_back({16, "&About Probe..."}); }
    int aboutResult = 0;

protected:
    void OnSysCommand(int) override {
        AboutProbe about;
        about.Create();
        RunConsoleDialog(about, console_);
        aboutResult = about.Result();
    }
    void OnCommand(int id, int code) override {
        // A button whose handler the platform notes something about.
        if (id == 1 && code == BN_CLICKED) PostNotice("NOTE: NO EDITOR FOUND FOR x.exe - THE FILE IS AT: /logs/a.thl");
        Probe::OnCommand(id, code);
    }

private:
    ConsoleUi& console_;
};

}  // namespace

// A box opened over the dialog takes the commands until it closes: its
// prompt names it, and it says that it is open and how it closes, also when
// a command of the dialog below is typed.
TEST(Controls, ConsoleDialogOpenedOverAnotherSaysHowItCloses) {
    MarkUiThread();
    thtest::TempDrives drives;
    thtest::ConsoleRig rig;
    ProbeWithAbout d(*rig.ui);
    d.Create();
    rig.Type("about\nclick End\nfrobnicate\ncheck 2010\nclick OK\nclick End\n");
    RunConsoleDialog(d, *rig.ui);
    EXPECT_EQ(d.Result(), 250);
    EXPECT_EQ(d.aboutResult, 1);
    const std::string out = rig.Output();
    const std::string note = "About Probe is open over Probe: type click OK to close it (quit closes it too).\n";
    EXPECT_NE(out.find("     1  <<OK>>\n" + std::string(64, '=') + "\n" + note + "Type help for the commands.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("about probe> There is no control called \"End\". Type show to see them.\n" + note),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("about probe> Unknown command \"frobnicate\". Type help for the commands.\n" + note),
              std::string::npos)
        << out;
    EXPECT_EQ(rig.Count(note), 3u) << out;
    // Closed, the dialog below takes the commands again at its own prompt.
    EXPECT_NE(out.find("about probe> tarvenholm> "), std::string::npos) << out;
    EXPECT_EQ(d.events.back(), "250 clicked");
}

// What the platform notes about the user's own command (where a file is
// that no editor could show) is printed with the command's answer.
TEST(Controls, ConsoleDialogPrintsTheNoticesOfACommand) {
    MarkUiThread();
    thtest::TempDrives drives;
    std::vector<std::string> logged;
    SetNoticeHook([&logged](const std::string& text) { logged.push_back(text); });
    thtest::ConsoleRig rig;
    ProbeWithAbout d(*rig.ui);
    d.Create();
    rig.Type("click Go\nclick End\n");
    RunConsoleDialog(d, *rig.ui);
    SetNoticeHook(nullptr);
    const std::string line = "NOTE: NO EDITOR FOUND FOR x.exe - THE FILE IS AT: /logs/a.thl";
    EXPECT_NE(rig.Output().find("tarvenholm> " + line + "\n"), std::string::npos) << rig.Output();
    EXPECT_EQ(rig.Count(line), 1u);
    EXPECT_EQ(logged, std::vector<std::string>{line});  // and logged as before
}

TEST(Controls, ConsoleDialogEndsByMessageOrClosedInput) {
    MarkUiThread();
    {
        // A posted message that ends the dialog ends the wait for a command.
        thtest::ConsoleRig rig;
        Probe d;
        d.Create();
        PostWindowMessage(d.Window(), WM_USER + 1, 99);
        RunConsoleDialog(d, *rig.ui);
        EXPECT_EQ(d.Result(), 99);
        EXPECT_EQ(d.events.back(), "message 1 99");
    }
    {
        thtest::ConsoleRig rig;
        Probe d;
        d.Create();
        rig.CloseInput();
        RunConsoleDialog(d, *rig.ui);
        EXPECT_TRUE(d.Ended());
        EXPECT_EQ(d.events.back(), "input closed");
    }
}

namespace {

// A dialog whose messages stand for a task that reports how it goes.
class LiveProbe : public Dialog {
public:
    LiveProbe() : Dialog("Live") {
        ControlSpec bar;
        bar.id = 1520;
        bar.kind = ControlKind::ProgressBar;
        bar.name = "Overall";
        Controls().Add(bar);
        bar.id = 1500;
        bar.name = "File";
        bar.visible = false;
        Controls().Add(bar);
    }

protected:
    std::intptr_t OnWindowMessage(unsigned msg, std::uintptr_t w, std::intptr_t) override {
        if (msg == WM_USER + 1) {
            Controls().SetPosition(1520, static_cast<int>(w));
            SetLiveStatus({"COMPARING a.txt", "", "two\nlines"});
        } else if (msg == WM_USER + 2) {
            Controls().SetPosition(1500, 50);  // hidden: not shown
            Controls().SetPosition(1520, static_cast<int>(w));
        } else {
            SetLiveStatus({});
            EndDialog(1);
        }
        return 0;
    }
};

void PostTheTask(const LiveProbe& d) {
    PostWindowMessage(d.Window(), WM_USER + 1, 40);
    PostWindowMessage(d.Window(), WM_USER + 2, 40);  // nothing that is shown changes
    PostWindowMessage(d.Window(), WM_USER + 2, 70);
    PostWindowMessage(d.Window(), WM_USER + 3);
}

}  // namespace

// While a task runs the console shows its progress: plain lines of what
// changed when the output is a file, lines drawn over each other on a
// terminal.
TEST(Controls, ConsoleDialogShowsLiveProgress) {
    MarkUiThread();
    {
        thtest::ConsoleRig rig;
        LiveProbe d;
        d.Create();
        PostTheTask(d);
        RunConsoleDialog(d, *rig.ui);
        const std::string out = rig.Output();
        const std::size_t block = out.find("Progress: Overall 40%\n  COMPARING a.txt\n  two lines\nProgress: Overall 70%\n");
        EXPECT_NE(block, std::string::npos) << out;
        EXPECT_EQ(out.find("Progress:", block + 10), out.find("Progress: Overall 70%")) << out;
        EXPECT_EQ(out.find("File 50%"), std::string::npos) << out;
    }
    {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        int input[2];
        ASSERT_EQ(::pipe(input), 0);  // nothing is typed
        {
            ConsoleUi console(input[0], terminal);
            LiveProbe d;
            d.Create();
            PostTheTask(d);
            RunConsoleDialog(d, console);
        }
        std::string out;
        char buf[4096];
        pollfd pfd{master, POLLIN, 0};
        while (::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN)) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        // The second drawing goes back up over the three lines of the first.
        const std::size_t first = out.find("Progress: Overall 40%");
        const std::size_t again = out.find("\x1b[A\x1b[A\x1b[A", first);
        EXPECT_NE(first, std::string::npos) << out;
        EXPECT_NE(again, std::string::npos) << out;
        EXPECT_LT(again, out.find("Progress: Overall 70%")) << out;
        for (int fd : {master, terminal, input[0], input[1]}) ::close(fd);
    }
}
