#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/FileDialogs.h"
#include "base/TextConv.h"
#include "tag_dialogs/FLACInfoBox_Han.h"
#include "tag_dialogs/FLACInfoBox_HanRes.h"
#include "tag_dialogs/InfoDialogCommonRes.h"
#include "tag_dialogs/TAGEdit_HanRes.h"
#include "tests/app/DialogDriver.h"
#include "tests/support/FailingStream.h"
#include "tests/support/TestSupport.h"

using namespace qv;

using qvtest::HostOutput;
using qvtest::HostQuoted;

namespace {

constexpr wchar_t Caption[] = L"FLAC 파일 정보 & 태그편집";

HWND Find(HWND dialog, int id) { return qvtest::FindControl(dialog, id); }

void SetTextOf(HWND dialog, int id, const std::wstring& text) { ::SetWindowTextW(Find(dialog, id), text.c_str()); }
void Click(HWND dialog, int id) { qvtest::ClickControl(dialog, id); }

// Selects the list item with that text.
void SelectItem(HWND dialog, const std::wstring& text) {
    HWND list = Find(dialog, IDC_lbExtraTags);
    const LRESULT index = ::SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(text.c_str()));
    ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// The next name-and-value dialog gets this name and value and OK.
void AnswerTagEdit(const std::wstring& name, const std::wstring& value) {
    qvtest::DialogDriver::Arm(L"태그 편집", [name, value](HWND d) {
        if (::IsWindowEnabled(::GetDlgItem(d, IDC_TAGName)) && !(::GetWindowLongW(::GetDlgItem(d, IDC_TAGName), GWL_STYLE) & ES_READONLY))
            ::SetWindowTextW(::GetDlgItem(d, IDC_TAGName), name.c_str());
        ::SetWindowTextW(::GetDlgItem(d, IDC_TAGValue), value.c_str());
        qvtest::ClickButton(d, IDOK);
    });
}

INT_PTR RunForm(TFLACInfoForm_Han& form, std::function<void(HWND)> action) {
    qvtest::DialogDriver::Arm(Caption, std::move(action));
    const INT_PTR result = form.ShowModal(nullptr);
    EXPECT_EQ(qvtest::DialogDriver::PendingCount(), 0u);
    qvtest::DialogDriver::Clear();
    return result;
}

class PictureDialogs {
public:
    explicit PictureDialogs(std::wstring file) {
        FPrevious = SetFileDialogHandler([file](const FileDialogRequest&) { return FileDialogAnswer{true, file, 1}; });
    }
    ~PictureDialogs() { SetFileDialogHandler(FPrevious); }

private:
    FileDialogHandler FPrevious;
};

} // namespace

// Standard fields and extra comments edited and confirmed are what metaflac
// reads; the rules of the extra comments hold as one table of attempts; the
// file stays a sound FLAC file.
TEST(FLACInfoForm, EditsCommentsAndExtraComments) {
    qvtest::MessageBoxRecorder boxes;
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"flac-comments.flac");
    TFLACfile flac;
    ASSERT_TRUE(flac.ReadFromFile(file));
    TFLACInfoForm_Han form;
    form.SetAttributes(file, &flac);

    struct Attempt {
        std::wstring name, value;
        size_t boxes;  // message boxes after the attempt
    } attempts[] = {
        {L"title", L"x", 1},       // a standard name, in any case
        {L"Genre", L"x", 2},
        {L"COMMENT", L"x", 3},
        {L"MOOD", L"x", 4},        // listed already
        {L"energy", L" high ", 4}, // added as ENERGY=high
    };
    std::vector<size_t> counts;
    RunForm(form, [&](HWND d) {
        SetTextOf(d, IDC_Flac_edTitle, L"새 제목");
        SetTextOf(d, IDC_Flac_edArtist, L"가수");
        SetTextOf(d, IDC_edTrack, L"3/12");
        for (const Attempt& a : attempts) {
            AnswerTagEdit(a.name, a.value);
            Click(d, IDC_btnAdd);
            counts.push_back(boxes.Count());
        }
        SelectItem(d, L"mood=happy");
        Click(d, IDC_btnDeleteTag);
        SelectItem(d, L"MOOD=calm");
        AnswerTagEdit(L"", L"quiet");
        Click(d, IDC_btnModify);
        Click(d, IDC_Flac_btnSaveTag);
    });
    for (size_t i = 0; i < std::size(attempts); ++i) EXPECT_EQ(counts[i], attempts[i].boxes) << i;
    EXPECT_EQ(boxes.Calls()[0].Text, L"동작이 취소되었습니다(기본 태그에서 정의된 태그 이름)");
    EXPECT_EQ(boxes.Calls()[3].Text, L"동작이 취소되었습니다(이미 정의된 확장 태그 이름).");
    EXPECT_FALSE(form.ClosedByCancelBtn());
    EXPECT_EQ(form.TitleText(), L"새 제목");

    const std::string tags = HostOutput("metaflac --export-tags-to=- " + HostQuoted(file));
    for (const char* line : {"TITLE=새 제목\n", "ARTIST=가수\n", "TRACKNUMBER=3/12\n", "ALBUM=앨범\n",
                             "MOOD=quiet\n", "ENERGY=high\n"})
        EXPECT_NE(tags.find(line), std::string::npos) << line << " in\n" << tags;
    EXPECT_EQ(tags.find("mood=happy"), std::string::npos) << tags;
    HostOutput("flac -t -s " + HostQuoted(file));

    // Nothing selected: the modify and delete buttons say so.
    ASSERT_TRUE(flac.ReadFromFile(file));
    const size_t before = boxes.Count();
    RunForm(form, [&](HWND d) {
        Click(d, IDC_btnModify);
        Click(d, IDC_btnDeleteTag);
        Click(d, IDC_FlacBtnCancel);
    });
    ASSERT_EQ(boxes.Count(), before + 2);
    EXPECT_EQ(boxes.Calls()[before].Text, L"수정할 항목을 선택하십시요.");
    EXPECT_EQ(boxes.Calls()[before + 1].Text, L"삭제할 항목을 선택하십시요.");
}

