#include <gtest/gtest.h>

#include "base/Exceptions.h"
#include "base/SafeReplace.h"
#include "base/TextConv.h"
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

namespace {

// Names at the 255 bytes a Linux disk takes for one name (Wine hands it
// names in UTF-8), as long titles cut to the limit make them.
const std::wstring Ascii255 = qvtest::NamesAtTheLimit(L".mp3")[0];
const std::wstring Hangul255 = qvtest::NamesAtTheLimit(L".mp3")[1];
const std::wstring Emoji255 = L"abc" + [] {
    std::wstring pairs;
    for (int i = 0; i < 63; ++i) pairs += L"🎵";  // a surrogate pair, 4 bytes
    return pairs;
}();

size_t Utf8Bytes(const std::wstring& name) { return WideToUtf8(name).size(); }

} // namespace

// The name beside is the target's with "~" or "~N"; where that would pass
// 255 bytes, the target's name is cut at a whole character to what leaves
// room for the mark, which grows with the attempt. Folders above are not
// counted; a name that leaves room keeps today's form.
TEST(SafeReplace, NamesBesideFitTheDisksLimitForANameAndKeepTheTargetsStart) {
    ASSERT_EQ(Ascii255, std::wstring(251, L'a') + L".mp3");
    ASSERT_EQ(Hangul255, std::wstring(83, L'노') + L"ab.mp3");
    ASSERT_EQ(Utf8Bytes(Hangul255), 255u);
    ASSERT_EQ(Utf8Bytes(Emoji255), 255u);
    const std::wstring folder = L"C:\\Music\\" + std::wstring(100, L'폴') + L"\\";
    const std::wstring ascii254 = std::wstring(250, L'a') + L".mp3";
    const std::wstring fffd255(85, L'\xFFFD');  // how Wine shows bytes that are not UTF-8
    const std::wstring lone255(85, L'\xD800');  // a surrogate without its pair
    const std::wstring latin255 = std::wstring(127, L'é') + L"a";
    const struct {
        const char* Name;
        std::wstring Target;
        unsigned Attempt;
        std::wstring Expected;
    } cases[] = {
        {"short", folder + L"song.mp3", 0, folder + L"song.mp3~"},
        {"short, later", folder + L"song.mp3", 12, folder + L"song.mp3~12"},
        {"254 bytes: room for ~", folder + ascii254, 0, folder + ascii254 + L"~"},
        {"254 bytes: no room for ~1", folder + ascii254, 1, folder + ascii254.substr(0, 253) + L"~1"},
        {"ASCII at the limit", folder + Ascii255, 0, folder + Ascii255.substr(0, 254) + L"~"},
        {"ASCII at the limit, ~1", folder + Ascii255, 1, folder + Ascii255.substr(0, 253) + L"~1"},
        {"ASCII at the limit, ~999", folder + Ascii255, 999, folder + Ascii255.substr(0, 251) + L"~999"},
        {"Hangul", folder + Hangul255, 0, folder + std::wstring(83, L'노') + L"ab.mp~"},
        {"Hangul, ~10", folder + Hangul255, 10, folder + std::wstring(83, L'노') + L"ab.~10"},
        {"Hangul, ~100", folder + Hangul255, 100, folder + std::wstring(83, L'노') + L"ab~100"},
        {"Hangul only", folder + std::wstring(85, L'노'), 0, folder + std::wstring(84, L'노') + L"~"},
        {"two-byte letters", folder + latin255, 0, folder + std::wstring(127, L'é') + L"~"},
        {"a pair is never cut", folder + Emoji255, 0, folder + Emoji255.substr(0, 3 + 2 * 62) + L"~"},
        {"U+FFFD", folder + fffd255, 0, folder + fffd255.substr(0, 84) + L"~"},
        {"lone surrogates", folder + lone255, 0, folder + lone255.substr(0, 84) + L"~"},
        {"slashes", L"C:/Music/" + Ascii255, 0, L"C:/Music/" + Ascii255.substr(0, 254) + L"~"},
        {"extended form", L"\\\\?\\C:\\" + Hangul255, 0, L"\\\\?\\C:\\" + std::wstring(83, L'노') + L"ab.mp~"},
        {"drive-relative, room", L"C:" + ascii254, 0, L"C:" + ascii254 + L"~"},
        {"bare name", Ascii255, 0, Ascii255.substr(0, 254) + L"~"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::wstring name = TempNameBeside(c.Target, c.Attempt);
        EXPECT_EQ(name, c.Expected);
        const std::wstring last = name.substr(name.find_last_of(L"\\/:") + 1);
        EXPECT_LE(Utf8Bytes(last), 255u);
    }
}

// Saves at the limit: the new file gets a name that fits, the target is
// replaced or made, and a user's files under the cut names survive, whether
// the save succeeds or fails.
TEST(SafeReplace, SavesATargetWhoseNameIsAtTheLimitAndKeepsFilesUnderTheCutNames) {
    for (const std::wstring& name : {Ascii255, Hangul255, Emoji255}) {
        SCOPED_TRACE(WideToUtf8(name));
        qvtest::TempDir dir;
        const std::wstring target = dir.File(name);
        ASSERT_TRUE(ReplaceFileWithBytes(target, "first")) << "made";
        EXPECT_EQ(qvtest::ReadFileBytes(target), "first");
        EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::wstring>{name});

        ASSERT_TRUE(qvtest::WriteFileBytes(TempNameBeside(target), "a user's file"));
        ASSERT_TRUE(qvtest::WriteFileBytes(TempNameBeside(target, 1), "another"));
        const auto names = FolderNames(dir.Path());
        ASSERT_EQ(names.size(), 3u);
        std::wstring built;
        SetBeforeReplaceHook([&](const std::wstring& newFile, const std::wstring&) { built = newFile; });
        EXPECT_TRUE(ReplaceFileWithBytes(target, "second")) << "replaced";
        SetBeforeReplaceHook({});
        EXPECT_EQ(built, TempNameBeside(target, 2));
        EXPECT_EQ(qvtest::ReadFileBytes(target), "second");
        EXPECT_FALSE(ReplaceFileSafely(target, [](TStream& out) { out.WriteBytes("partial"); return false; }));
        EXPECT_EQ(qvtest::ReadFileBytes(target), "second");
        EXPECT_EQ(qvtest::ReadFileBytes(TempNameBeside(target)), "a user's file");
        EXPECT_EQ(qvtest::ReadFileBytes(TempNameBeside(target, 1)), "another");
        EXPECT_EQ(FolderNames(dir.Path()), names);
    }
}

// A name cut to fit can come out as the target's own: 253 letters and "~1"
// cut for "~1" is the name itself. A file made under that name is not built
// beside the target but in its place, where a crash would leave it half
// written; the save passes over that name.
TEST(SafeReplace, ANameCutToTheTargetsOwnIsPassedOver) {
    qvtest::TempDir dir;
    const std::wstring name = std::wstring(253, L'a') + L"~1";
    const std::wstring target = dir.File(name);
    ASSERT_EQ(TempNameBeside(target, 1), target);
    ASSERT_TRUE(qvtest::WriteFileBytes(TempNameBeside(target), "a user's file"));
    bool targetWhileWriting = true;
    SetNewFileStreamHook([&](TStream&) -> std::unique_ptr<TStream> {
        targetWhileWriting = qvtest::FileExists(target);
        return nullptr;
    });
    EXPECT_TRUE(ReplaceFileWithBytes(target, "new"));
    SetNewFileStreamHook({});
    EXPECT_FALSE(targetWhileWriting);
    EXPECT_EQ(qvtest::ReadFileBytes(target), "new");
    EXPECT_EQ(qvtest::ReadFileBytes(TempNameBeside(target)), "a user's file");
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::wstring>{name, TempNameBeside(name)}));
}
