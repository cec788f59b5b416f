// The main dialog's globals. All of them belong to the user-interface thread.
#pragma once

#include <string>

#include "platform/os/file.h"

// The dialog's flags and texts in one record, one instance, so that it is
// renewed as a whole (ResetDialogState); the code reaches the members
// through the names below.
struct DialogState {
    std::string commandWindowArgs;  // the editor command and file of the batch-file window
    std::string message;            // the text that handlers format, log and show
    int helpMessages = 0;           // 1 = the controls' help texts are shown
    int uiBusy = 0;                 // 1 = a run is starting or running, or the About box is open
    int runActive = 0;              // 1 = a run is active
    int validateOnly = 0;           // 1 = Start only checks and copies the settings
    int interactive = 1;            // 1 = browse dialogs and backup warnings are allowed
};
extern DialogState g_dialogState;
inline std::string& g_commandWindowArgs = g_dialogState.commandWindowArgs;
inline std::string& g_message = g_dialogState.message;
inline int& g_helpMessages = g_dialogState.helpMessages;
inline int& g_uiBusy = g_dialogState.uiBusy;
inline int& g_runActive = g_dialogState.runActive;
inline int& g_validateOnly = g_dialogState.validateOnly;
inline int& g_interactive = g_dialogState.interactive;

// Gives the record its start values as a whole. For a process that begins
// afresh (the tests between cases); no dialog may be open.
void ResetDialogState();

// The lock of the log folder, held from Start until the run has ended, so
// that no two runs share the work files there. Not part of the record: the
// end of a run releases it, a reset never drops it.
extern plat::FolderLock g_logFolderLock;
