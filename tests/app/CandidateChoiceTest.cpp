// The candidate dialog of the second search: the timing test, the automatic
// choice over a table of candidates, reading a file's artist and title, and
// the dialog driven by a user.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "app/CandidateChoice.h"
#include "app/LyricsSel.h"
#include "app/LyricsSelRes.h"
#include "base/Dialog.h"
#include "base/TextConv.h"
#include "tests/app/DialogDriver.h"
#include "tests/support/TestSupport.h"

using namespace qv;

namespace {

// Results a test writes itself; counts the lyrics read (one per try).
class FakeResults : public TLyricResults {
public:
    std::vector<TLyricResultInfo> Infos;
    std::vector<std::wstring> Lyrics;
    // Mutable so that the const Lyric can log each read. Tests clear it after the search, so only
    // the reads made by the choice are counted.
    mutable std::vector<int> LyricReads;
    // Count follows Lyrics alone, so each test fills Infos and Lyrics to the same length and Info
    // indexes Infos within that count.
    int Count() const override { return static_cast<int>(Lyrics.size()); }
    bool Info(int index, TLyricResultInfo& info) const override {
        if (index < 0 || index >= Count()) return false;
        info = Infos[static_cast<size_t>(index)];
        return true;
    }
    bool Lyric(int index, std::wstring& lyric) const override {
        if (index < 0 || index >= Count()) return false;
        // The read is logged only after the bounds check, so a refused index is not counted as a
        // try.
        LyricReads.push_back(index);
        lyric = Lyrics[static_cast<size_t>(index)];
        return true;
    }
};

// A raw lyric of `good` well-timed lines and `bad` lines without a usable
// tag (a zero time, or nothing after the tag).
std::wstring RawLyric(int good, int bad) {
    std::wstring raw;
    for (int i = 0; i < good + bad; ++i) {
        if (!raw.empty()) raw += L"&lt;br&gt;";
        // Seconds run from 1 and are zero-padded to two digits: i = 0 gives "01" and i = 9 gives
        // "10". No time is zero, so good lines pass on their time.
        const std::wstring seconds = (i + 1) < 10 ? L"0" + std::to_wstring(i + 1) : std::to_wstring(i + 1);
        // Good lines come first. Bad ones then alternate by index: an odd i gets a zero time, and
        // an even i gets a tag followed by blanks only.
        if (i < good)
            raw += L"[00:" + seconds + L".00]line " + std::to_wstring(i);
        else
            raw += i % 2 ? L"[00:00.00]zero time" : L"[00:" + seconds + L".00]  ";
    }
    return raw;
}

// Installs a random source for its lifetime. It keeps the source that SetRandomSource hands back
// and puts it back on destruction, so one row's source never leaks into the next.
class RandomSourceScope {
public:
    explicit RandomSourceScope(TRandomSource source) : FPrevious(SetRandomSource(std::move(source))) {}
    ~RandomSourceScope() { SetRandomSource(std::move(FPrevious)); }

private:
    TRandomSource FPrevious;
};

// The caption by which DialogDriver finds the selection dialog among this thread's windows.
constexpr wchar_t DialogCaption[] = L"가사 선택 / 저장";

} // namespace

// A valid line needs a bracketed mm:ss.xx tag with a nonzero time and some non-blank text after
// it. "[00:00.01]x" shows the smallest time and text are enough, and "[99:59.99]" shows the
// largest fields pass.
TEST(IsValidTimedLineTest, Cases) {
    struct Case {
        const wchar_t* Line;
        bool Valid;
    } cases[] = {
        {L"[00:01.00] text", true},
        {L"[00:00.01]x", true},
        {L"[99:59.99] end", true},
        {L"[00:00.00] zero time", false},
        {L"[00:12.34]    ", false},
        {L"[00:12.34] \t\r\n", false},
        {L"[00:12.34]", false},
        {L"[00-12.34] text", false},
        {L"[00:12:34] text", false},
        {L"(00:12.34) text", false},
        {L"[0a:12.34] text", false},
        {L"-[00:12.34] text", false},
        {L"[00:12.3", false},
        {L"", false},
    };
    // PrintToString names the failing line in the message.
    for (const Case& c : cases) EXPECT_EQ(IsValidTimedLine(c.Line), c.Valid) << testing::PrintToString(std::wstring(c.Line));
}

