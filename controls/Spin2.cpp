/*
 * Builds a spin-edit control from three window classes: a timer-driven push button, a spin button
 * made of an up and a down push button, and an edit control with its own procedure placed in front
 * of the system one. The button classes link each window to a C++ object that the code creates,
 * through ObjectWindowProc. The spin edit instead makes its object inside the window procedure and
 * frees it when the window is destroyed. Holding a push button repeats Click through a timer; the
 * spin button turns those clicks into up and down events, and the spin edit turns them into steps
 * of its integer value. RegisterSpinControls must succeed before any of the windows is created.
 */
#include "controls/Spin2.h"

#include <windowsx.h>

#include <algorithm>
#include <climits>
#include <string>

#include "base/Dialog.h"
#include "base/TextConv.h"

namespace qv {

namespace {

constexpr wchar_t SpeedButtonClassName[] = L"TTimerSpeedButton";
constexpr wchar_t SpinButtonClassName[] = L"TSpinButton";
constexpr UINT_PTR RepeatTimerId = 1;
constexpr int UpButtonId = 1;
constexpr int DownButtonId = 2;

// The system edit's procedure, filled in at registration; every message the spin edit does not
// keep goes on to it.
WNDPROC EditWindowProc = nullptr;

HINSTANCE Module() { return ::GetModuleHandleW(nullptr); }

HBITMAP LoadGlyph(const wchar_t* name) {
    return static_cast<HBITMAP>(::LoadImageW(Module(), name, IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}

bool HasStyle(HWND window, LONG style) { return (::GetWindowLongW(window, GWL_STYLE) & style) == style; }

} // namespace

// One window procedure for the classes whose objects are made in code: the
// object comes in through CreateWindowEx's parameter and is found again in
// the window's user data. No exception leaves it.
template <class T>
LRESULT CALLBACK ObjectWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Messages that arrive before WM_NCCREATE find no user data and go to DefWindowProc.
    T* self = nullptr;
    if (msg == WM_NCCREATE) {
        self = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // FHandle is set here, during CreateWindowEx, so constructors can test it as soon as that
        // call returns.
        self->FHandle = hwnd;
    } else {
        self = reinterpret_cast<T*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (!self) return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    LRESULT result = 0;
    try {
        result = self->WndProc(msg, wParam, lParam);
    } catch (...) {
        result = ::DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    // The link is cut after the last message, so nothing later can reach an object that may
    // already be freed.
    if (msg == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->FHandle = nullptr;
    }
    return result;
}

bool RegisterSpinControls() {
    // The lambda runs once, and its result, failure included, is cached for every later call.
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.hInstance = Module();
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.cbWndExtra = sizeof(LONG_PTR);
        wc.style = CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = &ObjectWindowProc<TTimerSpeedButton>;
        wc.lpszClassName = SpeedButtonClassName;
        // A class that is already registered counts as success.
        if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
        wc.lpfnWndProc = &ObjectWindowProc<TSpinButton>;
        wc.lpszClassName = SpinButtonClassName;
        if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;

        // The spin edit is an edit control with our procedure in front.
        WNDCLASSEXW edit{};
        edit.cbSize = sizeof edit;
        // A null instance looks up the system's Edit class; its procedure is kept for forwarding,
        // and the rest of its class settings are reused.
        if (!::GetClassInfoExW(nullptr, L"Edit", &edit)) return false;
        EditWindowProc = edit.lpfnWndProc;
        edit.hInstance = Module();
        edit.lpfnWndProc = &TSpinEdit2::WindowProc;
        edit.lpszClassName = SpinEdit2ClassName;
        edit.style |= CS_GLOBALCLASS;
        // Without CS_DBLCLKS, a second quick click arrives as a plain button-down rather than a
        // double-click message.
        edit.style &= ~CS_DBLCLKS;
        return ::RegisterClassExW(&edit) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

// ---------------------------------------------------------------------------
// TTimerSpeedButton

TTimerSpeedButton::TTimerSpeedButton(HWND parent, int id) {
    RegisterSpinControls();
    ::CreateWindowExW(0, SpeedButtonClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Module(), this);
}

TTimerSpeedButton::~TTimerSpeedButton() {
    if (FHandle) ::DestroyWindow(FHandle);
}

void TTimerSpeedButton::SetBounds(int x, int y, int width, int height) {
    ::SetWindowPos(FHandle, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TTimerSpeedButton::SetTimeBtnState(TEnumSet<TTimeBtnState> state) {
    if (state == FTimeBtnState) return;
    FTimeBtnState = state;
    ::InvalidateRect(FHandle, nullptr, TRUE);
}

void TTimerSpeedButton::SetGlyph(HBITMAP glyph) {
    FGlyph = glyph;
    ::InvalidateRect(FHandle, nullptr, TRUE);
}

void TTimerSpeedButton::Click() {
    if (OnClick) OnClick(this);
}

void TTimerSpeedButton::SetPressed(bool pressed) {
    if (pressed == FPressed) return;
    FPressed = pressed;
    ::InvalidateRect(FHandle, nullptr, TRUE);
}

void TTimerSpeedButton::MouseDown(POINT) {
    // A disabled button ignores presses entirely: it starts no capture, no hold and no click.
    if (!::IsWindowEnabled(FHandle)) return;
    FDragging = true;
    SetPressed(true);
    ::SetCapture(FHandle);
    if (OnMouseDown) OnMouseDown(this);
    // Only buttons marked tbAllowTimer start a hold, with a first pause of InitRepeatPause before
    // the repeating starts.
    if (FTimeBtnState.Contains(TTimeBtnState::tbAllowTimer)) {
        FHasTimer = true;
        FHeld = true;
        if (OnBtnDown) OnBtnDown(this);
        FRepeating = false;
        ::SetTimer(FHandle, RepeatTimerId, InitRepeatPause, nullptr);
    }
    // The first step comes at once, after OnBtnDown, so a listener sees the
    // whole hold as one.
    if (FDragging) Click();
}

void TTimerSpeedButton::MouseMove(POINT pt) {
    if (!FDragging) return;
    RECT rc;
    ::GetClientRect(FHandle, &rc);
    // Dragging off the button shows it raised, and TimerExpired makes no steps while it is not
    // pressed.
    SetPressed(::PtInRect(&rc, pt) != FALSE);
}

void TTimerSpeedButton::MouseUp() {
    if (!FDragging) return;
    FDragging = false;
    SetPressed(false);
    if (::GetCapture() == FHandle) ::ReleaseCapture();
    EndHold();
}

// The hold ends: by the release, or when another window takes the mouse
// capture (a message box, say), which would otherwise leave it held for good.
void TTimerSpeedButton::EndHold() {
    // The timer is stopped even when no hold is active; OnBtnUp fires only once per hold.
    if (FHasTimer) ::KillTimer(FHandle, RepeatTimerId);
    if (!FHeld) return;
    FHeld = false;
    if (OnBtnUp) OnBtnUp(this);
}

void TTimerSpeedButton::TimerExpired() {
    // After the first pause the timer goes on at the repeat pace; set once,
    // so its schedule is not restarted by every tick.
    if (!FRepeating) {
        FRepeating = true;
        ::SetTimer(FHandle, RepeatTimerId, RepeatPause, nullptr);
    }
    // Steps repeat only while the pointer is over the button and the button still has the capture.
    if (FPressed && ::GetCapture() == FHandle) Click();
}

void TTimerSpeedButton::Paint(HDC dc) {
    RECT rc;
    ::GetClientRect(FHandle, &rc);
    ::FillRect(dc, &rc, ::GetSysColorBrush(COLOR_BTNFACE));
    ::DrawEdge(dc, &rc, FPressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    const int shift = FPressed ? 1 : 0;
    BITMAP bm{};
    if (FGlyph && ::GetObjectW(FGlyph, sizeof bm, &bm)) {
        UniqueDC memory(::CreateCompatibleDC(dc));
        ScopedSelectObject select(memory.get(), FGlyph);
        // A monochrome glyph: black bits take the text colour, white bits the face.
        ::SetTextColor(dc, ::GetSysColor(::IsWindowEnabled(FHandle) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
        // Centres the glyph in the button; for example, a 20-pixel-wide client with an 8-pixel
        // glyph gives x = 6, or 7 while pressed.
        const int x = (rc.right - bm.bmWidth) / 2 + shift;
        const int y = (rc.bottom - bm.bmHeight) / 2 + shift;
        ::BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, memory.get(), 0, 0, SRCCOPY);
    }
    if (FTimeBtnState.Contains(TTimeBtnState::tbFocusRect)) {
        RECT focus = rc;
        ::InflateRect(&focus, -3, -3);
        ::OffsetRect(&focus, shift, shift);
        ::DrawFocusRect(dc, &focus);
    }
}

LRESULT TTimerSpeedButton::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_LBUTTONDOWN:
        MouseDown(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_MOUSEMOVE:
        MouseMove(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_LBUTTONUP:
        MouseUp();
        return 0;
    case WM_CAPTURECHANGED:
        // Losing the capture to another window ends the drag and the hold just as a release would.
        if (FDragging && reinterpret_cast<HWND>(lParam) != FHandle) {
            FDragging = false;
            SetPressed(false);
            EndHold();
        }
        return 0;
    case WM_TIMER:
        if (wParam == RepeatTimerId) TimerExpired();
        return 0;
    case WM_ENABLE:
        // Disabling the button in the middle of a hold ends the hold.
        if (!wParam) MouseUp();
        ::InvalidateRect(FHandle, nullptr, TRUE);
        return 0;
    case WM_ERASEBKGND:
        // Paint fills the whole client area, so the background is left unerased.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(FHandle, &ps);
        Paint(dc);
        ::EndPaint(FHandle, &ps);
        return 0;
    }
    case WM_PRINTCLIENT:
        Paint(reinterpret_cast<HDC>(wParam));
        return 0;
    default:
        return ::DefWindowProcW(FHandle, msg, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// TSpinButton

TSpinButton::TSpinButton(HWND parent, int id) {
    RegisterSpinControls();
    ::CreateWindowExW(0, SpinButtonClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 20, 25, parent,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Module(), this);
    // If the window could not be created, the object stays without children or glyphs.
    if (!FHandle) return;
    FUpGlyph.reset(LoadGlyph(L"SpinUp"));
    FDownGlyph.reset(LoadGlyph(L"SpinDown"));
    FUpButton = std::make_unique<TTimerSpeedButton>(FHandle, UpButtonId);
    FDownButton = std::make_unique<TTimerSpeedButton>(FHandle, DownButtonId);
    for (TTimerSpeedButton* button : {FUpButton.get(), FDownButton.get()}) {
        // Both halves repeat while held, and both report their clicks and presses to this spin
        // button.
        button->SetTimeBtnState({TTimerSpeedButton::TTimeBtnState::tbAllowTimer});
        button->OnClick = [this](TObject* Sender) { BtnClick(Sender); };
        button->OnMouseDown = [this](TObject* Sender) { BtnMouseDown(Sender); };
    }
    // Passing null installs the glyphs loaded from the module's resources.
    SetUpGlyph(nullptr);
    SetDownGlyph(nullptr);
    // The up half holds the keyboard's focus mark first.
    FFocusedButton = FUpButton.get();
    LayoutButtons();
}

TSpinButton::~TSpinButton() {
    // The child buttons are destroyed before their parent window.
    FUpButton.reset();
    FDownButton.reset();
    if (FHandle) ::DestroyWindow(FHandle);
}

void TSpinButton::SetBounds(int x, int y, int width, int height) {
    ::SetWindowPos(FHandle, nullptr, x, y, std::max(width, MinWidth), height, SWP_NOZORDER | SWP_NOACTIVATE);
}

int TSpinButton::Width() const {
    RECT rc{};
    ::GetWindowRect(FHandle, &rc);
    return rc.right - rc.left;
}

void TSpinButton::LayoutButtons() {
    if (!FUpButton || !FDownButton) return;
    RECT rc;
    ::GetClientRect(FHandle, &rc);
    if (rc.right < MinWidth) {
        ::SetWindowPos(FHandle, nullptr, 0, 0, MinWidth, rc.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    // The halves overlap by one pixel; a 25-pixel-high client gives the up half rows 0 to 11 and
    // the down half rows 11 to 24.
    const int upHeight = rc.bottom / 2;
    FUpButton->SetBounds(0, 0, rc.right, upHeight);
    FDownButton->SetBounds(0, upHeight - 1, rc.right, rc.bottom - upHeight + 1);
}

void TSpinButton::SetUpGlyph(HBITMAP glyph) {
    if (FUpButton) FUpButton->SetGlyph(glyph ? glyph : static_cast<HBITMAP>(FUpGlyph.get()));
}

void TSpinButton::SetDownGlyph(HBITMAP glyph) {
    if (FDownButton) FDownButton->SetGlyph(glyph ? glyph : static_cast<HBITMAP>(FDownGlyph.get()));
}

void TSpinButton::SetOnBtnDown(TNotifyEvent handler) {
    // The handler is copied to the up half and moved into the down half.
    FUpButton->OnBtnDown = handler;
    FDownButton->OnBtnDown = std::move(handler);
}

void TSpinButton::SetOnBtnUp(TNotifyEvent handler) {
    FUpButton->OnBtnUp = handler;
    FDownButton->OnBtnUp = std::move(handler);
}

bool TSpinButton::CanFocus(HWND window) const {
    return window && ::IsWindow(window) && ::IsWindowVisible(window) && ::IsWindowEnabled(window);
}

void TSpinButton::BtnMouseDown(TObject* Sender) {
    SetFocusBtn(static_cast<TTimerSpeedButton*>(Sender));
    const HWND focus = ::GetFocus();
    // A press moves the focus to FocusControl when that control can take it as a tab stop;
    // otherwise it moves to the spin button itself, if that is a focusable tab stop.
    if (CanFocus(FocusControl) && HasStyle(FocusControl, WS_TABSTOP)) {
        if (focus != FocusControl) ::SetFocus(FocusControl);
    } else if (HasStyle(FHandle, WS_TABSTOP) && CanFocus(FHandle) && focus != FHandle) {
        ::SetFocus(FHandle);
    }
}

void TSpinButton::BtnClick(TObject* Sender) {
    if (Sender == FUpButton.get()) {
        if (OnUpClick) OnUpClick(this);
    } else if (OnDownClick) {
        OnDownClick(this);
    }
}

void TSpinButton::SetFocusBtn(TTimerSpeedButton* button) {
    if (button == FFocusedButton) return;
    using S = TTimerSpeedButton::TTimeBtnState;
    // The focus rectangle moves only while the spin button itself has the focus; otherwise only
    // the remembered half changes.
    if (::GetFocus() == FHandle && HasStyle(FHandle, WS_TABSTOP) && CanFocus(FHandle)) {
        auto state = FFocusedButton->TimeBtnState();
        state.Exclude(S::tbFocusRect);
        FFocusedButton->SetTimeBtnState(state);
        state = button->TimeBtnState();
        state.Include(S::tbFocusRect);
        button->SetTimeBtnState(state);
    }
    FFocusedButton = button;
}

LRESULT TSpinButton::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    using S = TTimerSpeedButton::TTimeBtnState;
    switch (msg) {
    case WM_SIZE:
        LayoutButtons();
        return 0;
    case WM_GETDLGCODE:
        // Asks the dialog manager to pass on the arrow keys, so that they step the value instead
        // of moving the focus.
        return DLGC_WANTARROWS;
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_SPACE:
            // Space clicks whichever half was last pressed or stepped.
            FFocusedButton->Click();
            return 0;
        case VK_UP:
            SetFocusBtn(FUpButton.get());
            FUpButton->Click();
            return 0;
        case VK_DOWN:
            SetFocusBtn(FDownButton.get());
            FDownButton->Click();
            return 0;
        default:
            break;
        }
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        if (FFocusedButton) {
            auto state = FFocusedButton->TimeBtnState();
            if (msg == WM_SETFOCUS)
                state.Include(S::tbFocusRect);
            else
                state.Exclude(S::tbFocusRect);
            FFocusedButton->SetTimeBtnState(state);
        }
        return 0;
    case WM_ENABLE:
        // The halves follow the spin button's enabled state.
        for (TTimerSpeedButton* button : {FUpButton.get(), FDownButton.get()})
            if (button) ::EnableWindow(button->Handle(), static_cast<BOOL>(wParam));
        return 0;
    case WM_ERASEBKGND:
        return 1;
    default:
        break;
    }
    return ::DefWindowProcW(FHandle, msg, wParam, lParam);
}

// ---------------------------------------------------------------------------
// TSpinEdit2

TSpinEdit2* TSpinEdit2::FromHandle(HWND window) {
    if (!window) return nullptr;
    wchar_t name[32] = {};
    ::GetClassNameW(window, name, 32);
    // The class name is checked before the user data is trusted, because other windows may keep
    // anything in theirs.
    if (std::wstring(name) != SpinEdit2ClassName) return nullptr;
    return reinterpret_cast<TSpinEdit2*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

TSpinEdit2* TSpinEdit2::Create(HWND parent, int id, int x, int y, int width, int height, DWORD style,
                               DWORD exStyle) {
    if (!RegisterSpinControls()) return nullptr;
    // No creation parameter is passed: the window procedure makes the object itself, and
    // FromHandle finds it.
    HWND window = ::CreateWindowExW(exStyle, SpinEdit2ClassName, L"0", style, x, y, width, height, parent,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Module(), nullptr);
    return FromHandle(window);
}

LRESULT CALLBACK TSpinEdit2::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<TSpinEdit2*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // The style is changed in the CREATESTRUCT before the system edit handles WM_NCCREATE, so the
    // edit is created as multi-line.
    if (msg == WM_NCCREATE && !self) {
        // The object belongs to the window: made here, freed at WM_NCDESTROY.
        self = new TSpinEdit2;
        self->FHandle = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // A multi-line edit, so its formatting rectangle can keep the text
        // clear of the button; the button is a child it must not paint over.
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        cs->style |= ES_MULTILINE | WS_CLIPCHILDREN;
        ::SetWindowLongW(hwnd, GWL_STYLE, cs->style);
    }
    // Before WM_NCCREATE no object exists, so the system edit handles the message alone.
    if (!self) return ::CallWindowProcW(EditWindowProc, hwnd, msg, wParam, lParam);
    LRESULT result = 0;
    try {
        result = self->WndProc(msg, wParam, lParam);
    } catch (...) {
        result = ::CallWindowProcW(EditWindowProc, hwnd, msg, wParam, lParam);
    }
    if (msg == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->FHandle = nullptr;
        // The object dies with its window; no pointer to it may be kept beyond WM_NCDESTROY.
        delete self;
    }
    return result;
}

LRESULT TSpinEdit2::CallEdit(UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::CallWindowProcW(EditWindowProc, FHandle, msg, wParam, lParam);
}

LRESULT TSpinEdit2::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE: {
        const LRESULT result = CallEdit(msg, wParam, lParam);
        // A result of -1 means the edit refused creation, and then no button is made.
        if (result != -1) {
            CreateButton();
            ::SetWindowTextW(FHandle, L"0");
        }
        return result;
    }
    case WM_SIZE:
    case WM_SETFONT: {
        const LRESULT result = CallEdit(msg, wParam, lParam);
        // A new size or font changes MinHeight and the button's placement.
        Layout();
        return result;
    }
    case WM_CHAR:
        // A rejected character beeps and never reaches the edit.
        if (!IsValidChar(static_cast<wchar_t>(wParam))) {
            ::MessageBeep(0);
            return 0;
        }
        break;
    case WM_KEYDOWN:
        // The arrow keys step the value and then still go on to the edit.
        if (wParam == VK_UP)
            UpClick();
        else if (wParam == VK_DOWN)
            DownClick();
        break;
    case WM_SETTEXT: {
        // A multi-line edit does not report text set from outside; a spin
        // edit reports every change of its value, typed or set.
        const LRESULT result = CallEdit(msg, wParam, lParam);
        // EN_CHANGE is sent only if the text was set, and only once the button exists, so the text
        // set during creation before then reports nothing.
        if (result && FButton) {
            const int id = ::GetDlgCtrlID(FHandle);
            ::SendMessageW(::GetParent(FHandle), WM_COMMAND, MAKEWPARAM(id, EN_CHANGE),
                           reinterpret_cast<LPARAM>(FHandle));
        }
        return result;
    }
    case WM_PASTE:
    case WM_CUT:
        // Pasting and cutting are refused when typing is switched off or the edit is read-only.
        if (!EditorEnabled || ReadOnly()) return 0;
        break;
    case WM_GETDLGCODE:
        // Tab and Enter stay with the dialog, as in a one-line edit.
        return CallEdit(msg, wParam, lParam) & ~DLGC_WANTALLKEYS;
    case WM_SETFOCUS: {
        const LRESULT result = CallEdit(msg, wParam, lParam);
        // A focus gained by a mouse click leaves the caret where the click puts it, instead of
        // selecting all the text.
        if (AutoSelect && !(::GetKeyState(VK_LBUTTON) & 0x8000)) ::SendMessageW(FHandle, EM_SETSEL, 0, -1);
        return result;
    }
    case WM_KILLFOCUS: {
        const LRESULT result = CallEdit(msg, wParam, lParam);
        // Leaving the field pulls an out-of-range value back within the limits.
        CheckOnExit();
        return result;
    }
    case WM_ENABLE: {
        const LRESULT result = CallEdit(msg, wParam, lParam);
        if (FButton) ::EnableWindow(FButton->Handle(), static_cast<BOOL>(wParam));
        return result;
    }
    case WM_PAINT:
    case WM_NCPAINT: {
        // The edit paints its whole box, the button's corner included (under
        // Wine the button was gone once the box had the focus): the button
        // paints itself again on top.
        const LRESULT result = CallEdit(msg, wParam, lParam);
        if (FButton)
            ::RedrawWindow(FButton->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        return result;
    }
    case WM_DESTROY:
        // The button is freed while the edit window still exists as its parent.
        FButton.reset();
        break;
    default:
        break;
    }
    return CallEdit(msg, wParam, lParam);
}

void TSpinEdit2::CreateButton() {
    // The button's control id is 0.
    FButton = std::make_unique<TSpinButton>(FHandle, 0);
    if (!FButton->Handle()) {
        FButton.reset();
        return;
    }
    FButton->SetBounds(0, 0, ButtonWidth, ButtonHeight);
    FButton->FocusControl = FHandle;
    FButton->OnUpClick = [this](TObject*) { UpClick(); };
    FButton->OnDownClick = [this](TObject*) { DownClick(); };
    // A spin edit created disabled starts with a disabled button.
    if (!::IsWindowEnabled(FHandle)) ::EnableWindow(FButton->Handle(), FALSE);
}

int TSpinEdit2::MinHeight() const {
    UniqueDC dc(::CreateCompatibleDC(nullptr));
    TEXTMETRICW system{}, font{};
    {
        ScopedSelectObject select(dc.get(), ::GetStockObject(SYSTEM_FONT));
        ::GetTextMetricsW(dc.get(), &system);
    }
    HGDIOBJ own = reinterpret_cast<HGDIOBJ>(::SendMessageW(FHandle, WM_GETFONT, 0, 0));
    {
        ScopedSelectObject select(dc.get(), own ? own : ::GetStockObject(SYSTEM_FONT));
        ::GetTextMetricsW(dc.get(), &font);
    }
    const int smaller = std::min(system.tmHeight, font.tmHeight);
    // With a 16-pixel font, a 16-pixel system font and a 1-pixel border, this gives 16 + 4 + 4 + 2
    // = 26.
    return font.tmHeight + smaller / 4 + ::GetSystemMetrics(SM_CYBORDER) * 4 + 2;
}

void TSpinEdit2::Layout() {
    // Resizing here sends WM_SIZE, which calls Layout again; the flag stops that nested call.
    if (FInLayout || !FHandle) return;
    FInLayout = true;
    RECT rc;
    ::GetWindowRect(FHandle, &rc);
    const int width = rc.right - rc.left, height = rc.bottom - rc.top;
    const int minHeight = MinHeight();
    if (height < minHeight) {
        ::SetWindowPos(FHandle, nullptr, 0, 0, width, minHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        FInLayout = false;
        // After growing to the minimum height, the layout runs once more with the new size.
        Layout();
        return;
    }
    if (FButton) {
        const int bw = FButton->Width();
        // With a client edge, the button moves 5 pixels in from the right and is 5 pixels shorter;
        // without one, it is inset 1 pixel from the top and is 3 pixels shorter.
        if (::GetWindowLongW(FHandle, GWL_EXSTYLE) & WS_EX_CLIENTEDGE)
            FButton->SetBounds(width - bw - 5, 0, bw, height - 5);
        else
            FButton->SetBounds(width - bw, 1, bw, height - 3);
    }
    SetEditRect();
    FInLayout = false;
}

void TSpinEdit2::SetEditRect() {
    RECT client;
    ::GetClientRect(FHandle, &client);
    const int bw = FButton ? FButton->Width() : 0;
    // The formatting rectangle ends 2 pixels left of the button, so typed text never runs under
    // it.
    RECT rect{0, 0, client.right - bw - 2, client.bottom + 1};
    ::SendMessageW(FHandle, EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&rect));
}

bool TSpinEdit2::ReadRawValue(long long& value) const {
    const std::wstring text = Trim(WindowText(FHandle));
    size_t begin = 0;
    const size_t end = text.size();
    bool negative = false;
    // Only one leading sign is taken; text that is a bare sign fails.
    if (begin < end && (text[begin] == L'+' || text[begin] == L'-')) negative = text[begin++] == L'-';
    if (begin == end) return false;
    long long v = 0;
    for (size_t i = begin; i < end; ++i) {
        if (text[i] < L'0' || text[i] > L'9') return false;
        v = v * 10 + (text[i] - L'0');
        // The limit is INT_MAX + 1 so that "-2147483648" still parses: its digits give 2147483648,
        // and negating that gives INT_MIN.
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    v = negative ? -v : v;
    if (v > INT_MAX || v < INT_MIN) return false;
    value = v;
    return true;
}

int TSpinEdit2::Value() const {
    long long v = 0;
    // Text that is empty, not numeric or out of the int range reads as MinValue.
    return ReadRawValue(v) ? static_cast<int>(v) : MinValue;
}

int TSpinEdit2::CheckValue(int value) const {
    // Equal limits mean no limit at all; reversed limits still clamp between the smaller and the
    // larger.
    if (MinValue == MaxValue) return value;
    return std::clamp(value, std::min(MinValue, MaxValue), std::max(MinValue, MaxValue));
}

void TSpinEdit2::SetValue(int value) {
    const std::wstring text = std::to_wstring(CheckValue(value));
    wchar_t current[32] = {};
    // The comparison is made only when the current text fits the buffer; an unchanged value sets
    // no text, and so raises no EN_CHANGE.
    if (::GetWindowTextLengthW(FHandle) < 32) {
        ::GetWindowTextW(FHandle, current, 32);
        if (text == current) return;
    }
    ::SetWindowTextW(FHandle, text.c_str());
}

void TSpinEdit2::CheckOnExit() {
    const int typed = Value();
    // The text is rewritten only when it is out of range; with limits 0 and 10, a typed 15 becomes
    // 10.
    if (CheckValue(typed) != typed) SetValue(typed);
}

bool TSpinEdit2::ReadOnly() const { return HasStyle(FHandle, ES_READONLY); }

void TSpinEdit2::SetReadOnly(bool readOnly) { ::SendMessageW(FHandle, EM_SETREADONLY, readOnly ? TRUE : FALSE, 0); }

namespace {
int Step(int value, int increment) {
    // Works in 64 bits so that the sum cannot overflow; INT_MAX plus 1 stays at INT_MAX.
    const long long next = static_cast<long long>(value) + increment;
    return static_cast<int>(std::clamp<long long>(next, INT_MIN, INT_MAX));
}
} // namespace

void TSpinEdit2::UpClick() {
    // A read-only field beeps instead of stepping.
    if (ReadOnly())
        ::MessageBeep(0);
    else
        SetValue(Step(Value(), Increment));
}

void TSpinEdit2::DownClick() {
    if (ReadOnly())
        ::MessageBeep(0);
    else
        SetValue(Step(Value(), -Increment));
}

bool TSpinEdit2::IsValidChar(wchar_t key) const {
    wchar_t separator[8] = {};
    ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8);
    bool valid = key == L'+' || key == L'-' || (key >= L'0' && key <= L'9') || key == separator[0] ||
                 (key < L' ' && key != L'\r');
    // With typing switched off, printable characters and backspace are refused, while other
    // control characters, such as Ctrl+C's character 3, still pass.
    if (!EditorEnabled && valid && (key >= L' ' || key == VK_BACK || key == VK_DELETE)) valid = false;
    return valid;
}

void TSpinEdit2::SetOnBtnDown(TNotifyEvent handler) {
    // Does nothing while no button exists.
    if (FButton) FButton->SetOnBtnDown(std::move(handler));
}

void TSpinEdit2::SetOnBtnUp(TNotifyEvent handler) {
    if (FButton) FButton->SetOnBtnUp(std::move(handler));
}

} // namespace qv
