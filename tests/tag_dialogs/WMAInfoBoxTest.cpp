#include <gtest/gtest.h>

#include <windows.h>
#include <dlgs.h>

#include <string>
#include <vector>

#include "base/FileDialogs.h"
#include "base/Handles.h"
#include "base/LyricEncoding.h"
#include "base/SafeReplace.h"
#include "base/TextConv.h"
#include "tag_dialogs/InfoDialogCommonRes.h"
#include "tag_dialogs/WMAInfoBox_Han.h"
#include "tag_dialogs/WMAInfoBox_HanRes.h"
#include "tag_dialogs/WMATagWork.h"
#include "tests/app/DialogDriver.h"
#include "tests/support/AsfCheck.h"
#include "tests/support/FailingStream.h"
#include "tests/support/TestSupport.h"

using namespace qv;

namespace {

constexpr wchar_t Caption[] = L"WMA 파일 정보 & 태그편집";

HWND Find(HWND dialog, int id) { return qvtest::FindControl(dialog, id); }

std::wstring TextOf(HWND dialog, int id) { return WindowText(Find(dialog, id)); }
void SetTextOf(HWND dialog, int id, const std::wstring& text) { ::SetWindowTextW(Find(dialog, id), text.c_str()); }
void Click(HWND dialog, int id) { qvtest::ClickControl(dialog, id); }
bool Enabled(HWND dialog, int id) { return ::IsWindowEnabled(Find(dialog, id)) != FALSE; }

std::string MutagenDump(const std::wstring& file) {
    std::string out;
    const std::string script = qvtest::HostPath(qvtest::SourceDir() + L"\\tests\\support\\asf_mutagen_dump.py");
    EXPECT_EQ(0, qvtest::RunHostCommand("/usr/bin/python3 '" + script + "' '" + qvtest::HostPath(file) + "'", &out))
        << out;
    return out;
}

// Answers every file dialog from a queue of answers, recording requests.
class FileDialogs {
public:
    FileDialogs() {
        FPrevious = SetFileDialogHandler([this](const FileDialogRequest& r) {
            Requests.push_back(r);
            if (Answers.empty()) return FileDialogAnswer{};
            FileDialogAnswer a = Answers.front();
            Answers.erase(Answers.begin());
            return a;
        });
    }
    ~FileDialogs() { SetFileDialogHandler(FPrevious); }
    void Answer(const std::wstring& file, TEncoding_ encoding = ANSI_) {
        Answers.push_back(FileDialogAnswer{true, file, 1, encoding});
    }
    std::vector<FileDialogRequest> Requests;
    std::vector<FileDialogAnswer> Answers;

private:
    FileDialogHandler FPrevious;
};

struct Shown {
    TWMAInfoForm form;
    TWMAProperty info;
    bool Open(const std::wstring& file) {
        if (!ReadWmaFile(file, info)) return false;
        form.SetAttributes(file, info);
        return true;
    }
    INT_PTR Run(std::function<void(HWND)> action) {
        qvtest::DialogDriver::Arm(Caption, std::move(action));
        const INT_PTR result = form.ShowModal(nullptr);
        EXPECT_EQ(qvtest::DialogDriver::PendingCount(), 0u);
        qvtest::DialogDriver::Clear();
        return result;
    }
};

} // namespace

