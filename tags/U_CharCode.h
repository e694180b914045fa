// The 8-bit code pages a tag's text may be converted with. Row 0, the
// system's ANSI code page, is the one the program uses.
#pragma once

#include <array>

namespace qv {

struct TCodePage {
    const wchar_t* Description;
    unsigned CodePage;  // 0 = the system's ANSI code page
    int Index;          // 0 Windows, 1 DOS, 2 ISO 8859 code page of its language
};

extern const std::array<TCodePage, 17> CodePages;

} // namespace qv
