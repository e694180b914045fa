#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/app/DialogDriver.h"

namespace {

// A modal dialog with only a caption, from a template built in memory.
INT_PTR ShowBareDialog(const std::wstring& caption) {
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    auto* t = reinterpret_cast<DLGTEMPLATE*>(words.data());
    t->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME;
    t->cx = 100;
    t->cy = 40;
    words.push_back(0);  // no menu
    words.push_back(0);  // the standard dialog class
    for (wchar_t c : caption) words.push_back(static_cast<WORD>(c));
    words.push_back(0);
    return ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), reinterpret_cast<DLGTEMPLATE*>(words.data()),
                                     nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
}

// A dialog other than the armed one is up and nobody closes it: after the
// limit the test fails naming the awaited caption, the dialog is cancelled
// and nothing stays armed.
TEST(DialogDriver, GivesUpOnADialogThatNeverComesUp) {
    bool acted = false;
    INT_PTR result = 0;
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        qvtest::DialogDriver::Arm(L"기다리는 창", [&](HWND) { acted = true; }, 300);
        result = ShowBareDialog(L"다른 창");
    }
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(acted);
    EXPECT_EQ(qvtest::DialogDriver::PendingCount(), 0u);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed());
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find(reinterpret_cast<const char*>(u8"기다리는 창")),
              std::string::npos)
        << failures.GetTestPartResult(0).message();
}

// A dialog that comes up in time gets its action.
TEST(DialogDriver, RunsTheActionOnTheArmedDialog) {
    qvtest::DialogDriver::Arm(L"기다리는 창", [](HWND dialog) { ::EndDialog(dialog, IDOK); });
    EXPECT_EQ(ShowBareDialog(L"기다리는 창"), IDOK);
    EXPECT_EQ(qvtest::DialogDriver::PendingCount(), 0u);
}

} // namespace
