/*
 * Adds an encoding combo box to a save dialog, below the standard controls. The constructor fills
 * the combo from EncodingNames and selects ANSI. Encoding and SetEncoding read and set the choice
 * by item index, and FillRequest and TakeAnswer carry it out in a request and back from an answer.
 */
#include "app/controls/ZVSaveDialog.h"

#include "app/controls/ZVDialogsRes.h"

namespace qv {

namespace {
constexpr wchar_t FormTemplateName[] = L"SAVEDIALOG1";
// In TEncoding_ order: the item index is the value.
constexpr const wchar_t* EncodingNames[] = {L"ANSI", L"유니코드", L"유니코드(Big Endian)", L"UTF-8"};
constexpr int ComboFontPoints = 9;
} // namespace

TSaveDialog1::TSaveDialog1(TOpenDialogOptions options) : TZVSaveDialog(FormTemplateName, options) {
    ClientPosition = cpBottom;
    ClientWidth = DesignedClientWidth;
    ClientHeight = DesignedClientHeight;
    HWND combo = cbEncoding();
    // Without the form's combo nothing is filled, and Encoding then reports ANSI_.
    if (!combo) return;
    Form()->SetItemFont(IDC_cbEncoding, L"돋움", ComboFontPoints);
    for (const wchar_t* name : EncodingNames)
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    ::SendMessageW(combo, CB_SETCURSEL, ANSI_, 0);
}

HWND TSaveDialog1::cbEncoding() const { return Form() ? Form()->Item(IDC_cbEncoding) : nullptr; }

TEncoding_ TSaveDialog1::Encoding() const {
    HWND combo = cbEncoding();
    if (!combo) return ANSI_;
    // The selected item's index is the encoding, because the names are listed in TEncoding_ order.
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
