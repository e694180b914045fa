#include "tag_dialogs/SaveDialogEx2.h"

namespace qv {

namespace {
constexpr wchar_t FormTemplateName[] = L"SAVEDIALOGEX";
// In TEncoding_ order: the item index is the value.
constexpr const wchar_t* const EncodingNames[4] = {L"ANSI", L"유니코드", L"유니코드 (big endian)", L"UTF-8"};
} // namespace

TSaveDialogEx::TSaveDialogEx(TOpenDialogOptions options)
    : TSaveDialog1(FormTemplateName, EncodingNames, L"굴림", options) {}

} // namespace qv