// Replacing the shown front cover leaves one front cover, the new one; the
// cover deleted and confirmed leaves none; metaflac and flac -t agree.
TEST(FLACInfoForm, ReplacesAndDeletesTheFrontCover) {
    qvtest::MessageBoxRecorder boxes;
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"flac-picture.flac");
    const std::wstring exported = dir.File(L"out.jpg");
    TFLACfile flac;
    ASSERT_TRUE(flac.ReadFromFile(file));
    TFLACInfoForm_Han form;
    form.SetAttributes(file, &flac);
    // The file's picture can be saved to a file, one just loaded cannot; a
    // crafted picture that would take seconds to decode is not readable and
    // changes nothing.
    struct Buttons {
        bool SaveTo, Delete;
        bool operator==(const Buttons&) const = default;
    };
    const auto buttons = [](HWND d) {
        return Buttons{::IsWindowEnabled(Find(d, IDC_btnSaveTo)) != FALSE, ::IsWindowEnabled(Find(d, IDC_btnDelete)) != FALSE};
    };
    Buttons shown{}, afterCrafted{}, afterLoad{};
    std::wstring loadCaption, saveToCaption, sizeAfterCrafted;
    {
        PictureDialogs pictures(qvtest::DataFile(L"jpeg-many-scans.jpg"));
        RunForm(form, [&](HWND d) {
            loadCaption = WindowText(Find(d, IDC_btnLoad));
            saveToCaption = WindowText(Find(d, IDC_btnSaveTo));
            shown = buttons(d);
            Click(d, IDC_btnLoad);
            afterCrafted = buttons(d);
            sizeAfterCrafted = WindowText(Find(d, IDC_lblAttribute));
            Click(d, IDC_FlacBtnCancel);
        });
    }
    EXPECT_EQ(loadCaption, L"불러 오기");
    EXPECT_EQ(saveToCaption, L"파일로 저장");
    EXPECT_EQ(shown, (Buttons{true, true}));
    EXPECT_EQ(afterCrafted, shown);
    EXPECT_EQ(sizeAfterCrafted, L"16 x 16");
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls()[0].Text, L"JPEG 형식의 그림만 지원합니다.");
    {
        PictureDialogs pictures(qvtest::DataFile(L"cover-24x8.jpg"));
        RunForm(form, [&](HWND d) {
            Click(d, IDC_btnLoad);
            afterLoad = buttons(d);
            Click(d, IDC_Flac_btnSaveTag);
        });
    }
    EXPECT_EQ(afterLoad, (Buttons{false, true}));
    std::string list = HostOutput("metaflac --list --block-type=PICTURE " + HostQuoted(file));
    size_t covers = 0;
    for (size_t at = list.find("type: 3 (Cover (front))"); at != std::string::npos;
         at = list.find("type: 3 (Cover (front))", at + 1))
        ++covers;
    EXPECT_EQ(covers, 1u) << list;
    EXPECT_NE(list.find("depth: 24"), std::string::npos) << list;
    HostOutput("metaflac --export-picture-to=" + HostQuoted(exported) + " " + HostQuoted(file));
    EXPECT_EQ(qvtest::ReadFileBytes(exported), qvtest::ReadFileBytes(qvtest::DataFile(L"cover-24x8.jpg")));
    HostOutput("flac -t -s " + HostQuoted(file));

    ASSERT_TRUE(flac.ReadFromFile(file));
    std::wstring shownSize;
    RunForm(form, [&](HWND d) {
        shownSize = WindowText(Find(d, IDC_lblAttribute));
        Click(d, IDC_btnDelete);
        Click(d, IDC_Flac_btnSaveTag);
    });
    EXPECT_EQ(shownSize, L"24 x 8");
    list = HostOutput("metaflac --list --block-type=PICTURE " + HostQuoted(file));
    EXPECT_EQ(list.find("PICTURE"), std::string::npos) << list;
    HostOutput("flac -t -s " + HostQuoted(file));

    // Into a file without pictures: one front cover, empty description; a
    // greyscale picture is stored with 8 bits per pixel.
    {
        PictureDialogs pictures(qvtest::DataFile(L"cover-gray-16x16.jpg"));
        ASSERT_TRUE(flac.ReadFromFile(file));
        RunForm(form, [&](HWND d) {
            Click(d, IDC_btnLoad);
            Click(d, IDC_Flac_btnSaveTag);
        });
    }
    list = HostOutput("metaflac --list --block-type=PICTURE " + HostQuoted(file));
    EXPECT_NE(list.find("type: 3 (Cover (front))"), std::string::npos) << list;
    EXPECT_NE(list.find("MIME type: image/jpeg"), std::string::npos) << list;
    EXPECT_NE(list.find("depth: 8"), std::string::npos) << list;
    EXPECT_EQ(boxes.Count(), 1u);
}

