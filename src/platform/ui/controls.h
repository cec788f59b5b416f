// The control model of dialogs: controls by id with their kind, caption,
// text, check state, enabled and visible state, progress range and position,
// and the focus; and a modal dialog run over the posted-message loop.
//
// The model knows nothing of the program that uses it. A back end shows it
// to the user and turns what the user does into the User* calls of Dialog:
// the console back end (a terminal) is here; a window back end draws the
// same model. Everything runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/messages.h"

namespace plat {

enum class ControlKind {
    Edit,
    CheckBox,       // automatic: a click toggles it
    RadioButton,    // automatic: a click checks it and clears the others of its radio group
    PushButton,
    DefaultButton,  // the push button that the Enter key presses
    ProgressBar,
    Label,
    GroupBox,
    Bitmap,      // a picture: the program's logo
    Icon,        // the program's icon
    StatusText,  // where a window shows the dialog's status text and live status
};

// The notifications a dialog's command handler receives.
enum ControlNotification : int {
    BN_CLICKED = 0,
    EN_SETFOCUS = 0x0100,
    EN_KILLFOCUS = 0x0200,
};

// Position and size in dialog units.
struct ControlRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// One control of a dialog template.
struct ControlSpec {
    int id = 0;  // 0: a static that code never addresses
    ControlKind kind = ControlKind::Label;
    std::string caption;  // buttons, check boxes, radios, labels, group boxes
    std::string name;     // what a text rendering calls the control (edits, bars); caption when empty
    std::string frame;    // the caption of the group box it stands in, "" for none
    int radioGroup = 0;   // radios: the radios of one group exclude each other
    // The letters that a window underlines as the control's keyboard
    // shortcut (Alt and the letter), the first of them that the caption in
    // force holds ("ES": End, S for Stop); none where empty. The caption
    // itself is never changed by them.
    std::string mnemonics;
    bool visible = true;
    bool enabled = true;
    bool readOnly = false;
    bool tabStop = false;
    bool rightAligned = false;
    bool centred = false;
    ControlRect rect;
};

// The state of one control.
struct Control {
    ControlSpec spec;
    std::string caption;
    std::string text;
    int check = 0;
    bool enabled = true;
    bool visible = true;
    int rangeLow = 0;
    int rangeHigh = 100;
    int position = 0;
    int step = 10;
};

// The controls of one dialog. Calls on an id that the model does not hold
// change nothing and read as empty, 0 or false.
class ControlModel {
public:
    void Add(const ControlSpec& spec);
    bool Has(int id) const;
    // Every control in template order (statics included).
    const std::vector<Control>& All() const { return controls_; }
    const Control* Find(int id) const;

    ControlKind Kind(int id) const;
    std::string Caption(int id) const;
    void SetCaption(int id, const std::string& caption);
    std::string Text(int id) const;
    void SetText(int id, const std::string& text);
    int Check(int id) const;
    void SetCheck(int id, int state);
    bool Enabled(int id) const;
    void Enable(int id, bool enable);
    bool Visible(int id) const;
    void Show(int id, bool show);
    void SetRange(int id, int low, int high);
    int Position(int id) const;
    void SetPosition(int id, int position);
    int Step(int id) const;
    void SetStep(int id, int step);
    // The control that has the keyboard focus, 0 for none. Setting it here
    // sends no notification (Dialog::UserFocus does).
    int Focus() const { return focus_; }
    void SetFocus(int id);

    // Checks `checked` and clears every other radio whose id lies in
    // first..last.
    void CheckRadioButton(int first, int last, int checked);

    // Called after every change with the id of the control that changed.
    void SetObserver(std::function<void(int id)> observer) { observer_ = std::move(observer); }

private:
    Control* Mutable(int id);
    void Changed(int id);

    std::vector<Control> controls_;
    std::map<int, std::size_t> index_;
    int focus_ = 0;
    std::function<void(int id)> observer_;
};

// Thrown by a data exchange that could not read a control (Dialog::UpdateData
// catches it).
struct ExchangeFailure {};

// The data exchange between a dialog's members and its controls.
class DataExchange {
public:
    DataExchange(class Dialog& dialog, bool save) : dialog_(dialog), save_(save) {}
    bool Saving() const { return save_; }
    void Text(int id, std::string& member);
    // A location or path field: a typed value that begins with '/' is a
    // Linux path and is read as Windows text.
    void PathText(int id, std::string& member);
    // An integer field: a text that is not a whole number in the range of
    // int shows "Enter an integer.", puts the focus on the field and fails
    // the exchange.
    void Int(int id, int& member);
    void Check(int id, int& member);

private:
    class Dialog& dialog_;
    bool save_;
};

// One entry of a dialog's system menu (0 as command: a separator).
struct SystemMenuItem {
    int command = 0;
    std::string text;
};

// A dialog: its controls, a window that receives posted messages, and the
// modal run.
class Dialog {
public:
    explicit Dialog(std::string title);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    const std::string& Title() const { return title_; }
    ControlModel& Controls() { return controls_; }
    const ControlModel& Controls() const { return controls_; }
    // The window that posted messages for this dialog go to.
    WindowHandle Window() const { return window_; }

