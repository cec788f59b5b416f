// The main dialog's globals. All of them belong to the user-interface thread.
#pragma once

#include <string>

#include "platform/os/file.h"

extern std::string g_commandWindowArgs;  // the editor command and file of the batch-file window
extern std::string g_message;            // the text that handlers format, log and show
extern int g_helpMessages;               // 1 = the controls' help texts are shown
extern int g_uiBusy;                     // 1 = a run is starting or running, or the About box is open
extern int g_runActive;                  // 1 = a run is active
extern int g_validateOnly;               // 1 = Start only checks and copies the settings
extern int g_interactive;                // 1 = browse dialogs and backup warnings are allowed
// The lock of the log folder, held from Start until the run has ended, so
// that no two runs share the work files there.
extern plat::FolderLock g_logFolderLock;
