#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/app/DialogDriver.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TestSupport.h"

namespace {

// The template of a dialog with only a caption, built in memory.
std::vector<WORD> BareTemplate(const std::wstring& caption) {
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    auto* t = reinterpret_cast<DLGTEMPLATE*>(words.data());
    t->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME;
    t->cx = 100;
    t->cy = 40;
    words.push_back(0);  // no menu
    words.push_back(0);  // the standard dialog class
    for (wchar_t c : caption) words.push_back(static_cast<WORD>(c));
    words.push_back(0);
    return words;
}

INT_PTR CALLBACK BareDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// A modal dialog with only a caption.
INT_PTR ShowBareDialog(const std::wstring& caption) {
    std::vector<WORD> words = BareTemplate(caption);
    return ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), reinterpret_cast<DLGTEMPLATE*>(words.data()),
                                     nullptr, &BareDialogProc, 0);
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

// The first failure of `failures`, nonfatal, whose message holds every one of `parts`.
void ExpectOneFailureSaying(const ::testing::TestPartResultArray& failures, std::initializer_list<const char*> parts) {
    ASSERT_EQ(failures.size(), 1);
    const std::string message = failures.GetTestPartResult(0).message();
    EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed());
    for (const char* part : parts) EXPECT_NE(message.find(part), std::string::npos) << message;
}

// Ends this thread's dialogs when they are still up `ms` after it was made,
// and remembers that it did: a bound of the test's own on a modal loop that
// the code under test should have ended, so that a fault there fails the
// test in seconds instead of holding the run until ctest's time-out.
class DialogWatchdog {
public:
    explicit DialogWatchdog(unsigned ms) {
        Current() = this;
        FTimer = ::SetTimer(nullptr, 0, ms, &DialogWatchdog::Fire);
    }
    ~DialogWatchdog() {
        if (FTimer) ::KillTimer(nullptr, FTimer);
        Current() = nullptr;
    }
    DialogWatchdog(const DialogWatchdog&) = delete;
    DialogWatchdog& operator=(const DialogWatchdog&) = delete;
    bool Fired() const { return FFired; }

private:
    static DialogWatchdog*& Current() {
        static DialogWatchdog* current = nullptr;
        return current;
    }
    static void CALLBACK Fire(HWND, UINT, UINT_PTR id, DWORD) {
        DialogWatchdog* self = Current();
        if (!self || id != self->FTimer) return;
        ::KillTimer(nullptr, self->FTimer);
        self->FTimer = 0;
        self->FFired = true;
        for (HWND dialog : qvtest::ModalDriver::ThreadDialogs()) ::EndDialog(dialog, IDABORT);
    }
    UINT_PTR FTimer = 0;
    bool FFired = false;
};

// A step that is done while the dialog it drove stays open (a file dialog
// given no name keeps its place after OK): after the closing limit the test
// fails naming the dialog, and the dialog is cancelled instead of holding
// the run. A driver that no longer watches the closing is caught by the
// test's own watchdog, a few seconds after that limit.
TEST(ModalDriver, FailsAndCancelsADialogLeftOpenAfterItsStep) {
    constexpr unsigned CloseLimitMs = 300, MarginMs = 5000;
    ::testing::TestPartResultArray failures;
    INT_PTR result = 0;
    bool finished = true, gaveUp = false, heldOpen = false;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        DialogWatchdog watchdog(CloseLimitMs + MarginMs);
        qvtest::ModalDriver driver([] { return qvtest::ModalDriver::ThreadDialog() != nullptr; }, 10000, CloseLimitMs);
        result = ShowBareDialog(L"남는 창");
        finished = driver.Finished();
        gaveUp = driver.GaveUp();
        heldOpen = watchdog.Fired();
    }
    EXPECT_FALSE(heldOpen) << "the dialog was still open " << MarginMs << " ms after the driver's closing limit of "
                           << CloseLimitMs << " ms: the driver did not cancel it";
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(finished);
    EXPECT_TRUE(gaveUp);
    ExpectOneFailureSaying(failures, {reinterpret_cast<const char*>(u8"\"남는 창\""), "still open"});
}

// A step that never finishes fails the test naming the dialogs shown, which
// are cancelled.
TEST(ModalDriver, FailsNamingTheShownDialogsWhenItsStepNeverFinishes) {
    ::testing::TestPartResultArray failures;
    INT_PTR result = 0;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        qvtest::ModalDriver driver([] { return false; }, 300);
        result = ShowBareDialog(L"다른 창");
    }
    EXPECT_EQ(result, IDCANCEL);
    ExpectOneFailureSaying(failures, {reinterpret_cast<const char*>(u8"\"다른 창\""), "did not finish"});
}

// A dialog already shown when the driver starts (a modeless main window) is
// no dialog the step drove: it may stay open.
TEST(ModalDriver, LeavesADialogShownBeforeItStartedOpen) {
    std::vector<WORD> words = BareTemplate(L"주 창");
    HWND mainWindow = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr),
                                                   reinterpret_cast<DLGTEMPLATE*>(words.data()), nullptr,
                                                   &BareDialogProc, 0);
    ASSERT_NE(mainWindow, nullptr);
    INT_PTR result = 0;
    bool finished = false;
    {
        qvtest::ModalDriver driver([&] {
            HWND dialog = qvtest::ModalDriver::ThreadDialog(mainWindow);
            if (dialog) ::EndDialog(dialog, IDOK);
            return dialog != nullptr;
        }, 10000, 300);
        result = ShowBareDialog(L"모달 창");
        // Longer than the closing may take.
        qvtest::PumpMessages(600);
        finished = driver.Finished();
    }
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(::IsWindowVisible(mainWindow));
    ::DestroyWindow(mainWindow);
}

} // namespace
