// The MP3 information dialog driven in-process under the null driver:
// filling from fixtures, editing and saving both tags (checked with
// mutagen), undo, the close questions, the cover page and the lyrics page.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/FileDialogs.h"
#include "base/TextConv.h"
#include "tag_dialogs/InfoDialogCommonRes.h"
#include "tag_dialogs/LyricsSaveOptionRes.h"
#include "tag_dialogs/MPEGInfoBox_Han.h"
#include "tag_dialogs/MPEGInfoBox_HanRes.h"
#include "tags/MPEGaudio.h"
#include "tests/support/TestSupport.h"
#include "tests/tag_dialogs/ModalDriver.h"

using namespace qv;
using namespace qvtest;

namespace {

using S = ModalScript;

// The frames (JSON lines) that contain every one of the parts.
std::vector<std::string> Frames(const std::vector<std::string>& dump, std::initializer_list<std::string> parts) {
    // Each dump line is kept when it contains every part as a plain substring. An empty parts list
    // keeps every line. Tests assert the count of matches, so a part shared by several frames,
    // such as "SYLT" alone, counts all of them.
    std::vector<std::string> found;
    for (const std::string& line : dump)
        if (std::all_of(parts.begin(), parts.end(), [&](const std::string& p) { return line.find(p) != std::string::npos; }))
            found.push_back(line);
    return found;
}

// The file without its ID3v2 tag and its ID3v1 block: the audio.
std::string AudioBytes(const std::string& file) {
    size_t start = 0;
    // An ID3v2 header is ten bytes, and bytes 6 to 9 hold the tag size in four seven-bit groups.
    // For example, 00 00 02 01 gives (2 << 7) | 1 = 257, so the audio starts at 10 + 257 = 267,
    // before the zero padding is skipped.
    if (file.size() >= 10 && file.compare(0, 3, "ID3") == 0) {
        const auto b = [&](size_t i) { return static_cast<size_t>(static_cast<uint8_t>(file[i])); };
        start = 10 + ((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9));
        // Padding belongs to the tag.
        while (start < file.size() && file[start] == '\0') ++start;
    }
    // Without an ID3v1 block, end stays at the file size.
    size_t end = file.size();
    // The ID3v1 block is the last 128 bytes of the file and starts with TAG. Only then is it cut
    // off.
    if (end >= 128 && file.compare(end - 128, 3, "TAG") == 0) end -= 128;
    // A file that is all tag gives an empty string rather than a substring of negative length.
    return start < end ? file.substr(start, end - start) : std::string();
}

// The ID3v1 title as the file holds it (an independent read of the block).
std::string ID3v1Title(const std::string& file) {
    if (file.size() < 128 || file.compare(file.size() - 128, 3, "TAG") != 0) return "<none>";
    // The title is the 30 bytes after TAG, at size - 128 + 3 = size - 125. strnlen then cuts it at
    // the first zero byte, so padding is dropped and a title filling all 30 bytes is kept whole.
    std::string title = file.substr(file.size() - 125, 30);
    title.resize(strnlen(title.c_str(), 30));
    return title;
}

// Answers every file dialog with one file name (or Cancel when empty).
class FileDialogAnswerer {
public:
    // Installs a handler for the lifetime of the object and keeps the one it replaced. The lambda
    // reads FileName each time a dialog is asked. A test may change FileName between script steps,
    // and the next question gets the new name.
    FileDialogAnswerer() {
        FPrevious = SetFileDialogHandler([this](const FileDialogRequest& request) {
            Requests.push_back(request);
            FileDialogAnswer answer;
            // An empty FileName answers as Cancel: Ok is false and the name is empty.
            answer.Ok = !FileName.empty();
            answer.FileName = FileName;
            return answer;
        });
    }
    // Restores the handler that was installed before, so later tests see the dialogs as they were.
    ~FileDialogAnswerer() { SetFileDialogHandler(FPrevious); }
    std::wstring FileName;
    // Every request is recorded in order, letting tests check the suggested name, folder and
    // filter.
    std::vector<FileDialogRequest> Requests;

private:
    FileDialogHandler FPrevious;
};

// One MP3 copy, its reader and the dialog.
class MPEGDialogTest : public ::testing::Test {
protected:
    // Copies the fixture into the temp folder and keeps its bytes for later comparisons. It then
    // hands the form the reader by address. A failed ASSERT here returns from Open only, and the
    // calling test goes on.
    void Open(const std::wstring& fixture) {
        path = dir.CopyFixture(fixture);
        original = ReadFileBytes(path);
        ASSERT_TRUE(mpeg.ReadFromFile(path));
        ASSERT_TRUE(mpeg.Valid());
        form.SetAttributes(path, &mpeg, nullptr, false, 0, 0, false);
    }
    // The script's steps act on the dialog while ShowModal's loop runs. Run returns when the
    // dialog closes, so the same form can be shown again, as later tests do.
    void Run(ModalScript& script) {
        script.Run([&] { form.ShowModal(nullptr); });
    }
    // Reads the file as it is now, after whatever the dialog wrote.
    std::string Bytes() const { return ReadFileBytes(path); }

    TempDir dir;
    std::wstring path;
    // The file's bytes as they were at Open, compared with the bytes after each test to prove
    // nothing or only the tags changed.
    std::string original;
    TMPEGaudio mpeg;
    // The form holds a pointer to mpeg. Members are destroyed in reverse order, so form goes
    // before the reader it points at.
    TMPEGFileInfoForm form;
    // Records every message box and answers with the set answer, IDYES until a test changes it.
    // The count grows over the whole test, loops included.
    MessageBoxRecorder boxes{IDYES};
    FileDialogAnswerer files;
};

// Title1 and Title2 are the expected ID3v1 and ID3v2 title texts, empty for a tag the fixture
// lacks.
struct FillCase {
    const wchar_t* Fixture;
    bool V1, V2;
    const wchar_t* Title1;
    const wchar_t* Title2;
};

// The fixtures hold ID3v1 only, ID3v2 only, both, or neither. The checkboxes and the enabled state
// of each tag's fields and buttons follow which tags exist, and the two save buttons start
// disabled. An edit followed by Cancel must close without a question and leave the bytes
// untouched.
TEST_F(MPEGDialogTest, FillsFromEachTagKindAndCancelNeverAsks) {
    const FillCase cases[] = {
        {L"mp3-vbr-id3v1.mp3", true, false, L"Morning Light", L""},
        {L"mp3-cbr-id3v23.mp3", false, true, L"", L"Morning Light"},
        {L"mp3-id3v23-id3v1.mp3", true, true, L"Morning Light", L"Morning Light"},
        {L"mp3-cbr-notag.mp3", false, false, L"", L""},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Fixture));
        Open(c.Fixture);
        ModalScript script;
        script.Then([&](HWND d) {
            EXPECT_EQ(c.V1, S::Checked(d, IDC_cbID3v1Tag));
            EXPECT_EQ(c.V2, S::Checked(d, IDC_cbID3v2Tag));
            EXPECT_EQ(c.V1, S::Enabled(d, IDC_Tag1_Title));
            EXPECT_EQ(c.V2, S::Enabled(d, IDC_Tag2_Title));
            EXPECT_EQ(c.V1, S::Enabled(d, IDC_btnCopyFrom));
            EXPECT_EQ(c.V2, S::Enabled(d, IDC_btnCopyTo));
            EXPECT_EQ(c.V2, S::Enabled(d, IDC_btnReadFrom));
            EXPECT_EQ(c.V2, S::Enabled(d, IDC_btnLoad));
            EXPECT_FALSE(S::Enabled(d, IDC_btnSaveTo));
            EXPECT_FALSE(S::Enabled(d, IDC_btnSaveToTag));
            EXPECT_EQ(c.Title1, S::Text(d, IDC_Tag1_Title));
            EXPECT_EQ(c.Title2, S::Text(d, IDC_Tag2_Title));
            if (c.V1) {
                EXPECT_EQ(L"2026", S::Text(d, IDC_Tag1_Year));
            }
            if (c.V2) {
                EXPECT_EQ(L"Quenvarel Demo", S::Text(d, IDC_Tag2_Artist));
            }
            // Only the fixed prefixes and words of the information labels are checked, since their
            // numbers depend on the fixture.
            EXPECT_EQ(0u, S::Text(d, IDC_lbFileSize).rfind(L"파일 크기: ", 0));
            EXPECT_NE(std::wstring::npos, S::Text(d, IDC_lbFileSize).find(L" 바이트"));
            EXPECT_EQ(0u, S::Text(d, IDC_lbLength).rfind(L"재생시간: 0분 0", 0));
            EXPECT_EQ(0u, S::Text(d, IDC_lbType).rfind(L"MPEG 버전: ", 0));
            EXPECT_EQ(0u, S::Text(d, IDC_lblChannel).rfind(L"채널: ", 0));
            EXPECT_EQ(0u, S::Text(d, IDC_lblVBR).rfind(L"가변 비트레이트: ", 0));
            S::SetText(d, IDC_Tag1_Title, L"edited but cancelled");
            S::Click(d, IDC_btnCancel);
        });
        Run(script);
        EXPECT_TRUE(form.ClosedByCancelBtn());
        // The count accumulates over the fixtures, so zero here means no pass asked anything.
        EXPECT_EQ(0u, boxes.Count());
        EXPECT_EQ(original, Bytes());
    }
}

// A single Update writes both tags. Afterwards the form reports the new ID3v2 title and the
// unedited artist, the ID3v1 block holds its own new title, and the audio between the tags is byte
// for byte the same.
TEST_F(MPEGDialogTest, SavesBothTagsAndClosesWithoutAsking) {
    Open(L"mp3-id3v23-id3v1.mp3");
    ModalScript script;
    script.Then([](HWND d) {
        S::SetText(d, IDC_Tag1_Title, L"Old Radio");
        S::SetText(d, IDC_Tag1_Year, L"1999");
        S::SetText(d, IDC_Tag2_Title, L"\uC0C8 \uC81C\uBAA9");
        S::SetText(d, IDC_Tag2_Composer, L"Someone");
        S::SetText(d, IDC_Tag2_Genre, L"Jazz");
        S::SetText(d, IDC_Tag2_URL, L"http://example.org/");
        S::Click(d, IDC_btnUpdate);
    });
    Run(script);
    EXPECT_FALSE(form.ClosedByCancelBtn());
    EXPECT_EQ(0u, boxes.Count()) << "a saved dialog does not ask";
    EXPECT_EQ(L"\uC0C8 \uC81C\uBAA9", form.TitleText());
    EXPECT_EQ(L"Quenvarel Demo", form.ArtistText());
    const std::string bytes = Bytes();
    EXPECT_EQ("Old Radio", ID3v1Title(bytes));
    EXPECT_EQ(AudioBytes(original), AudioBytes(bytes));
    const auto dump = MutagenID3Dump(path);
    EXPECT_EQ(1u, Frames(dump, {"\"TIT2\"", "\\uc0c8 \\uc81c\\ubaa9"}).size());
    EXPECT_EQ(1u, Frames(dump, {"\"TCOM\"", "Someone"}).size());
    EXPECT_EQ(1u, Frames(dump, {"\"TCON\"", "Jazz"}).size());
    EXPECT_EQ(1u, Frames(dump, {"\"WXXX\"", "http://example.org/"}).size());
    EXPECT_EQ(1u, Frames(dump, {"\"TPE1\"", "Quenvarel Demo"}).size());
    // The reader took the written values: a second show finds nothing to ask.
    ModalScript again;
    again.Then([](HWND d) {
        EXPECT_EQ(L"Someone", S::Text(d, IDC_Tag2_Composer));
        S::CloseBox(d);
    });
    Run(again);
    EXPECT_EQ(0u, boxes.Count());
}