// A source that always returns 0 still yields each index exactly once, and a count of 0 yields an
// empty order.
TEST(RandomTryOrderTest, EveryIndexOnceWhateverTheSource) {
    RandomSourceScope always0([](int) { return 0; });
    std::vector<int> order = RandomTryOrder(5);
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(RandomTryOrder(0).empty());
}

// The automatic choice: which candidate is taken and how many are tried.
TEST(AutoSelectTest, ChoiceTable) {
    const auto lastFirst = [](int n) { return n - 1; };  // tries in list order
    const auto always0 = [](int) { return 0; };
    // The rows fix the rule. 7 of 10 timed (0.7) is taken, while 6 of 9 (exactly two thirds) is
    // not, so the share must exceed two thirds. Four lines fail even when all are timed, and five
    // pass.
    struct Row {
        const char* Name;
        std::vector<std::wstring> Candidates;
        TRandomSource Source;
        int Chosen;  // -1: none
        // -1 leaves the number of reads unchecked; only the no-repeat check below applies.
        int Tries;
    } rows[] = {
        {"seven of ten timed (0.7) is taken", {RawLyric(7, 3)}, lastFirst, 0, 1},
        {"exactly two thirds (6 of 9) is not", {RawLyric(6, 3)}, lastFirst, -1, 1},
        {"four lyric lines never", {RawLyric(4, 0)}, lastFirst, -1, 1},
        {"five lyric lines all timed", {RawLyric(5, 0)}, lastFirst, 0, 1},
        {"one candidate is tried once", {RawLyric(1, 9)}, always0, -1, 1},
        {"the only good one of two is always found", {RawLyric(2, 8), RawLyric(9, 1)}, always0, 1, -1},
        {"the only good one of two, other order", {RawLyric(2, 8), RawLyric(9, 1)}, lastFirst, 1, 2},
        {"none of three passes: each tried once", {RawLyric(3, 3), RawLyric(0, 6), RawLyric(6, 3)}, always0, -1, 3},
        {"the first good one tried stops the tries", {RawLyric(9, 0), RawLyric(9, 0), RawLyric(9, 0)}, lastFirst, 0, 1},
    };
    for (Row& row : rows) {
        FakeResults results;
        for (size_t i = 0; i < row.Candidates.size(); ++i) {
            // Each title carries its index, so "Title 1".substr(6) gives 1 when the chosen
            // candidate is recovered below.
            results.Infos.push_back({L"Album", L"Artist", L"Title " + std::to_wstring(i), L""});
            results.Lyrics.push_back(row.Candidates[i]);
        }
        TLyricsSelForm form;
        form.SetLyricSource(&results, [](const std::wstring&, const std::wstring&) { return 0; });
        ASSERT_EQ(form.SearchLyrics(L"Artist", L"Title"), static_cast<int>(row.Candidates.size())) << row.Name;
        // Reads made by SearchLyrics are dropped, so that LyricReads holds only the tries of the
        // automatic choice.
        results.LyricReads.clear();
        // Installed after the search and just before the choice, and restored when the row's
        // iteration ends.
        RandomSourceScope source(row.Source);
        // true asks for the automatic choice; no dialog is armed because none is expected.
        form.ChooseLyrics(true);
        TLyricResultInfo info;
        std::wstring text;
        const bool chosen = form.ALyricsSeleted(info, text);
        EXPECT_EQ(chosen ? std::stoi(info.Title.substr(6)) : -1, row.Chosen) << row.Name;
        if (chosen) {
            EXPECT_EQ(text, row.Candidates[static_cast<size_t>(row.Chosen)]) << row.Name;
        }
        if (row.Tries >= 0) {
            EXPECT_EQ(static_cast<int>(results.LyricReads.size()), row.Tries) << row.Name;
        }
        // Nothing is tried twice.
        std::vector<int> reads = results.LyricReads;
        // Once sorted, any index read twice would sit next to its copy, so adjacent_find returning
        // end proves each candidate was read at most once.
        std::sort(reads.begin(), reads.end());
        EXPECT_EQ(std::adjacent_find(reads.begin(), reads.end()), reads.end()) << row.Name;
    }
}

class CandidateDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fourth field, "reg", shows in the list as " (by reg)". An empty one adds nothing, as
        // the expected ListItems show.
        results.Infos = {{L"First Album", L"A & B", L"Song", L"reg"}, {L"Second Album", L"A & B", L"Song", L""}};
        // The first lyric tests entity decoding: "&amp;" becomes "&" and "&lt;b&gt;" becomes
        // "<b>". Its double break leaves no empty display line, and a space is put after each tag.
        results.Lyrics = {L"[00:01.00]one&lt;br&gt;&lt;br&gt;[00:02.00]two &amp; &lt;b&gt;",
                          L"x&lt;br&gt;&lt;br&gt;y"};
        // Records each artist|title pair the form searched with, and returns the current number of
        // results. That number drops to 0 once a test clears Lyrics.
        form.SetLyricSource(&results, [this](const std::wstring& artist, const std::wstring& title) {
            searched.push_back(artist + L"|" + title);
            return static_cast<int>(results.Lyrics.size());
        });
    }
    FakeResults results;
    TLyricsSelForm form;
    std::vector<std::wstring> searched;
    // Records message boxes instead of showing them, so tests can count them and check text,
    // caption and type.
    qvtest::MessageBoxRecorder boxes;
    qvtest::TempDir dir;
};