// The properties and tag of the file fill the dialog; the six basic fields
// edited and confirmed are in the file for mutagen, ffprobe and the ASF
// checker; the artist and title come back to the caller.
TEST(WMAInfoForm, EditsAndSavesTheBasicFields) {
    qvtest::MessageBoxRecorder boxes;
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"wma-ffmpeg.wma");
    const std::wstring original = dir.CopyFixture(L"wma-ffmpeg.wma", L"original.wma");
    Shown s;
    ASSERT_TRUE(s.Open(file));
    std::wstring shownTitle, channels, version;
    s.Run([&](HWND d) {
        shownTitle = TextOf(d, IDC_fTitle);
        channels = TextOf(d, IDC_lbChannels);
        version = TextOf(d, IDC_lbVersion);
        SetTextOf(d, IDC_fTitle, L"  새 제목  ");
        SetTextOf(d, IDC_fArtist, L"가수 이름");
        SetTextOf(d, IDC_fAlbum, L"앨범 하나");
        SetTextOf(d, IDC_fTrack, L"7");
        SetTextOf(d, IDC_fGenre, L"Ballad");
        SetTextOf(d, IDC_fYear, L"2024");
        Click(d, IDC_Wma_btnUpdate);
    });
    EXPECT_EQ(shownTitle, s.info.Tag.Title);
    EXPECT_EQ(channels, L"채널수 : " + std::to_wstring(s.info.Channels));
    EXPECT_EQ(version.rfind(L"WMF SDK 버전 : ", 0), 0u);
    EXPECT_FALSE(s.form.ClosedByCancelBtn());
    EXPECT_EQ(s.form.TitleText(), L"  새 제목  ");
    EXPECT_EQ(s.form.ArtistText(), L"가수 이름");
    EXPECT_EQ(boxes.Count(), 0u);

    const std::string dump = MutagenDump(file);
    for (const char* line : {"Title=새 제목\n", "Author=가수 이름\n", "WM/AlbumTitle=앨범 하나\n",
                             "WM/TrackNumber=7\n", "WM/Genre=Ballad\n", "WM/Year=2024\n"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << " in\n" << dump;
    std::string probe;
    ASSERT_EQ(0, qvtest::RunHostCommand("ffprobe -v error -show_entries format_tags -of default=nw=1 '" +
                                            qvtest::HostPath(file) + "'",
                                        &probe))
        << probe;
    EXPECT_NE(probe.find("album=앨범 하나"), std::string::npos) << probe;
    EXPECT_NE(probe.find("genre=Ballad"), std::string::npos) << probe;
    const qvtest::TAsfCheck check = qvtest::CheckAsfFile(file, original);
    EXPECT_TRUE(check.Ok) << check.Output;

    // Cancel: nothing is written and the flag says so.
    const std::string before = qvtest::ReadFileBytes(file);
    ASSERT_TRUE(s.Open(file));
    s.Run([&](HWND d) {
        SetTextOf(d, IDC_fTitle, L"버릴 제목");
        Click(d, IDC_Wma_btnCancel);
    });
    EXPECT_TRUE(s.form.ClosedByCancelBtn());
    EXPECT_EQ(qvtest::ReadFileBytes(file), before);
}

// The close box asks only when something differs; a blank added to the
// track counts, one added to the title does not; No keeps the dialog open.
TEST(WMAInfoForm, CloseAsksOnlyAboutRealChanges) {
    qvtest::MessageBoxRecorder boxes(IDNO);
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"wma-ffmpeg.wma");
    Shown s;
    ASSERT_TRUE(s.Open(file));
    size_t afterTrack = 0;
    bool openAfterNo = false;
    s.Run([&](HWND d) {
        const std::wstring track = TextOf(d, IDC_fTrack);
        SetTextOf(d, IDC_fTrack, track + L" ");
        ::SendMessageW(d, WM_COMMAND, IDCANCEL, 0);
        afterTrack = boxes.Count();
        openAfterNo = ::IsWindowVisible(d) != FALSE;
        SetTextOf(d, IDC_fTrack, track);
        SetTextOf(d, IDC_fTitle, TextOf(d, IDC_fTitle) + L" ");
        ::SendMessageW(d, WM_COMMAND, IDCANCEL, 0);  // closes without a question
    });
    EXPECT_EQ(afterTrack, 1u);
    EXPECT_TRUE(openAfterNo);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls()[0].Caption, L"Confirm");
    EXPECT_EQ(boxes.Calls()[0].Text, L"현재 화일에 대해 저장하지 않은 변경사항이 있습니다.\n\n그대로 종료하시겠습니까 ?");
    EXPECT_FALSE(s.form.ClosedByCancelBtn());
}

// An .lrc file loaded and confirmed becomes the file's synchronised lyrics;
// exported again in each encoding, the .lrc file holds exactly the header
// and the lines.
TEST(WMAInfoForm, LoadsLyricsFromAnLrcFileAndExportsThemInEveryEncoding) {
    qvtest::MessageBoxRecorder boxes;
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"wma-ffmpeg.wma");
    const std::wstring lrc = dir.File(L"in.lrc");
    ASSERT_TRUE(qvtest::WriteFileBytes(lrc, "\xEF\xBB\xBF[00:01.00]\xEC\xB2\xAB\xEC\xA7\xB8\r\n"
                                            "[00:02.50]second\r\n[00:04.10]third"));
    FileDialogs dialogs;
    dialogs.Answer(lrc);
    Shown s;
    ASSERT_TRUE(s.Open(file));
    bool saveToFileBefore = true, eraseAfterLoad = false;
    s.Run([&](HWND d) {
        saveToFileBefore = Enabled(d, IDC_btnSaveToFile);
        Click(d, IDC_Wma_btnReadFrom);
        eraseAfterLoad = Enabled(d, IDC_Wma_btnErase);
        Click(d, IDC_Wma_btnUpdate);
    });
    EXPECT_FALSE(saveToFileBefore);
    EXPECT_TRUE(eraseAfterLoad);
    ASSERT_EQ(dialogs.Requests.size(), 1u);
    EXPECT_EQ(dialogs.Requests[0].FileName, dir.File(L"wma-ffmpeg.lrc"));
    std::wstring descriptor, text;
    ASSERT_TRUE(ReadSyncLyrics(file, 0, descriptor, text));
    EXPECT_EQ(text, L"[00:01:000]첫째\r\n[00:02:500]second\r\n[00:04:100]third");
    EXPECT_EQ(boxes.Count(), 0u);

    const std::wstring body = L"[ar:" + s.info.Tag.Author + L"]\r\n[ti:" + s.info.Tag.Title + L"]\r\n[al:" +
                              s.info.Tag.Album + L"]\r\n[00:01.00]첫째\r\n[00:02.50]second\r\n[00:04.10]third";
    for (TEncoding_ encoding : {ANSI_, U_LEndian, U_BEndian, UTF_8}) {
        const std::wstring out = dir.File(L"out" + std::to_wstring(encoding) + L".lrc");
        dialogs.Requests.clear();
        dialogs.Answer(out, encoding);
        ASSERT_TRUE(s.Open(file));
        s.Run([&](HWND d) {
            Click(d, IDC_btnSaveToFile);
            Click(d, IDC_Wma_btnCancel);
        });
        ASSERT_EQ(dialogs.Requests.size(), 1u);
        EXPECT_TRUE(dialogs.Requests[0].HasEncoding);
        EXPECT_EQ(dialogs.Requests[0].Title, L"저장할 가사화일 지정");
        EXPECT_EQ(dialogs.Requests[0].DefaultExt, L"lrc");
        EXPECT_EQ(dialogs.Requests[0].Filter, L"LRC 가사화일 (*.lrc)|*.LRC");
        std::string expected;
        switch (encoding) {
        case U_LEndian: expected = "\xFF\xFE" + WideToUtf16LE(body); break;
        case U_BEndian: expected = "\xFE\xFF" + WideToUtf16BE(body); break;
        case UTF_8: expected = "\xEF\xBB\xBF" + WideToUtf8(body); break;
        default: expected = WideToAnsi(body, CodePageSystem); break;
        }
        EXPECT_EQ(qvtest::ReadFileBytes(out), expected) << int(encoding);
    }
}

// The export's save dialog shown for real: found by its title, it offers
// .lrc files, and a name typed without an extension gets ".lrc".
TEST(WMAInfoForm, RealExportDialogOffersLrcFilesAndAddsTheExtension) {
    qvtest::MessageBoxRecorder boxes;
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"wma-sync-lyrics.wma");
    Shown s;
    ASSERT_TRUE(s.Open(file));
    std::wstring filterShown;
    s.Run([&](HWND d) {
        qvtest::DialogDriver::Arm(L"저장할 가사화일 지정", [&](HWND shown) {
            filterShown = WindowText(::GetDlgItem(shown, cmb1));
            HWND name = ::GetDlgItem(shown, cmb13) ? ::GetDlgItem(shown, cmb13) : ::GetDlgItem(shown, edt1);
            ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(dir.File(L"내보낸 가사").c_str()));
            ::SendMessageW(::GetDlgItem(shown, IDOK), BM_CLICK, 0, 0);
        });
        Click(d, IDC_btnSaveToFile);
        Click(d, IDC_Wma_btnCancel);
    });
    EXPECT_EQ(filterShown, L"LRC 가사화일 (*.lrc)");
    const std::string exported = qvtest::ReadFileBytes(dir.File(L"내보낸 가사.lrc"));
    EXPECT_NE(exported.find("[00:"), std::string::npos) << "nothing exported";
    EXPECT_EQ(boxes.Count(), 0u);
}

