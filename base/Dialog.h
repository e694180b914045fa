// Base of every form: a dialog made from a DIALOGEX template (named by a
// string), shown modal or modeless. Controls are bound to handler members
// through one table per form; no exception ever leaves the dialog procedure.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/Handles.h"

namespace qv {

// The whole text of a window or control (empty for a nil handle).
std::wstring WindowText(HWND window);

// Puts lines into a list box in place of its items: one redraw for the whole
// fill and its storage reserved at once, so a hundred thousand lines go in
// without a pause. keepPlace keeps the top line and the selection (for lines
// changed in place).
void SetListBoxLines(HWND listBox, const std::vector<std::wstring>& lines, bool keepPlace = false);

class TDialog {
public:
    // templateName: the resource name of the DIALOGEX template.
    explicit TDialog(std::wstring templateName);
    virtual ~TDialog();
    TDialog(const TDialog&) = delete;
    TDialog& operator=(const TDialog&) = delete;

    // Creates the dialog as a modeless window (hidden unless the template
    // says WS_VISIBLE). Returns nullptr on failure.
    HWND CreateModeless(HWND parent);
    // Runs the dialog modally; returns the value passed to EndModal, or -1.
    INT_PTR ShowModal(HWND parent);
    void EndModal(INT_PTR result);
    // Destroys a modeless window.
    void DestroyHandle();

    HWND Handle() const { return FHandle; }
    HWND Item(int id) const { return ::GetDlgItem(FHandle, id); }
    bool IsModal() const { return FModal; }

    std::wstring ItemText(int id) const;
    void SetItemText(int id, const std::wstring& text) const;
    void EnableItem(int id, bool enabled) const;

    struct TCommandBinding {
        int Id;
        UINT Code;  // notification code (BN_CLICKED, CBN_SELCHANGE, ...)
        std::function<void()> Handler;
    };
    // The ids of the binding table, so tests can check each exists.
    std::vector<int> BoundIds() const;

    // Commands and notifications of any form still being handled on this
    // thread: a dialog, a menu or a wait inside a handler keeps it above 0.
    static int CommandsRunning();

    // Module whose resources hold the templates (default: the .exe).
    static void SetResourceModule(HINSTANCE instance);
    static HINSTANCE ResourceModule();

protected:
    // Binds a control notification to a member handler: the form's table.
    template <class T>
    struct TBind {
        int Id;
        UINT Code;
        void (T::*Member)();
    };
    template <class T, size_t N>
    void BindCommands(T* self, const TBind<T> (&table)[N]) {
        for (const TBind<T>& b : table) {
            auto member = b.Member;
            FBindings.push_back({b.Id, b.Code, [self, member] { (self->*member)(); }});
        }
    }

    // WM_INITDIALOG; return TRUE to let the system set the focus.
    virtual BOOL OnInitDialog() { return TRUE; }
    // Any message; return true when handled (result in `result`).
    virtual bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result);
    // WM_COMMAND not found in the binding table. IDCANCEL ends a modal
    // dialog by default.
    virtual void OnUnboundCommand(int id, UINT code, HWND control);
    // A handler threw: the message is dropped, the dialog lives on.
    virtual void OnHandlerError(const char* what);
    // Called just before the window is destroyed.
    virtual void OnDestroy() {}

    // Sets DWLP_MSGRESULT (results that go back to a message's sender).
    void SetMessageResult(LONG_PTR value) const;

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT msg, WPARAM wParam, LPARAM lParam);

    std::wstring FTemplateName;
    HWND FHandle = nullptr;
    bool FModal = false;
    std::vector<TCommandBinding> FBindings;
};

} // namespace qv
