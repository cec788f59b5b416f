// The window back end: the toolkit's start and end, its event loop as the
// loop that delivers posted messages, message boxes and file dialogs.
#include <wx/dirdlg.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/timer.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <condition_variable>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/os/drives.h"
#include "platform/os/process.h"
#include "platform/ui/gui.h"
#include "platform/ui/gui_internal.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui.h"

namespace plat {
namespace gui {

wxString ToWx(const std::string& text) {
    wxString out = wxString::FromUTF8(text.data(), text.size());
    // Bytes that are not UTF-8 are shown one character each.
    if (out.empty() && !text.empty()) out = wxString(text.data(), wxConvISO8859_1, text.size());
    return out;
}

std::string FromWx(const wxString& text) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

wxFont DialogFont() {
    wxFont font(wxFontInfo(8).Family(wxFONTFAMILY_SWISS).FaceName("MS Sans Serif"));
    if (!font.IsOk()) font = wxFont(wxFontInfo(8).Family(wxFONTFAMILY_SWISS));
    return font;
}

namespace {

class GuiApp : public wxApp {
public:
    bool OnInit() override {
        SetExitOnFrameDelete(false);
        return true;
    }
};

// The event loop of the toolkit, run level by level: RunMessageLoopUntil
// runs one level until its condition holds. Posted messages are delivered
// from the toolkit's queue of pending calls, in every loop of the toolkit
// (also the loops of boxes and file dialogs). Notices wait until they are
// due, as in the loop of messages.h: a worker that changes its status and
// bars thousands of times a second has them drawn a few times a second,
// and the timer delivers the last notice, so the last state always shows.
class GuiLoop {
public:
    GuiLoop() {
        due_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Notify(); });
    }
    ~GuiLoop() { due_.Stop(); }

    void Notify() {
        if (pending_.exchange(true)) return;
        if (wxTheApp) wxTheApp->CallAfter([this] { Service(); });
    }

    void Run(const std::function<bool()>& done) {
        if (done()) return;
        wxGUIEventLoop loop;
        wxEventLoopActivator activate(&loop);
        levels_.push_back({&loop, &done});
        Notify();
        loop.Run();
        levels_.pop_back();
        // The level below looks at its condition again.
        Notify();
    }

private:
    struct Level {
        wxGUIEventLoop* loop;
        const std::function<bool()>* done;
    };

    bool TopDone() const { return !levels_.empty() && (*levels_.back().done)(); }

    void Service() {
        pending_ = false;
        bool any = false;
        while (!TopDone()) {
            const int wait = MsUntilMessageDue();
            if (wait > 0) due_.StartOnce(wait);
            if (wait != 0 || !DeliverOneMessage()) break;
            any = true;
        }
        if (any) SyncTopWindowFocus();
        // Only the loop that runs can end; a box or file dialog open above
        // it notifies again when it closes.
        if (TopDone() && wxEventLoopBase::GetActive() == levels_.back().loop) levels_.back().loop->Exit();
    }

