// The single-file page through the real main window: opening files with
// "열기" (the file dialog answered through its seam), the synchronised lyrics
// stored in a tag, and both searches against the local lyrics service and a
// scripted peer.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/LyricsSearch2.h"
#include "app/LyricsSearch2Res.h"
#include "app/OpenedFile.h"
#include "app/PeerRequests.h"
#include "app/Program.h"
#include "app/SingleSearch.h"
#include "base/FileDialogs.h"
#include "base/Handles.h"
#include "base/TextConv.h"
#include "controls/Spin2.h"
#include "lyrics_client/LyricsClient.h"
#include "tests/support/HttpTestPeer.h"
#include "tests/support/LyricsServiceProcess.h"
#include "tests/support/LyricsReplies.h"
#include "tests/support/TestSupport.h"

using namespace qv;
using qvtest::HttpTestPeer;
using Lines = std::vector<std::wstring>;

namespace {

const wchar_t OpenFilter[] =
    L"지원하는 모든 파일 (*.mp3, *.wma, *.ogg, *.flac)|*.mp3;*.wma;*.ogg;*.flac|MP3 파일 (*.mp3)|*.mp3|"
    L"WMA 파일 (*.wma)|*.wma|OGG 파일 (*.ogg)|*.ogg|FLAC 파일 (*.flac)|*.flac";

void Notify(HWND control, int id, UINT code) {
    ::SendMessageW(::GetParent(control), WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

class OpenSearchWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        FPreviousDialogs = SetFileDialogHandler([this](const FileDialogRequest& request) {
            Requests.push_back(request);
            FileDialogAnswer answer;
            answer.Ok = !Answer.empty();
            answer.FileName = Answer;
            return answer;
        });
        ASSERT_TRUE(program.CreateForms());
        form = program.MainForm();
        form->Show();
    }
    void TearDown() override {
        program.DestroyForms();
        LyricsStop();
        LyricsSetHost(L"");
        SetFileDialogHandler(FPreviousDialogs);
        qvtest::PumpMessages(20);
    }

    // "열기" with the dialog answering `file`.
    void OpenWithButton(const std::wstring& file) {
        Answer = file;
        ::SendMessageW(form->Control(IDC_btnFileSel), BM_CLICK, 0, 0);
    }
    void Press(int id) { ::SendMessageW(form->Control(id), BM_CLICK, 0, 0); }
    void SetText(int id, const std::wstring& text) { ::SetWindowTextW(form->Control(id), text.c_str()); }
    Lines ListItems() const {
        HWND list = form->Control(IDC_cbLyricsList);
        Lines items;
        const LRESULT n = ::SendMessageW(list, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            std::wstring item(static_cast<size_t>(::SendMessageW(list, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
            item.resize(static_cast<size_t>(::SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
            items.push_back(item);
        }
        return items;
    }
    void Choose(int index) {
        HWND list = form->Control(IDC_cbLyricsList);
        ::SendMessageW(list, CB_SETCURSEL, index, 0);
        Notify(list, IDC_cbLyricsList, CBN_SELCHANGE);
    }
    bool Enabled(int id) const { return ::IsWindowEnabled(form->Control(id)) != FALSE; }
    // Starts the client against host:port.
    void UseService(const std::wstring& host) {
        if (!LyricsSearchClient()) {
            ASSERT_TRUE(LyricsStart());
        }
        LyricsSetHost(host);
    }
    // Enter pressed in a control, through the dialog message handling of the
    // program's message loop.
    void PressEnterIn(int id) {
        HWND control = form->Control(id);
        ::SetFocus(control);
        MSG msg{control, WM_KEYDOWN, VK_RETURN, 0x001C0001, 0, {}};
        if (!::IsDialogMessageW(form->Handle(), &msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }

    qvtest::TempDir dir;
    qvtest::MessageBoxRecorder boxes;
    std::vector<FileDialogRequest> Requests;
    std::wstring Answer;
    TProgram program;
    TLyricsSearchForm* form = nullptr;

private:
    FileDialogHandler FPreviousDialogs;
};

} // namespace

TEST_F(OpenSearchWindowTest, OpenButtonFillsTheFieldsAndRefusedFilesLeaveThePreviousOne) {
    TAudioReaders readers;
    const struct {
        const wchar_t* Name;
        TFileType Type;
        const wchar_t* Title;
    } files[] = {
        {L"mp3-cbr-id3v23.mp3", TFileType::MP3, L"Morning Light"},
        {L"ogg-oggenc.ogg", TFileType::OGG, L"Evening Rain"},
        {L"flac-picture.flac", TFileType::FLAC, L"River Song"},
        {L"wma-ffmpeg.wma", TFileType::WMA, L"Night Train"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(WideToUtf8(f.Name));
        const std::wstring path = qvtest::DataFile(f.Name);
        OpenWithButton(path);
        ASSERT_FALSE(Requests.empty());
        EXPECT_FALSE(Requests.back().Save);
        EXPECT_EQ(Requests.back().Filter, OpenFilter);
        EXPECT_EQ(form->ControlText(IDC_edArtist), L"Quenvarel Demo");
        EXPECT_EQ(form->ControlText(IDC_edTitle), f.Title);
        const std::wstring shown = form->ControlText(IDC_edFile);
        EXPECT_EQ(shown.substr(shown.rfind(L'\\') + 1), f.Name);
        EXPECT_EQ(form->OpenedFile(), path);
        EXPECT_EQ(form->OpenedFileType(), f.Type);
        TOpenedAudio expected;  // the offsets OpenedFileTest pins against the oracles
        ASSERT_TRUE(OpenAudioFile(path, readers, TOpenOptions{}, expected));
        EXPECT_EQ(form->AudioDataOffset(), expected.AudioDataOffset);
        OpenWithButton(path);  // the next dialog starts in the opened file's folder
        EXPECT_EQ(Requests.back().InitialDir + f.Name, path);
    }
    EXPECT_EQ(boxes.Count(), 0u);

    // Invalid files of each kind (and one of none of the four): the message,
    // and the WMA file stays opened.
    const std::string junk(3000, 'j');
    const std::pair<const wchar_t*, const wchar_t*> invalid[] = {
        {L"bad.mp3", L"유효한 MP3 파일이 아닙니다."},  {L"bad.wma", L"유효한 WMA 파일이 아닙니다."},
        {L"bad.ogg", L"유효한 OGG 파일이 아닙니다."},  {L"bad.flac", L"유효한 FLAC 파일이 아닙니다."},
        {L"bad.wav", L"지원하지 않는 형식의 파일입니다."},
    };
    const std::wstring wma = qvtest::DataFile(L"wma-ffmpeg.wma");
    const int64_t wmaOffset = form->AudioDataOffset();
    for (const auto& [name, message] : invalid) {
        SCOPED_TRACE(WideToUtf8(name));
        const std::wstring path = dir.File(name);
        ASSERT_TRUE(qvtest::WriteFileBytes(path, junk));
        const size_t before = boxes.Count();
        OpenWithButton(path);
        ASSERT_EQ(boxes.Count(), before + 1);
        const MessageBoxRequest box = boxes.Calls().back();
        EXPECT_EQ(box.Text, message);
        EXPECT_EQ(box.Caption, L"알림");
        EXPECT_EQ(box.Type & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
        EXPECT_EQ(box.Owner, form->Handle());
        EXPECT_EQ(form->OpenedFile(), wma);
        EXPECT_EQ(form->OpenedFileType(), TFileType::WMA);
        EXPECT_EQ(form->AudioDataOffset(), wmaOffset);
        EXPECT_EQ(form->ControlText(IDC_edTitle), L"Night Train");
        EXPECT_EQ(qvtest::ReadFileBytes(path), junk);

        // Silent (a peer's request): not opened, nothing shown.
        form->SetSilentMode(true);
        bool opened = true;
        form->SetupOpenedFileInfo(path, false, opened);
        form->SetSilentMode(false);
        EXPECT_FALSE(opened);
        EXPECT_EQ(boxes.Count(), before + 1);
        EXPECT_EQ(form->OpenedFile(), wma);
    }

    // A cancelled dialog changes nothing.
    OpenWithButton(L"");
    EXPECT_EQ(form->OpenedFile(), wma);
}

// A valid song the system will not open is no invalid file: the message
// says it cannot be read, why, and its path; the opened file stays.
TEST_F(OpenSearchWindowTest, ASongTheSystemRefusesIsToldUnreadableWithItsReason) {
    QV_NEEDS_PERMISSIONS();
    const std::wstring wma = qvtest::DataFile(L"wma-ffmpeg.wma");
    OpenWithButton(wma);
    ASSERT_EQ(form->OpenedFile(), wma);
    const std::wstring locked = dir.CopyFixture(L"mp3-cbr-id3v23.mp3", L"Locked.mp3");
    const std::wstring held = dir.CopyFixture(L"mp3-cbr-id3v23.mp3", L"Held.mp3");
    const std::wstring written = dir.CopyFixture(L"mp3-cbr-id3v23.mp3", L"Written.mp3");
    const qvtest::HostMode noRead(locked, "000");
    const UniqueFileHandle holder(::CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    // A tagger saving it, a download still writing it: sharing reading and
    // writing, which the program's read (letting none write) cannot share.
    const UniqueFileHandle writer(::CreateFileW(written.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder && writer);
    const std::pair<std::wstring, const wchar_t*> cases[] = {
        {locked, L"파일을 읽을 권한이 없습니다. 파일의 권한을 확인하십시오."},
        {held, L"다른 프로그램이 파일을 열고 있습니다. 그 프로그램을 닫은 뒤 다시 하십시오."},
        {written, L"다른 프로그램이 파일을 열고 있습니다. 그 프로그램을 닫은 뒤 다시 하십시오."},
    };
    for (const auto& [path, why] : cases) {
        SCOPED_TRACE(WideToUtf8(path));
        const size_t before = boxes.Count();
        OpenWithButton(path);
        ASSERT_EQ(boxes.Count(), before + 1);
        const MessageBoxRequest box = boxes.Calls().back();
        EXPECT_EQ(box.Text, L"이 파일은 읽을 수 없어 열지 않았습니다.\n  -> " + path + L"\n\n" + why);
        EXPECT_EQ(box.Caption, L"알림");
        EXPECT_EQ(box.Type & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
        EXPECT_EQ(form->OpenedFile(), wma);
    }
}

TEST_F(OpenSearchWindowTest, StoredLyricsAreListedAndShown) {
    // Three SYLT frames: one message naming all three, the first shown.
    OpenWithButton(qvtest::DataFile(L"mp3-sylt-three.mp3"));
    ASSERT_EQ(boxes.Count(), 1u);
    const Lines threeItems = {L"(1) 언어 : kor,  설명 : 가사", L"(2) 언어 : (미표시),  설명 : nolang",
                              L"(3) 언어 : eng,  설명 : (없음)"};
    MessageBoxRequest box = boxes.Calls().back();
    EXPECT_EQ(box.Text, L"파일의 ID3v2 태그에 기록된 동기가사가 있습니다.\n\n  " + threeItems[0] + L"\n  " +
                            threeItems[1] + L"\n  " + threeItems[2] + L"\n");
    EXPECT_EQ(box.Caption, L"확인");
    EXPECT_EQ(ListItems(), threeItems);
    EXPECT_EQ(::SendMessageW(form->Control(IDC_cbLyricsList), CB_GETCURSEL, 0, 0), 0);
    const std::wstring path = qvtest::DataFile(L"mp3-sylt-three.mp3");
    EXPECT_EQ(form->DisplayLines(),
              (Lines{L"파일의 ID3v2 태그정보에 기록되어 있는 동기가사 데이터입니다.", L"  파일 >> " + path, L" ",
                     L"[00:01:000] 첫 줄", L" ", L"[00:02:500] 둘째 줄"}));
    for (int id : {IDC_btnSaveTag, IDC_btnSaveLyrics, IDC_edSecond, IDC_edTenMilSec}) EXPECT_FALSE(Enabled(id)) << id;

    // Another item of the list shows that lyric.
    Choose(2);
    EXPECT_EQ(form->DisplayLines().at(3), L"[00:00:500] Empty description");
    Choose(1);
    EXPECT_EQ(form->DisplayLines().at(3), L"[00:00:000] No language");

    // Ten frames: the message names eight and counts the other two; the list holds eight.
    OpenWithButton(qvtest::DataFile(L"mp3-sylt-ten.mp3"));
    ASSERT_EQ(boxes.Count(), 2u);
    box = boxes.Calls().back();
    for (int i = 1; i <= 8; ++i)
        EXPECT_NE(box.Text.find(L"(" + std::to_wstring(i) + L") 언어 : eng,  설명 : d" + std::to_wstring(i) + L"\n"),
                  std::wstring::npos)
            << i;
    EXPECT_EQ(box.Text.find(L"(9)"), std::wstring::npos);
    EXPECT_NE(box.Text.find(L"(그 밖에 2개의 동기가사가 더 기록되어 있습니다.)"), std::wstring::npos);
    EXPECT_EQ(ListItems().size(), 8u);
    EXPECT_EQ(form->DisplayLines().at(3), L"[00:00:100] Lyric 1");

    // A file without stored lyrics leaves the list as it was, silently.
    OpenWithButton(qvtest::DataFile(L"mp3-cbr-id3v23.mp3"));
    EXPECT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(ListItems().size(), 8u);
    EXPECT_TRUE(form->TagLyricsListed());

    // WMA: the first synchronised lyric, its language unknown.
    const std::wstring wma = qvtest::DataFile(L"wma-sync-lyrics.wma");
    OpenWithButton(wma);
    ASSERT_EQ(boxes.Count(), 3u);
    EXPECT_EQ(boxes.Calls().back().Text,
              L"파일의 WMA 태그에 기록된 동기가사가 있습니다.\n\n(1) 언어 : (미확인),  설명 : demo");
    EXPECT_EQ(ListItems(), Lines{L"(1) 언어 : (미확인),  설명 : demo"});
    const Lines shown = form->DisplayLines();
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown[0], L"파일의 WMA 태그에 기록되어 있는 동기가사 데이터입니다.");
    EXPECT_EQ(shown[1], L"  파일 >> " + wma);
    EXPECT_EQ(Lines(shown.begin() + 3, shown.end()), (Lines{L"[00:01:000] Hello ", L" ", L"[00:02:500] World"}));

    // Opened for a peer, no stored lyrics are listed.
    bool opened = false;
    form->SetupOpenedFileInfo(qvtest::DataFile(L"mp3-sylt-ten.mp3"), false, opened);
    EXPECT_TRUE(opened);
    EXPECT_EQ(boxes.Count(), 3u);
    EXPECT_EQ(ListItems().size(), 1u);
}

TEST_F(OpenSearchWindowTest, SearchesTheLocalServiceByChecksumAndByTitle) {
    qvtest::LyricsServiceProcess service(dir.File(L"lyrics.sqlite3"));
    std::string out;
    ASSERT_EQ(service.Command("load-demo", &out), 0) << out;
    ASSERT_TRUE(service.Start()) << service.Log();
    UseService(service.Host());

    const struct {
        const wchar_t* Name;
        int Count;
        const wchar_t* FirstItemTitle;
    } files[] = {
        {L"mp3-cbr-id3v23.mp3", 2, L"Morning Light"},
        {L"ogg-oggenc.ogg", 1, L"Evening Rain"},
        {L"flac-picture.flac", 1, L"River Song"},
        {L"wma-ffmpeg.wma", 1, L"Night Train"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(WideToUtf8(f.Name));
        const std::wstring path = qvtest::DataFile(f.Name);
        OpenWithButton(path);
        Press(IDC_btnSearchbyFileID);
        EXPECT_EQ(form->LastResultCount(), f.Count) << service.Log();
        EXPECT_EQ(form->ControlText(IDC_edNumLyrics), std::to_wstring(f.Count));
        const Lines items = ListItems();
        ASSERT_EQ(items.size(), static_cast<size_t>(f.Count));
        EXPECT_EQ(items[0].substr(0, items[0].find(L" (by ")), std::wstring(L"Quenvarel Demo > ") + f.FirstItemTitle);
        const Lines shown = form->DisplayLines();
        ASSERT_GT(shown.size(), 3u);
        EXPECT_EQ(shown[0], L"검색 키 >> " + path);
        EXPECT_EQ(shown[1].substr(0, 6), L"앨범명 : ");
        for (int id : {IDC_btnSaveTag, IDC_btnSaveLyrics, IDC_edSecond, IDC_edTenMilSec}) EXPECT_TRUE(Enabled(id)) << id;
        EXPECT_FALSE(form->TagLyricsListed());
        EXPECT_FALSE(form->SearchedByTitle());
        EXPECT_EQ(form->ResultTargetFile(), path);
        EXPECT_EQ(form->ResultTitle(), f.FirstItemTitle);
    }
    EXPECT_EQ(boxes.Count(), 0u);

    // By title, for another song than the opened file's: not preset for the tag.
    SetText(IDC_edArtist, L"Quenvarel Demo");
    SetText(IDC_edTitle, L"River Song");
    Press(IDC_btnSearchByTitle);
    EXPECT_EQ(form->LastResultCount(), 1);
    EXPECT_EQ(ListItems(), Lines{L"Quenvarel Demo > River Song (by demo)"});
    EXPECT_EQ(form->DisplayLines().at(0), L"검색 키 >> 가수 : Quenvarel Demo & 제목 : River Song");
    EXPECT_TRUE(form->SearchedByTitle());
    EXPECT_EQ(form->ResultTargetFile(), L"");
    EXPECT_EQ(form->ResultTitle(), L"River Song");

    // Nothing found: the message, and the shown lyric and list stay.
    const Lines before = form->DisplayLines();
    SetText(IDC_edTitle, L"No Such Song");
    Press(IDC_btnSearchByTitle);
    EXPECT_EQ(form->LastResultCount(), 0);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls().back().Text, L"검색된 가사가 없습니다.");
    EXPECT_EQ(form->DisplayLines(), before);
    EXPECT_EQ(ListItems().size(), 1u);
    EXPECT_TRUE(Enabled(IDC_btnSaveTag));

    // Enter in edArtist moves on to edTitle; Enter in edTitle searches, here
    // for the opened file's own tag: then saving into it is preset.
    SetText(IDC_edTitle, L"Night Train");
    PressEnterIn(IDC_edArtist);
    EXPECT_EQ(::GetFocus(), form->Control(IDC_edTitle));
    EXPECT_EQ(form->LastResultCount(), 0);
    PressEnterIn(IDC_edTitle);
    EXPECT_EQ(form->LastResultCount(), 1);
    EXPECT_EQ(ListItems(), Lines{L"Quenvarel Demo > Night Train (by 데모)"});
    EXPECT_EQ(form->ResultTargetFile(), qvtest::DataFile(L"wma-ffmpeg.wma"));
    // Enter in an empty edTitle does nothing.
    SetText(IDC_edTitle, L"");
    PressEnterIn(IDC_edTitle);
    EXPECT_EQ(boxes.Count(), 1u);

    // Silent and nothing found: the display says so.
    SetText(IDC_edTitle, L"No Such Song");
    form->SetSilentMode(true);
    Press(IDC_btnSearchByTitle);
    form->SetSilentMode(false);
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(form->DisplayLines(), (Lines{L"검색 키 >> 가수 : Quenvarel Demo & 제목 : No Such Song", L" ",
                                           L"검색된 가사가 없습니다."}));
    EXPECT_EQ(form->ControlText(IDC_edNumLyrics), L"0");
    EXPECT_TRUE(ListItems().empty());
}

TEST_F(OpenSearchWindowTest, WmaSecondTryAmpersandsAndNoChecksumAgainstAScriptedPeer) {
    HttpTestPeer peer;
    UseService(L"127.0.0.1:" + std::to_wstring(peer.Port()));
    const std::wstring wma = qvtest::DataFile(L"wma-ffmpeg.wma");
    OpenWithButton(wma);

    // The checksum from the audio offset finds nothing; the one from offset 0 does.
    peer.AddConnection(qvtest::Answer("200 OK", qvtest::Soap("")));
    peer.AddConnection(qvtest::Answer("200 OK", qvtest::Soap(qvtest::ChecksumItem("Second Try", "[00:01.00]x"))));
    Press(IDC_btnSearchbyFileID);
    EXPECT_EQ(form->LastResultCount(), 1);
    const std::vector<std::string> sent = peer.Requests();
    ASSERT_EQ(sent.size(), 2u);
    TAudioReaders readers;
    TOpenedAudio info;
    ASSERT_TRUE(OpenAudioFile(wma, readers, TOpenOptions{}, info));
    EXPECT_NE(sent[0].find(info.Checksum), std::string::npos);
    EXPECT_NE(sent[1].find(AudioChecksum(wma, 0)), std::string::npos);
    EXPECT_EQ(ListItems(), Lines{L"A > Second Try (by R)"});

    // A first search that fails (status 500) is not tried again.
    peer.AddConnection(qvtest::Answer("500 Internal Server Error", "no"));
    Press(IDC_btnSearchbyFileID);
    EXPECT_LT(form->LastResultCount(), 0);
    EXPECT_EQ(peer.Requests().size(), 3u);
    EXPECT_EQ(ListItems(), Lines{L"A > Second Try (by R)"});

    // "&" goes out escaped once; the search key shows it as typed.
    peer.AddConnection(qvtest::Answer("200 OK", qvtest::Soap(qvtest::TitleItem("Rock &amp; Roll", "A &amp; B", "[00:01.00]y"))));
    SetText(IDC_edArtist, L"A & B");
    SetText(IDC_edTitle, L"Rock & Roll");
    Press(IDC_btnSearchByTitle);
    EXPECT_EQ(form->LastResultCount(), 1);
    ASSERT_EQ(peer.Requests().size(), 4u);
    const std::string request = peer.Requests().back();
    EXPECT_NE(request.find("Rock &amp; Roll"), std::string::npos) << request;
    EXPECT_NE(request.find("A &amp; B"), std::string::npos) << request;
    EXPECT_EQ(request.find("&amp;amp;"), std::string::npos) << request;
    EXPECT_EQ(form->DisplayLines().at(0), L"검색 키 >> 가수 : A & B & 제목 : Rock & Roll");
    // The reply's fields are XML text: the list shows them decoded.
    EXPECT_EQ(ListItems(), Lines{L"A & B > Rock & Roll (by Reg)"});

    // No checksum (nothing could be read): nothing is sent and nothing found,
    // though the client still holds the last request's result.
    EXPECT_EQ(LyricsGetResult(), 1);
    EXPECT_EQ(SearchByChecksum("", wma, TFileType::MP3), 0);
    EXPECT_EQ(SearchByChecksum("", dir.File(L"gone.wma"), TFileType::WMA), 0);
    EXPECT_EQ(peer.Requests().size(), 4u);
}

TEST_F(OpenSearchWindowTest, CraftedReplyKeepsItsFieldsOnTheirLinesAndShowsEveryLyricLine) {
    HttpTestPeer peer;
    UseService(L"127.0.0.1:" + std::to_wstring(peer.Port()));
    // Line breaks inside the album, artist and title; entities that decode in
    // steps; and a lyric of many lines.
    constexpr int ManyLines = 20000;
    std::string lyric = "[00:01.00]x &amp;amp;quot; y&lt;br&gt;[00:02.00]&amp;quot;q&amp;apos;";
    for (int i = 0; i < ManyLines; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "&lt;br&gt;[%02d:%02d.%02d]line %d", i / 6000, (i / 100) % 60, i % 100, i);
        lyric += line;
    }
    peer.AddConnection(qvtest::Answer(
        "200 OK", qvtest::Soap("<ST_GET_RESEMBLELYRIC2_RETURN><strLyric>" + lyric +
                               "</strLyric><strAlbumName>Live\r\nat Home</strAlbumName><strArtistName>A\nB"
                               "</strArtistName><strTitle>T\rU</strTitle><strRegisterName>Reg</strRegisterName>"
                               "</ST_GET_RESEMBLELYRIC2_RETURN>")));
    SetText(IDC_edArtist, L"A");
    SetText(IDC_edTitle, L"T");
    Press(IDC_btnSearchByTitle);
    ASSERT_EQ(form->LastResultCount(), 1);

    const Lines& shown = form->DisplayLines();
    ASSERT_EQ(shown.size(), 3u + 2u + ManyLines);
    EXPECT_EQ(shown[1], L"앨범명 : Live at Home");
    EXPECT_EQ(shown[3], L"[00:01.00] x &amp;quot; y");
    EXPECT_EQ(shown[4], L"[00:02.00] \"q'");
    EXPECT_EQ(shown.back(), L"[03:19.99] line 19999");
    EXPECT_EQ(ListItems(), Lines{L"A B > T U (by Reg)"});
    // The list box shows the lines the window holds.
    HWND memo = form->Control(IDC_DisplayMemo);
    auto memoLine = [memo](size_t i) {
        std::wstring line(static_cast<size_t>(::SendMessageW(memo, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
        line.resize(static_cast<size_t>(::SendMessageW(memo, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line.data()))));
        return line;
    };
    ASSERT_EQ(static_cast<size_t>(::SendMessageW(memo, LB_GETCOUNT, 0, 0)), shown.size());
    for (size_t i : {size_t{1}, size_t{3}, size_t{4}, shown.size() - 1}) EXPECT_EQ(memoLine(i), shown[i]);
    // A peer's reply: one line per display line.
    const std::wstring reply = ReplyText(shown);
    size_t breaks = 0;
    for (size_t pos = 0; (pos = reply.find(L"\r\n", pos)) != std::wstring::npos; pos += 2) ++breaks;
    EXPECT_EQ(breaks, shown.size());

    // Shifted a second later: the list box and the held lines move together,
    // and the line the user selected and scrolled to stay where they were.
    ::SendMessageW(memo, LB_SETCURSEL, 10000, 0);
    ::SendMessageW(memo, LB_SETTOPINDEX, 9990, 0);
    ::SendMessageW(form->Control(IDC_cbParitySel), CB_SETCURSEL, 1, 0);
    form->edSecond()->SetValue(1);
    ASSERT_EQ(form->AppliedOffset(), 100);
    EXPECT_EQ(shown.back(), L"[03:20.99] line 19999");
    EXPECT_EQ(memoLine(shown.size() - 1), shown.back());
    EXPECT_EQ(::SendMessageW(memo, LB_GETCURSEL, 0, 0), 10000);
    EXPECT_EQ(::SendMessageW(memo, LB_GETTOPINDEX, 0, 0), 9990);

    // The .lrc file: the header on three lines, then one line per lyric line.
    Answer = dir.File(L"crafted.lrc");
    Press(IDC_btnSaveLyrics);
    const std::string saved = qvtest::ReadFileBytes(Answer);
    const std::string head = "[ar:A B]\r\n[ti:T U]\r\n[al:Live at Home]\r\n[00:02.00]x &amp;quot; y\r\n";
    EXPECT_EQ(saved.substr(0, head.size()), head);
    size_t savedLines = 1;
    for (char c : saved) savedLines += c == '\n';
    EXPECT_EQ(savedLines, 3u + 2u + ManyLines);
}

TEST_F(OpenSearchWindowTest, HashTestKeepsOtherCommandsOutWhileItScans) {
    // The smallest fixture: few offsets with audio behind them.
    OpenWithButton(qvtest::DataFile(L"mp3-mpeg25-8khz.mp3"));
    ASSERT_EQ(form->OpenedFileType(), TFileType::MP3);
    // A title search with an empty title would say so; posted now, it
    // arrives while the scan pumps messages, and must find the window busy.
    SetText(IDC_edTitle, L"");
    HWND search = form->Control(IDC_btnSearchByTitle);
    ::PostMessageW(::GetParent(search), WM_COMMAND, MAKEWPARAM(IDC_btnSearchByTitle, BN_CLICKED),
                   reinterpret_cast<LPARAM>(search));
    ::SendMessageW(form->Control(IDC_btnTest), BM_CLICK, 0, 0);
    EXPECT_EQ(form->ControlText(IDC_edNumLyrics), std::to_wstring(HashTestLastOffset));
    EXPECT_EQ(boxes.Count(), 0u);  // no match, and the search did not run
    EXPECT_FALSE(form->SearchBusy());
    // Idle again, the same command runs.
    Press(IDC_btnSearchByTitle);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls().back().Text, L"노래제목이 지정되지 않았습니다.");
}
