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

TEST(HostCommand, BackgroundProcessAndItsChildrenEndWithTheObject) {
    qvtest::TempDir dir;
    const std::wstring ready = dir.File(L"ready");
    const std::string child = qvtest::HostPath(dir.File(L"child"));
    {
        qvtest::HostProcess process("sleep 31 & echo $! > '" + child + "'; touch '" + qvtest::HostPath(ready) +
                                        "'; wait",
                                    ready);
        ASSERT_TRUE(process.Ready());
        EXPECT_EQ(qvtest::RunHostCommand("kill -0 $(cat '" + child + "')"), 0);
    }
    // Gone within a few seconds (the exit code is 1 once it has ended).
    EXPECT_EQ(qvtest::RunHostCommand("for i in $(seq 50); do kill -0 $(cat '" + child +
                                     "') 2>/dev/null || exit 1; sleep 0.1; done; exit 0"),
              1);
}

TEST(HostCommand, QuotesBackslashesAndNewlinesReachTheHostUnchanged) {
    std::string out;
    EXPECT_EQ(qvtest::RunHostCommand("printf '%s|' \"a b\" 'c\"d' 'e\\\\f\\\\'\necho done", &out), 0);
    EXPECT_EQ(out, "a b|c\"d|e\\\\f\\\\|done\n");
}
