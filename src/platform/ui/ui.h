// Message boxes and the file and folder choosers, with interchangeable back
// ends: "console" (a terminal), "gui" (a real window, added with the dialog)
// and a scripted one for tests. TARVENHOLM_UI=console or gui chooses; by
// default gui when a display is available, else console.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plat {

enum class MbButtons { Ok, OkCancel, YesNo, AbortRetryIgnore };

// The answers, with the framework's values.
enum MbAnswer : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

struct FileDialogRequest {
    bool save = false;              // Save As, else Open
    std::string title;
    std::string filter;             // "Name (*.x)|*.x|All Files (*.*)|*.*"
    std::string defaultExtension;
    std::string initialName;
    bool overwritePrompt = false;
    bool mustExist = true;          // Open: only a file that exists can be chosen
};

class UiBackend {
public:
    virtual ~UiBackend() = default;
    virtual std::string Name() const = 0;
    // Shows a box and blocks the calling thread until it is answered. Called
    // from any thread; on the user-interface thread posted messages are
    // delivered while the box is open.
    virtual int MessageBox(const std::string& text, MbButtons buttons, const std::string& caption) = 0;
    // A chosen path as Windows text, or nothing when cancelled.
    virtual std::optional<std::string> FileDialog(const FileDialogRequest& request) = 0;
    // With mayCreate the user may name a folder that does not exist yet
    // (the window's chooser creates it); else only an existing folder.
    virtual std::optional<std::string> ChooseFolder(const std::string& title, bool mayCreate = false) = 0;
    // Nobody is left to answer (the program was asked to end): the boxes
    // that wait now, and every later one, are answered at once as their
    // Cancel would be (WithdrawnAnswer); open file dialogs and folder
    // choosers are cancelled. Any thread. The console's questions go on
    // waiting for the terminal, where the user still sees them.
    virtual void AnswerBoxesFromNowOn() {}
};

// The answer of a box that nobody answers: Cancel, OK for a box that only
// informs, No, Abort.
int WithdrawnAnswer(MbButtons buttons);
// AnswerBoxesFromNowOn of the back end in use (none when none was made yet).
void AnswerBoxesFromNowOn();

// The window system's display went away (its connection broke). The window
// back end calls DisplayLost on the user-interface thread, which can never
// return to the window system from there: every box is answered as in
// AnswerBoxesFromNowOn, no window shows its dialog any more, and posted
// messages are delivered by the loop of messages.h. The handler carries the
// program to its end without a display, on that thread, and ends the
// process; without one the process ends with exit code 1.
using DisplayLostHandler = void (*)();
void SetDisplayLostHandler(DisplayLostHandler handler);
[[noreturn]] void DisplayLost();

// Ends the process at once with the status, without the clean-up of exit()
// (the statics of a toolkit whose display is gone): buffered output is
// written first.
[[noreturn]] void EndProcessNow(int status);

// The back end in use; created at first use from TARVENHOLM_UI.
UiBackend& Ui();
// Installs a back end (start-up, tests); returns the one it replaces.
std::unique_ptr<UiBackend> SetUi(std::unique_ptr<UiBackend> backend);
// "console", "gui" or "scripted" as TARVENHOLM_UI and the display decide.
std::string DefaultUiName();
// Registers the factory of the gui back end (the window code does this);
// without one, "gui" falls back to the console.
void SetGuiFactory(std::unique_ptr<UiBackend> (*factory)());

// Whether an OK box of a window waits for the user (at first it does). A
// run that nobody watches turns it off: an OK box, which only informs (its
// text is in the log), is then answered at once instead of waiting in the
// window for ever. The console's OK boxes never wait; questions always do.
void SetOkBoxesWait(bool wait);
bool OkBoxesWait();

// The box of the system: caption "Tarvenholm" unless given.
int MessageBox(const std::string& text, MbButtons buttons, const std::string& caption = "Tarvenholm");

// A box as the scripted back end saw it.
struct ShownBox {
    std::string text;
    MbButtons buttons;
    std::string caption;
    int answer;
};

// The back end of tests: answers come from a script; every box is recorded.
// When the script is empty a box takes its default answer: the first button
// (OK, Yes, Abort) unless SetDefaultAnswer changed it. Thread-safe.
class ScriptedUi : public UiBackend {
public:
    std::string Name() const override { return "scripted"; }
    int MessageBox(const std::string& text, MbButtons buttons, const std::string& caption) override;
    std::optional<std::string> FileDialog(const FileDialogRequest& request) override;
    std::optional<std::string> ChooseFolder(const std::string& title, bool mayCreate = false) override;

    void PushAnswer(int answer);
    // Answer for boxes whose text contains the given part, used before the
    // queue of PushAnswer; each rule answers every matching box.
    void AnswerWhenContains(const std::string& part, int answer);
    void SetDefaultAnswer(int answer);  // 0 restores "first button"
    void PushPath(std::optional<std::string> path);  // for file dialogs and folder choosers
    // Called with the text of each box before it is answered, on the
    // thread that shows it (so that a test can act while a question is
    // open); an empty function removes it.
    void SetBoxHook(std::function<void(const std::string& text)> hook);
    std::vector<ShownBox> Boxes() const;
    std::vector<FileDialogRequest> FileRequests() const;
    void ClearRecord();

private:
    mutable std::mutex mutex_;
    std::deque<int> answers_;
    std::vector<std::pair<std::string, int>> rules_;
    int defaultAnswer_ = 0;
    std::function<void(const std::string&)> boxHook_;
    std::deque<std::optional<std::string>> paths_;
    std::vector<ShownBox> boxes_;
    std::vector<FileDialogRequest> fileRequests_;
};

// Installs a fresh ScriptedUi and returns it (owned by the ui service).
ScriptedUi& UseScriptedUi();

// The console back end. A box is printed to standard output; OK boxes do not
// wait; a question reads its answer from standard input (the first letter of
// a button, or its word, in either case). When input is closed, a question
// takes its first button (OK, Yes, Abort). One reader serves the questions
// of every thread and the dialog's command lines.
class ConsoleUi : public UiBackend {
public:
    ConsoleUi();
    // Reads from inFd and writes to outFd (standard input and output above);
    // neither is closed by the back end.
    ConsoleUi(int inFd, int outFd);
    ~ConsoleUi() override;
    std::string Name() const override { return "console"; }
    int MessageBox(const std::string& text, MbButtons buttons, const std::string& caption) override;
    std::optional<std::string> FileDialog(const FileDialogRequest& request) override;
    std::optional<std::string> ChooseFolder(const std::string& title, bool mayCreate = false) override;

    // The next line typed for the dialog (without its line end), delivering
    // posted messages while it waits when called on the user-interface thread;
    // nothing when input is closed, or when giveUp (checked after every
    // delivered message) turns true first.
    std::optional<std::string> ReadCommandLine(const std::string& prompt,
                                               const std::function<bool()>& giveUp = {});
    // Writes text to the console's output as it stands (the dialog's
    // controls, notes); the prompt of a waiting reader is repeated after it.
    void Print(const std::string& text);
    // Lines that show how a running task goes. On a terminal they are drawn
    // in place of the ones shown last (when nothing was printed in between),
    // with the waiting prompt below them; on other output the lines that
    // changed are printed as plain lines. No lines: the block ends (it stays
    // on the screen).
    void ShowLive(const std::vector<std::string>& lines);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat
