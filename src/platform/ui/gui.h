// The window back end of the user interface: message boxes, file dialogs,
// the folder chooser and dialogs drawn as real windows (wxWidgets, GTK).
#pragma once

namespace plat {

// Registers the window back end as the "gui" user interface. The window
// system starts at the first use of the user interface, on the calling
// thread (the user-interface thread); when no display can be opened, the
// console serves instead.
void InstallGuiBackend();

}  // namespace plat
