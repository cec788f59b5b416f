// The About box (template 100): the program's name and version, the time
// at which it was built, and the switch of the controls' help texts.
#pragma once

#include <string>

#include "platform/ui/controls.h"

enum AboutControlId : int {
    IDC_ABOUT_OK = 1,
    IDC_ABOUT_BUILD_STAMP = 1071,
    IDC_ABOUT_HELP_MESSAGES = 2010,
};

// The build stamp: the date as "Mmm dd yyyy" (a one-digit day after a
// blank), a blank, and the time as "hh:mm:ss".
std::string BuildTimeStamp();

class CAboutDlg : public plat::Dialog {
public:
    CAboutDlg();

    bool OnInitDialog() override;
    void OnDisplayHelpMessages();
    void LoadAboutControls();

    int m_displayHelpMessages = 0;

protected:
    void OnCommand(int id, int notification) override;

private:
    int m_buildStamp = 0;    // the build-stamp edit, once loaded
    int m_helpCheckBox = 0;  // the check box, once loaded
};
