// The dialogs' open and save questions without a seam handler: the real
// common dialogs, driven once under the null driver.
#include <gtest/gtest.h>

#include <windows.h>

#include "base/TextConv.h"
#include "tag_dialogs/InfoDialogCommon.h"
#include "tests/support/TestSupport.h"
#include "tests/tag_dialogs/ModalDriver.h"

using namespace qv;
using namespace qvtest;

namespace {

using S = ModalScript;

// The file name box of the common dialog: a combo box or an edit.
void EnterFileName(HWND dialog, const std::wstring& name) {
    HWND box = S::Control(dialog, 0x47C);
    if (box) {
        // The combo box's own edit, where a user types.
        if (HWND edit = ::FindWindowExW(box, nullptr, L"Edit", nullptr)) box = edit;
    } else {
        box = S::Control(dialog, 0x480);
    }
    ASSERT_TRUE(box);
    ::SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
}

TEST(AskFileName, OpenAndSaveThroughTheCommonDialogs) {
    TempDir dir;
    const std::wstring lrc = dir.File(L"song.lrc");
    ASSERT_TRUE(WriteFileBytes(lrc, "[00:01.00]a\n[00:02.00]b\n"));
    for (bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "open");
        FileDialogRequest request;
        request.Save = save;
        request.Filter = save ? L"JPEG (*.jpg)|*.jpg" : L"가사 화일 (*.lrc)|*.lrc;";
        request.InitialDir = dir.Path();
        const std::wstring chosen = save ? dir.File(L"cover.jpg") : lrc;
        FileDialogAnswer answer;
        ModalScript script;
        script.Then([&](HWND d) { EnterFileName(d, chosen); });
        script.Then([](HWND d) { ::PostMessageW(::GetDlgItem(d, IDOK), BM_CLICK, 0, 0); });
        script.Run([&] { answer = AskFileName(request); });
        EXPECT_TRUE(answer.Ok);
        EXPECT_EQ(0, _wcsicmp(chosen.c_str(), answer.FileName.c_str())) << WideToUtf8(answer.FileName);
    }
    // Cancel gives no name.
    FileDialogRequest request;
    request.Filter = L"가사 화일 (*.lrc)|*.lrc;";
    FileDialogAnswer answer;
    ModalScript script;
    script.Then([](HWND d) { S::Click(d, IDCANCEL); });
    script.Run([&] { answer = AskFileName(request); });
    EXPECT_FALSE(answer.Ok);
}

} // namespace
