#include <gtest/gtest.h>

#include "base/Exceptions.h"
#include "base/SafeReplace.h"
#include "tests/support/TestSupport.h"

using namespace qv;
using qvtest::FolderNames;

namespace {
bool WriteNew(TStream& out) {
    out.WriteBytes("new");
    return true;
}
} // namespace

TEST(SafeReplace, ReplacesOrCreatesTheFileAndLeavesNothingBeside) {
    qvtest::TempDir dir;
    const std::wstring target = dir.File(L"song.mp3");
    qvtest::WriteFileBytes(target, "old content");
    EXPECT_TRUE(ReplaceFileSafely(target, [](TStream& out) {
        out.WriteBytes("new content");
        return true;
    }));
    EXPECT_EQ(qvtest::ReadFileBytes(target), "new content");

    const std::wstring fresh = dir.File(L"song.lrc");
    EXPECT_TRUE(ReplaceFileWithBytes(fresh, std::string("[00:01.00]\0x", 12)));
    EXPECT_EQ(qvtest::ReadFileBytes(fresh), std::string("[00:01.00]\0x", 12));
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::wstring>{L"song.lrc", L"song.mp3"}));
}

// A user's own files under the names a save would pick for its new file are
// never opened, overwritten or removed, whether the save succeeds or fails.
TEST(SafeReplace, FilesUnderTheTemporaryNamesSurvive) {
    qvtest::TempDir dir;
    const std::wstring target = dir.File(L"song.mp3");
    const std::wstring backup = TempNameBeside(target);  // an editor's "song.mp3~"
    const std::wstring next = TempNameBeside(target, 1);
    EXPECT_EQ(backup, target + L"~");
    qvtest::WriteFileBytes(backup, "editor backup");
    qvtest::WriteFileBytes(next, "another leftover");
    qvtest::WriteFileBytes(target, "old");
    const auto names = FolderNames(dir.Path());
    EXPECT_TRUE(ReplaceFileWithBytes(target, "new"));
    EXPECT_EQ(qvtest::ReadFileBytes(target), "new");
    EXPECT_FALSE(ReplaceFileSafely(target, [](TStream& out) { out.WriteBytes("partial"); return false; }));
    EXPECT_EQ(qvtest::ReadFileBytes(target), "new");
    EXPECT_EQ(qvtest::ReadFileBytes(backup), "editor backup");
    EXPECT_EQ(qvtest::ReadFileBytes(next), "another leftover");
    EXPECT_EQ(FolderNames(dir.Path()), names);
}

TEST(SafeReplace, OriginalUntouchedWhenTheNewFileCannotBeWritten) {
    qvtest::TempDir dir;
    const std::wstring target = dir.File(L"song.mp3");
    const std::string original = std::string("ID3\x03\0", 5) + std::string(1000, 'a');
    qvtest::WriteFileBytes(target, original);

    struct Case { const char* Name; std::function<bool(TStream&)> Writer; };
    const Case cases[] = {
        {"writer reports failure", [](TStream& out) { out.WriteBytes("partial"); return false; }},
        {"writer throws a stream error", [](TStream& out) -> bool { out.WriteBytes("partial"); throw EWriteError("disk full"); }},
        {"writer throws something else", [](TStream&) -> bool { throw std::runtime_error("bug"); }},
        {"writer throws a non-exception", [](TStream&) -> bool { throw 42; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_FALSE(ReplaceFileSafely(target, c.Writer));
        EXPECT_EQ(qvtest::ReadFileBytes(target), original);
        EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::wstring>{L"song.mp3"});
    }
    EXPECT_FALSE(ReplaceFileWithBytes(dir.File(L"no-such-folder\\song.lrc"), "x"));
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::wstring>{L"song.mp3"});
}

