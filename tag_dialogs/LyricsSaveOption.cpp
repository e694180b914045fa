/*
 * Asks how synchronised lyrics are to be saved: as a new frame or in place of an existing one,
 * with a language, a description and the cbForGomAudio option. The caller hands over the existing
 * frames with Set_cbLyricsSel before showing the dialog. OnInitDialog fills the controls from the
 * stored fields, and FormClose checks for a duplicate, copies the controls back and ends with
 * IDOK. GetOptions then reads the fields, and both the close button and the window's close go
 * through FormClose.
 */
#include "tag_dialogs/LyricsSaveOption.h"

#include <algorithm>

#include "base/MessageBoxes.h"
#include "base/TextConv.h"
#include "tag_dialogs/LyricsSaveOptionRes.h"

namespace qv {

namespace {
const wchar_t* const LanguageItems[] = {L"한국어 (kor)", L"영어 (eng)", L"일본어 (jpn)", L"중국어 (chi)"};
// Parallel to LanguageItems, so a combo index maps straight to a code: index 1 gives "eng".
const char* const LanguageCodes[] = {"kor", "eng", "jpn", "chi"};

bool Checked(HWND button) { return ::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }
void SetChecked(HWND button, bool checked) {
    ::SendMessageW(button, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}
} // namespace

// Example: i = 0 with language "kor" and an empty description gives "1) 언어 : kor,  서술 : (없음)".
std::wstring SyncLyricsItemText(const TSyncTags& tags, int i) {
    const std::wstring language = AnsiToWide(tags.Language[i]);
    return std::to_wstring(i + 1) + L") 언어 : " + (language.empty() ? L"(미표시)" : language) + L",  서술 : " +
           (tags.Description[i].empty() ? L"(없음)" : tags.Description[i]);
}

// Any index outside 0..3, such as the -1 an unselected combo returns, gives an empty code.
std::string LanguageOfIndex(int index) {
    return index >= 0 && index < 4 ? LanguageCodes[index] : std::string();
}

TLyricsSaveOptionForm::TLyricsSaveOptionForm() : TDialog(L"LYRICSSAVEOPTIONFORM") {
    static const TBind<TLyricsSaveOptionForm> table[] = {
        {IDC_btnClose, BN_CLICKED, &TLyricsSaveOptionForm::btnCloseClick},
        {IDC_cbForGomAudio, BN_CLICKED, &TLyricsSaveOptionForm::cbForGomAudioClick},
    };
    BindCommands(this, table);
}

// Must run before the dialog is shown, since OnInitDialog fills the list from these copies; the
// count is clamped into 0..MaxLyrics, and with no frames adding is forced and no frame is
// selected.
void TLyricsSaveOptionForm::Set_cbLyricsSel(const TSyncTags& SyncTags) {
    const int count = std::clamp(SyncTags.NumLyrics, 0, TSyncTags::MaxLyrics);
    FLanguage.assign(SyncTags.Language.begin(), SyncTags.Language.begin() + count);
    FDescription.assign(SyncTags.Description.begin(), SyncTags.Description.begin() + count);
    FLyricsIndex = count > 0 ? 0 : -1;
    if (count == 0) FAddLyrics = true;  // adding is the only choice
}

BOOL TLyricsSaveOptionForm::OnInitDialog() {
    HWND list = Item(IDC_cbLyricsSelOpt);
    TSyncTags shown;
    // The stored copies are rebuilt into a TSyncTags only so that SyncLyricsItemText can word each
    // list item.
    shown.NumLyrics = static_cast<int>(FLanguage.size());
    for (int i = 0; i < shown.NumLyrics; ++i) {
        shown.Language[i] = FLanguage[i];
        shown.Description[i] = FDescription[i];
        ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(SyncLyricsItemText(shown, i).c_str()));
    }
    // With no existing frames, the option to replace one and the frame list are disabled.
    const bool haveFrames = shown.NumLyrics > 0;
    EnableItem(IDC_rbChangeLyrics, haveFrames);
    EnableItem(IDC_cbLyricsSelOpt, haveFrames);
    if (haveFrames) ::SendMessageW(list, CB_SETCURSEL, FLyricsIndex, 0);
    HWND languages = Item(IDC_cbLanguageSel);
    for (const wchar_t* item : LanguageItems)
        ::SendMessageW(languages, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    ::SendMessageW(languages, CB_SETCURSEL, FLangIndex, 0);
    SetChecked(Item(IDC_rbAddLyrics), FAddLyrics);
    SetChecked(Item(IDC_rbChangeLyrics), !FAddLyrics);
    SetChecked(Item(IDC_cbForGomAudio), FGomCompatible);
    SetItemText(IDC_edDescription, FDescr);
    UpdateDescription();
    return TRUE;
}

// With cbForGomAudio checked, the description is emptied and locked; unchecking it enables the
// edit again but does not bring the text back.
void TLyricsSaveOptionForm::UpdateDescription() {
    const bool gom = Checked(Item(IDC_cbForGomAudio));
    if (gom) SetItemText(IDC_edDescription, L"");
    EnableItem(IDC_edDescription, !gom);
}

void TLyricsSaveOptionForm::cbForGomAudioClick() { UpdateDescription(); }

void TLyricsSaveOptionForm::btnCloseClick() { FormClose(); }

// Because IDCANCEL also goes through FormClose, closing this way stores the choices too and ends
// with IDOK.
void TLyricsSaveOptionForm::OnUnboundCommand(int id, UINT code, HWND control) {
    if (id == IDCANCEL) FormClose();  // the close box: the same checks
}

void TLyricsSaveOptionForm::FormClose() {
    const bool add = Checked(Item(IDC_rbAddLyrics));
    const int langIndex = static_cast<int>(::SendMessageW(Item(IDC_cbLanguageSel), CB_GETCURSEL, 0, 0));
    const std::wstring descriptionText = ItemText(IDC_edDescription);
    // Adding a frame whose language code and trimmed description both match an existing frame is
    // refused, and the dialog stays open; replacing a frame skips this check.
    if (add && !FLanguage.empty()) {
        // The description is compared as it will be stored: trimmed.
        const std::string language = LanguageOfIndex(langIndex);
        const std::wstring description = Trim(descriptionText);
        for (size_t i = 0; i < FLanguage.size(); ++i) {
            if (FLanguage[i] == language && FDescription[i] == description) {
                ShowMessageBox(Handle(),
                               L"설정한 언어와 서술로 등록된 동기가사가 있습니다.\n\n교체/추가 선택을 \"기존 동기가사를 "
                               L"교체\" 하는 것으로 바꾸거나\n\n언어 또는 서술을 변경하여 주십시요.",
                               L"확인", MB_OK);
                return;
            }
        }
    }
    // The fields change only after the check passes, so a refused close keeps the previous
    // options.
    FAddLyrics = add;
    FGomCompatible = Checked(Item(IDC_cbForGomAudio));
    FLangIndex = langIndex;
    FLyricsIndex = static_cast<int>(::SendMessageW(Item(IDC_cbLyricsSelOpt), CB_GETCURSEL, 0, 0));
    FDescr = descriptionText;
    EndModal(IDOK);
}

void TLyricsSaveOptionForm::GetOptions(bool& AddLyrics, bool& GomCompatible, int& LangIndex, int& LyricsIndex,
                                       std::wstring& Descr) const {
    AddLyrics = FAddLyrics;
    GomCompatible = FGomCompatible;
    LangIndex = FLangIndex;
    LyricsIndex = FLyricsIndex;
    // The description is stored as typed and is trimmed only when it is handed out here.
    Descr = Trim(FDescr);
}

} // namespace qv
