#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

TEST(HostCommand, RunsAHostProgramAndReadsItsOutputAndExitCode) {
    std::string out;
    EXPECT_EQ(qvtest::RunHostCommand("echo hello; exit 3", &out), 3);
    EXPECT_EQ(out, "hello\n");
}

TEST(HostCommand, BackgroundProcessSignalsReadinessThroughAFile) {
    qvtest::TempDir dir;
    const std::wstring ready = dir.File(L"ready");
    qvtest::HostProcess process("sleep 0.2; touch '" + qvtest::HostPath(ready) + "'; sleep 30", ready);
    EXPECT_TRUE(process.Ready());
}