// On a file with only ID3v1, checking the ID3v2 box enables its fields and Copy To. Copy From
// fills the ID3v2 fields from ID3v1, and Load takes the picture from the answerer's file.
TEST_F(MPEGDialogTest, NewID3v2TagWithAFrontCoverOnAnID3v1File) {
    Open(L"mp3-vbr-id3v1.mp3");
    files.FileName = DataFile(L"cover-32x24.jpg");
    ModalScript script;
    script.Then([](HWND d) {
        EXPECT_FALSE(S::Enabled(d, IDC_btnCopyTo));
        EXPECT_TRUE(S::Enabled(d, IDC_btnCopyFrom));
        S::Click(d, IDC_cbID3v2Tag);
    });
    script.Then([](HWND d) {
        EXPECT_TRUE(S::Enabled(d, IDC_Tag2_Title));
        EXPECT_TRUE(S::Enabled(d, IDC_btnCopyTo));
        S::Click(d, IDC_btnCopyFrom);
    });
    script.Then([](HWND d) {
        EXPECT_EQ(L"Morning Light", S::Text(d, IDC_Tag2_Title));
        S::Click(d, IDC_btnLoad);
    });
    script.Then([](HWND d) {
        EXPECT_EQ(L"32 x 24", S::Text(d, IDC_lblAttribute));
        EXPECT_TRUE(S::Visible(d, IDC_lblAttribute));
        // Unlike the WMA and FLAC dialogs, a picture just loaded can be saved.
        EXPECT_EQ(L"설정/변경", S::Text(d, IDC_btnLoad));
        EXPECT_EQ(L"새로 저장..", S::Text(d, IDC_btnSaveTo));
        EXPECT_TRUE(S::Enabled(d, IDC_btnSaveTo));
        S::Click(d, IDC_btnUpdate);
    });
    Run(script);
    EXPECT_EQ(0u, boxes.Count());
    const std::string bytes = Bytes();
    EXPECT_EQ("Morning Light", ID3v1Title(bytes));
    EXPECT_EQ(AudioBytes(original), AudioBytes(bytes));
    const auto dump = MutagenID3Dump(path);
    EXPECT_EQ(1u, Frames(dump, {"\"TIT2\"", "Morning Light"}).size());
    // Type 3 is the front cover in ID3v2's picture types. A new tag gives the frame an empty
    // description and a 229-byte picture.
    EXPECT_EQ(1u, Frames(dump, {"\"APIC\"", "\"desc\": \"\"", "\"size\": 229", "\"type\": 3",
                                "\"mime\": \"image/jpeg\""}).size());
}

TEST_F(MPEGDialogTest, RemovingTheID3v1TagAsksFirst) {
    Open(L"mp3-vbr-id3v1.mp3");
    // IDCANCEL refuses the removal warning, so Update keeps the tag and the dialog stays open with
    // its change unsaved.
    boxes.SetAnswer(IDCANCEL);
    ModalScript script;
    script.Then([](HWND d) { S::Click(d, IDC_cbID3v1Tag); });
    script.Then([](HWND d) { S::Click(d, IDC_btnUpdate); });
    // Cancel keeps the tag; the close that follows asks (No keeps it open).
    script.Then([&](HWND d) {
        ASSERT_EQ(2u, boxes.Count());
        EXPECT_EQ(L"ID3v1 태그정보를 모두 잃게 됩니다.\n\n        진행하시겠습니까 ?", boxes.Calls()[0].Text);
        EXPECT_EQ(UINT(MB_OKCANCEL | MB_ICONWARNING), boxes.Calls()[0].Type);
        EXPECT_EQ(original, Bytes());
        // With IDOK the next Update accepts the warning and writes. The file becomes the starting
        // bytes without their last 128, the ID3v1 block.
        boxes.SetAnswer(IDOK);
        S::Click(d, IDC_btnUpdate);
    });
    Run(script);
    const std::string bytes = Bytes();
    EXPECT_EQ("<none>", ID3v1Title(bytes));
    EXPECT_EQ(original.substr(0, original.size() - 128), bytes);
}

