/*
 * Turns lyric text into the bytes of one TEncoding_, the byte-order mark first for UTF-16 and
 * UTF-8; any other value takes the ANSI_ branch.
 */
#include "base/LyricEncoding.h"

#include "base/TextConv.h"

namespace qv {

std::string EncodeLrcText(const std::wstring& text, TEncoding_ encoding) {
    switch (encoding) {
    case U_LEndian: return std::string("\xFF\xFE") + WideToUtf16LE(text);
    case U_BEndian: return std::string("\xFE\xFF") + WideToUtf16BE(text);
    case UTF_8: return std::string("\xEF\xBB\xBF") + WideToUtf8(text);
    case ANSI_:
    default: return WideToAnsi(text, CodePageSystem);
    }
}

} // namespace qv