// Lyrics stored by another program without line breaks between entries, or
// with minutes past 99, convert entry by entry.
TEST(WMATagWork, SyncTextToLrcLinesConvertsEveryEntry) {
    struct Case {
        std::wstring text;
        std::vector<std::wstring> lines;
    } cases[] = {
        {L"[00:01:000]a[00:02:505]b[01:03:990]c", {L"[00:01.00]a", L"[00:02.50]b", L"[01:03.99]c"}},
        {L"[00:01:000]a\r\n[00:02:000]b\r\n", {L"[00:01.00]a", L"[00:02.00]b"}},
        {L"[00:01:000]a[00:02:000]\r\n[00:03:000]c", {L"[00:01.00]a", L"[00:02.00]", L"[00:03.00]c"}},
        {L"head\r\n[100:00:000]x", {L"head", L"[100:00.00]x"}},
        {L"[0:01:000]not a tag", {L"[0:01:000]not a tag"}},
        {L"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SyncTextToLrcLines(c.text), c.lines) << c.text;

    // The fixture's lyrics, read back and exported: Hello at 1 s, World at
    // 2.5 s.
    std::wstring descriptor, text;
    ASSERT_TRUE(ReadSyncLyrics(qvtest::DataFile(L"wma-sync-lyrics.wma"), 0, descriptor, text));
    EXPECT_EQ(SyncTextToLrcLines(text), (std::vector<std::wstring>{L"[00:01.00]Hello", L"[00:02.50]World"}));
}

// Erasing the shown lyrics and confirming removes them; the next lyrics of
// the file are then the first ones.
TEST(WMAInfoForm, EraseAndConfirmDeletesTheShownLyrics) {
    qvtest::MessageBoxRecorder boxes;
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"wma-sync-lyrics.wma");
    const uint16_t count = SyncLyricsCount(file);
    ASSERT_GT(count, 1);
    Shown s;
    ASSERT_TRUE(s.Open(file));
    std::wstring shown;
    s.Run([&](HWND d) {
        shown = TextOf(d, IDC_fSyncLyrics);
        Click(d, IDC_Wma_btnErase);
        Click(d, IDC_Wma_btnUpdate);
    });
    EXPECT_EQ(shown, L"[00:01:000]Hello\r\n[00:02:500]World");
    EXPECT_EQ(SyncLyricsCount(file), count - 1);
}

// Load a cover, confirm; replace it, confirm; delete it, confirm: the file
// holds that picture, then the other one alone, then none.
TEST(WMAInfoForm, CoverLoadReplaceDelete) {
    qvtest::MessageBoxRecorder boxes;
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"wma-ffmpeg.wma");
    const std::wstring original = dir.CopyFixture(L"wma-ffmpeg.wma", L"original.wma");
    FileDialogs dialogs;
    Shown s;
    auto readCover = [&] {
        TMemoryStream data;
        std::wstring description = L"*";
        return ReadWmaPicture(file, 3, L"image/jpeg", description, &data) ? data.Data() : std::string();
    };
    // The delete button is there only while a picture is shown; saving to a
    // file only while the file's own picture is shown, not one just loaded.
    struct Buttons {
        bool SaveTo, Delete;
        bool operator==(const Buttons&) const = default;
    };
    const auto buttons = [](HWND d) { return Buttons{Enabled(d, IDC_btnSaveTo), Enabled(d, IDC_btnDelete)}; };
    Buttons before[2] = {}, after[2] = {};
    std::wstring loadCaption, saveToCaption;
    const wchar_t* covers[] = {L"cover-16x16.jpg", L"cover-24x8.jpg"};
    for (int i = 0; i < 2; ++i) {
        const wchar_t* cover = covers[i];
        dialogs.Answer(qvtest::DataFile(cover));
        ASSERT_TRUE(s.Open(file));
        s.Run([&](HWND d) {
            loadCaption = TextOf(d, IDC_btnLoad);
            saveToCaption = TextOf(d, IDC_btnSaveTo);
            before[i] = buttons(d);
            Click(d, IDC_btnLoad);
            after[i] = buttons(d);
            Click(d, IDC_Wma_btnUpdate);
        });
        EXPECT_EQ(WmaPictureCount(file), 1) << cover;
        EXPECT_EQ(readCover(), qvtest::ReadFileBytes(qvtest::DataFile(cover)));
    }
    EXPECT_EQ(loadCaption, L"불러 오기");
    EXPECT_EQ(saveToCaption, L"파일로 저장");
    EXPECT_EQ(before[0], (Buttons{false, false}));
    EXPECT_EQ(before[1], (Buttons{true, true}));
    EXPECT_EQ(after[0], (Buttons{false, true}));
    EXPECT_EQ(after[1], (Buttons{false, true}));
    ASSERT_TRUE(s.Open(file));
    std::wstring shownSize;
    bool deleteLeftEnabled = true;
    s.Run([&](HWND d) {
        shownSize = TextOf(d, IDC_lblAttribute);
        Click(d, IDC_btnDelete);
        deleteLeftEnabled = Enabled(d, IDC_btnDelete);
        Click(d, IDC_Wma_btnUpdate);
    });
    EXPECT_EQ(shownSize, L"24 x 8");
    EXPECT_FALSE(deleteLeftEnabled);
    EXPECT_EQ(WmaPictureCount(file), 0);
    const qvtest::TAsfCheck check = qvtest::CheckAsfFile(file, original);
    EXPECT_TRUE(check.Ok) << check.Output;
    EXPECT_EQ(boxes.Count(), 0u);
}