TEST_F(MPEGDialogTest, AFailedID3v1SaveSaysSoAndKeepsTheDialogOpen) {
    Open(L"mp3-vbr-id3v1.mp3");
    // Opening with FILE_SHARE_READ only means no other handle may write the file while lock lives,
    // so the dialog's write fails.
    UniqueFileHandle lock(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(lock);
    // IDNO answers the close question that follows the failed save, so the dialog stays open.
    boxes.SetAnswer(IDNO);
    ModalScript script;
    script.Then([](HWND d) {
        S::SetText(d, IDC_Tag1_Title, L"Evening");
        S::Click(d, IDC_btnUpdate);
    });
    script.Then([&](HWND d) {
        ASSERT_EQ(2u, boxes.Count());
        EXPECT_EQ(L"화일이 열려있어 ID3v1 태그를 기록할 수 없습니다.", boxes.Calls()[0].Text);
        EXPECT_EQ(L"저장하지 않은 변경사항이 있습니다.\n\n그대로 종료하시겠습니까 ?", boxes.Calls()[1].Text);
        EXPECT_EQ(original, Bytes());
        // Releasing the lock lets the next Update write. The count staying at two proves that this
        // save asks nothing.
        lock.reset();
        S::Click(d, IDC_btnUpdate);
    });
    Run(script);
    EXPECT_EQ(2u, boxes.Count());
    EXPECT_EQ("Evening", ID3v1Title(Bytes()));
}

// Unchecking ID3v2 disables every ID3v2 control. Update then warns once, and with IDOK the file no
// longer starts with an ID3v2 header, while the ID3v1 title and the audio are kept.
TEST_F(MPEGDialogTest, RemovingTheID3v2TagAsksFirst) {
    Open(L"mp3-id3v23-id3v1.mp3");
    boxes.SetAnswer(IDOK);
    ModalScript script;
    script.Then([](HWND d) { S::Click(d, IDC_cbID3v2Tag); });
    script.Then([](HWND d) {
        EXPECT_FALSE(S::Enabled(d, IDC_Tag2_Title));
        EXPECT_FALSE(S::Enabled(d, IDC_btnReadFrom));
        EXPECT_FALSE(S::Enabled(d, IDC_btnLoad));
        EXPECT_FALSE(S::Enabled(d, IDC_btnCopyTo));
        S::Click(d, IDC_btnUpdate);
    });
    Run(script);
    ASSERT_EQ(1u, boxes.Count());
    EXPECT_EQ(L"ID3v2 태그정보를 모두 잃게 됩니다.\n\n        진행하시겠습니까 ?", boxes.Calls()[0].Text);
    const std::string bytes = Bytes();
    EXPECT_NE(0, bytes.compare(0, 3, "ID3"));
    EXPECT_EQ("Morning Light", ID3v1Title(bytes));
    EXPECT_EQ(AudioBytes(original), AudioBytes(bytes));
}

// Undo puts both tags' fields back to the values read. The close box asks only while a field
// differs from those values. IDNO keeps the dialog and the edit, and once the title is set back
// the second close passes without a box.
TEST_F(MPEGDialogTest, UndoAndTheCloseBoxQuestion) {
    Open(L"mp3-id3v23-id3v1.mp3");
    boxes.SetAnswer(IDNO);
    ModalScript script;
    script.Then([](HWND d) {
        S::SetText(d, IDC_Tag2_Title, L"Changed");
        S::SetText(d, IDC_Tag1_Artist, L"Changed too");
        S::Click(d, IDC_btnUndo);
    });
    script.Then([&](HWND d) {
        EXPECT_EQ(L"Morning Light", S::Text(d, IDC_Tag2_Title));
        EXPECT_EQ(L"Quenvarel Demo", S::Text(d, IDC_Tag1_Artist));
        S::SetText(d, IDC_Tag1_Title, L"Edited");
        S::CloseBox(d);
    });
    script.Then([&](HWND d) {
        // No: the dialog stays with the edit as it was.
        ASSERT_EQ(1u, boxes.Count());
        EXPECT_EQ(L"저장하지 않은 변경사항이 있습니다.\n\n그대로 종료하시겠습니까 ?", boxes.Calls()[0].Text);
        EXPECT_EQ(L"확인", boxes.Calls()[0].Caption);
        EXPECT_EQ(UINT(MB_YESNO | MB_ICONQUESTION), boxes.Calls()[0].Type);
        EXPECT_EQ(L"Edited", S::Text(d, IDC_Tag1_Title));
        S::SetText(d, IDC_Tag1_Title, L"Morning Light");
        S::CloseBox(d);  // nothing differs now: no question
    });
    Run(script);
    EXPECT_EQ(1u, boxes.Count());
    EXPECT_FALSE(form.ClosedByCancelBtn());
    // Nothing was saved, so the file keeps its starting bytes.
    EXPECT_EQ(original, Bytes());
}

// The fixture carries a 16 x 16 cover. Save To writes its bytes unchanged to the chosen file, and
// Load then replaces it. Update leaves one picture frame, keeps its description, and leaves both
// SYLT frames alone.
TEST_F(MPEGDialogTest, CoverSavedToAFileReplacedAndDeleted) {
    Open(L"mutagen-lyrics-v23.mp3");
    const std::wstring saved = dir.File(L"saved.jpg");
    ModalScript script;
    script.Then([&](HWND d) {
        EXPECT_EQ(L"16 x 16", S::Text(d, IDC_lblAttribute));
        EXPECT_TRUE(S::Enabled(d, IDC_btnSaveTo));
        files.FileName = saved;
        S::Click(d, IDC_btnSaveTo);
    });
    script.Then([&](HWND d) {
        EXPECT_EQ(ReadFileBytes(DataFile(L"cover-16x16.jpg")), ReadFileBytes(saved));
        files.FileName = DataFile(L"cover-32x24.jpg");
        S::Click(d, IDC_btnLoad);
    });
    script.Then([&](HWND d) { S::Click(d, IDC_btnUpdate); });
    Run(script);
    EXPECT_EQ(0u, boxes.Count());
    auto dump = MutagenID3Dump(path);
    ASSERT_EQ(1u, Frames(dump, {"\"APIC\""}).size());
    EXPECT_EQ(1u, Frames(dump, {"\"APIC\"", "\"desc\": \"front\"", "\"size\": 229", "\"type\": 3"}).size());
    EXPECT_EQ(2u, Frames(dump, {"\"SYLT\""}).size());

    // The reader is read again from the written file before the second show of the same form.
    mpeg.ReadFromFile(path);
    ModalScript remove;
    remove.Then([](HWND d) {
        EXPECT_EQ(L"32 x 24", S::Text(d, IDC_lblAttribute));
        // Delete hides the size label and disables Save To. The update then leaves no picture
        // frame while the title and the audio stay.
        S::Click(d, IDC_btnDelete);
    });
    remove.Then([](HWND d) {
        EXPECT_FALSE(S::Visible(d, IDC_lblAttribute));
        EXPECT_FALSE(S::Enabled(d, IDC_btnSaveTo));
        S::Click(d, IDC_btnUpdate);
    });
    Run(remove);
    dump = MutagenID3Dump(path);
    EXPECT_TRUE(Frames(dump, {"\"APIC\""}).empty());
    EXPECT_EQ(1u, Frames(dump, {"\"TIT2\"", "Morning Light"}).size());
    EXPECT_EQ(AudioBytes(original), AudioBytes(Bytes()));
}

// The back cover comes first with the same description: only the front
// cover shown may change.
TEST_F(MPEGDialogTest, OnlyTheShownCoverChanges) {
    // Each pass calls Open again on the same fixture. The back cover (type 4, 227 bytes,
    // description "cover") must survive both a replace and a delete of the front cover.
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replace" : "delete");
        Open(L"mp3-back-front-covers.mp3");
        files.FileName = DataFile(L"cover-32x24.jpg");
        ModalScript script;
        script.Then([&](HWND d) {
            EXPECT_EQ(L"16 x 16", S::Text(d, IDC_lblAttribute));
            S::Click(d, replace ? IDC_btnLoad : IDC_btnDelete);
        });
        script.Then([](HWND d) { S::Click(d, IDC_btnUpdate); });
        Run(script);
        EXPECT_EQ(0u, boxes.Count());
        const auto dump = MutagenID3Dump(path);
        EXPECT_EQ(1u, Frames(dump, {"\"APIC\"", "\"type\": 4", "\"size\": 227", "\"desc\": \"cover\""}).size());
        // A replace keeps two picture frames, a delete one.
        EXPECT_EQ(replace ? 2u : 1u, Frames(dump, {"\"APIC\""}).size());
        if (replace) {
            EXPECT_EQ(1u, Frames(dump, {"\"APIC\"", "\"type\": 3", "\"size\": 229", "cover"}).size());
        }
        EXPECT_EQ(AudioBytes(original), AudioBytes(Bytes()));
    }
}

