#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "controls/Spin2.h"
#include "tests/controls/SpinClicks.h"
#include "tests/support/TestSupport.h"

using namespace qv;
using qvtest::Click;
using qvtest::MouseDown;
using qvtest::MouseUp;

namespace {

// A parent window that records every EN_CHANGE of its spin edit with the
// time it came and the value then shown.
struct TChange {
    ULONGLONG Tick;
    std::wstring Text;
};

std::vector<TChange>* Changes = nullptr;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND && HIWORD(wParam) == EN_CHANGE && Changes) {
        wchar_t text[64] = {};
        ::GetWindowTextW(reinterpret_cast<HWND>(lParam), text, 64);
        Changes->push_back({::GetTickCount64(), text});
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

std::wstring Text(HWND h) {
    wchar_t text[64] = {};
    ::GetWindowTextW(h, text, 64);
    return text;
}

void Type(HWND edit, const std::wstring& keys) {
    for (wchar_t c : keys) ::SendMessageW(edit, WM_CHAR, c, 1);
}

class SpinEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mouse.Active());
        WNDCLASSW wc{};
        wc.lpfnWndProc = ParentProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"SpinEditTestParent";
        ::RegisterClassW(&wc);
        parent.reset(::CreateWindowExW(0, L"SpinEditTestParent", L"spin", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                       200, 100, nullptr, nullptr, wc.hInstance, nullptr));
        ASSERT_TRUE(parent);
        spin = TSpinEdit2::Create(parent.get(), 100, 10, 10, 60, 24);
        ASSERT_NE(spin, nullptr);
        spin->MinValue = 0;
        spin->MaxValue = 99;
        spin->SetOnBtnDown([this](TObject* Sender) { downs.push_back(Sender); });
        spin->SetOnBtnUp([this](TObject* Sender) { ups.push_back(Sender); });
        up = spin->Button()->UpButton();
        down = spin->Button()->DownButton();
        Changes = &changes;
    }
    void TearDown() override {
        Changes = nullptr;
        parent.reset();
    }

    qvtest::TSyntheticMouseOnly mouse;
    UniqueWindow parent;
    TSpinEdit2* spin = nullptr;
    TTimerSpeedButton* up = nullptr;
    TTimerSpeedButton* down = nullptr;
    std::vector<TObject*> downs, ups;
    std::vector<TChange> changes;
};

} // namespace