// A save that fails (the file is held open without write sharing) leaves
// the file as it was, keeps the dialog open, and the undo button still
// brings back the file's own values.
TEST(WMAInfoForm, FailedSaveLeavesFileAndDialogUnchanged) {
    qvtest::MessageBoxRecorder boxes;
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"wma-ffmpeg.wma");
    const std::string before = qvtest::ReadFileBytes(file);
    Shown s;
    ASSERT_TRUE(s.Open(file));
    bool stillOpen = false;
    std::wstring afterUndo;
    s.Run([&](HWND d) {
        {
            UniqueFileHandle lock(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                            nullptr));
            SetTextOf(d, IDC_fTitle, L"못 쓰는 제목");
            Click(d, IDC_Wma_btnUpdate);
            stillOpen = ::IsWindowVisible(d) != FALSE;
        }
        Click(d, IDC_Wma_btnUndo);
        afterUndo = TextOf(d, IDC_fTitle);
        Click(d, IDC_Wma_btnCancel);
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_GE(boxes.Count(), 1u);
    EXPECT_EQ(afterUndo, s.info.Tag.Title);
    EXPECT_EQ(qvtest::ReadFileBytes(file), before);
}

// A file that changed on disk since the dialog read it and no longer parses
// is not written; the user is told. Also in a folder whose name ends in a
// dot ("R.E.M.", which the plain path rules do not reach).
TEST(WMAInfoForm, FileThatNoLongerParsesIsNotWritten) {
    qvtest::TempDir dir;
    ASSERT_TRUE(qvtest::MakeFolder(dir.File(L"R.E.M.")));
    for (const wchar_t* name : {L"wma-ffmpeg.wma", L"R.E.M.\\wma-ffmpeg.wma"}) {
        SCOPED_TRACE(WideToUtf8(name));
        qvtest::MessageBoxRecorder boxes;
        const std::wstring file = dir.CopyFixture(L"wma-ffmpeg.wma", name);
        Shown s;
        ASSERT_TRUE(s.Open(file));
        const std::string damaged = "not an ASF file at all, just some bytes";
        s.Run([&](HWND d) {
            ASSERT_TRUE(qvtest::WriteFileBytes(file, damaged));
            SetTextOf(d, IDC_fTitle, L"다른 제목");
            Click(d, IDC_Wma_btnUpdate);
            Click(d, IDC_Wma_btnCancel);
        });
        EXPECT_EQ(qvtest::ReadFileBytes(file), damaged);
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_NE(boxes.Calls()[0].Text.find(L"저장하지 않았습니다"), std::wstring::npos)
            << WideToUtf8(boxes.Calls()[0].Text);
    }
}

