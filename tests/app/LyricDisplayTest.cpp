#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/LyricResults.h"
#include "app/LyricsSearch2.h"
#include "app/LyricsSearch2Res.h"
#include "app/Program.h"
#include "controls/Spin2.h"
#include "tests/app/FakeLyricResults.h"
#include "tests/controls/SpinClicks.h"
#include "tests/support/TestSupport.h"

using namespace qv;
using qvtest::Click;
using qvtest::TFakeResults;
using Lines = std::vector<std::wstring>;

namespace {

const wchar_t FirstLyric[] =
    L"[00:00.00]아침 빛&lt;br&gt;[00:00.50]창문 &amp; 햇살&lt;br&gt;&lt;br&gt;[00:12.34]&quot;노래&quot;";
const Lines FirstLines = {L"검색 키 >> 가수 : Quenvarel Demo & 제목 : Morning Light", L"앨범명 : Demo Album", L" ",
                          L"[00:00.00] 아침 빛", L"[00:00.50] 창문 & 햇살", L"[00:12.34] \"노래\""};

class LyricDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        results.Items = {
            {{L"Demo Album", L"Quenvarel Demo", L"Morning Light", L"데모"}, FirstLyric},
            {{L"", L"Quenvarel Demo", L"Morning Light", L""}, L"[00:01.00]second&lt;br&gt;[00:02.00]two"},
            {{L"Third", L"A & B", L"T", L"x"}, L"[00:03.00]third"},
        };
        ASSERT_TRUE(program.CreateForms());
        form = program.MainForm();
        form->SetLyricResults(&results);
        form->Show();
        form->SetSearchKey(L"가수 : Quenvarel Demo & 제목 : Morning Light");
    }
    void TearDown() override {
        program.DestroyForms();
        qvtest::PumpMessages(20);
    }

    const TTimerSpeedButton* UpButton(TSpinEdit2* spin) const { return spin->Button()->UpButton(); }
    const TTimerSpeedButton* DownButton(TSpinEdit2* spin) const { return spin->Button()->DownButton(); }
    void SetParity(int index) {
        HWND parity = form->Control(IDC_cbParitySel);
        ::SendMessageW(parity, CB_SETCURSEL, index, 0);
        ::SendMessageW(::GetParent(parity), WM_COMMAND, MAKEWPARAM(IDC_cbParitySel, CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(parity));
    }
    Lines LyricLines() const {
        const Lines all = form->DisplayLines();
        return all.size() > 3 ? Lines(all.begin() + 3, all.end()) : Lines();
    }

    TFakeResults results;
    TProgram program;
    TLyricsSearchForm* form = nullptr;
    qvtest::MessageBoxRecorder boxes;
    qvtest::TSyntheticMouseOnly mouse;
};

} // namespace