// A save the file refuses (held open without write sharing) shows the
// message, keeps the dialog open and the file unchanged.
TEST(FLACInfoForm, FailedSaveLeavesTheFileAndAsksOnClose) {
    qvtest::MessageBoxRecorder boxes(IDNO);
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"flac-comments.flac");
    const std::string before = qvtest::ReadFileBytes(file);
    TFLACfile flac;
    ASSERT_TRUE(flac.ReadFromFile(file));
    TFLACInfoForm_Han form;
    form.SetAttributes(file, &flac);
    bool stillOpen = false;
    RunForm(form, [&](HWND d) {
        {
            UniqueFileHandle lock(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                                nullptr));
            SetTextOf(d, IDC_Flac_edTitle, L"못 쓰는 제목");
            Click(d, IDC_Flac_btnSaveTag);
            ::SendMessageW(d, WM_COMMAND, IDCANCEL, 0);  // asks; the answer No keeps it open
            stillOpen = ::IsWindowVisible(d) != FALSE;
        }
        Click(d, IDC_FlacBtnCancel);
    });
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Calls()[0].Text,
              L"태그 정보 갱신에 실패하였습니다.\n\nFLAC 화일을 사용중(연주 대기상태 포함)이 아닌지 확인하십시요.");
    EXPECT_EQ(boxes.Calls()[1].Caption, L"Confirm");
    EXPECT_EQ(qvtest::ReadFileBytes(file), before);
}

