#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/Handles.h"
#include "tests/support/TestSupport.h"

namespace {

// The handle values of this process that name an open object now.
std::vector<uintptr_t> OpenHandleValues() {
    std::vector<uintptr_t> open;
    for (uintptr_t value = 4; value < 0x4000; value += 4) {
        DWORD flags = 0;
        if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) open.push_back(value);
    }
    return open;
}

} // namespace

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

// A host command closes no handle of the program that runs it: a handle
// closed behind its owner's back is soon another object's, and the owner
// then waits on, or frees by, the wrong thing.
TEST(HostCommand, LeavesEveryHandleOfTheProgramOpen) {
    // Events fill the holes of the handle table, so that most low values
    // name an open handle.
    std::vector<qv::UniqueKernelHandle> events;
    for (int i = 0; i < 256; ++i) events.emplace_back(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_EQ(qvtest::RunHostCommand("true"), 0);  // whatever the first run opens for good
    const std::vector<uintptr_t> before = OpenHandleValues();
    for (int i = 0; i < 20; ++i) ASSERT_EQ(qvtest::RunHostCommand("true"), 0);
    const std::vector<uintptr_t> after = OpenHandleValues();
    for (uintptr_t value : before)
        EXPECT_TRUE(std::binary_search(after.begin(), after.end(), value)) << "handle 0x" << std::hex << value;
}

// Debian installs the test servers in /usr/sbin, off an ordinary user's
// PATH: they are found there. One that is not installed ends the wait for
// its readiness at once, with a log that names it.
TEST(HostCommand, AServerIsFoundWhereDebianInstallsItAndAMissingOneFailsAtOnce) {
    EXPECT_EQ(qvtest::HostProgram("danted"), "/usr/sbin/danted");
    EXPECT_EQ(qvtest::HostProgram("qv-no-such-server"), "");

    const std::string peers =
        "env PATH=/usr/bin:/bin /usr/bin/python3 -c 'import sys; sys.path.insert(0, \"" +
        qvtest::HostPath(qvtest::SourceDir() + L"\\tests\\support") + "\"); import ports; print(ports.program(sys.argv[1]))' ";
    for (const char* server : {"apache2", "squid"}) {
        std::string out;
        EXPECT_EQ(qvtest::RunHostCommand(peers + server, &out), 0) << out;
        EXPECT_EQ(out, "/usr/sbin/" + std::string(server) + "\n");
    }

    qvtest::TempDir dir;
    const ULONGLONG start = ::GetTickCount64();
    const qvtest::HostProcess missing(peers + "qv-no-such-server", dir.File(L"ready"));
    EXPECT_FALSE(missing.Ready());
    EXPECT_LT(::GetTickCount64() - start, 10000u) << "the wait ends with the command, not after 30 s";
    EXPECT_NE(missing.Log().find("qv-no-such-server is not installed"), std::string::npos) << missing.Log();
}
