// Spin controls: a speed button that repeats its click while it is held
// (TTimerSpeedButton), a pair of them stacked up over down (TSpinButton), and
// an integer edit with such a pair at its right edge (TSpinEdit2). All three
// report the press and the release of a spin button (OnBtnDown, OnBtnUp), so
// a caller can leave value changes alone while a button auto-repeats.
//
// The repeat timing is our own (first click at the press, the next after
// 400 ms, then every 100 ms): the common up-down control repeats on its own
// schedule and tells nobody about the release.
//
// A TSpinEdit2 is a window of class "TSpinEdit2" (an edit control underneath),
// so a dialog template can hold one; the object lives as long as its window
// and is found with TSpinEdit2::FromHandle. Its value changes reach the
// parent as the edit's EN_CHANGE.
#pragma once

#include <memory>

#include "base/Component.h"
#include "base/Handles.h"

namespace qv {

inline constexpr wchar_t SpinEdit2ClassName[] = L"TSpinEdit2";

// Registers the window classes of this unit (once; later calls do nothing).
// Must run before a dialog whose template holds a TSpinEdit2 is created.
bool RegisterSpinControls();

class TTimerSpeedButton : public TObject {
public:
    static constexpr UINT InitRepeatPause = 400;  // ms from the press to the first repeat
    static constexpr UINT RepeatPause = 100;      // ms between repeats

    enum class TTimeBtnState { tbFocusRect, tbAllowTimer };

    TTimerSpeedButton(HWND parent, int id);
    ~TTimerSpeedButton() override;

    HWND Handle() const { return FHandle; }
    void SetBounds(int x, int y, int width, int height);

    // Focus frame and auto-repeat flags.
    TEnumSet<TTimeBtnState> TimeBtnState() const { return FTimeBtnState; }
    void SetTimeBtnState(TEnumSet<TTimeBtnState> state);

    // The glyph; not owned. Drawn in the button's text colour where the
    // (monochrome) bitmap is black.
    void SetGlyph(HBITMAP glyph);
    HBITMAP Glyph() const { return FGlyph; }

    // Shown pressed: held down with the mouse inside.
    bool Pressed() const { return FPressed; }
    void Click();

    TNotifyEvent OnClick;
    TNotifyEvent OnMouseDown;  // left button pressed on the button
    TNotifyEvent OnBtnDown;
    TNotifyEvent OnBtnUp;

private:
    template <class T>
    friend LRESULT CALLBACK ObjectWindowProc(HWND, UINT, WPARAM, LPARAM);
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
    void MouseDown(POINT pt);
    void MouseMove(POINT pt);
    void MouseUp();
    void EndHold();
    void TimerExpired();
    void Paint(HDC dc);
    void SetPressed(bool pressed);

    HWND FHandle = nullptr;
    TEnumSet<TTimeBtnState> FTimeBtnState;
    HBITMAP FGlyph = nullptr;
    bool FDragging = false;   // the left button went down here and is not up yet
    bool FPressed = false;
    bool FHasTimer = false;   // the repeat timer exists (made at the first held press)
    bool FRepeating = false;  // the timer runs at the repeat pace
    bool FHeld = false;       // a press whose release still has to be reported
};

class TSpinButton : public TObject {
public:
    static constexpr int MinWidth = 15;

    TSpinButton(HWND parent, int id);
    ~TSpinButton() override;

    HWND Handle() const { return FHandle; }
    // Applies the size rule: at least 15 wide; the up button takes the upper
    // half, the down button the rest, overlapping it by one pixel.
    void SetBounds(int x, int y, int width, int height);
    int Width() const;

    TTimerSpeedButton* UpButton() const { return FUpButton.get(); }
    TTimerSpeedButton* DownButton() const { return FDownButton.get(); }
    TTimerSpeedButton* FocusedButton() const { return FFocusedButton; }

    // The control that takes the focus when a button is pressed.
    HWND FocusControl = nullptr;

    // nullptr puts the resource glyph back.
    void SetUpGlyph(HBITMAP glyph);
    void SetDownGlyph(HBITMAP glyph);

    TNotifyEvent OnUpClick;
    TNotifyEvent OnDownClick;
    // Passed on to both buttons; Sender is the button pressed.
    void SetOnBtnDown(TNotifyEvent handler);
    void SetOnBtnUp(TNotifyEvent handler);

private:
    template <class T>
    friend LRESULT CALLBACK ObjectWindowProc(HWND, UINT, WPARAM, LPARAM);
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
    void BtnMouseDown(TObject* Sender);
    void BtnClick(TObject* Sender);
    void SetFocusBtn(TTimerSpeedButton* button);
    void LayoutButtons();
    bool CanFocus(HWND window) const;

    HWND FHandle = nullptr;
    std::unique_ptr<TTimerSpeedButton> FUpButton;
    std::unique_ptr<TTimerSpeedButton> FDownButton;
    TTimerSpeedButton* FFocusedButton = nullptr;
    UniqueGdiObject FUpGlyph;    // the glyphs set by the caller are not owned;
    UniqueGdiObject FDownGlyph;  // these are the resource glyphs
};

class TSpinEdit2 : public TObject {
public:
    static constexpr int ButtonWidth = 15;
    static constexpr int ButtonHeight = 17;

    // The object of a TSpinEdit2 window, or nullptr.
    static TSpinEdit2* FromHandle(HWND window);
    // Creates a TSpinEdit2 window; the object belongs to the window.
    static TSpinEdit2* Create(HWND parent, int id, int x, int y, int width, int height,
                              DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP, DWORD exStyle = WS_EX_CLIENTEDGE);

    HWND Handle() const { return FHandle; }
    TSpinButton* Button() const { return FButton.get(); }

    int MinValue = 0;
    int MaxValue = 0;
    int Increment = 1;
    bool EditorEnabled = true;
    bool AutoSelect = true;

    // The text as a decimal integer (MinValue when it is not one), as typed:
    // it is clamped when written and when the edit is left.
    int Value() const;
    // Writes the clamped value as the text (no change when it reads the same).
    void SetValue(int value);
    // MinValue = MaxValue: no limits.
    int CheckValue(int value) const;

    bool ReadOnly() const;
    void SetReadOnly(bool readOnly);

    // Value +/- Increment; a beep instead when read-only.
    void UpClick();
    void DownClick();
    bool IsValidChar(wchar_t key) const;

    // Passed on to the spin button and its two buttons.
    void SetOnBtnDown(TNotifyEvent handler);
    void SetOnBtnUp(TNotifyEvent handler);

private:
    friend bool RegisterSpinControls();
    TSpinEdit2() = default;
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT CallEdit(UINT msg, WPARAM wParam, LPARAM lParam);
    void CreateButton();
    void Layout();
    void SetEditRect();
    int MinHeight() const;
    bool ReadRawValue(long long& value) const;
    void CheckOnExit();

    HWND FHandle = nullptr;
    std::unique_ptr<TSpinButton> FButton;
    bool FInLayout = false;
};

} // namespace qv