    std::atomic<bool> pending_{false};
    std::vector<Level> levels_;
    wxTimer due_;  // runs until the first waiting notice is due
};

std::atomic<GuiLoop*> g_loop{nullptr};

// The separators after which a word too long for a line is broken: those
// of paths first, then those inside names.
bool IsPathSeparator(wxUniChar c) { return c == '\\' || c == '/'; }
bool IsNameSeparator(wxUniChar c) {
    return c == '.' || c == '_' || c == '-' || c == ':' || c == ',' || c == ';';
}

// The text of a box in lines no wider than `width` pixels as `window`
// measures them: lines break at blanks, and a word that is wider than a line
// (a long path) after a separator where one fits, else where the line is
// full. Nothing of the text is left out.
wxString WrapForBox(const wxWindow& window, const wxString& text, int width) {
    auto fits = [&](const wxString& line) { return window.GetTextExtent(line).x <= width; };
    wxString out;
    auto emit = [&](const wxString& line) {
        if (!out.empty()) out += '\n';
        out += line;
    };
    const wxArrayString paragraphs = wxSplit(text, '\n', '\0');
    for (const wxString& paragraph : paragraphs) {
        wxString line;
        bool lineStarted = false;
        const wxArrayString words = wxSplit(paragraph, ' ', '\0');
        for (wxString word : words) {
            if (lineStarted) {
                if (fits(line + ' ' + word)) {
                    line += ' ' + word;
                    continue;
                }
                emit(line);
                line.clear();
            }
            // A word wider than a line: the longest part that fits, ended at
            // its last separator where it has one.
            while (!fits(word) && word.length() > 1) {
                std::size_t low = 1, high = word.length() - 1;
                while (low < high) {
                    const std::size_t mid = (low + high + 1) / 2;
                    if (fits(word.Left(mid))) low = mid;
                    else high = mid - 1;
                }
                std::size_t cut = 0;
                for (auto separates : {IsPathSeparator, IsNameSeparator}) {
                    for (std::size_t k = low; k > 1 && cut == 0; --k)
                        if (separates(word[k - 1])) cut = k;
                    if (cut != 0) break;
                }
                if (cut == 0) cut = low;
                emit(word.Left(cut));
                word = word.Mid(cut);
            }
            line = word;
            lineStarted = true;
        }
        emit(line);
    }
    return out;
}

// GTK draws the scroll bar of a scrolled window over its content, and only
// while the pointer is over it (overlay scrolling): a box whose text scrolls
// shows its bar at all times, so that the user sees that there is more. The
// switch is taken from the toolkit loaded with the window system.
void ShowScrollBarAlways(wxWindow& scrolled) {
    using SetOverlayScrolling = void (*)(void* scrolledWindow, int overlay);
    static const auto set =
        reinterpret_cast<SetOverlayScrolling>(dlsym(RTLD_DEFAULT, "gtk_scrolled_window_set_overlay_scrolling"));
    if (set && scrolled.GetHandle()) set(scrolled.GetHandle(), 0);
}

// The toolkit's own calls that wxWidgets does not offer, taken from the
// toolkit loaded with the window system (none is called where it is not
// there, or where the display is no X display).
template <class Function>
Function Toolkit(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

// The X display and window of a top-level window's widget; false where
// there are none (not realised, or no X window system).
bool XWindowOf(void* widget, Display*& display, Window& window) {
    using GetWindow = void* (*)(void*);
    using TypeOf = unsigned long (*)();
    using IsA = int (*)(void*, unsigned long);
    using GetDisplay = void* (*)(void*);
    using GetXDisplay = Display* (*)(void*);
    using GetXid = Window (*)(void*);
    static const auto getWindow = Toolkit<GetWindow>("gtk_widget_get_window");
    static const auto x11WindowType = Toolkit<TypeOf>("gdk_x11_window_get_type");
    static const auto isA = Toolkit<IsA>("g_type_check_instance_is_a");
    static const auto getDisplay = Toolkit<GetDisplay>("gdk_window_get_display");
    static const auto getXDisplay = Toolkit<GetXDisplay>("gdk_x11_display_get_xdisplay");
    static const auto getXid = Toolkit<GetXid>("gdk_x11_window_get_xid");
    if (!widget || !getWindow || !x11WindowType || !isA || !getDisplay || !getXDisplay || !getXid) return false;
    void* gdkWindow = getWindow(widget);
    if (!gdkWindow || !isA(gdkWindow, x11WindowType())) return false;
    display = getXDisplay(getDisplay(gdkWindow));
    window = getXid(gdkWindow);
    return display != nullptr && window != 0;
}

// Asks the window manager to give a window the focus as a task bar would
// (source 2 of _NET_ACTIVE_WINDOW), which no rule against windows that
// steal the focus holds back.
void AskForFocus(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

// The toolkit's X display, or none (not an X display).
Display* ToolkitXDisplay() {
    using GetDefault = void* (*)();
    using TypeOf = unsigned long (*)();
    using IsA = int (*)(void*, unsigned long);
    using GetXDisplay = Display* (*)(void*);
    static const auto getDefault = Toolkit<GetDefault>("gdk_display_get_default");
    static const auto x11DisplayType = Toolkit<TypeOf>("gdk_x11_display_get_type");
    static const auto isA = Toolkit<IsA>("g_type_check_instance_is_a");
    static const auto getXDisplay = Toolkit<GetXDisplay>("gdk_x11_display_get_xdisplay");
    if (!getDefault || !x11DisplayType || !isA || !getXDisplay) return nullptr;
    void* display = getDefault();
    return display && isA(display, x11DisplayType()) ? getXDisplay(display) : nullptr;
}

// While it lives, errors of the X calls made here (a window that has gone
// meanwhile: an editor that was closed) are ignored rather than ending the
// program, as the toolkit's own handler would. Where the toolkit's trap is
// not there, Ok() is false and no such call may be made.
class XErrorTrap {
public:
    XErrorTrap() {
        using GetDefault = void* (*)();
        using TypeOf = unsigned long (*)();
        using IsA = int (*)(void*, unsigned long);
        using Push = void (*)(void*);
        static const auto getDefault = Toolkit<GetDefault>("gdk_display_get_default");
        static const auto x11DisplayType = Toolkit<TypeOf>("gdk_x11_display_get_type");
        static const auto isA = Toolkit<IsA>("g_type_check_instance_is_a");
        static const auto push = Toolkit<Push>("gdk_x11_display_error_trap_push");
        if (!getDefault || !x11DisplayType || !isA || !push || !Pop()) return;
        void* display = getDefault();
        if (!display || !isA(display, x11DisplayType())) return;
        push(display);
        display_ = display;
    }
    ~XErrorTrap() {
        if (display_) Pop()(display_);
    }
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;
    bool Ok() const { return display_ != nullptr; }

private:
    using PopIgnored = void (*)(void*);
    static PopIgnored Pop() {
        static const auto pop = Toolkit<PopIgnored>("gdk_x11_display_error_trap_pop_ignored");
        return pop;
    }
    void* display_ = nullptr;
};

// Once its window is on the screen, a box asks for the focus: a box that the
// program shows while the user reads its log in the editor takes the keys.
int AskForFocusWhenMapped(void* widget, void* /*event*/, void* /*data*/) {
    const XErrorTrap trap;
    if (!trap.Ok()) return 0;
    Display* display = nullptr;
    Window window = 0;
    if (XWindowOf(widget, display, window)) AskForFocus(display, window);
    return 0;  // the toolkit goes on with the event
}

// The windows of a root window property that lists windows (none where the
// window manager keeps no such list).
std::vector<Window> WindowList(Display* display, const char* property) {
    std::vector<Window> windows;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, property, False), 0, 4096, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        format == 32 && data) {
        const auto* ids = reinterpret_cast<const unsigned long*>(data);
        windows.assign(ids, ids + count);
    }
    if (data) XFree(data);
    return windows;
}

// The process that a window says it belongs to (_NET_WM_PID), or 0.
long WindowPid(Display* display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        format == 32 && count == 1 && data)
        pid = static_cast<long>(*reinterpret_cast<const unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

// While a box waits, a window of a program started by this one (the editor
// of a log file) takes the focus from it at most for a moment: the box asks
// for the focus again when such a window becomes the active one and opened
// after the box came, or when it comes forward in the box's first seconds
// (an editor started just before the box that presents itself late). Each
// window is given this once: a window that the user goes to keeps the
// focus the user gave it, and so does a window of any other program.
class FocusKeeper : public wxTimer {
public:
    explicit FocusKeeper(wxTopLevelWindow& box) : box_(box) {}

    void Begin() {
        // The windows on the screen before the box: not new ones.
        const XErrorTrap trap;
        if (Display* display = trap.Ok() ? ToolkitXDisplay() : nullptr)
            for (Window w : WindowList(display, "_NET_CLIENT_LIST")) known_.insert(w);
        begun_ = std::chrono::steady_clock::now();
        Start(100);
    }

    void Notify() override {
        const XErrorTrap trap;
        if (!trap.Ok()) return;
        Display* display = nullptr;
        Window box = 0;
        if (!XWindowOf(box_.GetHandle(), display, box)) return;
        const std::vector<Window> active = WindowList(display, "_NET_ACTIVE_WINDOW");
        if (active.empty() || active[0] == 0 || active[0] == box) return;
        const Window window = active[0];
        const bool opened = known_.insert(window).second;
        const bool early = std::chrono::steady_clock::now() - begun_ < kEarly;
        if (!opened && !(early && !given_.count(window))) return;
        const long pid = WindowPid(display, window);
        bool started = false;
        for (const StartedProcess& program : StartedPrograms()) started = started || (pid != 0 && program.pid == pid);
        if (!started) return;
        given_.insert(window);
        AskForFocus(display, box);
    }

private:
    // The box's first seconds, in which an editor that presents itself takes
    // the focus by itself rather than by the user's choice.
    static constexpr std::chrono::seconds kEarly{10};
    wxTopLevelWindow& box_;
    std::set<Window> known_;
    std::set<Window> given_;  // the windows that the box took the focus back from
    std::chrono::steady_clock::time_point begun_;
};

// A box (or a file dialog, a folder chooser) of the program stands above
// every other window, the editors that show its logs among them, and takes
// the focus when it shows.
void OnTopWithTheFocus(wxTopLevelWindow& window) {
    using KeepAbove = void (*)(void*, int);
    using Connect = unsigned long (*)(void*, const char*, void*, void*, void*, int);
    static const auto keepAbove = Toolkit<KeepAbove>("gtk_window_set_keep_above");
    static const auto connect = Toolkit<Connect>("g_signal_connect_data");
    void* widget = window.GetHandle();
    if (!widget) return;
    if (keepAbove) keepAbove(widget, 1);
    if (connect) connect(widget, "map-event", reinterpret_cast<void*>(&AskForFocusWhenMapped), nullptr, nullptr, 0);
}

// The captions of the boxes' buttons, with the letters that Windows
// underlines in them (OK and Cancel have Enter and ESC).
wxString ButtonLabel(const char* word) {
    const std::string w = word;
    if (w == "OK" || w == "Cancel") return ToWx(w);
    return "&" + ToWx(w);
}

// A message box with the system's button sets and captions.
class BoxDialog : public wxDialog {
public:
    BoxDialog(wxWindow* parent, const std::string& text, MbButtons buttons, const std::string& caption)
        : wxDialog(parent, wxID_ANY, ToWx(caption), wxDefaultPosition, wxDefaultSize, wxCAPTION | wxCLOSE_BOX),
          buttons_(buttons) {
        SetFont(DialogFont());
        auto* column = new wxBoxSizer(wxVERTICAL);
        // The text is 260 dialog units wide at most, and never wider than
        // the screen leaves room for.
        const int margin = ConvertDialogToPixels(wxSize(8, 0)).x;
        int width = ConvertDialogToPixels(wxSize(260, 0)).x;
        const wxRect screen = wxDisplay(parent ? parent : static_cast<wxWindow*>(this)).GetClientArea();
        width = std::max(std::min(width, screen.width - 4 * margin), margin);
        const wxString lines = WrapForBox(*this, ToWx(text), width);
        // The box never grows beyond the screen: a text taller than the room
        // left beside the buttons and a title bar scrolls.
        const int buttonsHeight = ConvertDialogToPixels(wxSize(0, 14 + 7)).y;
        const int room = std::max(screen.height - buttonsHeight - 2 * margin - 2 * GetCharHeight() -
                                      ConvertDialogToPixels(wxSize(0, 20)).y,
                                  GetCharHeight());
        auto* measure = new wxStaticText(this, wxID_ANY, wxControl::EscapeMnemonics(lines));
        if (measure->GetBestSize().y <= room) {
            column->Add(measure, 1, wxALL | wxEXPAND, margin);
        } else {
            measure->Destroy();
            auto* scroller = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL);
            auto* label = new wxStaticText(scroller, wxID_ANY, wxControl::EscapeMnemonics(lines));
            auto* inner = new wxBoxSizer(wxVERTICAL);
            inner->Add(label, 0, wxRIGHT, margin);
            scroller->SetSizer(inner);
            ShowScrollBarAlways(*scroller);
            scroller->SetScrollRate(0, GetCharHeight());
            const int bar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, scroller);
            scroller->SetMinSize(wxSize(label->GetBestSize().x + margin + std::max(bar, margin), room));
            scroller->FitInside();
            column->Add(scroller, 1, wxALL | wxEXPAND, margin);
        }
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        bool first = true;
        for (const auto& [word, answer] : Buttons()) {
            auto* button = new wxButton(this, answer, ButtonLabel(word));
            button->SetMinSize(ConvertDialogToPixels(wxSize(50, 14)));
            button->Bind(wxEVT_BUTTON, [this, answer = answer](wxCommandEvent&) { EndModal(answer); });
            row->Add(button, 0, wxLEFT | wxRIGHT, ConvertDialogToPixels(wxSize(3, 0)).x);
            if (first) {
                button->SetDefault();
                button->SetFocus();
                first = false;
            }
        }
        column->Add(row, 0, wxALIGN_CENTER | wxBOTTOM, ConvertDialogToPixels(wxSize(0, 7)).y);
        SetSizerAndFit(column);
        SetEscapeId(wxID_NONE);
        Bind(wxEVT_CHAR_HOOK, &BoxDialog::OnKey, this);
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
            if (const int answer = CancelAnswer()) EndModal(answer);
            else if (event.CanVeto()) event.Veto();
        });
        CentreOnParent();
    }

