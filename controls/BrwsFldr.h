// The folder picker: the system's folder-browsing dialog, which returns the
// chosen folder's path. OK is enabled only for folders of the file system.
// Like the file dialogs it asks a seam first, so that a workflow test can
// answer it without driving the real dialog.
#pragma once

#include <functional>
#include <string>

#include "base/Component.h"
#include "base/Handles.h"

namespace qv {

class TBrowseFolder : public TObject {
public:
    using TSelChangedEvent = std::function<void(TObject* Sender, const std::wstring& Path, bool& Enable)>;
    using TSetPositionEvent = std::function<void(TObject* Sender, int& Left, int& Top, int Width, int Height)>;

    TBrowseFolder() = default;
    ~TBrowseFolder() override = default;

    // Before Execute the folder to preselect; after a confirmed Execute the
    // chosen folder.
    std::wstring Path;
    std::wstring DisplayName;
    int Folder = 0;  // CSIDL of the browsing root; 0: the desktop
    std::wstring StatusText;
    TSelChangedEvent OnSelChanged;
    std::wstring Title;
    bool NewDialogStyle = false;
    bool EditBox = false;
    TSetPositionEvent OnSetPosition;
    HWND Owner = nullptr;  // the dialog's owner window

    // True when the user confirmed a folder; otherwise Path is unchanged.
    bool Execute();

    // The dialog's window while a notification is handled, otherwise null.
    HWND Handle() const { return FHandle; }

protected:
    virtual void SelChanged(const std::wstring& Path, bool& Enable) {}
    virtual void SetPosition(int& Left, int& Top, int Width, int Height) {}

private:
    static int CALLBACK BrowseCallback(HWND hwnd, UINT msg, LPARAM lParam, LPARAM data);
    void Initialized(HWND hwnd);
    void SelectionChanged(HWND hwnd, LPARAM item);

    HWND FHandle = nullptr;
};

// The seam: a handler gets the picker (Title, Path to preselect) and returns
// whether it confirmed; a confirmed answer sets Path. Installed for all
// threads; an empty handler restores the real dialog. Returns the previous.
using BrowseFolderHandler = std::function<bool(TBrowseFolder& picker)>;
BrowseFolderHandler SetBrowseFolderHandler(BrowseFolderHandler handler);

} // namespace qv
