// The information dialogs' saves of a song the system will not let them
// change as they stand: a read-only song in a writable folder, a writable
// song in a folder of mode 555, a song another program holds, a read-only
// song in a folder of mode 555 or on a full disk. A writer that clears the
// read-only attribute saves a read-only song and puts the attribute back;
// what a writer cannot get past is told before any question, naming the file
// or its folder and why; nothing changes that was not saved.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Handles.h"
#include "base/TextConv.h"
#include "tag_dialogs/FLACInfoBox_Han.h"
#include "tag_dialogs/FLACInfoBox_HanRes.h"
#include "tag_dialogs/MPEGInfoBox_Han.h"
#include "tag_dialogs/MPEGInfoBox_HanRes.h"
#include "tag_dialogs/OGGInfoBox_Han.h"
#include "tag_dialogs/OGGInfoBox_HanRes.h"
#include "tag_dialogs/WMAInfoBox_Han.h"
#include "tag_dialogs/WMAInfoBox_HanRes.h"
#include "tags/FLACfile.h"
#include "tags/MPEGaudio.h"
#include "tags/OggVorbis.h"
#include "tags/WMATagIO.h"
#include "tests/support/FailingStream.h"
#include "tests/support/TestSupport.h"
#include "tests/tag_dialogs/ModalDriver.h"

using namespace qv;
using namespace qvtest;

