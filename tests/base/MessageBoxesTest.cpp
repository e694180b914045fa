/*
 * Checks that, while a MessageBoxRecorder is installed, ShowMessageBox calls from the test thread
 * and then a worker thread are recorded in that order, and the first gets the recorder's reply.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/MessageBoxes.h"
#include "tests/support/TestSupport.h"

TEST(MessageBoxes, HandlerRecordsCallsFromAnyThreadAndAnswers) {
    qvtest::MessageBoxRecorder recorder(IDYES);
    EXPECT_EQ(qv::ShowMessageBox(nullptr, L"\xD655\xC778?", L"\xD655\xC778", MB_YESNO | MB_ICONQUESTION), IDYES);
    std::thread worker([] { qv::ShowMessageBox(nullptr, L"from worker", L"Error", MB_ICONSTOP); });
    worker.join();
    const auto calls = recorder.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Text, L"\xD655\xC778?");
    EXPECT_EQ(calls[0].Caption, L"\xD655\xC778");
    // Only the icon bits of the type are compared.
    EXPECT_EQ(calls[0].Type & MB_ICONMASK, static_cast<UINT>(MB_ICONQUESTION));
    EXPECT_EQ(calls[1].Caption, L"Error");
}
