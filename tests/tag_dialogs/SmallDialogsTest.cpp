// The two small dialogs: the name-and-value entry of the Vorbis comment
// dialogs and the options of a lyrics write, each driven for real.
#include <gtest/gtest.h>

#include <windows.h>

#include "base/TextConv.h"
#include "tag_dialogs/LyricsSaveOption.h"
#include "tag_dialogs/LyricsSaveOptionRes.h"
#include "tag_dialogs/TAGEdit_Han.h"
#include "tag_dialogs/TAGEdit_HanRes.h"
#include "tests/support/TestSupport.h"
#include "tests/tag_dialogs/ModalDriver.h"

using namespace qv;
using namespace qvtest;

namespace {

using S = ModalScript;

constexpr wchar_t InvalidName[] = L"태그 이름으로 유효하지 않은 문자가 있습니다.\n\n(한글, 특수문자는 허용되지 않습니다.)";
constexpr wchar_t NoName[] = L"태그 이름을 입력하십시요.";
constexpr wchar_t NoValue[] = L"태그 값을 입력하십시요.";

TEST(TAGEditForm, ChecksNameAndValueBeforeOk) {
    const struct {
        const wchar_t* Name;
        const wchar_t* Value;
        const wchar_t* Message;  // nullptr: accepted
    } cases[] = {
        {L"MOOD", L"calm", nullptr},
        {L"MY FIELD", L"x", nullptr},            // a blank inside passes
        {L"\uBD84\uC704\uAE30", L"calm", InvalidName},
        {L"MOOD~", L"calm", InvalidName},         // code 126
        {L"MO=OD", L"calm", InvalidName},
        {L"\t", L"calm", InvalidName},            // characters are checked first
        {L"   ", L"calm", NoName},
        {L"", L"calm", NoName},
        {L"MOOD", L" \r\n ", NoValue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Name) + " = " + WideToUtf8(c.Value));
        MessageBoxRecorder boxes;
        TTAGEditForm_Han form;
        INT_PTR result = 0;
        ModalScript script;
        script.Then([&](HWND d) {
            S::SetText(d, IDC_TAGName, c.Name);
            S::SetText(d, IDC_TAGValue, c.Value);
            S::Click(d, IDOK);
        });
        if (c.Message) script.Then([](HWND d) { S::Click(d, IDCANCEL); });
        script.Run([&] { result = form.ShowModal(nullptr); });
        if (c.Message) {
            EXPECT_EQ(IDCANCEL, result);
            ASSERT_EQ(1u, boxes.Count());
            EXPECT_EQ(c.Message, boxes.Calls()[0].Text);
            EXPECT_EQ(L"알림", boxes.Calls()[0].Caption);
            EXPECT_EQ(UINT(MB_OK | MB_ICONINFORMATION), boxes.Calls()[0].Type);
        } else {
            EXPECT_EQ(IDOK, result);
            EXPECT_EQ(0u, boxes.Count());
            EXPECT_EQ(c.Name, form.TAGNameText);
            EXPECT_EQ(c.Value, form.TAGValueText);
        }
    }
}

TEST(TAGEditForm, FixedNameForAModification) {
    TTAGEditForm_Han form;
    form.TAGNameText = L"MOOD";
    form.TAGValueText = L"one\ntwo";
    form.TAGNameReadOnly = true;
    ModalScript script;
    script.Then([](HWND d) {
        EXPECT_TRUE(::GetWindowLongW(S::Control(d, IDC_TAGName), GWL_STYLE) & ES_READONLY);
        EXPECT_EQ(L"one\r\ntwo", S::Text(d, IDC_TAGValue));
        S::CloseBox(d);
    });
    INT_PTR result = 0;
    script.Run([&] { result = form.ShowModal(nullptr); });
    EXPECT_EQ(IDCANCEL, result);
}

TSyncTags OneFrame(const char* language, const wchar_t* description) {
    TSyncTags tags;
    tags.NumLyrics = 1;
    tags.Language[0] = language;
    tags.Description[0] = description;
    return tags;
}

