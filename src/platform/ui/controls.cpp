/*
 * Holds a dialog's controls in insertion order with an id index, and drives the dialog through
 * simulated user actions. ControlModel setters call the observer only when a value really changes,
 * with a few exceptions noted below. DataExchange copies values between dialog members and
 * controls in either direction; a bad integer throws ExchangeFailure, which UpdateData turns into
 * false. Dialog runs modally through an installed runner, the console UI, or a message loop until
 * EndDialog. Its User* methods check that a control is enabled and visible, update state, then
 * report to OnCommand. WithoutLogin masks the login in a location.
 */
#include "platform/ui/controls.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/os/drives.h"
#include "platform/ui/ui.h"

namespace plat {

// ---------------------------------------------------------------------------
// ControlModel

void ControlModel::Add(const ControlSpec& spec) {
    Control control;
    control.spec = spec;
    control.caption = spec.caption;
    control.enabled = spec.enabled;
    control.visible = spec.visible;
    // Id 0 is never indexed, so such controls are reachable only by iterating. A repeated id
    // points the index at the newest control. Pointers from Find stay valid only until the next
    // Add, because push_back may reallocate the vector.
    if (spec.id != 0) index_[spec.id] = controls_.size();
    controls_.push_back(std::move(control));
}

bool ControlModel::Has(int id) const { return id != 0 && index_.count(id) != 0; }

const Control* ControlModel::Find(int id) const {
    if (id == 0) return nullptr;
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &controls_[it->second];
}

Control* ControlModel::Mutable(int id) { return const_cast<Control*>(Find(id)); }

void ControlModel::Changed(int id) {
    if (observer_) observer_(id);
}

ControlKind ControlModel::Kind(int id) const {
    const Control* c = Find(id);
    // An unknown id reports Label.
    return c ? c->spec.kind : ControlKind::Label;
}

std::string ControlModel::Caption(int id) const {
    const Control* c = Find(id);
    return c ? c->caption : std::string();
}

void ControlModel::SetCaption(int id, const std::string& caption) {
    Control* c = Mutable(id);
    if (!c || c->caption == caption) return;
    c->caption = caption;
    Changed(id);
}

std::string ControlModel::Text(int id) const {
    const Control* c = Find(id);
    return c ? c->text : std::string();
}

void ControlModel::SetText(int id, const std::string& text) {
    Control* c = Mutable(id);
    if (!c || c->text == text) return;
    c->text = text;
    Changed(id);
}

int ControlModel::Check(int id) const {
    const Control* c = Find(id);
    return c ? c->check : 0;
}

void ControlModel::SetCheck(int id, int state) {
    Control* c = Mutable(id);
    if (!c || c->check == state) return;
    c->check = state;
    Changed(id);
}

bool ControlModel::Enabled(int id) const {
    const Control* c = Find(id);
    return c && c->enabled;
}

void ControlModel::Enable(int id, bool enable) {
    Control* c = Mutable(id);
    if (!c || c->enabled == enable) return;
    c->enabled = enable;
    // A control that is disabled loses the focus.
    if (!enable && focus_ == id) focus_ = 0;
    Changed(id);
}

bool ControlModel::Visible(int id) const {
    const Control* c = Find(id);
    return c && c->visible;
}

void ControlModel::Show(int id, bool show) {
    Control* c = Mutable(id);
    if (!c || c->visible == show) return;
    c->visible = show;
    // Hiding the focused control clears the focus, as disabling does.
    if (!show && focus_ == id) focus_ = 0;
    Changed(id);
}

// Unlike the other setters, this one notifies even when the range is unchanged.
void ControlModel::SetRange(int id, int low, int high) {
    Control* c = Mutable(id);
    if (!c) return;
    c->rangeLow = low;
    c->rangeHigh = high;
    Changed(id);
}

int ControlModel::Position(int id) const {
    const Control* c = Find(id);
    return c ? c->position : 0;
}

void ControlModel::SetPosition(int id, int position) {
    Control* c = Mutable(id);
    if (!c || c->position == position) return;
    c->position = position;
    Changed(id);
}

int ControlModel::Step(int id) const {
    const Control* c = Find(id);
    return c ? c->step : 0;
}

// The step is stored without notifying the observer.
void ControlModel::SetStep(int id, int step) {
    Control* c = Mutable(id);
    if (!c) return;
    c->step = step;
}

// An unknown id or 0 clears the focus.
void ControlModel::SetFocus(int id) { focus_ = Has(id) ? id : 0; }

// Works by id range, not by radioGroup. For example, with first 10, last 12 and checked 11, ids 10
// and 12 get 0 and 11 gets 1. A checked id outside the range clears them all.
void ControlModel::CheckRadioButton(int first, int last, int checked) {
    for (Control& c : controls_) {
        const int id = c.spec.id;
        if (c.spec.kind != ControlKind::RadioButton || id < first || id > last) continue;
        const int state = id == checked ? 1 : 0;
        if (c.check != state) {
            c.check = state;
            Changed(id);
        }
    }
}

// ---------------------------------------------------------------------------
// DataExchange

void DataExchange::Text(int id, std::string& member) {
    if (save_)
        member = dialog_.Controls().Text(id);
    else
        dialog_.Controls().SetText(id, member);
}

// The path conversion applies only when reading the control.
void DataExchange::PathText(int id, std::string& member) {
    if (save_)
        member = ConvertTypedPath(dialog_.Controls().Text(id));
    else
        dialog_.Controls().SetText(id, member);
}

void DataExchange::Int(int id, int& member) {
    if (!save_) {
        dialog_.Controls().SetText(id, std::to_string(member));
        return;
    }
    const std::string text = dialog_.Controls().Text(id);
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    // strtol skips leading blanks, and trailing spaces or tabs are accepted below. So " 42 " gives
    // 42, while "42x" fails and "" fails (end stays at begin).
    bool ok = end != begin && errno == 0 && value >= INT_MIN && value <= INT_MAX;
    if (ok)
        for (const char* p = end; *p; ++p)
            if (*p != ' ' && *p != '\t') ok = false;
    if (!ok) {
        MessageBox("Enter an integer.", MbButtons::Ok);
        dialog_.Controls().SetFocus(id);
        // The throw stops DoDataExchange partway. Members exchanged before this one keep their new
        // values.
        throw ExchangeFailure{};
    }
    member = static_cast<int>(value);
}

void DataExchange::Check(int id, int& member) {
    if (save_)
        member = dialog_.Controls().Check(id);
    else
        dialog_.Controls().SetCheck(id, member);
}

// ---------------------------------------------------------------------------
// Dialog

namespace {
// Empty until SetModalRunner installs one; DoModal falls back when it is empty.
ModalRunner g_modalRunner;

bool IsEdit(const ControlModel& model, int id) { return model.Has(id) && model.Kind(id) == ControlKind::Edit; }

bool Clickable(ControlKind kind) {
    return kind == ControlKind::CheckBox || kind == ControlKind::RadioButton || kind == ControlKind::PushButton ||
           kind == ControlKind::DefaultButton;
}
}  // namespace

void SetModalRunner(ModalRunner runner) { g_modalRunner = std::move(runner); }

Dialog::Dialog(std::string title) : title_(std::move(title)) {
    window_ = CreateMessageWindow([this](unsigned msg, std::uintptr_t w, std::intptr_t l) {
        return OnWindowMessage(msg, w, l);
    });
}

Dialog::~Dialog() { DestroyMessageWindow(window_); }

namespace {
bool TakesFocus(const Control& c) { return c.spec.id != 0 && c.spec.tabStop && c.enabled && c.visible; }
}  // namespace

void Dialog::Create() {
    ended_ = false;
    // Automatic focus is skipped when OnInitDialog returns false, the dialog already ended, or
    // init placed the focus. Otherwise the first eligible control in Add order gets it via
    // UserFocus, so an edit also receives EN_SETFOCUS.
    if (!OnInitDialog() || ended_ || controls_.Focus() != 0) return;
    for (const Control& c : controls_.All()) {
        if (TakesFocus(c)) {
            UserFocus(c.spec.id);
            return;
        }
    }
}

// Moves focus silently, without OnCommand. It falls back to the first eligible control and leaves
// the focus unchanged if none qualifies.
void Dialog::ReturnFocus(int id) {
    if (const Control* c = controls_.Find(id); c && TakesFocus(*c)) {
        controls_.SetFocus(id);
        return;
    }
    for (const Control& c : controls_.All()) {
        if (TakesFocus(c)) {
            controls_.SetFocus(c.spec.id);
            return;
        }
    }
}

int Dialog::DoModal() {
    Create();
    // A dialog ended during Create returns at once, without any loop.
    if (!ended_) {
        // The user interface in use installs its runner when it starts.
        UiBackend& ui = Ui();
        if (g_modalRunner) {
            g_modalRunner(*this);
        } else if (auto* console = dynamic_cast<ConsoleUi*>(&ui)) {
            RunConsoleDialog(*this, *console);
        } else {
            RunMessageLoopUntil([this] { return ended_; });
        }
    }
    return result_;
}

void Dialog::EndDialog(int result) {
    ended_ = true;
    result_ = result;
    // Lets the message loop wake and see ended_ set.
    WakeMessageLoop();
}

bool Dialog::UpdateData(bool save) {
    DataExchange dx(*this, save);
    try {
        DoDataExchange(dx);
    } catch (const ExchangeFailure&) {
        return false;
    }
    return true;
}

bool Dialog::UserClick(int id) {
    const Control* c = controls_.Find(id);
    if (!c || !c->enabled || !c->visible || !Clickable(c->spec.kind)) return false;
    UserFocus(id);
    if (c->spec.kind == ControlKind::CheckBox) {
        // A check value other than 0 becomes 0, so a state of 2 also turns off.
        controls_.SetCheck(id, c->check ? 0 : 1);
    } else if (c->spec.kind == ControlKind::RadioButton) {
        // With group 0 no other button is cleared, and only this one is set.
        const int group = c->spec.radioGroup;
        for (const Control& other : controls_.All())
            if (other.spec.kind == ControlKind::RadioButton && other.spec.id != id && group != 0 &&
                other.spec.radioGroup == group)
                controls_.SetCheck(other.spec.id, 0);
        controls_.SetCheck(id, 1);
    }
    // Sent after the check state changes, so the handler sees the new state.
    OnCommand(id, BN_CLICKED);
    return true;
}

bool Dialog::UserType(int id, const std::string& text) {
    const Control* c = controls_.Find(id);
    if (!c || !c->enabled || !c->visible || c->spec.kind != ControlKind::Edit || c->spec.readOnly) return false;
    UserFocus(id);
    controls_.SetText(id, text);
    return true;
}

void Dialog::UserFocus(int id) {
    const int old = controls_.Focus();
    if (old == id) return;
    controls_.SetFocus(id);
    // EN_KILLFOCUS reaches the old edit after focus has moved. EN_SETFOCUS follows only if that
    // handler left the focus on id.
    if (IsEdit(controls_, old)) OnCommand(old, EN_KILLFOCUS);
    if (IsEdit(controls_, id) && controls_.Focus() == id) OnCommand(id, EN_SETFOCUS);
}

void Dialog::UserPressEnter() {
    for (const Control& c : controls_.All()) {
        if (c.spec.kind == ControlKind::DefaultButton) {
            if (c.enabled && c.visible) {
                // Records the control focused before UserClick moves focus to the button, and is
                // reset once the click is handled.
                enterPressedIn_ = controls_.Focus();
                UserClick(c.spec.id);
                enterPressedIn_ = 0;
            }
            // Only the first DefaultButton counts; if it is disabled or hidden, Enter does
            // nothing.
            return;
        }
    }
}

void Dialog::SetStatusText(const std::string& text) {
    statusText_ = text;
    if (statusObserver_) statusObserver_(text);
}

void Dialog::SetLiveStatus(std::vector<std::string> lines) {
    // Identical lines do not notify, whereas SetStatusText always notifies.
    if (lines == liveStatus_) return;
    liveStatus_ = std::move(lines);
    if (liveObserver_) liveObserver_();
}

void Dialog::UserSystemCommand(int command) {
    for (const SystemMenuItem& item : systemMenu_) {
        // Command 0 and commands not in the system menu are ignored.
        if (item.command != 0 && item.command == command) {
            OnSysCommand(command);
            return;
        }
    }
}

std::string WithoutLogin(const std::string& location) {
    // The prefix in any case: a login is hidden even where the location is
    // not taken for an FTP site.
    std::string lower = location;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The first prefix in this list that occurs anywhere in the text is used, not only at the
    // start.
    for (const char* prefix : {"ftp://", "ftp:\\\\", "ftp:\\/", "ftp:/\\", "http://", "http:\\\\", "http:\\/", "http:/\\"}) {
        const std::size_t at = lower.find(prefix);
        if (at == std::string::npos) continue;
        const std::size_t hostStart = at + std::string(prefix).size();
        std::size_t hostEnd = location.find_first_of("/\\", hostStart);
        if (hostEnd == std::string::npos) hostEnd = location.size();
        const std::size_t sign = location.rfind('@', hostEnd == 0 ? 0 : hostEnd - 1);
        // An '@' before hostStart is not part of this host, so there is no login to hide.
        if (sign == std::string::npos || sign < hostStart) return location;
        return location.substr(0, hostStart) + "*****" + location.substr(sign);
    }
    return location;
}

}  // namespace plat