TEST_F(SpinEditTest, StartsAtZeroWithTheButtonInsideTheRightEdge) {
    EXPECT_EQ(Text(spin->Handle()), L"0");
    EXPECT_EQ(spin->Value(), 0);
    EXPECT_EQ(TSpinEdit2::FromHandle(spin->Handle()), spin);
    EXPECT_EQ(TSpinEdit2::FromHandle(parent.get()), nullptr);

    RECT edit, button, upRect, downRect, format;
    ::GetWindowRect(spin->Handle(), &edit);
    ::GetWindowRect(spin->Button()->Handle(), &button);
    ::GetWindowRect(up->Handle(), &upRect);
    ::GetWindowRect(down->Handle(), &downRect);
    EXPECT_EQ(button.right - button.left, TSpinEdit2::ButtonWidth);
    EXPECT_LE(button.right, edit.right);
    EXPECT_GT(button.left, edit.left);
    // Up over down, sharing one pixel row.
    EXPECT_EQ(upRect.top, button.top);
    EXPECT_EQ(downRect.top, upRect.bottom - 1);
    EXPECT_EQ(downRect.bottom, button.bottom);
    // The text never runs under the button.
    ::SendMessageW(spin->Handle(), EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    POINT formatRight{format.right, 0};
    ::ClientToScreen(spin->Handle(), &formatRight);
    EXPECT_LE(formatRight.x, button.left);

    // Too low a control is raised to fit its font.
    TSpinEdit2* flat = TSpinEdit2::Create(parent.get(), 101, 10, 40, 60, 4);
    ASSERT_NE(flat, nullptr);
    RECT flatRect;
    ::GetWindowRect(flat->Handle(), &flatRect);
    EXPECT_GT(flatRect.bottom - flatRect.top, 4);
}

namespace {
// Pixels of `color` inside the button's frame, painted through WM_PRINTCLIENT.
int GlyphPixels(const TTimerSpeedButton* button, COLORREF color) {
    RECT rc;
    ::GetClientRect(button->Handle(), &rc);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = rc.right;
    bi.bmiHeader.biHeight = -rc.bottom;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    UniqueGdiObject bitmap(::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    UniqueDC dc(::CreateCompatibleDC(nullptr));
    ScopedSelectObject select(dc.get(), bitmap.get());
    ::SendMessageW(button->Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.get()), PRF_CLIENT);
    ::GdiFlush();
    const auto* pixels = static_cast<const DWORD*>(bits);
    const DWORD wanted = (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
    int count = 0;
    for (int y = 2; y < rc.bottom - 2; ++y)
        for (int x = 2; x < rc.right - 2; ++x)
            if ((pixels[y * rc.right + x] & 0xFFFFFF) == wanted) ++count;
    return count;
}
} // namespace

TEST_F(SpinEditTest, ArrowsComeFromTheGlyphResourcesAndGreyWhenDisabled) {
    ASSERT_NE(up->Glyph(), nullptr);
    ASSERT_NE(down->Glyph(), nullptr);
    const int arrowPixels = 7 + 5 + 3 + 1;
    EXPECT_EQ(GlyphPixels(up, ::GetSysColor(COLOR_BTNTEXT)), arrowPixels);
    EXPECT_EQ(GlyphPixels(down, ::GetSysColor(COLOR_BTNTEXT)), arrowPixels);
    ::EnableWindow(spin->Handle(), FALSE);
    EXPECT_FALSE(::IsWindowEnabled(up->Handle()));
    EXPECT_EQ(GlyphPixels(up, ::GetSysColor(COLOR_GRAYTEXT)), arrowPixels);
    // A glyph set to none is the resource glyph again.
    const HBITMAP resource = up->Glyph();
    spin->Button()->SetUpGlyph(nullptr);
    EXPECT_EQ(up->Glyph(), resource);
}

TEST_F(SpinEditTest, OneStepPerClickClampedAtTheLimits) {
    for (int i = 1; i <= 3; ++i) {
        Click(up);
        EXPECT_EQ(spin->Value(), i);
    }
    Click(down);
    EXPECT_EQ(Text(spin->Handle()), L"2");
    // One press and one release reported per click; Sender is the button.
    ASSERT_EQ(downs.size(), 4u);
    ASSERT_EQ(ups.size(), 4u);
    EXPECT_EQ(downs[0], up);
    EXPECT_EQ(ups[3], down);
    EXPECT_FALSE(up->Pressed());

    spin->SetValue(98);
    Click(up);
    Click(up);
    EXPECT_EQ(Text(spin->Handle()), L"99");
    spin->SetValue(1);
    Click(down);
    const size_t before = changes.size();
    Click(down);
    EXPECT_EQ(Text(spin->Handle()), L"0");
    EXPECT_EQ(changes.size(), before) << "a step that changes nothing must not fire a change";

    // Arrow keys step too.
    ::SendMessageW(spin->Handle(), WM_KEYDOWN, VK_UP, 0);
    ::SendMessageW(spin->Handle(), WM_KEYDOWN, VK_UP, 0);
    ::SendMessageW(spin->Handle(), WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(spin->Value(), 1);

    // A disabled spin edit ignores its buttons.
    ::EnableWindow(spin->Handle(), FALSE);
    Click(up);
    EXPECT_EQ(spin->Value(), 1);
    ::EnableWindow(spin->Handle(), TRUE);
    Click(up);
    EXPECT_EQ(spin->Value(), 2);

    // A read-only one beeps and keeps its value.
    spin->SetReadOnly(true);
    Click(up);
    ::SendMessageW(spin->Handle(), WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(spin->Value(), 2);
}

TEST_F(SpinEditTest, HoldingRepeatsAfterAPauseUntilTheRelease) {
    const ULONGLONG pressed = ::GetTickCount64();
    MouseDown(up);
    ASSERT_EQ(changes.size(), 1u) << "the first step comes at once";
    EXPECT_EQ(downs.size(), 1u);
    EXPECT_TRUE(ups.empty());
    qvtest::PumpMessages(1000);
    MouseUp(up);
    const size_t atRelease = changes.size();
    qvtest::PumpMessages(300);
    EXPECT_EQ(changes.size(), atRelease) << "repeats went on after the release";
    EXPECT_EQ(downs.size(), 1u);
    EXPECT_EQ(ups.size(), 1u);

    // 400 ms to the first repeat, then one every 100 ms: about 7 steps in a
    // second. Timer messages come late under load (and the one after a late
    // one may come early), so only the pause and the average pace are held
    // to loose bounds.
    ASSERT_GE(atRelease, 3u);
    EXPECT_LE(atRelease, 8u);
    EXPECT_GE(changes[1].Tick - pressed, 350u);
    EXPECT_LE(changes[1].Tick - pressed, 800u);
    const double average =
        static_cast<double>(changes.back().Tick - changes[1].Tick) / static_cast<double>(changes.size() - 2);
    EXPECT_GE(average, 60.0);
    EXPECT_LE(average, 250.0);
    EXPECT_EQ(spin->Value(), static_cast<int>(atRelease));
}

TEST_F(SpinEditTest, HeldButtonRepeatsOnlyWithTheMouseInsideAndEndsWhenCaptureIsLost) {
    MouseDown(down);  // at 0: clamped, no change
    EXPECT_EQ(spin->Value(), 0);
    spin->SetValue(50);
    changes.clear();
    ::SendMessageW(down->Handle(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(500, 500));
    EXPECT_FALSE(down->Pressed());
    qvtest::PumpMessages(700);
    EXPECT_TRUE(changes.empty()) << "repeated with the mouse outside";
    ::SendMessageW(down->Handle(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(3, 3));
    EXPECT_TRUE(down->Pressed());
    ASSERT_TRUE(qvtest::PumpUntil([&] { return !changes.empty(); }, 2000));
    EXPECT_LT(spin->Value(), 50);

    // Another window takes the mouse: the hold ends as by a release.
    UniqueWindow other(::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, parent.get(),
                                         nullptr, nullptr, nullptr));
    ::SetCapture(other.get());
    EXPECT_EQ(ups.size(), 1u);
    EXPECT_FALSE(down->Pressed());
    const size_t count = changes.size();
    qvtest::PumpMessages(400);
    EXPECT_EQ(changes.size(), count);
    ::ReleaseCapture();
}

TEST_F(SpinEditTest, TypedTextIsFilteredReadAsTypedAndClampedWhenLeft) {
    HWND edit = spin->Handle();
    ::SetWindowTextW(edit, L"");
    Type(edit, L"1a5 x0");
    EXPECT_EQ(Text(edit), L"150") << "letters and blanks are refused";
    EXPECT_EQ(spin->Value(), 150) << "read as typed before the edit is left";
    ::SendMessageW(edit, WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(Text(edit), L"99") << "leaving the edit writes the clamped value";
    EXPECT_EQ(spin->Value(), 99);

    // Read as typed, out of range too; left, the edit shows the clamped value.
    const struct {
        const wchar_t* Text;
        int Value;
        const wchar_t* Left;
    } reads[] = {
        {L"42", 42, L"42"}, {L"-5", -5, L"0"}, {L"+7", 7, L"+7"}, {L" 12 ", 12, L" 12 "}, {L"abc", 0, L"abc"},
        {L"", 0, L""}, {L"1e3", 0, L"1e3"}, {L"2147483647", 2147483647, L"99"},
        {L"99999999999999", 0, L"99999999999999"},  // does not fit: not a number
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(r.Text)));
        ::SetWindowTextW(edit, r.Text);
        EXPECT_EQ(spin->Value(), r.Value);
        ::SendMessageW(edit, WM_KILLFOCUS, 0, 0);
        EXPECT_EQ(Text(edit), r.Left);
    }
    for (wchar_t c : {L'+', L'-', L'0', L'9', L'\b', static_cast<wchar_t>(3)}) EXPECT_TRUE(spin->IsValidChar(c)) << int(c);
    for (wchar_t c : {L'a', L' ', L'\r', L'한', L'e'}) EXPECT_FALSE(spin->IsValidChar(c)) << int(c);
    spin->EditorEnabled = false;
    EXPECT_FALSE(spin->IsValidChar(L'5'));
    EXPECT_FALSE(spin->IsValidChar(L'\b'));
    EXPECT_TRUE(spin->IsValidChar(static_cast<wchar_t>(3)));  // copy still works
    ::SetWindowTextW(edit, L"5");
    Type(edit, L"7");
    EXPECT_EQ(Text(edit), L"5");
    spin->EditorEnabled = true;

    // Pasting and cutting only while the editor is enabled and writable. (The
    // clipboard is shared with tests running beside this one: only refusals
    // and the cut itself are checked, not what a paste brings.)
    ASSERT_TRUE(qvtest::PumpUntil([&] { return ::OpenClipboard(parent.get()) != FALSE; }, 2000));
    ::EmptyClipboard();
    HGLOBAL clip = ::GlobalAlloc(GMEM_MOVEABLE, 3 * sizeof(wchar_t));
    ASSERT_NE(clip, nullptr);
    memcpy(::GlobalLock(clip), L"42", 3 * sizeof(wchar_t));
    ::GlobalUnlock(clip);
    ::SetClipboardData(CF_UNICODETEXT, clip);
    ::CloseClipboard();
    auto selectAllAnd = [&](UINT msg) {
        ::SendMessageW(edit, EM_SETSEL, 0, -1);
        ::SendMessageW(edit, msg, 0, 0);
        return Text(edit);
    };
    ::SetWindowTextW(edit, L"7");
    spin->EditorEnabled = false;
    EXPECT_EQ(selectAllAnd(WM_PASTE), L"7");
    EXPECT_EQ(selectAllAnd(WM_CUT), L"7");
    spin->EditorEnabled = true;
    spin->SetReadOnly(true);
    EXPECT_EQ(selectAllAnd(WM_PASTE), L"7");
    EXPECT_EQ(selectAllAnd(WM_CUT), L"7");
    spin->SetReadOnly(false);
    EXPECT_EQ(selectAllAnd(WM_CUT), L"");

    // Without limits (MinValue = MaxValue) nothing is clamped.
    spin->MinValue = spin->MaxValue = 0;
    ::SetWindowTextW(edit, L"150");
    EXPECT_EQ(spin->Value(), 150);
    spin->SetValue(-3);
    EXPECT_EQ(Text(edit), L"-3");
}

namespace {
std::vector<HWND>* Painted = nullptr;
LRESULT CALLBACK RecordPaint(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && Painted && (message->message == WM_PAINT || message->message == WM_NCPAINT))
        Painted->push_back(message->hwnd);
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}
} // namespace

// The edit paints its whole box, the button's corner included (seen under
// Wine once the box has the focus: the button was gone). Each time the box
// is painted, for focus, typing or anything else, both halves of the button
// are painted again after it.
TEST_F(SpinEditTest, TheButtonIsPaintedAgainAfterEveryPaintOfItsBox) {
    std::vector<HWND> painted;
    Painted = &painted;
    HHOOK hook = ::SetWindowsHookExW(WH_CALLWNDPROC, RecordPaint, nullptr, ::GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    const struct {
        const char* Name;
        std::function<void()> Act;
    } cases[] = {
        {"the box takes the focus", [&] { ::SetFocus(spin->Handle()); }},
        {"a key typed", [&] { Type(spin->Handle(), L"7"); }},
        {"the box is painted anew", [&] { ::RedrawWindow(spin->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW); }},
        {"the box loses the focus", [&] { ::SetFocus(parent.get()); }},
    };
    int boxPaints = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        painted.clear();
        c.Act();
        qvtest::PumpMessages(50);
        const auto lastBox = std::find(painted.rbegin(), painted.rend(), spin->Handle());
        if (lastBox == painted.rend()) continue;  // the box was not painted
        ++boxPaints;
        const std::vector<HWND> after(painted.rbegin(), lastBox);
        EXPECT_NE(std::find(after.begin(), after.end(), up->Handle()), after.end()) << "the up half stays overpainted";
        EXPECT_NE(std::find(after.begin(), after.end(), down->Handle()), after.end()) << "the down half stays overpainted";
    }
    EXPECT_GE(boxPaints, 2);
    ::UnhookWindowsHookEx(hook);
    Painted = nullptr;
}
