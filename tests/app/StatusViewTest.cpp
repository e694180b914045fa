// The search summary and the node pictures it shares with the file tree.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <set>
#include <vector>

#include "app/NodePictures.h"
#include "app/StatusView.h"
#include "app/StatusViewRes.h"
#include "base/Dialog.h"
#include "base/Handles.h"
#include "tests/app/DialogDriver.h"

using namespace qv;

namespace {

// The picture's centre pixel, drawn from an image list or by a control.
COLORREF CenterOf(int width, int height, const std::function<void(HDC)>& draw) {
    // A memory DC starts out holding a one-pixel monochrome bitmap, so the drawing needs a bitmap
    // of its own.
    UniqueDC dc(::CreateCompatibleDC(nullptr));
    HDC screen = ::GetDC(nullptr);
    // The bitmap is made compatible with the screen DC rather than the memory DC; one made from
    // the memory DC would be monochrome, and every centre would read as black or white.
    UniqueGdiObject bitmap(::CreateCompatibleBitmap(screen, width, height));
    ::ReleaseDC(nullptr, screen);
    // The bitmap must stay selected into the DC until the pixel has been read.
    ScopedSelectObject select(dc.get(), bitmap.get());
    // White is filled first, so any part the picture leaves uncovered reads as white rather than
    // as undefined bitmap contents.
    RECT all{0, 0, width, height};
    ::FillRect(dc.get(), &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    draw(dc.get());
    // For a 16-pixel picture this reads pixel (8, 8); for 12 pixels it reads (6, 6).
    return ::GetPixel(dc.get(), width / 2, height / 2);
}

} // namespace

TEST(NodePicturesTest, EightDistinctPicturesAtTreeAndSummarySize) {
    // Both sizes are checked: 12 and 16.
    for (int size : {12, 16}) {
        HIMAGELIST list = CreateNodeImageList(size);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(ImageList_GetImageCount(list), NodeImageCount);
        int cx = 0, cy = 0;
        ImageList_GetIconSize(list, &cx, &cy);
        EXPECT_EQ(cx, size);
        EXPECT_EQ(cy, size);
        std::set<COLORREF> centres;
        for (int image = 0; image < NodeImageCount; ++image) {
            const COLORREF centre =
                CenterOf(size, size, [&](HDC dc) { ImageList_Draw(list, image, dc, 0, 0, ILD_NORMAL); });
            centres.insert(centre);
            // Each picture covers its centre in its own colour (the two folders
            // share the yellow; the mark sets the one with files apart).
            EXPECT_EQ(centre, NodePictureColor(image)) << size << " " << image;
        }
        // Eight pictures give seven distinct centre colours, because the two folder pictures both
        // read as yellow.
        EXPECT_EQ(centres.size(), static_cast<size_t>(NodeImageCount - 1)) << size;
        ImageList_Destroy(list);
    }
}

TEST(SearchStatusFormTest, ShowsTheCountsAndTheOutcomePictures) {
    TSearchStatusForm form;
    // The expected list below pairs these arguments as total 10, success 4, fail 3, saved 2, no
    // title 1 and skipped 3, so the searched field shows 4 + 3 = 7.
    form.SetResult(L"C:\\...\\Music", 10, 4, 3, 2, 1, 3);
    std::vector<std::wstring> shown;
    std::vector<COLORREF> pictures;
    // The dialog is modal, so its fields are read inside this handler, before the close button
    // lets ShowModal return.
    qvtest::DialogDriver::Arm(L"가사 검색 결과", [&](HWND dialog) {
        for (int id : {IDC_StatusView_edFolder, IDC_StatusView_edNumTotal, IDC_StatusView_edNumSkipped,
                       IDC_StatusView_edNumSearched, IDC_StatusView_edNumSuccess, IDC_StatusView_edNumFail,
                       IDC_StatusView_edNumNoTitle, IDC_StatusView_edNumSaved})
            shown.push_back(WindowText(::GetDlgItem(dialog, id)));
        for (int id : {IDC_StatusView_Image1, IDC_StatusView_Image2, IDC_StatusView_Image3, IDC_StatusView_Image4}) {
            HWND image = ::GetDlgItem(dialog, id);
            RECT rc{};
            ::GetClientRect(image, &rc);
            // WM_PRINTCLIENT makes the picture control paint its client area into the test's DC,
            // sized to the control's own client rectangle.
            pictures.push_back(CenterOf(rc.right, rc.bottom, [&](HDC dc) {
                ::SendMessageW(image, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
            }));
        }
        qvtest::ClickButton(dialog, IDC_StatusView_btnClose);
    });
    EXPECT_EQ(form.ShowModal(nullptr), IDOK);
    // Folder, total, skipped, searched (fail + success), success, fail,
    // no title, saved.
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"C:\\...\\Music", L"10", L"3", L"7", L"4", L"3", L"1", L"2"}));
    // The four picture controls, in order, show no lyrics, found but not saved, saved, and no tag
    // title.
    EXPECT_EQ(pictures, (std::vector<COLORREF>{NodePictureColor(niNoLyrics), NodePictureColor(niFoundNotSaved),
                                               NodePictureColor(niSaved), NodePictureColor(niNoTagTitle)}));
}
