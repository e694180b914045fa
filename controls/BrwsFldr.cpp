/*
 * Shows the shell's folder-browsing dialog for a TBrowseFolder, unless a handler installed for the
 * whole process answers in its place. Execute fills a BROWSEINFOW whose lParam points back at the
 * object, and the static callback routes the dialog's initialisation and selection-change
 * notifications to member functions. Those member functions call the object's events first and its
 * virtual hooks second. The handler sits in a function-local static that is read and written only
 * under HandlerLock.
 */
#include "controls/BrwsFldr.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "base/ProgramFolder.h"

namespace qv {

namespace {

// Guards every read and write of the handler that CurrentHandler returns.
std::mutex HandlerLock;
BrowseFolderHandler& CurrentHandler() {
    static BrowseFolderHandler handler;
    return handler;
}

// An item list from the shell, freed through the shell's allocator.
struct ItemListDeleter {
    void operator()(ITEMIDLIST* list) const { ::CoTaskMemFree(list); }
};
using UniqueItemList = std::unique_ptr<ITEMIDLIST, ItemListDeleter>;

// Gives an empty string for a null item, or for one the shell cannot map to a file-system path.
std::wstring PathOfItem(LPCITEMIDLIST item) {
    wchar_t path[MAX_PATH + 1] = {};
    if (!item || !::SHGetPathFromIDListW(item, path)) return {};
    return path;
}

// OLE for the new-style dialog, for the time of one call.
class OleScope {
public:
    // OLE is initialised only when the new-style dialog is wanted, and it is undone only if that
    // initialisation succeeded.
    explicit OleScope(bool wanted) : FInitialized(wanted && SUCCEEDED(::OleInitialize(nullptr))) {}
    ~OleScope() {
        if (FInitialized) ::OleUninitialize();
    }
    OleScope(const OleScope&) = delete;
    OleScope& operator=(const OleScope&) = delete;

private:
    bool FInitialized;
};

} // namespace

BrowseFolderHandler SetBrowseFolderHandler(BrowseFolderHandler handler) {
    std::lock_guard<std::mutex> guard(HandlerLock);
    // Installs the new handler and returns the old one in a single step under the lock.
    return std::exchange(CurrentHandler(), std::move(handler));
}

bool TBrowseFolder::Execute() {
    BrowseFolderHandler handler;
    {
        std::lock_guard<std::mutex> guard(HandlerLock);
        // The handler is copied out so that it runs without the lock held; a handler that called
        // SetBrowseFolderHandler would otherwise block on the same mutex.
        handler = CurrentHandler();
    }
    if (handler) return handler(*this);

    const OleScope ole(NewDialogStyle);
    ITEMIDLIST* rootList = nullptr;
    // If the root cannot be resolved, a null root leaves the dialog starting at the desktop.
    if (FAILED(::SHGetSpecialFolderLocation(Owner, Folder, &rootList))) rootList = nullptr;
    const UniqueItemList root(rootList);

    wchar_t displayName[MAX_PATH + 1] = {};
    BROWSEINFOW info{};
    info.hwndOwner = Owner;
    info.pidlRoot = root.get();
    info.pszDisplayName = displayName;
    info.lpszTitle = Title.empty() ? nullptr : Title.c_str();
    // Only file-system folders can be confirmed. The callback enables OK by
    // the same rule; some shells check the flag after the callback and would
    // enable OK again without it.
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    // The status line is requested only for the old-style dialog.
    if (!StatusText.empty() && !NewDialogStyle) info.ulFlags |= BIF_STATUSTEXT;
    if (EditBox) info.ulFlags |= BIF_EDITBOX;
    if (NewDialogStyle) info.ulFlags |= BIF_NEWDIALOGSTYLE;
    info.lpfn = &TBrowseFolder::BrowseCallback;
    info.lParam = reinterpret_cast<LPARAM>(this);

    const UniqueItemList chosen(::SHBrowseForFolderW(&info));
    // Once the dialog has closed, Handle() reports null again, whatever the callback left behind.
    FHandle = nullptr;
    if (!chosen) return false;
    DisplayName = displayName;
    Path = PathOfItem(chosen.get());
    return true;
}

int CALLBACK TBrowseFolder::BrowseCallback(HWND hwnd, UINT msg, LPARAM lParam, LPARAM data) {
    auto* self = reinterpret_cast<TBrowseFolder*>(data);
    // A null data pointer means no object to notify, so the notification is ignored.
    if (!self) return 0;
    try {
        if (msg == BFFM_INITIALIZED)
            self->Initialized(hwnd);
        else if (msg == BFFM_SELCHANGED)
            self->SelectionChanged(hwnd, lParam);
    } catch (const std::exception&) {
        // Exceptions must not cross the shell's callback, so they are swallowed here and Handle()
        // is cleared.
        self->FHandle = nullptr;
    }
    return 0;
}

void TBrowseFolder::Initialized(HWND hwnd) {
    if (!StatusText.empty())
        ::SendMessageW(hwnd, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(StatusText.c_str()));
    if (!Path.empty()) ::SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(Path.c_str()));
    RECT rc{};
    ::GetWindowRect(hwnd, &rc);
    int left = rc.left, top = rc.top;
    const int width = rc.right - rc.left, height = rc.bottom - rc.top;
    // The event may move Left and Top first, and then the virtual hook sees and may change its
    // result; Width and Height are passed by value, so they cannot change.
    if (OnSetPosition) OnSetPosition(this, left, top, width, height);
    SetPosition(left, top, width, height);
    // The window is moved only if one of the hooks changed its position, and its size is kept.
    if (left != rc.left || top != rc.top)
        ::SetWindowPos(hwnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
}

void TBrowseFolder::SelectionChanged(HWND hwnd, LPARAM item) {
    FHandle = hwnd;
    // Virtual items (the computer, the network) have no file-system path.
    const std::wstring path = PathOfItem(reinterpret_cast<LPCITEMIDLIST>(item));
    // OK starts enabled only for an existing directory, so a virtual item with an empty path
    // disables it unless the event or the hook sets Enable back.
    bool enable = DirectoryExists(path);
    if (OnSelChanged) OnSelChanged(this, path, enable);
    SelChanged(path, enable);
    ::SendMessageW(hwnd, BFFM_ENABLEOK, 0, enable ? TRUE : FALSE);
    FHandle = nullptr;
}

} // namespace qv