TEST_F(CandidateDialogTest, FileInfoFromTheTagOrAMessageForAnUnreadableFile) {
    TFileInfo info;
    form.LoadFileInfo(dir.CopyFixture(L"ogg-oggenc.ogg"), info);
    EXPECT_TRUE(info.Valid);
    EXPECT_EQ(info.Artist, L"Quenvarel Demo");
    EXPECT_EQ(info.Title, L"Evening Rain");
    EXPECT_EQ(info.FileType, TFileType::OGG);
    form.LoadFileInfo(dir.CopyFixture(L"flac-picture.flac"), info);
    EXPECT_TRUE(info.Valid);
    EXPECT_EQ(info.Title, L"River Song");
    EXPECT_EQ(info.FileType, TFileType::FLAC);
    form.LoadFileInfo(dir.CopyFixture(L"wma-ffmpeg.wma"), info);
    EXPECT_TRUE(info.Valid);
    EXPECT_EQ(info.Title, L"Night Train");
    EXPECT_EQ(info.FileType, TFileType::WMA);
    EXPECT_EQ(boxes.Count(), 0u);

    // An artist without a title: not valid, no message.
    const std::wstring noTitle = dir.CopyFixture(L"ogg-oggenc.ogg", L"notitle.ogg");
    // vorbiscomment -w replaces every comment with the one given, so the copy keeps its artist but
    // loses its title.
    ASSERT_EQ(qvtest::RunHostCommand("vorbiscomment -w -t 'ARTIST=Quenvarel Demo' '" + qvtest::HostPath(noTitle) + "'"), 0);
    form.LoadFileInfo(noTitle, info);
    EXPECT_FALSE(info.Valid);
    // The artist is still read even though the file is not valid without a title.
    EXPECT_EQ(info.Artist, L"Quenvarel Demo");
    EXPECT_EQ(boxes.Count(), 0u);

    // Files their readers refuse: one message each, caption "알림".
    const struct {
        const wchar_t* Name;
        const wchar_t* Message;
    } bad[] = {{L"bad.ogg", L"유효한 OGG 파일이 아닙니다."},
               {L"bad.flac", L"유효한 FLAC 파일이 아닙니다."},
               {L"bad.wma", L"유효한 WMA 파일이 아닙니다."}};
    for (const auto& b : bad) {
        // 4096 'z' bytes hold no valid header for any of the three formats. Each reader refuses,
        // and the message follows the extension.
        ASSERT_TRUE(qvtest::WriteFileBytes(dir.File(b.Name), std::string(4096, 'z')));
        form.LoadFileInfo(dir.File(b.Name), info);
        EXPECT_FALSE(info.Valid);
        ASSERT_FALSE(boxes.Calls().empty());
        EXPECT_EQ(boxes.Calls().back().Text, b.Message);
        EXPECT_EQ(boxes.Calls().back().Caption, L"알림");
        EXPECT_EQ(boxes.Calls().back().Type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    }
    EXPECT_EQ(boxes.Count(), 3u);

    // A file that is no longer there (gone since its folder was listed) is
    // not an invalid file: no message.
    for (const wchar_t* name : {L"gone.ogg", L"gone.flac", L"gone.wma", L"gone.mp3"}) {
        form.LoadFileInfo(dir.File(name), info);
        EXPECT_FALSE(info.Valid) << name;
    }
    // On failure, the last message shown is printed so that the unexpected box is named.
    EXPECT_EQ(boxes.Count(), 3u) << WideToUtf8(boxes.Calls().back().Text);
}

// A WMA file another program holds open for a moment (a tagger, a copy, a
// player) while a folder run's second search reads it is tried once more,
// as every read of a WMA header is: it is read, with no message. One held
// through both tries is not valid and says so once.
TEST_F(CandidateDialogTest, AWmaFileHeldOpenForAMomentIsReadOnTheRetry) {
    const std::wstring path = dir.CopyFixture(L"wma-ffmpeg.wma");
    for (const qvtest::FileHoldCase& c : qvtest::FileHoldCases) {
        SCOPED_TRACE(c.Name);
        const size_t boxesBefore = boxes.Count();
        TFileInfo info;
        {
            qvtest::FileHeldOpen holder(path, c.ReleaseMs);
            ASSERT_TRUE(holder.Holding());
            form.LoadFileInfo(path, info);
        }
        EXPECT_EQ(info.Valid, c.Read);
        EXPECT_EQ(info.Title, c.Read ? L"Night Train" : L"");
        // A file that is not read adds exactly one message, and a file that is read adds none.
        ASSERT_EQ(boxes.Count(), boxesBefore + (c.Read ? 0 : 1));
        if (!c.Read) {
            EXPECT_EQ(boxes.Calls().back().Text, L"유효한 WMA 파일이 아닙니다.");
        }
    }
}

TEST_F(CandidateDialogTest, TheUserPicksTheSecondCandidateAndStopsLaterSearches) {
    const std::wstring file = dir.CopyFixture(L"ogg-oggenc.ogg");
    TFileInfo info;
    // Loading the file sets the search key. KeyText below shows the file's artist and title, not
    // the "A & B" / "<Song>" passed to SearchLyrics.
    form.LoadFileInfo(file, info);
    ASSERT_TRUE(info.Valid);
    // The search gets the artist and title as they are: the client escapes.
    ASSERT_EQ(form.SearchLyrics(L"A & B", L"<Song>"), 2);
    EXPECT_EQ(searched, (std::vector<std::wstring>{L"A & B|<Song>"}));
    EXPECT_EQ(form.KeyText(), L"가수 : Quenvarel Demo & 제목 : Evening Rain");
    EXPECT_EQ(form.ListItems(), (std::vector<std::wstring>{L"A & B > Song (by reg)", L"A & B > Song"}));
    EXPECT_EQ(form.DisplayLines(),
              (std::vector<std::wstring>{L"검색 키 >> 가수 : Quenvarel Demo & 제목 : Evening Rain", L"앨범명 : First Album",
                                         L" ", L"[00:01.00] one", L"[00:02.00] two & <b>"}));

    std::vector<std::wstring> shown;
    // Armed before ChooseLyrics(false), because the dialog is modal. The driver's timer runs this
    // action from inside its message loop.
    qvtest::DialogDriver::Arm(DialogCaption, [&](HWND dialog) {
        // Read before the selection changes: the artist and title from the file, and "2" as the
        // candidate count.
        for (int id : {IDC_LyricsSel_edArtist, IDC_LyricsSel_edTitle, IDC_LyricsSel_edNumLyrics})
            shown.push_back(WindowText(::GetDlgItem(dialog, id)));
        // Sets the selection and sends CBN_SELCHANGE, so that the dialog's own handler loads
        // candidate 1.
        qvtest::SelectComboItem(dialog, IDC_LyricsSel_cbLyricsList, 1);
        HWND memo = ::GetDlgItem(dialog, IDC_LyricsSel_DisplayMemo);
        // The display memo is a list box. Candidate 1 gives five lines: the key, the album, the
        // blank " ", "x " and "y ".
        shown.push_back(std::to_wstring(::SendMessageW(memo, LB_GETCOUNT, 0, 0)));
        ::SendMessageW(::GetDlgItem(dialog, IDC_LyricsSel_cbStopSearch), BM_SETCHECK, BST_CHECKED, 0);
        qvtest::ClickButton(dialog, IDC_LyricsSel_cbStopSearch);
        qvtest::ClickButton(dialog, IDC_LyricsSel_btnOK);
    });
    form.ChooseLyrics(false);
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"Quenvarel Demo", L"Evening Rain", L"2", L"5"}));
    // One letter, two breaks, another letter: two lines, each with its blank.
    EXPECT_EQ(form.DisplayLines(), (std::vector<std::wstring>{L"검색 키 >> 가수 : Quenvarel Demo & 제목 : Evening Rain",
                                                              L"앨범명 : Second Album", L" ", L"x ", L"y "}));
    TLyricResultInfo chosen;
    std::wstring text;
    ASSERT_TRUE(form.ALyricsSeleted(chosen, text));
    EXPECT_EQ(chosen.Album, L"Second Album");
    EXPECT_EQ(text, results.Lyrics[1]);
    // The tick outlives the dialog and is read by later runs through StopSearchChecked.
    EXPECT_TRUE(form.StopSearchChecked());

    // Skipping, or the close box, takes nothing; the box stays ticked until
    // the run unticks it.
    qvtest::DialogDriver::Arm(DialogCaption, [](HWND dialog) { qvtest::ClickButton(dialog, IDC_LyricsSel_btnCancel); });
    form.ChooseLyrics(false);
    EXPECT_FALSE(form.ALyricsSeleted(chosen, text));
    qvtest::DialogDriver::Arm(DialogCaption, [](HWND dialog) { ::SendMessageW(dialog, WM_CLOSE, 0, 0); });
    form.ChooseLyrics(false);
    EXPECT_FALSE(form.ALyricsSeleted(chosen, text));
    EXPECT_TRUE(form.StopSearchChecked());
    // Only SetStopSearch(false) unticks it; neither Cancel nor the close box did.
    form.SetStopSearch(false);
    EXPECT_FALSE(form.StopSearchChecked());
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(CandidateDialogTest, ResultsReplacedByAnotherSearchAskForANewSearch) {
    TFileInfo info;
    form.LoadFileInfo(dir.CopyFixture(L"flac-picture.flac"), info);
    ASSERT_EQ(form.SearchLyrics(info.Artist, info.Title), 2);
    EXPECT_EQ(form.KeyText(), L"가수 : Quenvarel Demo & 제목 : River Song");
    qvtest::DialogDriver::Arm(DialogCaption, [&](HWND dialog) {
        // The results are emptied while the dialog is up, so loading the selected candidate 1
        // fails and the form asks for a new search.
        results.Lyrics.clear();
        qvtest::SelectComboItem(dialog, IDC_LyricsSel_cbLyricsList, 1);
        qvtest::ClickButton(dialog, IDC_LyricsSel_btnCancel);
    });
    form.ChooseLyrics(false);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls()[0].Text, L"이전 검색자료가 삭제되어 다시 검색하여야 합니다.");
    EXPECT_EQ(boxes.Calls()[0].Caption, L"확인");
    // A search without results keeps what the dialog showed.
    EXPECT_EQ(form.SearchLyrics(L"x", L"y"), 0);
    EXPECT_EQ(form.ListItems().size(), 2u);
}