private:
    std::vector<std::pair<const char*, int>> Buttons() const {
        switch (buttons_) {
            case MbButtons::OkCancel: return {{"OK", IDOK}, {"Cancel", IDCANCEL}};
            case MbButtons::YesNo: return {{"Yes", IDYES}, {"No", IDNO}};
            case MbButtons::AbortRetryIgnore: return {{"Abort", IDABORT}, {"Retry", IDRETRY}, {"Ignore", IDIGNORE}};
            case MbButtons::Ok: break;
        }
        return {{"OK", IDOK}};
    }

    // ESC and the close box: Cancel where there is one, OK for a box that
    // only informs; questions need an answer.
    int CancelAnswer() const {
        if (buttons_ == MbButtons::OkCancel) return IDCANCEL;
        if (buttons_ == MbButtons::Ok) return IDOK;
        return 0;
    }

    void OnKey(wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE) {
            if (const int answer = CancelAnswer()) EndModal(answer);
            return;
        }
        event.Skip();
    }

    MbButtons buttons_;
};

// Boxes are answered at once, as nobody is left to answer them.
std::atomic<bool> g_withdrawn{false};

// The boxes, file dialogs and folder choosers that wait for the user now,
// each with the answer it takes when withdrawn (user-interface thread).
std::vector<std::pair<wxDialog*, int>> g_waiting;

