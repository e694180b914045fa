// The text encoding of a written lyric file. The numbers are also the item
// indexes of every encoding combo box and the value stored in the settings.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

enum TEncoding_ : uint8_t {
    ANSI_ = 0,      // system code page, no byte-order mark
    U_LEndian = 1,  // UTF-16 little endian, FF FE
    U_BEndian = 2,  // UTF-16 big endian, FE FF
    UTF_8 = 3,      // UTF-8, EF BB BF
};

// Index 0..3 of an encoding combo box; anything else (nothing selected, text
// typed into the combo) reads as ANSI_.
inline TEncoding_ EncodingFromIndex(int index) {
    return index >= 0 && index <= 3 ? static_cast<TEncoding_>(index) : ANSI_;
}

// Byte-order mark and text in the encoding (ANSI_: the system code page).
std::string EncodeLrcText(const std::wstring& text, TEncoding_ encoding);

} // namespace qv
