// The first save a process makes that fails on a full disk is told as a full
// disk, like every later one. Wine resets the last error at a process's first
// C++ throw, so each save runs in a fresh second process whose first throw is
// that save's failed write, whatever ran before in this one.
#include <gtest/gtest.h>

#include <windows.h>

#include "base/Handles.h"
#include "base/TextConv.h"
#include "tests/support/TestSupport.h"

namespace {

struct FailedSave {
    std::string Error;  // the system error the save left, in decimal
    std::string Told;   // what the program says of it
};

FailedSave RunFirstFailedSave(const std::wstring& kind, const std::wstring& target, const std::wstring& log) {
    std::wstring command = L"\"" + std::wstring(QV_BINARY_DIR) + L"\\tests\\qv_first_failed_save.exe\" " + kind +
                           L" \"" + target + L"\" \"" + log + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return {"not started", ""};
    const qv::UniqueKernelHandle processHandle(process.hProcess), threadHandle(process.hThread);
    if (::WaitForSingleObject(processHandle.get(), 60000) != WAIT_OBJECT_0) return {"no end", ""};
    const std::string out = qvtest::ReadFileBytes(log);
    const size_t line = out.find('\n');
    if (line == std::string::npos) return {out, ""};
    return {out.substr(0, line), out.substr(line + 1)};
}

} // namespace

TEST(FirstFailedSave, IsToldAsAFullDiskAndLeavesTheFileAsItWas) {
    qvtest::TempDir dir;
    const std::wstring lrc = dir.File(L"노래.lrc");
    ASSERT_TRUE(qvtest::WriteFileBytes(lrc, "old lyric"));
    const std::wstring mp3 = dir.CopyFixture(L"mp3-cbr-id3v23.mp3", L"노래.mp3");
    const std::string song = qvtest::ReadFileBytes(mp3);
    const std::string fullDisk = qv::WideToUtf8(L"디스크의 남은 공간이 부족합니다.");
    struct Case {
        const wchar_t* kind;  // the lyric file's writer, or a tag writer
        std::wstring target;
        std::string before;
    };
    for (const Case& c : {Case{L"lrc", lrc, "old lyric"}, Case{L"tag", mp3, song}}) {
        SCOPED_TRACE(qv::WideToUtf8(c.kind));
        const FailedSave save = RunFirstFailedSave(c.kind, c.target, dir.File(std::wstring(c.kind) + L".log"));
        EXPECT_EQ(save.Error, std::to_string(ERROR_DISK_FULL));
        EXPECT_NE(save.Told.find(fullDisk), std::string::npos) << save.Told;
        EXPECT_EQ(qvtest::ReadFileBytes(c.target), c.before);
    }
    EXPECT_EQ(qvtest::FolderNames(dir.Path()).size(), 4u) << "nothing left beside the files";
}
