// The table of character sets by Windows code page and MIME names, built
// once at start-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

struct TCharsetInfo {
    uint8_t Charset;        // the row's own index
    uint32_t CodePage;
    std::string MimeName;   // blank-separated names, preferred first
    std::wstring Description;
};

constexpr int CharsetCount = 78;

// The 78 rows; row 0 is the system ANSI code page with the MIME names of
// the row that has the same code page.
const std::vector<TCharsetInfo>& CharsetTable();

// Row index of a code page: 0 for code page 0, the matching row for a code
// page of the table, 1 for any other.
uint8_t CodePageToCharset(uint32_t CodePage);

// The system ANSI code page, its largest character size and whether that
// is one byte.
uint32_t SysCodePage();
int SysCodePageMaxCharSize();
bool IsSingleByteSysCodePage();

} // namespace qv
