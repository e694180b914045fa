// The question a file dialog should have asked before replacing a file but
// could not: the file stands in a folder whose name Windows forbids (the
// dialog reads nothing there), or its name ends in a dot or a blank.
#include <gtest/gtest.h>

#include <windows.h>

#include "base/FileDialogs.h"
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