    // Creates the dialog: OnInitDialog, then, when it returns true, the focus
    // on the first enabled and visible control with a tab stop.
    void Create();
    // Create, then the back end shows the dialog until EndDialog. Returns the
    // value given to EndDialog.
    int DoModal();
    void EndDialog(int result);
    bool Ended() const { return ended_; }
    int Result() const { return result_; }

    // Members to controls (save false) or controls to members (save true);
    // false when the exchange failed.
    bool UpdateData(bool save);

    // What the user does; back ends and tests call these.
    // A click on an enabled, visible control: the focus moves to it, a check
    // box toggles, a radio is checked (its group cleared), then BN_CLICKED.
    // False when the control cannot be clicked.
    bool UserClick(int id);
    // Typing into an enabled, visible edit: the focus moves to it and the text
    // is replaced. False when it cannot be typed into.
    bool UserType(int id, const std::string& text);
    // Moves the focus; edits get EN_KILLFOCUS and EN_SETFOCUS.
    void UserFocus(int id);
    // The Enter key: a click on the enabled default button.
    void UserPressEnter();
    // While the click of the Enter key is handled: the control that had the
    // focus when the key came (the click gave it to the button); else 0.
    int EnterPressedIn() const { return enterPressedIn_; }
    // Gives the focus back to a control that had it before the dialog took
    // it away (a control disabled while a task ran): to the control when it
    // can take it (enabled, visible, a tab stop), else to the first that
    // can. No notification is sent: the focus only returns.
    void ReturnFocus(int id);
    // The ESC key or the close box.
    void UserCancel() { OnCancel(); }
    // The user's input has ended (a terminal's input was closed).
    void UserInputClosed() { OnInputClosed(); }

    // A text that the dialog shows the user beside its controls (a status
    // line); the console prints it when it changes.
    void SetStatusText(const std::string& text);
    const std::string& StatusText() const { return statusText_; }
    void SetStatusObserver(std::function<void(const std::string&)> observer) {
        statusObserver_ = std::move(observer);
    }

    // The lines that tell how a running task goes (they change often and
    // replace each other); empty when nothing runs. Back ends show them
    // beside the progress bars.
    void SetLiveStatus(std::vector<std::string> lines);
    const std::vector<std::string>& LiveStatus() const { return liveStatus_; }
    void SetLiveObserver(std::function<void()> observer) { liveObserver_ = std::move(observer); }

    // The size of the dialog in dialog units (a window back end draws it).
    void SetTemplateSize(int width, int height) { templateSize_ = {0, 0, width, height}; }
    const ControlRect& TemplateSize() const { return templateSize_; }

    std::vector<SystemMenuItem>& SystemMenu() { return systemMenu_; }
    const std::vector<SystemMenuItem>& SystemMenu() const { return systemMenu_; }
    // The user chose an entry of the system menu: OnSysCommand, when the
    // menu holds the command.
    void UserSystemCommand(int command);

protected:
    virtual bool OnInitDialog() { return true; }
    virtual void DoDataExchange(DataExchange&) {}
    virtual void OnCommand(int /*id*/, int /*notification*/) {}
    virtual std::intptr_t OnWindowMessage(unsigned /*msg*/, std::uintptr_t /*wParam*/, std::intptr_t /*lParam*/) {
        return 0;
    }
    virtual void OnCancel() { EndDialog(2); }
    virtual void OnSysCommand(int /*command*/) {}
    // By default the end of input closes the dialog as the close box does.
    virtual void OnInputClosed() { OnCancel(); }

private:
    std::string title_;
    ControlModel controls_;
    WindowHandle window_ = 0;
    bool ended_ = false;
    int enterPressedIn_ = 0;
    int result_ = 0;
    std::string statusText_;
    std::function<void(const std::string&)> statusObserver_;
    std::vector<std::string> liveStatus_;
    std::function<void()> liveObserver_;
    ControlRect templateSize_;
    std::vector<SystemMenuItem> systemMenu_;
};

// How DoModal shows a dialog, installed by a back end (the window back end,
// tests). Without one: the console back end when the message-box service is
// the console, else the posted messages are delivered until EndDialog.
using ModalRunner = std::function<void(Dialog&)>;
void SetModalRunner(ModalRunner runner);

class ConsoleUi;
// The console back end of a dialog: prints the controls and reads commands
// (click, check, uncheck, set, show, help, quit) until the dialog ends.
void RunConsoleDialog(Dialog& dialog, ConsoleUi& console);
// The controls as text, as the console prints them.
std::string RenderControls(const Dialog& dialog);

// A location as the log and the console may show it: a login written into
// an FTP location ("ftp://user:password@host/...") is replaced by stars.
std::string WithoutLogin(const std::string& location);

}  // namespace plat
