// Drives modal dialogs on the test's own thread: a thread timer hands each
// step to the dialog that is on top (the enabled, visible dialog of this
// thread), one step per tick, so a step may open a nested modal dialog that
// the next step then drives. Steps send real messages: WM_SETTEXT,
// BM_SETCHECK, CB_SETCURSEL, and posted WM_COMMAND notifications as a click
// or a selection would send them.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace qvtest {

class ModalScript {
public:
    using Step = std::function<void(HWND dialog)>;

    ModalScript& Then(Step step) {
        FSteps.push_back(std::move(step));
        return *this;
    }

    // Runs `show` (a modal show) while the steps are fed to the dialogs.
    // When the dialogs are still open `timeoutMs` after the last step ran,
    // they are ended and the test fails.
    void Run(const std::function<void()>& show, unsigned timeoutMs = 15000) {
        Current() = this;
        FDeadline = ::GetTickCount64() + timeoutMs;
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 10, &ModalScript::Tick);
        show();
        ::KillTimer(nullptr, timer);
        Current() = nullptr;
        EXPECT_EQ(FSteps.size(), FNext) << "the dialog closed before every step ran";
        EXPECT_FALSE(FTimedOut) << "the dialog did not close";
    }

    // The control with this id anywhere inside the dialog (its pages too).
    static HWND Control(HWND dialog, int id) {
        struct Search {
            int Id;
            HWND Found;
        } search{id, nullptr};
        ::EnumChildWindows(
            dialog,
            [](HWND child, LPARAM lp) -> BOOL {
                auto* s = reinterpret_cast<Search*>(lp);
                if (::GetDlgCtrlID(child) == s->Id) {
                    s->Found = child;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.Found;
    }

    static std::wstring Text(HWND dialog, int id) {
        HWND h = Control(dialog, id);
        const int n = ::GetWindowTextLengthW(h);
        std::wstring text(static_cast<size_t>(n) + 1, L'\0');
        text.resize(static_cast<size_t>(::GetWindowTextW(h, text.data(), n + 1)));
        return text;
    }
    static void SetText(HWND dialog, int id, const std::wstring& text) {
        ::SendMessageW(Control(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    static bool Enabled(HWND dialog, int id) { return ::IsWindowEnabled(Control(dialog, id)) != FALSE; }
    static bool Visible(HWND dialog, int id) {
        return (::GetWindowLongW(Control(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0;
    }
    static bool Checked(HWND dialog, int id) {
        return ::SendMessageW(Control(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    // A click on an enabled button (a check box toggles first).
    static void Click(HWND dialog, int id) {
        HWND h = Control(dialog, id);
        ASSERT_TRUE(h) << "no control " << id;
        ASSERT_TRUE(::IsWindowEnabled(h)) << "control " << id << " is disabled";
        const LONG style = ::GetWindowLongW(h, GWL_STYLE) & BS_TYPEMASK;
        if (style == BS_AUTOCHECKBOX || style == BS_AUTORADIOBUTTON) {
            const bool radio = style == BS_AUTORADIOBUTTON;
            const bool checked = ::SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED;
            if (radio) {
                // The group's other radio buttons go off.
                for (HWND other = ::GetWindow(::GetParent(h), GW_CHILD); other; other = ::GetWindow(other, GW_HWNDNEXT))
                    if (other != h && (::GetWindowLongW(other, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                        ::SendMessageW(other, BM_SETCHECK, BST_UNCHECKED, 0);
            }
            ::SendMessageW(h, BM_SETCHECK, radio || !checked ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        ::PostMessageW(::GetParent(h), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(h));
    }
    static void Select(HWND dialog, int id, int index) {
        HWND h = Control(dialog, id);
        ::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        ::PostMessageW(::GetParent(h), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(h));
    }
    static int Count(HWND dialog, int id) {
        return static_cast<int>(::SendMessageW(Control(dialog, id), CB_GETCOUNT, 0, 0));
    }
    static int Selected(HWND dialog, int id) {
        return static_cast<int>(::SendMessageW(Control(dialog, id), CB_GETCURSEL, 0, 0));
    }
    static std::wstring Item(HWND dialog, int id, int index) {
        HWND h = Control(dialog, id);
        const LRESULT n = ::SendMessageW(h, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
        if (n < 0) return {};
        std::wstring text(static_cast<size_t>(n) + 1, L'\0');
        ::SendMessageW(h, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(n));
        return text;
    }
    // The window's close box.
    static void CloseBox(HWND dialog) { ::PostMessageW(dialog, WM_CLOSE, 0, 0); }

private:
    static ModalScript*& Current() {
        static ModalScript* current = nullptr;
        return current;
    }

    static HWND TopDialog() {
        HWND found = nullptr;
        ::EnumThreadWindows(
            ::GetCurrentThreadId(),
            [](HWND h, LPARAM lp) -> BOOL {
                wchar_t name[16] = {};
                ::GetClassNameW(h, name, 16);
                if (std::wstring(name) == L"#32770" && ::IsWindowVisible(h) && ::IsWindowEnabled(h)) {
                    *reinterpret_cast<HWND*>(lp) = h;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found;
    }

    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        ModalScript* self = Current();
        if (!self || self->FBusy) return;
        HWND dialog = TopDialog();
        if (!dialog) return;
        if (self->FNext < self->FSteps.size()) {
            self->FBusy = true;
            self->FSteps[self->FNext++](dialog);
            self->FBusy = false;
            return;
        }
        if (::GetTickCount64() > self->FDeadline) {
            self->FTimedOut = true;
            ::EndDialog(dialog, IDCANCEL);
        }
    }

    std::vector<Step> FSteps;
    size_t FNext = 0;
    bool FBusy = false;
    bool FTimedOut = false;
    ULONGLONG FDeadline = 0;
};

} // namespace qvtest