namespace {

using S = ModalScript;

// Clicks a button and lets its handler run to the end before going on.
void Press(HWND dialog, int id) {
    HWND button = S::Control(dialog, id);
    ASSERT_TRUE(button && ::IsWindowEnabled(button)) << "control " << id;
    ::SendMessageW(::GetParent(button), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// Runs the dialog: `change` edits it, then its confirm button is pressed; a
// dialog still open after that is cancelled.
template <class Form>
void Confirm(Form& form, const std::function<void(HWND)>& change, int confirmId, int cancelId) {
    ModalScript script;
    script.Then(change);
    script.Then([&](HWND d) {
        Press(d, confirmId);
        if (::IsWindowVisible(d)) S::Click(d, cancelId);
    });
    script.Run([&] { form.ShowModal(nullptr); });
}

std::string ModeOf(const std::wstring& file) { return HostOutput("stat -c %a " + HostQuoted(file)); }
bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
std::string Dump(const std::wstring& mp3) {
    std::string all;
    for (const std::string& line : MutagenID3Dump(mp3)) all += line + "\n";
    return all;
}

// One save of one dialog: the fixture, the dialog run over a copy, and what
// an independent reader finds in the file once the save was made.
struct DialogSave {
    const char* Name;
    const wchar_t* Fixture;
    int Answer;  // to the dialog's own question, where it asks one
    std::function<void(const std::wstring& path)> Run;
    std::function<bool(const std::wstring& path)> Saved;
    // The message that refuses it, naming the file, before what says why.
    const wchar_t* What;
    // Told alone for a song another program holds (empty: What with the reason).
    const wchar_t* Held;
    // The question the save asks before it writes, when it asks one.
    const wchar_t* Question;
};

std::function<void(HWND)> NewTitle(int titleId) {
    return [titleId](HWND d) { S::SetText(d, titleId, L"Changed"); };
}

void RunMpeg(const std::wstring& path, const std::function<void(HWND)>& change) {
    TMPEGaudio mpeg;
    ASSERT_TRUE(mpeg.ReadFromFile(path));
    TMPEGFileInfoForm form;
    form.SetAttributes(path, &mpeg, nullptr, false, 0, 0, false);
    Confirm(form, change, IDC_btnUpdate, IDC_btnCancel);
}

// A dialog over the main window's reader of the song: its title changed and
// confirmed.
template <class Form, class Reader>
void ChangeTitle(const std::wstring& path, int titleId, int confirmId, int cancelId) {
    Reader reader;
    ASSERT_TRUE(reader.ReadFromFile(path));
    Form form;
    form.SetAttributes(path, &reader);
    Confirm(form, NewTitle(titleId), confirmId, cancelId);
}

bool MutagenReadsTheNewTitle(const std::wstring& mp3) {
    return Holds(Dump(mp3), R"("id": "TIT2", "text": ["Changed"])");
}

const wchar_t RemoveID3v1Question[] = L"ID3v1 태그정보를 모두 잃게 됩니다.\n\n        진행하시겠습니까 ?";
const wchar_t EraseQuestion[] = L"동기가사 삭제는 실행 후 취소나 복구할 수 없습니다\n\n삭제하시겠습니까 ?";
const wchar_t FlacHeld[] = L"태그 정보 갱신에 실패하였습니다.\n\nFLAC 화일을 사용중(연주 대기상태 포함)이 아닌지 확인하십시요.";

std::vector<DialogSave> DialogSaves() {
    return {
        {"MP3: ID3v1 save", L"mp3-vbr-id3v1.mp3", IDYES,
         [](const std::wstring& path) { RunMpeg(path, NewTitle(IDC_Tag1_Title)); },
         MutagenReadsTheNewTitle,
         L"ID3v1 태그를 기록할 수 없습니다.", L"화일이 열려있어 ID3v1 태그를 기록할 수 없습니다.", nullptr},
        {"MP3: ID3v1 removal", L"mp3-vbr-id3v1.mp3", IDOK,
         [](const std::wstring& path) { RunMpeg(path, [](HWND d) { S::Click(d, IDC_cbID3v1Tag); }); },
         [](const std::wstring& path) { return MutagenID3Dump(path).empty(); }, L"ID3v1 태그를 삭제할 수 없습니다.",
         L"화일이 열려있어 ID3v1 태그를 삭제할 수 없습니다.", RemoveID3v1Question},
        {"MP3: ID3v2 save", L"mutagen-lyrics-v23.mp3", IDYES,
         [](const std::wstring& path) { RunMpeg(path, NewTitle(IDC_Tag2_Title)); },
         MutagenReadsTheNewTitle,
         L"ID3v2 태그를 변경할 수 없습니다.", L"화일이 열려있어 ID3v2 태그를 변경할 수 없습니다.", nullptr},
        {"MP3: synchronised lyric erased", L"mutagen-lyrics-v23.mp3", IDYES,
         [](const std::wstring& path) {
             RunMpeg(path, [](HWND d) {
                 S::Select(d, IDC_cbLyricsSel, 0);
                 S::Click(d, IDC_btnErase);
             });
         },
         [](const std::wstring& path) {  // one of its two left
             const std::vector<std::string> frames = MutagenID3Dump(path);
             return std::count_if(frames.begin(), frames.end(),
                                  [](const std::string& f) { return Holds(f, R"("id": "SYLT")"); }) == 1;
         },
         L"ID3v2 태그를 변경할 수 없습니다.", L"화일이 열려있어 ID3v2 태그를 변경할 수 없습니다.", EraseQuestion},
        {"Ogg Vorbis: tag save", L"ogg-oggenc.ogg", IDYES,
         [](const std::wstring& path) {
             ChangeTitle<TOggVorbisInfoForm, TOggVorbis>(path, IDC_Tag_Title, IDC_OggBtnUpdate, IDC_OggBtnCancel);
         },
         [](const std::wstring& path) { return Holds(HostOutput("vorbiscomment -l " + HostQuoted(path)), "TITLE=Changed\n"); },
         L"태그 정보를 수정할 수 없습니다.", L"연주 중 또는 연주 대기 중인 화일의 태그 정보를 수정할 수 없습니다.",
         nullptr},
        {"FLAC: tag save", L"flac-nopadding.flac", IDYES,
         [](const std::wstring& path) {
             ChangeTitle<TFLACInfoForm_Han, TFLACfile>(path, IDC_Flac_edTitle, IDC_Flac_btnSaveTag, IDC_FlacBtnCancel);
         },
         [](const std::wstring& path) {
             return Holds(HostOutput("metaflac --export-tags-to=- " + HostQuoted(path)), "TITLE=Changed\n");
         },
         L"태그 정보 갱신에 실패하였습니다.", FlacHeld, nullptr},
        {"WMA: tag save", L"wma-ffmpeg.wma", IDYES,
         [](const std::wstring& path) {
             TWMAProperty info;
             ASSERT_TRUE(ReadWmaFile(path, info));
             TWMAInfoForm form;
             form.SetAttributes(path, info);
             Confirm(form, NewTitle(IDC_fTitle), IDC_Wma_btnUpdate, IDC_Wma_btnCancel);
         },
         [](const std::wstring& path) {
             TWMAProperty info;
             return ReadWmaFile(path, info) && info.Tag.Title == L"Changed";
         },
         L"WMA 태그를 변경할 수 없습니다.", L"", nullptr},
    };
}

// What the save must do with a song of each kind.
enum class Result {
    Saved,          // saved, the song's mode as before
    Refused,        // refused before any question, naming why; nothing changed
    FailedNamingWhy,  // the write fails (after its question, where it asks one) and says why; nothing changed
};

struct Condition {
    const char* Name;
    // Where the copy lies below the test folder, and its mode while the save runs.
    const wchar_t* Folder;
    const char* FolderMode;
    const char* SongMode;
    bool Held;
    bool FullDisk;  // every new file's write fails as on a full disk
    // The reason that follows "\n  -> " + the song.
    std::function<std::wstring(const std::wstring& folder)> Why;
    // Where a save refused before it writes is told another reason.
    std::function<std::wstring(const std::wstring& folder)> RefusedWhy = nullptr;
};

const std::wstring ReadOnlyWhy = L"\n\n읽기 전용 파일입니다.";
const std::wstring FolderWhy = L"\n\n이 파일이 있는 폴더에 쓸 수 없습니다.\n  -> ";
const std::wstring HeldWhy = L"\n\n다른 프로그램이 파일을 열고 있습니다.";
const std::wstring DiskFullWhy = L"\n\n디스크의 남은 공간이 부족합니다.";

std::wstring FolderRefusedWhy(const std::wstring& folder) {
    return FolderWhy + folder + L"\n폴더에 쓸 권한이 없거나, 폴더가 읽기 전용 디스크";
}

} // namespace

// Each save of each dialog over each song it may not change as it stands.
// The ID3v1, Ogg and FLAC writers clear the read-only attribute and put it
// back; the ID3v2 and WMA writers build a file that cannot take a read-only
// one's place. In a 555 folder a save that must build its file beside the
// song fails (the WMA writer always does: asked before); the ID3v1 block
// and the ID3v2 tag with room to spare are written in place. Read back with
// mutagen, vorbiscomment and metaflac where saved. A read-only song whose
// writer gets past the attribute and then fails (a folder of mode 555, a full
// disk) is told what refused it, not the attribute.
TEST(DialogSaveRefusal, EachSaveOfASongItMayNotChangeAsItStands) {
    QV_NEEDS_PERMISSIONS();
    const auto readOnly = [](const std::wstring&) { return ReadOnlyWhy; };
    const Condition conditions[] = {
        {"a read-only song in a writable folder", L"rw", "755", "444", false, false, readOnly},
        {"a song in a folder of mode 555", L"ro", "555", "644", false, false, FolderRefusedWhy},
        {"a song another program holds", L"held", "755", "644", true, false, [](const std::wstring&) { return HeldWhy; }},
        {"a read-only song in a folder of mode 555", L"ro", "555", "444", false, false, FolderRefusedWhy, readOnly},
        {"a read-only song on a full disk", L"rw", "755", "444", false, true,
         [](const std::wstring&) { return DiskFullWhy; }, readOnly},
    };
    using R = Result;
    // Rows: the saves in DialogSaves' order; columns: the conditions.
    const Result expected[][5] = {
        // ID3v1 save: in place, the attribute cleared
        {R::Saved, R::Saved, R::Refused, R::Saved, R::Saved},
        // ID3v1 removal: a shorter file is built beside
        {R::Saved, R::FailedNamingWhy, R::Refused, R::FailedNamingWhy, R::FailedNamingWhy},
        // ID3v2 save: the title fits the tag's room; read-only refused
        {R::Refused, R::Saved, R::Refused, R::Refused, R::Refused},
        // SYLT erased: the tag keeps its size
        {R::Refused, R::Saved, R::Refused, R::Refused, R::Refused},
        // Ogg: always built beside
        {R::Saved, R::FailedNamingWhy, R::Refused, R::FailedNamingWhy, R::FailedNamingWhy},
        // FLAC without padding: built beside
        {R::Saved, R::FailedNamingWhy, R::Refused, R::FailedNamingWhy, R::FailedNamingWhy},
        // WMA: always built beside, read-only refused
        {R::Refused, R::Refused, R::Refused, R::Refused, R::Refused},
    };
    const std::vector<DialogSave> saves = DialogSaves();
    ASSERT_EQ(saves.size(), std::size(expected));
    for (size_t row = 0; row < saves.size(); ++row) {
        const DialogSave& save = saves[row];
        for (size_t column = 0; column < std::size(conditions); ++column) {
            const Condition& condition = conditions[column];
            const Result result = expected[row][column];
            SCOPED_TRACE(std::string(save.Name) + ", " + condition.Name);
            TempDir dir;
            const std::wstring folder = dir.File(condition.Folder);
            ASSERT_TRUE(MakeFolder(folder));
            const std::wstring path = dir.CopyFixture(save.Fixture, std::wstring(condition.Folder) + L"\\" + save.Fixture);
            const std::string before = ReadFileBytes(path);
            MessageBoxRecorder boxes(save.Answer);
            {
                const HostMode songMode(path, condition.SongMode), folderMode(folder, condition.FolderMode);
                std::unique_ptr<FailingNewFiles> fullDisk;
                if (condition.FullDisk) fullDisk = std::make_unique<FailingNewFiles>(0);
                // A player reading the song and letting nobody write it.
                UniqueFileHandle holder(condition.Held ? ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                                       nullptr, OPEN_EXISTING, 0, nullptr)
                                                       : INVALID_HANDLE_VALUE);
                ASSERT_EQ(condition.Held, static_cast<bool>(holder));
                save.Run(path);
                holder.reset();
                // The attribute is back where the save cleared it.
                EXPECT_EQ(ModeOf(path), std::string(condition.SongMode) + "\n");
            }
            EXPECT_EQ(FolderNames(folder), std::vector<std::wstring>{save.Fixture}) << "nothing left beside";
            const auto calls = boxes.Calls();
            std::vector<std::wstring> texts;
            for (const auto& call : calls) texts.push_back(call.Text);
            const std::wstring named = std::wstring(save.What) + L"\n  -> " + path + condition.Why(folder);
            const std::wstring refused = condition.RefusedWhy
                                             ? std::wstring(save.What) + L"\n  -> " + path + condition.RefusedWhy(folder)
                                             : named;
            const std::wstring told = condition.Held && *save.Held ? std::wstring(save.Held) : refused;
            switch (result) {
            case R::Saved:
                EXPECT_EQ(texts, save.Question ? std::vector<std::wstring>{save.Question} : std::vector<std::wstring>{});
                EXPECT_TRUE(save.Saved(path));
                break;
            case R::Refused:
                ASSERT_GE(texts.size(), 1u);
                EXPECT_TRUE(texts[0].starts_with(told)) << WideToUtf8(texts[0]);
                if (save.Question) {
                    for (const std::wstring& text : texts) EXPECT_NE(text, save.Question);
                }
                EXPECT_EQ(ReadFileBytes(path), before);
                break;
            case R::FailedNamingWhy: {
                const size_t asked = save.Question ? 1 : 0;
                ASSERT_GE(texts.size(), asked + 1);
                if (save.Question) {
                    EXPECT_EQ(texts[0], save.Question);
                }
                EXPECT_TRUE(texts[asked].starts_with(named)) << WideToUtf8(texts[asked]);
                EXPECT_EQ(ReadFileBytes(path), before);
                break;
            }
            }
        }
    }
}

// Shows a dialog that must close by itself; one still open is ended and
// the test fails.
template <class Form>
void ShowClosing(Form& form) {
    ModalScript().Run([&] { form.ShowModal(nullptr); }, 3000);
}

// Reads the song as the main window does, lets it become unreadable, shows
// the dialog over the reader; true when it closed as cancelled.
template <class Form, class Reader>
bool ShownOverReader(const std::wstring& path, const std::function<void()>& unreadable) {
    Reader reader;
    EXPECT_TRUE(reader.ReadFromFile(path));
    Form form;
    form.SetAttributes(path, &reader);
    unreadable();
    ShowClosing(form);
    return form.ClosedByCancelBtn();
}

// A song the system will not let the dialog read (mode 000 once the main
// window had read it): every dialog says so with the reason and closes as
// cancelled, before the tag unit could speak of a file it cannot open; the
// song is left as it was.
TEST(DialogSaveRefusal, ASongTheDialogCannotReadIsToldWithTheReason) {
    QV_NEEDS_PERMISSIONS();
    struct Case {
        const char* Name;
        const wchar_t* Fixture;
        std::function<bool(const std::wstring& path, const std::function<void()>& unreadable)> Show;
    };
    // As ShownOverReader does, for the dialogs that take more than a reader.
    const Case cases[] = {
        {"MP3", L"mutagen-lyrics-v23.mp3",
         [](const std::wstring& path, const std::function<void()>& unreadable) {
             TMPEGaudio mpeg;
             EXPECT_TRUE(mpeg.ReadFromFile(path));
             TMPEGFileInfoForm form;
             form.SetAttributes(path, &mpeg, nullptr, false, 0, 0, false);
             unreadable();
             ShowClosing(form);
             return form.ClosedByCancelBtn();
         }},
        {"WMA", L"wma-sync-lyrics.wma",
         [](const std::wstring& path, const std::function<void()>& unreadable) {
             TWMAProperty info;
             EXPECT_TRUE(ReadWmaFile(path, info));
             TWMAInfoForm form;
             form.SetAttributes(path, info);
             unreadable();
             ShowClosing(form);
             return form.ClosedByCancelBtn();
         }},
        {"Ogg Vorbis", L"ogg-oggenc.ogg", ShownOverReader<TOggVorbisInfoForm, TOggVorbis>},
        {"FLAC", L"flac-picture.flac", ShownOverReader<TFLACInfoForm_Han, TFLACfile>},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        const std::wstring path = dir.CopyFixture(c.Fixture);
        const std::string before = ReadFileBytes(path);
        MessageBoxRecorder boxes(IDYES);
        std::unique_ptr<HostMode> mode;
        EXPECT_TRUE(c.Show(path, [&] { mode = std::make_unique<HostMode>(path, "000"); }));
        mode.reset();
        const auto calls = boxes.Calls();
        EXPECT_EQ(calls.size(), 1u);
        if (calls.empty()) continue;
        EXPECT_TRUE(calls[0].Text.starts_with(L"태그 정보를 읽을 수 없습니다.\n  -> " + path +
                                              L"\n\n파일을 읽을 권한이 없습니다."))
            << WideToUtf8(calls[0].Text);
        EXPECT_EQ(ReadFileBytes(path), before);
    }
}
