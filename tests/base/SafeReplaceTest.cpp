#include <gtest/gtest.h>

#include "base/Exceptions.h"
#include "base/SafeReplace.h"
#include "tests/support/TestSupport.h"

using namespace qv;

TEST(SafeReplace, ReplacesTheFileAndLeavesNoTemporary) {
    qvtest::TempDir dir;
    const std::wstring target = dir.File(L"song.mp3");
    qvtest::WriteFileBytes(target, "old content");
    EXPECT_TRUE(ReplaceFileSafely(target, [](TStream& out) {
        out.WriteBytes("new content");
        return true;
    }));
    EXPECT_EQ(qvtest::ReadFileBytes(target), "new content");
    EXPECT_FALSE(qvtest::FileExists(TempNameBeside(target)));
}

TEST(SafeReplace, OriginalUntouchedWhenTheNewFileCannotBeWritten) {
    qvtest::TempDir dir;
    const std::wstring target = dir.File(L"song.mp3");
    const std::string original = std::string("ID3\x03\0", 5) + std::string(1000, 'a');
    qvtest::WriteFileBytes(target, original);

    struct Case { const char* Name; std::function<bool(TStream&)> Writer; std::wstring TempName; };
    const Case cases[] = {
        {"writer reports failure", [](TStream& out) { out.WriteBytes("partial"); return false; }, L""},
        {"writer throws a stream error", [](TStream& out) -> bool { out.WriteBytes("partial"); throw EWriteError("disk full"); }, L""},
        {"writer throws something else", [](TStream&) -> bool { throw std::runtime_error("bug"); }, L""},
        {"temporary file cannot be created", [](TStream& out) { out.WriteBytes("x"); return true; },
         dir.File(L"no-such-folder\\tmp")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_FALSE(ReplaceFileSafely(target, c.Writer, c.TempName));
        EXPECT_EQ(qvtest::ReadFileBytes(target), original);
        EXPECT_FALSE(qvtest::FileExists(TempNameBeside(target)));
    }
}

TEST(SafeReplace, OriginalUntouchedWhenItIsLockedAgainstReplacement) {
    qvtest::TempDir dir;
    const std::wstring target = dir.File(L"locked.ogg");
    qvtest::WriteFileBytes(target, "original");
    TFileStream holder(target, fmOpenRead | fmShareExclusive);  // another program holds it open
    EXPECT_FALSE(ReplaceFileSafely(target, [](TStream& out) { out.WriteBytes("new"); return true; }));
    EXPECT_FALSE(qvtest::FileExists(TempNameBeside(target)));
    EXPECT_EQ(holder.ReadBytes(100), "original");
}

TEST(SafeReplace, KeepsTheReadOnlyAttribute) {
    qvtest::TempDir dir;
    const std::wstring target = dir.File(L"ro.flac");
    qvtest::WriteFileBytes(target, "original");
    ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(ReplaceFileSafely(target, [](TStream& out) { out.WriteBytes("new"); return true; }));
    EXPECT_EQ(qvtest::ReadFileBytes(target), "new");
    EXPECT_TRUE(::GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_READONLY);
    ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}
