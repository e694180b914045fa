// What a file dialog could not do itself in a folder whose name Windows
// forbids: ask before replacing a file there (the dialog reads nothing
// there, nor in a name ending in a dot or a blank), and give its answer back
// by the real names.
#include <gtest/gtest.h>

#include <windows.h>

#include "base/ExtendedPath.h"
#include "base/FileDialogs.h"
#include "base/Handles.h"
#include "base/TextConv.h"
#include "tests/support/TestSupport.h"

using namespace qv;

TEST(FileDialogs, ReplacingAFileTheDialogCouldNotSeeIsAskedFirst) {
    qvtest::TempDir dir;
    const qvtest::EmptiedByHostAtEnd emptied{dir.Path()};
    ASSERT_TRUE(qvtest::MakeFolderUnderByteName(dir.Path(), "What?"));
    ASSERT_TRUE(qvtest::MakeFolder(dir.File(L"Plain")));
    for (const char* name : {"What?/Old.lrc", "Plain/Old.lrc"}) {
        const std::wstring made = dir.File(L"made.lrc");
        ASSERT_TRUE(qvtest::WriteFileBytes(made, "lyric"));
        ASSERT_TRUE(qvtest::PlaceUnderByteName(made, dir.Path(), name));
    }
    const struct {
        const wchar_t* Answer;
        bool DialogAsked;  // the dialog was told to ask
        int Reply;         // to our question; 0: none asked
        bool Replace;
    } cases[] = {
        {L"What?\\Old.lrc", true, IDYES, true},
        {L"What?\\Old.lrc", true, IDNO, false},
        {L"What?\\New.lrc", true, 0, true},
        {L"Plain\\Old.lrc", true, 0, true},  // the dialog saw it and asked
        {L"Plain\\Old.lrc", false, IDNO, false},
        {L"Plain\\New.lrc", false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Answer) + (c.DialogAsked ? " (dialog asked)" : ""));
        qvtest::MessageBoxRecorder questions(c.Reply ? c.Reply : IDYES);
        EXPECT_EQ(ConfirmReplacingWhatTheDialogMissed(nullptr, L"저장", dir.File(c.Answer), c.DialogAsked), c.Replace);
        ASSERT_EQ(questions.Count(), c.Reply ? 1u : 0u);
        if (c.Reply) {
            EXPECT_EQ(questions.Calls()[0].Text, L"파일은 이미 존재합니다.\n파일을 교체하시겠습니까?");
            EXPECT_EQ(questions.Calls()[0].Caption, L"저장");
        }
    }
}

// A dialog answers with short names where a folder's name is one Windows
// forbids ("WHAT~QG4"); the user reads the real names back, also for a
// folder inside such a folder, which only the short path reaches.
TEST(FileDialogs, AnAnswerByShortNamesReadsBackByTheRealNames) {
    qvtest::TempDir dir;
    const qvtest::EmptiedByHostAtEnd emptied{dir.Path()};
    ASSERT_TRUE(qvtest::MakeFolderUnderByteName(dir.Path(), "What?"));
    ASSERT_TRUE(qvtest::MakeFolderUnderByteName(dir.Path(), "What?/Sub?"));
    const std::wstring made = dir.File(L"made.mp3");
    ASSERT_TRUE(qvtest::WriteFileBytes(made, "song"));
    ASSERT_TRUE(qvtest::PlaceUnderByteName(made, dir.Path(), "What?/Sub?/inner.mp3"));
    // The short name the listing of `folder` gives its one entry.
    const auto onlyShortName = [](const std::wstring& folder) {
        WIN32_FIND_DATAW found{};
        UniqueFindHandle find(::FindFirstFileW(ExtendedPath(folder + L"\\*").c_str(), &found));
        std::wstring shortName;
        if (find)
            do
                if (found.cFileName[0] != L'.') shortName = found.cAlternateFileName;
            while (::FindNextFileW(find.get(), &found));
        return shortName;
    };
    const std::wstring what = dir.File(onlyShortName(dir.Path()));
    const std::wstring sub = what + L"\\" + onlyShortName(what);
    ASSERT_NE(what, dir.File(L"")) << "no short name for What?";
    ASSERT_NE(sub, what + L"\\") << "no short name for Sub?";
    EXPECT_EQ(PathFromDialog(sub + L"\\inner.mp3"), dir.File(L"What?\\Sub?\\inner.mp3"));
    EXPECT_EQ(PathFromDialog(sub + L"\\"), dir.File(L"What?\\Sub?\\"));
}
