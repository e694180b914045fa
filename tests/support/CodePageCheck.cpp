// Built into every test program: before any test runs, the program checks
// that it got the ANSI code page its run asked for. A locale set-up that
// fails must fail the run, not leave the cases that need code page 949
// skipped (or on their 1252 branch) while everything looks green.
#include <gtest/gtest.h>
#include <windows.h>

#include "tests/support/TestSupport.h"

namespace {

class CodePageCheck : public ::testing::Environment {
public:
    void SetUp() override {
        const unsigned requested = qvtest::RequestedCodePage();
        if (requested == 0) return;
        ASSERT_EQ(::GetACP(), requested) << "this run asked for ANSI code page " << requested
                                         << " (QV_TEST_CODE_PAGE) and the process did not get it";
    }
};

const ::testing::Environment* const Registered = ::testing::AddGlobalTestEnvironment(new CodePageCheck);

} // namespace
