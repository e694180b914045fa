// The main window showing real results: the lyrics client against the local
// lyrics service (a second process on a free port of 127.0.0.1, demo lyrics).
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/LyricText.h"
#include "app/LyricsSearch2.h"
#include "app/LyricsSearch2Res.h"
#include "app/Program.h"
#include "controls/Spin2.h"
#include "lyrics_client/LyricsClient.h"
#include "tests/app/ShownMainWindow.h"
#include "tests/controls/SpinClicks.h"
#include "tests/support/LyricsServiceProcess.h"
#include "tests/support/TestSupport.h"

using namespace qv;
using qvtest::Click;
using Lines = std::vector<std::wstring>;

namespace {

// The two demo lyrics titled "Morning Light", as display lines.
const Lines KoreanLines = {L"[00:00.00] 아침 빛 (데모 가사)",         L"[00:00.50] 창문 틈으로 스며든 햇살",
                           L"[00:01.00] 잠든 거리를 깨우는 노래",     L"[00:01.50] 오늘도 천천히 걸어가요",
                           L"[00:05.20] 따뜻한 커피 한 잔과 함께",    L"[00:09.80] 아침 빛이 우리를 부르네"};
const Lines EnglishLines = {L"[00:00.00] Morning Light (demo lyrics)", L"[00:00.60] A thin gold line across the floor",
                            L"[00:01.20] The kettle hums beside the door",
                            L"[00:04.75] I count the roofs, I count the birds",
                            L"[00:08.30] And morning light needs no words"};

// Sends the WM_COMMAND notification that the control would send to its parent, so the form reacts
// as it does to a user's choice; CB_SETCURSEL on its own sends no CBN_SELCHANGE.
void Notify(HWND control, int id, UINT code) {
    ::SendMessageW(::GetParent(control), WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

// Turns each line's tag into hundredths; a line ParseTimeTagLine rejects keeps its slot as
// -999999, so it cannot match a real time and the indices do not move.
std::vector<int> TimesOf(const Lines& lines) {
    std::vector<int> times;
    for (const auto& line : lines) {
        int time = 0;
        times.push_back(ParseTimeTagLine(line, time) ? time : -999999);
    }
    return times;
}

class LyricServiceDisplayTest : public ::testing::Test {
protected:
    // Loads the demo lyrics into the database file before the service process starts, then shows
    // the main window with the client pointed at the service's host.
    void SetUp() override {
        std::string out;
        ASSERT_EQ(service.Command("load-demo", &out), 0) << out;
        ASSERT_TRUE(service.Start()) << service.Log();

        ASSERT_NO_FATAL_FAILURE(ShowMainWindow(program, form, service.Host()));
    }
    // Destroys the forms first, then stops the lyrics client and clears its host, so the next test
    // starts from the same client state.
    void TearDown() override {
        program.DestroyForms();
        LyricsStop();
        LyricsSetHost(L"");
        qvtest::PumpMessages(20);
    }

    // Drops the three header lines (search key, album, blank) and keeps only the lyric lines.
    Lines LyricLines() const {
        const Lines all = form->DisplayLines();
        return all.size() > 3 ? Lines(all.begin() + 3, all.end()) : Lines();
    }
    void SetParity(int index) {
        HWND parity = form->Control(IDC_cbParitySel);
        ::SendMessageW(parity, CB_SETCURSEL, index, 0);
        Notify(parity, IDC_cbParitySel, CBN_SELCHANGE);
    }

    // Declared before service because its file names the service's database; members are destroyed
    // in reverse order, so the service goes before the directory.
    qvtest::TempDir dir;
    qvtest::LyricsServiceProcess service{dir.File(L"lyrics.sqlite3")};
    qvtest::MessageBoxRecorder boxes;
    TProgram program;
    TLyricsSearchForm* form = nullptr;
};

} // namespace

TEST_F(LyricServiceDisplayTest, FirstResultShownThenShiftedEarlierLaterAndBack) {
    // The demo data holds two lyrics for this artist and title, and that count also sets how many
    // results the form lists.
    const int count = LyricsSearchByTitle(L"Quenvarel Demo", L"Morning Light");
    ASSERT_EQ(count, 2) << service.Log();
    form->SetSearchKey(L"가수 : Quenvarel Demo & 제목 : Morning Light");
    form->ShowResults(count);

    // The first result as display lines, whichever of the two came first.
    const Lines shown = form->DisplayLines();
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown[0], L"검색 키 >> 가수 : Quenvarel Demo & 제목 : Morning Light");
    EXPECT_EQ(shown[2], L" ");
    const Lines original = LyricLines();
    // The service does not fix the order of the two results, so the test works out which one came
    // first.
    const bool korean = original == KoreanLines;
    EXPECT_TRUE(korean || original == EnglishLines) << testing::PrintToString(original);
    EXPECT_EQ(shown[1], korean ? L"앨범명 : Demo Album" : L"앨범명 : Demo Album (English)");
    EXPECT_EQ(form->ControlText(IDC_edNumLyrics), L"2");
    for (int id : {IDC_edSecond, IDC_edTenMilSec, IDC_btnSaveLyrics, IDC_btnSaveTag})
        EXPECT_TRUE(::IsWindowEnabled(form->Control(id))) << id;

    const std::vector<int> times = TimesOf(original);
    auto shiftedBy = [&](int delta) {
        std::vector<int> expected = times;
        for (int& t : expected) t += delta;
        return expected;
    };
    TSpinEdit2* seconds = form->edSecond();
    TSpinEdit2* hundredths = form->edTenMilSec();

    // "빠르게" 1.02 s: every tag 102 hundredths earlier, the text untouched.
    SetParity(0);
    // The parity is 0 ("빠르게"), so 1 second plus 2 hundredths is an offset of -102; the first tag
    // [00:00.00] becomes -[00:01.02].
    Click(seconds->Button()->UpButton());
    Click(hundredths->Button()->UpButton());
    Click(hundredths->Button()->UpButton());
    EXPECT_EQ(TimesOf(LyricLines()), shiftedBy(-102));
    EXPECT_EQ(LyricLines()[0].substr(0, 12), L"-[00:01.02] ");
    const Lines earlier = LyricLines();
    // A shifted tag may gain a leading "-", so the text is cut after the ']' rather than at the
    // fixed 10 characters of the original tag.
    for (size_t i = 0; i < original.size(); ++i)
        EXPECT_EQ(earlier[i].substr(earlier[i].find(L']') + 1), original[i].substr(10)) << i;

    // "늦게" and a touch of a spin edit: 1.03 s later than the original.
    SetParity(1);
    // Switching the direction alone changes nothing; the next spin change applies 1 s plus 3
    // hundredths, which is +103.
    EXPECT_EQ(TimesOf(LyricLines()), shiftedBy(-102));
    Click(hundredths->Button()->UpButton());
    EXPECT_EQ(TimesOf(LyricLines()), shiftedBy(103));

    // Back to zero: the lines as they came.
    Click(seconds->Button()->DownButton());
    // One down click on the seconds and three on the hundredths bring the offset from 103 back to
    // 0.
    for (int i = 0; i < 3; ++i) Click(hundredths->Button()->DownButton());
    EXPECT_EQ(form->AppliedOffset(), 0);
    EXPECT_EQ(LyricLines(), original);

    // The other candidate from the list, with a fresh offset.
    Click(seconds->Button()->UpButton());
    HWND list = form->Control(IDC_cbLyricsList);
    ::SendMessageW(list, CB_SETCURSEL, 1, 0);
    Notify(list, IDC_cbLyricsList, CBN_SELCHANGE);
    EXPECT_EQ(form->AppliedOffset(), 0);
    EXPECT_EQ(seconds->Value(), 0);
    EXPECT_EQ(LyricLines(), korean ? EnglishLines : KoreanLines);
    EXPECT_EQ(boxes.Count(), 0u) << service.Log();
}
