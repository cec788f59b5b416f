// The dialog's steps for the log and recycle folders at its start-up, and
// the editor command that follows the editor radios.
#pragma once

// Creates the log folder and the recycle folder when they are missing:
// RESULT_OK, RESULT_FAILED (no log folder) or the exit code of the recycle
// folder's creation. A failure turns logging and pruning off, with a box.
[[nodiscard]] int CreateLogFolders();
// Derives the recycle folder and purges it when "/empty_recycle" is set:
// RESULT_OK, or RESULT_FAILED (with a box) while logging is off.
[[nodiscard]] int PrepareRecycleFolder();
// editorCommand = the program of the chosen editor.
void ResolveLogEditor();
