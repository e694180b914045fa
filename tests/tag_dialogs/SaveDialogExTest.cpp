/*
 * Shows TSaveDialogEx for real twice through DialogDriver. Before Execute, the test reads the
 * encoding label and combo from Form(). The first armed action measures the combo against the
 * common dialog's type combo, enlarges the window, picks an encoding, names the file and clicks
 * Save. The second run picks another encoding and cancels. Both encoding choices are made through
 * Form()->Handle().
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <dlgs.h>

#include "controls/ZVDialogsRes.h"
#include "tag_dialogs/SaveDialogEx2.h"
#include "tests/app/DialogDriver.h"
#include "tests/support/TestSupport.h"

using namespace qv;

namespace {

// GetWindowRect gives screen coordinates; passing the RECT as two POINTs maps both corners into
// the dialog's client area.
RECT RectOn(HWND window, HWND dialog) {
    RECT rc{};
    ::GetWindowRect(window, &rc);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

} // namespace

// Shown for real: the encoding row lies below the file-type row once the
// dialog has laid itself out, it offers the four encodings with the chosen
// one selected, and the choice comes back with Save; a choice made before a
// cancel is kept for the next use.
TEST(SaveDialogEx, RealDialogRowBelowTheTypeRowAndTheChoiceComesBack) {
    qvtest::TempDir dir;
    TSaveDialogEx dialog;
    dialog.Title = L"가사 내보내기";
    dialog.DefaultExt = L"lrc";
    dialog.Filter = L"가사 화일 (*.lrc)|*.lrc";
    dialog.InitialDir = dir.Path();
    dialog.SetEncoding(UTF_8);
    ASSERT_NE(dialog.Form(), nullptr);
    HWND combo = dialog.Form()->Item(IDC_cbEncoding);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(WindowText(dialog.Form()->Item(IDC_Label1)), L"인코딩:");
    std::vector<std::wstring> items;
    for (int i = 0; i < ::SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i) {
        wchar_t text[64] = {};
        ::SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        items.push_back(text);
    }
    EXPECT_EQ(items, (std::vector<std::wstring>{L"ANSI", L"유니코드", L"유니코드 (big endian)", L"UTF-8"}));
    // The low two style bits hold the combo kind, so the mask leaves exactly one of simple,
    // drop-down or drop-down list.
    EXPECT_EQ(::GetWindowLongW(combo, GWL_STYLE) & 3, CBS_DROPDOWNLIST);

    int shownIndex = -1;
    bool rowBelow = false, rowInside = false;
    LONG gapBefore = 0, gapAfter = 0, grownBy = 0;
    qvtest::DialogDriver::Arm(dialog.Title, [&](HWND shown) {
        // Uses the combo handle taken before Execute, so the same control must live inside the
        // shown dialog.
        shownIndex = static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
        RECT client{};
        ::GetClientRect(shown, &client);
        const RECT row = RectOn(combo, shown);
        const RECT type = RectOn(::GetDlgItem(shown, cmb1), shown);
        rowBelow = row.top >= type.bottom;
        rowInside = row.bottom <= client.bottom && row.right <= client.right;
        // The user makes the dialog taller: the row keeps its distance to
        // the bottom edge.
        RECT frame{};
        ::GetWindowRect(shown, &frame);
        ::SetWindowPos(shown, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top + 60,
                       SWP_NOMOVE | SWP_NOZORDER);
        RECT grown{};
        ::GetClientRect(shown, &grown);
        // For example, a client bottom of 400 and a row top of 360 give 40. After 60 more pixels,
        // the row top must be 420.
        gapBefore = client.bottom - row.top;
        gapAfter = grown.bottom - RectOn(combo, shown).top;
        grownBy = grown.bottom - client.bottom;
        qvtest::SelectComboItem(dialog.Form()->Handle(), IDC_cbEncoding, U_BEndian);
        // The common dialog's file-name box is cmb13 when present; otherwise edt1 is used.
        HWND name = ::GetDlgItem(shown, cmb13) ? ::GetDlgItem(shown, cmb13) : ::GetDlgItem(shown, edt1);
        ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"내보낸 가사"));
        ::SendMessageW(::GetDlgItem(shown, IDOK), BM_CLICK, 0, 0);
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(qvtest::DialogDriver::PendingCount(), 0u);
    // Compares the combo index with the encoding value directly, so the encodings must number the
    // combo items in order.
    EXPECT_EQ(shownIndex, UTF_8);
    EXPECT_TRUE(rowBelow) << "the encoding row is not below the file-type row";
    EXPECT_TRUE(rowInside) << "the encoding row is not inside the dialog";
    EXPECT_EQ(grownBy, 60);
    EXPECT_EQ(gapAfter, gapBefore) << "the encoding row did not follow the bottom edge";
    EXPECT_EQ(dialog.Encoding(), U_BEndian);
    // The typed name had no extension; DefaultExt supplies .lrc inside the chosen folder.
    EXPECT_EQ(dialog.FileName, dir.File(L"내보낸 가사.lrc"));

    qvtest::DialogDriver::Arm(dialog.Title, [&](HWND shown) {
        qvtest::SelectComboItem(dialog.Form()->Handle(), IDC_cbEncoding, U_LEndian);
        ::SendMessageW(::GetDlgItem(shown, IDCANCEL), BM_CLICK, 0, 0);
    });
    // Execute reports the cancel, yet the encoding picked before it is kept.
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.Encoding(), U_LEndian);
}
