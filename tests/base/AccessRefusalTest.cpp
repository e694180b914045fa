// What the system refuses, found for real: files and folders given modes on
// the host (the test command runs without the capabilities that pass them)
// and files another handle holds without sharing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "base/AccessRefusal.h"
#include "base/Handles.h"
#include "base/SafeReplace.h"
#include "base/TextConv.h"
#include "tests/support/FailingStream.h"
#include "tests/support/TestSupport.h"

using namespace qv;

namespace {

// A handle on file that shares nothing: every other open is refused.
UniqueFileHandle HoldWithoutSharing(const std::wstring& file) {
    return UniqueFileHandle(
        ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
}

class AccessRefusalTest : public ::testing::Test {
protected:
    void SetUp() override {
        QV_NEEDS_PERMISSIONS();
        ASSERT_TRUE(qvtest::MakeFolder(dir.File(L"ro")));
        for (const wchar_t* name : {L"open.mp3", L"locked.mp3", L"fixed.mp3", L"held.mp3", L"writing.mp3",
                                    L"reading.lrc", L"ro\\inside.mp3"})
            ASSERT_TRUE(qvtest::WriteFileBytes(dir.File(name), "audio"));
    }
    qvtest::TempDir dir;
};

} // namespace

TEST_F(AccessRefusalTest, EachRefusalIsToldByItsReasonAndNothingIsLeftBehind) {
    const qvtest::HostMode locked(dir.File(L"locked.mp3"), "000"), fixed(dir.File(L"fixed.mp3"), "444"),
        inside(dir.File(L"ro\\inside.mp3"), "644"), ro(dir.File(L"ro"), "555");
    const UniqueFileHandle held = HoldWithoutSharing(dir.File(L"held.mp3"));
    ASSERT_TRUE(held);
    // As a tagger or a download holds a song, and a player reads a lyric:
    // sharing reading and writing, not removal.
    const UniqueFileHandle writing(::CreateFileW(dir.File(L"writing.mp3").c_str(), GENERIC_WRITE,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    const UniqueFileHandle reading(::CreateFileW(dir.File(L"reading.lrc").c_str(), GENERIC_READ,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writing && reading);
    const std::wstring roFolder = dir.File(L"ro");
    struct Case {
        const char* what;
        std::function<TRefusal()> ask;
        TRefusalReason reason;
        bool folder;
        std::wstring path;
    };
    const Case cases[] = {
        {"reading a file of mode 000", [&] { return ReadRefusal(dir.File(L"locked.mp3")); },
         TRefusalReason::NoReadPermission, false, dir.File(L"locked.mp3")},
        {"reading a held file", [&] { return ReadRefusal(dir.File(L"held.mp3")); }, TRefusalReason::HeldOpen, false,
         dir.File(L"held.mp3")},
        {"reading a file another program writes, sharing reading and writing",
         [&] { return ReadRefusal(dir.File(L"writing.mp3")); }, TRefusalReason::HeldOpen, false, dir.File(L"writing.mp3")},
        {"reading a file another program reads, sharing reading and writing",
         [&] { return ReadRefusal(dir.File(L"reading.lrc")); }, TRefusalReason::None, false, L""},
        {"reading a readable file", [&] { return ReadRefusal(dir.File(L"fixed.mp3")); }, TRefusalReason::None, false, L""},
        {"reading a missing file", [&] { return ReadRefusal(dir.File(L"none.mp3")); }, TRefusalReason::None, false, L""},
        {"changing a file of mode 444", [&] { return FileWriteRefusal(dir.File(L"fixed.mp3")); },
         TRefusalReason::ReadOnly, false, dir.File(L"fixed.mp3")},
        {"changing a held file", [&] { return FileWriteRefusal(dir.File(L"held.mp3")); }, TRefusalReason::HeldOpen,
         false, dir.File(L"held.mp3")},
        {"changing a writable file", [&] { return FileWriteRefusal(dir.File(L"open.mp3")); }, TRefusalReason::None,
         false, L""},
        {"a new file in a folder of mode 555", [&] { return FolderWriteRefusal(roFolder); },
         TRefusalReason::NoWritePermission, true, roFolder},
        {"a new file in a writable folder", [&] { return FolderWriteRefusal(dir.Path()); }, TRefusalReason::None,
         false, L""},
        {"saving a writable file beside itself in a folder of mode 555",
         [&] { return SaveRefusal(dir.File(L"ro\\inside.mp3"), false); }, TRefusalReason::NoWritePermission, true,
         roFolder},
        {"saving beside a file another program reads without letting it be removed",
         [&] { return SaveRefusal(dir.File(L"reading.lrc"), false); }, TRefusalReason::HeldOpen, false,
         dir.File(L"reading.lrc")},
        {"saving beside a file another program writes", [&] { return SaveRefusal(dir.File(L"writing.mp3"), false); },
         TRefusalReason::HeldOpen, false, dir.File(L"writing.mp3")},
        {"saving a file of mode 444 beside itself: it is replaced",
         [&] { return SaveRefusal(dir.File(L"fixed.mp3"), false); }, TRefusalReason::None, false, L""},
        {"saving into a file of mode 444", [&] { return SaveRefusal(dir.File(L"fixed.mp3"), true); },
         TRefusalReason::ReadOnly, false, dir.File(L"fixed.mp3")},
        {"a save that failed for a full disk", [&] { return SaveRefusal(dir.File(L"open.mp3"), true, ERROR_DISK_FULL); },
         TRefusalReason::DiskFull, false, dir.File(L"open.mp3")},
    };
    const std::vector<std::wstring> before = qvtest::FolderNames(dir.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TRefusal refusal = c.ask();
        EXPECT_EQ(refusal.Reason, c.reason);
        EXPECT_EQ(refusal.Folder, c.folder);
        if (refusal) {
            EXPECT_EQ(WideToUtf8(refusal.Path), WideToUtf8(c.path));
        }
    }
    EXPECT_EQ(qvtest::FolderNames(dir.Path()), before);
    EXPECT_EQ(qvtest::FolderNames(roFolder), std::vector<std::wstring>{L"inside.mp3"});
}

// A failed save leaves the system's error of the step that failed, so the
// caller can tell why.
TEST_F(AccessRefusalTest, AFailedSaveKeepsTheErrorOfTheStepThatFailed) {
    const qvtest::HostMode ro(dir.File(L"ro"), "555");
    EXPECT_FALSE(ReplaceFileWithBytes(dir.File(L"ro\\inside.lrc"), "lyric"));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    {
        const qvtest::FailingNewFiles full(2);
        EXPECT_FALSE(ReplaceFileWithBytes(dir.File(L"open.lrc"), "lyric"));
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    }
    EXPECT_FALSE(qvtest::FileExists(dir.File(L"open.lrc")));
    EXPECT_EQ(qvtest::FolderNames(dir.File(L"ro")), std::vector<std::wstring>{L"inside.mp3"});
}

// A folder that takes new files and lets none go (append-only): the check's
// own file stays there, so no save's new file can take its place either.
// Such a folder needs root with CAP_LINUX_IMMUTABLE, which the test command
// keeps for root.
TEST_F(AccessRefusalTest, AFolderThatLetsNoFileGoIsRefused) {
    const std::wstring keeping = dir.File(L"keeping");
    ASSERT_TRUE(qvtest::MakeFolder(keeping));
    const qvtest::HostAppendOnly appendOnly(keeping);
    QV_NEEDS_APPEND_ONLY(appendOnly);
    for (int check = 0; check < 2; ++check) {
        const TRefusal refusal = FolderWriteRefusal(keeping);
        EXPECT_EQ(refusal.Reason, TRefusalReason::KeepsEveryFile);
        EXPECT_TRUE(refusal.Folder);
        EXPECT_EQ(WideToUtf8(refusal.Path), WideToUtf8(keeping));
    }
    const TRefusal save = SaveRefusal(keeping + L"\\a.lrc", false);
    EXPECT_EQ(save.Reason, TRefusalReason::KeepsEveryFile);
    EXPECT_NE(RefusalReasonText(save).find(L"지우거나 바꾸지 못하게"), std::wstring::npos);
}

// Each check leaves its file where a folder lets none go, and Wine hands
// out the same process ids again: however many files of earlier checks
// stand there, a folder that takes no file, or lets none go, is refused by
// every check. In a folder of mode 555 a name that stands there answers
// "exists" before the folder's mode is asked, so anyone can show it; an
// append-only folder needs root.
TEST_F(AccessRefusalTest, FilesOfEarlierChecksNeverMakeAFolderPass) {
    const auto leaveEarlierChecks = [](const std::wstring& folder) {
        ASSERT_TRUE(qvtest::MakeFolder(folder));
        for (int check = 0; check < 100; ++check)
            ASSERT_TRUE(qvtest::WriteFileBytes(folder + L"\\~qv-write-check-" +
                                                   std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                                   std::to_wstring(check),
                                               ""));
    };
    const auto everyCheckRefuses = [](const std::wstring& folder, TRefusalReason reason) {
        for (int check = 0; check < 3; ++check) {
            const TRefusal refusal = FolderWriteRefusal(folder);
            EXPECT_EQ(refusal.Reason, reason);
            EXPECT_TRUE(refusal.Folder);
            EXPECT_EQ(WideToUtf8(refusal.Path), WideToUtf8(folder));
        }
        EXPECT_EQ(SaveRefusal(folder + L"\\a.lrc", false, ERROR_ACCESS_DENIED).Reason, reason);
    };

    const std::wstring closed = dir.File(L"closed");
    leaveEarlierChecks(closed);
    const std::vector<std::wstring> before = qvtest::FolderNames(closed);
    {
        const qvtest::HostMode mode(closed, "555");
        everyCheckRefuses(closed, TRefusalReason::NoWritePermission);
    }
    EXPECT_EQ(qvtest::FolderNames(closed), before);

    const std::wstring keeping = dir.File(L"keeping");
    leaveEarlierChecks(keeping);
    const qvtest::HostAppendOnly appendOnly(keeping);
    QV_NEEDS_APPEND_ONLY(appendOnly);
    everyCheckRefuses(keeping, TRefusalReason::KeepsEveryFile);
    for (const std::wstring& name : qvtest::FolderNames(keeping))
        EXPECT_TRUE(name.starts_with(L"~qv-write-check-")) << WideToUtf8(name);
}

// A reader that shares everything, even the file's removal, still keeps a
// new file from being moved over it: Wine moves nothing over an open file,
// and says only "access denied". That refusal, asked again sharing nothing,
// tells the file is held; where the folder refuses, or the error was
// another, it is told by that; access denied alone holds nothing.
TEST_F(AccessRefusalTest, AFileReadSharingEverythingIsHeldFromItsReplace) {
    const UniqueFileHandle reader(::CreateFileW(dir.File(L"reading.lrc").c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
    const UniqueFileHandle inside(::CreateFileW(dir.File(L"ro\\inside.mp3").c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader && inside);
    EXPECT_FALSE(ReplaceFileWithBytes(dir.File(L"reading.lrc"), "lyric"));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "Wine refuses the move";
    EXPECT_EQ(qvtest::ReadFileBytes(dir.File(L"reading.lrc")), "audio");

    const qvtest::HostMode locked(dir.File(L"locked.mp3"), "000"), ro(dir.File(L"ro"), "555");
    const struct {
        const char* what;
        std::wstring path;
        DWORD error;
        TRefusalReason reason;
        bool folder;
        std::wstring refused;
    } cases[] = {
        {"the replace refused", dir.File(L"reading.lrc"), ERROR_ACCESS_DENIED, TRefusalReason::HeldOpen, false,
         dir.File(L"reading.lrc")},
        {"a full disk", dir.File(L"reading.lrc"), ERROR_DISK_FULL, TRefusalReason::DiskFull, false,
         dir.File(L"reading.lrc")},
        {"in a folder of mode 555", dir.File(L"ro\\inside.mp3"), ERROR_ACCESS_DENIED,
         TRefusalReason::NoWritePermission, true, dir.File(L"ro")},
        {"nothing holds it", dir.File(L"open.mp3"), ERROR_ACCESS_DENIED, TRefusalReason::None, false, L""},
        {"nothing holds a file of mode 000", dir.File(L"locked.mp3"), ERROR_ACCESS_DENIED, TRefusalReason::None,
         false, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TRefusal refusal = SaveRefusal(c.path, false, c.error);
        EXPECT_EQ(refusal.Reason, c.reason);
        EXPECT_EQ(refusal.Folder, c.folder);
        EXPECT_EQ(WideToUtf8(refusal.Path), WideToUtf8(c.refused));
    }
}

TEST(AccessRefusalText, NamesTheFileAndTheFolderThatRefusedWithTheReason) {
    TRefusal folder{TRefusalReason::NoWritePermission, true, L"C:\\music\\ro"};
    EXPECT_EQ(RefusalMessage(L"가사 파일을 저장할 수 없습니다.", L"C:\\music\\ro\\a.lrc", folder),
              L"가사 파일을 저장할 수 없습니다.\n  -> C:\\music\\ro\\a.lrc\n\n이 파일이 있는 폴더에 쓸 수 없습니다.\n  -> "
              L"C:\\music\\ro\n" + RefusalReasonText(folder));
    // The system refuses a disk mounted read-only as it refuses a mode: the
    // advice names both, for the file and for the folder.
    for (const bool inFolder : {false, true}) {
        const std::wstring why = RefusalReasonText({TRefusalReason::NoWritePermission, inFolder, L"C:\\music"});
        EXPECT_TRUE(why.starts_with(inFolder ? L"폴더에 쓸 권한이 없거나" : L"파일에 쓸 권한이 없거나")) << WideToUtf8(why);
        EXPECT_NE(why.find(L"읽기 전용 디스크"), std::wstring::npos) << WideToUtf8(why);
    }
    const TRefusal file{TRefusalReason::ReadOnly, false, L"C:\\music\\a.mp3"};
    EXPECT_EQ(RefusalMessage(L"태그를 기록할 수 없습니다.", L"C:\\music\\a.mp3", file),
              L"태그를 기록할 수 없습니다.\n  -> C:\\music\\a.mp3\n\n읽기 전용 파일입니다. 파일의 읽기 전용 속성(쓰기 "
              L"권한)을 푼 뒤 다시 하십시오.");
}