// Lyrics loaded from an .lrc file whose write fails part-way (as on a full
// disk; a file held open is refused before the write): the tag unit says so,
// the close then asks about the unsaved lyrics; No keeps the dialog with the
// loaded lines, Yes closes with the file unchanged.
TEST(WMAInfoForm, FailedLyricsWriteSaysSoAndAsksBeforeClosing) {
    qvtest::MessageBoxRecorder boxes(IDNO);
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"wma-ffmpeg.wma");
    const std::string before = qvtest::ReadFileBytes(file);
    const std::wstring lrc = dir.File(L"in.lrc");
    ASSERT_TRUE(qvtest::WriteFileBytes(lrc, "[00:01.00]one\r\n[00:02.00]two"));
    FileDialogs dialogs;
    dialogs.Answer(lrc);
    Shown s;
    ASSERT_TRUE(s.Open(file));
    bool openAfterNo = false, closedAfterYes = false;
    std::wstring linesAfterNo;
    std::vector<qv::MessageBoxRequest> shown;
    const INT_PTR result = s.Run([&](HWND d) {
        Click(d, IDC_Wma_btnReadFrom);
        qvtest::FailingNewFiles failing(64);
        Click(d, IDC_Wma_btnUpdate);
        openAfterNo = ::IsWindowVisible(d) != FALSE;
        linesAfterNo = TextOf(d, IDC_fSyncLyrics);
        shown = boxes.Calls();
        boxes.SetAnswer(IDYES);
        Click(d, IDC_Wma_btnUpdate);
        closedAfterYes = ::IsWindowVisible(d) == FALSE;
        if (!closedAfterYes) Click(d, IDC_Wma_btnCancel);
    });
    EXPECT_TRUE(closedAfterYes);
    EXPECT_EQ(result, IDOK);
    EXPECT_FALSE(s.form.ClosedByCancelBtn());
    EXPECT_TRUE(openAfterNo);
    EXPECT_EQ(linesAfterNo, L"[00:01.00]one\r\n[00:02.00]two");
    ASSERT_GE(shown.size(), 2u);
    EXPECT_NE(shown.front().Caption, L"Confirm") << "the failure itself comes first";
    EXPECT_EQ(shown.back().Text, L"현재 화일에 대해 저장하지 않은 변경사항이 있습니다.\n\n그대로 종료하시겠습니까 ?");
    EXPECT_EQ(qvtest::ReadFileBytes(file), before);
}

// An export whose write fails half-way (as on a full disk) leaves the .lrc
// file that was there byte for byte, and says so.
TEST(WMAInfoForm, ExportFailingMidWriteKeepsTheOldLrcFile) {
    qvtest::MessageBoxRecorder boxes;
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"wma-sync-lyrics.wma");
    const std::wstring out = dir.File(L"old.lrc");
    const std::string old = "[ar:old]\r\n[00:01.00]the lyric that was there\r\n";
    ASSERT_TRUE(qvtest::WriteFileBytes(out, old));
    qvtest::FailingNewFiles failing(16);
    FileDialogs dialogs;
    dialogs.Answer(out, UTF_8);
    Shown s;
    ASSERT_TRUE(s.Open(file));
    s.Run([&](HWND d) {
        Click(d, IDC_btnSaveToFile);
        Click(d, IDC_Wma_btnCancel);
    });
    EXPECT_EQ(failing.Files(), 1) << "the write did not begin";
    EXPECT_EQ(qvtest::ReadFileBytes(out), old);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls()[0].Text, L"가사 파일을 저장할 수 없습니다.");
    EXPECT_EQ(::GetFileAttributesW(TempNameBeside(out).c_str()), INVALID_FILE_ATTRIBUTES)
        << "nothing is left beside the file";
}