TEST(SafeReplace, OriginalUntouchedWhenItIsLockedAgainstReplacement) {
    qvtest::TempDir dir;
    const std::wstring target = dir.File(L"locked.ogg");
    qvtest::WriteFileBytes(target, "original");
    TFileStream holder(target, fmOpenRead | fmShareExclusive);  // another program holds it open
    EXPECT_FALSE(ReplaceFileSafely(target, WriteNew));
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::wstring>{L"locked.ogg"});
    EXPECT_EQ(holder.ReadBytes(100), "original");
}

// The last step fails while the target itself could be deleted: the new file
// is held open (a virus scanner, say) without delete sharing, so it cannot be
// moved. A replace that deleted the target before renaming would lose it here.
TEST(SafeReplace, OriginalKeptWhenTheFinalMoveFails) {
    qvtest::TempDir dir;
    const std::wstring target = dir.File(L"song.flac");
    qvtest::WriteFileBytes(target, "original");
    UniqueFileHandle scanner;
    EXPECT_FALSE(ReplaceFileSafely(target, [&](TStream& out) {
        out.WriteBytes("new");
        const std::wstring name = dynamic_cast<TFileStream&>(out).FileName();
        scanner.reset(::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        return static_cast<bool>(scanner);
    }));
    ASSERT_TRUE(scanner);
    EXPECT_EQ(qvtest::ReadFileBytes(target), "original");
    scanner.reset();
}

TEST(SafeReplace, KeepsTheReadOnlyAttribute) {
    qvtest::TempDir dir;
    const std::wstring target = dir.File(L"ro.flac");
    qvtest::WriteFileBytes(target, "original");
    ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(ReplaceFileSafely(target, WriteNew));
    EXPECT_EQ(qvtest::ReadFileBytes(target), "new");
    EXPECT_TRUE(::GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_READONLY);
    ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Only a file is replaced. What a Linux disk may hold under a file's name
// instead (a FIFO, a socket, a device: the system answers no attributes for
// them) and a folder stay as they are; the save fails and leaves nothing
// beside them.
TEST(SafeReplace, NeverReplacesWhatIsNotAFile) {
    qvtest::TempDir dir;
    const qvtest::EmptiedByHostAtEnd cleanUp{dir.Path()};
    const std::string host = "'" + qvtest::HostPath(dir.Path()) + "'";
    ASSERT_EQ(qvtest::RunHostCommand("cd " + host + " && mkfifo fifo.lrc && mkdir folder.lrc && ln -s /dev/null device.lrc"
                                     " && python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind(\"socket.lrc\")'"),
              0);
    const struct {
        const char* Name;
        const char* Kind;  // the host's test of what the name holds
    } cases[] = {{"fifo.lrc", "-p"}, {"socket.lrc", "-S"}, {"device.lrc", "-c"}, {"folder.lrc", "-d"}};
    const std::vector<std::wstring> names = FolderNames(dir.Path());
    ASSERT_EQ(names.size(), 4u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string name = c.Name;
        EXPECT_FALSE(ReplaceFileWithBytes(dir.File(std::wstring(name.begin(), name.end())), "[00:01.00]new"));
        EXPECT_EQ(qvtest::RunHostCommand(std::string("test ") + c.Kind + " " + host + "/" + name), 0);
    }
    EXPECT_EQ(FolderNames(dir.Path()), names);
    EXPECT_TRUE(FolderNames(dir.File(L"folder.lrc")).empty());
}

// The memory stream's save is a safe replace too.
TEST(SafeReplace, MemoryStreamSavesThroughIt) {
    qvtest::TempDir dir;
    const std::wstring target = dir.File(L"cover.jpg");
    qvtest::WriteFileBytes(target, "old");
    qvtest::WriteFileBytes(TempNameBeside(target), "backup");
    EXPECT_TRUE(TMemoryStream(std::string("new")).SaveToFile(target));
    EXPECT_EQ(qvtest::ReadFileBytes(target), "new");
    EXPECT_EQ(qvtest::ReadFileBytes(TempNameBeside(target)), "backup");
    EXPECT_FALSE(TMemoryStream(std::string("x")).SaveToFile(dir.File(L"missing\\cover.jpg")));
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::wstring>{L"cover.jpg", L"cover.jpg~"}));
}
