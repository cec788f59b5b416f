/*
 * Builds the About box's controls in code and ties its one setting to the shared help flag. The
 * constructor sets the template size and adds an icon, the version label, a group box holding the
 * help check box, a read-only centred edit for the build stamp and OK. OnInitDialog resolves the
 * two control ids, writes the stamp, copies g_helpMessages into the check box and runs
 * OnDisplayHelpMessages. After that, each click of the check box writes its state back to
 * g_helpMessages, and OK ends the dialog with IDOK.
 */
#include "dialog/about_dlg.h"

#include "dialog/dialog_globals.h"
#include "platform/ui/ui.h"

using plat::ControlKind;
using plat::ControlSpec;

namespace {

void AddAboutTemplate(plat::ControlModel& model) {
    auto add = [&model](int id, ControlKind kind, const char* caption, int x, int y, int w, int h) -> ControlSpec {
        ControlSpec s;
        s.id = id;
        s.kind = kind;
        s.caption = caption;
        s.rect = {x, y, w, h};
        // Only the check box and OK get a tab stop; the icon, the labels, the group box and the
        // stamp edit are passed over by Tab.
        s.tabStop = kind == ControlKind::CheckBox || kind == ControlKind::DefaultButton;
        return s;
    };
    model.Add(add(0, ControlKind::Icon, "", 14, 14, 21, 20));
    model.Add(add(0, ControlKind::Label, "Tarvenholm Version 2.0.0.17", 44, 18, 176, 10));
    ControlSpec help = add(0, ControlKind::GroupBox, "Help", 14, 48, 207, 46);
    model.Add(help);
    ControlSpec check = add(IDC_ABOUT_HELP_MESSAGES, ControlKind::CheckBox, "Display Help Messages", 26, 66, 180, 12);
    // The frame names the group box by its caption, so the check box belongs to the "Help" box.
    check.frame = "Help";
    check.mnemonics = "D";
    model.Add(check);
    model.Add(add(0, ControlKind::Label, "Build Time Stamp:", 14, 112, 207, 10));
    ControlSpec stamp = add(IDC_ABOUT_BUILD_STAMP, ControlKind::Edit, "", 14, 126, 207, 14);
    stamp.name = "Build Time Stamp:";
    stamp.readOnly = true;
    stamp.centred = true;
    model.Add(stamp);
    model.Add(add(IDC_ABOUT_OK, ControlKind::DefaultButton, "OK", 92, 176, 50, 16));
}

}  // namespace

std::string BuildTimeStamp() { return std::string(__DATE__) + " " + __TIME__; }

CAboutDlg::CAboutDlg() : plat::Dialog("About Tarvenholm") {
    SetTemplateSize(235, 204);
    AddAboutTemplate(Controls());
}

void CAboutDlg::LoadAboutControls() {
    // An id missing from the model leaves the member at 0.
    m_buildStamp = Controls().Has(IDC_ABOUT_BUILD_STAMP) ? IDC_ABOUT_BUILD_STAMP : 0;
    m_helpCheckBox = Controls().Has(IDC_ABOUT_HELP_MESSAGES) ? IDC_ABOUT_HELP_MESSAGES : 0;
}

bool CAboutDlg::OnInitDialog() {
    LoadAboutControls();
    Controls().SetText(m_buildStamp, BuildTimeStamp());
    // The check box shows whether the help texts are on now.
    m_displayHelpMessages = g_helpMessages;
    Controls().SetCheck(m_helpCheckBox, m_displayHelpMessages);
    OnDisplayHelpMessages();
    return true;
}

void CAboutDlg::OnDisplayHelpMessages() {
    // Any nonzero check state is stored as 1, and the same value goes to the shared flag and back
    // to the box.
    m_displayHelpMessages = Controls().Check(m_helpCheckBox) != 0 ? 1 : 0;
    g_helpMessages = m_displayHelpMessages;
    Controls().SetCheck(m_helpCheckBox, m_displayHelpMessages);
}

void CAboutDlg::OnCommand(int id, int notification) {
    if (notification != plat::BN_CLICKED) return;
    if (id == IDC_ABOUT_HELP_MESSAGES) OnDisplayHelpMessages();
    if (id == IDC_ABOUT_OK) EndDialog(plat::IDOK);
}
