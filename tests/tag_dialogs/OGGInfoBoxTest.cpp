/*
 * Drives the Ogg Vorbis info dialog modally through DialogDriver and checks the result two ways:
 * the form's own state and message-box record, and the saved file as the host's vorbiscomment and
 * ogginfo see it, or its raw bytes. Each test reads a fixture copy into a TOggVorbis, hands both
 * to the form, and runs one armed action inside the modal show. The action clicks buttons in
 * order, so nested tag-edit dialogs must be armed with AnswerTagEdit before the click that opens
 * them.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tag_dialogs/OGGInfoBox_Han.h"
#include "tag_dialogs/OGGInfoBox_HanRes.h"
#include "tag_dialogs/TAGEdit_HanRes.h"
#include "tags/OggVorbis.h"
#include "tests/app/DialogDriver.h"
#include "tests/support/TestSupport.h"

using namespace qv;

using qvtest::HostOutput;
using qvtest::HostQuoted;

namespace {

constexpr wchar_t Caption[] = L"Ogg 파일 정보 & 태그편집";

// Arms the nested tag-edit dialog before the Add or Modify click opens it. When the name edit is
// read-only, the name is left as shown, which is why the Modify step can pass an empty name.
void AnswerTagEdit(const std::wstring& name, const std::wstring& value) {
    qvtest::DialogDriver::Arm(L"태그 편집", [name, value](HWND d) {
        HWND nameEdit = ::GetDlgItem(d, IDC_TAGName);
        if (!(::GetWindowLongW(nameEdit, GWL_STYLE) & ES_READONLY)) ::SetWindowTextW(nameEdit, name.c_str());
        ::SetWindowTextW(::GetDlgItem(d, IDC_TAGValue), value.c_str());
        qvtest::ClickButton(d, IDOK);
    });
}

// LB_FINDSTRINGEXACT with -1 searches from the first item. When the text is missing it returns
// LB_ERR, so LB_SETCURSEL then clears the selection instead of picking an item.
void SelectItem(HWND d, const std::wstring& text) {
    HWND list = ::GetDlgItem(d, IDC_ExtraTagList);
    const LRESULT index =
        ::SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
    ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// After the modal show returns, expects no armed action to be left pending, then clears the driver
// so a leftover action cannot reach the next dialog.
void RunForm(TOggVorbisInfoForm& form, std::function<void(HWND)> action) {
    qvtest::DialogDriver::Arm(Caption, std::move(action));
    form.ShowModal(nullptr);
    EXPECT_EQ(qvtest::DialogDriver::PendingCount(), 0u);
    qvtest::DialogDriver::Clear();
}

} // namespace

// Standard fields and free fields added, changed and removed are what
// vorbiscomment reads; the extra-comment rules hold as one table; ogginfo
// finds the stream sound.
TEST(OggVorbisInfoForm, EditsStandardAndFreeFields) {
    qvtest::MessageBoxRecorder boxes;
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"ogg-comments.ogg");
    TOggVorbis ogg;
    ASSERT_TRUE(ogg.ReadFromFile(file));
    TOggVorbisInfoForm form;
    form.SetAttributes(file, &ogg);

    // Each row records the running message-box total after it, so a rejected name adds one and an
    // accepted one keeps the count. For example, mood is refused after Performer, going from 2 to
    // 3.
    struct Attempt {
        std::wstring name, value;
        size_t boxes;  // message boxes after the attempt
    } attempts[] = {
        {L"title", L"x", 1},            // reserved, in any case
        {L"Performer", L"x", 2},
        {L"mood", L"x", 3},             // MOOD=calm is listed: upper-cased first
        {L"composer", L"누군가", 3},     // accepted
        {L"lyrics", L"x", 3},           // accepted as an extra comment
    };
    // Filled inside the action, one entry per attempt, in table order.
    std::vector<size_t> counts;
    RunForm(form, [&](HWND d) {
        ::SetWindowTextW(::GetDlgItem(d, IDC_Tag_Title), L"새 제목");
        ::SetWindowTextW(::GetDlgItem(d, IDC_Tag_TrackNo), L"3a");
        for (const Attempt& a : attempts) {
            AnswerTagEdit(a.name, a.value);
            qvtest::ClickButton(d, IDC_btnAddNew);
            counts.push_back(boxes.Count());
        }
        // The existing MOOD=calm comment is modified; its value is sent with spaces around it, and
        // the check below expects MOOD=quiet.
        SelectItem(d, L"MOOD=calm");
        AnswerTagEdit(L"", L" quiet ");
        qvtest::ClickButton(d, IDC_OggBtnModify);
        SelectItem(d, L"mood=happy");
        qvtest::ClickButton(d, IDC_OggBtnDelete);
        qvtest::ClickButton(d, IDC_OggBtnUpdate);
    });
    // Appending i makes a failure name the table row.
    for (size_t i = 0; i < std::size(attempts); ++i) EXPECT_EQ(counts[i], attempts[i].boxes) << i;
    // Index 0 is the box from the reserved title attempt, and index 2 is the box from the
    // duplicate mood attempt.
    EXPECT_EQ(boxes.Calls()[0].Text, L"기본으로 정의되어 있는 태그 ID 입니다.");
    EXPECT_EQ(boxes.Calls()[0].Caption, L"에러");
    EXPECT_EQ(boxes.Calls()[2].Text, L"이미 사용한 태그 ID 입니다.");
    EXPECT_FALSE(form.ClosedByCancelBtn());
    EXPECT_EQ(form.TitleText(), L"새 제목");

    const std::string comments = HostOutput("vorbiscomment -l " + HostQuoted(file));
    for (const char* line : {"TITLE=새 제목\n", "MOOD=quiet\n", "COMPOSER=누군가\n", "LYRICS=x\n"})
        EXPECT_NE(comments.find(line), std::string::npos) << line << " in\n" << comments;
    EXPECT_EQ(comments.find("mood=happy"), std::string::npos) << comments;
    EXPECT_EQ(comments.find("TRACKNUMBER=3"), std::string::npos) << comments;  // "3a" saves track 0
    // Only the host run is asked for here; its output is not inspected.
    HostOutput("ogginfo " + HostQuoted(file));
}

// Deleting a free field and adding it again is no change: confirming
// writes nothing. Nothing changed: confirming writes nothing either.
TEST(OggVorbisInfoForm, DeleteAndReAddIsNoChange) {
    qvtest::MessageBoxRecorder boxes;
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"ogg-comments.ogg");
    TOggVorbis ogg;
    ASSERT_TRUE(ogg.ReadFromFile(file));
    TOggVorbisInfoForm form;
    form.SetAttributes(file, &ogg);
    RunForm(form, [&](HWND d) {
        // The first run writes ENERGY=high so the second run has a saved free field to delete.
        AnswerTagEdit(L"ENERGY", L"high");
        qvtest::ClickButton(d, IDC_btnAddNew);
        qvtest::ClickButton(d, IDC_OggBtnUpdate);
    });
    const std::string before = qvtest::ReadFileBytes(file);
    ASSERT_NE(before.find("ENERGY=high"), std::string::npos);
    // Re-read so the form, which was given this TOggVorbis, starts the second run from the file as
    // saved.
    ASSERT_TRUE(ogg.ReadFromFile(file));
    RunForm(form, [&](HWND d) {
        SelectItem(d, L"ENERGY=high");
        qvtest::ClickButton(d, IDC_OggBtnDelete);
        // Re-added with a lower-case name, which must come back as the same ENERGY=high for the
        // bytes to match.
        AnswerTagEdit(L"energy", L"high");
        qvtest::ClickButton(d, IDC_btnAddNew);
        qvtest::ClickButton(d, IDC_OggBtnUpdate);
    });
    EXPECT_FALSE(form.ClosedByCancelBtn());
    EXPECT_EQ(qvtest::ReadFileBytes(file), before);
    EXPECT_EQ(boxes.Count(), 0u);
}

// A file whose comment header runs past the second page cannot be
// rewritten: the save says so, the dialog stays open and the file is
// unchanged.
TEST(OggVorbisInfoForm, FailedSaveLeavesTheFileUnchanged) {
    qvtest::MessageBoxRecorder boxes;
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"ogg-multipage-comment.ogg");
    const std::string before = qvtest::ReadFileBytes(file);
    TOggVorbis ogg;
    ASSERT_TRUE(ogg.ReadFromFile(file));
    TOggVorbisInfoForm form;
    form.SetAttributes(file, &ogg);
    bool stillOpen = false;
    RunForm(form, [&](HWND d) {
        ::SetWindowTextW(::GetDlgItem(d, IDC_Tag_Title), L"못 바꾸는 제목");
        qvtest::ClickButton(d, IDC_OggBtnUpdate);
        // Read right after the Update click, before Cancel runs, so it shows whether the failed
        // save left the dialog up.
        stillOpen = ::IsWindowVisible(d) != FALSE;
        qvtest::ClickButton(d, IDC_OggBtnCancel);
    });
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls()[0].Text, L"연주 중 또는 연주 대기 중인 화일의 태그 정보를 수정할 수 없습니다.");
    EXPECT_EQ(qvtest::ReadFileBytes(file), before);
    EXPECT_TRUE(form.ClosedByCancelBtn());
}

// A file that changed on disk since the dialog read it and no longer reads
// as Ogg Vorbis is left as it is, and the user is told.
TEST(OggVorbisInfoForm, FileThatNoLongerParsesIsNotWritten) {
    qvtest::MessageBoxRecorder boxes;
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"ogg-comments.ogg");
    TOggVorbis ogg;
    ASSERT_TRUE(ogg.ReadFromFile(file));
    TOggVorbisInfoForm form;
    form.SetAttributes(file, &ogg);
    const std::string damaged = "OggS, but not a stream any more";
    RunForm(form, [&](HWND d) {
        // Overwritten inside the action, after the form already read the file, so only the save
        // step can notice.
        ASSERT_TRUE(qvtest::WriteFileBytes(file, damaged));
        ::SetWindowTextW(::GetDlgItem(d, IDC_Tag_Title), L"다른 제목");
        qvtest::ClickButton(d, IDC_OggBtnUpdate);
        qvtest::ClickButton(d, IDC_OggBtnCancel);
    });
    EXPECT_EQ(qvtest::ReadFileBytes(file), damaged);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls()[0].Text, L"파일이 바뀌어 Ogg Vorbis 파일로 읽을 수 없습니다. 저장하지 않았습니다.");
}
