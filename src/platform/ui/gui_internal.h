// The pieces of the window back end (wxWidgets) that its files share.
#pragma once

#include <wx/wx.h>

#include <functional>
#include <string>

namespace plat {

class Dialog;

namespace gui {

// Text of the program (UTF-8) for the toolkit and back.
wxString ToWx(const std::string& text);
std::string FromWx(const wxString& text);

// The font of the dialogs: "MS Sans Serif" 8, or the sans-serif face that
// stands in for it.
wxFont DialogFont();

// The program's own artwork, drawn at the given size in pixels.
wxBitmap LogoBitmap(const wxSize& size);
wxIcon ProgramIcon(int size);
wxIconBundle ProgramIcons();

// Asks the event loop to deliver the waiting posted messages (any thread).
void NotifyLoop();

// The window that a box or a file dialog stands over: the dialog window
// opened last, or none.
wxWindow* TopDialogWindow();

// The window on top takes the focus that its model gives (after messages
// changed the controls).
void SyncTopWindowFocus();

// Shows a dialog of the control model as a window until the dialog ends;
// modal over the windows already open.
void RunDialogWindow(Dialog& dialog);

// A box, file dialog or folder chooser waits for the user over the windows.
bool BoxOrChooserWaits();

// The display is gone: no dialog's model reaches its window any more.
void DetachDialogWindows();

}  // namespace gui
}  // namespace plat