TEST(LyricsSaveOptionForm, WithoutFramesOnlyAddingIsOffered) {
    TLyricsSaveOptionForm form;
    form.Set_cbLyricsSel(TSyncTags());
    ModalScript script;
    script.Then([](HWND d) {
        EXPECT_FALSE(S::Enabled(d, IDC_rbChangeLyrics));
        EXPECT_FALSE(S::Enabled(d, IDC_cbLyricsSelOpt));
        EXPECT_TRUE(S::Checked(d, IDC_rbAddLyrics));
        EXPECT_EQ(L"한국어 (kor)", S::Text(d, IDC_cbLanguageSel));
        EXPECT_EQ(L"by Calvossa", S::Text(d, IDC_edDescription));
        // Checking and unchecking the GOM option leaves the description empty.
        S::Click(d, IDC_cbForGomAudio);
    });
    script.Then([](HWND d) {
        EXPECT_FALSE(S::Enabled(d, IDC_edDescription));
        EXPECT_EQ(L"", S::Text(d, IDC_edDescription));
        S::Click(d, IDC_cbForGomAudio);
    });
    script.Then([](HWND d) {
        EXPECT_TRUE(S::Enabled(d, IDC_edDescription));
        EXPECT_EQ(L"", S::Text(d, IDC_edDescription));
        S::SetText(d, IDC_edDescription, L"  mine \t");
        S::Select(d, IDC_cbLanguageSel, 2);
        S::Click(d, IDC_btnClose);
    });
    script.Run([&] { form.ShowModal(nullptr); });
    bool add = false, gom = true;
    int langIndex = -1, lyricsIndex = 5;
    std::wstring descr;
    form.GetOptions(add, gom, langIndex, lyricsIndex, descr);
    EXPECT_TRUE(add);
    EXPECT_FALSE(gom);
    EXPECT_EQ(2, langIndex);
    EXPECT_EQ(-1, lyricsIndex);
    EXPECT_EQ(L"mine", descr);
}

// A new frame with the language and description of a listed one is refused
// until the user chooses to replace it; the description is compared trimmed.
TEST(LyricsSaveOptionForm, RefusesADuplicateUntilReplaceIsChosen) {
    const struct {
        const char* Language;
        const wchar_t* Description;
        bool Gom;
        const wchar_t* Typed;
    } cases[] = {
        {"kor", L"", true, L"by Calvossa"},   // GOM empties the description
        {"kor", L"by me", false, L" by me "},
    };
    for (const auto& c : cases) {
        MessageBoxRecorder boxes;
        TLyricsSaveOptionForm form;
        form.Set_cbLyricsSel(OneFrame(c.Language, c.Description));
        ModalScript script;
        script.Then([&](HWND d) {
            EXPECT_EQ(std::wstring(L"1) 언어 : kor,  서술 : ") + (*c.Description ? c.Description : L"(없음)"),
                      S::Text(d, IDC_cbLyricsSelOpt));
            S::SetText(d, IDC_edDescription, c.Typed);
            if (c.Gom) S::Click(d, IDC_cbForGomAudio);
        });
        script.Then([](HWND d) { S::Click(d, IDC_btnClose); });
        script.Then([&](HWND d) {
            ASSERT_EQ(1u, boxes.Count());
            EXPECT_EQ(L"설정한 언어와 서술로 등록된 동기가사가 있습니다.\n\n교체/추가 선택을 \"기존 동기가사를 교체\" 하는 "
                      L"것으로 바꾸거나\n\n언어 또는 서술을 변경하여 주십시요.",
                      boxes.Calls()[0].Text);
            EXPECT_EQ(L"확인", boxes.Calls()[0].Caption);
            S::CloseBox(d);  // the close box is refused the same way
        });
        script.Then([&](HWND d) {
            EXPECT_EQ(2u, boxes.Count());
            S::Click(d, IDC_rbChangeLyrics);
        });
        script.Then([](HWND d) { S::Click(d, IDC_btnClose); });
        script.Run([&] { form.ShowModal(nullptr); });
        EXPECT_EQ(2u, boxes.Count());
        bool add = true, gom = false;
        int langIndex = -1, lyricsIndex = -1;
        std::wstring descr;
        form.GetOptions(add, gom, langIndex, lyricsIndex, descr);
        EXPECT_FALSE(add);
        EXPECT_EQ(c.Gom, gom);
        EXPECT_EQ(0, lyricsIndex);
    }
}

// The choices stay from one use to the next.
TEST(LyricsSaveOptionForm, KeepsItsChoices) {
    TLyricsSaveOptionForm form;
    form.Set_cbLyricsSel(OneFrame("eng", L"x"));
    ModalScript first;
    first.Then([](HWND d) {
        S::Select(d, IDC_cbLanguageSel, 3);
        S::SetText(d, IDC_edDescription, L"kept");
        S::Click(d, IDC_btnClose);
    });
    first.Run([&] { form.ShowModal(nullptr); });
    ModalScript second;
    second.Then([](HWND d) {
        EXPECT_EQ(L"중국어 (chi)", S::Text(d, IDC_cbLanguageSel));
        EXPECT_EQ(L"kept", S::Text(d, IDC_edDescription));
        S::Click(d, IDC_btnClose);
    });
    second.Run([&] { form.ShowModal(nullptr); });
}

} // namespace
