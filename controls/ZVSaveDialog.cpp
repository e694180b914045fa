/*
 * Builds the save dialog's encoding panel from a form template. The public constructor passes the
 * default template, item names and font to the protected one, which sizes the bottom panel and
 * fills the combo. Encoding and SetEncoding map the combo's selection to TEncoding_ by item index.
 * FillRequest and TakeAnswer carry that value out to the request and back from the answer.
 */
#include "controls/ZVSaveDialog.h"

#include "controls/ZVDialogsRes.h"

namespace qv {

namespace {
constexpr wchar_t FormTemplateName[] = L"SAVEDIALOG1";
// In TEncoding_ order: the item index is the value.
constexpr const wchar_t* const EncodingNames[4] = {L"ANSI", L"유니코드", L"유니코드(Big Endian)", L"UTF-8"};
constexpr int ComboFontPoints = 9;
} // namespace

TSaveDialog1::TSaveDialog1(TOpenDialogOptions options)
    : TSaveDialog1(FormTemplateName, EncodingNames, L"돋움", options) {}

TSaveDialog1::TSaveDialog1(const wchar_t* formTemplate, const wchar_t* const (&names)[4], const wchar_t* fontFace,
                           TOpenDialogOptions options)
    : TZVSaveDialog(formTemplate, options) {
    ClientPosition = cpBottom;
    ClientWidth = DesignedClientWidth;
    ClientHeight = DesignedClientHeight;
    HWND combo = cbEncoding();
    // Without the combo on the form, the dialog keeps its size but gets no items, so Encoding
    // reads ANSI_.
    if (!combo) return;
    Form()->SetItemFont(IDC_cbEncoding, fontFace, ComboFontPoints);
    for (const wchar_t* name : names)
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    ::SendMessageW(combo, CB_SETCURSEL, ANSI_, 0);
}

HWND TSaveDialog1::cbEncoding() const { return Form() ? Form()->Item(IDC_cbEncoding) : nullptr; }

TEncoding_ TSaveDialog1::Encoding() const {
    HWND combo = cbEncoding();
    if (!combo) return ANSI_;
    return EncodingFromIndex(static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0)));
}

void TSaveDialog1::SetEncoding(TEncoding_ encoding) {
    if (HWND combo = cbEncoding()) ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(encoding), 0);
}

void TSaveDialog1::FillRequest(FileDialogRequest& request) const {
    request.HasEncoding = true;
    request.Encoding = Encoding();
}

void TSaveDialog1::TakeAnswer(const FileDialogAnswer& answer) { SetEncoding(EncodingFromIndex(answer.Encoding)); }

} // namespace qv
