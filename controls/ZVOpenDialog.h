// Open and save dialogs that carry a designed form of our own inside the
// platform's common file dialog, as a panel at its right or bottom edge.
//
// The designed form is a DS_CONTROL child dialog (named by its template)
// living in a borderless panel. Between shows the panel waits, hidden, in a
// parking window of the component, so the form's controls keep their state
// and can be read and set while no dialog is shown. While the dialog shows,
// the panel is a child of the dialog's template window (the resource
// "ZVOPENDIALOG") beside the platform's standard controls.
//
// Execute asks the file-dialog seam of base/ first; only when no handler is
// installed does the real dialog show.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Component.h"
#include "base/Dialog.h"
#include "base/FileDialogs.h"
#include "base/Handles.h"

namespace qv {

enum TClientPosition { cpRight = 0, cpBottom = 1 };

enum class TOpenOption {
    ofReadOnly,
    ofOverwritePrompt,
    ofHideReadOnly,
    ofNoChangeDir,
    ofPathMustExist,
    ofFileMustExist,
    ofCreatePrompt,
    ofNoReadOnlyReturn,
    ofOldStyleDialog,
    ofEnableSizing,
    ofDontAddToRecent,
};
using TOpenDialogOptions = TEnumSet<TOpenOption>;

using TSelectFileEvent = std::function<void(TObject* Sender, const std::wstring& FileName)>;

// The designed form of a dialog component: its controls come from a child
// dialog template. While docked into a shown dialog, a close goes to that
// dialog, a context menu on the form itself shows nothing, and a paint
// repaints the form's children too (the dialog's frame paints over them when
// it is resized).
class TZVDialogForm : public TDialog {
public:
    explicit TZVDialogForm(std::wstring templateName);
    ~TZVDialogForm() override;

    // Background colour of the form and its labels; DefaultColor: the
    // dialog colour of the system.
    static constexpr COLORREF DefaultColor = 0xFF000000;
    void SetColor(COLORREF color);
    COLORREF Color() const { return FColor; }
    // Font of the form and every control on it; the form keeps its own copy.
    void SetFont(const LOGFONTW& font);
    // A font for one control (face name and size in points); the form keeps it.
    void SetItemFont(int id, const wchar_t* faceName, int points);

    void Dock(HWND platformDialog) { FPlatformDialog = platformDialog; }
    void Undock() { FPlatformDialog = nullptr; }
    bool Docked() const { return FPlatformDialog != nullptr; }

protected:
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    HWND FPlatformDialog = nullptr;
    COLORREF FColor = DefaultColor;
    UniqueGdiObject FBrush;
    std::vector<UniqueGdiObject> FFonts;
};

// Every window of a shown designed form whose procedure we replaced, with
// the dialog it belongs to and its previous procedure. The replacement gives
// an edit control its standard context menu and every other control none
// (without it the message climbs to the platform dialog).
class TMsgPatchList {
public:
    // Replaces the procedure of every window inside Control, recursively.
    void Patch(const TObject* Dialog, HWND Control);
    // Restores the procedures of that dialog's windows that still exist, from
    // the last entry to the first, and drops their entries.
    void Unpatch(const TObject* Dialog);
    // Index of the entry for that window, -1 when none.
    int IndexOf(HWND Wnd) const;
    size_t Count() const { return FItems.size(); }

private:
    struct TEntry {
        const TObject* Dialog;
        HWND Wnd;
        WNDPROC OldProc;
    };
    static LRESULT CALLBACK PatchedProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void PatchOne(const TObject* Dialog, HWND Wnd);
    std::vector<TEntry> FItems;
};

// The program's one list (GUI thread only).
TMsgPatchList& MsgPatchList();

class TZVOpenDialog : public TObject {
public:
    static constexpr int DefaultClientWidth = 200;
    static constexpr int DefaultClientHeight = 356;
    // Longest path the dialog returns (the platform's long-path limit).
    static constexpr size_t MaxFileNameChars = 32768;

    // With ofOldStyleDialog no designed form is made and Execute uses no
    // template; a designed form without controls shows no panel.
    explicit TZVOpenDialog(TOpenDialogOptions options = {TOpenOption::ofHideReadOnly});
    ~TZVOpenDialog() override;

    // Shows the dialog modally; true when the user chose a file (FileName
    // and FilterIndex then hold the choice).
    virtual bool Execute();

    std::wstring FileName;
    std::wstring InitialDir;
    std::wstring Filter;  // "Text|*.txt|All|*.*"
    int FilterIndex = 1;
    std::wstring Title;
    std::wstring DefaultExt;  // without the dot
    TOpenDialogOptions Options;
    HWND Owner = nullptr;

    TClientPosition ClientPosition = cpRight;
    // The panel's size; the dimension along the dialog's edge is taken from
    // the dialog itself when it shows.
    int ClientWidth = DefaultClientWidth;
    int ClientHeight = DefaultClientHeight;

    TSelectFileEvent OnSelectFile;
    TNotifyEvent OnDestroy;

    // The designed form (nullptr with the old-style dialog).
    TZVDialogForm* Form() const { return FForm.get(); }
    // The platform dialog while it shows.
    HWND Handle() const { return FHandle; }

protected:
    // A dialog whose designed form comes from the template formTemplate.
    TZVOpenDialog(const wchar_t* formTemplate, TOpenDialogOptions options);
    bool Run(bool save);
    // What the seam's request carries beyond the common fields, and what of
    // its answer a descendant takes.
    virtual void FillRequest(FileDialogRequest& request) const {}
    virtual void TakeAnswer(const FileDialogAnswer& answer) {}

private:
    static UINT_PTR CALLBACK DialogHook(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam);
    void DoShow();
    void DoSelectionChange();
    void DoClose();
    bool FormInUse() const;

    UniqueWindow FParking;  // the panel's parent between shows
    UniqueWindow FPanel;
    std::unique_ptr<TZVDialogForm> FForm;
    HWND FHookWnd = nullptr;  // the dialog's window made from our template
    HWND FHandle = nullptr;
    bool FRunning = false;
    std::wstring FSavedFilename;
};

class TZVSaveDialog : public TZVOpenDialog {
public:
    explicit TZVSaveDialog(TOpenDialogOptions options = {TOpenOption::ofHideReadOnly})
        : TZVOpenDialog(options) {}
    bool Execute() override;

protected:
    TZVSaveDialog(const wchar_t* formTemplate, TOpenDialogOptions options) : TZVOpenDialog(formTemplate, options) {}
};

} // namespace qv