TEST_F(LyricDisplayTest, ResultsShowAsDisplayLinesWithTheOffsetControlsEnabled) {
    for (int id : {IDC_edSecond, IDC_edTenMilSec, IDC_btnSaveLyrics, IDC_btnSaveTag})
        EXPECT_FALSE(::IsWindowEnabled(form->Control(id))) << id;
    // The disabled spin buttons do nothing.
    Click(UpButton(form->edSecond()));
    EXPECT_EQ(form->edSecond()->Value(), 0);

    form->ShowResults(3);
    EXPECT_EQ(form->DisplayLines(), FirstLines);
    EXPECT_EQ(form->ShownLyricText(), FirstLyric);
    EXPECT_EQ(form->ShownLyricInfo().Title, L"Morning Light");
    EXPECT_EQ(form->ControlText(IDC_edNumLyrics), L"3");
    for (int id : {IDC_edSecond, IDC_edTenMilSec, IDC_btnSaveLyrics, IDC_btnSaveTag})
        EXPECT_TRUE(::IsWindowEnabled(form->Control(id))) << id;
    HWND list = form->Control(IDC_cbLyricsList);
    ASSERT_EQ(::SendMessageW(list, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(::SendMessageW(list, CB_GETCURSEL, 0, 0), 0);
    const wchar_t* items[] = {L"Quenvarel Demo > Morning Light (by 데모)", L"Quenvarel Demo > Morning Light",
                              L"A & B > T (by x)"};
    for (int i = 0; i < 3; ++i) {
        wchar_t text[128] = {};
        ::SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        EXPECT_STREQ(text, items[i]);
    }
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(LyricDisplayTest, SpinClicksShiftEveryTagAndBack) {
    form->ShowResults(3);
    TSpinEdit2* seconds = form->edSecond();
    TSpinEdit2* hundredths = form->edTenMilSec();

    // "빠르게" 1 second: every line 100 hundredths earlier.
    SetParity(0);
    Click(UpButton(seconds));
    EXPECT_EQ(form->AppliedOffset(), -100);
    EXPECT_EQ(LyricLines(), (Lines{L"-[00:01.00] 아침 빛", L"-[00:00.50] 창문 & 햇살", L"[00:11.34] \"노래\""}));

    // Switching to "늦게" applies nothing until a spin value changes; then
    // the lines move 200 later at once.
    SetParity(1);
    EXPECT_EQ(form->AppliedOffset(), -100);
    Click(UpButton(hundredths));
    Click(DownButton(hundredths));
    EXPECT_EQ(form->AppliedOffset(), 100);
    EXPECT_EQ(LyricLines(), (Lines{L"[00:01.00] 아침 빛", L"[00:01.50] 창문 & 햇살", L"[00:13.34] \"노래\""}));

    // 1.25 s later, typed into the hundredths: shifted again; back to zero gives the original.
    ::SetWindowTextW(hundredths->Handle(), L"25");
    EXPECT_EQ(form->AppliedOffset(), 125);
    EXPECT_EQ(LyricLines()[2], L"[00:13.59] \"노래\"");
    Click(DownButton(seconds));
    ::SetWindowTextW(hundredths->Handle(), L"0");
    EXPECT_EQ(form->AppliedOffset(), 0);
    EXPECT_EQ(form->DisplayLines(), FirstLines);

    // A value typed beyond 99 counts as 99 while it is typed; leaving the
    // edit writes 99 and changes nothing more.
    const struct {
        const wchar_t* Typed;  // nullptr: the edit is left
        int Offset;
        const wchar_t* First;
    } typed[] = {
        {L"250", 9900, L"[01:39.00] 아침 빛"},
        {nullptr, 9900, L"[01:39.00] 아침 빛"},
        {L"0", 0, L"[00:00.00] 아침 빛"},
        {L"5999", 9900, L"[01:39.00] 아침 빛"},
        {L"2147483647", 9900, L"[01:39.00] 아침 빛"},
    };
    for (const auto& t : typed) {
        SCOPED_TRACE(t.Typed ? t.Typed : L"left");
        if (t.Typed)
            ::SetWindowTextW(seconds->Handle(), t.Typed);
        else
            ::SendMessageW(seconds->Handle(), WM_KILLFOCUS, 0, 0);
        EXPECT_EQ(form->AppliedOffset(), t.Offset);
        EXPECT_EQ(LyricLines()[0], t.First);
    }
    EXPECT_EQ(LyricLines()[2], L"[01:51.34] \"노래\"");
    EXPECT_EQ(boxes.Count(), 0u);
}

namespace {

// A found line moved by an offset, worked out here: the tag of the found
// time plus the offset, -[..] below zero, [00:00.00] from 100 minutes on.
std::wstring Moved(const std::wstring& found, int offset) {
    const int mm = std::stoi(found.substr(1, 2)), ss = std::stoi(found.substr(4, 2)),
              xx = std::stoi(found.substr(7, 2));
    const int time = mm * 6000 + ss * 100 + xx + offset;
    const int t = time < 0 ? -time : time;
    wchar_t tag[16] = {};
    if (t / 6000 >= 100)
        std::swprintf(tag, 16, L"[00:00.00]");
    else
        std::swprintf(tag, 16, L"%ls[%02d:%02d.%02d]", time < 0 ? L"-" : L"", t / 6000, t % 6000 / 100, t % 100);
    return tag + found.substr(10);
}

// The offset a box's text stands for: its number within 0..99 (text that is
// no number counts 0).
int BoxValue(const std::wstring& text) {
    try {
        const long long value = std::stoll(text);
        return value < 0 ? 0 : value > 99 ? 99 : static_cast<int>(value);
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

// Keys typed into the offset boxes as a user types them (backspaces,
// numbers past the range, the direction switched in between): after every
// key each line stands at its found time plus the offset the boxes show,
// and back at offset 0 the found lyric comes back as it was.
TEST_F(LyricDisplayTest, NoTypingInTheOffsetBoxesLosesAFoundTime) {
    results.Items.insert(results.Items.begin(),
                         {{L"Long", L"Artist", L"Title", L""},
                          L"[00:00.50]start&lt;br&gt;[00:75.00]a form we never write&lt;br&gt;[01:00.00]one minute&lt;br&gt;"
                          L"[89:30.00]late&lt;br&gt;[98:59.50]later&lt;br&gt;[99:59.00]last"});
    // 75 seconds is a time tag as a found lyric may have it; moved, it is
    // written as 01:15, and back at offset 0 it is shown as found.
    const Lines found = {L"[00:00.50] start", L"[00:75.00] a form we never write", L"[01:00.00] one minute",
                         L"[89:30.00] late", L"[98:59.50] later", L"[99:59.00] last"};
    constexpr wchar_t Back = L'\b';
    constexpr int Later = 1, Earlier = 0;
    struct Step {
        int Box;               // IDC_edSecond or IDC_edTenMilSec; 0: the direction
        std::wstring Keys;     // typed after selecting the box's text; Back is backspace
        int Parity = Later;    // for a direction step
        bool Append = false;   // type behind the text instead of over it
    };
    const struct {
        const char* Name;
        std::vector<Step> Steps;
        int Offset;  // what the boxes show at the end
    } cases[] = {
        {"60 s later typed as 6000 and two backspaces", {{0, L"", Later}, {IDC_edSecond, L"6000"}, {IDC_edSecond, {Back, Back}, Later, true}}, 6000},
        {"four digits in the seconds", {{0, L"", Later}, {IDC_edSecond, L"6000"}}, 9900},
        {"hundredths past the range, then one deleted, earlier",
         {{0, L"", Earlier}, {IDC_edTenMilSec, L"150"}, {IDC_edTenMilSec, {Back}, Earlier, true}}, -15},
        {"the direction switched between the boxes",
         {{0, L"", Later}, {IDC_edSecond, L"75"}, {0, L"", Earlier}, {IDC_edTenMilSec, L"5"}}, -7505},
        {"retyped after deleting everything",
         {{0, L"", Earlier}, {IDC_edSecond, L"99"}, {IDC_edSecond, {Back, Back}, Earlier, true},
          {0, L"", Later}, {IDC_edSecond, L"30"}},
         3000},
        {"typed and deleted back to nothing",
         {{0, L"", Later}, {IDC_edSecond, L"12"}, {IDC_edTenMilSec, L"7"},
          {IDC_edSecond, {Back, Back}, Later, true}, {IDC_edTenMilSec, {Back}, Later, true}},
         0},
    };
    // The display at an offset: every found line moved by it; at 0 the lines
    // as found, byte for byte.
    const auto shownAt = [&](int offset) {
        if (offset == 0) return found;
        Lines moved;
        for (const auto& line : found) moved.push_back(Moved(line, offset));
        return moved;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        form->ShowResults(4);
        ASSERT_EQ(LyricLines(), found);
        int parity = ::SendMessageW(form->Control(IDC_cbParitySel), CB_GETCURSEL, 0, 0);
        // The offset the boxes stand for, and the display it must give.
        auto expectShown = [&](const std::string& after) {
            SCOPED_TRACE(after);
            int offset = BoxValue(form->ControlText(IDC_edSecond)) * 100 + BoxValue(form->ControlText(IDC_edTenMilSec));
            if (parity == Earlier) offset = -offset;
            EXPECT_EQ(form->AppliedOffset(), offset);
            EXPECT_EQ(LyricLines(), shownAt(offset));
        };
        for (const Step& step : c.Steps) {
            if (step.Box == 0) {
                SetParity(step.Parity);
                parity = step.Parity;
                continue;
            }
            HWND box = form->Control(step.Box);
            const int length = ::GetWindowTextLengthW(box);
            ::SendMessageW(box, EM_SETSEL, step.Append ? length : 0, step.Append ? length : -1);
            for (wchar_t key : step.Keys) {
                ::SendMessageW(box, WM_CHAR, key, 1);
                expectShown("after the key " + std::to_string(static_cast<int>(key)));
            }
        }
        EXPECT_EQ(form->AppliedOffset(), c.Offset);
        const Lines expected = shownAt(c.Offset);
        EXPECT_EQ(LyricLines(), expected);
        // Leaving the boxes clamps their text and moves nothing more.
        ::SendMessageW(form->edSecond()->Handle(), WM_KILLFOCUS, 0, 0);
        ::SendMessageW(form->edTenMilSec()->Handle(), WM_KILLFOCUS, 0, 0);
        EXPECT_EQ(form->AppliedOffset(), c.Offset);
        EXPECT_EQ(LyricLines(), expected);
        // Back to zero: the lyric as found, byte for byte.
        ::SetWindowTextW(form->edSecond()->Handle(), L"0");
        ::SetWindowTextW(form->edTenMilSec()->Handle(), L"0");
        EXPECT_EQ(form->AppliedOffset(), 0);
        EXPECT_EQ(LyricLines(), found);
    }
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(LyricDisplayTest, HeldSpinButtonShiftsOnceAtTheRelease) {
    form->ShowResults(3);
    SetParity(1);
    const TTimerSpeedButton* up = UpButton(form->edSecond());
    qvtest::MouseDown(up);
    ASSERT_TRUE(qvtest::PumpUntil([&] { return form->edSecond()->Value() >= 3; }, 3000));
    EXPECT_EQ(form->AppliedOffset(), 0) << "shifted while the button was held";
    EXPECT_EQ(form->DisplayLines(), FirstLines);
    qvtest::MouseUp(up);
    const int value = form->edSecond()->Value();
    EXPECT_EQ(form->AppliedOffset(), value * 100);
    ASSERT_EQ(LyricLines().size(), 3u);
    EXPECT_EQ(LyricLines()[1].substr(0, 10), L"[00:0" + std::to_wstring(value) + L".50]");
}

TEST_F(LyricDisplayTest, ChoosingAnotherResultShowsItWithAFreshOffset) {
    form->ShowResults(3);
    SetParity(1);
    Click(UpButton(form->edSecond()));
    ASSERT_EQ(form->AppliedOffset(), 100);

    HWND list = form->Control(IDC_cbLyricsList);
    ::SendMessageW(list, CB_SETCURSEL, 1, 0);
    ::SendMessageW(::GetParent(list), WM_COMMAND, MAKEWPARAM(IDC_cbLyricsList, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(list));
    EXPECT_EQ(form->AppliedOffset(), 0);
    EXPECT_EQ(form->edSecond()->Value(), 0);
    EXPECT_EQ(form->DisplayLines(), (Lines{L"검색 키 >> 가수 : Quenvarel Demo & 제목 : Morning Light", L"앨범명 : ",
                                           L" ", L"[00:01.00] second", L"[00:02.00] two"}));

    // The results are gone (a folder search ran): say so, show nothing new.
    const TFakeResults kept = results;
    results.Items.clear();
    ::SendMessageW(list, CB_SETCURSEL, 2, 0);
    ::SendMessageW(::GetParent(list), WM_COMMAND, MAKEWPARAM(IDC_cbLyricsList, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(list));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls()[0].Text, L"이전 검색자료가 삭제되어 다시 검색하여야 합니다.");
    EXPECT_EQ(boxes.Calls()[0].Type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(form->DisplayLines()[3], L"[00:01.00] second");
    // Index out of range: nothing at all.
    results = kept;
    form->ShowLyric(3);
    form->ShowLyric(-1);
    EXPECT_EQ(form->DisplayLines()[3], L"[00:01.00] second");
}

TEST_F(LyricDisplayTest, OffsetWithoutAShownLyricOnlyTellsSo) {
    form->ApplySyncOffset();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls()[0].Text, L"표시 중인 가사가 없습니다.");
    EXPECT_EQ(boxes.Calls()[0].Caption, L"확인");
    EXPECT_EQ(boxes.Calls()[0].Type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    // A spin change with nothing shown is silent.
    ::SetWindowTextW(form->edSecond()->Handle(), L"5");
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(form->AppliedOffset(), 0);

    // A result with an empty lyric: header lines only, still nothing to shift.
    results.Items[0].Lyric.clear();
    form->ShowResults(1);
    EXPECT_EQ(form->DisplayLines().size(), 3u);
    form->ApplySyncOffset();
    EXPECT_EQ(boxes.Count(), 2u);
}

TEST_F(LyricDisplayTest, ValidityCheckLooksAtTheFirstLyricLine) {
    const std::wstring end = L"\n\n저장작업이 종료됩니다.";
    const std::wstring negative = L"시간 정보가 음수인 라인이 있습니다.\n\n시간 정보가 음수인 라인은 제외됩니다.\n\n그대로 진행하시겠습니까 ?";
    const struct {
        const wchar_t* Lyric;  // nullptr: nothing shown
        int Answer;
        bool Valid;
        std::wstring Message;  // empty: no box
        UINT Type;
    } cases[] = {
        {nullptr, IDOK, false, L"유효한 가사정보가 없습니다." + end, MB_OK | MB_ICONERROR},
        {L"", IDOK, false, L"유효한 가사정보가 없습니다." + end, MB_OK | MB_ICONERROR},
        {L"no tag&lt;br&gt;[00:01.00]x", IDOK, false, L"표시된 가사정보가 유효하지 않습니다." + end, MB_OK | MB_ICONERROR},
        {L"[00:00.00]", IDOK, false, L"표시된 가사정보가 유효하지 않습니다." + end, MB_OK | MB_ICONERROR},
        {L"[00:01.00]x&lt;br&gt;bad", IDOK, true, L"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.Lyric ? c.Lyric : L"(none)")));
        if (c.Lyric) {
            results.Items[0].Lyric = c.Lyric;
            form->ShowLyric(0);
        }
        qvtest::MessageBoxRecorder recorder(c.Answer);
        EXPECT_EQ(form->IsShowingValidLyrics(), c.Valid);
        if (c.Message.empty()) {
            EXPECT_EQ(recorder.Count(), 0u);
        } else {
            ASSERT_EQ(recorder.Count(), 1u);
            EXPECT_EQ(recorder.Calls()[0].Text, c.Message);
            EXPECT_EQ(recorder.Calls()[0].Caption, L"확인");
            EXPECT_EQ(recorder.Calls()[0].Type, c.Type);
        }
    }
    // Shifted below zero by the offset: the user decides.
    results.Items[0].Lyric = L"[00:00.50]x&lt;br&gt;[00:03.00]y";
    form->ShowResults(1);
    SetParity(0);
    Click(UpButton(form->edSecond()));
    ASSERT_EQ(form->DisplayLines()[3], L"-[00:00.50] x");
    for (int answer : {IDYES, IDNO}) {
        qvtest::MessageBoxRecorder recorder(answer);
        EXPECT_EQ(form->IsShowingValidLyrics(), answer == IDYES);
        ASSERT_EQ(recorder.Count(), 1u);
        EXPECT_EQ(recorder.Calls()[0].Text, negative);
        EXPECT_EQ(recorder.Calls()[0].Type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    }
}