// Load works while the file is locked. The failed Update says so, and the close question answered
// No keeps the dialog with the loaded picture. The next Update writes that picture once the lock
// is released.
TEST_F(MPEGDialogTest, AFailedWriteKeepsTheLoadedPictureAndSaysSo) {
    Open(L"mutagen-lyrics-v23.mp3");
    files.FileName = DataFile(L"cover-32x24.jpg");
    // Another program reads the file and lets nobody write it.
    UniqueFileHandle lock(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(lock);
    boxes.SetAnswer(IDNO);
    ModalScript script;
    script.Then([](HWND d) { S::Click(d, IDC_btnLoad); });
    script.Then([](HWND d) { S::Click(d, IDC_btnUpdate); });
    script.Then([&](HWND d) {
        ASSERT_EQ(2u, boxes.Count());
        EXPECT_EQ(L"화일이 열려있어 ID3v2 태그를 변경할 수 없습니다.", boxes.Calls()[0].Text);
        EXPECT_EQ(L"저장하지 않은 변경사항이 있습니다.\n\n그대로 종료하시겠습니까 ?", boxes.Calls()[1].Text);
        EXPECT_EQ(L"32 x 24", S::Text(d, IDC_lblAttribute));
        lock.reset();
        S::Click(d, IDC_btnUpdate);  // again, now that the file is free
    });
    Run(script);
    EXPECT_EQ(2u, boxes.Count());
    EXPECT_EQ(1u, Frames(MutagenID3Dump(path), {"\"APIC\"", "\"size\": 229", "\"type\": 3"}).size());
}

// A writable song in a folder of mode 555: removing its ID3v2 tag builds
// the file anew beside it, and the folder refuses. The message names the
// folder and why, not a file held open.
TEST_F(MPEGDialogTest, AWriteTheFolderRefusesNamesTheFolder) {
    QV_NEEDS_PERMISSIONS();
    Open(L"mutagen-lyrics-v23.mp3");
    // readOnly holds mode 555 on the temp folder for its lifetime, and IDOK accepts the removal
    // warning.
    const qvtest::HostMode readOnly(dir.Path(), "555");
    boxes.SetAnswer(IDOK);
    ModalScript script;
    script.Then([](HWND d) {
        S::Click(d, IDC_cbID3v2Tag);
        S::Click(d, IDC_btnUpdate);
    });
    script.Then([](HWND d) { S::Click(d, IDC_btnCancel); });
    Run(script);
    // Three boxes are shown: the removal warning, the failure naming the song and its folder, and
    // a third not checked here. Only the message's prefix is compared, so its tail may vary.
    ASSERT_EQ(3u, boxes.Count());
    EXPECT_EQ(L"ID3v2 태그정보를 모두 잃게 됩니다.\n\n        진행하시겠습니까 ?", boxes.Calls()[0].Text);
    EXPECT_TRUE(boxes.Calls()[1].Text.starts_with(L"ID3v2 태그를 삭제할 수 없습니다.\n  -> " + path +
                                                  L"\n\n이 파일이 있는 폴더에 쓸 수 없습니다.\n  -> " + dir.Path() +
                                                  L"\n폴더에 쓸 권한이 없거나, 폴더가 읽기 전용 디스크"))
        << WideToUtf8(boxes.Calls()[1].Text);
    EXPECT_EQ(original, Bytes());
}

// The fixture has ten SYLT frames, but the selector lists eight, with the first selected. Each
// entry shows its number, language and description. The display gives each timed entry its own
// line and a line of one space for each line feed in the text. The millisecond digit tells the
// frames apart.
TEST_F(MPEGDialogTest, TenSyltFramesListEight) {
    Open(L"mp3-ten-sylt.mp3");
    ModalScript script;
    script.Then([](HWND d) {
        EXPECT_TRUE(S::Enabled(d, IDC_cbLyricsSel));
        EXPECT_EQ(8, S::Count(d, IDC_cbLyricsSel));
        EXPECT_EQ(0, S::Selected(d, IDC_cbLyricsSel));
        EXPECT_EQ(L"1) 언어 : kor,  서술 : (없음)", S::Item(d, IDC_cbLyricsSel, 0));
        EXPECT_EQ(L"8) 언어 : eng,  서술 : lyric 7", S::Item(d, IDC_cbLyricsSel, 7));
        EXPECT_EQ(L"[00:01:000] line 0 a\r\n \r\n[00:02:000] line 0 b", S::Text(d, IDC_LyricsDisplay));
        S::Select(d, IDC_cbLyricsSel, 3);
    });
    script.Then([](HWND d) {
        EXPECT_EQ(L"[00:01:003] line 3 a\r\n \r\n[00:02:003] line 3 b", S::Text(d, IDC_LyricsDisplay));
        // Nothing imported: writing has nothing to write.
        EXPECT_FALSE(S::Enabled(d, IDC_btnSaveToTag));
        S::Click(d, IDC_btnCancel);
    });
    Run(script);
}

// An .lrc file in UTF-8 with LF line ends.
std::wstring WriteLrc(const TempDir& dir) {
    // The file starts with a UTF-8 byte order mark and has a [ti:] line before three timed lines,
    // all ended by LF. The write's result is not checked here.
    const std::wstring lrc = dir.File(L"import.lrc");
    WriteFileBytes(lrc, "\xEF\xBB\xBF[ti:Import]\n[00:01.50]\xEC\xB2\xAB \xEC\xA4\x84\n[00:03.25]second\n[00:05.00]third\n");
    return lrc;
}

// Read From suggests the song's name with .lrc, in the song's folder. The display shows the file
// with CRLF line ends and no frame selected. Save To Tag opens the options with Add chosen, and
// after Close the confirmation, answered IDYES, writes a third frame. That frame is listed and
// selected third, and the save button turns off.
TEST_F(MPEGDialogTest, ImportsAnLrcFileAsANewFrame) {
    Open(L"mutagen-lyrics-v23.mp3");
    files.FileName = WriteLrc(dir);
    ModalScript script;
    script.Then([](HWND d) { S::Click(d, IDC_btnReadFrom); });
    script.Then([&](HWND d) {
        ASSERT_EQ(1u, files.Requests.size());
        EXPECT_EQ(L"mutagen-lyrics-v23.lrc", files.Requests[0].FileName);
        EXPECT_EQ(dir.Path(), files.Requests[0].InitialDir);
        EXPECT_EQ(L"가사 화일 (*.lrc)|*.lrc;", files.Requests[0].Filter);
        EXPECT_EQ(L"[ti:Import]\r\n[00:01.50]\uCCAB \uC904\r\n[00:03.25]second\r\n[00:05.00]third",
                  S::Text(d, IDC_LyricsDisplay));
        EXPECT_EQ(-1, S::Selected(d, IDC_cbLyricsSel));
        S::Click(d, IDC_btnSaveToTag);
    });
    // The save options.
    script.Then([](HWND d) {
        EXPECT_TRUE(S::Checked(d, IDC_rbAddLyrics));
        EXPECT_EQ(L"by Calvossa", S::Text(d, IDC_edDescription));
        S::SetText(d, IDC_edDescription, L"by me");
        S::Select(d, IDC_cbLanguageSel, 0);
        S::Click(d, IDC_btnClose);
    });
    script.Then([&](HWND d) {
        ASSERT_EQ(1u, boxes.Count());
        EXPECT_EQ(L"태그에 동기가사를 기록 후 취소나 복구할 수 없습니다\n\n진행하시겠습니까 ?", boxes.Calls()[0].Text);
        EXPECT_EQ(3, S::Count(d, IDC_cbLyricsSel));
        EXPECT_EQ(2, S::Selected(d, IDC_cbLyricsSel));
        EXPECT_EQ(L"3) 언어 : kor,  서술 : by me", S::Item(d, IDC_cbLyricsSel, 2));
        EXPECT_FALSE(S::Enabled(d, IDC_btnSaveToTag));
        S::Click(d, IDC_btnCancel);
    });
    Run(script);
    const auto dump = MutagenID3Dump(path);
    const auto added = Frames(dump, {"\"SYLT\"", "\"lang\": \"kor\"", "\"desc\": \"by me\""});
    ASSERT_EQ(1u, added.size());
    // Times come from the tags: 00:01.50 is 1500 ms and 00:03.25 is 3250 ms. The [ti:] line gives
    // no entry, and every entry after the first begins with a line feed.
    EXPECT_NE(std::string::npos,
              added[0].find("\"text\": [[\"\\uccab \\uc904\", 1500], [\"\\nsecond\", 3250], [\"\\nthird\", 5000]]"))
        << added[0];
    // Format 2 marks the SYLT timestamps as milliseconds.
    EXPECT_NE(std::string::npos, added[0].find("\"format\": 2"));
    EXPECT_EQ(3u, Frames(dump, {"\"SYLT\""}).size());
    EXPECT_EQ(dump.back(), added[0]) << "the new frame ends the tag";
    EXPECT_EQ(AudioBytes(original), AudioBytes(Bytes()));
}

// Replacing frame i removes exactly that frame, with or without the GOM
// option (which empties the new frame's description).
TEST_F(MPEGDialogTest, ReplacesTheChosenFrame) {
    // Both passes replace the first frame in the options list. The GOM checkbox is clicked only
    // when its state differs from the one wanted. Without GOM the new frame keeps the description
    // "latin". With GOM the description is empty and the entries carry no leading line feed.
    for (bool gom : {false, true}) {
        SCOPED_TRACE(gom ? "GOM" : "plain");
        Open(L"mutagen-lyrics-v23.mp3");
        files.FileName = WriteLrc(dir);
        const auto before = MutagenID3Dump(path);
        ModalScript script;
        script.Then([](HWND d) { S::Click(d, IDC_btnReadFrom); });
        script.Then([](HWND d) { S::Click(d, IDC_btnSaveToTag); });
        script.Then([&](HWND d) {
            S::Click(d, IDC_rbChangeLyrics);
            S::Select(d, IDC_cbLyricsSelOpt, 0);  // eng "latin", the first SYLT frame
            if (S::Checked(d, IDC_cbForGomAudio) != gom) S::Click(d, IDC_cbForGomAudio);
        });
        script.Then([](HWND d) { S::Click(d, IDC_btnClose); });
        script.Then([&](HWND d) {
            EXPECT_EQ(2, S::Count(d, IDC_cbLyricsSel));
            EXPECT_EQ(gom ? L"2) 언어 : eng,  서술 : (없음)" : L"2) 언어 : eng,  서술 : latin",
                      S::Item(d, IDC_cbLyricsSel, 1));
            S::Click(d, IDC_btnCancel);
        });
        Run(script);
        const auto dump = MutagenID3Dump(path);
        EXPECT_TRUE(Frames(dump, {"\"SYLT\"", "\"desc\": \"latin\"", "One"}).empty()) << "the chosen frame is gone";
        // The other frame is unchanged.
        EXPECT_EQ(Frames(before, {"\"SYLT\"", "\"lang\": \"kor\""}), Frames(dump, {"\"SYLT\"", "\"lang\": \"kor\""}));
        const auto added = Frames(dump, {"\"SYLT\"", "\"lang\": \"eng\"", gom ? "\"desc\": \"\"" : "\"desc\": \"latin\""});
        ASSERT_EQ(1u, added.size());
        // GOM: no line feeds between the entries.
        EXPECT_NE(std::string::npos, added[0].find(gom ? "[\"second\", 3250]" : "[\"\\nsecond\", 3250]")) << added[0];
        EXPECT_EQ(AudioBytes(original), AudioBytes(Bytes()));
    }
}

// Two frames with the same language and description: replacing the second
// takes that one by its place, and its twin stays as it was.
TEST_F(MPEGDialogTest, ReplacesTheChosenOneOfTwoTwinFrames) {
    // Choosing the second entry in the options list replaces that frame by its place. The selector
    // still lists two entries, shows the new frame, and the first entry still shows its old text.
    Open(L"mp3-sylt-twins.mp3");
    files.FileName = WriteLrc(dir);
    ModalScript script;
    script.Then([](HWND d) { S::Click(d, IDC_btnReadFrom); });
    script.Then([](HWND d) { S::Click(d, IDC_btnSaveToTag); });
    script.Then([](HWND d) {
        S::Click(d, IDC_rbChangeLyrics);
        S::Select(d, IDC_cbLyricsSelOpt, 1);
    });
    script.Then([](HWND d) { S::Click(d, IDC_btnClose); });
    script.Then([](HWND d) {
        ASSERT_EQ(2, S::Count(d, IDC_cbLyricsSel));
        EXPECT_EQ(L"1) 언어 : eng,  서술 : twin", S::Item(d, IDC_cbLyricsSel, 0));
        EXPECT_EQ(L"2) 언어 : eng,  서술 : twin", S::Item(d, IDC_cbLyricsSel, 1));
        EXPECT_NE(std::wstring::npos, S::Text(d, IDC_LyricsDisplay).find(L"second\r\n")) << "the new frame is shown";
        S::Select(d, IDC_cbLyricsSel, 0);
    });
    script.Then([](HWND d) {
        EXPECT_EQ(0u, S::Text(d, IDC_LyricsDisplay).rfind(L"[00:01:000] first a", 0)) << "the twin as it was";
        S::Click(d, IDC_btnCancel);
    });
    Run(script);
    // mutagen keeps one frame per language and description, so the bytes
    // speak for themselves.
    const std::string bytes = Bytes();
    EXPECT_NE(std::string::npos, bytes.find("first a")) << "the twin is kept";
    EXPECT_EQ(std::string::npos, bytes.find("second a")) << "the chosen frame is gone";
    EXPECT_EQ(AudioBytes(original), AudioBytes(bytes));
}

// Each Erase asks first (IDYES by default) and removes the selected frame. The first click removes
// the "latin" frame and shows the other, and the second empties the selector. The third click
// finds nothing and says so without asking. Pictures and unsynchronised lyrics stay.
TEST_F(MPEGDialogTest, ErasesTheChosenFrame) {
    Open(L"mutagen-lyrics-v23.mp3");
    ModalScript script;
    script.Then([](HWND d) { S::Click(d, IDC_btnErase); });
    script.Then([&](HWND d) {
        ASSERT_EQ(1u, boxes.Count());
        EXPECT_EQ(L"동기가사 삭제는 실행 후 취소나 복구할 수 없습니다\n\n삭제하시겠습니까 ?", boxes.Calls()[0].Text);
        // The first frame ("latin") is gone; the Korean one is shown.
        EXPECT_EQ(1, S::Count(d, IDC_cbLyricsSel));
        EXPECT_EQ(L"1) 언어 : kor,  서술 : \uAC00\uC0AC", S::Item(d, IDC_cbLyricsSel, 0));
        EXPECT_EQ(L"[00:01:000] Hello\r\n[00:01:500]  there\r\n \r\n[00:02:500] \uC138\uACC4\r\n \r\n[01:05:030] End",
                  S::Text(d, IDC_LyricsDisplay));
        S::Click(d, IDC_btnErase);
    });
    script.Then([&](HWND d) {
        EXPECT_FALSE(S::Enabled(d, IDC_cbLyricsSel));
        EXPECT_EQ(L"", S::Text(d, IDC_LyricsDisplay));
        S::Click(d, IDC_btnErase);  // nothing left to erase
    });
    script.Then([&](HWND d) {
        ASSERT_EQ(3u, boxes.Count());
        EXPECT_EQ(L"동기가사가 없거나 삭제할 동기가사를 지정하지 않았습니다.", boxes.Calls()[2].Text);
        S::Click(d, IDC_btnCancel);
    });
    Run(script);
    const auto dump = MutagenID3Dump(path);
    EXPECT_TRUE(Frames(dump, {"\"SYLT\""}).empty());
    EXPECT_EQ(1u, Frames(dump, {"\"APIC\""}).size());
    EXPECT_EQ(1u, Frames(dump, {"\"USLT\""}).size());
    EXPECT_EQ(AudioBytes(original), AudioBytes(Bytes()));
}

// The lock is taken before the import. Save To Tag then reports the locked file as its only box,
// asks for no confirmation, and keeps both frames listed.
TEST_F(MPEGDialogTest, LyricsWriteToALockedFileSaysSoAndChangesNothing) {
    Open(L"mutagen-lyrics-v23.mp3");
    files.FileName = WriteLrc(dir);
    UniqueFileHandle lock(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(lock);
    ModalScript script;
    script.Then([](HWND d) {
        S::Click(d, IDC_btnReadFrom);
    });
    script.Then([](HWND d) { S::Click(d, IDC_btnSaveToTag); });
    script.Then([&](HWND d) {
        // Known before the question that confirms the write: nothing asked.
        ASSERT_EQ(1u, boxes.Count());
        EXPECT_EQ(L"화일이 열려있어 ID3v2 태그를 변경할 수 없습니다.", boxes.Calls()[0].Text);
        EXPECT_EQ(2, S::Count(d, IDC_cbLyricsSel));
        S::Click(d, IDC_btnCancel);
    });
    Run(script);
    EXPECT_EQ(original, Bytes());
}

// A read-only song (mode 444) is open nowhere: its saves say it is
// read-only, naming it, and nothing is asked first.
TEST_F(MPEGDialogTest, SavesIntoAReadOnlySongSayWhyBeforeAnyQuestion) {
    QV_NEEDS_PERMISSIONS();
    Open(L"mutagen-lyrics-v23.mp3");
    files.FileName = WriteLrc(dir);
    // readOnly holds mode 444 on the song. The lyrics save and Update both report the same text
    // naming the path, each before any confirmation, and the close question answered No keeps the
    // dialog.
    const qvtest::HostMode readOnly(path, "444");
    const std::wstring why = L"\n  -> " + path + L"\n\n읽기 전용 파일입니다. 파일의 읽기 전용 속성(쓰기 권한)을 푼 뒤 다시 하십시오.";
    boxes.SetAnswer(IDNO);
    ModalScript script;
    script.Then([](HWND d) { S::Click(d, IDC_btnReadFrom); });
    script.Then([](HWND d) { S::Click(d, IDC_btnSaveToTag); });
    script.Then([&](HWND d) {
        ASSERT_EQ(1u, boxes.Count());
        EXPECT_EQ(L"ID3v2 태그를 변경할 수 없습니다." + why, boxes.Calls()[0].Text);
        S::SetText(d, IDC_Tag2_Title, L"Evening");
        S::Click(d, IDC_btnUpdate);
    });
    script.Then([&](HWND d) {
        ASSERT_EQ(3u, boxes.Count());
        EXPECT_EQ(L"ID3v2 태그를 변경할 수 없습니다." + why, boxes.Calls()[1].Text);
        EXPECT_EQ(L"저장하지 않은 변경사항이 있습니다.\n\n그대로 종료하시겠습니까 ?", boxes.Calls()[2].Text);
        S::Click(d, IDC_btnCancel);
    });
    Run(script);
    EXPECT_EQ(original, Bytes());
}

TEST_F(MPEGDialogTest, WritingWithoutAnImportAndAnInvalidImport) {
    Open(L"mutagen-lyrics-v23.mp3");
    const std::wstring bad = dir.File(L"bad.lrc");
    WriteFileBytes(bad, "just some words\nwithout any time tags\n");
    files.FileName = bad;
    ModalScript script;
    // A disabled button ignores clicks, so the command is posted straight to the button's parent
    // as a click. The handler answers that nothing was read.
    script.Then([](HWND d) {
        // The button is disabled; its handler still refuses when reached.
        ::PostMessageW(::GetParent(S::Control(d, IDC_btnSaveToTag)), WM_COMMAND,
                       MAKEWPARAM(IDC_btnSaveToTag, BN_CLICKED), 0);
    });
    // The file has no time tags. It is still shown in the display with CRLF, but it is refused as
    // lyrics, and Save To Tag stays disabled.
    script.Then([](HWND d) { S::Click(d, IDC_btnReadFrom); });
    script.Then([&](HWND d) {
        ASSERT_EQ(2u, boxes.Count());
        EXPECT_EQ(L"기록할 동기가사를 읽어오지 않았습니다", boxes.Calls()[0].Text);
        EXPECT_EQ(L"유효한 가사화일이 아닙니다.", boxes.Calls()[1].Text);
        EXPECT_EQ(L"확인", boxes.Calls()[1].Caption);
        EXPECT_EQ(L"just some words\r\nwithout any time tags", S::Text(d, IDC_LyricsDisplay));
        EXPECT_FALSE(S::Enabled(d, IDC_btnSaveToTag));
        S::Click(d, IDC_btnCancel);
    });
    Run(script);
    EXPECT_EQ(original, Bytes());
}

// Each well-formed [mm:ss:mmm] tag starts a line holding the tag, a space and the text up to the
// next tag. A line feed in the text becomes a separate line of one space. A bracket group whose
// fields are not numbers stays in the text, and text with no well-formed tag gives no lines.
TEST(MPEGDialogLyrics, SyncTextLines) {
    const struct {
        const wchar_t* Raw;
        std::vector<std::wstring> Lines;
    } cases[] = {
        {L"[00:01:000]Hello[00:01:500] there\n[00:02:500]End",
         {L"[00:01:000] Hello", L"[00:01:500]  there", L" ", L"[00:02:500] End"}},
        // A tag at the very end of the text.
        {L"[00:01:000]a[00:02:000]", {L"[00:01:000] a", L"[00:02:000] "}},
        {L"[00:01:000]", {L"[00:01:000] "}},
        // Punctuation with fields that are no numbers is skipped whole.
        {L"[00:01:000]a[xx:yy:zzz]b", {L"[00:01:000] a[xx:yy:zzz]b"}},
        {L"no tags at all", {}},
        {L"[00:01:00", {}},
        {L"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Lines, TMPEGFileInfoForm::SyncTextLines(c.Raw)) << WideToUtf8(c.Raw);
}

} // namespace