class Waiting {
public:
    Waiting(wxDialog& dialog, int withdrawnAnswer) : dialog_(dialog), keeper_(dialog) {
        g_waiting.emplace_back(&dialog, withdrawnAnswer);
        OnTopWithTheFocus(dialog);
        keeper_.Begin();
        // Once it shows, the dialog goes on top of the window that it stands
        // over (without a window manager, a window closed just before it may
        // have raised that window).
        wxTheApp->CallAfter([alive = std::weak_ptr<bool>(alive_), &dialog] {
            if (!alive.expired() && dialog.IsShown()) dialog.Raise();
        });
    }
    ~Waiting() {
        std::erase_if(g_waiting, [this](const auto& entry) { return entry.first == &dialog_; });
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

private:
    wxDialog& dialog_;
    FocusKeeper keeper_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

bool BoxOrChooserWaits() { return !g_waiting.empty(); }

namespace {

void CloseWaitingDialogs() {
    for (const auto& [dialog, answer] : std::vector<std::pair<wxDialog*, int>>(g_waiting))
        if (dialog->IsModal()) dialog->EndModal(answer);
}

int ShowBoxOnUiThread(const std::string& text, MbButtons buttons, const std::string& caption) {
    if (g_withdrawn) return WithdrawnAnswer(buttons);
    int answer;
    {
        BoxDialog box(TopDialogWindow(), text, buttons, caption);
        Waiting waiting(box, WithdrawnAnswer(buttons));
        answer = box.ShowModal();
    }
    NotifyLoop();
    return answer;
}

// A box asked for on another thread: shown by the user-interface thread,
// while the asking thread waits for the answer.
struct BoxRequest {
    std::mutex mutex;
    std::condition_variable answered;
    int answer = 0;
    int withdrawnAnswer = 0;

    void Answer(int given) {
        std::lock_guard<std::mutex> lock(mutex);
        if (answer == 0) answer = given;
        answered.notify_all();
    }
};

// The requests of other threads not answered yet: when the display is
// lost, the user-interface thread never shows them.
std::mutex g_requestsMutex;
std::vector<std::shared_ptr<BoxRequest>> g_requests;

// The connection to the display broke (Xlib calls this on the thread that
// met it: the user-interface thread). Xlib ends the process when it
// returns, and the toolkit's stack below can never be resumed: the program
// ends from here, without a display.
int OnDisplayConnectionLost(Display*) {
    static std::atomic<bool> lost{false};
    if (lost.exchange(true)) {
        // Met again while the program ends: that one ends it.
        std::fputs("tarvenholm: the display was lost\n", stderr);
        EndProcessNow(1);
    }
    {
        std::lock_guard<std::mutex> lock(g_requestsMutex);
        g_withdrawn = true;
        for (const auto& request : g_requests) request->Answer(request->withdrawnAnswer);
    }
    DetachDialogWindows();
    g_waiting.clear();
    SetModalRunner(nullptr);
    SetExternalMessageLoop(nullptr);
    g_loop = nullptr;
    DisplayLost();
}

std::string LinuxToWindows(const wxString& path) {
    const std::string linux = FromWx(path);
    // A path that no drive covers stays a Linux path: the caller refuses it.
    auto windows = ToWindowsPath(linux);
    return windows ? *windows : linux;
}

wxString StartFolder() {
    auto linux = ToLinuxPath(CurrentFolder());
    return linux ? ToWx(*linux) : wxString();
}

class GuiUi : public UiBackend {
public:
    ~GuiUi() override {
        SetModalRunner(nullptr);
        SetExternalMessageLoop(nullptr);
        g_loop = nullptr;
        loop_.reset();
        if (started_) wxEntryCleanup();
    }

    bool Start() {
        static char name[] = "tarvenholm";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        g_withdrawn = false;
        wxApp::SetInstance(new GuiApp);
        if (!wxEntryStart(argc, argv)) return false;
        started_ = true;
        // In place of the toolkit's handler, which ends the process at once
        // with exit code 1.
        XSetIOErrorHandler(&OnDisplayConnectionLost);
        if (!wxTheApp->CallOnInit()) return false;
        // A failed check of the toolkit is reported, never shown as a box
        // that waits for a person.
        wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                              const wxString& msg) {
            std::fprintf(stderr, "wx: %s:%d %s: %s %s\n", FromWx(file).c_str(), line, FromWx(func).c_str(),
                         FromWx(cond).c_str(), FromWx(msg).c_str());
        });
        loop_ = std::make_unique<GuiLoop>();
        g_loop = loop_.get();
        auto external = std::make_shared<ExternalMessageLoop>();
        external->run = [this](const std::function<bool()>& done) { loop_->Run(done); };
        external->notify = [] { NotifyLoop(); };
        SetExternalMessageLoop(external);
        SetModalRunner([](Dialog& dialog) { RunDialogWindow(dialog); });
        return true;
    }

    std::string Name() const override { return "gui"; }

    int MessageBox(const std::string& text, MbButtons buttons, const std::string& caption) override {
        if (g_withdrawn) return WithdrawnAnswer(buttons);
        // Nobody watches the run: a box that only informs does not wait.
        if (buttons == MbButtons::Ok && !OkBoxesWait()) return IDOK;
        if (wxIsMainThread()) return ShowBoxOnUiThread(text, buttons, caption);
        auto request = std::make_shared<BoxRequest>();
        request->withdrawnAnswer = WithdrawnAnswer(buttons);
        {
            std::lock_guard<std::mutex> lock(g_requestsMutex);
            if (g_withdrawn) return request->withdrawnAnswer;
            g_requests.push_back(request);
        }
        wxTheApp->CallAfter([request, text, buttons, caption] {
            request->Answer(ShowBoxOnUiThread(text, buttons, caption));
        });
        int answer;
        {
            std::unique_lock<std::mutex> lock(request->mutex);
            request->answered.wait(lock, [&] { return request->answer != 0; });
            answer = request->answer;
        }
        std::lock_guard<std::mutex> lock(g_requestsMutex);
        std::erase(g_requests, request);
        return answer;
    }

    std::optional<std::string> FileDialog(const FileDialogRequest& request) override {
        // An Open dialog for a file that may not exist yet is the toolkit's
        // Save dialog (only it takes a new name), without its question.
        long style = request.save ? wxFD_SAVE : request.mustExist ? (wxFD_OPEN | wxFD_FILE_MUST_EXIST) : wxFD_SAVE;
        if (request.save && request.overwritePrompt) style |= wxFD_OVERWRITE_PROMPT;
        const wxString title = request.title.empty() ? wxString(request.save ? "Save As" : "Open") : ToWx(request.title);
        const wxString filter = request.filter.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : ToWx(request.filter);
        std::optional<std::string> chosen;
        if (g_withdrawn) return chosen;
        {
            wxFileDialog dialog(TopDialogWindow(), title, StartFolder(), ToWx(request.initialName), filter, style);
            Waiting waiting(dialog, wxID_CANCEL);
            if (dialog.ShowModal() == wxID_OK) chosen = LinuxToWindows(dialog.GetPath());
        }
        NotifyLoop();
        return chosen;
    }

    std::optional<std::string> ChooseFolder(const std::string& title, bool mayCreate) override {
        std::optional<std::string> chosen;
        if (g_withdrawn) return chosen;
        {
            wxDirDialog dialog(TopDialogWindow(), title.empty() ? wxString("Choose a folder") : ToWx(title),
                               StartFolder(), wxDD_DEFAULT_STYLE | (mayCreate ? 0 : wxDD_DIR_MUST_EXIST));
            Waiting waiting(dialog, wxID_CANCEL);
            if (dialog.ShowModal() == wxID_OK) chosen = LinuxToWindows(dialog.GetPath());
        }
        NotifyLoop();
        return chosen;
    }

    void AnswerBoxesFromNowOn() override {
        g_withdrawn = true;
        if (wxIsMainThread()) CloseWaitingDialogs();
        else wxTheApp->CallAfter([] { CloseWaitingDialogs(); });
    }

private:
    bool started_ = false;
    std::unique_ptr<GuiLoop> loop_;
};

std::unique_ptr<UiBackend> MakeGui() {
    auto gui = std::make_unique<GuiUi>();
    if (!gui->Start()) return nullptr;
    return gui;
}

}  // namespace

void NotifyLoop() {
    if (GuiLoop* loop = g_loop.load()) loop->Notify();
}

}  // namespace gui

void InstallGuiBackend() { SetGuiFactory(&gui::MakeGui); }

}  // namespace plat

// The entry of the window module (window_module.h): a started back end that
// the caller owns, or null when no display can be opened.
extern "C" __attribute__((visibility("default"))) plat::UiBackend* TarvenholmMakeGuiBackend() {
    return plat::gui::MakeGui().release();
}
