// A dialog of the control model drawn as a window: every control placed in
// dialog units, kept in step with the model both ways, and the keys and the
// close box turned into what the user did.
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/statline.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/gui_internal.h"
#include "platform/ui/messages.h"

namespace plat {
namespace gui {
namespace {

// A control of the toolkit with the compact look of a dialog: the theme's
// padding and least sizes give way to the sizes in dialog units.
template <class Base>
class Compact : public Base {
public:
    using Base::Base;
    void Style(const char* css) { this->GTKApplyCssStyle(css); }
};

class DialogWindow;
std::vector<DialogWindow*> g_windows;  // the open dialog windows, the last on top

// A caption as the toolkit's label: its own '&' doubled, and the first of
// the control's mnemonic letters that the caption holds underlined (the
// toolkit marks it with '&'); what the caption says stays as it is.
wxString LabelOf(const Control& c) {
    wxString label = wxControl::EscapeMnemonics(ToWx(c.caption));
    for (const char letter : c.spec.mnemonics) {
        const wxString lower = label.Lower();
        const int at = lower.Find(static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
        if (at == wxNOT_FOUND) continue;
        label.insert(static_cast<std::size_t>(at), "&");
        break;
    }
    return label;
}

bool TakesMnemonic(ControlKind kind) {
    return kind == ControlKind::CheckBox || kind == ControlKind::PushButton || kind == ControlKind::DefaultButton;
}

class DialogWindow : public wxDialog {
public:
    DialogWindow(Dialog& dialog, wxWindow* parent)
        : wxDialog(parent, wxID_ANY, ToWx(dialog.Title()), wxDefaultPosition, wxDefaultSize,
                   wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | (parent ? 0 : wxMINIMIZE_BOX)),
          dialog_(dialog),
          parent_(parent),
          units_(dialog.TemplateSize().width, dialog.TemplateSize().height) {
        SetIcons(ProgramIcons());
        SetEscapeId(wxID_NONE);
        FitFont();
        BuildControls();
        dialog.Controls().SetObserver([this](int id) { Apply(id); });
        dialog.SetStatusObserver([this](const std::string&) { ShowStatus(); });
        dialog.SetLiveObserver([this] { ShowStatus(); });
        Bind(wxEVT_CHAR_HOOK, &DialogWindow::OnKey, this);
        Bind(wxEVT_CLOSE_WINDOW, &DialogWindow::OnClose, this);
        Bind(wxEVT_CONTEXT_MENU, &DialogWindow::OnContextMenu, this);
        Bind(wxEVT_SIZE, &DialogWindow::OnSize, this);
        Place();
    }

    // The model no longer reaches the window.
    void Detach() {
        dialog_.Controls().SetObserver(nullptr);
        dialog_.SetStatusObserver(nullptr);
        dialog_.SetLiveObserver(nullptr);
        detached_ = true;
    }

    // Gives the focus to the control that has it in the model. With none
    // (a disabled control loses it), the window keeps it, so that the keys
    // of the dialog (Enter, ESC) still arrive.
    void SyncFocus() {
        if (detached_ || !IsEnabled()) return;
        // A box or a file dialog over the window keeps its focus.
        wxWindow* focused = wxWindow::FindFocus();
        if (focused && wxGetTopLevelParent(focused) != this) return;
        auto it = widgets_.find(dialog_.Controls().Focus());
        wxWindow* w = it == widgets_.end() ? nullptr : it->second;
        if (w && w->IsEnabled() && w->IsShown()) {
            if (wxWindow::FindFocus() != w) w->SetFocus();
            return;
        }
        if (focused && focused->IsEnabled()) return;
        // The window itself, not a control (the toolkit would pick the
        // first one): no control has the focus, as in the model.
        SetCanFocus(true);
        SetFocusIgnoringChildren();
    }

private:
    // The dialog font, smaller where the template in its dialog units
    // would not fit the work area of the screen with the window's frame:
    // the dialog unit follows the font, so the layout stays the same, only
    // smaller. The client area takes the template's size.
    void FitFont() {
        wxFont font = DialogFont();
        SetFont(font);
        const wxRect area = wxDisplay(parent_ ? parent_ : static_cast<wxWindow*>(this)).GetClientArea();
        SetClientSize(ConvertDialogToPixels(units_));
        // The window's frame (the title bar and borders of a window
        // manager) as the toolkit knows it so far.
        fittedFrame_ = GetSize() - GetClientSize();
        auto fits = [&] {
            const wxSize need = ConvertDialogToPixels(units_) + fittedFrame_;
            return need.x <= area.width && need.y <= area.height;
        };
        for (double points = font.GetFractionalPointSize(); !fits() && points > 4.0; points -= 0.25) {
            font.SetFractionalPointSize(points - 0.25);
            SetFont(font);
        }
        SetClientSize(ConvertDialogToPixels(units_));
    }

    // Every control as the model holds it, placed in the dialog units of
    // the window's font.
    void BuildControls() {
        for (const Control& c : dialog_.Controls().All()) Build(c);
        for (const Control& c : dialog_.Controls().All())
            if (c.spec.id != 0) Apply(c.spec.id);
        ShowStatus();
    }

    void Place() {
        if (parent_)
            CentreOnParent();
        else
            Centre();
    }

    // A window manager's frame is known only once the window is shown (the
    // toolkit asks the manager for it then), and the window grows by it:
    // the fit is made again with the frame, so that the whole window, its
    // title bar too, stays on the screen.
    void OnSize(wxSizeEvent& event) {
        event.Skip();
        if (!detached_ && GetSize() - GetClientSize() != fittedFrame_) CallAfter([this] { Refit(); });
    }

    void Refit() {
        if (detached_ || GetSize() - GetClientSize() == fittedFrame_) return;
        const wxFont before = GetFont();
        FitFont();
        if (GetFont() != before) {
            // The controls again in the smaller dialog units; the focus
            // events of the old ones are not the user's.
            applying_ = true;
            DestroyChildren();
            widgets_.clear();
            kinds_.clear();
            status_ = nullptr;
            lastRadioGroup_ = -1;
            BuildControls();
            applying_ = false;
            SyncFocus();
        }
        Place();
    }

    wxRect PixelRect(const ControlRect& r) const {
        const wxPoint pos = ConvertDialogToPixels(wxPoint(r.x, r.y));
        const wxSize size = ConvertDialogToPixels(wxSize(r.width, r.height));
        return wxRect(pos, size);
    }

    void Build(const Control& c) {
        const ControlSpec& spec = c.spec;
        const wxRect r = PixelRect(spec.rect);
        const wxString caption = TakesMnemonic(spec.kind) ? LabelOf(c) : ToWx(c.caption);
        wxWindow* w = nullptr;
        switch (spec.kind) {
            case ControlKind::Edit: {
                long style = 0;
                if (spec.readOnly) style |= wxTE_READONLY;
                if (spec.rightAligned) style |= wxTE_RIGHT;
                if (spec.centred) style |= wxTE_CENTRE;
                auto* edit = new Compact<wxTextCtrl>(this, wxID_ANY, wxString(), r.GetPosition(), r.GetSize(), style);
                edit->Style("entry { min-height: 0; padding-top: 0; padding-bottom: 0; }");
                edit->Bind(wxEVT_TEXT, [this, id = spec.id, edit](wxCommandEvent&) {
                    if (!applying_) dialog_.Controls().SetText(id, FromWx(edit->GetValue()));
                });
                w = edit;
                break;
            }
            case ControlKind::CheckBox: {
                auto* box = new Compact<wxCheckBox>(this, wxID_ANY, caption, r.GetPosition(), r.GetSize());
                box->Style("checkbutton { min-height: 0; padding: 0; } check { min-width: 12px; min-height: 12px; }");
                box->Bind(wxEVT_CHECKBOX, [this, id = spec.id](wxCommandEvent&) { Click(id); });
                w = box;
                break;
            }
            case ControlKind::RadioButton: {
                // The toolkit keeps one radio of a group checked, as the model does.
                const bool first = spec.radioGroup != lastRadioGroup_;
                lastRadioGroup_ = spec.radioGroup;
                auto* radio = new Compact<wxRadioButton>(this, wxID_ANY, caption, r.GetPosition(), r.GetSize(),
                                                         first ? wxRB_GROUP : 0);
                radio->Style("radiobutton { min-height: 0; padding: 0; } radio { min-width: 12px; min-height: 12px; }");
                radio->Bind(wxEVT_RADIOBUTTON, [this, id = spec.id](wxCommandEvent&) { Click(id); });
                w = radio;
                break;
            }
            case ControlKind::PushButton:
            case ControlKind::DefaultButton: {
                auto* button = new Compact<wxButton>(this, wxID_ANY, caption, r.GetPosition(), r.GetSize(),
                                                     wxBU_EXACTFIT);
                button->Style("button { min-height: 0; min-width: 0; padding: 0 2px; }");
                button->Bind(wxEVT_BUTTON, [this, id = spec.id](wxCommandEvent&) { Click(id); });
                if (spec.kind == ControlKind::DefaultButton) button->SetDefault();
                w = button;
                break;
            }
            case ControlKind::ProgressBar: {
                auto* bar = new Compact<wxGauge>(this, wxID_ANY, 100, r.GetPosition(), r.GetSize(),
                                                 wxGA_HORIZONTAL | wxGA_SMOOTH);
                // The fill stays drawn while the window is disabled under a
                // modal dialog (the About box during a run): the theme would
                // draw none.
                bar->Style("progressbar trough, progressbar progress { min-height: 6px; } "
                           "progressbar progress:disabled { background-color: @theme_selected_bg_color; "
                           "border-color: @theme_selected_bg_color; }");
                w = bar;
                break;
            }
            case ControlKind::Label:
                w = new wxStaticText(this, wxID_ANY, caption, r.GetPosition(), r.GetSize(),
                                     spec.rightAligned ? wxALIGN_RIGHT : 0);
                break;
            case ControlKind::GroupBox:
                w = new wxStaticBox(this, wxID_ANY, caption, r.GetPosition(), r.GetSize());
                w->Lower();
                break;
            case ControlKind::Bitmap:
                w = new wxStaticBitmap(this, wxID_ANY, LogoBitmap(r.GetSize()), r.GetPosition(), r.GetSize());
                break;
            case ControlKind::Icon: {
                const int side = std::min(r.width, r.height);
                w = new wxStaticBitmap(this, wxID_ANY, wxBitmap(ProgramIcon(side)), r.GetPosition(),
                                       wxSize(side, side));
                break;
            }
            case ControlKind::StatusText:
                status_ = new wxStaticText(this, wxID_ANY, wxString(), r.GetPosition(), r.GetSize(),
                                           wxST_NO_AUTORESIZE);
                statusArea_ = r;
                statusWidth_ = r.width;
                statusLines_ = std::max(1, r.height / std::max(1, GetCharHeight()));
                w = status_;
                break;
        }
        if (!w) return;
        w->Show(c.visible);
        if (spec.id == 0) return;
        widgets_[spec.id] = w;
        kinds_[spec.id] = spec.kind;
        w->Bind(wxEVT_SET_FOCUS, [this, id = spec.id](wxFocusEvent& event) {
            event.Skip();
            if (!applying_ && !detached_) dialog_.UserFocus(id);
        });
    }

    // The model's state of one control into its widget.
    void Apply(int id) {
        auto it = widgets_.find(id);
        const Control* c = dialog_.Controls().Find(id);
        if (it == widgets_.end() || !c) return;
        wxWindow* w = it->second;
        applying_ = true;
        switch (c->spec.kind) {
            case ControlKind::Edit: {
                auto* edit = static_cast<wxTextCtrl*>(w);
                const wxString text = ToWx(c->text);
                if (edit->GetValue() != text) edit->ChangeValue(text);
                break;
            }
            case ControlKind::CheckBox:
                static_cast<wxCheckBox*>(w)->SetValue(c->check != 0);
                if (w->GetLabel() != LabelOf(*c)) w->SetLabel(LabelOf(*c));
                break;
            case ControlKind::PushButton:
            case ControlKind::DefaultButton:
                if (w->GetLabel() != LabelOf(*c)) w->SetLabel(LabelOf(*c));
                break;
            case ControlKind::RadioButton:
                // Only the checked one is set: setting it clears the others.
                if (c->check != 0) static_cast<wxRadioButton*>(w)->SetValue(true);
                break;
            case ControlKind::ProgressBar: {
                auto* bar = static_cast<wxGauge*>(w);
                const int span = std::max(1, c->rangeHigh - c->rangeLow);
                if (bar->GetRange() != span) bar->SetRange(span);
                const int value = std::clamp(c->position - c->rangeLow, 0, span);
                if (bar->GetValue() != value) bar->SetValue(value);
                break;
            }
            default:
                // Shown as it stands: a path's '&' is no mnemonic.
                if (auto* control = dynamic_cast<wxControl*>(w)) {
                    if (control->GetLabelText() != ToWx(c->caption)) control->SetLabelText(ToWx(c->caption));
                } else if (w->GetLabel() != ToWx(c->caption)) {
                    w->SetLabel(ToWx(c->caption));
                }
                break;
        }
        if (w->IsEnabled() != c->enabled) w->Enable(c->enabled);
        if (w->IsShown() != c->visible) {
            w->Show(c->visible);
            if (c->spec.kind == ControlKind::ProgressBar) FitStatus();
        }
        applying_ = false;
    }

    // The status text gives way to the bars shown in its area: it keeps the
    // part below them.
    void FitStatus() {
        if (!status_) return;
        int top = statusArea_.GetTop();
        for (const auto& [id, w] : widgets_) {
            const wxRect r = w->GetRect();
            if (kinds_[id] == ControlKind::ProgressBar && w->IsShown() && r.Intersects(statusArea_))
                top = std::max(top, r.GetBottom() + 1);
        }
        const wxRect area(statusArea_.GetLeft(), top, statusArea_.GetWidth(),
                          std::max(1, statusArea_.GetBottom() + 1 - top));
        if (status_->GetRect() == area) return;
        status_->SetSize(area);
        statusLines_ = std::max(1, area.GetHeight() / std::max(1, GetCharHeight()));
        ShowStatus();
    }

    // The live status while a task runs, else the status text; each line
    // cut to the width of the area.
    void ShowStatus() {
        if (!status_) return;
        std::vector<std::string> lines;
        auto addLines = [&lines](const std::string& text) {
            std::size_t start = 0;
            while (start <= text.size()) {
                std::size_t end = text.find('\n', start);
                if (end == std::string::npos) end = text.size();
                std::string line = text.substr(start, end - start);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (!line.empty()) lines.push_back(line);
                start = end + 1;
            }
        };
        if (!dialog_.LiveStatus().empty()) {
            for (const std::string& text : dialog_.LiveStatus()) addLines(text);
        } else {
            addLines(dialog_.StatusText());
        }
        wxClientDC dc(status_);
        dc.SetFont(status_->GetFont());
        wxString shown;
        for (std::size_t i = 0; i < lines.size() && i < static_cast<std::size_t>(statusLines_); ++i) {
            if (i > 0) shown += "\n";
            // A long line loses its middle: the item in hand, at its end,
            // stays in view.
            shown += wxControl::Ellipsize(ToWx(lines[i]), dc, wxELLIPSIZE_MIDDLE, statusWidth_);
        }
        if (status_->GetLabelText() != shown) status_->SetLabelText(shown);
    }

    void Click(int id) {
        if (detached_) return;
        if (!dialog_.UserClick(id)) Apply(id);  // the model refused: the widget shows the model again
        AfterUserAction();
    }

    void AfterUserAction() {
        if (detached_) return;
        SyncFocus();
        NotifyLoop();
    }

    int FocusedId() const {
        const wxWindow* focused = wxWindow::FindFocus();
        for (const auto& [id, w] : widgets_)
            if (w == focused) return id;
        return 0;
    }

    void OnKey(wxKeyEvent& event) {
        if (detached_) return event.Skip();
        const int key = event.GetKeyCode();
        if (key == WXK_ESCAPE) {
            dialog_.UserCancel();
            AfterUserAction();
            return;
        }
        if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
            // A push button with the focus takes Enter itself; anywhere else
            // Enter presses the default button.
            const int id = FocusedId();
            const auto kind = kinds_.find(id);
            if (kind != kinds_.end() &&
                (kind->second == ControlKind::PushButton || kind->second == ControlKind::DefaultButton)) {
                event.Skip();
                return;
            }
            dialog_.UserPressEnter();
            AfterUserAction();
            return;
        }
        event.Skip();
    }

    void OnClose(wxCloseEvent& event) {
        if (event.CanVeto()) event.Veto();
        if (detached_) return;
        dialog_.UserCancel();
        AfterUserAction();
    }

    // The entries of the system menu (GTK gives a window none of its own).
    void OnContextMenu(wxContextMenuEvent& event) {
        if (detached_) return;
        wxMenu menu;
        bool any = false;
        for (const SystemMenuItem& item : dialog_.SystemMenu()) {
            if (item.command == 0) {
                if (any) menu.AppendSeparator();
                continue;
            }
            menu.Append(wxID_HIGHEST + item.command, ToWx(item.text));
            any = true;
        }
        if (!any) return event.Skip();
        const int chosen = GetPopupMenuSelectionFromUser(menu);
        if (chosen != wxID_NONE) dialog_.UserSystemCommand(chosen - wxID_HIGHEST);
        AfterUserAction();
    }

    Dialog& dialog_;
    wxWindow* parent_;
    const wxSize units_;  // the template's size in dialog units
    wxSize fittedFrame_;  // the frame that the font was fitted with
    std::map<int, wxWindow*> widgets_;
    std::map<int, ControlKind> kinds_;
    wxStaticText* status_ = nullptr;
    wxRect statusArea_;  // the whole area of the status text
    int statusWidth_ = 0;
    int statusLines_ = 1;
    int lastRadioGroup_ = -1;
    bool applying_ = false;
    bool detached_ = false;
};

}  // namespace

wxWindow* TopDialogWindow() { return g_windows.empty() ? nullptr : g_windows.back(); }

void SyncTopWindowFocus() {
    // A box or chooser over the window keeps the focus, and stays on top
    // (without a window manager a focus given below would raise the window
    // over it).
    if (!g_windows.empty() && !BoxOrChooserWaits()) g_windows.back()->SyncFocus();
}

void DetachDialogWindows() {
    for (DialogWindow* window : g_windows) window->Detach();
}

void RunDialogWindow(Dialog& dialog) {
    auto* window = new DialogWindow(dialog, TopDialogWindow());
    g_windows.push_back(window);
    {
        // Modal over the windows that are open already.
        std::optional<wxWindowDisabler> others;
        if (g_windows.size() > 1) others.emplace(window);
        window->Show();
        window->Raise();
        window->SyncFocus();
        RunMessageLoopUntil([&dialog] { return dialog.Ended(); });
        window->Detach();
    }
    g_windows.pop_back();
    window->Hide();
    window->Destroy();
    NotifyLoop();
}

}  // namespace gui
}  // namespace plat