// A picture change the write fails, in a file without room for it (so built
// beside): the message names the change, the file, and the folder that took
// no new file or the full disk; the file stays as it was, nothing is left
// beside it, and the dialog stays open.
TEST(FLACInfoForm, AFailedPictureChangeNamesTheFileOrFolderAndWhy) {
    QV_NEEDS_PERMISSIONS();
    struct Change {
        const char* Name;
        const wchar_t* Fixture;
        bool DropPadding;       // the shown picture then has no room to grow
        const wchar_t* Picture;  // loaded; larger than the one it replaces
        const wchar_t* What;
    };
    const Change changes[] = {
        {"the shown cover replaced", L"flac-picture.flac", true, L"cover-gray-16x16.jpg", L"표지 그림을 바꾸지 못했습니다."},
        {"a cover put into a file without one", L"flac-nopadding.flac", false, L"cover-24x8.jpg",
         L"표지 그림을 넣지 못했습니다."},
    };
    struct Refusal {
        const char* Name;
        bool FullDisk;  // else the folder is of mode 555
        std::function<std::wstring(const std::wstring& folder)> Why;
    };
    const Refusal refusals[] = {
        {"a folder of mode 555", false,
         [](const std::wstring& folder) {
             return L"\n\n이 파일이 있는 폴더에 쓸 수 없습니다.\n  -> " + folder + L"\n폴더에 쓸 권한이 없거나";
         }},
        {"a full disk", true, [](const std::wstring&) { return std::wstring(L"\n\n디스크의 남은 공간이 부족합니다."); }},
    };
    for (const Change& change : changes) {
        for (const Refusal& refusal : refusals) {
            SCOPED_TRACE(std::string(change.Name) + ", " + refusal.Name);
            qvtest::MessageBoxRecorder boxes;
            qvtest::TempDir dir;
            const std::wstring folder = dir.File(L"songs");
            ASSERT_TRUE(qvtest::MakeFolder(folder));
            const std::wstring file = dir.CopyFixture(change.Fixture, std::wstring(L"songs\\") + change.Fixture);
            if (change.DropPadding)
                HostOutput("metaflac --remove --block-type=PADDING --dont-use-padding " + HostQuoted(file));
            const std::string before = qvtest::ReadFileBytes(file);
            TFLACfile flac;
            ASSERT_TRUE(flac.ReadFromFile(file));
            TFLACInfoForm_Han form;
            form.SetAttributes(file, &flac);
            bool stillOpen = false;
            {
                PictureDialogs pictures(qvtest::DataFile(change.Picture));
                const qvtest::HostMode folderMode(folder, refusal.FullDisk ? "755" : "555");
                std::unique_ptr<qvtest::FailingNewFiles> fullDisk;
                if (refusal.FullDisk) fullDisk = std::make_unique<qvtest::FailingNewFiles>(0);
                RunForm(form, [&](HWND d) {
                    Click(d, IDC_btnLoad);
                    Click(d, IDC_Flac_btnSaveTag);
                    stillOpen = ::IsWindowVisible(d) != FALSE;
                    Click(d, IDC_FlacBtnCancel);
                });
            }
            EXPECT_TRUE(stillOpen);
            const auto calls = boxes.Calls();
            ASSERT_EQ(calls.size(), 1u);
            const std::wstring told = std::wstring(change.What) + L"\n  -> " + file + refusal.Why(folder);
            EXPECT_TRUE(calls[0].Text.starts_with(told)) << WideToUtf8(calls[0].Text);
            EXPECT_EQ(qvtest::ReadFileBytes(file), before);
            EXPECT_EQ(qvtest::FolderNames(folder), std::vector<std::wstring>{change.Fixture}) << "nothing left beside";
        }
    }
}

// The file changed on disk between the dialog's open and its confirm: one
// that no longer parses is left as it is with a message; one whose blocks
// moved (a back cover now before the front cover) is read again, so the
// delete takes the shown front cover and not the block at its old place.
TEST(FLACInfoForm, FileChangedOnDiskIsReadAgainOrRefused) {
    const struct {
        const char* What;
        const char* Change;  // shell commands on $F, the file
        bool Refused;
    } cases[] = {
        {"no longer FLAC", "printf 'not a FLAC file at all' > \"$F\"", true},
        {"blocks moved",
         "metaflac --remove --block-type=PICTURE \"$F\" && "
         "metaflac --import-picture-from=\"4|image/jpeg|Back||$B\" \"$F\" && "
         "metaflac --import-picture-from=\"3|image/jpeg|Cover||$C\" \"$F\"",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        qvtest::MessageBoxRecorder boxes;
        qvtest::TempDir dir;
        const std::wstring file = dir.CopyFixture(L"flac-picture.flac");
        TFLACfile flac;
        ASSERT_TRUE(flac.ReadFromFile(file));
        TFLACInfoForm_Han form;
        form.SetAttributes(file, &flac);
        std::string changed;
        RunForm(form, [&](HWND d) {
            HostOutput("F=" + HostQuoted(file) + " B=" + HostQuoted(qvtest::DataFile(L"cover-24x8.jpg")) +
                       " C=" + HostQuoted(qvtest::DataFile(L"cover-16x16.jpg")) + "; " + c.Change);
            changed = qvtest::ReadFileBytes(file);
            Click(d, IDC_btnDelete);
            Click(d, IDC_Flac_btnSaveTag);
            if (c.Refused) Click(d, IDC_FlacBtnCancel);
        });
        if (c.Refused) {
            EXPECT_EQ(qvtest::ReadFileBytes(file), changed);
            ASSERT_EQ(boxes.Count(), 1u);
            EXPECT_EQ(boxes.Calls()[0].Text, L"파일이 바뀌어 FLAC 파일로 읽을 수 없습니다. 저장하지 않았습니다.");
            continue;
        }
        EXPECT_EQ(boxes.Count(), 0u);
        const std::string list = HostOutput("metaflac --list --block-type=PICTURE " + HostQuoted(file));
        EXPECT_NE(list.find("type: 4 (Cover (back))"), std::string::npos) << list;
        EXPECT_EQ(list.find("type: 3 (Cover (front))"), std::string::npos) << list;
        HostOutput("flac -t -s " + HostQuoted(file));
    }
}
