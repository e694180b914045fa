// Listing a folder tree while the window answers: the walk runs on a worker
// thread and the calling (window) thread takes and dispatches its messages
// until it ends, so the window repaints and an abort button can stop it.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "app/FolderBatch.h"

namespace qv {

// ListFolder(Folder, IncludeSubfolders) on a worker thread, stopped once
// Abort is set (by a handler this thread dispatches meanwhile). The dialog
// keys of KeysDialog (nil: none) work meanwhile as in the program's own
// loop, so the keyboard reaches the abort button. Call it only inside the
// window's busy state: nothing it dispatches may start a second listing, a
// run or a close. A WM_QUIT taken meanwhile sets Abort and is
// posted again once the walk has ended. Returns after the worker has ended,
// with what it listed (nothing when the walk failed); without a worker
// thread it lists on this thread.
// ShownFolder is the folder as the user named it (see ListFolder).
TFileList ListFolderAnswering(const std::wstring& Folder, bool IncludeSubfolders, std::atomic<bool>& Abort,
                              HWND KeysDialog, const std::wstring& ShownFolder = {});

} // namespace qv
